// karvel-check against what the engine needs: the texture data that it
// builds at start (patches, switches, animations, skies, the flat range),
// every level as the engine finds it, under -engine vanilla and boom.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixture.h"
#include "check_support.h"
#include "support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> without(std::vector<std::string> names, const std::string& name) {
  std::vector<std::string> kept;
  for (const std::string& n : names)
    if (n != name) kept.push_back(n);
  return kept;
}

// DOOM II's main WAD: TEXTURE1 of texture 0, STARTAN3, the animation
// BLODGR1 to BLODGR4 and what the engine asks for; PNAMES and its patch;
// flats with NUKAGE1 to NUKAGE3; MAP01, and MAP29 for the edition.
std::vector<std::string> doom2_textures() {
  return plus({"AASHITTY", "STARTAN3", "BLODGR1", "BLODGR2", "BLODGR3", "BLODGR4"},
              engine_textures(FixtureGame::doom2));
}
std::vector<Lump> doom2_main(const std::vector<std::string>& textures = doom2_textures()) {
  return std::vector<Lump>{{"TEXTURE1", texture_lump(textures)}} + patch_lumps() +
         flat_lumps({"FLOOR4_8", "F_SKY1", "NUKAGE1", "NUKAGE2", "NUKAGE3"}) +
         level_lumps("MAP01", room("STARTAN3", "FLOOR4_8")) +
         level_lumps("MAP29", room("STARTAN3", "FLOOR4_8"));
}

TEST(CheckTextureData, EveryPatchOfEveryTextureMustBeALump) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", doom2_main());
  std::vector<std::pair<std::string, std::vector<int>>> textures;
  for (const std::string& name : doom2_textures()) textures.push_back({name, {0}});
  // MYTEX001 is used by no level; the engine builds it all the same.
  textures.push_back({"MYTEX001", {0, 1}});
  textures.push_back({"MYTEX002", {2, -1, 7}});
  const std::string texture1 = texture_lump_of(textures);
  write_wad(dir / "newtex.wad", "PWAD",
            {{"TEXTURE1", texture1}, {"PNAMES", pnames_of({"WALLPAT", "MYPATCH", "mypatch2", "NOLUMP"})}});
  // The patches are found by name in any file, whatever the case.
  write_wad(dir / "patches.wad", "PWAD", {{"MYPATCH", picture(64)}, {"MYPATCH2", picture(64)}});
  const std::string n1 = std::to_string(doom2_textures().size());
  const std::string n2 = std::to_string(doom2_textures().size() + 1);
  const std::string mytex001 = "TEXTURE1 texture " + n1 + " \"MYTEX001\" patch 1: unknown patch \"MYPATCH\"\n";
  const std::string mytex002 =
      "TEXTURE1 texture " + n2 + " \"MYTEX002\" patch 1: patch number -1 does not exist (PNAMES has 4)\n"
      "TEXTURE1 texture " + n2 + " \"MYTEX002\" patch 2: patch number 7 does not exist (PNAMES has 4)\n";
  const std::string mypatch2 = "TEXTURE1 texture " + n2 + " \"MYTEX002\" patch 0: unknown patch \"mypatch2\"\n";
  // PNAMES cut to one name: every texture but the first-patch ones breaks.
  write_wad(dir / "cut.wad", "PWAD", {{"PNAMES", pnames_of({"WALLPAT"})}});
  write_wad(dir / "cutmore.wad", "PWAD",
            {{"TEXTURE2", texture_lump_of({{"OTHER", {1}}})}, {"PNAMES", pnames_of({"WALLPAT"})}});
  expect_checks(dir, {
      {{"-w", "doom2.wad"}, "", "", 0},
      {{"-w", "doom2.wad", "-pw", "newtex.wad"},
       mytex001 + mypatch2 + mytex002,
       "", 1},
      {{"-w", "doom2.wad", "-pw", "newtex.wad", "-engine", "boom"},
       mytex001 + mypatch2 + mytex002,
       "", 1},
      {{"-w", "doom2.wad", "-file", "newtex.wad", "patches.wad"}, mytex002, "", 1},
      {{"-w", "doom2.wad", "-file", "patches.wad", "newtex.wad", "-t"}, "", "", 0},
      {{"-w", "doom2.wad", "-pw", "cut.wad"}, "", "", 0},
      {{"-w", "doom2.wad", "-pw", "cutmore.wad"},
       "TEXTURE2 texture 0 \"OTHER\" patch 0: patch number 1 does not exist (PNAMES has 1)\n", "", 1},
  });
}

