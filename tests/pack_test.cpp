// karvel-pack as a user meets it: the real executable on fixture WADs, its
// standard output, standard error and status, and the WAD it writes compared
// byte for byte with one built from a description; karvel-check run on what
// it wrote; and the files it must leave alone.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check_support.h"
#include "fixture.h"
#include "support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using Records = std::vector<std::pair<std::string, std::vector<int>>>;

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each name a texture of the one patch given.
Records each_of(const std::vector<std::string>& names, int patch = 0) {
  Records records;
  for (const std::string& n : names) records.push_back({n, {patch}});
  return records;
}

Records operator+(Records a, const Records& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A level of one sector and the walls given, each on a linedef of its own.
LevelDesc level_of(const std::vector<std::string>& walls, const std::string& floor,
                   const std::string& ceiling) {
  LevelDesc level;
  level.things = {{32, 32, 90, 1, 7}};
  level.vertexes = {{0, 0}, {64, 0}};
  for (std::size_t i = 0; i < walls.size(); ++i) {
    level.sidedefs.push_back({0, 0, "-", "-", walls[i], 0});
    level.linedefs.push_back({0, 1, 1, 0, 0, static_cast<int>(i), -1});
  }
  level.sectors = {{0, 128, floor, ceiling, 160, 0, 0}};
  return level;
}

// DOOM II's main WAD: texture 0, STARTAN3, BRICK1 and what the engine looks
// up at start, each of the patch WALLPAT; two flats; MAP01.
std::vector<std::string> main_names() {
  return plus({"AASHITTY", "STARTAN3", "BRICK1"}, engine_textures(FixtureGame::doom2));
}
std::vector<Lump> main_lumps() {
  return std::vector<Lump>{{"TEXTURE1", texture_lump_of(each_of(main_names()))}} + patch_lumps() +
         flat_lumps({"FLOOR4_8", "F_SKY1"}) + level_lumps("MAP01", room("STARTAN3", "FLOOR4_8")) +
         level_lumps("MAP29", room("STARTAN3", "FLOOR4_8"));
}

// What the patch WAD brings: a texture of a new patch (MYTEX1), STARTAN3 made
// of another new patch, one texture, patch and flat that no level uses,
// flats in the layout the original executables take in, two levels, and
// other lumps, one of them a sprite between markers.
const Lump kMyFlat{"MYFLAT", std::string(4096, '\x31')};
const Lump kMyPat1{"MYPAT1", picture(64) + "patch one"};
const Lump kMyPat2{"MYPAT2", picture(64) + "patch two"};
std::vector<Lump> map02() { return level_lumps("MAP02", level_of({"MYTEX1", "startan3"}, "MYFLAT", "F_SKY1")); }
std::vector<Lump> map03() { return level_lumps("MAP03", room("BRICK1", "FLOOR4_8")); }
std::vector<Lump> mymaps_lumps() {
  Records textures = each_of(main_names());
  textures[1] = {"STARTAN3", {3}};
  return std::vector<Lump>{{"FF_START", ""}, kMyFlat, {"UNUSEDF", std::string(4096, '\x32')}, {"F_END", ""},
                           {"TEXTURE1", texture_lump_of(textures + Records{{"MYTEX1", {1}}, {"UNUSED1", {2}}})},
                           {"PNAMES", pnames_of({"WALLPAT", "MYPAT1", "UNUSEDP", "MYPAT2"})},
                           {"PP_START", ""}, kMyPat1, {"UNUSEDP", picture(64) + "unused"}, kMyPat2, {"PP_END", ""}} +
         map02() + map03() +
         std::vector<Lump>{{"DEHACKED", "Patch File for DeHackEd v3.0\n"},
                           {"D_RUNNIN", "MUS\x1a"},
                           {"S_START", ""}, {"TROOA1", "old imp"}, {"S_END", ""},
                           {"MYLUMP", "first"}};
}
// A later patch WAD whose lumps of the same names take the place of the first's.
std::vector<Lump> more_lumps() {
  return {{"MYLUMP", "second"}, {"SS_START", ""}, {"TROOA1", "new imp"}, {"SS_END", ""}};
}

// The pack: the flats first, then TEXTURE1 holding the main WAD's
// definitions (STARTAN3 in its place) and MYTEX1, PNAMES the main WAD's with
// the new names after it, the patches, the levels, and each other lump once,
// the last of its name.
std::vector<Lump> expected_pack(const std::string& flat_end) {
  Records textures = each_of(main_names());
  textures[1] = {"STARTAN3", {1}};
  return std::vector<Lump>{{"FF_START", ""}, kMyFlat, {flat_end, ""},
                           {"TEXTURE1", texture_lump_of(textures + Records{{"MYTEX1", {2}}})},
                           {"PNAMES", pnames_of({"WALLPAT", "MYPAT2", "MYPAT1"})},
                           {"PP_START", ""}, kMyPat1, kMyPat2, {"PP_END", ""}} +
         map02() + map03() +
         std::vector<Lump>{{"DEHACKED", "Patch File for DeHackEd v3.0\n"},
                           {"D_RUNNIN", "MUS\x1a"},
                           {"MYLUMP", "second"},
                           {"SS_START", ""}, {"TROOA1", "new imp"}, {"SS_END", ""}};
}

struct PackCase {
  std::vector<std::string> args;
  std::string err;    // "\n" line ends
  int status;
  std::vector<Lump> pack;  // what out.wad holds; none: no out.wad is written
};

// The names in a WAD's directory, read with the test's own decoder, so that
// a pack that differs says first where.
std::vector<std::string> lump_names(const std::string& wad) {
  const auto u32 = [&wad](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(wad[at + static_cast<std::size_t>(i)]);
    return v;
  };
  std::vector<std::string> names;
  if (wad.size() < 12) return names;
  const std::uint32_t count = u32(4), offset = u32(8);
  for (std::uint32_t i = 0; i < count && offset + 16 * (i + 1) <= wad.size(); ++i) {
    const std::string field = wad.substr(offset + 16 * i + 8, 8);
    names.push_back(field.substr(0, field.find('\0')));
  }
  return names;
}

// The files of the directory.
std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& f : fs::directory_iterator(dir)) names.insert(f.path().filename().string());
  return names;
}

