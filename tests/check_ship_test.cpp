// karvel-check +ship and +unused: what the checked levels need that the main
// WAD does not provide, and what the patch WADs bring that no level needs,
// directly or through a switch, an animation, a sky or the engine's start,
// under -engine vanilla and boom; and on Freedoom's data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "check_support.h"
#include "fixture.h"
#include "json_reader.h"
#include "support.h"

namespace {

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> without(const std::vector<std::string>& names,
                                 const std::set<std::string>& dropped) {
  std::vector<std::string> kept;
  for (const std::string& n : names)
    if (dropped.count(n) == 0) kept.push_back(n);
  return kept;
}

// Boom's SWITCHES: the pairs of class 1, then the record of class 0.
std::string switches_of(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string lump;
  const std::string nul(1, '\0');
  for (const auto& p : pairs) lump += name8(p.first) + nul + name8(p.second) + nul + le16(1);
  return lump + std::string(20, '\0');
}

// A level of two sectors and the sidedefs given, each on a linedef of its own.
LevelDesc level_of(const std::vector<SideDefRec>& sides, const std::vector<SectorRec>& sectors) {
  LevelDesc level;
  level.things = {{32, 32, 90, 1, 7}};
  level.vertexes = {{0, 0}, {64, 0}};
  level.sidedefs = sides;
  for (std::size_t i = 0; i < sides.size(); ++i)
    level.linedefs.push_back({0, 1, 1, 0, 0, static_cast<int>(i), -1});
  level.sectors = sectors;
  return level;
}

// DOOM II's main WAD, without SKY2, SKY3 and SW2BRCOM: TEXTURE1, PNAMES and
// its patch WALLPAT, flats, MAP01 and a bare MAP29.
std::vector<std::string> main_textures() {
  return without(plus({"AASHITTY", "STARTAN3"}, engine_textures(FixtureGame::doom2)),
                 {"SKY2", "SKY3", "SW2BRCOM"});
}
std::vector<Lump> main_lumps() {
  return std::vector<Lump>{{"TEXTURE1", texture_lump(main_textures())}} + patch_lumps() +
         flat_lumps({"FLOOR4_8", "F_SKY1"}) + level_lumps("MAP01", room("STARTAN3", "FLOOR4_8")) +
         std::vector<Lump>{{"MAP29", ""}};
}

// A patch WAD with a texture of its own patches, a switch, an animation
// with a frame between its ends, the skies that the main WAD lacks, flats
// with an animation, what no level uses, and its MAP12 (SKY2).
std::vector<Lump> pack_lumps() {
  const std::string patch(40, '\0');
  return std::vector<Lump>{
             {"TEXTURE2", texture_lump_of({{"MYTEX1", {1, 0}},
                                       {"SW1MINE", {0}},
                                       {"SW2MINE", {0}},
                                       {"FIREBLU1", {0}},
                                       {"MYMID", {0}},
                                       {"FIREBLU2", {0}},
                                       {"SKY2", {3}},
                                       {"SKY3", {0}},
                                       {"SW2BRCOM", {0}},
                                       {"UNUSED1", {2}}})},
             {"PNAMES", pnames_of({"WALLPAT", "MYPAT1", "MYPAT2", "MYPAT3"})},
             {"MYPAT1", patch},
             {"MYPAT2", patch},
             {"MYPAT3", patch},
             {"SWITCHES", switches_of({{"SW1MINE", "SW2MINE"}, {"SW1BRCOM", "SW2BRCOM"}})}} +
         flat_lumps({"SLIME05", "MYFLAT", "SLIME06", "SLIME07", "SLIME08", "UNUSEDF"}) +
         level_lumps("MAP12", level_of({{0, 0, "mytex1", "SW1MINE", "FIREBLU2", 0},
                                        {0, 0, "-", "STARTAN3", "-", 1}},
                                       {{0, 128, "SLIME06", "F_SKY1", 160, 0, 0},
                                        {0, 128, "FLOOR4_8", "FLOOR4_8", 160, 0, 0}}));
}

TEST(CheckShip, WhatTheLevelsNeedAndWhatThePatchWadBringsForNothing) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", main_lumps());
  write_wad(dir / "pack.wad", "PWAD", pack_lumps());
  // Flats that the original executables do not see, outside F_START to F_END.
  write_wad(dir / "ff.wad", "PWAD", flat_lumps({"FFFLAT"}, "FF_START", "FF_END"));
  const std::vector<std::string> run = {"-w", "doom2.wad", "-file", "pack.wad", "ff.wad"};
  // The animation's frames are the engine's numbers from FIREBLU1 to
  // FIREBLU2 (MYMID between them) and the flats from SLIME05 to SLIME08 in
  // the directory (MYFLAT between them); MAP12's sky SKY2 and the new game's
  // SKY3; MYTEX1's patch MYPAT1, and SKY2's MYPAT3. STARTAN3, FLOOR4_8,
  // WALLPAT and F_SKY1 are the main WAD's.
  const std::string flats =
      "flat MYFLAT\n"
      "flat SLIME05\n"
      "flat SLIME06\n"
      "flat SLIME07\n"
      "flat SLIME08\n";
  const std::string patches =
      "patch MYPAT1\n"
      "patch MYPAT3\n";
  const std::string textures =
      "texture FIREBLU1\n"
      "texture FIREBLU2\n"
      "texture MYMID\n"
      "texture MYTEX1\n"
      "texture SKY2\n"
      "texture SKY3\n"
      "texture SW1MINE\n";
  // The original executables look up every switch of the built-in list at
  // start; Boom reads SWITCHES, whose SW2MINE comes with the used SW1MINE.
  const std::string vanilla = flats + patches + textures + "texture SW2BRCOM\n";
  const std::string boom = flats + patches + textures + "texture SW2MINE\n";
  expect_checks(dir, {
      {plus(run, {"+ship"}), vanilla, "", 0},
      // The summary counts the levels and the lines by kind.
      {plus(run, {"+ship", "-engine", "boom"}), boom,
       "3 levels checked: 15 to ship (5 flats, 2 patches, 8 textures)\n", 0},
      {plus(run, {"+ship", "+pl"}), vanilla, "", 0},
      {plus(run, {"+ship", "-t"}), flats, "", 0},
      {plus(run, {"+ship", "-f"}), patches + textures + "texture SW2BRCOM\n", "", 0},
      {plus(run, {"+ship", "-t", "-f"}), "", "", 0},
      // MAP01 alone: the new game's sky, and the switch under vanilla.
      {plus(run, {"+ship", "-m", "1"}), "texture SKY3\ntexture SW2BRCOM\n", "", 0},
      {plus(run, {"+ship", "-m", "1", "-engine", "boom"}), "texture SKY3\n", "", 0},
      // A list is a report, status 0 however long; a patch WAD that is not
      // there makes it 2, as an unread level does.
      {plus(run, {"-pw", "none.wad", "+ship", "-m", "1", "-engine", "boom"}), "texture SKY3\n",
       "Warning: patch WAD file \"none.wad\" doesn't exist.  Ignored.\n", 2},
      // What is needed only as a partner (SW2MINE under Boom, MYMID,
      // SLIME05, MYFLAT) is not unused. The original executables see no
      // flat of ff.wad, which lies outside F_START to F_END, and no level
      // needs it: it can go as well.
      {plus(run, {"+unused"}),
       "flat FFFLAT\nflat UNUSEDF\npatch MYPAT2\ntexture SW2MINE\ntexture UNUSED1\n",
       "3 levels checked: 5 unused (2 flats, 1 patch, 2 textures)\n", 0},
      {plus(run, {"+unused", "-engine", "boom"}),
       "flat FFFLAT\nflat UNUSEDF\npatch MYPAT2\ntexture SW2BRCOM\ntexture UNUSED1\n", "", 0},
      {plus(run, {"+unused", "-engine", "boom", "-t"}), "flat FFFLAT\nflat UNUSEDF\n", "", 0},
      {plus(run, {"+unused", "-engine", "boom", "-f"}),
       "patch MYPAT2\ntexture SW2BRCOM\ntexture UNUSED1\n", "", 0},
      {{"-w", "doom2.wad", "+unused"}, "", "2 levels checked: 0 unused\n", 0},
      {{"-w", "doom2.wad", "+unused", "-s"}, "", "", 0},
      {plus(run, {"+ship", "+unused"}), "", frame("+ship and +unused cannot be given together"), 2},
      {plus(run, {"+ship", "+pl", "-m", "1"}), "", frame("no level to check"), 2},
  });
}