// A patch's lump must be long enough to be a picture: its 8-byte header,
// then a table of 4 bytes for each of its columns; every texture's, used or
// not, under both rules. The original executables draw a texture wrong where
// no patch covers a column, and say so.
TEST(CheckTextureData, PatchesArePicturesThatCoverTheirTextures) {
  const std::string wide = picture(64);  // 264 bytes of header and table
  struct Case {
    const char* what;
    std::string patch;                        // MYPATCH's lump
    std::vector<std::pair<int, int>> placed;  // MYTEX's patches: MYPATCH at each x, 64 wide
    int width;                                // MYTEX's
    std::string both, vanilla;                // the findings under both rules; under vanilla alone
  };
  const std::string short_header = "TEXTURE2 texture 0 \"MYTEX\" patch 0: patch too short to be a picture \"MYPATCH\" ";
  const Case cases[] = {
      {"a whole picture", wide, {{0, 0}}, 64, "", ""},
      {"no bytes", "", {{0, 0}}, 64, short_header + "(0 bytes, less than its 8-byte header)\n", ""},
      {"7 bytes", wide.substr(0, 7), {{0, 0}}, 64,
       short_header + "(7 bytes, less than its 8-byte header)\n", ""},
      {"its table a byte short", wide.substr(0, 263), {{0, 0}}, 64,
       short_header + "(263 bytes, where its table of 64 columns ends at byte 264)\n", ""},
      {"a header of no columns", le16(0) + le16(128) + le16(0) + le16(0), {{0, 0}}, 64, "",
       "TEXTURE2 texture 0 \"MYTEX\" column 0: column without a patch (64 of 64 columns)\n"},
      {"the right half bare", wide, {{0, 0}}, 128, "",
       "TEXTURE2 texture 0 \"MYTEX\" column 64: column without a patch (64 of 128 columns)\n"},
      {"left of the texture", wide, {{-32, 0}}, 64, "",
       "TEXTURE2 texture 0 \"MYTEX\" column 32: column without a patch (32 of 64 columns)\n"},
      {"two patches, overlapping", wide, {{64, 0}, {-16, 0}, {32, 0}}, 128, "", ""},
      {"two patches, a gap", wide, {{0, 0}, {72, 0}}, 136, "",
       "TEXTURE2 texture 0 \"MYTEX\" column 64: column without a patch (8 of 136 columns)\n"},
      {"no patch", wide, {}, 16, "",
       "TEXTURE2 texture 0 \"MYTEX\" column 0: column without a patch (16 of 16 columns)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string record = name8("MYTEX") + le32(0) + le16(c.width) + le16(128) + le32(0) +
                         le16(static_cast<int>(c.placed.size()));
    for (const auto& at : c.placed) record += le16(at.first) + le16(at.second) + le16(1) + le16(1) + le16(0);
    TempDir dir;
    write_wad(dir / "doom2.wad", "IWAD", doom2_main());
    write_wad(dir / "patch.wad", "PWAD",
              {{"TEXTURE2", le32(1) + le32(8) + record},
               {"PNAMES", pnames_of({"WALLPAT", "MYPATCH"})},
               {"MYPATCH", c.patch}});
    const std::string vanilla = c.both + c.vanilla;
    expect_checks(dir, {{{"-w", "doom2.wad", "-pw", "patch.wad"}, vanilla, "", vanilla.empty() ? 0 : 1},
                        {{"-w", "doom2.wad", "-pw", "patch.wad", "-engine", "boom"}, c.both, "",
                         c.both.empty() ? 0 : 1},
                        {{"-w", "doom2.wad", "-pw", "patch.wad", "-t"}, "", "", 0}});
  }
}

// PNAMES holds the names that its count gives and its lump holds, its size
// counted with the 4 bytes of the count: a count past the lump's end stops
// no engine, and a texture's patch number past the names is as one past the
// count.
TEST(CheckTextureData, PnamesHoldsTheNamesItsLumpHolds) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", doom2_main());
  const std::string texture = texture_lump_of({{"MYTEX", {1}}});
  const std::string names = le32(2) + name8("WALLPAT") + name8("WALLPAT");
  write_wad(dir / "two.wad", "PWAD", {{"TEXTURE2", texture}, {"PNAMES", names}});
  write_wad(dir / "cut.wad", "PWAD", {{"TEXTURE2", texture}, {"PNAMES", names.substr(0, 19)}});
  write_wad(dir / "long.wad", "PWAD",
            {{"TEXTURE2", texture}, {"PNAMES", le32(1000) + name8("WALLPAT") + name8("WALLPAT")}});
  const std::string past =
      "TEXTURE2 texture 0 \"MYTEX\" patch 0: patch number 1 does not exist (PNAMES has 1)\n";
  expect_checks(dir, {
      {{"-w", "doom2.wad", "-pw", "two.wad"}, "", "", 0},
      {{"-w", "doom2.wad", "-pw", "cut.wad"}, past, "", 1},
      {{"-w", "doom2.wad", "-pw", "cut.wad", "-engine", "boom"}, past, "", 1},
      {{"-w", "doom2.wad", "-pw", "long.wad"}, "", "", 0},
  });
}

TEST(CheckTextureData, DamagedTablesEndTheRun) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", doom2_main());
  const std::string end_switch(20, '\0');
  const std::string switch_record = name8("SW1BRN1") + std::string(1, '\0') + name8("SW2BRN1") +
                                    std::string(1, '\0') + le16(1);
  const std::string anim_record = std::string(1, '\1') + name8("BLODGR4") + std::string(1, '\0') +
                                  name8("BLODGR1") + std::string(1, '\0') + le32(8);
  struct Case {
    Lump lump;
    // Under both rules: Crispy Doom reads SWITCHES and ANIMATED too; "" for none.
    std::string message;
  };
  const Case cases[] = {
      // A count past the lump's end: the names that it holds.
      {{"PNAMES", le32(3) + name8("WALLPAT")}, ""},
      {{"PNAMES", le32(-1)}, "damaged PNAMES lump in \"bad.wad\": negative patch count (-1)"},
      {{"PNAMES", "ab"}, "damaged PNAMES lump in \"bad.wad\": too short (2 bytes) for its patch count"},
      {{"SWITCHES", switch_record}, "damaged SWITCHES lump in \"bad.wad\": no record of class 0 ends its 20 bytes"},
      {{"SWITCHES", switch_record + end_switch.substr(0, 19)},
       "damaged SWITCHES lump in \"bad.wad\": no record of class 0 ends its 39 bytes"},
      {{"SWITCHES", switch_record + end_switch}, ""},
      {{"ANIMATED", anim_record}, "damaged ANIMATED lump in \"bad.wad\": no end record in its 23 bytes"},
      {{"ANIMATED", ""}, "damaged ANIMATED lump in \"bad.wad\": no end record in its 0 bytes"},
      {{"ANIMATED", anim_record + "\xFF"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lump.name + ": " + c.message);
    write_wad(dir / "bad.wad", "PWAD", {c.lump});
    expect_checks(dir, {{{"-w", "doom2.wad", "-pw", "bad.wad", "-engine", "boom"}, "",
                         c.message.empty() ? "" : frame(c.message), c.message.empty() ? 0 : 2},
                        {{"-w", "doom2.wad", "-pw", "bad.wad"}, "",
                         c.message.empty() ? "" : frame(c.message), c.message.empty() ? 0 : 2}});
  }
}

// A main WAD of the game with TEXTURE1's names, PNAMES and its patch, two
// flats and a room for each marker.
std::string game_main(FixtureGame game, const std::vector<std::string>& textures,
                      const std::vector<std::string>& markers) {
  std::vector<Lump> lumps = std::vector<Lump>{{"TEXTURE1", texture_lump(textures)}} + patch_lumps() +
                            flat_lumps({"FLOOR4_8", "F_SKY1"});
  for (const std::string& m : markers) lumps = lumps + level_lumps(m, room("STARTAN3", "FLOOR4_8"));
  if (game == FixtureGame::heretic) lumps.push_back({"M_HTIC", ""});
  return wad_bytes("IWAD", lumps);
}