void expect_packs(const TempDir& dir, const std::vector<PackCase>& cases) {
  for (const PackCase& c : cases) {
    SCOPED_TRACE("karvel-pack " + describe(c.args));
    std::error_code ec;
    fs::remove(dir / "out.wad", ec);
    const std::set<std::string> before = files_in(dir.path);
    const RunResult r = run_karvel_pack(c.args, dir.path);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(eol(c.err), r.err);
    EXPECT_EQ(c.status, r.status);
    std::set<std::string> after = before;
    if (!c.pack.empty()) after.insert("out.wad");
    EXPECT_EQ(after, files_in(dir.path));
    if (!c.pack.empty() && fs::exists(dir / "out.wad")) {
      const std::string expected = wad_bytes("PWAD", c.pack), written = read_file(dir / "out.wad");
      EXPECT_EQ(lump_names(expected), lump_names(written));
      EXPECT_TRUE(expected == written) << "the lumps' bytes differ";
    }
  }
}

TEST(PackContents, WhatThePackHoldsUnderEitherEngine) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", main_lumps());
  write_wad(dir / "mymaps.wad", "PWAD", mymaps_lumps());
  write_wad(dir / "more.wad", "PWAD", more_lumps());
  const std::vector<std::string> run = {"-w", "doom2.wad", "-file", "mymaps.wad", "more.wad", "-o", "out.wad"};
  const std::string summary =
      "2 levels packed: 5 kept (1 flat, 2 patches, 2 textures), 3 left out (1 flat, 1 patch, 1 texture)\n";
  expect_packs(dir, {
      {run, summary, 0, expected_pack("F_END")},
      {plus(run, {"-engine", "vanilla", "-s"}), "", 0, expected_pack("F_END")},
      {plus(run, {"-engine", "BOOM"}), summary, 0, expected_pack("FF_END")},
      // One level, and what it needs: MAP03's names are all the main WAD's.
      {plus(run, {"-m", "3"}), "1 level packed: 0 kept, 8 left out (2 flats, 3 patches, 3 textures)\n", 0,
       map03() + std::vector<Lump>{{"DEHACKED", "Patch File for DeHackEd v3.0\n"},
                                   {"D_RUNNIN", "MUS\x1a"},
                                   {"MYLUMP", "second"},
                                   {"SS_START", ""}, {"TROOA1", "new imp"}, {"SS_END", ""}}},
      // The same level by its marker, and the forms of other tools.
      {plus(run, {"-level", "map03", "--engine=vanilla"}),
       "1 level packed: 0 kept, 8 left out (2 flats, 3 patches, 3 textures)\n", 0,
       map03() + std::vector<Lump>{{"DEHACKED", "Patch File for DeHackEd v3.0\n"},
                                   {"D_RUNNIN", "MUS\x1a"},
                                   {"MYLUMP", "second"},
                                   {"SS_START", ""}, {"TROOA1", "new imp"}, {"SS_END", ""}}},
      {plus(run, {"-mission", "2", "-s", "+summary"}),
       "1 level packed: 5 kept (1 flat, 2 patches, 2 textures), 3 left out (1 flat, 1 patch, 1 texture)\n", 0,
       [] {
         std::vector<Lump> one = expected_pack("F_END");
         one.erase(one.begin() + 20, one.begin() + 31);
         return one;
       }()},
  });

  // The set is clean under both engines, and so is the pack alone over the
  // main WAD; nothing of the pack is unused, and it ships what the set did.
  const std::string ship = "flat MYFLAT\npatch MYPAT1\npatch MYPAT2\ntexture MYTEX1\n";
  for (const char* engine : {"vanilla", "boom"}) {
    SCOPED_TRACE(engine);
    ASSERT_EQ(0, run_karvel_pack(plus(run, {"-engine", engine, "-s"}), dir.path).status);
    const std::vector<std::string> set = {"-engine", engine, "-w", "doom2.wad", "-file", "mymaps.wad", "more.wad"};
    const std::vector<std::string> pack = {"-engine", engine, "-w", "doom2.wad", "-pw", "out.wad"};
    expect_checks(dir, {
        {set, "", "", 0},
        {pack, "", "", 0},
        {plus(pack, {"+unused"}), "", "4 levels checked: 0 unused\n", 0},
        {plus(set, {"+ship"}), ship, "", 0},
        {plus(pack, {"+ship"}), ship, "", 0},
    });
  }
}