// Against the main WAD's own definitions, even where a patch WAD's TEXTURE1
// replaces them; and names that would break a line.
TEST(CheckShip, TheMainWadsOwnDefinitionsAndOddNames) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", main_lumps());
  const std::vector<std::string> all = plus(main_textures(), {"SKY2", "SKY3", "SW2BRCOM"});
  write_wad(dir / "replace.wad", "PWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump(plus(all, {"MYTEX1", "UNUSED1"}))}} +
                flat_lumps({"FLOOR4_8", "F_SKY1", "MYFLAT"}) +
                level_lumps("MAP02", level_of({{0, 0, "MYTEX1", "ab c\x80", "STARTAN3", 0},
                                               {0, 0, "-", "a\"b\\", "-", 0}},
                                              {{0, 128, "MYFLAT", "F_SKY1", 160, 0, 0}})));
  write_wad(dir / "udmf.wad", "PWAD",
            {{"MAP03", ""}, {"TEXTMAP", "namespace = \"doom\";"}, {"ENDMAP", ""}});
  // A level that is not read asks for nothing: not for its sky SKY2 either.
  write_wad(dir / "udmf12.wad", "PWAD",
            {{"MAP12", ""}, {"TEXTMAP", "namespace = \"doom\";"}, {"ENDMAP", ""}});
  const std::string unread12 =
      "Warning: level MAP12 is a UDMF level (TEXTMAP), which is not read; not checked.\n";
  const std::string needs =
      "flat MYFLAT\n"
      "texture A\"B\\x5C\n"
      "texture AB\\x20C\\x80\n"
      "texture MYTEX1\n"
      "texture SKY3\n"
      "texture SW2BRCOM\n";
  // The replacing TEXTURE1 holds the main WAD's definitions as they are,
  // which are the main WAD's; of its own, what the levels (MYTEX1), their
  // skies (SKY3) and the engine's start (SW2BRCOM) need stays.
  const std::string unused = "texture SKY2\ntexture UNUSED1\n";
  expect_checks(dir, {
      {{"-w", "doom2.wad", "-pw", "replace.wad", "+ship"}, needs, "", 0},
      {{"-w", "doom2.wad", "-pw", "replace.wad", "+unused"}, unused, "", 0},
      {{"-w", "doom2.wad", "-pw", "replace.wad", "-pw", "udmf.wad", "+ship"}, needs,
       "Warning: level MAP03 is a UDMF level (TEXTMAP), which is not read; not checked.\n", 2},
      {{"-w", "doom2.wad", "-pw", "udmf12.wad", "+ship"}, "texture SKY3\ntexture SW2BRCOM\n", unread12, 2},
      {{"-w", "doom2.wad", "-pw", "replace.wad", "-pw", "udmf12.wad", "+unused"}, unused, unread12, 2},
      // The kind and the name as two fields, the name escaped as the
      // findings' fields escape it.
      {{"-w", "doom2.wad", "-pw", "replace.wad", "+ship", "-format", "tsv"},
       "flat\tMYFLAT\n"
       "texture\tA\\\"B\\\\\n"
       "texture\tAB C\\x80\n"
       "texture\tMYTEX1\n"
       "texture\tSKY3\n"
       "texture\tSW2BRCOM\n",
       "", 0},
  });

  // As JSON Lines, the names' exact bytes.
  const RunResult r =
      run_karvel_check({"-w", "doom2.wad", "-pw", "replace.wad", "+ship", "-format", "json", "-s"},
                       dir.path);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  std::vector<std::pair<std::string, std::string>> listed;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Object o;
    try {
      o = JsonReader(line).object();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what() << ": " << line;
      continue;
    }
    EXPECT_EQ(2u, o.size()) << line;
    listed.push_back({o["kind"].text, o["name"].text});
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"flat", "MYFLAT"},     {"texture", "A\"B\\"}, {"texture", "AB C\x80"},
      {"texture", "MYTEX1"},  {"texture", "SKY3"},    {"texture", "SW2BRCOM"}};
  EXPECT_EQ(expected, listed);
}

