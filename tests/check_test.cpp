// karvel-check as a user meets it: the real executable on fixture WADs, its
// whole standard output and standard error and its exit status; and the
// quoting of a finding's name alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "check.h"
#include "findings.h"
#include "fixture.h"
#include "gamedata.h"
#include "check_support.h"
#include "support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

// The names of TEXTURE1 and what the engine asks for of every game: the
// skies and the switch textures.
std::vector<std::string> whole(std::vector<std::string> names) {
  for (FixtureGame game : {FixtureGame::doom2, FixtureGame::ultimate, FixtureGame::heretic})
    for (const std::string& name : engine_textures(game)) names.push_back(name);
  return names;
}

// A main WAD's definitions: TEXTURE1 (texture 0 first), TEXTURE2, PNAMES and
// its patch, and flats.
std::vector<Lump> definitions() {
  return std::vector<Lump>{{"TEXTURE1", texture_lump(whole({"AASHITTY", "STARTAN3", "door3", "BRICK1"}))},
                           {"TEXTURE2", texture_lump({"METAL"})}} +
         patch_lumps() + flat_lumps({"FLOOR4_8", "CEIL3_5", "F_SKY1", "nukage1", "NUKAGE2", "NUKAGE3"});
}

// A level with a finding of every kind and the names that must pass: lower
// case against upper case and the other way round, a TEXTURE2 name.
LevelDesc faulty_level() {
  LevelDesc d;
  d.things = {{32, 32, 90, 1, 7}};
  d.vertexes = {{0, 0}, {64, 0}, {64, 64}, {0, 64}};
  d.sectors = {
      {0, 128, "FLOOR4_8", "ceil3_5", 160, 0, 0},
      {24, 96, "FLOOR99", "NUKAGE1", 160, 0, 0},
      {0, 128, "FLOOR4_8", "CEILXX", 160, 0, 0},
  };
  d.sidedefs = {
      {0, 0, "-", "-", "STARTAN3", 0},   // 0: a wall as it should be
      {0, 0, "-", "-", "-", 0},          // 1: one-sided and no middle texture
      {0, 0, "BRICKX", "-", "-", 0},     // 2: higher ceiling, lower floor than sector 1
      {0, 0, "-", "-", "-", 1},          // 3: the other side of 2, which needs nothing
      {0, 0, "startan3", "DOOR3", "metal", 2},
      {0, 0, "-", "-", "AASHITTY", 0},   // 5: texture 0
      {0, 0, "-", "-", "BRICK1", 9},     // 6: no sector 9
  };
  d.linedefs = {
      {0, 1, 1, 0, 0, 0, -1},   {1, 2, 1, 0, 0, 1, -1},  {2, 3, 4, 0, 0, 2, 3},
      {3, 0, 1, 0, 0, 4, 9000}, {0, 2, 1, 0, 0, -1, -1}, {0, 3, 1, 0, 0, 5, -1},
      {1, 3, 1, 0, 0, 6, -1},   {2, 0, 1, 0, 0, 700, -1},
  };
  return d;
}

const char* const kFaultsDefault =
    "E1M1 linedef 3: left sidedef 9000 does not exist (the level has 7)\n"
    "E1M1 linedef 4: no right sidedef (65535)\n"
    "E1M1 linedef 7: right sidedef 700 does not exist (the level has 7)\n"
    "E1M1 sidedef 2 (linedef 2, front) upper: unknown wall texture \"BRICKX\"\n"
    "E1M1 sidedef 5 (linedef 5, front) normal: texture 0 \"AASHITTY\" (drawn as no texture)\n"
    "E1M1 sidedef 6 (linedef 6, front): sector 9 does not exist (the level has 3)\n"
    "E1M1 sector 1 floor: unknown flat \"FLOOR99\"\n"
    "E1M1 sector 2 ceiling: unknown flat \"CEILXX\"\n";

const char* const kFaultsMissing =
    "E1M1 linedef 3: left sidedef 9000 does not exist (the level has 7)\n"
    "E1M1 linedef 4: no right sidedef (65535)\n"
    "E1M1 linedef 7: right sidedef 700 does not exist (the level has 7)\n"
    "E1M1 sidedef 1 (linedef 1, front) normal: missing wall texture (one-sided linedef)\n"
    "E1M1 sidedef 2 (linedef 2, front) upper: unknown wall texture \"BRICKX\"\n"
    "E1M1 sidedef 2 (linedef 2, front) lower: missing wall texture (floor 0 on this side, 24 on "
    "the other)\n"
    "E1M1 sidedef 5 (linedef 5, front) normal: texture 0 \"AASHITTY\" (drawn as no texture)\n"
    "E1M1 sidedef 6 (linedef 6, front): sector 9 does not exist (the level has 3)\n"
    "E1M1 sector 1 floor: unknown flat \"FLOOR99\"\n"
    "E1M1 sector 2 ceiling: unknown flat \"CEILXX\"\n";

TEST(CheckFindings, EveryKindInObjectOrder) {
  TempDir dir;
  write_wad(dir / "doom.wad", "IWAD", definitions() + level_lumps("E1M1", faulty_level()));
  expect_checks(dir, {
      {{"-w", "doom.wad"}, kFaultsDefault, "", 1},
      {{"-w", "doom.wad", "+mt"}, kFaultsMissing, "", 1},
      {{"-w", "doom.wad", "+missing", "-mt"}, kFaultsDefault, "", 1},
      // -t leaves out the names of walls, -f those of flats; the broken
      // references stay, and +mt needs no names.
      {{"-w", "doom.wad", "-t"},
       "E1M1 linedef 3: left sidedef 9000 does not exist (the level has 7)\n"
       "E1M1 linedef 4: no right sidedef (65535)\n"
       "E1M1 linedef 7: right sidedef 700 does not exist (the level has 7)\n"
       "E1M1 sidedef 6 (linedef 6, front): sector 9 does not exist (the level has 3)\n"
       "E1M1 sector 1 floor: unknown flat \"FLOOR99\"\n"
       "E1M1 sector 2 ceiling: unknown flat \"CEILXX\"\n",
       "", 1},
      {{"-w", "doom.wad", "-texts", "-flats", "+mt"},
       "E1M1 linedef 3: left sidedef 9000 does not exist (the level has 7)\n"
       "E1M1 linedef 4: no right sidedef (65535)\n"
       "E1M1 linedef 7: right sidedef 700 does not exist (the level has 7)\n"
       "E1M1 sidedef 1 (linedef 1, front) normal: missing wall texture (one-sided linedef)\n"
       "E1M1 sidedef 2 (linedef 2, front) lower: missing wall texture (floor 0 on this side, 24 "
       "on the other)\n"
       "E1M1 sidedef 6 (linedef 6, front): sector 9 does not exist (the level has 3)\n",
       "", 1},
      {{"-w", "doom.wad", "-f", "-T", "+T"},
       "E1M1 linedef 3: left sidedef 9000 does not exist (the level has 7)\n"
       "E1M1 linedef 4: no right sidedef (65535)\n"
       "E1M1 linedef 7: right sidedef 700 does not exist (the level has 7)\n"
       "E1M1 sidedef 2 (linedef 2, front) upper: unknown wall texture \"BRICKX\"\n"
       "E1M1 sidedef 5 (linedef 5, front) normal: texture 0 \"AASHITTY\" (drawn as no texture)\n"
       "E1M1 sidedef 6 (linedef 6, front): sector 9 does not exist (the level has 3)\n",
       "", 1},
  });
}

