// The list file as a user gets it: plain, +v and +vl layouts, the sections,
// name order and counting, and the checks of the listing run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "listing.h"
#include "support.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

using listing::announce;
using listing::announce_map;
using listing::console;
using listing::flats;
using listing::list_text;
using listing::run_listing;
using listing::walls;

const int none = 65535;

// 12 sidedefs, 7 linedefs, 2 sectors; lower-case names that join upper-case ones.
LevelDesc example_level() {
  LevelDesc d;
  d.things = {{0, 0, 0, 1, 7}};
  d.sidedefs = {
      {0, 0, "-", "-", "wallstn1", 0},       {0, 0, "BRICK2", "BRICK2", "-", 0},
      {0, 0, "-", "-", "-", 0},              {0, 0, "TRIM3", "TRIM3", "TRIM3", 0},
      {0, 0, "-", "-", "WALLSTN1", 0},       {0, 0, "-", "-", "WALLSTN1", 0},
      {0, 0, "-", "-", "WALLSTN1", 0},       {0, 0, "-", "-", "WALLSTN1", 1},
      {0, 0, "-", "-", "WALLSTN1", 1},       {0, 0, "-", "-", "WALLSTN1", 1},
      {0, 0, "-", "-", "WALLSTN1", 1},       {0, 0, "TRIM3", "-", "WALLSTN1", 1},
  };
  const int sides[7][2] = {{0, 1}, {2, 3}, {4, none}, {5, 6}, {7, none}, {8, 9}, {10, 11}};
  for (int i = 0; i < 7; ++i) d.linedefs.push_back({i, i + 1, 0, 0, 0, sides[i][0], sides[i][1]});
  for (int i = 0; i < 8; ++i) d.vertexes.push_back({i * 64, 0});
  d.sectors = {{0, 128, "FLOOR7", "CEIL1", 160, 0, 0}, {0, 96, "FLOOR7", "floor7", 144, 0, 0}};
  return d;
}

// Writes main.wad (edition from its markers) holding the given levels.
void write_main(const TempDir& dir, int edition, const std::vector<Lump>& levels) {
  write_wad(dir / "main.wad", "IWAD", levels + listing::edition_markers(edition));
}

std::vector<std::string> args_for(int episode, int mission, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"-w", "main.wad", "-e", std::to_string(episode),
                                   "-m", std::to_string(mission)};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), {"-o", "out.txt"});
  return args;
}

const std::string registered_e1m1 = "# Registered DOOM  Textures list for level E1M1: Hangar";
const std::string shareware = "# Shareware DOOM  Textures list for level ";

TEST(ListFileExample, PlainFileWhole) {
  TempDir dir;
  write_main(dir, 1, level_lumps("E1M1", example_level()));
  const auto args = args_for(1, 1);
  const listing::Listing l = run_listing(dir, args);
  EXPECT_EQ(0, l.run.status);
  EXPECT_EQ(console(args, "main.wad") + announce(1, 1, "out.txt"), l.run.out);
  EXPECT_EQ(eol("# KARVEL: Quarnel, ver 2.0\n"
                "# Registered DOOM  Textures list for level E1M1: Hangar\n"
                "\n"
                "Wall Textures\n"
                "=============\n"
                "\n"
                "    2 BRICK2\n"
                "    4 TRIM3\n"
                "    9 WALLSTN1\n"
                "-----\n"
                "   15\n"
                "\n"
                "Flats\n"
                "=====\n"
                "\n"
                "    1 CEIL1\n"
                "    3 FLOOR7\n"
                "-----\n"
                "    4\n"
                "\n"
                "# End of file.\n"),
            l.file);
}

const std::vector<std::string> example_verbose_flats = {
    "    1 CEIL1\t    0C",
    "    3 FLOOR7\t    0F\t    1FC",
};

TEST(ListFileExample, VerboseNameLines) {
  TempDir dir;
  write_main(dir, 1, level_lumps("E1M1", example_level()));
  const listing::Listing l = run_listing(dir, args_for(1, 1, {"+v"}));
  EXPECT_EQ(0, l.run.status);
  EXPECT_EQ(list_text(registered_e1m1,
                      walls({"    2 BRICK2\t    1UL",
                             "    4 TRIM3\t    3ULN   11U",
                             "    9 WALLSTN1\t    0N\t    4N\t    5N\t    6N\t    7N\t    8N\t    9N\t   10N",
                             "\t\t   11N"},
                            "   15") +
                          flats(example_verbose_flats, "    4")),
            l.file);
}

TEST(ListFileExample, VerboseWithLinedefsAloneImpliesVerbose) {
  TempDir dir;
  write_main(dir, 1, level_lumps("E1M1", example_level()));
  const auto args = args_for(1, 1, {"+vl"});
  const listing::Listing l = run_listing(dir, args);
  EXPECT_EQ(0, l.run.status);
  EXPECT_EQ(console(args, "main.wad") + announce(1, 1, "out.txt"), l.run.out);
  EXPECT_EQ(list_text(registered_e1m1,
                      walls({"    2 BRICK2\t    1UL\t=   0-2",
                             "    4 TRIM3\t    3ULN=   1-2\t   11U\t=   6-2",
                             "    9 WALLSTN1\t    0N\t=   0-1\t    4N\t=   2-1\t    5N\t=   3-1\t    6N\t=   3-2",
                             "\t\t    7N\t=   4-1\t    8N\t=   5-1\t    9N\t=   5-2\t   10N\t=   6-1",
                             "\t\t   11N\t=   6-2"},
                            "   15") +
                          flats(example_verbose_flats, "    4")),
            l.file);
}

TEST(ListFileHeader, UserLevelNameReplacesTheTitle) {
  const std::string example_sections = walls({"    2 BRICK2", "    4 TRIM3", "    9 WALLSTN1"}, "   15") +
                                       flats({"    1 CEIL1", "    3 FLOOR7"}, "    4");
  {
    TempDir dir;
    write_main(dir, 2, level_lumps("MAP07", example_level()));
    const std::vector<std::string> args = {"-w", "main.wad", "-m", "7", "-n", "My Level",
                                           "-o", "out.txt"};
    const listing::Listing l = run_listing(dir, args);
    EXPECT_EQ(0, l.run.status);
    EXPECT_EQ(console(args, "main.wad") + announce_map(7, "out.txt"), l.run.out);
    EXPECT_EQ(list_text("# DOOM ][  Textures list for level MAP07: My Level", example_sections),
              l.file);
  }
  {
    TempDir dir;
    write_main(dir, 1, level_lumps("E1M1", example_level()));
    const listing::Listing l = run_listing(dir, args_for(1, 1, {"-n", ""}));
    EXPECT_EQ(0, l.run.status);
    EXPECT_EQ(list_text("# Registered DOOM  Textures list for level E1M1: ", example_sections),
              l.file);
  }
}

TEST(ListFileSections, SwitchesLeaveOutTheirSection) {
  TempDir dir;
  write_main(dir, 0, level_lumps("E1M1", listing::tiny_level()));
  const std::string wall_part = walls({"    1 STARTAN3"}, "    1");
  const std::string flat_part = flats({"    1 CEIL3_5", "    1 FLOOR4_8"}, "    2");
  {
    const listing::Listing l = run_listing(dir, args_for(1, 1, {"-t"}));
    EXPECT_EQ(0, l.run.status);
    EXPECT_EQ(list_text(shareware + "E1M1: Hangar", flat_part), l.file);
  }
  {
    const listing::Listing l = run_listing(dir, args_for(1, 1, {"-f"}));
    EXPECT_EQ(0, l.run.status);
    EXPECT_EQ(list_text(shareware + "E1M1: Hangar", wall_part), l.file);
  }
}