// Boom's SWITCHES: each edition takes the pairs of its classes, shareware
// Heretic one, as shareware DOOM does; a switch's other texture comes with
// the one a level uses only from a pair of those classes.
TEST(CheckShip, SwitchesOfTheEditionsClasses) {
  struct Case {
    const char* what;
    FixtureGame game;
    std::vector<std::string> markers;
    std::string ship;
  };
  const Case cases[] = {
      {"shareware Heretic", FixtureGame::heretic, {"E1M1", "E1M2"}, "texture SW2ONE\n"},
      {"registered Heretic", FixtureGame::heretic, {"E1M1", "E1M2", "E2M9"},
       "texture SW2ONE\ntexture SW2TWO\n"},
      {"shareware DOOM", FixtureGame::doom1, {"E1M1", "E1M2"}, "texture SW2ONE\n"},
      {"registered DOOM", FixtureGame::doom, {"E1M1", "E1M2", "E2M9"},
       "texture SW2ONE\ntexture SW2TWO\n"},
  };
  const std::string nul(1, '\0');
  const std::string switches = name8("SW1ONE") + nul + name8("SW2ONE") + nul + le16(1) +
                               name8("SW1TWO") + nul + name8("SW2TWO") + nul + le16(2) +
                               std::string(20, '\0');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<Lump> main = std::vector<Lump>{{"TEXTURE1", texture_lump(plus(
                                                   {"AASHITTY", "STARTAN3", "SW1ONE", "SW1TWO"},
                                                   engine_textures(c.game)))}} +
                             patch_lumps() + flat_lumps({"FLOOR4_8", "F_SKY1"});
    for (const std::string& m : c.markers) main = main + level_lumps(m, room("STARTAN3", "FLOOR4_8"));
    if (c.game == FixtureGame::heretic) main.push_back({"M_HTIC", ""});
    write_wad(dir / "main.wad", "IWAD", main);
    write_wad(dir / "switches.wad", "PWAD",
              std::vector<Lump>{{"TEXTURE2", texture_lump({"SW2ONE", "SW2TWO"})},
                                {"SWITCHES", switches}} +
                  level_lumps("E1M1", room("SW1ONE", "FLOOR4_8")) +
                  level_lumps("E1M2", room("SW1TWO", "FLOOR4_8")));
    const std::vector<std::string> run = {"-w", "main.wad", "-pw", "switches.wad", "-engine", "boom"};
    expect_checks(dir, {{plus(run, {"+ship"}), c.ship, "", 0}});
  }
}

