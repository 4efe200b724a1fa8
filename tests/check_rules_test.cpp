// karvel-check's rules at their edges: references at exactly the count, the
// order of missing walls on a shared sidedef, flat markers per file, the back
// side's upper wall and the sky trick. Each fixture is a main WAD that stops
// no engine; the whole standard output, standard error and status compared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "check_support.h"
#include "support.h"

namespace {

// A shareware main WAD that stops no engine, with the levels given: TEXTURE1
// holds texture 0 (which no level uses), the levels' wall textures and the
// game's own; PNAMES and its patch; the flats, F_SKY1 among them.
std::vector<Lump> whole_main(const std::vector<Lump>& levels) {
  std::vector<std::string> textures = {"AASHITTY", "STARTAN3", "BRICK1"};
  for (const std::string& name : engine_textures(FixtureGame::doom1)) textures.push_back(name);
  return std::vector<Lump>{{"TEXTURE1", texture_lump(textures)}} + patch_lumps() +
         flat_lumps({"FLOOR4_8", "CEIL3_5", "F_SKY1"}) + levels;
}

// A level of the given sidedefs and linedefs over two sectors: sector 0
// plain, sector 1 with the lowest floor and the highest ceiling that a
// record holds, so that any other sector makes walls on a line to it.
LevelDesc two_sectors(const std::vector<SideDefRec>& sides, const std::vector<LineDefRec>& lines) {
  LevelDesc d;
  d.things = {{32, 32, 90, 1, 7}};
  d.vertexes = {{0, 0}, {64, 0}};
  d.sectors = {{0, 128, "FLOOR4_8", "CEIL3_5", 160, 0, 0},
               {-32768, 32767, "FLOOR4_8", "CEIL3_5", 160, 0, 0}};
  d.sidedefs = sides;
  d.linedefs = lines;
  return d;
}

// A sidedef number at the level's count names no sidedef, a sector number at
// the count no sector; the record's sector field is read unsigned, as the
// engine reads it, so 32768 and 65535 are sectors that do not exist. A side
// whose sector does not exist gets no missing-texture check.
TEST(CheckReferences, AtExactlyTheCountAndUnsignedSectors) {
  struct Case {
    const char* what;
    std::vector<SideDefRec> sides;
    std::vector<LineDefRec> lines;
    std::string found;     // by default
    std::string found_mt;  // with +mt
  };
  const SideDefRec wall{0, 0, "-", "-", "STARTAN3", 0};
  const auto bare = [](int sector) { return SideDefRec{0, 0, "-", "-", "-", sector}; };
  const std::string left_2 = "E1M1 linedef 0: left sidedef 2 does not exist (the level has 2)\n";
  const std::string right_2 = "E1M1 linedef 0: right sidedef 2 does not exist (the level has 2)\n";
  const std::string front_sector_2 =
      "E1M1 sidedef 0 (linedef 0, front): sector 2 does not exist (the level has 2)\n";
  const Case cases[] = {
      {"left sidedef at the count", {wall, bare(1)}, {{0, 1, 4, 0, 0, 0, 2}}, left_2, left_2},
      {"left sidedef below the count", {wall, bare(1)}, {{0, 1, 4, 0, 0, 0, 1}}, "",
       "E1M1 sidedef 1 (linedef 0, back) upper: missing wall texture (ceiling 32767 on this side, "
       "128 on the other)\n"
       "E1M1 sidedef 1 (linedef 0, back) lower: missing wall texture (floor -32768 on this side, 0 "
       "on the other)\n"},
      {"right sidedef at the count", {wall, bare(1)}, {{0, 1, 1, 0, 0, 2, -1}}, right_2, right_2},
      {"both sidedefs at the count", {wall, bare(1)}, {{0, 1, 4, 0, 0, 2, 2}}, right_2 + left_2,
       right_2 + left_2},
      {"sector at the count, one-sided", {bare(2)}, {{0, 1, 1, 0, 0, 0, -1}}, front_sector_2,
       front_sector_2},
      {"sector below the count, one-sided", {bare(1)}, {{0, 1, 1, 0, 0, 0, -1}}, "",
       "E1M1 sidedef 0 (linedef 0, front) normal: missing wall texture (one-sided linedef)\n"},
      {"sector at the count, the front of a two-sided line", {bare(2), bare(1)},
       {{0, 1, 4, 0, 0, 0, 1}}, front_sector_2, front_sector_2},
      {"sector at the count, the back of a two-sided line", {bare(1), bare(2)},
       {{0, 1, 4, 0, 0, 0, 1}},
       "E1M1 sidedef 1 (linedef 0, back): sector 2 does not exist (the level has 2)\n",
       "E1M1 sidedef 1 (linedef 0, back): sector 2 does not exist (the level has 2)\n"},
      {"sector 32768, one-sided", {bare(32768)}, {{0, 1, 1, 0, 0, 0, -1}},
       "E1M1 sidedef 0 (linedef 0, front): sector 32768 does not exist (the level has 2)\n",
       "E1M1 sidedef 0 (linedef 0, front): sector 32768 does not exist (the level has 2)\n"},
      {"sector 65535, the front of a two-sided line", {bare(65535), bare(1)},
       {{0, 1, 4, 0, 0, 0, 1}},
       "E1M1 sidedef 0 (linedef 0, front): sector 65535 does not exist (the level has 2)\n",
       "E1M1 sidedef 0 (linedef 0, front): sector 65535 does not exist (the level has 2)\n"},
      {"sector 32768, the back of a two-sided line", {bare(1), bare(32768)},
       {{0, 1, 4, 0, 0, 0, 1}},
       "E1M1 sidedef 1 (linedef 0, back): sector 32768 does not exist (the level has 2)\n",
       "E1M1 sidedef 1 (linedef 0, back): sector 32768 does not exist (the level has 2)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_wad(dir / "doom.wad", "IWAD", whole_main(level_lumps("E1M1", two_sectors(c.sides, c.lines))));
    expect_checks(dir, {{{"-w", "doom.wad"}, c.found, "", c.found.empty() ? 0 : 1},
                        {{"-w", "doom.wad", "+mt"}, c.found_mt, "", c.found_mt.empty() ? 0 : 1}});
  }
}

// One sidedef on many linedefs, its walls missing in one position on each:
// the findings of one position come in linedef order, each naming its own
// linedef. So many that the sort of the findings, were it to order them by
// sidedef and position alone, would shuffle them.
TEST(CheckMissing, SharedSidedefWallsComeInLinedefOrder) {
  LevelDesc d;
  d.things = {{32, 32, 90, 1, 7}};
  d.vertexes = {{0, 0}, {64, 0}};
  d.sectors = {{0, 128, "FLOOR4_8", "CEIL3_5", 160, 0, 0}, {16, 96, "FLOOR4_8", "CEIL3_5", 160, 0, 0}};
  d.sidedefs = {{0, 0, "-", "-", "-", 0}, {0, 0, "BRICK1", "BRICK1", "-", 1}};
  // Sidedef 0, in sector 0's higher ceiling and lower floor, is by turns
  // the front of a two-sided linedef, its back, and a one-sided linedef.
  std::string upper, lower, normal;
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(i);
    if (i % 3 == 2) {
      d.linedefs.push_back({0, 1, 1, 0, 0, 0, -1});
      normal += "E1M1 sidedef 0 (linedef " + n + ", front) normal: missing wall texture (one-sided "
                "linedef)\n";
      continue;
    }
    const bool back = i % 3 == 1;
    d.linedefs.push_back(back ? LineDefRec{0, 1, 4, 0, 0, 1, 0} : LineDefRec{0, 1, 4, 0, 0, 0, 1});
    const std::string label = "E1M1 sidedef 0 (linedef " + n + (back ? ", back)" : ", front)");
    upper += label + " upper: missing wall texture (ceiling 128 on this side, 96 on the other)\n";
    lower += label + " lower: missing wall texture (floor 0 on this side, 16 on the other)\n";
  }
  TempDir dir;
  write_wad(dir / "doom.wad", "IWAD", whole_main(level_lumps("E1M1", d)));
  expect_checks(dir, {{{"-w", "doom.wad", "+mt"}, upper + lower + normal, "", 1},
                      {{"-w", "doom.wad"}, "", "", 0}});
}

// The upper wall of a two-sided line's back side, where the back's ceiling
// is the higher: drawn unless both ceilings are F_SKY1.
TEST(CheckMissing, BackUpperWallAndTheSkyTrick) {
  struct Case {
    const char* what;
    std::string front_ceiling, back_ceiling;  // flats
    std::string front_upper, back_upper;
    bool found;
  };
  const Case cases[] = {
      {"no sky", "CEIL3_5", "CEIL3_5", "-", "-", true},
      {"no sky, the front's upper named", "CEIL3_5", "CEIL3_5", "STARTAN3", "-", true},
      {"no sky, the back's upper named", "CEIL3_5", "CEIL3_5", "-", "STARTAN3", false},
      {"both ceilings sky", "F_SKY1", "F_SKY1", "-", "-", false},
      {"only the back's ceiling sky", "CEIL3_5", "F_SKY1", "-", "-", true},
      {"only the front's ceiling sky", "F_SKY1", "CEIL3_5", "-", "-", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LevelDesc d;
    d.things = {{32, 32, 90, 1, 7}};
    d.vertexes = {{0, 0}, {64, 0}};
    d.sectors = {{0, 96, "FLOOR4_8", c.front_ceiling, 160, 0, 0},
                 {0, 128, "FLOOR4_8", c.back_ceiling, 160, 0, 0}};
    d.sidedefs = {{0, 0, c.front_upper, "-", "-", 0}, {0, 0, c.back_upper, "-", "-", 1}};
    d.linedefs = {{0, 1, 4, 0, 0, 0, 1}};
    TempDir dir;
    write_wad(dir / "doom.wad", "IWAD", whole_main(level_lumps("E1M1", d)));
    const std::string out =
        c.found ? "E1M1 sidedef 1 (linedef 0, back) upper: missing wall texture (ceiling 128 on "
                  "this side, 96 on the other)\n"
                : "";
    expect_checks(dir, {{{"-w", "doom.wad", "+mt"}, out, "", c.found ? 1 : 0},
                        {{"-w", "doom.wad"}, "", "", 0}});
  }
}

// The flats of a file are the names between its own markers: they count
// when a later patch WAD replaces every entry of the file, and a marker left
// open at a file's end opens nothing in the next file.
TEST(CheckDefinitions, FlatMarkersArePerFile) {
  TempDir dir;
  LevelDesc d = room("STARTAN3", "FLOOR4_8");
  d.sectors = {{0, 128, "NEWFLAT", "FLOOR4_8", 160, 0, 0}, {0, 128, "OTHER1", "FLOOR4_8", 160, 0, 0}};
  write_wad(dir / "doom.wad", "IWAD", whole_main(level_lumps("E1M1", d)));
  write_wad(dir / "flats.wad", "PWAD", flat_lumps({"NEWFLAT"}));
  // The same three names, its NEWFLAT outside its markers.
  write_wad(dir / "replace.wad", "PWAD", {{"F_END", ""}, {"NEWFLAT", "x"}, {"F_START", ""}});
  write_wad(dir / "open.wad", "PWAD", {{"FF_START", ""}, {"NEWFLAT", "x"}});
  write_wad(dir / "other.wad", "PWAD", {{"OTHER1", "x"}});
  const std::string newflat = "E1M1 sector 0 floor: unknown flat \"NEWFLAT\"\n";
  const std::string other1 = "E1M1 sector 1 floor: unknown flat \"OTHER1\"\n";
  // replace.wad's F_START is open: the range takes the rest of its file.
  const std::string open_f = "flat range: no F_END or FF_END after \"F_START\"\n";
  // Boom's flats: every file's own markers.
  expect_checks(dir, {
      {{"-engine", "boom", "-w", "doom.wad", "-pw", "other.wad"}, newflat + other1, "", 1},
      {{"-engine", "boom", "-w", "doom.wad", "-pw", "flats.wad"}, other1, "", 1},
      {{"-engine", "boom", "-w", "doom.wad", "-pw", "replace.wad"}, open_f + newflat + other1, "", 1},
      // The later file's names replace every entry of flats.wad, which
      // still gives NEWFLAT.
      {{"-engine", "boom", "-w", "doom.wad", "-file", "flats.wad", "replace.wad"}, open_f + other1, "", 1},
      {{"-engine", "boom", "-w", "doom.wad", "-file", "open.wad", "other.wad"},
       "flat range: no F_END or FF_END after \"FF_START\"\n" + other1, "", 1},
  });
}

}  // namespace