// Failures of the run's own checks, in their order; none makes a file.
TEST(ListFileSections, RunChecksFailInOrderBeforeAnyFile) {
  TempDir dir;
  write_main(dir, 0, level_lumps("E1M1", listing::tiny_level()));
  const struct {
    std::vector<std::string> args;
    const char* message;
    bool announced;
  } cases[] = {
      {{"-w", "main.wad", "-e", "1", "-m", "1", "-t", "-f", "-o", "out.txt"},
       "All Texture lists disabled", false},
      {{"-w", "main.wad", "-e", "1", "-m", "1", "-t", "-f"}, "Textures file name argument missing",
       false},
      {{"-w", "main.wad", "-e", "2", "-m", "1", "-t", "-f"},
       "invalid or missing game episode number (2)", false},
      {{"-w", "main.wad", "-e", "1", "-m", "1", "-o", "nodir/out.txt"},
       "error opening output file \"nodir/out.txt\"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const listing::Listing l = run_listing(dir, c.args);
    EXPECT_EQ(1, l.run.status);
    const std::string path = c.args.back();
    EXPECT_EQ(console(c.args, "main.wad") + (c.announced ? announce(1, 1, path) : "") +
                  framed(c.message),
              l.run.out);
    EXPECT_FALSE(l.made);
    EXPECT_FALSE(fs::exists(dir / "out.txt"));
  }
}

TEST(ListFileSections, LevelThatFailsToLoadLeavesTheFirstLine) {
  TempDir dir;
  write_main(dir, 0, level_lumps("E1M1", listing::tiny_level()));
  const auto args = args_for(1, 2);
  const listing::Listing l = run_listing(dir, args);
  EXPECT_EQ(1, l.run.status);
  EXPECT_EQ(console(args, "main.wad") + announce(1, 2, "out.txt") + framed("level data not found"),
            l.run.out);
  EXPECT_EQ(eol(listing::first_line()), l.file);
}

// Nine linedefs with sidedefs 2i on the right and 2i+1 on the left, and
// names used by 4, 5, 8 and 9 sidedefs, and a run of all-three references.
LevelDesc slots_level() {
  LevelDesc d;
  for (int i = 0; i < 21; ++i) {
    SideDefRec s{0, 0, "-", "-", "-", 0};
    if (i <= 8) s.upper = "NINE";
    if (i <= 7) s.normal = "EIGHT";
    if (i >= 9 && i <= 12) s.lower = "FOUR";
    if (i >= 13 && i <= 17) s.lower = "FIVE";
    if (i == 18 || i == 19) s = {0, 0, "ALL3", "ALL3", "ALL3", 0};
    if (i == 20) s = {0, 0, "ALL3", "-", "-", 0};
    d.sidedefs.push_back(s);
  }
  for (int i = 0; i < 10; ++i) d.linedefs.push_back({0, 1, 0, 0, 0, 2 * i, 2 * i + 1});
  d.linedefs.push_back({0, 1, 0, 0, 0, 20, none});
  d.vertexes = {{0, 0}, {64, 0}};
  d.sectors = {{0, 128, "FLAT", "FLAT", 160, 0, 0}};
  return d;
}

TEST(ListFileLayout, LineHoldsEightReferences) {
  TempDir dir;
  write_main(dir, 0, level_lumps("E1M1", slots_level()));
  const listing::Listing l = run_listing(dir, args_for(1, 1, {"+v"}));
  EXPECT_EQ(0, l.run.status);
  EXPECT_EQ(list_text(shareware + "E1M1: Hangar",
                      walls({"    7 ALL3\t   18ULN   19ULN   20U",
                             "    8 EIGHT\t    0N\t    1N\t    2N\t    3N\t    4N\t    5N\t    6N\t    7N",
                             "    5 FIVE\t   13L\t   14L\t   15L\t   16L\t   17L",
                             "    4 FOUR\t    9L\t   10L\t   11L\t   12L",
                             "    9 NINE\t    0U\t    1U\t    2U\t    3U\t    4U\t    5U\t    6U\t    7U",
                             "\t\t    8U"},
                            "   33") +
                          flats({"    2 FLAT\t    0FC"}, "    2")),
            l.file);
}

TEST(ListFileLayout, LineHoldsFourReferencesWithLinedefs) {
  TempDir dir;
  write_main(dir, 0, level_lumps("E1M1", slots_level()));
  const listing::Listing l = run_listing(dir, args_for(1, 1, {"+vl"}));
  EXPECT_EQ(0, l.run.status);
  EXPECT_EQ(list_text(shareware + "E1M1: Hangar",
                      walls({"    7 ALL3\t   18ULN=   9-1\t   19ULN=   9-2\t   20U\t=  10-1",
                             "    8 EIGHT\t    0N\t=   0-1\t    1N\t=   0-2\t    2N\t=   1-1\t    3N\t=   1-2",
                             "\t\t    4N\t=   2-1\t    5N\t=   2-2\t    6N\t=   3-1\t    7N\t=   3-2",
                             "    5 FIVE\t   13L\t=   6-2\t   14L\t=   7-1\t   15L\t=   7-2\t   16L\t=   8-1",
                             "\t\t   17L\t=   8-2",
                             "    4 FOUR\t    9L\t=   4-2\t   10L\t=   5-1\t   11L\t=   5-2\t   12L\t=   6-1",
                             "    9 NINE\t    0U\t=   0-1\t    1U\t=   0-2\t    2U\t=   1-1\t    3U\t=   1-2",
                             "\t\t    4U\t=   2-1\t    5U\t=   2-2\t    6U\t=   3-1\t    7U\t=   3-2",
                             "\t\t    8U\t=   4-1"},
                            "   33") +
                          flats({"    2 FLAT\t    0FC"}, "    2")),
            l.file);
}

TEST(ListFileLayout, LinedefOfEachSidedef) {
  TempDir dir;
  LevelDesc look;
  for (int i = 0; i < 5; ++i) look.sidedefs.push_back({0, 0, "-", "-", "LOOK", 0});
  look.linedefs = {
      {0, 1, 0, 0, 0, 4, 1},     // 4 right of 0, 1 left of 0
      {0, 1, 0, 0, 0, none, 0},  // 0 left of 1 ...
      {0, 1, 0, 0, 0, 0, none},  // ... and right of 2: the lower linedef wins
      {0, 1, 0, 0, 0, 2, 2},     // 2 on both sides: shown as the right side
  };                             // 3: named by none
  look.vertexes = {{0, 0}, {64, 0}};
  look.sectors = {{0, 128, "FLAT", "FLAT", 160, 0, 0}};
  LevelDesc bare = look;
  bare.linedefs.clear();
  bare.sidedefs.resize(2);
  write_main(dir, 0, level_lumps("E1M1", look) + level_lumps("E1M2", bare));

  const listing::Listing l = run_listing(dir, args_for(1, 1, {"+vl"}));
  EXPECT_EQ(0, l.run.status);
  EXPECT_EQ(list_text(shareware + "E1M1: Hangar",
                      walls({"    5 LOOK\t    0N\t=   1-2\t    1N\t=   0-2\t    2N\t=   3-1\t    3N\t=   ?-?",
                             "\t\t    4N\t=   0-1"},
                            "    5") +
                          flats({"    2 FLAT\t    0FC"}, "    2")),
            l.file);

  const listing::Listing b = run_listing(dir, args_for(1, 2, {"+vl"}));
  EXPECT_EQ(0, b.run.status);
  EXPECT_EQ(list_text(shareware + "E1M2: Nuclear Plant",
                      walls({"    2 LOOK\t    0N\t=   ?-?\t    1N\t=   ?-?"}, "    2") +
                          flats({"    2 FLAT\t    0FC"}, "    2")),
            b.file);
}

// 65536 sidedefs, six of them named, on linedefs whose sidedef numbers lie
// above 32767; 65535 is no sidedef.
LevelDesc wide_level() {
  LevelDesc d;
  d.sidedefs.assign(65536, SideDefRec{0, 0, "-", "-", "-", 0});
  for (int i : {0, 9999, 10000, 39999, 40000, 65535}) d.sidedefs[i].normal = "BIG";
  d.linedefs = {{0, 1, 0, 0, 0, 0, none}, {0, 1, 0, 0, 0, 39999, 40000}, {0, 1, 0, 0, 0, 9999, 10000}};
  d.vertexes = {{0, 0}, {64, 0}};
  d.sectors = {{0, 128, "FLAT", "FLAT", 160, 0, 0}};
  return d;
}

// A level in Hexen's format (a BEHAVIOR lump in the block that holds its
// LINEDEFS, as their file has it) is read as DOOM stores it: under +vl, whose
// linedef numbers are then wrong, one caution on standard error. The run is
// otherwise the run of the same WADs with that lump under another name.
TEST(ListFileLayout, HexenFormatLevelUnderVerbLineIsCautioned) {
  const auto wads = [](const std::string& behavior) {
    return std::pair{
        level_lumps("MAP01", example_level()) + level_lumps("MAP02", example_level()) +
            std::vector<Lump>{{behavior, std::string(16, '\0')}} + listing::edition_markers(2),
        level_lumps("MAP01", listing::tiny_level()) + std::vector<Lump>{{behavior, "x"}}};
  };
  TempDir dir, twin;
  for (const auto& [where, behavior] : {std::pair{&dir, "BEHAVIOR"}, std::pair{&twin, "BEHAVIOX"}}) {
    write_wad(*where / "main.wad", "IWAD", wads(behavior).first);
    write_wad(*where / "hexen.wad", "PWAD", wads(behavior).second);
    write_wad(*where / "things.wad", "PWAD", {{"MAP01", ""}, {"THINGS", ""}});
    write_wad(*where / "lines.wad", "PWAD",
              {{"MAP01", ""}, {"THINGS", ""}, {"LINEDEFS", linedefs(example_level().linedefs)}});
  }
  const auto caution = [](const std::string& level) {
    return "Warning: level " + level + " is in Hexen's format (it has a BEHAVIOR lump): its "
           "linedefs are read as DOOM stores them, so the list's linedef numbers are wrong.\n";
  };
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-m", "2", "+vl"}, caution("MAP02")},
      // BEHAVIOR lies in the next level's block.
      {{"-m", "1", "+vl"}, ""},
      {{"-m", "2", "+v"}, ""},
      {{"-m", "2", "+vl", "-t"}, ""},
      {{"-pw", "hexen.wad", "-m", "1", "+vl"}, caution("MAP01")},
      // The LINEDEFS lump's file decides, not the marker's.
      {{"-pw", "hexen.wad", "-pw", "things.wad", "-m", "1", "+vl"}, caution("MAP01")},
      {{"-pw", "hexen.wad", "-pw", "lines.wad", "-m", "1", "+vl"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-w", "main.wad"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", "out.txt"});
    SCOPED_TRACE(testing::PrintToString(args));
    const listing::Listing l = run_listing(dir, args);
    const listing::Listing other = run_listing(twin, args);
    EXPECT_EQ(eol(c.err), l.run.err);
    EXPECT_EQ("", other.run.err);
    std::string out = other.run.out;
    for (std::size_t at; (at = out.find("BEHAVIOX")) != std::string::npos;) out[at + 7] = 'R';
    EXPECT_EQ(out, l.run.out);
    EXPECT_EQ(other.file, l.file);
    EXPECT_EQ(0, l.run.status);
    EXPECT_EQ(0, other.run.status);
  }
}