// The faults of a level are its own: the pack's levels are found at fault
// as they were, line for line.
TEST(PackContents, LevelFaultsStayAsTheyWere) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", main_lumps());
  write_wad(dir / "broken.wad", "PWAD",
            level_lumps("MAP02", level_of({"NOSUCH", "STARTAN3", "-"}, "NOFLAT", "F_SKY1")));
  ASSERT_EQ(0, run_karvel_pack({"-w", "doom2.wad", "-pw", "broken.wad", "-o", "out.wad", "-s"}, dir.path).status);
  EXPECT_EQ(wad_bytes("PWAD", level_lumps("MAP02", level_of({"NOSUCH", "STARTAN3", "-"}, "NOFLAT", "F_SKY1"))),
            read_file(dir / "out.wad"));
  const std::string findings =
      "MAP02 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH\"\n"
      "MAP02 sidedef 2 (linedef 2, front) normal: missing wall texture (one-sided linedef)\n"
      "MAP02 sector 0 floor: unknown flat \"NOFLAT\"\n";
  expect_checks(dir, {{{"-w", "doom2.wad", "-pw", "broken.wad", "+pl", "+mt"}, findings, "", 1},
                      {{"-w", "doom2.wad", "-pw", "out.wad", "+pl", "+mt"}, findings, "", 1}});
}

