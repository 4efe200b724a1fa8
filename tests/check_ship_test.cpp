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
      {plus(run, {"+ship"}), vanilla, "", 1},
      // The summary counts the levels and the lines by kind.
      {plus(run, {"+ship", "-engine", "boom"}), boom,
       "3 levels checked: 15 to ship (5 flats, 2 patches, 8 textures)\n", 1},
      {plus(run, {"+ship", "+pl"}), vanilla, "", 1},
      {plus(run, {"+ship", "-t"}), flats, "", 1},
      {plus(run, {"+ship", "-f"}), patches + textures + "texture SW2BRCOM\n", "", 1},
      {plus(run, {"+ship", "-t", "-f"}), "", "", 0},
      // MAP01 alone: the new game's sky, and the switch under vanilla.
      {plus(run, {"+ship", "-m", "1"}), "texture SKY3\ntexture SW2BRCOM\n", "", 1},
      {plus(run, {"+ship", "-m", "1", "-engine", "boom"}), "texture SKY3\n", "", 1},
      // What is needed only as a partner (SW2MINE under Boom, MYMID,
      // SLIME05, MYFLAT) is not unused. The original executables see no
      // flat of ff.wad, which lies outside F_START to F_END.
      {plus(run, {"+unused"}),
       "flat UNUSEDF\npatch MYPAT2\ntexture SW2MINE\ntexture UNUSED1\n",
       "3 levels checked: 4 unused (1 flat, 1 patch, 2 textures)\n", 1},
      {plus(run, {"+unused", "-engine", "boom"}),
       "flat FFFLAT\nflat UNUSEDF\npatch MYPAT2\ntexture SW2BRCOM\ntexture UNUSED1\n", "", 1},
      {plus(run, {"+unused", "-engine", "boom", "-t"}), "flat FFFLAT\nflat UNUSEDF\n", "", 1},
      {plus(run, {"+unused", "-engine", "boom", "-f"}),
       "patch MYPAT2\ntexture SW2BRCOM\ntexture UNUSED1\n", "", 1},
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
  const std::string needs =
      "flat MYFLAT\n"
      "texture A\"B\\x5C\n"
      "texture AB\\x20C\\x80\n"
      "texture MYTEX1\n"
      "texture SKY3\n"
      "texture SW2BRCOM\n";
  // A texture of the replacing TEXTURE1 that the main WAD defines alike is
  // the main WAD's, texture 0 among them; of the others all but those that
  // the levels (MYTEX1) need can go.
  const std::string unused = "texture SKY2\ntexture UNUSED1\n";
  expect_checks(dir, {
      {{"-w", "doom2.wad", "-pw", "replace.wad", "+ship"}, needs, "", 1},
      {{"-w", "doom2.wad", "-pw", "replace.wad", "+unused"}, unused, "", 1},
      {{"-w", "doom2.wad", "-pw", "replace.wad", "-pw", "udmf.wad", "+ship"}, needs,
       "Warning: level MAP03 is a UDMF level (TEXTMAP), which is not read; not checked.\n", 2},
      // The kind and the name as two fields, the name escaped as the
      // findings' fields escape it.
      {{"-w", "doom2.wad", "-pw", "replace.wad", "+ship", "-format", "tsv"},
       "flat\tMYFLAT\n"
       "texture\tA\\\"B\\\\\n"
       "texture\tAB C\\x80\n"
       "texture\tMYTEX1\n"
       "texture\tSKY3\n"
       "texture\tSW2BRCOM\n",
       "", 1},
  });

  // As JSON Lines, the names' exact bytes.
  const RunResult r =
      run_karvel_check({"-w", "doom2.wad", "-pw", "replace.wad", "+ship", "-format", "json", "-s"},
                       dir.path);
  EXPECT_EQ(1, r.status);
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
    expect_checks(dir, {{plus(run, {"+ship"}), c.ship, "", 1}});
  }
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
      {{"-w", "main.wad", "-pw", "map01.wad", "+ship"}, expected, "", 1},
      {{"-w", "main.wad", "-pw", "map01.wad", "+ship", "-engine", "boom"}, expected, "", 1},
      {{"-w", "main.wad", "-pw", "map01.wad", "+unused"}, "", "", 0},
  });
  // Freedoom itself lacks nothing that its levels need.
  const std::string wad = std::filesystem::absolute(file).string();
  expect_checks(tmp, {{{"-w", wad, "+ship"}, "", "", 0},
                      {{"-w", wad, "+ship", "-engine", "boom"}, "", "", 0}});
}

}  // namespace