TEST(ListFileLayout, FiveDigitObjectsAndSidedefsAbove32767) {
  TempDir dir;
  write_main(dir, 0, level_lumps("E1M1", wide_level()));
  {
    const listing::Listing l = run_listing(dir, args_for(1, 1, {"+v"}));
    EXPECT_EQ(0, l.run.status);
    EXPECT_EQ(list_text(shareware + "E1M1: Hangar",
                        walls({"    6 BIG\t    0N\t 9999N\t 10000N\t 39999N\t 40000N\t 65535N"}, "    6") +
                            flats({"    2 FLAT\t    0FC"}, "    2")),
              l.file);
  }
  {
    const listing::Listing l = run_listing(dir, args_for(1, 1, {"+vl"}));
    EXPECT_EQ(0, l.run.status);
    EXPECT_EQ(list_text(shareware + "E1M1: Hangar",
                        walls({"    6 BIG\t    0N\t=   0-1\t 9999N\t=   2-1\t 10000N\t=   2-2\t 39999N\t=   1-1",
                               "\t\t 40000N\t=   1-2\t 65535N\t=   ?-?"},
                              "    6") +
                            flats({"    2 FLAT\t    0FC"}, "    2")),
              l.file);
  }
}

TEST(ListFileCounts, CountsAndTotalsBeyondSixteenBits) {
  TempDir dir;
  LevelDesc d = listing::tiny_level();
  d.sidedefs.clear();
  // A total of six digits takes the columns it needs.
  for (int i = 0; i < 40000; ++i)
    d.sidedefs.push_back({0, 0, "WALL", i % 2 ? "LOW" : "-", i % 2 ? "B" : "A", 0});
  write_main(dir, 0, level_lumps("E1M1", d));
  const listing::Listing l = run_listing(dir, args_for(1, 1));
  EXPECT_EQ(0, l.run.status);
  EXPECT_EQ(list_text(shareware + "E1M1: Hangar",
                      walls({"20000 A", "20000 B", "20000 LOW", "40000 WALL"}, "100000") +
                          flats({"    1 CEIL3_5", "    1 FLOOR4_8"}, "    2")),
            l.file);
}

// Case, skipped and empty names, 8-character names and byte order.
LevelDesc names_level() {
  LevelDesc d = listing::tiny_level();
  d.sidedefs = {
      {0, 0, "brick", "Brick", "BRICK", 0},
      {0, 0, "-", "-FOO", "", 0},
      {0, 0, "ABCDEFGH", "ABCDEFG", "A_", 0},
      {0, 0, "A1", "AA", "\xe9t", 0},
      {0, 0, std::string("AB\0XYZW", 7), "AB", "ab", 0},
      {0, 0, "-", "-", "-", 0},
  };
  d.sectors = {{0, 128, "-", "-FOO", 160, 0, 0}, {0, 128, "", "Nukage1", 160, 0, 0}};
  return d;
}