// Where the patch WAD's TEXTURE1 begins with a texture 0 of its own, the pack's
// does too: the main WAD's texture 0, which a level of the set uses as a wall
// that the engine draws, stays drawn, and texture 0's patch comes along.
TEST(PackContents, TheSetsTextureZeroStaysFirst) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", main_lumps());
  const std::vector<Lump> level = level_lumps("MAP02", level_of({"AASHITTY", "STARTAN3"}, "FLOOR4_8", "F_SKY1"));
  const Lump zero_patch{"ZEROPAT", picture(64) + "zero's patch"};
  write_wad(dir / "zero.wad", "PWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump_of(Records{{"MYZERO", {1}}} + each_of(main_names()))},
                              {"PNAMES", pnames_of({"WALLPAT", "ZEROPAT"})},
                              zero_patch} +
                level);
  expect_packs(dir, {
      {{"-w", "doom2.wad", "-pw", "zero.wad", "-o", "out.wad"},
       "1 level packed: 2 kept (1 patch, 1 texture), 0 left out\n", 0,
       std::vector<Lump>{{"TEXTURE1", texture_lump_of(Records{{"MYZERO", {1}}} + each_of(main_names()))},
                         {"PNAMES", pnames_of({"WALLPAT", "ZEROPAT"})},
                         {"PP_START", ""}, zero_patch, {"PP_END", ""}} +
           level},
  });
  expect_checks(dir, {
      {{"-w", "doom2.wad", "-pw", "zero.wad", "+pl"}, "", "", 0},
      {{"-w", "doom2.wad", "-pw", "out.wad", "+pl"}, "", "", 0},
      {{"-w", "doom2.wad", "-pw", "out.wad", "+unused"}, "", "", 0},
  });
}

// A sprite that a new texture uses as its patch stays among the sprites,
// where the engine finds it all the same, rather than among the patches.
TEST(PackContents, ASpriteThatATextureUsesStaysASprite) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", main_lumps());
  const std::vector<Lump> level = level_lumps("MAP02", level_of({"FOGWALL"}, "FLOOR4_8", "F_SKY1"));
  const std::vector<Lump> sprites = {{"S_START", ""}, {"TFOGX0", picture(64) + "teleport fog"}, {"S_END", ""}};
  write_wad(dir / "fog.wad", "PWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump_of(each_of(main_names()) + Records{{"FOGWALL", {1}}})},
                              {"PNAMES", pnames_of({"WALLPAT", "TFOGX0"})}} +
                level + sprites);
  expect_packs(dir, {
      {{"-w", "doom2.wad", "-pw", "fog.wad", "-o", "out.wad"},
       "1 level packed: 2 kept (1 patch, 1 texture), 0 left out\n", 0,
       std::vector<Lump>{{"TEXTURE1", texture_lump_of(each_of(main_names()) + Records{{"FOGWALL", {1}}})},
                         {"PNAMES", pnames_of({"WALLPAT", "TFOGX0"})}} +
           level + sprites},
  });
  expect_checks(dir, {{{"-w", "doom2.wad", "-pw", "out.wad", "+pl"}, "", "", 0}});
}

// A main WAD with TEXTURE2: a new texture of a patch WAD's TEXTURE2 goes after
// the main WAD's there, one of TEXTURE1 after the main WAD's TEXTURE1.
TEST(PackContents, TextureTwoTheSameWay) {
  TempDir dir;
  const std::vector<std::string> one = plus({"AASHITTY", "STARTAN3"}, engine_textures(FixtureGame::ultimate));
  write_wad(dir / "doom.wad", "IWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump_of(each_of(one))},
                              {"TEXTURE2", texture_lump_of(each_of({"METAL", "BROWN1"}))}} +
                patch_lumps() + flat_lumps({"FLOOR4_8", "F_SKY1"}) +
                level_lumps("E1M1", room("STARTAN3", "FLOOR4_8")) + level_lumps("E4M9", room("STARTAN3", "FLOOR4_8")));
  const std::vector<Lump> e1m2 = level_lumps("E1M2", level_of({"NEWONE", "NEWTWO", "METAL"}, "FLOOR4_8", "F_SKY1"));
  write_wad(dir / "new.wad", "PWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump_of(each_of(one) + Records{{"NEWONE", {0}}})},
                              {"TEXTURE2", texture_lump_of(each_of({"METAL", "BROWN1", "NEWTWO"}))}} +
                e1m2);
  expect_packs(dir, {
      {{"-w", "doom.wad", "-pw", "new.wad", "-o", "out.wad"},
       "1 level packed: 2 kept (2 textures), 0 left out\n", 0,
       std::vector<Lump>{{"TEXTURE1", texture_lump_of(each_of(one) + Records{{"NEWONE", {0}}})},
                         {"TEXTURE2", texture_lump_of(each_of({"METAL", "BROWN1", "NEWTWO"}))}} +
           e1m2},
  });
  expect_checks(dir, {{{"-w", "doom.wad", "-pw", "out.wad"}, "", "", 0}});
}