TEST(CheckTextureData, SwitchTexturesOfTheEditionStopTheOriginalExecutables) {
  struct Case {
    const char* what;
    FixtureGame game;
    std::vector<std::string> markers;  // the edition's levels
    std::string dropped;               // a texture left out of TEXTURE1
    std::string out;                   // under vanilla; boom finds nothing
  };
  const Case cases[] = {
      {"DOOM II, class 1", FixtureGame::doom2, {"MAP01", "MAP29"}, "SW2BRCOM",
       "switch \"SW1BRCOM\" \"SW2BRCOM\": unknown wall texture \"SW2BRCOM\"\n"},
      {"DOOM II, class 3", FixtureGame::doom2, {"MAP01", "MAP29"}, "SW1SKULL",
       "switch \"SW1SKULL\" \"SW2SKULL\": unknown wall texture \"SW1SKULL\"\n"},
      {"Ultimate DOOM, class 2", FixtureGame::ultimate, {"E1M1", "E4M9"}, "SW1BLUE",
       "switch \"SW1BLUE\" \"SW2BLUE\": unknown wall texture \"SW1BLUE\"\n"},
      {"registered DOOM, class 3 not asked", FixtureGame::doom, {"E1M1", "E2M9"}, "SW1PANEL", ""},
      {"shareware DOOM, class 2 not asked", FixtureGame::doom1, {"E1M1"}, "SW1BLUE", ""},
      {"shareware DOOM, class 1", FixtureGame::doom1, {"E1M1"}, "SW2STRTN",
       "switch \"SW1STRTN\" \"SW2STRTN\": unknown wall texture \"SW2STRTN\"\n"},
      {"Heretic", FixtureGame::heretic, {"E1M1"}, "SW2ON",
       "switch \"SW2OFF\" \"SW2ON\": unknown wall texture \"SW2ON\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every game's textures, so that only the one left out is missing.
    std::vector<std::string> textures = {"AASHITTY", "STARTAN3"};
    for (FixtureGame g : {FixtureGame::doom2, FixtureGame::ultimate, FixtureGame::heretic})
      textures = plus(textures, engine_textures(g));
    TempDir dir;
    write_file(dir / "main.wad", game_main(c.game, without(textures, c.dropped), c.markers));
    expect_checks(dir, {{{"-w", "main.wad"}, c.out, "", c.out.empty() ? 0 : 1},
                        {{"-w", "main.wad", "-engine", "boom"}, "", "", 0},
                        {{"-w", "main.wad", "-t"}, "", "", 0}});
  }
}

TEST(CheckTextureData, AnimationsNeedTheirLastFrameAfterTheFirst) {
  const std::vector<std::string> all = doom2_textures();
  std::vector<std::string> reversed = without(all, "BLODGR4");
  reversed.insert(reversed.begin() + 1, "BLODGR4");
  std::vector<std::string> last_also_before = all;
  last_also_before.insert(last_also_before.begin() + 1, "BLODGR4");
  const std::string missing4 = "animation \"BLODGR1\" to \"BLODGR4\": unknown wall texture \"BLODGR4\"\n";
  const std::string cycle =
      "animation \"BLODGR1\" to \"BLODGR4\": last frame not after the first \"BLODGR4\"\n";
  struct Case {
    const char* what;
    std::vector<std::string> textures;
    std::string out;  // under both engines
  };
  const Case cases[] = {
      {"whole", all, ""},
      {"no last frame", without(all, "BLODGR4"), missing4},
      {"the last frame before the first", reversed, cycle},
      // Without its first frame an animation is not started.
      {"no first frame", without(all, "BLODGR1"), ""},
      {"only the first frame", without(without(without(all, "BLODGR2"), "BLODGR3"), "BLODGR4"), missing4},
      // Of two textures of one name the engine takes the first.
      {"the last frame's name also before the first", last_also_before, cycle},
      {"the first frame's name also after the last", plus(all, {"BLODGR1"}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_wad(dir / "doom2.wad", "IWAD", doom2_main(c.textures));
    expect_checks(dir, {{{"-w", "doom2.wad"}, c.out, "", c.out.empty() ? 0 : 1},
                        {{"-w", "doom2.wad", "-engine", "boom"}, c.out, "", c.out.empty() ? 0 : 1},
                        {{"-w", "doom2.wad", "-t"}, "", "", 0}});
  }

  // Flats: the frames in the order that the engine numbers them.
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", doom2_main());
  write_wad(dir / "nonuk3.wad", "PWAD", flat_lumps({"NUKAGE1"}, "FF_START", "FF_END"));
  write_wad(dir / "ownflats.wad", "PWAD", flat_lumps({"NUKAGE3", "NUKAGE1"}, "F_START", "F_END"));
  // Boom's ANIMATED replaces the built-in list.
  const std::string animated = std::string(1, '\1') + name8("NOTEX") + std::string(1, '\0') +
                               name8("STARTAN3") + std::string(1, '\0') + le32(8) +
                               std::string(1, '\0') + name8("FLOOR4_8") + std::string(1, '\0') +
                               name8("F_SKY1") + std::string(1, '\0') + le32(8) + "\xFF";
  write_wad(dir / "animated.wad", "PWAD", {{"ANIMATED", animated}});
  // A record's type byte: 0 flats, 255 the end, any other textures (dsda-doom
  // and woof stop on a type 3 record whose last texture is not found).
  const auto record = [](int type, const std::string& last, const std::string& first) {
    return std::string(1, static_cast<char>(type)) + name8(last) + std::string(1, '\0') +
           name8(first) + std::string(1, '\0') + le32(8);
  };
  write_wad(dir / "type3.wad", "PWAD",
            {{"ANIMATED", record(3, "NOTEX", "STARTAN3") + record(0, "NOTEX", "STARTAN3") + "\xFF"}});
  // One frame is a bad cycle (dsda-doom stops on it).
  write_wad(dir / "oneframe.wad", "PWAD",
            {{"ANIMATED", record(1, "STARTAN3", "STARTAN3") + record(0, "FLOOR4_8", "FLOOR4_8") + "\xFF"}});
  const std::string nukage_cycle =
      "animation \"NUKAGE1\" to \"NUKAGE3\": last frame not after the first \"NUKAGE3\"\n";
  expect_checks(dir, {
      // NUKAGE1 again after the main flats: the last frame now comes first.
      {{"-w", "doom2.wad", "-pw", "nonuk3.wad", "-engine", "boom"}, nukage_cycle, "", 1},
      // So do the original executables, which take the last NUKAGE1
      // wherever it is.
      {{"-w", "doom2.wad", "-pw", "nonuk3.wad"}, nukage_cycle, "", 1},
      {{"-w", "doom2.wad", "-pw", "ownflats.wad", "-engine", "boom"}, nukage_cycle, "", 1},
      {{"-w", "doom2.wad", "-pw", "animated.wad", "-engine", "boom"},
       "animation \"STARTAN3\" to \"NOTEX\": unknown wall texture \"NOTEX\"\n"
       "animation \"F_SKY1\" to \"FLOOR4_8\": last frame not after the first \"FLOOR4_8\"\n",
       "", 1},
      {{"-w", "doom2.wad", "-pw", "type3.wad", "-engine", "boom"},
       "animation \"STARTAN3\" to \"NOTEX\": unknown wall texture \"NOTEX\"\n", "", 1},
      {{"-w", "doom2.wad", "-pw", "oneframe.wad", "-engine", "boom"},
       "animation \"STARTAN3\" to \"STARTAN3\": last frame not after the first \"STARTAN3\"\n"
       "animation \"FLOOR4_8\" to \"FLOOR4_8\": last frame not after the first \"FLOOR4_8\"\n",
       "", 1},
      // Chocolate Doom reads no ANIMATED; Crispy Doom does, and passes over
      // what it finds wrong with a line in its log.
      {{"-w", "doom2.wad", "-pw", "animated.wad"},
       "animation \"STARTAN3\" to \"NOTEX\": unknown wall texture \"NOTEX\"\n"
       "animation \"F_SKY1\" to \"FLOOR4_8\": last frame not after the first \"FLOOR4_8\"\n",
       "", 1},
      {{"-w", "doom2.wad", "-pw", "animated.wad", "-engine", "boom", "-t"},
       "animation \"F_SKY1\" to \"FLOOR4_8\": last frame not after the first \"FLOOR4_8\"\n", "", 1},
      {{"-w", "doom2.wad", "-pw", "animated.wad", "-engine", "boom", "-f"},
       "animation \"STARTAN3\" to \"NOTEX\": unknown wall texture \"NOTEX\"\n", "", 1},
  });
}

// Every Heretic edition has Heretic's own animations, not DOOM's.
TEST(CheckTextureData, AnimationsOfTheGame) {
  struct Case {
    const char* what;
    FixtureGame game;
    std::vector<std::string> markers;
    std::string out;  // under both engines
  };
  const std::string heretic = "animation \"LAVAFL1\" to \"LAVAFL3\": unknown wall texture \"LAVAFL3\"\n";
  const Case cases[] = {
      {"shareware Heretic", FixtureGame::heretic, {"E1M1"}, heretic},
      {"registered Heretic", FixtureGame::heretic, {"E1M1", "E2M9"}, heretic},
      {"Heretic: SotSR", FixtureGame::heretic, {"E1M1", "E4M9"}, heretic},
      {"registered DOOM", FixtureGame::doom, {"E1M1", "E2M9"},
       "animation \"BLODGR1\" to \"BLODGR4\": unknown wall texture \"BLODGR4\"\n"},
  };
  std::vector<std::string> textures = {"AASHITTY", "STARTAN3", "LAVAFL1", "BLODGR1"};
  for (FixtureGame g : {FixtureGame::ultimate, FixtureGame::heretic})
    textures = plus(textures, engine_textures(g));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "main.wad", game_main(c.game, textures, c.markers));
    expect_checks(dir, {{{"-w", "main.wad"}, c.out, "", 1},
                        {{"-w", "main.wad", "-engine", "boom"}, c.out, "", 1}});
  }
}

TEST(CheckTextureData, TheSkyOfEachLevelAndTheSkyFlat) {
  struct Case {
    const char* what;
    FixtureGame game;
    std::vector<std::string> markers;
    std::string dropped;
    std::string out;
  };
  const Case cases[] = {
      {"DOOM II MAP01 to MAP11", FixtureGame::doom2, {"MAP01", "MAP11", "MAP12", "MAP29"}, "SKY1",
       "sky of MAP01 and 1 more level: unknown wall texture \"SKY1\"\n"},
      {"DOOM II, three levels", FixtureGame::doom2, {"MAP01", "MAP05", "MAP11", "MAP12", "MAP29"}, "SKY1",
       "sky of MAP01 and 2 more levels: unknown wall texture \"SKY1\"\n"},
      {"DOOM II MAP12 to MAP20", FixtureGame::doom2, {"MAP01", "MAP12", "MAP29"}, "SKY2",
       "sky of MAP12: unknown wall texture \"SKY2\"\n"},
      // A new game looks SKY3 up first, whichever map it starts on.
      {"DOOM II SKY3", FixtureGame::doom2, {"MAP01", "MAP29"}, "SKY3",
       "sky of a new game: unknown wall texture \"SKY3\"\n"},
      {"DOOM II, SKY2 unused", FixtureGame::doom2, {"MAP01", "MAP29"}, "SKY2", ""},
      {"Ultimate DOOM E4", FixtureGame::ultimate, {"E1M1", "E4M1", "E4M9"}, "SKY4",
       "sky of E4M1 and 1 more level: unknown wall texture \"SKY4\"\n"},
      {"Ultimate DOOM E2", FixtureGame::ultimate, {"E1M1", "E4M9"}, "SKY2", ""},
      {"Heretic E1", FixtureGame::heretic, {"E1M1", "E2M9"}, "SKY1",
       "sky of E1M1: unknown wall texture \"SKY1\"\n"},
      {"Heretic E2", FixtureGame::heretic, {"E1M1", "E2M9"}, "SKY2",
       "sky of E2M9: unknown wall texture \"SKY2\"\n"},
      {"DOOM II MAP20", FixtureGame::doom2, {"MAP01", "MAP20", "MAP29"}, "SKY2",
       "sky of MAP20: unknown wall texture \"SKY2\"\n"},
      {"Ultimate DOOM E1, three levels", FixtureGame::ultimate, {"E1M1", "E1M2", "E1M3", "E4M9"},
       "SKY1", "sky of E1M1 and 2 more levels: unknown wall texture \"SKY1\"\n"},
      {"Heretic E5", FixtureGame::heretic, {"E1M1", "E5M1", "E4M9"}, "SKY3",
       "sky of E5M1: unknown wall texture \"SKY3\"\n"},
      // A level that the edition does not have asks for no sky, nor does an
      // ExMy level of DOOM II.
      {"registered DOOM's E4M1", FixtureGame::doom, {"E1M1", "E4M1", "E2M9"}, "SKY4", ""},
      {"DOOM II's E1M1", FixtureGame::doom2, {"MAP12", "E1M1", "MAP29"}, "SKY1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "main.wad",
               game_main(c.game, without(plus({"AASHITTY", "STARTAN3"}, engine_textures(c.game)), c.dropped),
                         c.markers));
    expect_checks(dir, {{{"-w", "main.wad"}, c.out, "", c.out.empty() ? 0 : 1},
                        {{"-w", "main.wad", "-engine", "boom"}, c.out, "", c.out.empty() ? 0 : 1}});
  }

  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", doom2_main());
  // One level picked: its sky alone, and the new game's.
  expect_checks(dir, {{{"-w", "doom2.wad", "-m", "1"}, "", "", 0}});
  std::vector<Lump> nosky;
  for (const Lump& l : doom2_main())
    if (l.name != "F_SKY1") nosky.push_back(l);
  write_wad(dir / "nosky.wad", "IWAD", nosky);
  expect_checks(dir, {{{"-w", "nosky.wad"}, "sky flat: unknown flat \"F_SKY1\"\n", "", 1},
                      {{"-w", "nosky.wad", "-engine", "boom"}, "sky flat: unknown flat \"F_SKY1\"\n", "", 1},
                      {{"-w", "nosky.wad", "-f"}, "", "", 0}});
  // A new game starts on a MAPxx: with only an ExMy level checked, SKY3 is
  // not asked for.
  write_wad(dir / "nosky3.wad", "IWAD", doom2_main(without(doom2_textures(), "SKY3")));
  write_wad(dir / "e1m1.wad", "PWAD", level_lumps("E1M1", room("STARTAN3", "FLOOR4_8")));
  expect_checks(dir, {{{"-w", "nosky3.wad", "-pw", "e1m1.wad", "+pl"}, "", "", 0},
                      {{"-w", "nosky3.wad", "-pw", "e1m1.wad"},
                       "sky of a new game: unknown wall texture \"SKY3\"\n", "", 1}});
}

// The summary line on standard error: the levels checked and the findings
// by kind; -s leaves it out.
TEST(CheckSummary, LevelsAndFindingsByKind) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", doom2_main(without(doom2_textures(), "SW2BRCOM")));
  write_wad(dir / "udmf.wad", "PWAD",
            std::vector<Lump>{{"MAP01", ""}, {"TEXTMAP", "namespace = \"doom\";"}, {"ENDMAP", ""}} +
                level_lumps("MAP02", room("NOSUCH2", "NOFLAT")));
  const std::string sw = "switch \"SW1BRCOM\" \"SW2BRCOM\": unknown wall texture \"SW2BRCOM\"\n";
  const std::string map02 =
      "MAP02 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH2\"\n"
      "MAP02 sector 0 floor: unknown flat \"NOFLAT\"\n"
      "MAP02 sector 0 ceiling: unknown flat \"NOFLAT\"\n";
  expect_checks(dir, {
      {{"-w", "doom2.wad"}, sw, "2 levels checked: 1 finding (1 unknown wall texture)\n", 1},
      {{"-w", "doom2.wad", "-s"}, sw, "", 1},
      {{"-w", "doom2.wad", "-summary", "-m", "1"}, sw, "", 1},
      {{"-w", "doom2.wad", "-m", "1", "+s"}, sw, "1 level checked: 1 finding (1 unknown wall texture)\n", 1},
      {{"-w", "doom2.wad", "-t", "-m", "1"}, "", "1 level checked: 0 findings\n", 0},
      // A level that is not read is not counted.
      {{"-w", "doom2.wad", "-pw", "udmf.wad", "-pw", "gone.wad"}, sw + map02,
       "Warning: patch WAD file \"gone.wad\" doesn't exist.  Ignored.\n"
       "Warning: level MAP01 is a UDMF level (TEXTMAP), which is not read; not checked.\n"
       "2 levels checked: 4 findings (2 unknown wall textures, 2 unknown flats)\n",
       2},
      // Nor when it is the only one: none is checked.
      {{"-w", "doom2.wad", "-pw", "udmf.wad", "-m", "1", "-t"}, "",
       "Warning: level MAP01 is a UDMF level (TEXTMAP), which is not read; not checked.\n"
       "0 levels checked: 0 findings\n",
       2},
      // An error ends the run without one.
      {{"-w", "doom2.wad", "-m", "5"}, "", frame("level data not found"), 2},
  });
}