TEST(ListFileNames, OrderCaseAndSkippedNames) {
  TempDir dir;
  LevelDesc empty = listing::tiny_level();
  for (SideDefRec& s : empty.sidedefs) s.normal = "-";
  empty.sectors.clear();
  write_main(dir, 0, level_lumps("E1M1", names_level()) + level_lumps("E1M2", empty));
  {
    const listing::Listing l = run_listing(dir, args_for(1, 1));
    EXPECT_EQ(0, l.run.status);
    EXPECT_EQ(list_text(shareware + "E1M1: Hangar",
                        walls({"    1 ", "    1 A1", "    1 AA", "    3 AB", "    1 ABCDEFG",
                               "    1 ABCDEFGH", "    1 A_", "    3 BRICK", "    1 \xe9T"},
                              "   13") +
                            flats({"    1 ", "    1 -", "    1 -FOO", "    1 NUKAGE1"}, "    4")),
              l.file);
  }
  {
    const listing::Listing l = run_listing(dir, args_for(1, 1, {"+v"}));
    EXPECT_EQ(0, l.run.status);
    EXPECT_EQ(list_text(shareware + "E1M1: Hangar",
                        walls({"    1 \t    1N", "    1 A1\t    3U", "    1 AA\t    3L",
                               "    3 AB\t    4ULN", "    1 ABCDEFG\t    2L", "    1 ABCDEFGH\t    2U",
                               "    1 A_\t    2N", "    3 BRICK\t    0ULN", "    1 \xe9T\t    3N"},
                              "   13") +
                            flats({"    1 \t    1F", "    1 -\t    0F", "    1 -FOO\t    0C",
                                   "    1 NUKAGE1\t    1C"},
                                  "    4")),
              l.file);
  }
  {
    const listing::Listing l = run_listing(dir, args_for(1, 2, {"+v"}));
    EXPECT_EQ(0, l.run.status);
    EXPECT_EQ(list_text(shareware + "E1M2: Nuclear Plant", walls({}, "    0") + flats({}, "    0")),
              l.file);
  }
}

TEST(ListFileNames, OnlyTheLettersAToZAreUpperCased) {
  // The bytes beside a to z, and letters behind bytes of 0x80 and up.
  TempDir dir;
  LevelDesc d = listing::tiny_level();
  d.sidedefs = {{0, 0, "`az{", "@[", "\xe1\xfa" "b~", 0}};
  d.sectors = {{0, 128, "a\x7f" "z", "\xc1q_m", 160, 0, 0}};
  write_main(dir, 0, level_lumps("E1M1", d));
  const listing::Listing l = run_listing(dir, args_for(1, 1));
  EXPECT_EQ(0, l.run.status);
  EXPECT_EQ(list_text(shareware + "E1M1: Hangar",
                      walls({"    1 @[", "    1 `AZ{", "    1 \xe1\xfa" "B~"}, "    3") +
                          flats({"    1 A\x7f" "Z", "    1 \xc1Q_M"}, "    2")),
            l.file);
}

TEST(ListFileNames, NamesMetAgainInRunsAndInTheNextList) {
  // Runs of one name in one position, names that change position, and flats
  // named as the last walls were: each use counts once, under its own name.
  struct Case {
    std::vector<SideDefRec> sidedefs;
    std::vector<SectorRec> sectors;
    std::string walls_part;
    std::string flats_part;
  };
  const std::vector<Case> cases = {
      {{{0, 0, "-", "-", "AAA", 0}, {0, 0, "-", "-", "AAA", 0}, {0, 0, "-", "-", "BBB", 0},
        {0, 0, "-", "-", "aaa", 0}},
       {{0, 128, "F", "F", 160, 0, 0}, {0, 128, "F", "G", 160, 0, 0}},
       walls({"    3 AAA\t    0N\t    1N\t    3N", "    1 BBB\t    2N"}, "    4"),
       flats({"    3 F\t    0FC\t    1F", "    1 G\t    1C"}, "    4")},
      {{{0, 0, "AAA", "BBB", "AAA", 0}, {0, 0, "BBB", "AAA", "-", 0}},
       {{0, 128, "AAA", "CCC", 160, 0, 0}, {0, 128, "BBB", "AAA", 160, 0, 0}},
       walls({"    3 AAA\t    0UN\t    1L", "    2 BBB\t    0L\t    1U"}, "    5"),
       flats({"    2 AAA\t    0F\t    1C", "    1 BBB\t    1F", "    1 CCC\t    0C"}, "    4")},
      {{{0, 0, "AAA", "BBB", "CCC", 0}},
       {{0, 128, "AAA", "BBB", 160, 0, 0}, {0, 128, "CCC", "CCC", 160, 0, 0}},
       walls({"    1 AAA\t    0U", "    1 BBB\t    0L", "    1 CCC\t    0N"}, "    3"),
       flats({"    1 AAA\t    0F", "    1 BBB\t    0C", "    2 CCC\t    1FC"}, "    4")},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    TempDir dir;
    LevelDesc d = listing::tiny_level();
    d.sidedefs = cases[i].sidedefs;
    d.sectors = cases[i].sectors;
    write_main(dir, 0, level_lumps("E1M1", d));
    const listing::Listing l = run_listing(dir, args_for(1, 1, {"+v"}));
    EXPECT_EQ(0, l.run.status);
    EXPECT_EQ(list_text(shareware + "E1M1: Hangar", cases[i].walls_part + cases[i].flats_part),
              l.file);
  }
}

TEST(ListFileNames, ThousandsOfSidedefsWithEveryFieldUsedOrNot) {
  // A first thousand and more of sidedefs that use every field, then uses
  // around sidedefs 1024 and 2048: each lands on its own sidedef and position.
  TempDir dir;
  LevelDesc d = listing::tiny_level();
  d.sidedefs.assign(2050, {0, 0, "-", "-", "-", 0});
  for (int i = 0; i < 1024; ++i) d.sidedefs[i] = {0, 0, "FULL", "full", "Full", 0};
  d.sidedefs[1024] = {0, 0, "EDGE", "-", "edge", 0};
  d.sidedefs[2047].lower = "EDGE";
  d.sidedefs[2049] = {0, 0, "EDGE", "EDGE", "EDGE", 0};
  write_main(dir, 0, level_lumps("E1M1", d));
  std::vector<std::string> lines = {"    6 EDGE\t 1024UN\t 2047L\t 2049ULN"};
  for (int i = 0; i < 1024; ++i) {
    std::string number = std::to_string(i);
    number.insert(0, 4 - number.size(), ' ');
    if (i % 8 == 0) lines.push_back(i == 0 ? " 3072 FULL\t" : "\t\t");
    lines.back() += " " + number + "ULN";
  }
  const listing::Listing l = run_listing(dir, args_for(1, 1, {"+v"}));
  EXPECT_EQ(0, l.run.status);
  EXPECT_EQ(list_text(shareware + "E1M1: Hangar",
                      walls(lines, " 3078") +
                          flats({"    1 CEIL3_5\t    0C", "    1 FLOOR4_8\t    0F"}, "    2")),
            l.file);
}