// Boom's ANIMATED: a record for each cycle (of textures or of flats, its
// first frame and its last), then the end record.
struct CycleDesc {
  bool texture;
  std::string first, last;
};
std::string animated_of(const std::vector<CycleDesc>& cycles) {
  std::string lump;
  const std::string nul(1, '\0');
  for (const CycleDesc& c : cycles)
    lump += std::string(1, c.texture ? '\1' : '\0') + name8(c.last) + nul + name8(c.first) + nul +
            le32(8);
  return lump + "\xFF";
}

// DOOM II's main WAD as main_lumps() has it, with more textures and with
// the flats given; its MAP01 and MAP29.
std::vector<Lump> doom2_main(const std::vector<std::string>& more_textures,
                             const std::vector<std::string>& flats) {
  return std::vector<Lump>{{"TEXTURE1", texture_lump(plus(main_textures(), more_textures))}} +
         patch_lumps() + flat_lumps(flats) + level_lumps("MAP01", room("STARTAN3", "FLOOR4_8")) +
         std::vector<Lump>{{"MAP29", ""}};
}

// What every run over doom2_main() lists: the new game's sky, and under
// vanilla the switch that the original executables look up at start.
const std::string vanilla_start = "texture SKY3\ntexture SW2BRCOM\n";
const std::string boom_start = "texture SKY3\n";

// An animation's last frame, which the engine looks up at start once it
// finds the first, used or not, present or not; confirmed with Chocolate
// Doom and Woof, which stop on a main WAD without it (WFALL4, FWATER4).
TEST(CheckShip, TheLastFrameOfEveryAnimationTheEngineStarts) {
  TempDir dir;
  const std::vector<std::string> flats = {"FLOOR4_8", "F_SKY1"};
  write_wad(dir / "no_last.wad", "IWAD",
            doom2_main({"WFALL1", "WFALL2", "WFALL3"},
                       plus(flats, {"FWATER1", "FWATER2", "FWATER3"})));
  // Without the first frame the engine skips the animation.
  write_wad(dir / "no_first.wad", "IWAD",
            doom2_main({"WFALL2", "WFALL4"}, plus(flats, {"FWATER2", "FWATER4"})));
  // A level that uses a first frame that nothing provides: once it ships,
  // the engine looks up the last frame as well.
  write_wad(dir / "nukage.wad", "PWAD",
            level_lumps("MAP02", level_of({{0, 0, "-", "-", "BLODGR1", 0}},
                                          {{0, 128, "NUKAGE1", "FLOOR4_8", 160, 0, 0}})));
  expect_checks(dir, {
      {{"-w", "no_last.wad", "+ship"}, "flat FWATER4\n" + vanilla_start + "texture WFALL4\n", "", 0},
      {{"-w", "no_last.wad", "+ship", "-engine", "boom"},
       "flat FWATER4\n" + boom_start + "texture WFALL4\n", "", 0},
      {{"-w", "no_last.wad", "+ship", "-t"}, "flat FWATER4\n", "", 0},
      {{"-w", "no_last.wad", "+ship", "-f"}, vanilla_start + "texture WFALL4\n", "", 0},
      {{"-w", "no_first.wad", "+ship"}, vanilla_start, "", 0},
      {{"-w", "no_first.wad", "+ship", "-engine", "boom"}, boom_start, "", 0},
      {{"-w", "no_first.wad", "-pw", "nukage.wad", "+ship", "-engine", "boom"},
       "flat NUKAGE1\nflat NUKAGE3\ntexture BLODGR1\ntexture BLODGR4\n" + boom_start, "", 0},
  });
}