// The original executables see one flat range, from the last F_START to the
// last F_END; Boom every file's flats.
TEST(CheckTextureData, APatchWadsOwnFlatRangeHidesTheMainFlatsFromTheOriginalExecutables) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", doom2_main());
  write_wad(dir / "own.wad", "PWAD", flat_lumps({"MYFLAT"}));
  write_wad(dir / "ff.wad", "PWAD", flat_lumps({"MYFLAT"}, "FF_START", "FF_END"));
  // They take a flat's last entry, wherever it is.
  write_wad(dir / "ffnew.wad", "PWAD", flat_lumps({"floor4_8"}, "FF_START", "FF_END"));
  write_wad(dir / "nostart.wad", "IWAD", flat_lumps({"FLOOR4_8"}, "FF_START", "F_END"));
  const std::string hidden =
      "sky flat: flat outside F_START to F_END \"F_SKY1\"\n"
      "animation \"NUKAGE1\" to \"NUKAGE3\": flat outside F_START to F_END \"NUKAGE1\"\n"
      "MAP01 sector 0 floor: flat outside F_START to F_END \"FLOOR4_8\"\n"
      "MAP01 sector 0 ceiling: flat outside F_START to F_END \"FLOOR4_8\"\n"
      "MAP29 sector 0 floor: flat outside F_START to F_END \"FLOOR4_8\"\n"
      "MAP29 sector 0 ceiling: flat outside F_START to F_END \"FLOOR4_8\"\n";
  expect_checks(dir, {
      {{"-w", "doom2.wad", "-pw", "own.wad"}, hidden, "", 1},
      {{"-w", "doom2.wad", "-pw", "own.wad", "-engine", "boom"}, "", "", 0},
      {{"-w", "doom2.wad", "-pw", "ff.wad"}, "", "", 0},
      {{"-w", "doom2.wad", "-pw", "ff.wad", "-engine", "boom"}, "", "", 0},
      {{"-w", "doom2.wad", "-pw", "own.wad", "-f"}, "", "", 0},
      {{"-w", "doom2.wad", "-pw", "ffnew.wad"},
       "MAP01 sector 0 floor: flat outside F_START to F_END \"FLOOR4_8\"\n"
       "MAP01 sector 0 ceiling: flat outside F_START to F_END \"FLOOR4_8\"\n"
       "MAP29 sector 0 floor: flat outside F_START to F_END \"FLOOR4_8\"\n"
       "MAP29 sector 0 ceiling: flat outside F_START to F_END \"FLOOR4_8\"\n",
       "", 1},
      {{"-w", "doom2.wad", "-pw", "ffnew.wad", "-engine", "boom"}, "", "", 0},
  });
}