// Boom's ANIMATED and SWITCHES go into the pack where a level needs one of
// their entries; the original executables read neither, and their pack
// carries none.
TEST(PackContents, BoomTablesWhereALevelNeedsThem) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", main_lumps());
  const std::string nul(1, '\0');
  const std::string switches = name8("SW1MINE") + nul + name8("SW2MINE") + nul + le16(1) + std::string(20, '\0');
  const std::string animated = std::string(1, '\1') + name8("ANIM3") + nul + name8("ANIM1") + nul + le32(8) +
                               std::string(1, '\xFF') + std::string(22, '\0');
  const std::vector<Lump> level = level_lumps("MAP02", level_of({"SW1MINE", "ANIM2"}, "FLOOR4_8", "F_SKY1"));
  const Records textures = each_of(main_names()) + each_of({"SW1MINE", "SW2MINE", "ANIM1", "ANIM2", "ANIM3"});
  write_wad(dir / "switch.wad", "PWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump_of(textures)}, {"SWITCHES", switches}, {"ANIMATED", animated}} +
                level);
  const std::vector<std::string> run = {"-w", "doom2.wad", "-pw", "switch.wad", "-o", "out.wad"};
  // Under Boom's rules the switch's other texture and the animation's every
  // frame come too, and the tables that name them.
  expect_packs(dir, {
      {plus(run, {"-engine", "boom"}), "1 level packed: 5 kept (5 textures), 0 left out\n", 0,
       std::vector<Lump>{{"TEXTURE1", texture_lump_of(textures)}, {"SWITCHES", switches}, {"ANIMATED", animated}} +
           level},
      {run, "1 level packed: 2 kept (2 textures), 3 left out (3 textures)\n", 0,
       std::vector<Lump>{{"TEXTURE1", texture_lump_of(each_of(main_names()) + each_of({"SW1MINE", "ANIM2"}))}} +
           level},
  });
  // A table whose entries no level needs is left out.
  write_wad(dir / "switch.wad", "PWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump_of(textures)}, {"SWITCHES", switches}, {"ANIMATED", animated}} +
                level_lumps("MAP02", level_of({"STARTAN3"}, "FLOOR4_8", "F_SKY1")));
  expect_packs(dir, {
      {plus(run, {"-engine", "boom", "-s"}), "", 0, level_lumps("MAP02", level_of({"STARTAN3"}, "FLOOR4_8", "F_SKY1"))},
  });
}