// A patch WAD in the layout that the original executables take new flats
// in: its FF_START ... F_END ends their one flat range, which begins at the
// main WAD's F_START and so holds its level, TEXTURE1, PNAMES, a patch and
// music as well. An animation from the main WAD's NUKAGE1 to its NUKAGE3
// runs through all of them; none of them is a flat to ship or to drop.
TEST(CheckShip, OnlyFlatsAreFlats) {
  TempDir dir;
  const std::vector<std::string> all = plus(main_textures(), {"SKY2", "SKY3", "SW2BRCOM"});
  write_wad(dir / "doom2.wad", "IWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump(all)}} + patch_lumps() +
                flat_lumps({"NUKAGE1", "NUKAGE2", "FLOOR4_8", "F_SKY1"}) +
                level_lumps("MAP01", room("STARTAN3", "FLOOR4_8")));
  std::vector<std::pair<std::string, std::vector<int>>> textures;
  for (const std::string& t : all) textures.push_back({t, {0}});
  textures.push_back({"MYTEX", {1}});
  write_wad(dir / "pack.wad", "PWAD",
            level_lumps("MAP02", level_of({{0, 0, "-", "-", "MYTEX", 0}},
                                          {{0, 128, "NUKAGE1", "MYFLAT", 160, 0, 0}})) +
                std::vector<Lump>{{"TEXTURE1", texture_lump_of(textures)},
                                  {"PNAMES", pnames_of({"WALLPAT", "MYPAT"})},
                                  {"MYPAT", std::string(40, '\0')},
                                  {"D_RUNNIN", "MUS\x1a"}} +
                flat_lumps({"MYFLAT", "NUKAGE3", "UNUSEDF"}, "FF_START", "F_END"));
  const std::string ship = "flat MYFLAT\nflat NUKAGE3\npatch MYPAT\ntexture MYTEX\n";
  expect_checks(dir, {
      {{"-w", "doom2.wad", "-pw", "pack.wad", "+ship"}, ship, "", 0},
      {{"-w", "doom2.wad", "-pw", "pack.wad", "+ship", "-engine", "boom"}, ship, "", 0},
      {{"-w", "doom2.wad", "-pw", "pack.wad", "+unused"}, "flat UNUSEDF\n", "", 0},
      {{"-w", "doom2.wad", "-pw", "pack.wad", "+unused", "-engine", "boom"}, "flat UNUSEDF\n", "", 0},
      {{"-w", "doom2.wad", "-pw", "pack.wad", "+unused", "-t"}, "flat UNUSEDF\n", "", 0},
  });
}

// Under the original executables the main WAD's flats are those from its
// last F_START, and an animation's frames those of its entries that lie in
// the flat range: NUKAGE3 after F_END is still the last frame that the
// engine looks up, but MIDF between is none.
TEST(CheckShip, TheFlatRange) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD",
            flat_lumps({"OLDF"}) + std::vector<Lump>{{"TEXTURE1", texture_lump(main_textures())}} +
                patch_lumps() + flat_lumps({"FLOOR4_8", "F_SKY1", "NUKAGE1", "NUKAGE2"}) +
                level_lumps("MAP01", level_of({{0, 0, "-", "-", "STARTAN3", 0}},
                                              {{0, 128, "OLDF", "NUKAGE2", 160, 0, 0}})) +
                std::vector<Lump>{{"MAP29", ""}});
  write_wad(dir / "pack.wad", "PWAD",
            flat_lumps({"MIDF"}, "FF_START", "FF_END") +
                std::vector<Lump>{{"NUKAGE3", std::string(16, '\x60')}});
  expect_checks(dir, {
      {{"-w", "doom2.wad", "-pw", "pack.wad", "+ship"}, "flat NUKAGE3\nflat OLDF\n" + vanilla_start, "",
       0},
      {{"-w", "doom2.wad", "-pw", "pack.wad", "+ship", "-engine", "boom"}, "flat NUKAGE3\n" + boom_start,
       "", 0},
      {{"-w", "doom2.wad", "-pw", "pack.wad", "+unused"}, "flat MIDF\n", "", 0},
      {{"-w", "doom2.wad", "-pw", "pack.wad", "+unused", "-engine", "boom"}, "flat MIDF\n", "", 0},
  });
}

// Under Boom's SWITCHES and ANIMATED: a switch's on texture brings its off
// texture; a name that a cycle holds a second time, the engine's texture of
// that name being another, does not pull the cycle in; a cycle brings every
// frame up to its last; and a partner's partners come too, in whatever
// order the lumps give them.
TEST(CheckShip, PartnersOfSwitchesAndCycles) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD",
            doom2_main({"SKY2", "SKY3", "SW2BRCOM"}, {"FLOOR4_8", "F_SKY1"}));
  write_wad(dir / "pack.wad", "PWAD",
            {{"TEXTURE2", texture_lump({"DUPE", "CYCA1", "DUPE", "CYCA2", "CYCA3", "SW1MINE", "SW2MINE",
                                        "SW1LINK", "CHAIN1", "CHAIN2", "CHAIN3"})},
             {"SWITCHES", switches_of({{"SW1MINE", "SW2MINE"}, {"SW1LINK", "CHAIN1"}})},
             {"ANIMATED", animated_of({{true, "CYCA1", "CYCA3"},
                                       {true, "CHAIN2", "CHAIN3"},
                                       {true, "CHAIN1", "CHAIN2"}})}});
  const auto uses = [&dir](const std::string& file, const std::string& wall) {
    write_wad(dir / file, "PWAD",
              level_lumps("MAP02", level_of({{0, 0, "-", "-", wall, 0}},
                                            {{0, 128, "FLOOR4_8", "F_SKY1", 160, 0, 0}})));
  };
  uses("on.wad", "SW2MINE");
  uses("dupe.wad", "DUPE");
  uses("first.wad", "CYCA1");
  uses("link.wad", "SW1LINK");
  const std::vector<std::string> run = {"-w",   "doom2.wad", "-pw",  "pack.wad",
                                        "+ship", "-engine",  "boom"};
  expect_checks(dir, {
      {plus(run, {"-pw", "on.wad"}), "texture SW1MINE\ntexture SW2MINE\n", "", 0},
      {plus(run, {"-pw", "dupe.wad"}), "texture DUPE\n", "", 0},
      {plus(run, {"-pw", "first.wad"}), "texture CYCA1\ntexture CYCA2\ntexture CYCA3\ntexture DUPE\n", "",
       0},
      {plus(run, {"-pw", "link.wad"}),
       "texture CHAIN1\ntexture CHAIN2\ntexture CHAIN3\ntexture SW1LINK\n", "", 0},
  });
}