// A level whose sidedefs each use a name of their own, made so that an index
// that picks a slot from the key alone puts them all at one slot, lists as
// fast as one of random names: under the index's former rule each name's
// first use was a walk of all before it (14 s for 32767 names).
TEST(ListFileNames, NamesCraftedToCollideListAsFastAsOthers) {
  TempDir dir;
  const auto list = [&](std::vector<std::string> names) {
    LevelDesc d = listing::tiny_level();
    d.sidedefs.clear();
    for (const std::string& name : names) d.sidedefs.push_back({0, 0, "-", "-", name, 0});
    write_main(dir, 0, level_lumps("E1M1", d));
    std::sort(names.begin(), names.end());
    std::vector<std::string> lines;
    for (const std::string& name : names) lines.push_back("    1 " + name);
    const listing::Listing l = run_listing(dir, args_for(1, 1, {"-f"}), 30);
    EXPECT_FALSE(l.run.timed_out);
    EXPECT_EQ(0, l.run.status);
    EXPECT_TRUE(list_text(shareware + "E1M1: Hangar",
                          walls(lines, std::to_string(names.size()))) == l.file);
    return l.run.seconds;
  };
  const double random = list(random_names(65535));
  for (const CraftedAgainst rule : {CraftedAgainst::multiplier, CraftedAgainst::fixed_seed}) {
    SCOPED_TRACE(static_cast<int>(rule));
    EXPECT_LT(list(crafted_names(65535, rule)), 2 * random + 0.5);
  }
}

// The number as "%<width>d" prints it, for numbers of at most width digits.
std::string padded(int number, std::size_t width) {
  const std::string digits = std::to_string(number);
  return std::string(width > digits.size() ? width - digits.size() : 0, ' ') + digits;
}

TEST(ListFileNames, NameIndexGrowsBeforeItFillsUp) {
  // A list's names are found through an index that is at most half full: 16
  // slots for up to 8 names, doubled by the 9th, the 17th, the 33rd and the
  // 65th. A table that filled up would never end the probe of the next new
  // name. Each level has that many wall textures and flats, one fewer or one
  // more; each wall texture is used by two sidedefs, met apart.
  for (int names : {8, 9, 10, 16, 17, 18, 32, 33, 34, 64, 65, 66}) {
    SCOPED_TRACE(std::to_string(names) + " names");
    TempDir dir;
    LevelDesc d = listing::tiny_level();
    d.sidedefs.clear();
    d.sectors.clear();
    std::vector<std::string> wall_lines, flat_lines;
    for (int i = 0; i < names; ++i) {
      const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
      d.sectors.push_back({0, 128, "F" + number, "F" + number, 160, 0, 0});
      wall_lines.push_back("    2 W" + number + "\t " + padded(i, 4) + "N\t " +
                           padded(i + names, 4) + "N");
      flat_lines.push_back("    2 F" + number + "\t " + padded(i, 4) + "FC");
    }
    for (int i = 0; i < 2 * names; ++i) {
      const int n = i % names;
      d.sidedefs.push_back({0, 0, "-", "-", (n < 10 ? "W0" : "W") + std::to_string(n), 0});
    }
    write_main(dir, 0, level_lumps("E1M1", d));
    const listing::Listing l = run_listing(dir, args_for(1, 1, {"+v"}));
    ASSERT_FALSE(l.run.timed_out);
    EXPECT_EQ(0, l.run.status);
    EXPECT_EQ(list_text(shareware + "E1M1: Hangar",
                        walls(wall_lines, padded(2 * names, 5)) +
                            flats(flat_lines, padded(2 * names, 5))),
              l.file);
  }
}

// Sidedefs that all use ALL3 in their three positions, each on a linedef of
// its own: its right side when its number is even, its left side when odd.
LevelDesc all_three_level(int sides) {
  LevelDesc d = listing::tiny_level();
  d.sidedefs.assign(static_cast<std::size_t>(sides), {0, 0, "ALL3", "ALL3", "ALL3", 0});
  d.linedefs.clear();
  for (int i = 0; i < sides; ++i)
    d.linedefs.push_back({0, 1, 0, 0, 0, i % 2 ? none : i, i % 2 ? i : none});
  d.sectors = {{0, 128, "FLAT", "FLAT", 160, 0, 0}};
  return d;
}

// The wall section of all_three_level: eight references to a line, four
// with their linedefs; no tab follows a reference of all three positions.
std::string all_three_walls(int sides, bool linedefs) {
  const int per_line = linedefs ? 4 : 8;
  std::string line = padded(3 * sides, 5) + " ALL3";
  for (int i = 0; i < sides; ++i) {
    if (i > 0 && i % per_line == 0) line += "\n\t";
    if (linedefs || i % per_line == 0) line += "\t";
    line += " " + padded(i, 4) + "ULN";
    if (linedefs) line += "=" + padded(i, 4) + (i % 2 ? "-2" : "-1");
  }
  return walls({line}, padded(3 * sides, 5));
}

TEST(ListFileLayout, ListsLargerThanTheirBufferAreWhole) {
  // A list block is put together in 64 KiB and written out before a line
  // that might not fit: these lists are three to four times that long.
  TempDir dir;
  write_main(dir, 0, level_lumps("E1M1", all_three_level(12000)) +
                         level_lumps("E1M2", all_three_level(15000)));
  const struct {
    int mission, sides;
    const char* title;
  } levels[] = {{1, 12000, "E1M1: Hangar"}, {2, 15000, "E1M2: Nuclear Plant"}};
  for (const auto& level : levels) {
    for (const char* mode : {"+v", "+vl"}) {
      SCOPED_TRACE(std::to_string(level.sides) + " sidedefs, " + mode);
      const listing::Listing l = run_listing(dir, args_for(1, level.mission, {mode}));
      EXPECT_EQ(0, l.run.status);
      EXPECT_EQ("", l.run.err);
      EXPECT_EQ(list_text(shareware + level.title,
                          all_three_walls(level.sides, std::string(mode) == "+vl") +
                              flats({"    2 FLAT\t    0FC"}, "    2")),
                l.file);
    }
  }
}