TEST(PackRun, UsageVersionAndErrors) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", main_lumps());
  write_wad(dir / "mymaps.wad", "PWAD", mymaps_lumps());
  const RunResult usage = run_karvel_pack({"-?"}, dir.path);
  EXPECT_EQ(0, usage.status);
  EXPECT_EQ("", usage.err);
  EXPECT_EQ(0u, usage.out.find(eol("KARVEL-PACK: Quarnel, ver 2.0\n")));
  EXPECT_NE(std::string::npos, usage.out.find(eol("\nUsage:\nkarvel-pack [-w <main_wad_file>]")));
  EXPECT_NE(std::string::npos, usage.out.find(eol("\nExit status: 0 the WAD file written, 2 an error or a level that was not read\n")));
  const RunResult version = run_karvel_pack({"-version"}, dir.path);
  EXPECT_EQ(eol("karvel-pack 2.0\n"), version.out);
  EXPECT_EQ(0, version.status);

  fs::create_directory(dir / "folder");
  const std::vector<std::string> run = {"-w", "doom2.wad", "-pw", "mymaps.wad", "-o", "out.wad"};
  expect_packs(dir, {
      {{"-w", "doom2.wad", "-pw", "mymaps.wad"}, frame("no output file (give it with -o)"), 2, {}},
      {{"-w", "doom2.wad", "-o", "out.wad"}, frame("no level to pack"), 2, {}},
      {plus(run, {"-m", "1"}), frame("no level to pack"), 2, {}},
      {plus(run, {"-m", "7"}), frame("level data not found"), 2, {}},
      {plus(run, {"-m", "40"}), frame("invalid or missing game mission number (40)"), 2, {}},
      {plus(run, {"-engine", "zdoom"}), frame("invalid engine: \"zdoom\" (vanilla or boom)"), 2, {}},
      {plus(run, {"-level", "MAP07"}), frame("level data not found"), 2, {}},
      {plus(run, {"-level", "MAP02", "-m", "2"}), frame("-level cannot be given with -e or -m"), 2, {}},
      {plus(run, {"-level", "E1"}),
       frame("invalid level: \"E1\" (MAPnn or ExMy, as its marker is named)"), 2, {}},
      {plus(run, {"mymaps.wad"}),
       frame("options must start with '-' or '+': \"mymaps.wad\" (the main WAD is given with -w)"), 2, {}},
      {plus(run, {"-t"}), frame("invalid argument: \"-T\""), 2, {}},
      {plus(run, {"-pw", "missing.wad"}), frame("patch WAD file \"missing.wad\" doesn't exist"), 2, {}},
      {plus(run, {"-pw", "doom2.wad"}), frame("\"doom2.wad\" is not a patch WAD file"), 2, {}},
      {{"-w", "mymaps.wad", "-o", "out.wad"}, frame("\"mymaps.wad\" is not the main WAD file"), 2, {}},
      {{"-w", "doom2.wad", "-pw", "mymaps.wad", "-o", "nowhere/out.wad"},
       frame("error opening output file \"nowhere/out.wad\""), 2, {}},
      {{"-w", "doom2.wad", "-pw", "mymaps.wad", "-o", "folder"}, frame("error opening output file \"folder\""), 2, {}},
  });
}

// A damaged TEXTURE1, PNAMES or directory, of a patch WAD or of the main
// WAD, ends the run before anything is written: the pack written before
// stays as it was.
TEST(PackRun, DamagedInputEndsTheRunBeforeAnythingIsWritten) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", main_lumps());
  std::vector<Lump> texture1 = mymaps_lumps();
  texture1[4].data.replace(0, 4, le32(1000));
  write_wad(dir / "texture1.wad", "PWAD", texture1);
  std::vector<Lump> pnames = mymaps_lumps();
  pnames[5].data.replace(0, 4, le32(-1));
  write_wad(dir / "pnames.wad", "PWAD", pnames);
  // The directory says one entry more than the file holds; and a lump that
  // no level needs lies past the file's end.
  std::string directory = wad_bytes("PWAD", mymaps_lumps());
  directory.replace(4, 4, le32(static_cast<std::int64_t>(mymaps_lumps().size()) + 1));
  write_file(dir / "directory.wad", directory);
  std::string past = wad_bytes("PWAD", mymaps_lumps());
  const std::size_t dehacked = past.size() - 16 * 6;
  past.replace(dehacked, 4, le32(static_cast<std::int64_t>(past.size())));
  write_file(dir / "past.wad", past);
  std::vector<Lump> own = main_lumps();
  own[0].data.replace(0, 4, le32(-5));
  write_wad(dir / "own.wad", "IWAD", own);
  const std::string size = std::to_string(texture1[4].data.size());

  const std::string earlier = wad_bytes("PWAD", {{"EARLIER", "pack"}});
  const std::vector<PackCase> cases = {
      {{"-w", "doom2.wad", "-pw", "texture1.wad", "-o", "out.wad"},
       frame("damaged TEXTURE1 lump in \"texture1.wad\": a texture count of 1000, more than the lump of " +
             size + " bytes holds"), 2, {}},
      {{"-w", "doom2.wad", "-pw", "pnames.wad", "-o", "out.wad"},
       frame("damaged PNAMES lump in \"pnames.wad\": negative patch count (-1)"), 2, {}},
      {{"-w", "doom2.wad", "-pw", "directory.wad", "-o", "out.wad"}, frame("error reading from \"directory.wad\""), 2, {}},
      {{"-w", "doom2.wad", "-pw", "past.wad", "-o", "out.wad"}, frame("error reading from \"past.wad\""), 2, {}},
      {{"-w", "own.wad", "-pw", "mymaps.wad", "-o", "out.wad"},
       frame("damaged TEXTURE1 lump in \"own.wad\": negative texture count (-5)"), 2, {}},
  };
  write_wad(dir / "mymaps.wad", "PWAD", mymaps_lumps());
  for (const PackCase& c : cases) {
    SCOPED_TRACE(describe(c.args));
    write_file(dir / "out.wad", earlier);
    const std::set<std::string> before = files_in(dir.path);
    const RunResult r = run_karvel_pack(c.args, dir.path);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(eol(c.err), r.err);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(earlier, read_file(dir / "out.wad"));
    EXPECT_EQ(before, files_in(dir.path));
  }
}