// What the main WAD provides: a missing F_SKY1 ships; the patches of the
// main WAD's own textures never do, not even when a patch WAD's TEXTURE1
// repeats their definitions; a patch WAD's own definition of one of the
// main WAD's names ships its patches.
TEST(CheckShip, WhatTheMainWadProvides) {
  TempDir dir;
  // STARTAN3 is made of MAINPAT, which the main WAD lacks.
  const auto main_texture1 = [](const std::string& startan3_patch_of) {
    std::vector<std::pair<std::string, std::vector<int>>> textures;
    for (const std::string& t : plus(main_textures(), {"SKY2", "SKY3", "SW2BRCOM"}))
      textures.push_back({t, {t == "STARTAN3" ? 1 : 0}});
    if (!startan3_patch_of.empty()) textures.push_back({startan3_patch_of, {2}});
    return texture_lump_of(textures);
  };
  write_wad(dir / "doom2.wad", "IWAD",
            std::vector<Lump>{{"TEXTURE1", main_texture1("")},
                              {"PNAMES", pnames_of({"WALLPAT", "MAINPAT"})},
                              {"WALLPAT", std::string(40, '\0')}} +
                flat_lumps({"FLOOR4_8"}) + level_lumps("MAP01", room("STARTAN3", "FLOOR4_8")));
  write_wad(dir / "same.wad", "PWAD",
            {{"TEXTURE1", main_texture1("MYTEX")},
             {"PNAMES", pnames_of({"WALLPAT", "MAINPAT", "MYPAT"})},
             {"MYPAT", std::string(40, '\0')}});
  std::vector<std::pair<std::string, std::vector<int>>> changed;
  for (const std::string& t : plus(main_textures(), {"SKY2", "SKY3", "SW2BRCOM"}))
    changed.push_back({t, {t == "STARTAN3" ? 2 : 0}});
  write_wad(dir / "changed.wad", "PWAD",
            {{"TEXTURE1", texture_lump_of(changed)},
             {"PNAMES", pnames_of({"WALLPAT", "MAINPAT", "MYPAT"})},
             {"MYPAT", std::string(40, '\0')}});
  expect_checks(dir, {
      {{"-w", "doom2.wad", "+ship"}, "flat F_SKY1\n", "", 0},
      {{"-w", "doom2.wad", "+ship", "-f"}, "", "", 0},
      {{"-w", "doom2.wad", "-pw", "same.wad", "+ship"}, "flat F_SKY1\n", "", 0},
      {{"-w", "doom2.wad", "-pw", "changed.wad", "+ship"}, "flat F_SKY1\npatch MYPAT\n", "", 0},
  });
}