#ifndef _WIN32
// A list file that takes no bytes fails the run at its close; a run that
// meets an error of its own first ends with that error, as it would with a
// file that could be written.
TEST(ListFileWrite, FullDiskIsAnErrorAfterTheRunsOwnErrors) {
  TempDir dir;
  std::vector<Lump> lumps = level_lumps("E1M1", listing::tiny_level());
  // E1M2's SIDEDEFS lies past the end of the file.
  const std::vector<Lump> e1m2 = level_lumps("E1M2", listing::tiny_level());
  lumps.insert(lumps.end(), e1m2.begin(), e1m2.end());
  std::string bytes = wad_bytes("IWAD", lumps);
  const std::size_t directory = bytes.size() - 16 * lumps.size();
  const std::size_t e1m2_sidedefs = directory + 16 * 14;
  ASSERT_EQ(name8("SIDEDEFS"), bytes.substr(e1m2_sidedefs + 8, 8));
  bytes.replace(e1m2_sidedefs, 4, le32(static_cast<std::int64_t>(bytes.size())));
  write_file(dir / "main.wad", bytes);
  const struct {
    int mission;
    std::string message;
  } cases[] = {
      {1, "error writing to \"/dev/full\""},
      {2, "error reading from \"main.wad\""},
      {3, "level data not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mission);
    const std::vector<std::string> args = {"-w", "main.wad", "-e", "1", "-m",
                                           std::to_string(c.mission), "-o", "/dev/full"};
    const RunResult r = run_karvel(args, dir.path);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(console(args, "main.wad") + announce(1, c.mission, "/dev/full") + framed(c.message),
              r.out);
  }
}

// An old list that cannot be cut after the new first line (the truncation
// refused, here by strace's fault injection) is emptied all the same: a file
// must never hold the new first line with the rest of the old list.
TEST(ListFileWrite, OldListThatCannotBeCutIsEmptiedAllTheSame) {
  TempDir dir;
  if (run_command({"strace", "-f", "-o", "/dev/null", "true"}, dir.path).status != 0)
    GTEST_SKIP() << "strace cannot trace here";
  write_main(dir, 0, level_lumps("E1M1", listing::tiny_level()));
  std::string old_list = listing::first_line();
  for (int i = 0; i < 12; ++i) old_list += "   17 OLDNAME\t 1234ULN\t=  12-1\n";
  old_list += "# End of file.\n";
  const struct {
    int mission;
    int status;
    std::string expected;
  } cases[] = {
      {1, 0, list_text(shareware + "E1M1: Hangar", listing::tiny_sections())},
      {2, 1, listing::first_line()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mission);
    write_file(dir / "out.txt", old_list);
    // LeakSanitizer cannot run under a tracer: a sanitized program's leak
    // check is left out here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> command = {
        "env", std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0",
        "strace", "-f", "-o", "/dev/null", "-e", "inject=ftruncate:error=EIO"};
    command.insert(command.end(), karvel_command.begin(), karvel_command.end());
    for (const std::string& arg : args_for(1, c.mission)) command.push_back(arg);
    const RunResult r = run_command(command, dir.path);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.expected, read_file(dir / "out.txt"));
  }
}

// A FIFO or a pipe has no end to cut: the list goes out as it is written,
// its first line once.
TEST(ListFileWrite, FifoOrPipeGetsTheListOnce) {
  TempDir dir;
  write_main(dir, 0, level_lumps("E1M1", listing::tiny_level()));
  ASSERT_EQ(0, ::mkfifo((dir.path / "list.fifo").c_str(), 0666));
  const struct {
    const char* what;
    const char* list_file;
    const char* script;  // runs karvel as "$0" "$@"; what the reader got goes to got.txt
  } cases[] = {
      // A cat in the background reads the FIFO; the FIFO opened after the
      // run frees a cat that still waits for a writer.
      {"a FIFO", "list.fifo",
       "cat list.fifo > got.txt & \"$0\" \"$@\"; status=$?; : <>list.fifo; wait; exit $status"},
      // Descriptor 3 is the pipe to cat, named as /dev/fd/3; standard output
      // stays the test's.
      {"a pipe", "/dev/fd/3",
       "exec 4>&1; { \"$0\" \"$@\" 3>&1 1>&4 4>&-; echo $? > status.txt; } | cat > got.txt; "
       "exit $(cat status.txt)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> args = {"-w", "main.wad", "-e", "1", "-m", "1", "-o", c.list_file};
    std::vector<std::string> command = {"sh", "-c", c.script};
    command.insert(command.end(), karvel_command.begin(), karvel_command.end());
    command.insert(command.end(), args.begin(), args.end());
    const RunResult r = run_command(command, dir.path);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(console(args, "main.wad") + announce(1, 1, c.list_file), r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(list_text(shareware + "E1M1: Hangar", listing::tiny_sections()),
              read_file(dir / "got.txt"));
  }
}

// The list file's first write refused (strace's fault injection, at that
// write alone): the run ends with the write error, over an old list or none.
// An old list that cannot be cut either is emptied and written anew, its
// first line again, and that write succeeds: the file is whole.
TEST(ListFileWrite, FirstWriteRefusedIsAnError) {
  TempDir dir;
  if (run_command({"strace", "-f", "-o", "/dev/null", "true"}, dir.path).status != 0)
    GTEST_SKIP() << "strace cannot trace here";
  write_main(dir, 0, level_lumps("E1M1", listing::tiny_level()));
  const std::vector<std::string> args = args_for(1, 1);
  // LeakSanitizer cannot run under a tracer: a sanitized program's leak
  // check is left out here.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const auto traced = [&](const std::vector<std::string>& strace_options) {
    std::vector<std::string> command = {
        "env", std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0",
        "strace", "-f", "-qq"};
    command.insert(command.end(), strace_options.begin(), strace_options.end());
    command.insert(command.end(), karvel_command.begin(), karvel_command.end());
    command.insert(command.end(), args.begin(), args.end());
    return run_command(command, dir.path);
  };

  // Which write of its process writes the list file's first line: counted
  // in a trace, so that the injection hits that one.
  ASSERT_EQ(0, traced({"-o", "trace.txt", "-e", "trace=write", "-e", "signal=none"}).status);
  std::istringstream trace(read_file(dir / "trace.txt"));
  std::map<std::string, int> writes;  // per process id
  int list_write = 0;
  for (std::string line; list_write == 0 && std::getline(trace, line);) {
    const std::string pid = line.substr(0, line.find(' '));
    if (line.find(" write(") == std::string::npos) continue;
    ++writes[pid];
    if (line.find("\"# KARVEL: Quarnel, ver 2.0\\n\"") != std::string::npos) list_write = writes[pid];
  }
  ASSERT_GT(list_write, 0) << read_file(dir / "trace.txt");
  const std::string inject_write =
      "inject=write:error=ENOSPC:when=" + std::to_string(list_write);

  std::string old_list = listing::first_line();
  for (int i = 0; i < 12; ++i) old_list += "   17 OLDNAME\t 1234ULN\t=  12-1\n";
  old_list += "# End of file.\n";
  const std::string whole = list_text(shareware + "E1M1: Hangar", listing::tiny_sections());
  const std::string refused = framed("error writing to \"out.txt\"");
  const struct {
    const char* what;
    bool old;
    std::vector<std::string> injections;
    int status;
    std::string error;  // after the console's lines
  } cases[] = {
      {"no old list", false, {"-e", inject_write}, 1, refused},
      {"an old list", true, {"-e", inject_write}, 1, refused},
      {"an old list that cannot be cut", true,
       {"-e", inject_write, "-e", "inject=ftruncate:error=EIO"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "out.txt");
    if (c.old) write_file(dir / "out.txt", old_list);
    std::vector<std::string> options = {"-o", "/dev/null"};
    options.insert(options.end(), c.injections.begin(), c.injections.end());
    const RunResult r = traced(options);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(console(args, "main.wad") + announce(1, 1, "out.txt") + c.error, r.out);
    if (c.status == 0) {
      EXPECT_EQ(whole, read_file(dir / "out.txt"));
    }
  }
}
#endif

TEST(ListFileWrite, AnEarlierFileIsReplacedWhole) {
  // Old lists longer than the new one, ending as a whole list does: nothing
  // of them may outlast the run, whether it completes or fails after opening.
  TempDir dir;
  write_main(dir, 0, level_lumps("E1M1", listing::tiny_level()));
  std::string old_list;
  while (old_list.size() < 200000) old_list += "   17 OLDNAME\t 1234ULN\t=  12-1\n";
  old_list += "# End of file.\n";
  const struct {
    int mission;
    std::string expected;
  } cases[] = {
      {1, list_text(shareware + "E1M1: Hangar", listing::tiny_sections())},
      {2, eol(listing::first_line())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mission);
    for (const std::string& old : {old_list, std::string("#")}) {
      write_file(dir / "out.txt", old);
      const listing::Listing l = run_listing(dir, args_for(1, c.mission));
      EXPECT_EQ(c.mission == 1 ? 0 : 1, l.run.status);
      EXPECT_EQ(c.expected, l.file);
    }
  }
#ifndef _WIN32
  // A device is written as it is.
  const RunResult r = run_karvel({"-w", "main.wad", "-e", "1", "-m", "1", "-o", "/dev/null"}, dir.path);
  EXPECT_EQ(0, r.status);
#endif
}

// What a racer puts at a path in turn: a hard link to a file, a symbolic
// link (Linux), or nothing.
struct Put {
  fs::path target;
  bool symbolic;
};

// Runs the command while another thread keeps putting those things at the
// path, one after the other, until the command ends.
RunResult run_while_racing(const std::vector<std::string>& command, const fs::path& cwd,
                           const fs::path& path, const std::vector<Put>& puts) {
  struct Racer {
    std::atomic<bool> stop{false};
    std::thread thread;
    ~Racer() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } racer;
  racer.thread = std::thread([&] {
    std::error_code ec;
    while (!racer.stop) {
      for (const Put& put : puts) {
        fs::remove(path, ec);
        if (put.target.empty()) continue;
        if (put.symbolic) fs::create_symlink(put.target, path, ec);
        else fs::create_hard_link(put.target, path, ec);
      }
    }
  });
  return run_command(command, cwd);
}

// A WAD put at the list file's path and other things in turn: whatever lies
// there when the run looks and when it opens, or when it empties an old list
// that cannot be cut (under strace, the cut refused), the WAD is never
// written over. The run writes its list elsewhere or refuses.
TEST(ListFileWrite, WadPutAtThePathDuringTheRunIsNeverWrittenOver) {
  TempDir dir;
  write_main(dir, 0, level_lumps("E1M1", listing::tiny_level()));
  write_wad(dir / "other.wad", "PWAD", {{"EXTRA", "xyz"}});
  const std::string wad = read_file(dir / "other.wad");
  std::string old_list = listing::first_line();
  for (int i = 0; i < 12; ++i) old_list += "   17 OLDNAME\n";
  const std::vector<std::string> args = args_for(1, 1);
  const std::string before = console(args, "main.wad") + announce(1, 1, "out.txt");
  struct Mode {
    const char* what;
    std::vector<std::string> wrapper;
    std::vector<Put> puts;
    int tries;
  };
#ifdef _WIN32
  const std::vector<Mode> modes = {
      {"nothing and the WAD", {}, {{"", false}, {dir / "other.wad", false}}, 60}};
#else
  std::vector<Mode> modes = {
      {"nothing, the WAD and a device", {},
       {{"", false}, {dir / "other.wad", false}, {"/dev/null", true}}, 400},
  };
  const std::vector<std::string> uncut =
      under_strace(dir.path, {"-o", "/dev/null", "-e", "inject=ftruncate:error=EIO"});
  if (!uncut.empty())
    modes.push_back({"an old list that cannot be cut and the WAD", uncut,
                     {{dir / "old.txt", false}, {dir / "other.wad", false}}, 200});
#endif
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.what);
    std::vector<std::string> command = mode.wrapper;
    command.insert(command.end(), karvel_command.begin(), karvel_command.end());
    command.insert(command.end(), args.begin(), args.end());
    for (int run = 0; run < mode.tries && read_file(dir / "other.wad") == wad; ++run) {
      write_file(dir / "old.txt", old_list);
      const RunResult r = run_while_racing(command, dir.path, dir / "out.txt", mode.puts);
      if (r.status == 0) {
        EXPECT_EQ(before, r.out);
      } else {
        EXPECT_TRUE(r.out == before + framed("output file \"out.txt\" would overwrite a WAD file") ||
                    r.out == before + framed("error opening output file \"out.txt\""))
            << r.out;
      }
    }
    EXPECT_EQ(wad, read_file(dir / "other.wad"));
  }
}