// -o never names an input, however it is spelt: the run stops before
// anything is read or written, and every input is as it was.
TEST(PackRun, NeverWritesOverAnInput) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", main_lumps());
  write_wad(dir / "mymaps.wad", "PWAD", mymaps_lumps());
  fs::create_directory(dir / "sub");
  fs::create_hard_link(dir / "mymaps.wad", dir / "sub" / "link.wad");
  std::vector<std::string> outs = {"doom2.wad", "./doom2.wad", "sub/../mymaps.wad", "sub/link.wad"};
#ifdef _WIN32
  outs.push_back("DOOM2.WAD");
  outs.push_back("sub\\..\\MyMaps.wad");
#else
  fs::create_symlink("../mymaps.wad", dir / "sub" / "sym.wad");
  outs.push_back("sub/sym.wad");
#endif
  const std::string main_bytes = read_file(dir / "doom2.wad"), patch_bytes = read_file(dir / "mymaps.wad");
  const std::set<std::string> before = files_in(dir.path), before_sub = files_in(dir / "sub");
  for (const std::string& out : outs) {
    SCOPED_TRACE(out);
    const RunResult r = run_karvel_pack({"-w", "doom2.wad", "-pw", "mymaps.wad", "-o", out}, dir.path);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(eol(frame("output file \"" + out + "\" would overwrite a WAD file")), r.err);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(main_bytes, read_file(dir / "doom2.wad"));
    EXPECT_EQ(patch_bytes, read_file(dir / "mymaps.wad"));
    EXPECT_EQ(before, files_in(dir.path));
    EXPECT_EQ(before_sub, files_in(dir / "sub"));
  }
}

// An earlier pack is replaced whole, with its permissions; through a
// symbolic link, the link's target; so is a file that holds the same bytes
// as an input but is another file.
TEST(PackRun, ReplacesTheEarlierFile) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", main_lumps());
  write_wad(dir / "mymaps.wad", "PWAD", mymaps_lumps());
  write_wad(dir / "more.wad", "PWAD", more_lumps());
  const std::string pack = wad_bytes("PWAD", expected_pack("F_END"));
  write_file(dir / "out.wad", wad_bytes("PWAD", {{"EARLIER", std::string(100000, 'e')}}));
#ifndef _WIN32
  ::chmod((dir / "out.wad").c_str(), 0640);
#endif
  const std::vector<std::string> run = {"-w", "doom2.wad", "-file", "mymaps.wad", "more.wad", "-s", "-o"};
  RunResult r = run_karvel_pack(plus(run, {"out.wad"}), dir.path);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(pack, read_file(dir / "out.wad"));
  EXPECT_EQ((std::set<std::string>{"doom2.wad", "mymaps.wad", "more.wad", "out.wad"}), files_in(dir.path));
  fs::copy_file(dir / "more.wad", dir / "copy.wad");
  r = run_karvel_pack(plus(run, {"copy.wad"}), dir.path);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(pack, read_file(dir / "copy.wad"));
  fs::remove(dir / "copy.wad");
#ifndef _WIN32
  struct stat status;
  ASSERT_EQ(0, ::stat((dir / "out.wad").c_str(), &status));
  EXPECT_EQ(0640u, status.st_mode & 0777);

  fs::create_directory(dir / "release");
  write_file(dir / "release" / "pack.wad", "earlier");
  fs::create_symlink("release/pack.wad", dir / "link.wad");
  r = run_karvel_pack(plus(run, {"link.wad"}), dir.path);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir / "link.wad"));
  EXPECT_EQ(pack, read_file(dir / "release" / "pack.wad"));
  EXPECT_EQ((std::set<std::string>{"pack.wad"}), files_in(dir / "release"));