TEST(CheckFindings, CleanLevelPrintsNothing) {
  TempDir dir;
  LevelDesc d = faulty_level();
  d.sidedefs.resize(6);
  d.sidedefs[1].normal = "STARTAN3";
  d.sidedefs[2] = {0, 0, "BRICK1", "Brick1", "-", 0};
  d.sidedefs[5].normal = "door3";
  d.linedefs.resize(6);
  d.linedefs[3].left_sidedef = -1;
  d.linedefs[4].right_sidedef = 4;
  d.sectors[1].floor_flat = "f_sky1";
  d.sectors[2].ceiling_flat = "Nukage1";
  write_wad(dir / "doom.wad", "IWAD", definitions() + level_lumps("E1M1", d));
  expect_checks(dir, {{{"-w", "doom.wad"}, "", "", 0}, {{"-w", "doom.wad", "+mt"}, "", "", 0}});
}

// The walls of a two-sided line between two sectors, with no texture named.
TEST(CheckMissing, WhichWallsTheGameDraws) {
  struct Case {
    const char* what;
    SectorRec front, back;
    std::vector<std::string> found;  // after "E1M1 sidedef "
  };
  const Case cases[] = {
      {"equal heights", {0, 128, "FLOOR4_8", "CEIL3_5", 160, 0, 0}, {0, 128, "FLOOR4_8", "CEIL3_5", 160, 0, 0}, {}},
      {"both ceilings sky", {0, 128, "FLOOR4_8", "F_SKY1", 160, 0, 0}, {0, 96, "FLOOR4_8", "f_sky1", 160, 0, 0}, {}},
      {"the higher ceiling sky",
       {0, 128, "FLOOR4_8", "F_SKY1", 160, 0, 0}, {0, 96, "FLOOR4_8", "CEIL3_5", 160, 0, 0},
       {"0 (linedef 0, front) upper: missing wall texture (ceiling 128 on this side, 96 on the other)"}},
      {"the lower ceiling sky",
       {0, 128, "FLOOR4_8", "CEIL3_5", 160, 0, 0}, {0, 96, "FLOOR4_8", "F_SKY1", 160, 0, 0},
       {"0 (linedef 0, front) upper: missing wall texture (ceiling 128 on this side, 96 on the other)"}},
      {"the back higher ceiling and lower floor",
       {8, 96, "FLOOR4_8", "CEIL3_5", 160, 0, 0}, {-8, 120, "FLOOR4_8", "CEIL3_5", 160, 0, 0},
       {"1 (linedef 0, back) upper: missing wall texture (ceiling 120 on this side, 96 on the other)",
        "1 (linedef 0, back) lower: missing wall texture (floor -8 on this side, 8 on the other)"}},
      {"the front higher ceiling and lower floor",
       {-8, 120, "FLOOR4_8", "CEIL3_5", 160, 0, 0}, {8, 96, "FLOOR4_8", "CEIL3_5", 160, 0, 0},
       {"0 (linedef 0, front) upper: missing wall texture (ceiling 120 on this side, 96 on the other)",
        "0 (linedef 0, front) lower: missing wall texture (floor -8 on this side, 8 on the other)"}},
      {"the front higher ceiling, the back lower floor",
       {0, 128, "FLOOR4_8", "CEIL3_5", 160, 0, 0}, {-16, 96, "FLOOR4_8", "CEIL3_5", 160, 0, 0},
       {"0 (linedef 0, front) upper: missing wall texture (ceiling 128 on this side, 96 on the other)",
        "1 (linedef 0, back) lower: missing wall texture (floor -16 on this side, 0 on the other)"}},
      {"both ceilings sky, the floors apart",
       {0, 128, "FLOOR4_8", "F_SKY1", 160, 0, 0}, {32, 96, "FLOOR4_8", "F_SKY1", 160, 0, 0},
       {"0 (linedef 0, front) lower: missing wall texture (floor 0 on this side, 32 on the other)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    LevelDesc d;
    d.things = {{32, 32, 90, 1, 7}};
    d.vertexes = {{0, 0}, {64, 0}};
    d.linedefs = {{0, 1, 4, 0, 0, 0, 1}};
    d.sidedefs = {{0, 0, "-", "-", "-", 0}, {0, 0, "-", "-", "-", 1}};
    d.sectors = {c.front, c.back};
    write_wad(dir / "doom.wad", "IWAD", definitions() + level_lumps("E1M1", d));
    std::string out;
    for (const std::string& f : c.found) out += "E1M1 sidedef " + f + "\n";
    expect_checks(dir, {{{"-w", "doom.wad", "+mt"}, out, "", out.empty() ? 0 : 1},
                        {{"-w", "doom.wad"}, "", "", 0}});
  }
}

// A sidedef that several linedefs use, or none; its findings in its order.
TEST(CheckMissing, SharedSidedefsAndTheLinedefShown) {
  TempDir dir;
  LevelDesc d;
  d.things = {{32, 32, 90, 1, 7}};
  d.vertexes = {{0, 0}, {64, 0}};
  d.sectors = {{0, 128, "FLOOR4_8", "CEIL3_5", 160, 0, 0}, {16, 128, "FLOOR4_8", "CEIL3_5", 160, 0, 0}};
  d.sidedefs = {{0, 0, "BADUP", "-", "-", 0}, {0, 0, "-", "-", "-", 1}, {0, 0, "NOSUCH", "-", "-", 0}};
  // Sidedef 0 is the back of linedef 1 and the front of linedef 2: each
  // missing wall names its own linedef, the other findings the first one.
  d.linedefs = {{0, 1, 4, 0, 0, 1, 1}, {0, 1, 4, 0, 0, 1, 0}, {0, 1, 1, 0, 0, 0, -1}};
  write_wad(dir / "doom.wad", "IWAD", definitions() + level_lumps("E1M1", d));
  expect_checks(dir, {{{"-w", "doom.wad", "+mt"},
                       "E1M1 sidedef 0 (linedef 1, back) upper: unknown wall texture \"BADUP\"\n"
                       "E1M1 sidedef 0 (linedef 1, back) lower: missing wall texture (floor 0 on "
                       "this side, 16 on the other)\n"
                       "E1M1 sidedef 0 (linedef 2, front) normal: missing wall texture (one-sided "
                       "linedef)\n"
                       "E1M1 sidedef 2 (no linedef) upper: unknown wall texture \"NOSUCH\"\n",
                       "", 1}});
}

TEST(CheckDefinitions, PatchTexture1ReplacesTheMainOne) {
  TempDir dir;
  LevelDesc d = room("metal", "FLOOR4_8");
  d.sidedefs[0].upper = "startan3";
  d.sidedefs[0].lower = "DOOR3";
  write_wad(dir / "doom.wad", "IWAD", definitions() + level_lumps("E1M1", d));
  // STARTAN3 and DOOR3 only the main WAD defined; METAL comes from TEXTURE2,
  // which the patch leaves alone.
  write_wad(dir / "textures.wad", "PWAD", {{"TEXTURE1", texture_lump(whole({"AASHITTY", "BRICK1"}))}});
  write_wad(dir / "texture2.wad", "PWAD", {{"TEXTURE2", texture_lump({"startan3"})}});
  expect_checks(dir, {
      {{"-w", "doom.wad"}, "", "", 0},
      {{"-w", "doom.wad", "-pw", "textures.wad"},
       "E1M1 sidedef 0 (linedef 0, front) upper: unknown wall texture \"startan3\"\n"
       "E1M1 sidedef 0 (linedef 0, front) lower: unknown wall texture \"DOOR3\"\n",
       "", 1},
      // Merged in order: a later TEXTURE2 replaces the earlier one, METAL is lost.
      {{"-w", "doom.wad", "-file", "textures.wad", "texture2.wad"},
       "E1M1 sidedef 0 (linedef 0, front) lower: unknown wall texture \"DOOR3\"\n"
       "E1M1 sidedef 0 (linedef 0, front) normal: unknown wall texture \"metal\"\n",
       "", 1},
  });
}

TEST(CheckDefinitions, FlatsOfEveryFileBetweenEitherMarkers) {
  TempDir dir;
  LevelDesc d;
  d.things = {{32, 32, 90, 1, 7}};
  d.vertexes = {{0, 0}, {64, 0}};
  d.linedefs = {{0, 1, 1, 0, 0, 0, -1}};
  d.sidedefs = {{0, 0, "-", "-", "STARTAN3", 0}};
  d.sectors = {{0, 128, "NEWFLAT", "Other1", 160, 0, 0}, {0, 128, "F_END", "FLOOR4_8", 160, 0, 0}};
  write_wad(dir / "doom.wad", "IWAD", definitions() + level_lumps("E1M1", d));
  write_wad(dir / "ff.wad", "PWAD", flat_lumps({"newflat"}, "FF_START", "FF_END"));
  write_wad(dir / "mixed.wad", "PWAD",
            std::vector<Lump>{{"OTHER1", "x"}} + flat_lumps({"OTHER1"}, "F_START", "FF_END"));
  // A name outside the markers is no flat.
  write_wad(dir / "outside.wad", "PWAD", {{"NEWFLAT", "x"}, {"OTHER1", "x"}});
  const std::string both =
      "E1M1 sector 0 floor: unknown flat \"NEWFLAT\"\n"
      "E1M1 sector 0 ceiling: unknown flat \"Other1\"\n"
      "E1M1 sector 1 floor: unknown flat \"F_END\"\n";
  // Boom sees the flats of every file's markers.
  expect_checks(dir, {
      {{"-engine", "boom", "-w", "doom.wad"}, both, "", 1},
      {{"-engine", "boom", "-w", "doom.wad", "-pw", "outside.wad"}, both, "", 1},
      {{"-engine", "boom", "-w", "doom.wad", "-pw", "ff.wad"},
       "E1M1 sector 0 ceiling: unknown flat \"Other1\"\n"
       "E1M1 sector 1 floor: unknown flat \"F_END\"\n",
       "", 1},
      {{"-engine", "BOOM", "-w", "doom.wad", "-file", "ff.wad", "mixed.wad"},
       "E1M1 sector 1 floor: unknown flat \"F_END\"\n", "", 1},
  });
  // The original executables see the entries from the last F_START to the
  // last F_END alone; a lump elsewhere is no flat to them.
  const std::string outside =
      "E1M1 sector 0 floor: flat outside F_START to F_END \"NEWFLAT\"\n"
      "E1M1 sector 0 ceiling: flat outside F_START to F_END \"Other1\"\n"
      "E1M1 sector 1 floor: flat outside F_START to F_END \"F_END\"\n";
  expect_checks(dir, {
      {{"-w", "doom.wad"},
       "E1M1 sector 0 floor: unknown flat \"NEWFLAT\"\n"
       "E1M1 sector 0 ceiling: unknown flat \"Other1\"\n"
       "E1M1 sector 1 floor: flat outside F_START to F_END \"F_END\"\n",
       "", 1},
      {{"-engine", "vanilla", "-w", "doom.wad", "-pw", "outside.wad"}, outside, "", 1},
      // FF_START and FF_END are no markers to them.
      {{"-w", "doom.wad", "-pw", "ff.wad"},
       "E1M1 sector 0 floor: flat outside F_START to F_END \"NEWFLAT\"\n"
       "E1M1 sector 0 ceiling: unknown flat \"Other1\"\n"
       "E1M1 sector 1 floor: flat outside F_START to F_END \"F_END\"\n",
       "", 1},
      // mixed.wad's F_START is the last, and the last F_END comes before it.
      {{"-w", "doom.wad", "-file", "ff.wad", "mixed.wad"},
       "flat range: the last F_END comes before the last F_START\n"
       "sky flat: flat outside F_START to F_END \"F_SKY1\"\n"
       "animation \"NUKAGE1\" to \"NUKAGE3\": flat outside F_START to F_END \"NUKAGE1\"\n" +
           outside + "E1M1 sector 1 ceiling: flat outside F_START to F_END \"FLOOR4_8\"\n",
       "", 1},
  });
}

// The engine stops without TEXTURE1 or PNAMES, whatever TEXTURE2 defines.
TEST(CheckDefinitions, WithoutTexture1OrPnamesTheEngineStops) {
  TempDir dir;
  const std::vector<Lump> flats = flat_lumps({"FLOOR4_8", "F_SKY1"});
  const std::vector<Lump> e1m1 = level_lumps("E1M1", room("STARTAN3", "FLOOR4_8"));
  write_wad(dir / "doom.wad", "IWAD",
            std::vector<Lump>{{"TEXTURE2", texture_lump(whole({"STARTAN3"}))}} + patch_lumps() +
                flats + e1m1);
  write_wad(dir / "nopnames.wad", "IWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump(whole({"AASHITTY", "STARTAN3"}))}} + flats + e1m1);
  expect_checks(dir, {
      {{"-w", "doom.wad"}, "TEXTURE1: missing lump\n", "", 1},
      {{"-w", "doom.wad", "-t"}, "", "", 0},
      {{"-w", "nopnames.wad"}, "PNAMES: missing lump\n", "", 1},
      {{"-w", "nopnames.wad", "-texts"}, "", "", 0},
  });
}

TEST(CheckDefinitions, DamagedTextureLumpEndsTheRun) {
  const std::string good = texture_lump({"AASHITTY", "STARTAN3"});  // 76 bytes
  struct Case {
    const char* lump_name;
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"TEXTURE1", le32(-3) + good.substr(4),
       "damaged TEXTURE1 lump in \"doom.wad\": negative texture count (-3)"},
      {"TEXTURE1", good.substr(0, 8) + le32(4000) + good.substr(12),
       "damaged TEXTURE1 lump in \"doom.wad\": texture 1 at offset 4000 lies outside the lump of "
       "76 bytes"},
      {"TEXTURE2", good.substr(0, 40),
       "damaged TEXTURE2 lump in \"doom.wad\": texture 0 at offset 12 has a patch count of 1, more "
       "than the lump of 40 bytes holds"},
      {"TEXTURE2", le32(600) + good.substr(4),
       "damaged TEXTURE2 lump in \"doom.wad\": a texture count of 600, more than the lump of 76 "
       "bytes holds"},
      {"TEXTURE1", "", "damaged TEXTURE1 lump in \"doom.wad\": too short (0 bytes) for its texture "
                       "count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    std::vector<Lump> lumps = definitions() + level_lumps("E1M1", room("STARTAN3", "FLOOR4_8"));
    for (Lump& l : lumps)
      if (l.name == c.lump_name) l.data = c.bytes;
    write_wad(dir / "doom.wad", "IWAD", lumps);
    expect_checks(dir, {{{"-w", "doom.wad"}, "", frame(c.message), 2},
                        // Without the wall checks the lump is not read.
                        {{"-w", "doom.wad", "-t"}, "", "", 0}});
  }
  // A patch WAD's damaged lump is named with its file.
  TempDir dir;
  write_wad(dir / "doom.wad", "IWAD", definitions() + level_lumps("E1M1", room("STARTAN3", "FLOOR4_8")));
  write_wad(dir / "bad.wad", "PWAD", {{"TEXTURE1", le32(-1)}});
  expect_checks(dir, {{{"-w", "doom.wad", "-pw", "bad.wad"}, "",
                       frame("damaged TEXTURE1 lump in \"bad.wad\": negative texture count (-1)"), 2}});
}

// Levels of one WAD, each with a fault of its own, and levels that lack lumps.
std::vector<Lump> three_levels() {
  LevelDesc e1m1 = room("NOSUCH1", "FLOOR4_8");
  LevelDesc e1m2 = room("STARTAN3", "NOFLAT2");
  LevelDesc e1m4 = room("NOSUCH4", "FLOOR4_8");
  return definitions() + level_lumps("E1M1", e1m1) + level_lumps("E1M2", e1m2) +
         level_lumps("E1M4", e1m4);
}

TEST(CheckLevels, EveryLevelInOrderOrOneWithEAndM) {
  TempDir dir;
  write_wad(dir / "doom.wad", "IWAD", three_levels());
  const std::string m1 = "E1M1 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH1\"\n";
  const std::string m2 =
      "E1M2 sector 0 floor: unknown flat \"NOFLAT2\"\n"
      "E1M2 sector 0 ceiling: unknown flat \"NOFLAT2\"\n";
  const std::string m4 = "E1M4 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH4\"\n";
  expect_checks(dir, {
      {{"-w", "doom.wad"}, m1 + m2 + m4, "", 1},
      {{"-w", "doom.wad", "-e", "1", "-m", "2"}, m2, "", 1},
      {{"-main", "doom.wad", "-episode", "1", "-mission", "4"}, m4, "", 1},
      {{"-w", "doom.wad", "-e", "1", "-m", "3"}, "", frame("level data not found"), 2},
      {{"-w", "doom.wad", "-e", "1", "-m", "10"}, "",
       frame("invalid or missing game mission number (10)"), 2},
      {{"-w", "doom.wad", "-m", "2"}, "", frame("invalid or missing game episode number (0)"), 2},
      // -e alone: every level of the episode.
      {{"-w", "doom.wad", "-e", "1"}, m1 + m2 + m4, "", 1},
      {{"-w", "doom.wad", "-episode", "2"}, "", frame("invalid or missing game episode number (2)"), 2},
      {{"-w", "doom.wad", "-e", "0"}, "", frame("invalid or missing game episode number (0)"), 2},
      // A number is read as karvel reads it.
      {{"-w", "doom.wad", "-e", "1", "-m", "x"}, "",
       frame("invalid or missing game mission number (0)"), 2},
      {{"-w", "doom.wad", "-e", "1", "-m", "2nd"}, m2, "", 1},
      {{"-w", "doom.wad", "-e", "1", "-m", "65538"}, m2, "", 1},
  });
}

// Each edition's levels in the edition's order, whatever the order of the
// WAD; then every other level marker's block, in directory order.
TEST(CheckLevels, EachEditionItsLevelsInItsOrder) {
  struct Edition {
    int number;
    std::vector<int> missions;  // per episode 1, 2, ...; for DOOM II the one count
  };
  const Edition editions[] = {{0, {9}},       {1, {9, 9, 9}},       {4, {9, 9, 9, 9}},
                              {16, {9}},      {17, {9, 9, 9, 1}},   {20, {9, 9, 9, 9, 9, 3}},
                              {2, {32}}};
  for (const Edition& e : editions) {
    SCOPED_TRACE("edition " + std::to_string(e.number));
    std::vector<std::string> markers;
    if (e.number == 2) {
      for (int m = 1; m <= 35; ++m) markers.push_back((m < 10 ? "MAP0" : "MAP") + std::to_string(m));
      markers.push_back("E1M1");
    } else {
      for (int episode = 1; episode <= 6; ++episode)
        for (int m = 0; m <= 9; ++m) markers.push_back("E" + std::to_string(episode) + "M" + std::to_string(m));
    }
    const auto finding = [](const std::string& marker) {
      return marker + " sidedef 0 (linedef 0, front) normal: unknown wall texture \"" + marker + "\"\n";
    };
    std::string expected;
    std::vector<std::string> of_edition;
    for (std::size_t episode = 0; episode < e.missions.size(); ++episode)
      for (int m = 1; m <= e.missions[episode]; ++m) {
        const std::string marker = e.number == 2 ? (m < 10 ? "MAP0" : "MAP") + std::to_string(m)
                                                 : "E" + std::to_string(episode + 1) + "M" + std::to_string(m);
        expected += finding(marker);
        of_edition.push_back(marker);
      }
    std::vector<Lump> lumps = definitions();
    for (auto m = markers.rbegin(); m != markers.rend(); ++m) {
      // The markers that would make the WAD another edition are left out.
      const bool base_one = (e.number & ~16) == 0, base_two = (e.number & ~16) == 1;
      if ((base_one && (*m == "E2M9" || *m == "E4M9")) || (base_two && *m == "E4M9")) continue;
      if (std::find(of_edition.begin(), of_edition.end(), *m) == of_edition.end())
        expected += finding(*m);
      lumps = lumps + level_lumps(*m, room(*m, "FLOOR4_8"));
    }
    if (e.number & 16) lumps.push_back({"M_HTIC", ""});
    TempDir dir;
    write_wad(dir / "main.wad", "IWAD", lumps);
    expect_checks(dir, {{{"-w", "main.wad"}, expected, "", 1}});
  }
}

// -e alone on an edition with episodes: the episode's levels as the game
// directory holds them, in the edition's order, a patch WAD's among them;
// an episode of the edition without a level is no level to check.
TEST(CheckLevels, EpisodeAloneChecksItsLevels) {
  TempDir dir;
  const auto bad = [](const std::string& marker) { return room("NO" + marker, "FLOOR4_8"); };
  write_wad(dir / "doom.wad", "IWAD",
            definitions() + level_lumps("E2M9", bad("E2M9")) + level_lumps("E1M1", bad("E1M1")) +
                level_lumps("E2M3", bad("E2M3")) + level_lumps("E2M0", bad("E2M0")) +
                level_lumps("E3M1", bad("E3M1")));
  write_wad(dir / "patch.wad", "PWAD", level_lumps("E2M1", bad("E2M1")));
  const auto finding = [](const std::string& marker) {
    return marker + " sidedef 0 (linedef 0, front) normal: unknown wall texture \"NO" + marker + "\"\n";
  };
  write_wad(dir / "e4.wad", "PWAD", level_lumps("E4M1", bad("E4M1")));
  expect_checks(dir, {
      {{"-w", "doom.wad", "-e", "2"}, finding("E2M3") + finding("E2M9"), "", 1},
      {{"-w", "doom.wad", "-pw", "patch.wad", "-e", "2"},
       finding("E2M1") + finding("E2M3") + finding("E2M9"), "", 1},
      {{"-w", "doom.wad", "-e", "3"}, finding("E3M1"), "", 1},
      // Registered DOOM has no episode 4, whatever a patch WAD holds.
      {{"-w", "doom.wad", "-pw", "e4.wad", "-e", "4"}, "",
       frame("invalid or missing game episode number (4)"), 2},
  });
  write_wad(dir / "ultimate.wad", "IWAD", definitions() + level_lumps("E1M1", bad("E1M1")) +
                                              level_lumps("E4M9", bad("E4M9")));
  expect_checks(dir, {
      {{"-w", "ultimate.wad", "-e", "4"}, finding("E4M9"), "", 1},
      {{"-w", "ultimate.wad", "-e", "2"}, "", frame("level data not found"), 2},
  });
}

TEST(CheckLevels, DoomTwoLevelsAndTheirEpisode) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD",
            definitions() + level_lumps("MAP02", room("NOSUCH", "FLOOR4_8")) +
                level_lumps("MAP29", room("STARTAN3", "FLOOR4_8")) +
                level_lumps("MAP33", room("NOSUCH", "FLOOR4_8")));
  const std::string map02 = "MAP02 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH\"\n";
  expect_checks(dir, {
      // MAP29 is clean; MAP33 is a level of its own, which -m cannot name.
      {{"-w", "doom2.wad"},
       map02 + "MAP33 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH\"\n", "", 1},
      {{"-w", "doom2.wad", "-m", "2"}, map02, "", 1},
      {{"-w", "doom2.wad", "-e", "0", "-m", "29"}, "", "", 0},
      {{"-w", "doom2.wad", "-e", "1", "-m", "2"}, "", frame("invalid or missing game episode number (1)"), 2},
      // DOOM II has no episodes: -e alone is an error.
      {{"-w", "doom2.wad", "-e", "1"}, "", frame("invalid or missing game episode number (1)"), 2},
      {{"-w", "doom2.wad", "-e", "0"}, "", frame("invalid or missing game mission number (0)"), 2},
      {{"-w", "doom2.wad", "-m", "33"}, "", frame("invalid or missing game mission number (33)"), 2},
  });
}

TEST(CheckLevels, NoLevelOrNoEditionIsAnError) {
  TempDir dir;
  write_wad(dir / "empty.wad", "IWAD", definitions());
  write_wad(dir / "heretic2.wad", "IWAD",
            definitions() + level_lumps("MAP01", room("STARTAN3", "FLOOR4_8")) +
                std::vector<Lump>{{"MAP29", ""}, {"M_HTIC", ""}});
  expect_checks(dir, {
      {{"-w", "empty.wad"}, "", frame("level data not found"), 2},
      {{"-w", "heretic2.wad"}, "", frame("unsupported game version (18)"), 2},
      {{"-w", "heretic2.wad", "-m", "1"}, "", frame("unsupported game version (18)"), 2},
  });
}

// A level that lacks a lump has none: it does not take the next level's.
TEST(CheckLevels, NoLumpIsTakenFromTheNextLevel) {
  TempDir dir;
  std::vector<Lump> e1m1 = level_lumps("E1M1", room("NOSUCH1", "FLOOR4_8"));
  std::vector<Lump> e1m2 = level_lumps("E1M2", room("NOSUCH2", "NOFLAT2"));
  std::vector<Lump> e1m1_bare;
  for (const Lump& l : e1m1)
    if (l.name != "SIDEDEFS" && l.name != "SECTORS") e1m1_bare.push_back(l);
  write_wad(dir / "doom.wad", "IWAD", definitions() + e1m1_bare + e1m2);
  const std::string m2 =
      "E1M2 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH2\"\n"
      "E1M2 sector 0 floor: unknown flat \"NOFLAT2\"\n"
      "E1M2 sector 0 ceiling: unknown flat \"NOFLAT2\"\n";
  // The engine reads the lumps by their places: E1M1's lack two, and the
  // rest stand where others belong.
  const std::string m1 =
      "E1M1 SIDEDEFS: missing lump (entry 3 after the marker is VERTEXES)\n"
      "E1M1 VERTEXES: lump out of its place (entry 3 after the marker, not 4)\n"
      "E1M1 SEGS: lump out of its place (entry 4 after the marker, not 5)\n"
      "E1M1 SSECTORS: lump out of its place (entry 5 after the marker, not 6)\n"
      "E1M1 NODES: lump out of its place (entry 6 after the marker, not 7)\n"
      "E1M1 SECTORS: missing lump (entry 8 after the marker is BLOCKMAP)\n"
      "E1M1 REJECT: lump out of its place (entry 7 after the marker, not 9)\n"
      "E1M1 BLOCKMAP: lump out of its place (entry 8 after the marker, not 10)\n";
  expect_checks(dir, {
      {{"-w", "doom.wad", "+mt"}, m1 + m2, "", 1},
      {{"-w", "doom.wad", "-e", "1", "-m", "1", "-engine", "boom"}, m1, "", 1},
  });
  // A level marker ends the block, whether or not the edition has that
  // level, and is a level of its own.
  TempDir shape;
  std::vector<Lump> e9m9 = level_lumps("E9M9", room("NOSUCH9", "FLOOR4_8"));
  std::vector<Lump> map07 = level_lumps("MAP07", room("NOSUCH7", "FLOOR4_8"));
  write_wad(shape / "doom.wad", "IWAD", definitions() + e1m1_bare + e9m9);
  write_wad(shape / "map.wad", "IWAD", definitions() + e1m1_bare + map07);
  expect_checks(shape, {{{"-w", "doom.wad"},
                         m1 + "E9M9 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH9\"\n",
                         "", 1},
                        {{"-w", "map.wad"},
                         m1 + "MAP07 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH7\"\n",
                         "", 1}});
}

TEST(CheckNames, QuotedNameEscapesAllButPrintableAscii) {
  struct Case {
    std::string field;  // 8 bytes
    const char* quoted;
  };
  const Case cases[] = {
      {name8("FWATER1"), "\"FWATER1\""},
      {name8("abcDEFgh"), "\"abcDEFgh\""},
      {name8(""), "\"\""},
      {std::string("AB\0CDEFG", 8), "\"AB\""},
      {name8("A\"B\\C"), "\"A\\\"B\\\\C\""},
      {std::string("\x01\x1F \x7E\x7F\x80\xFF\xC3", 8), "\"\\x01\\x1F ~\\x7F\\x80\\xFF\\xC3\""},
      {std::string(8, '\xFF'), "\"\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\""},
  };
  for (const Case& c : cases) {
    char text[36];
    EXPECT_STREQ(c.quoted, quoted_name(c.field.data(), text));
  }
}

// Every kind says what each engine does with it, in the words of the
// fields: a kind added without its effect would print none.
TEST(CheckFindings, EveryKindHasItsEffectUnderBothEngines) {
  std::size_t kinds = 0;
  for (std::size_t k = 0; finding_kind_id(k) != nullptr; ++k, ++kinds) {
    for (const Engine engine : {Engine::vanilla, Engine::boom}) {
      const char* effect = finding_effect(finding_kind_id(k), nullptr, engine);
      ASSERT_NE(nullptr, effect) << finding_kind_id(k);
      EXPECT_TRUE(std::string(effect) == "stops" || std::string(effect) == "draws-wrong" ||
                  std::string(effect) == "hint")
          << finding_kind_id(k) << ": " << effect;
    }
  }
  EXPECT_LT(10u, kinds);
  EXPECT_EQ(nullptr, finding_effect("no-such-kind", "sidedef", Engine::vanilla));
}

TEST(CheckNames, PrintedAsTheRecordHoldsThem) {
  TempDir dir;
  LevelDesc d = room(std::string("a\"b\\c\x80\xC3\x01", 8), "FLOOR4_8");
  d.sidedefs[0].upper = std::string("\0XYZ", 4);
  d.sectors[0].ceiling_flat = "lower";
  write_wad(dir / "doom.wad", "IWAD", definitions() + level_lumps("E1M1", d));
  expect_checks(dir, {{{"-w", "doom.wad"},
                       "E1M1 sidedef 0 (linedef 0, front) upper: unknown wall texture \"\"\n"
                       "E1M1 sidedef 0 (linedef 0, front) normal: unknown wall texture "
                       "\"a\\\"b\\\\c\\x80\\xC3\\x01\"\n"
                       "E1M1 sector 0 ceiling: unknown flat \"lower\"\n",
                       "", 1}});
}

const char* const kCheckUsage =
    "KARVEL-CHECK: Quarnel, ver 2.0\n"
    "Checks the levels of a DOOM or Heretic WAD for wall textures and flats that\n"
    "the game will not find, walls left without a texture and broken references.\n"
    "\n"
    "Usage:\n"
    "karvel-check [-w <main_wad_file>] [-pw <pwad_file>] [-file <pwad_files>...]\n"
    "             [-t] [-f] [+mt] [+pl] [-e <episode>] [-m <mission>] [-level <marker>]\n"
    "             [-engine <engine>] [-format <format>] [-baseline <json_file>] [-s]\n"
    "             [+ship | +unused]\n"
    "   -w    Gives the name of the main WAD file (also -main)  Default is DOOM.WAD\n"
    "   -pw   To add one patch WAD file to be loaded; may be repeated (also -pwad)\n"
    "   -file To add a list of patch WAD files to be loaded\n"
    "   -t    Specifies not to check wall texture names (also -texts) Default is +t\n"
    "   -f    Specifies not to check flat names (also -flats)         Default is +f\n"
    "   +mt   Specifies to check for missing wall textures (also +missing)\n"
    "   +pl   Specifies to check only the levels of the patch WADs (also +patchlevels)\n"
    "   -e    Gives the episode number of the level to check (also -episode)\n"
    "   -m    Gives the mission number of the one level to check (also -mission)\n"
    "   -level Gives the one level to check by its marker, as MAP33 or E1M10\n"
    "   -engine Gives the family of ports whose rules apply: vanilla (Chocolate Doom,\n"
    "         Crispy Doom) or boom (dsda-doom, Woof)                Default is vanilla\n"
    "   -format Gives the form of the findings: text, tsv or json (JSON Lines)\n"
    "         Default is text\n"
    "   -baseline Gives a file that -format json wrote: its findings are left out\n"
    "         and do not count for the exit status\n"
    "   -s    Specifies not to print the summary line on standard error (also -summary)\n"
    "   +ship Specifies to list, in place of the findings, the textures, flats and\n"
    "         patches that the levels need and the main WAD does not provide\n"
    "   +unused Specifies to list, in place of the findings, the textures, flats\n"
    "         and patches that the patch WADs provide and no level needs\n"
    "   -version Prints the version and exits (also --version; --help for this text)\n"
    "Without -e and -m every level that the WAD files hold is checked; with -e\n"
    "alone every level of that episode.\n"
    "Put a '+' instead of a '-' before boolean options to reverse their effect\n"
    "An option that takes a value may also be given as --name=value\n"
    "Exit status: 0 nothing found or a list written, 1 something found, 2 an error\n";

TEST(CheckOptions, UsageErrorsAndNoEchoes) {
  TempDir dir;
  write_wad(dir / "DOOM.WAD", "IWAD", definitions() + level_lumps("E1M1", room("STARTAN3", "FLOOR4_8")));
  expect_checks(dir, {
      {{"-?"}, kCheckUsage, "", 0},
      {{"-w", "x.wad", "+mt", "-e", "1", "-help", "-bogus"}, kCheckUsage, "", 0},
      {{"-bogus"}, "", frame("invalid argument: \"-BOGUS\""), 2},
      {{"-v"}, "", frame("invalid argument: \"-V\""), 2},
      {{"-o", "list.txt"}, "", frame("invalid argument: \"-O\""), 2},
      {{"+m"}, "", frame("missing argument after \"+M\""), 2},
      // An argument that is no option is named, and -w suggested.
      {{"freedoom2.wad"}, "",
       frame("options must start with '-' or '+': \"freedoom2.wad\" (the main WAD is given with -w)"), 2},
      {{"-e", "1", "2"}, "", frame("options must start with '-' or '+': \"2\" (the main WAD is given with -w)"), 2},
      {{"-w", "DOOM.WAD", ""}, "", frame("options must start with '-' or '+': \"\" (the main WAD is given with -w)"), 2},
      // -version: one line, status 0, nothing checked; where it stands in the line.
      {{"-version"}, "karvel-check 2.0\n", "", 0},
      {{"-w", "missing.wad", "+Version", "-bogus"}, "karvel-check 2.0\n", "", 0},
      {{"-bogus", "-version"}, "", frame("invalid argument: \"-BOGUS\""), 2},
      // DOOM.WAD by default; every option is taken without a word.
      {{}, "", "", 0},
      {{"-t", "-f", "+mt", "-e", "1", "-m", "1"}, "", "", 0},
      {{"-file"}, "", frame("missing argument after \"-FILE\""), 2},
      {{"-engine", "zdoom"}, "", frame("invalid engine: \"zdoom\" (vanilla or boom)"), 2},
      {{"-engine", "boomer"}, "", frame("invalid engine: \"boomer\" (vanilla or boom)"), 2},
      {{"-Engine", "Vanilla"}, "", "", 0},
      {{"-engine"}, "", frame("missing argument after \"-ENGINE\""), 2},
      {{"-format", "xml"}, "", frame("invalid format: \"xml\" (text, tsv or json)"), 2},
      {{"-format", "JSON"}, "", "", 0},
      {{"-w", "missing.wad"}, "", frame("error opening \"missing.wad\""), 2},
  });
}

// The forms of other command-line tools: --help, --version, and an option
// that takes a value given as --NAME=VALUE or --NAME VALUE. A switch keeps
// its sign, which is its value.
TEST(CheckOptions, TheFormsOfOtherTools) {
  TempDir dir;
  write_wad(dir / "DOOM.WAD", "IWAD", definitions() + level_lumps("E1M1", room("NOSUCH", "FLOOR4_8")));
  const std::string finding = "E1M1 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH\"\n";
  expect_checks(dir, {
      {{"--help"}, kCheckUsage, "", 0},
      {{"--HELP", "-bogus"}, kCheckUsage, "", 0},
      {{"--version"}, "karvel-check 2.0\n", "", 0},
      {{"--format=tsv", "--engine=BOOM", "--w=DOOM.WAD", "-s"},
       "E1M1\tunknown-wall-texture\tsidedef\t0\t0\tfront\tnormal\tNOSUCH\t\tDOOM.WAD\tdraws-wrong\t0\t0\t64\t0\n",
       "", 1},
      {{"--main", "DOOM.WAD", "--Format", "text", "--level=e1m1"}, finding, "", 1},
      // The value as given: only the name is upper-cased.
      {{"--format=XML"}, "", frame("invalid format: \"XML\" (text, tsv or json)"), 2},
      {{"--engine=zdoom"}, "", frame("invalid engine: \"zdoom\" (vanilla or boom)"), 2},
      {{"--format="}, "", frame("invalid format: \"\" (text, tsv or json)"), 2},
      {{"--Bogus=Value"}, "", frame("invalid argument: \"--BOGUS=Value\""), 2},
      {{"--engine"}, "", frame("missing argument after \"--ENGINE\""), 2},
      // --file=FILE is one file; --file takes every following one.
      {{"--file=gone.wad", "-s"}, finding, "Warning: patch WAD file \"gone.wad\" doesn't exist.  Ignored.\n", 2},
      {{"--file", "a.wad", "b.wad", "-s"}, finding,
       "Warning: patch WAD file \"a.wad\" doesn't exist.  Ignored.\n"
       "Warning: patch WAD file \"b.wad\" doesn't exist.  Ignored.\n",
       2},
      // No switch, no value for one that prints, no word without a name, and
      // one dash is karvel's form alone.
      {{"--mt"}, "", frame("invalid argument: \"--MT\""), 2},
      {{"--s"}, "", frame("invalid argument: \"--S\""), 2},
      {{"--version=2"}, "", frame("invalid argument: \"--VERSION=2\""), 2},
      {{"--help=me"}, "", frame("invalid argument: \"--HELP=me\""), 2},
      {{"--"}, "", frame("invalid argument: \"--\""), 2},
      {{"--=x"}, "", frame("invalid argument: \"--=x\""), 2},
      {{"-format=json"}, "", frame("invalid argument: \"-FORMAT=JSON\""), 2},
      {{"+-format", "json"}, "", frame("invalid argument: \"+-FORMAT\""), 2},
  });
}

TEST(CheckOptions, MissingPatchWadIsSkippedAndEndsWithStatusTwo) {
  TempDir dir;
  write_wad(dir / "doom.wad", "IWAD", three_levels());
  write_wad(dir / "fix.wad", "PWAD", level_lumps("E1M1", room("STARTAN3", "FLOOR4_8")));
  const std::string rest =
      "E1M2 sector 0 floor: unknown flat \"NOFLAT2\"\n"
      "E1M2 sector 0 ceiling: unknown flat \"NOFLAT2\"\n"
      "E1M4 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH4\"\n";
  expect_checks(dir, {
      {{"-w", "doom.wad", "-pw", "fix.wad"}, rest, "", 1},
      {{"-w", "doom.wad", "-file", "gone.wad", "fix.wad"}, rest,
       "Warning: patch WAD file \"gone.wad\" doesn't exist.  Ignored.\n", 2},
      {{"-w", "doom.wad", "-pw", "gone.wad", "-e", "1", "-m", "1"},
       "E1M1 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH1\"\n",
       "Warning: patch WAD file \"gone.wad\" doesn't exist.  Ignored.\n", 2},
  });
}

TEST(CheckOptions, DamagedWadsEndWithStatusTwo) {
  TempDir dir;
  write_file(dir / "short.wad", "IWAD\x01");
  write_wad(dir / "doom.wad", "IWAD", three_levels());
  write_file(dir / "bad.wad", wad_bytes("PWAD", level_lumps("E1M1", room("A", "B"))).substr(0, 40));
  expect_checks(dir, {
      {{"-w", "short.wad"}, "", frame("error reading from \"short.wad\""), 2},
      {{"-w", "doom.wad", "-pw", "bad.wad"}, "", frame("error reading from \"bad.wad\""), 2},
  });
}

// A file with an IWAD header given as a patch WAD is read as the engines
// read a file of -file: its entries after the main WAD's, its levels the
// patch WADs' own.
TEST(CheckOptions, AnIwadAsAPatchWadIsReadAsOne) {
  TempDir dir;
  write_wad(dir / "doom.wad", "IWAD", three_levels());
  write_wad(dir / "fix.wad", "IWAD",
            std::vector<Lump>{{"TEXTURE2", texture_lump({"NOSUCH4"})}} +
                level_lumps("E1M1", room("STARTAN3", "FLOOR4_8")));
  const std::string m2 =
      "E1M2 sector 0 floor: unknown flat \"NOFLAT2\"\n"
      "E1M2 sector 0 ceiling: unknown flat \"NOFLAT2\"\n";
  expect_checks(dir, {
      {{"-w", "doom.wad", "-pw", "fix.wad"}, m2, "", 1},
      {{"-w", "doom.wad", "-file", "fix.wad", "+pl"}, "", "", 0},
      // The main WAD as its own patch WAD: the same levels, now the patch's.
      {{"-w", "doom.wad", "-pw", "doom.wad", "+pl", "-e", "1", "-m", "1"},
       "E1M1 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH1\"\n", "", 1},
  });
}


#ifndef _WIN32
// A WAD path that names no regular file is refused at once, as a file that
// cannot be opened is: a FIFO with no writer would hold the run for ever.
TEST(CheckOptions, NoRegularFileIsRefusedAtOnce) {
  TempDir dir;
  write_wad(dir / "doom.wad", "IWAD", three_levels());
  ASSERT_EQ(0, ::mkfifo((dir.path / "fifo.wad").c_str(), 0666));
  fs::create_directory(dir / "dir.wad");
  const std::string all =
      "E1M1 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH1\"\n"
      "E1M2 sector 0 floor: unknown flat \"NOFLAT2\"\n"
      "E1M2 sector 0 ceiling: unknown flat \"NOFLAT2\"\n"
      "E1M4 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH4\"\n";
  for (const std::string name : {"fifo.wad", "dir.wad", "/dev/null"}) {
    const CheckCase cases[] = {
        // The cause for the main WAD too, where karvel says only "error opening".
        {{"-w", name}, "", frame("error opening \"" + name + "\" (not a regular file)"), 2},
        // karvel-check names the cause, where karvel says "doesn't exist".
        {{"-w", "doom.wad", "-pw", name}, all,
         "Warning: patch WAD file \"" + name + "\" cannot be opened (not a regular file).  Ignored.\n"
         "3 levels checked: 4 findings (2 unknown wall textures, 2 unknown flats)\n",
         2},
    };
    for (const CheckCase& c : cases) {
      SCOPED_TRACE("karvel-check " + describe(c.args));
      const RunResult r = run_karvel_check(c.args, dir.path, 10);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(c.out, r.out);
      EXPECT_EQ(c.err, r.err);
      EXPECT_EQ(c.status, r.status);
    }
  }
}

// A patch WAD that is there but cannot be read is named with the cause.
TEST(CheckOptions, UnreadablePatchWadIsNamedWithItsCause) {
  TempDir dir;
  // Root reads any file: the run goes without the capabilities that let it.
  const std::vector<std::string> no_override = without_file_override(dir.path);
  if (no_override.empty()) GTEST_SKIP() << "setpriv cannot drop the capabilities here";
  write_wad(dir / "doom.wad", "IWAD", three_levels());
  write_wad(dir / "locked.wad", "PWAD", {{"NOTHING", ""}});
  ASSERT_EQ(0, ::chmod((dir / "locked.wad").c_str(), 0222));
  std::vector<std::string> command = no_override;
  command.insert(command.end(), check_command.begin(), check_command.end());
  std::vector<std::string> main_command = command;
  command.insert(command.end(), {"-w", "doom.wad", "-pw", "locked.wad", "-pw", "gone.wad", "-s"});
  const RunResult r = run_command(command, dir.path);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("Warning: patch WAD file \"locked.wad\" cannot be opened (Permission denied).  Ignored.\n"
            "Warning: patch WAD file \"gone.wad\" doesn't exist.  Ignored.\n",
            r.err);
  // The main WAD's cause as well.
  main_command.insert(main_command.end(), {"-w", "locked.wad"});
  const RunResult m = run_command(main_command, dir.path);
  EXPECT_EQ(2, m.status);
  EXPECT_EQ("", m.out);
  EXPECT_EQ(frame("error opening \"locked.wad\" (Permission denied)"), m.err);
}

// A path that the system refuses as too long is no file that is missing:
// its cause is named, for the main WAD and for a patch WAD.
TEST(CheckOptions, APathTooLongIsNamedWithItsCause) {
  TempDir dir;
  write_wad(dir / "doom.wad", "IWAD", three_levels());
  const std::string longer(5000, 'a');
  const RunResult main_run = run_karvel_check({"-w", longer}, dir.path);
  EXPECT_EQ(2, main_run.status);
  EXPECT_EQ(frame("error opening \"" + longer + "\" (File name too long)"), main_run.err);
  const RunResult patch_run = run_karvel_check({"-w", "doom.wad", "-pw", longer, "-s"}, dir.path);
  EXPECT_EQ(2, patch_run.status);
  EXPECT_EQ("Warning: patch WAD file \"" + longer + "\" cannot be opened (File name too long).  Ignored.\n",
            patch_run.err);
}

// Standard output is the result: a write to it that fails, or its last
// flush, ends the run with the error frame and status 2, never 0 or 1.
// SIGPIPE at its default still ends the process by the signal.
TEST(CheckOutput, FailedWritesEndWithStatusTwo) {
  TempDir dir;
  write_wad(dir / "doom.wad", "IWAD", definitions() + level_lumps("E1M1", faulty_level()));
  write_wad(dir / "clean.wad", "IWAD", definitions() + level_lumps("E1M1", room("STARTAN3", "FLOOR4_8")));
  // The reader closes its end of the pipe before karvel-check starts: it
  // frees the writer's wait on the FIFO only once it has done so.
  const std::string gone_reader =
      "mkfifo sync; { read line < sync; \"$0\" \"$@\"; echo $? > status.txt; } | "
      "{ exec 0<&-; echo > sync; }; rm sync; exit $(cat status.txt)";
  const std::string failed = frame("error writing to standard output");
  const std::string gone = "Warning: patch WAD file \"gone.wad\" doesn't exist.  Ignored.\n";
  const struct {
    const char* what;
    std::string script;  // runs karvel-check as "$0" "$@"
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"a full disk", "exec \"$0\" \"$@\" > /dev/full", {"-w", "doom.wad"}, 2, failed},
      {"a full disk, a patch WAD skipped", "exec \"$0\" \"$@\" > /dev/full",
       {"-w", "doom.wad", "-pw", "gone.wad"}, 2, gone + failed},
      {"the usage on a full disk", "exec \"$0\" \"$@\" > /dev/full", {"-?"}, 2, failed},
      {"the +ship list on a full disk", "exec \"$0\" \"$@\" > /dev/full",
       {"-w", "doom.wad", "+ship"}, 2, failed},
      {"standard output closed", "exec \"$0\" \"$@\" >&-", {"-w", "doom.wad"}, 2, failed},
      {"the usage, standard output closed", "exec \"$0\" \"$@\" >&-", {"-help"}, 2, failed},
      {"a pipe whose reader has gone, SIGPIPE ignored", "trap '' PIPE; " + gone_reader,
       {"-w", "doom.wad"}, 2, failed},
      {"a pipe whose reader has gone", gone_reader, {"-w", "doom.wad"}, 128 + 13, ""},
      // Nothing written, nothing lost.
      {"a clean run on a full disk", "exec \"$0\" \"$@\" > /dev/full", {"-w", "clean.wad"}, 0,
       "1 level checked: 0 findings\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> command = {"sh", "-c", c.script};
    command.insert(command.end(), check_command.begin(), check_command.end());
    command.insert(command.end(), c.args.begin(), c.args.end());
    const RunResult r = run_command(command, dir.path, 30);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(c.err, r.err);
  }
}
#else
// Standard output is the result: a write to it that fails, or its last
// flush, ends the run with the error frame and status 2, never 0 or 1.
TEST(CheckOutput, FailedWritesEndWithStatusTwo) {
  TempDir dir;
  write_wad(dir / "doom.wad", "IWAD", definitions() + level_lumps("E1M1", faulty_level()));
  const std::string failed = eol(frame("error writing to standard output"));
  for (const BrokenOutput broken : {BrokenOutput::reader_gone, BrokenOutput::none}) {
    SCOPED_TRACE(broken == BrokenOutput::none ? "no standard output" : "a pipe whose reader has gone");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-w", "doom.wad"},
                                                 std::vector<std::string>{"-?"}}) {
      SCOPED_TRACE(args[0]);
      const RunResult r = run_karvel_check_broken(args, dir.path, broken);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(2, r.status);
      EXPECT_EQ(failed, r.err);
    }
    // Nothing written, nothing lost: a clean run ends as it does anywhere.
    write_wad(dir / "clean.wad", "IWAD", definitions() + level_lumps("E1M1", room("STARTAN3", "FLOOR4_8")));
    const RunResult clean = run_karvel_check_broken({"-w", "clean.wad"}, dir.path, broken);
    EXPECT_FALSE(clean.timed_out);
    EXPECT_EQ(0, clean.status);
    EXPECT_EQ(eol("1 level checked: 0 findings\n"), clean.err);
  }
}
#endif

}  // namespace