TEST(ListFileWrite, OutputNamingAWadIsRefused) {
  TempDir dir;
  write_main(dir, 0, level_lumps("E1M1", listing::tiny_level()));
  fs::copy_file(dir / "main.wad", dir / "DOOM.WAD");
  write_wad(dir / "patch.wad", "PWAD", {{"EXTRA", "xyz"}});
  fs::create_directory(dir / "sub");
  const std::string main_bytes = read_file(dir / "DOOM.WAD");
  const std::string patch_bytes = read_file(dir / "patch.wad");
  const std::string absolute_main = (dir.path / "DOOM.WAD").string();
  const std::string patch_lines = "Loading patch WAD file: patch.wad...\n   [Adding new entry EXTRA]\n";

  std::vector<listing::RefusedOutput> cases = {
      {{"-e", "1", "-m", "1", "-o", "./DOOM.WAD"}, "DOOM.WAD", ""},
      {{"-e", "1", "-m", "1", "-o", "DOOM.WAD"}, "DOOM.WAD", ""},
      {{"-w", "./DOOM.WAD", "-e", "1", "-m", "1", "-o", "sub/../DOOM.WAD"}, "./DOOM.WAD", ""},
      {{"-e", "1", "-m", "1", "-o", absolute_main}, "DOOM.WAD", ""},
      {{"-pw", "patch.wad", "-e", "1", "-m", "1", "-o", "patch.wad"}, "DOOM.WAD", patch_lines},
      {{"-pw", "./patch.wad", "-e", "1", "-m", "1", "-o", "patch.wad"}, "DOOM.WAD",
       "Loading patch WAD file: ./patch.wad...\n   [Adding new entry EXTRA]\n"},
  };
#ifndef _WIN32
  fs::create_symlink("DOOM.WAD", dir / "link.wad");
  fs::create_hard_link(dir / "patch.wad", dir / "hard.wad");
  cases.push_back({{"-e", "1", "-m", "1", "-o", "link.wad"}, "DOOM.WAD", ""});
  cases.push_back({{"-pw", "patch.wad", "-e", "1", "-m", "1", "-o", "hard.wad"}, "DOOM.WAD", patch_lines});
#endif
  listing::expect_refused(cases, dir.path, main_bytes, patch_bytes);

  // Any file that begins as a WAD does is refused, whether the run reads it
  // or not: one file can have identities that no test of them sees through.
  std::vector<listing::RefusedOutput> headers;
  for (const std::string type : {"IWAD", "PWAD"}) {
    const std::string name = type + "-copy.wad";
    write_file(dir / name, type);
    headers.push_back({{"-e", "1", "-m", "1", "-o", name}, "DOOM.WAD", ""});
  }
  listing::expect_refused(headers, dir.path, main_bytes, patch_bytes);
  for (const std::string type : {"IWAD", "PWAD"}) EXPECT_EQ(type, read_file(dir / (type + "-copy.wad")));
  // A file that does not begin so is written over.
  for (const std::string old : {"IWA", "iwad", "PWAd and more", " PWAD"}) {
    SCOPED_TRACE(old);
    write_file(dir / "old.txt", old);
    const listing::Listing over = run_listing(dir, {"-e", "1", "-m", "1", "-o", "old.txt"});
    EXPECT_EQ(0, over.run.status);
    EXPECT_EQ(list_text(shareware + "E1M1: Hangar", listing::tiny_sections()), over.file);
  }

  // A name that only resembles a WAD's is an ordinary output file.
  const std::vector<std::string> args = {"-pw", "patch.wad", "-e", "1", "-m", "1", "-o", "patch.wad.txt"};
  const listing::Listing l = run_listing(dir, args);
  EXPECT_EQ(0, l.run.status);
  EXPECT_EQ(list_text(shareware + "E1M1: Hangar", listing::tiny_sections()), l.file);
}

