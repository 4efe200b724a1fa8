// karvel-check against what the engine needs: the texture data that it
// builds at start (patches, switches, animations, skies, the flat range),
// every level as the engine finds it, under -engine vanilla and boom.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "check_support.h"
#include "support.h"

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
    std::string message;  // under -engine boom; "" for none
    std::string vanilla;  // what the original executables make of it
  };
  const Case cases[] = {
      // A count past the lump's end: the names that it holds.
      {{"PNAMES", le32(3) + name8("WALLPAT")}, "", ""},
      {{"PNAMES", le32(-1)}, "damaged PNAMES lump in \"bad.wad\": negative patch count (-1)", "same"},
      {{"PNAMES", "ab"}, "damaged PNAMES lump in \"bad.wad\": too short (2 bytes) for its patch count",
       "same"},
      {{"SWITCHES", switch_record}, "damaged SWITCHES lump in \"bad.wad\": no record of class 0 ends its 20 bytes", ""},
      {{"SWITCHES", switch_record + end_switch.substr(0, 19)},
       "damaged SWITCHES lump in \"bad.wad\": no record of class 0 ends its 39 bytes", ""},
      {{"SWITCHES", switch_record + end_switch}, "", ""},
      {{"ANIMATED", anim_record}, "damaged ANIMATED lump in \"bad.wad\": no end record in its 23 bytes", ""},
      {{"ANIMATED", ""}, "damaged ANIMATED lump in \"bad.wad\": no end record in its 0 bytes", ""},
      {{"ANIMATED", anim_record + "\xFF"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lump.name + ": " + c.message);
    write_wad(dir / "bad.wad", "PWAD", {c.lump});
    const std::string vanilla = c.vanilla == "same" ? c.message : c.vanilla;
    expect_checks(dir, {{{"-w", "doom2.wad", "-pw", "bad.wad", "-engine", "boom"}, "",
                         c.message.empty() ? "" : frame(c.message), c.message.empty() ? 0 : 2},
                        {{"-w", "doom2.wad", "-pw", "bad.wad"}, "",
                         vanilla.empty() ? "" : frame(vanilla), vanilla.empty() ? 0 : 2}});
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
      // The original executables read no ANIMATED.
      {{"-w", "doom2.wad", "-pw", "animated.wad"}, "", "", 0},
      {{"-w", "doom2.wad", "-pw", "animated.wad", "-engine", "boom", "-t"},
       "animation \"F_SKY1\" to \"FLOOR4_8\": last frame not after the first \"FLOOR4_8\"\n", "", 1},
      {{"-w", "doom2.wad", "-pw", "animated.wad", "-engine", "boom", "-f"},
       "animation \"STARTAN3\" to \"NOTEX\": unknown wall texture \"NOTEX\"\n", "", 1},
  });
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
       "sky of MAP01 and 1 more levels: unknown wall texture \"SKY1\"\n"},
      {"DOOM II MAP12 to MAP20", FixtureGame::doom2, {"MAP01", "MAP12", "MAP29"}, "SKY2",
       "sky of MAP12: unknown wall texture \"SKY2\"\n"},
      // A new game looks SKY3 up first, whichever map it starts on.
      {"DOOM II SKY3", FixtureGame::doom2, {"MAP01", "MAP29"}, "SKY3",
       "sky of a new game: unknown wall texture \"SKY3\"\n"},
      {"DOOM II, SKY2 unused", FixtureGame::doom2, {"MAP01", "MAP29"}, "SKY2", ""},
      {"Ultimate DOOM E4", FixtureGame::ultimate, {"E1M1", "E4M1", "E4M9"}, "SKY4",
       "sky of E4M1 and 1 more levels: unknown wall texture \"SKY4\"\n"},
      {"Ultimate DOOM E2", FixtureGame::ultimate, {"E1M1", "E4M9"}, "SKY2", ""},
      {"Heretic E1", FixtureGame::heretic, {"E1M1", "E2M9"}, "SKY1",
       "sky of E1M1: unknown wall texture \"SKY1\"\n"},
      {"Heretic E2", FixtureGame::heretic, {"E1M1", "E2M9"}, "SKY2",
       "sky of E2M9: unknown wall texture \"SKY2\"\n"},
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
      {{"-w", "doom2.wad", "-pw", "hexen.wad", "-engine", "boom"}, map01, "", 1},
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
#endif

}  // namespace