#endif
}

#ifndef _WIN32
// A write that fails, as on a full disk, ends with status 2 and leaves the
// earlier file as it was and no file of the run's own; so does a run
// stopped while it writes. A device is written straight.
TEST(PackRun, AFailedOrStoppedWriteLeavesTheEarlierFile) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", main_lumps());
  write_wad(dir / "mymaps.wad", "PWAD", mymaps_lumps());
  std::vector<Lump> big = mymaps_lumps();
  big.push_back({"BIGLUMP", std::string(200000, 'b')});
  write_wad(dir / "big.wad", "PWAD", big);
  const std::vector<std::string> args = {"-w", "doom2.wad", "-pw", "big.wad", "-o", "out.wad"};

  RunResult r = run_karvel_pack({"-w", "doom2.wad", "-pw", "mymaps.wad", "-o", "/dev/full"}, dir.path);
  EXPECT_EQ(eol(frame("error writing to \"/dev/full\"")), r.err);
  EXPECT_EQ(2, r.status);

  const std::string earlier = wad_bytes("PWAD", {{"EARLIER", "pack"}});
  write_file(dir / "out.wad", earlier);
  const std::set<std::string> before = files_in(dir.path);
  // A file size limit below the pack's: ignored, the write fails; at its
  // default, the signal stops the process.
  std::vector<std::string> limited = {"sh", "-c", "trap '' XFSZ; exec \"$@\"", "sh", "prlimit",
                                      "--fsize=65536"};
  limited.insert(limited.end(), pack_command.begin(), pack_command.end());
  limited.insert(limited.end(), args.begin(), args.end());
  r = run_command(limited, dir.path);
  EXPECT_EQ(eol(frame("error writing to \"out.wad\"")), r.err);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(earlier, read_file(dir / "out.wad"));
  EXPECT_EQ(before, files_in(dir.path));

  limited[2] = "exec \"$@\"";
  r = run_command(limited, dir.path);
  EXPECT_EQ(-1, r.status) << r.err;
  EXPECT_EQ(earlier, read_file(dir / "out.wad"));
  EXPECT_EQ(before, files_in(dir.path));
}
#endif

// Past the 4046 lumps of one WAD that the original executables read, a pack
// for them is refused; Boom's family reads more.
TEST(PackRun, MoreLumpsThanTheOriginalExecutablesRead) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", main_lumps());
  std::vector<Lump> many = map03();
  for (int i = 0; i < 4040; ++i) many.push_back({"L" + std::to_string(i), "x"});
  write_wad(dir / "many.wad", "PWAD", many);
  expect_packs(dir, {
      {{"-w", "doom2.wad", "-pw", "many.wad", "-o", "out.wad"},
       frame("the pack would hold 4051 lumps, more than the original executables read in one WAD (4046)"),
       2, {}},
      {{"-w", "doom2.wad", "-pw", "many.wad", "-o", "out.wad", "-engine", "boom", "-s"}, "", 0, many},
  });
}

// A UDMF level goes into the pack whole, though what it needs is not read:
// a warning names it, and the status says so.
TEST(PackRun, UdmfLevelIsPackedUnread) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", main_lumps());
  const std::vector<Lump> udmf = {{"MAP04", ""}, {"TEXTMAP", "namespace = \"doom\";"}, {"ZNODES", "z"}, {"ENDMAP", ""}};
  write_wad(dir / "udmf.wad", "PWAD", udmf + map03() + std::vector<Lump>{{"MAPINFO", "map MAP04"}});
  expect_packs(dir, {
      {{"-w", "doom2.wad", "-pw", "udmf.wad", "-o", "out.wad"},
       "Warning: level MAP04 is a UDMF level (TEXTMAP), which is not read; not checked.\n"
       "2 levels packed: 0 kept, 0 left out\n",
       2, map03() + udmf + std::vector<Lump>{{"MAPINFO", "map MAP04"}}},
  });
}

}  // namespace