#ifndef _WIN32
// A symbolic link to nothing names no file yet: the list is written to a new
// file where it points, as an open through the link makes it; a link into a
// folder that is not there fails as that open does.
TEST(ListFileWrite, SymbolicLinkToNothingMakesItsTarget) {
  TempDir dir;
  write_main(dir, 0, level_lumps("E1M1", listing::tiny_level()));
  fs::create_symlink("target.txt", dir / "link.txt");
  fs::create_symlink("none/target.txt", dir / "nowhere.txt");
  const listing::Listing l = run_listing(dir, args_for(1, 1, {}));
  for (const auto& [link, status] : {std::pair{"link.txt", 0}, std::pair{"nowhere.txt", 1}}) {
    SCOPED_TRACE(link);
    std::vector<std::string> args = {"-w", "main.wad", "-e", "1", "-m", "1", "-o", link};
    const RunResult r = run_karvel(args, dir.path);
    EXPECT_EQ(status, r.status);
    EXPECT_EQ(console(args, "main.wad") + announce(1, 1, link) +
                  (status == 0 ? "" : framed("error opening output file \"" + std::string(link) + "\"")),
              r.out);
  }
  EXPECT_EQ(l.file, read_file(dir / "target.txt"));
}
#endif

// The guard reads an existing file through the open that writes it: a file
// that cannot be opened for reading and writing is refused, never written
// over unseen, whatever it holds; one that can be read though not written
// is still named as the WAD it is.
#ifndef _WIN32
TEST(ListFileWrite, FileThatCannotBeReadIsNeverWrittenOver) {
  TempDir dir;
  // Root reads any file: the run goes without the capabilities that let it.
  const std::vector<std::string> no_override = without_file_override(dir.path);
  if (no_override.empty()) GTEST_SKIP() << "setpriv cannot drop the capabilities here";
  write_main(dir, 0, level_lumps("E1M1", listing::tiny_level()));
  const std::string old_list = listing::first_line() + "   17 OLDNAME\n# End of file.\n";
  const std::string whole = list_text(shareware + "E1M1: Hangar", listing::tiny_sections());
  const struct {
    const char* name;
    bool exists;
    std::string bytes;
    unsigned mode;
    int status;
    std::string message;  // "": the list is written
  } cases[] = {
      {"other.wad", true, std::string("PWAD\x01\0\0\0\x0c\0\0\0", 12), 0222, 1,
       "error opening output file \"other.wad\""},
      {"iwad.wad", true, "IWAD", 0222, 1, "error opening output file \"iwad.wad\""},
      {"old.txt", true, old_list, 0222, 1, "error opening output file \"old.txt\""},
      {"readonly.wad", true, "PWAD", 0444, 1, "output file \"readonly.wad\" would overwrite a WAD file"},
      {"readonly.txt", true, old_list, 0444, 1, "error opening output file \"readonly.txt\""},
      {"both.txt", true, old_list, 0666, 0, ""},
      {"new.txt", false, "", 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.exists) {
      write_file(dir / c.name, c.bytes);
      ASSERT_EQ(0, ::chmod((dir / c.name).c_str(), c.mode));
    }
    const std::vector<std::string> args = {"-w", "main.wad", "-e", "1", "-m", "1", "-o", c.name};
    std::vector<std::string> command = no_override;
    command.insert(command.end(), karvel_command.begin(), karvel_command.end());
    command.insert(command.end(), args.begin(), args.end());
    const RunResult r = run_command(command, dir.path);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(console(args, "main.wad") + announce(1, 1, c.name) +
                  (c.message.empty() ? "" : framed(c.message)),
              r.out);
    ASSERT_EQ(0, ::chmod((dir / c.name).c_str(), 0644));
    EXPECT_EQ(c.message.empty() ? whole : c.bytes, read_file(dir / c.name));
  }
}

// The guard's read failing (strace's fault injection, on the list file's
// reads alone) refuses the file too.
TEST(ListFileWrite, GuardsReadFailingIsRefused) {
  TempDir dir;
  if (run_command({"strace", "-f", "-o", "/dev/null", "true"}, dir.path).status != 0)
    GTEST_SKIP() << "strace cannot trace here";
  write_main(dir, 0, level_lumps("E1M1", listing::tiny_level()));
  const std::string old_list = listing::first_line() + "   17 OLDNAME\n# End of file.\n";
  write_file(dir / "out.txt", old_list);
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> command = {
      "env", std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0",
      "strace", "-f", "-o", "/dev/null", "-P", "out.txt", "-e", "inject=pread64:error=EIO"};
  command.insert(command.end(), karvel_command.begin(), karvel_command.end());
  const std::vector<std::string> args = args_for(1, 1);
  command.insert(command.end(), args.begin(), args.end());
  const RunResult r = run_command(command, dir.path);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(console(args, "main.wad") + announce(1, 1, "out.txt") +
                framed("error opening output file \"out.txt\""),
            r.out);
  EXPECT_EQ(old_list, read_file(dir / "out.txt"));
}
#else
// Another program holds the file open with reading shared out: karvel can
// neither read nor write it, and refuses it rather than writing over it.
TEST(ListFileWrite, FileHeldWithReadingSharedOutIsNeverWrittenOver) {
  TempDir dir;
  write_main(dir, 0, level_lumps("E1M1", listing::tiny_level()));
  const std::string old_list = eol(listing::first_line() + "   17 OLDNAME\n# End of file.\n");
  for (const std::string name : {"other.wad", "old.txt"}) {
    SCOPED_TRACE(name);
    const std::string before = name == "other.wad" ? std::string("PWAD\0\0\0\0\x0c\0\0\0", 12) : old_list;
    write_file(dir / name, before);
    const HANDLE held = CreateFileW((dir.path / name).wstring().c_str(), GENERIC_READ, FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    const std::vector<std::string> args = {"-w", "main.wad", "-e", "1", "-m", "1", "-o", name};
    const RunResult r = run_karvel(args, dir.path);
    CloseHandle(held);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(console(args, "main.wad") + announce(1, 1, name) +
                  framed("error opening output file \"" + name + "\""),
              r.out);
    EXPECT_EQ(before, read_file(dir / name));
  }
  // Held with reading shared, the file is read and written over as ever.
  write_file(dir / "shared.txt", old_list);
  const HANDLE held = CreateFileW((dir.path / "shared.txt").wstring().c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  const RunResult r = run_karvel({"-w", "main.wad", "-e", "1", "-m", "1", "-o", "shared.txt"}, dir.path);
  CloseHandle(held);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(list_text(shareware + "E1M1: Hangar", listing::tiny_sections()), read_file(dir / "shared.txt"));
  // A device is opened as before.
  const std::vector<std::string> nul = {"-w", "main.wad", "-e", "1", "-m", "1", "-o", "NUL"};
  const RunResult device = run_karvel(nul, dir.path);
  EXPECT_EQ(0, device.status);
  EXPECT_EQ(console(nul, "main.wad") + announce(1, 1, "NUL"), device.out);
}
#endif

}  // namespace