// What the patch WADs bring: a TEXTURE1 that holds the main WAD's
// definitions as they are brings only its own (a main WAD's name defined
// anew among them), never texture 0; the main WAD's lumps that PNAMES names
// are the main WAD's; and a cycle's frame is used only where it is the
// engine's flat of its name, which here lies in another file.
TEST(CheckShip, WhatThePatchWadsBring) {
  TempDir dir;
  const std::vector<std::string> all = plus(main_textures(), {"SKY2", "SKY3", "SW2BRCOM", "OLDTEX"});
  write_wad(dir / "doom2.wad", "IWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump(all)},
                              {"PNAMES", pnames_of({"WALLPAT", "MAINPAT2"})},
                              {"WALLPAT", std::string(40, '\0')},
                              {"MAINPAT2", std::string(40, '\0')}} +
                flat_lumps({"FLOOR4_8", "F_SKY1"}) +
                level_lumps("MAP01", room("STARTAN3", "FLOOR4_8")));
  std::vector<std::pair<std::string, std::vector<int>>> textures;
  for (const std::string& t : all) textures.push_back({t, {t == "OLDTEX" ? 2 : 0}});
  textures.push_back({"MYTEX", {3}});
  write_wad(dir / "pack.wad", "PWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump_of(textures)},
                              {"PNAMES", pnames_of({"WALLPAT", "MAINPAT2", "MYPAT1", "MYPAT2"})},
                              {"MYPAT1", std::string(40, '\0')},
                              {"MYPAT2", std::string(40, '\0')}} +
                flat_lumps({"SLIME05", "SLIME06", "SLIME07", "SLIME08"}, "FF_START", "FF_END") +
                level_lumps("MAP02", level_of({{0, 0, "-", "-", "MYTEX", 0}},
                                              {{0, 128, "SLIME06", "F_SKY1", 160, 0, 0}})));
  write_wad(dir / "slime.wad", "PWAD", flat_lumps({"SLIME06"}, "FF_START", "FF_END"));
  expect_checks(dir, {
      {{"-w", "doom2.wad", "-pw", "pack.wad", "+unused", "-f"}, "patch MYPAT1\ntexture OLDTEX\n", "", 0},
      {{"-w", "doom2.wad", "-pw", "pack.wad", "+unused", "-f", "-engine", "boom"},
       "patch MYPAT1\ntexture OLDTEX\n", "", 0},
      {{"-w", "doom2.wad", "-pw", "pack.wad", "+ship", "-f"}, "patch MYPAT2\ntexture MYTEX\n", "", 0},
      // The cycle SLIME05 to SLIME08 holds pack.wad's SLIME06; the engine's
      // is slime.wad's.
      {{"-w", "doom2.wad", "-file", "pack.wad", "slime.wad", "+unused", "-t", "-engine", "boom"},
       "flat SLIME05\nflat SLIME07\nflat SLIME08\n", "", 0},
      {{"-w", "doom2.wad", "-pw", "pack.wad", "+unused", "-t", "-engine", "boom"}, "", "", 0},
  });
}

// The engine builds every texture at start: a patch that a texture which
// stays uses is never unused, though the patch WAD brings it as a sprite
// (a pack of a level set carries its sprites, which the main WAD's
// textures name in PNAMES: freedoom2's SLAD10 and TFOGF0).
TEST(CheckShip, APatchOfATextureThatStaysIsNeverUnused) {
  TempDir dir;
  std::vector<std::pair<std::string, std::vector<int>>> textures;
  for (const std::string& t : plus(main_textures(), {"SKY2", "SKY3", "SW2BRCOM"}))
    textures.push_back({t, {0}});
  textures.push_back({"FOGWALL", {1}});
  write_wad(dir / "doom2.wad", "IWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump_of(textures)},
                              {"PNAMES", pnames_of({"WALLPAT", "FOGPAT"})},
                              {"WALLPAT", picture(64)},
                              {"S_START", ""}, {"FOGPAT", picture(64)}, {"S_END", ""}} +
                flat_lumps({"FLOOR4_8", "F_SKY1"}) + level_lumps("MAP01", room("STARTAN3", "FLOOR4_8")));
  write_wad(dir / "pack.wad", "PWAD",
            std::vector<Lump>{{"S_START", ""}, {"FOGPAT", picture(64) + "new fog"}, {"S_END", ""}} +
                level_lumps("MAP02", room("STARTAN3", "FLOOR4_8")));
  expect_checks(dir, {
      {{"-w", "doom2.wad", "-pw", "pack.wad", "+unused", "-f"}, "", "", 0},
      {{"-w", "doom2.wad", "-pw", "pack.wad", "+unused", "-f", "-engine", "boom"}, "", "", 0},
  });
}

// What the main WAD provides is what its own file holds, even none: a patch
// WAD put in front of the others changes nothing.
TEST(CheckShip, TheMainWadIsTheMainWad) {
  TempDir dir;
  write_wad(dir / "empty.wad", "IWAD", {});
  write_wad(dir / "readme.wad", "PWAD", {{"README", "a pack"}});
  write_wad(dir / "pack.wad", "PWAD",
            std::vector<Lump>{{"TEXTURE1",
                               texture_lump_of({{"AASHITTY", {0}}, {"MYTEX", {0}}, {"UNUSEDT", {0}}})},
                              {"PNAMES", pnames_of({"MYPAT"})},
                              {"MYPAT", std::string(40, '\0')}} +
                flat_lumps({"FLOOR1", "F_SKY1", "UNUSEDF"}) +
                level_lumps("E1M1", room("MYTEX", "FLOOR1")));
  const std::string ship = "flat FLOOR1\nflat F_SKY1\npatch MYPAT\ntexture MYTEX\ntexture SKY1\n";
  const std::string unused = "flat UNUSEDF\ntexture UNUSEDT\n";
  expect_checks(dir, {
      {{"-w", "empty.wad", "-pw", "pack.wad", "+ship", "-engine", "boom"}, ship, "", 0},
      {{"-w", "empty.wad", "-file", "readme.wad", "pack.wad", "+ship", "-engine", "boom"}, ship, "", 0},
      {{"-w", "empty.wad", "-pw", "pack.wad", "+unused", "-engine", "boom"}, unused, "", 0},
      {{"-w", "empty.wad", "-file", "readme.wad", "pack.wad", "+unused", "-engine", "boom"}, unused, "", 0},
  });
}