TEST(CheckTextureData, NoFlatRangeAtAll) {
  TempDir dir;
  std::vector<Lump> lumps;
  for (const Lump& l : doom2_main()) {
    if (l.name == "F_START") lumps.push_back({"FF_START", ""});
    else lumps.push_back(l);
  }
  write_wad(dir / "doom2.wad", "IWAD", lumps);
  expect_checks(dir, {
      {{"-w", "doom2.wad"},
       "flat range: no F_START lump\n"
       "sky flat: flat outside F_START to F_END \"F_SKY1\"\n"
       "animation \"NUKAGE1\" to \"NUKAGE3\": flat outside F_START to F_END \"NUKAGE1\"\n"
       "MAP01 sector 0 floor: flat outside F_START to F_END \"FLOOR4_8\"\n"
       "MAP01 sector 0 ceiling: flat outside F_START to F_END \"FLOOR4_8\"\n"
       "MAP29 sector 0 floor: flat outside F_START to F_END \"FLOOR4_8\"\n"
       "MAP29 sector 0 ceiling: flat outside F_START to F_END \"FLOOR4_8\"\n",
       "", 1},
      {{"-w", "doom2.wad", "-engine", "boom"}, "", "", 0},
  });
}

// A Hexen-format linedef: 16 bytes, the sidedefs at 12 and 14.
std::string hexen_linedefs(const std::vector<LineDefRec>& records) {
  std::string s;
  for (const LineDefRec& r : records)
    s += le16(r.start_vertex) + le16(r.end_vertex) + le16(r.flags) + std::string(1, '\0') +
         std::string(5, '\0') + le16(r.right_sidedef) + le16(r.left_sidedef);
  return s;
}