bool real_data_required() {
  const char* v = std::getenv("KARVEL_REQUIRE_REAL_WADS");
  return v != nullptr && *v != '\0';
}

std::int32_t get32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return static_cast<std::int32_t>(v);
}

std::string field(const std::string& b, std::size_t at) {
  std::string s = b.substr(at, 8);
  return s.substr(0, s.find('\0'));
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// freedoom2.wad's MAP01 as a patch WAD over a main WAD made of freedoom2's
// TEXTURE1 and flats less a few of the names that MAP01 uses: +ship names
// those, and nothing else; the patch WAD brings nothing to be unused.
TEST(CheckShipRealData, PatchWadOfARealLevel) {
  const std::filesystem::path file = "/usr/share/games/doom/freedoom2.wad";
  if (!std::filesystem::exists(file)) {
    if (real_data_required()) FAIL() << file.string() << " is missing";
    GTEST_SKIP() << file.string() << " is not installed";
  }
  const std::string bytes = read_file(file);
  struct Entry {
    std::int32_t offset, size;
    std::string name;
  };
  std::vector<Entry> dir;
  for (std::int32_t i = 0; i < get32(bytes, 4); ++i) {
    const std::size_t e = static_cast<std::size_t>(get32(bytes, 8)) + 16 * static_cast<std::size_t>(i);
    dir.push_back({get32(bytes, e), get32(bytes, e + 4), field(bytes, e + 8)});
  }
  const auto lump = [&bytes](const Entry& e) {
    return bytes.substr(static_cast<std::size_t>(e.offset), static_cast<std::size_t>(e.size));
  };
  std::size_t at = 0;
  while (dir[at].name != "MAP01") ++at;
  std::vector<Lump> level;
  std::map<std::string, std::string> data;
  for (std::size_t i = at; i <= at + 10; ++i) {
    level.push_back({dir[i].name, lump(dir[i])});
    data.emplace(dir[i].name, lump(dir[i]));
  }
  std::set<std::string> walls, floors;
  const std::string& sides = data["SIDEDEFS"];
  for (std::size_t s = 0; s + 30 <= sides.size(); s += 30)
    for (std::size_t p = 4; p <= 20; p += 8)
      if (sides[s + p] != '-') walls.insert(upper(field(sides, s + p)));
  const std::string& secs = data["SECTORS"];
  for (std::size_t s = 0; s + 26 <= secs.size(); s += 26)
    for (std::size_t p = 4; p <= 12; p += 8) floors.insert(upper(field(secs, s + p)));
  ASSERT_LT(6u, walls.size());
  ASSERT_LT(3u, floors.size());
  const std::set<std::string> lacking_walls = {*walls.begin(), *std::next(walls.begin(), 3),
                                               *walls.rbegin()};
  const std::set<std::string> lacking_flats = {*floors.begin(), *floors.rbegin()};

  std::vector<std::string> kept_textures, kept_flats;
  std::string texture1;
  for (const Entry& e : dir)
    if (e.name == "TEXTURE1") texture1 = lump(e);
  for (std::int32_t i = 0; i < get32(texture1, 0); ++i) {
    const std::string t = field(texture1, static_cast<std::size_t>(get32(texture1, 4 + 4 * static_cast<std::size_t>(i))));
    if (lacking_walls.count(upper(t)) == 0) kept_textures.push_back(t);
  }
  bool inside = false;
  for (const Entry& e : dir) {
    if (e.name == "F_START") inside = true;
    else if (e.name == "F_END") inside = false;
    else if (inside && e.size > 0 && lacking_flats.count(upper(e.name)) == 0)
      kept_flats.push_back(e.name);
  }
  TempDir tmp;
  write_wad(tmp / "main.wad", "IWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump(kept_textures)}} + patch_lumps() +
                flat_lumps(kept_flats) + level + std::vector<Lump>{{"MAP29", ""}});
  write_wad(tmp / "map01.wad", "PWAD", level);
  std::set<std::string> lines;
  for (const std::string& w : lacking_walls) lines.insert("texture " + w + "\n");
  for (const std::string& f : lacking_flats) lines.insert("flat " + f + "\n");
  std::string expected;
  for (const std::string& l : lines) expected += l;
  expect_checks(tmp, {
      {{"-w", "main.wad", "-pw", "map01.wad", "+ship"}, expected, "", 0},
      {{"-w", "main.wad", "-pw", "map01.wad", "+ship", "-engine", "boom"}, expected, "", 0},
      {{"-w", "main.wad", "-pw", "map01.wad", "+unused"}, "", "", 0},
  });
  // Freedoom itself lacks nothing that its levels need.
  const std::string wad = std::filesystem::absolute(file).string();
  expect_checks(tmp, {{{"-w", wad, "+ship"}, "", "", 0},
                      {{"-w", wad, "+ship", "-engine", "boom"}, "", "", 0}});
}

}  // namespace