TEST(CheckLevels, EveryLevelAsTheEngineFindsIt) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", doom2_main());
  // MAP01's block under the name MAP33, one texture renamed.
  write_wad(dir / "map33.wad", "PWAD", level_lumps("MAP33", room("NOSUCH", "FLOOR4_8")));
  // An ExMy in a DOOM II run is a level of its own too.
  write_wad(dir / "e1m1.wad", "PWAD", level_lumps("E1M1", room("NOSUCH", "FLOOR4_8")));
  // Hexen's format: a BEHAVIOR lump in the block.
  LevelDesc hexen = room("NOSUCH", "FLOOR4_8");
  hexen.linedefs = {{0, 1, 1, 0, 0, 0, -1}, {1, 0, 1, 0, 0, 0, -1}};
  std::vector<Lump> hexen_level;
  for (Lump l : level_lumps("MAP01", hexen)) {
    if (l.name == "LINEDEFS") l.data = hexen_linedefs(hexen.linedefs);
    // A player 1 start as Hexen stores a thing: its type at byte 10.
    if (l.name == "THINGS")
      l.data = le16(0) + le16(32) + le16(32) + le16(0) + le16(90) + le16(1) + le16(7) +
               std::string(6, '\0');
    hexen_level.push_back(l);
  }
  hexen_level.push_back({"BEHAVIOR", std::string(16, '\0')});
  write_wad(dir / "hexen.wad", "PWAD", hexen_level);
  // UDMF beside a binary level: the binary one is checked.
  write_wad(dir / "udmf.wad", "PWAD",
            std::vector<Lump>{{"MAP01", ""}, {"TEXTMAP", "namespace = \"doom\";"}, {"ENDMAP", ""}} +
                level_lumps("MAP02", room("NOSUCH2", "FLOOR4_8")));
  // A level replaced with fewer lumps than karvel's merge wants: Boom reads
  // it all the same; the original executables read on past the directory's
  // end for its BLOCKMAP.
  std::vector<Lump> short_level;
  for (const Lump& l : level_lumps("MAP01", room("NOSUCH", "FLOOR4_8")))
    if (l.name != "REJECT" && l.name != "BLOCKMAP") short_level.push_back(l);
  short_level.push_back({"MYLUMP", "x"});
  write_wad(dir / "short.wad", "PWAD", short_level);
  // A patch WAD's level and a TEXTURE1 that lacks a switch texture.
  write_wad(dir / "map33sw.wad", "PWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump(without(doom2_textures(), "SW2BRCOM"))}} +
                level_lumps("MAP33", room("STARTAN3", "FLOOR4_8")));
  const std::string map01 = "MAP01 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH\"\n";
  const std::string udmf_warning =
      "Warning: level MAP01 is a UDMF level (TEXTMAP), which is not read; not checked.\n";
  expect_checks(dir, {
      {{"-w", "doom2.wad", "-pw", "map33.wad", "-engine", "boom"},
       "MAP33 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH\"\n", "", 1},
      {{"-w", "doom2.wad", "-pw", "e1m1.wad"},
       "E1M1 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH\"\n", "", 1},
      // Woof crashes on it; dsda-doom plays it.
      {{"-w", "doom2.wad", "-pw", "hexen.wad", "-engine", "boom"},
       "MAP01 level: Hexen's format (a BEHAVIOR lump), which Woof does not read (dsda-doom does)\n" +
           map01,
       "", 1},
      {{"-w", "doom2.wad", "-pw", "hexen.wad", "-t"},
       "MAP01 level: Hexen's format (a BEHAVIOR lump), which the original executables do not read\n",
       "", 1},
      {{"-w", "doom2.wad", "-pw", "udmf.wad"},
       "MAP02 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH2\"\n", udmf_warning, 2},
      {{"-w", "doom2.wad", "-pw", "udmf.wad", "-m", "1"}, "", udmf_warning, 2},
      {{"-w", "doom2.wad", "-pw", "short.wad", "-engine", "boom"}, map01, "", 1},
      {{"-w", "doom2.wad", "-pw", "short.wad"},
       "MAP01 REJECT: missing lump (entry 9 after the marker is MYLUMP)\n"
       "MAP01 BLOCKMAP: missing lump (the level's block ends after 9 entries)\n",
       "", 1},
      // +pl: the patch WADs' levels alone, and the texture data all the same.
      {{"-w", "doom2.wad", "-pw", "map33.wad", "+pl"},
       "MAP33 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH\"\n", "", 1},
      {{"-w", "doom2.wad", "-pw", "short.wad", "+patchlevels", "-m", "1", "-engine", "boom"}, map01,
       "", 1},
      {{"-w", "doom2.wad", "-pw", "short.wad", "+pl", "-m", "2"}, "", frame("level data not found"), 2},
      {{"-w", "doom2.wad", "+pl"}, "", frame("no level to check"), 2},
      {{"-w", "doom2.wad", "-pw", "map33sw.wad", "+pl"},
       "switch \"SW1BRCOM\" \"SW2BRCOM\": unknown wall texture \"SW2BRCOM\"\n", "", 1},
      {{"-w", "doom2.wad", "-pw", "map33.wad", "+pl", "-m", "1"}, "", frame("no level to check"), 2},
      {{"-w", "doom2.wad", "-pw", "map33.wad", "+pl", "-pl"},
       "MAP33 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH\"\n", "", 1},
      // The last marker of a name is the level.
      {{"-w", "doom2.wad", "-file", "short.wad", "map33.wad", "udmf.wad"},
       "MAP02 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH2\"\n"
       "MAP33 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH\"\n",
       udmf_warning, 2},
  });
}

// -level: one level by its marker, whatever the edition's numbers say.
TEST(CheckLevels, OneLevelByItsMarker) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", doom2_main());
  write_wad(dir / "map33.wad", "PWAD", level_lumps("MAP33", room("NOSUCH", "FLOOR4_8")));
  write_wad(dir / "e1m1.wad", "PWAD", level_lumps("E1M1", room("NOSUCH1", "FLOOR4_8")));
  const std::string map33 = "MAP33 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH\"\n";
  const std::string invalid = "invalid level: \"%\" (MAPnn or ExMy, as its marker is named)";
  const auto invalid_level = [&invalid](const std::string& name) {
    return frame(invalid.substr(0, invalid.find('%')) + name + invalid.substr(invalid.find('%') + 1));
  };
  expect_checks(dir, {
      {{"-w", "doom2.wad", "-file", "map33.wad", "e1m1.wad", "-level", "MAP33"}, map33,
       "1 level checked: 1 finding (1 unknown wall texture)\n", 1},
      {{"-w", "doom2.wad", "-file", "map33.wad", "e1m1.wad", "-level", "e1m1"},
       "E1M1 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH1\"\n", "", 1},
      {{"-w", "doom2.wad", "-pw", "map33.wad", "-LEVEL", "Map01"}, "", "1 level checked: 0 findings\n", 0},
      {{"-w", "doom2.wad", "-pw", "map33.wad", "-level", "MAP33", "+pl"}, map33, "", 1},
      {{"-w", "doom2.wad", "-pw", "map33.wad", "-level", "MAP01", "+pl"}, "", frame("no level to check"), 2},
      {{"-w", "doom2.wad", "-level", "MAP05"}, "", frame("level data not found"), 2},
      {{"-w", "doom2.wad", "-level", "MAP1"}, "", invalid_level("MAP1"), 2},
      {{"-w", "doom2.wad", "-level", "MAP100"}, "", invalid_level("MAP100"), 2},
      {{"-w", "doom2.wad", "-level", "E1M100"}, "", invalid_level("E1M100"), 2},
      {{"-w", "doom2.wad", "-level", "TEXTURE1"}, "", invalid_level("TEXTURE1"), 2},
      {{"-w", "doom2.wad", "-level", ""}, "", invalid_level(""), 2},
      {{"-w", "doom2.wad", "-level", "MAP01", "-m", "1"}, "", frame("-level cannot be given with -e or -m"), 2},
      {{"-w", "doom2.wad", "-e", "1", "-level", "MAP01"}, "", frame("-level cannot be given with -e or -m"), 2},
  });
  // E1M10, which -e and -m cannot name, is a level of its own: checked
  // after the edition's, and alone with -level.
  write_wad(dir / "doom.wad", "IWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump(plus({"AASHITTY", "STARTAN3"}, engine_textures(FixtureGame::ultimate)))}} +
                patch_lumps() + flat_lumps({"FLOOR4_8", "F_SKY1"}) +
                level_lumps("E1M10", room("NOSUCH10", "FLOOR4_8")) + level_lumps("E1M9", room("NOSUCH9", "FLOOR4_8")) +
                level_lumps("E2M9", room("STARTAN3", "FLOOR4_8")));
  const std::string e1m9 = "E1M9 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH9\"\n";
  const std::string e1m10 = "E1M10 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH10\"\n";
  expect_checks(dir, {
      {{"-w", "doom.wad"}, e1m9 + e1m10, "3 levels checked: 2 findings (2 unknown wall textures)\n", 1},
      {{"-w", "doom.wad", "-level", "E1M10"}, e1m10, "", 1},
      {{"-w", "doom.wad", "-e", "1", "-m", "10"}, "", frame("invalid or missing game mission number (10)"), 2},
  });
}

// A texture pack without a level under +pl: its texture data's findings,
// then the error.
TEST(CheckLevels, APackWithoutLevelsShowsItsTextureDataFirst) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", doom2_main());
  std::vector<std::pair<std::string, std::vector<int>>> textures;
  for (const std::string& name : doom2_textures()) textures.push_back({name, {0}});
  textures.push_back({"MYTEX001", {1}});
  write_wad(dir / "pack.wad", "PWAD",
            {{"TEXTURE1", texture_lump_of(textures)}, {"PNAMES", pnames_of({"WALLPAT", "MYPATCH"})}});
  const std::string patch = "TEXTURE1 texture " + std::to_string(doom2_textures().size()) +
                            " \"MYTEX001\" patch 0: unknown patch \"MYPATCH\"\n";
  expect_checks(dir, {
      {{"-w", "doom2.wad", "-pw", "pack.wad", "+pl"}, patch, frame("no level to check"), 2},
      {{"-w", "doom2.wad", "-pw", "pack.wad", "+pl", "-t"}, "", frame("no level to check"), 2},
      {{"-w", "doom2.wad", "-pw", "pack.wad", "+pl", "+ship"}, "", frame("no level to check"), 2},
      {{"-w", "doom2.wad", "-pw", "pack.wad"}, patch, "", 1},
  });
}

// A UDMF level that is not read asks for no sky; in the fields' forms it is a
// record of its own, kind unread-level, which is no finding.
TEST(CheckLevels, AnUnreadLevelAsksForNothingAndIsARecord) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", doom2_main(without(doom2_textures(), "SKY1")));
  write_wad(dir / "udmf.wad", "PWAD",
            std::vector<Lump>{{"MAP02", ""}, {"TEXTMAP", "namespace = \"doom\";"}, {"ENDMAP", ""}});
  const std::string warning = "Warning: level MAP02 is a UDMF level (TEXTMAP), which is not read; not checked.\n";
  expect_checks(dir, {
      {{"-w", "doom2.wad", "-pw", "udmf.wad"}, "sky of MAP01: unknown wall texture \"SKY1\"\n",
       warning + "2 levels checked: 1 finding (1 unknown wall texture)\n", 2},
      {{"-w", "doom2.wad", "-pw", "udmf.wad", "+pl"}, "", warning + "0 levels checked: 0 findings\n", 2},
      {{"-w", "doom2.wad", "-pw", "udmf.wad", "+pl", "-format", "tsv"},
       "MAP02\tunread-level\tlevel\t\t\t\t\t\ta UDMF level (TEXTMAP), which is not read\tudmf.wad\tstops\t\t\t\t\n",
       warning + "0 levels checked: 0 findings\n", 2},
      {{"-w", "doom2.wad", "-pw", "udmf.wad", "-level", "MAP02", "-format", "json", "-s"},
       "{\"level\":\"MAP02\",\"kind\":\"unread-level\",\"object\":\"level\",\"number\":null,"
       "\"linedef\":null,\"side\":null,\"position\":null,\"name\":null,\"detail\":\"a UDMF level "
       "(TEXTMAP), which is not read\",\"file\":\"udmf.wad\",\"effect\":\"stops\",\"x1\":null,"
       "\"y1\":null,\"x2\":null,\"y2\":null}\n",
       warning, 2},
  });
}

#ifndef _WIN32
// Patch WADs need not all stay open: 300 of them under a limit of 256
// descriptors, their lumps read from the 100th, the 200th and the 300th.
TEST(CheckLevels, ManyPatchWadsUnderADescriptorLimit) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", doom2_main());
  std::vector<std::string> args = {"-w", "doom2.wad", "-engine", "boom"};
  for (int i = 1; i <= 300; ++i) {
    const std::string name = "p" + std::to_string(i) + ".wad";
    std::vector<Lump> lumps = flat_lumps({"FLT" + std::to_string(i)}, "FF_START", "FF_END");
    if (i == 100) lumps.push_back({"TEXTURE2", texture_lump({"MYWALL"})});
    if (i == 200) lumps.push_back({"PNAMES", le32(1) + name8("WALLPAT")});
    if (i == 300) lumps = lumps + level_lumps("MAP01", room("MYWALL", "FLT150"));
    write_wad(dir / name, "PWAD", lumps);
    args.insert(args.end(), {"-pw", name});
  }
  std::vector<std::string> command = {"sh", "-c", "ulimit -n 256; exec \"$0\" \"$@\""};
  command.insert(command.end(), check_command.begin(), check_command.end());
  command.insert(command.end(), args.begin(), args.end());
  RunResult r = run_command(command, dir.path);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(eol("2 levels checked: 0 findings\n"), r.err);
  EXPECT_EQ(0, r.status);
  // MYWALL comes from p100.wad's TEXTURE2: a later TEXTURE2 without it finds it unknown.
  write_wad(dir / "late.wad", "PWAD", {{"TEXTURE2", texture_lump({"OTHER"})}});
  command.insert(command.end(), {"-pw", "late.wad", "-s"});
  r = run_command(command, dir.path);
  EXPECT_EQ(eol("MAP01 sidedef 0 (linedef 0, front) normal: unknown wall texture \"MYWALL\"\n"), r.out);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(1, r.status);
}

// Past the sixteenth, a patch WAD is let go of once its directory is read
// and opened again by its path when its lumps are read. A file changed in
// between, in any way the run can tell, ends the run rather than being read
// through the old directory: strace holds the second open back while the
// test, told of the first close by inotify, changes the file.
TEST(CheckLevels, PatchWadChangedBeforeItIsOpenedAgainEndsTheRun) {
  TempDir dir;
  const std::vector<std::string> strace = under_strace(
      dir.path, {"-o", "/dev/null", "-P", "p17.wad", "-e", "trace=openat",
                 "-e", "inject=openat:delay_enter=1500000:when=2"});
  if (strace.empty()) GTEST_SKIP() << "strace cannot trace here";
  write_wad(dir / "doom2.wad", "IWAD", doom2_main());
  std::vector<std::string> command = strace;
  command.insert(command.end(), check_command.begin(), check_command.end());
  command.insert(command.end(), {"-w", "doom2.wad", "-m", "1", "-s"});
  for (int i = 1; i <= 16; ++i) {
    const std::string name = "p" + std::to_string(i) + ".wad";
    write_wad(dir / name, "PWAD", {{"LUMP" + std::to_string(i), "x"}});
    command.insert(command.end(), {"-pw", name});
  }
  command.insert(command.end(), {"-pw", "p17.wad"});
  const std::string p17 = wad_bytes("PWAD", level_lumps("MAP01", room("STARTAN3", "FLOOR4_8")));
  // The same level with another wall, as long.
  const std::string other = wad_bytes("PWAD", level_lumps("MAP01", room("NOSUCH99", "FLOOR4_8")));
  ASSERT_EQ(p17.size(), other.size());

  // Each change leaves all but one of what tells a file apart as it was.
  const fs::path path = dir / "p17.wad";
  struct Case {
    const char* what;
    void (*change)(const fs::path& path, const std::string& other);
  };
  const Case cases[] = {
      {"zeroed in place (its time)",
       [](const fs::path& file, const std::string& replacement) {
         const int fd = ::open(file.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         const std::string zeros(replacement.size(), '\0');
         ASSERT_EQ(static_cast<ssize_t>(zeros.size()), ::write(fd, zeros.data(), zeros.size()));
         ::close(fd);
       }},
      {"another file put there, its size and time kept (its inode)",
       [](const fs::path& file, const std::string& replacement) {
         const fs::path put = file.parent_path() / "put.wad";
         write_file(put, replacement);
         struct stat status;
         ASSERT_EQ(0, ::stat(file.c_str(), &status));
         const struct timespec times[2] = {status.st_atim, status.st_mtim};
         ASSERT_EQ(0, ::utimensat(AT_FDCWD, put.c_str(), times, 0));
         fs::rename(put, file);
       }},
      {"cut short in place, its time kept (its size)",
       [](const fs::path& file, const std::string&) {
         struct stat status;
         ASSERT_EQ(0, ::stat(file.c_str(), &status));
         fs::resize_file(file, static_cast<std::uintmax_t>(status.st_size) - 1);
         const struct timespec times[2] = {status.st_atim, status.st_mtim};
         ASSERT_EQ(0, ::utimensat(AT_FDCWD, file.c_str(), times, 0));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path, p17);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, path.c_str(), IN_CLOSE_NOWRITE), 0);
    RunResult r;
    std::thread run([&] { r = run_command(command, dir.path); });
    struct pollfd ready = {watch, POLLIN, 0};
    const bool closed = ::poll(&ready, 1, 20000) == 1;
    if (closed) c.change(path, other);
    run.join();
    ::close(watch);
    ASSERT_TRUE(closed) << r.err;
    // strace's own line about the path it was given.
    const std::size_t own = r.err.find("strace: Requested path");
    if (own != std::string::npos) r.err.erase(own, r.err.find('\n', own) + 1 - own);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(frame("\"p17.wad\" changed during the run"), r.err);
    EXPECT_EQ(2, r.status);
  }
}
#endif

}  // namespace
