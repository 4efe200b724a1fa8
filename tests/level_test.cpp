// Level numbers per edition, level titles, and the loading of one level's records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture.h"
#include "level.h"
#include "listing.h"
#include "options.h"
#include "support.h"
#include "wad.h"

namespace {

using listing::announce;
using listing::announce_map;
using listing::console;
using listing::flats;
using listing::list_text;
using listing::run_listing;
using listing::walls;

// One run of a level number against a main WAD of one edition. A null
// episode or mission is left off the command line.
struct EditionCase {
  // The number that game_edition takes for the detected game. The test doesn't set it:
  // edition_markers supplies the lumps by which the run has to arrive at it, and the header in the
  // list file then shows that it did.
  int edition;
  // Text and not a number, so that a row can tell an absent option from "0". Both become 0 in the
  // test's own arithmetic, and the rows expect a missing number to be reported as 0 in the
  // message.
  const char* episode;
  const char* mission;
  const char* message;  // the framed message, or null when the level is listed
  const char* header;   // line 2 of the list file when the level is listed
};

// The rows also pin the order of the checks. Episode 9 with mission 99 in edition 1 must complain
// of the episode, so that is judged before the mission; in edition 18 the same pair must complain
// of the version, which comes before both. The limits depend on the episode too: edition 17 takes
// E4M1 but not E4M2, and edition 20 ends at E6M3.
const EditionCase edition_cases[] = {
    {0, "1", "1", nullptr, "# Shareware DOOM  Textures list for level E1M1: Hangar"},
    {0, "1", "9", nullptr, "# Shareware DOOM  Textures list for level E1M9: Military Base"},
    {0, "2", "1", "invalid or missing game episode number (2)", nullptr},
    {0, nullptr, "1", "invalid or missing game episode number (0)", nullptr},
    {0, "1", "10", "invalid or missing game mission number (10)", nullptr},
    {0, "1", nullptr, "invalid or missing game mission number (0)", nullptr},

    {1, "3", "9", nullptr, "# Registered DOOM  Textures list for level E3M9: Warrens"},
    {1, "2", "5", nullptr, "# Registered DOOM  Textures list for level E2M5: Command Center"},
    {1, "4", "1", "invalid or missing game episode number (4)", nullptr},
    {1, "9", "99", "invalid or missing game episode number (9)", nullptr},
    {1, "-1", "1", "invalid or missing game episode number (-1)", nullptr},
    {1, "3", "10", "invalid or missing game mission number (10)", nullptr},

    {2, nullptr, "32", nullptr, "# DOOM ][  Textures list for level MAP32: Grosse"},
    {2, "0", "1", nullptr, "# DOOM ][  Textures list for level MAP01: Entryway"},
    {2, nullptr, "11", nullptr, "# DOOM ][  Textures list for level MAP11: 'O' of Destruction!"},
    {2, nullptr, "33", "invalid or missing game mission number (33)", nullptr},
    {2, nullptr, nullptr, "invalid or missing game mission number (0)", nullptr},
    {2, "1", "1", "invalid or missing game episode number (1)", nullptr},
    {2, nullptr, "-3", "invalid or missing game mission number (-3)", nullptr},

    {4, "4", "9", nullptr, "# Ultimate DOOM  Textures list for level E4M9: Fear"},
    {4, "1", "1", nullptr, "# Ultimate DOOM  Textures list for level E1M1: Hangar"},
    {4, "5", "1", "invalid or missing game episode number (5)", nullptr},
    {4, "4", "10", "invalid or missing game mission number (10)", nullptr},
    {4, nullptr, "9", "invalid or missing game episode number (0)", nullptr},

    {16, "1", "1", nullptr, "# Shareware Heretic  Textures list for level E1M1: The Docks"},
    {16, "2", "1", "invalid or missing game episode number (2)", nullptr},
    {16, "1", "10", "invalid or missing game mission number (10)", nullptr},

    {17, "4", "1", nullptr, "# Registered Heretic  Textures list for level E4M1: American's Legacy"},
    {17, "3", "9", nullptr, "# Registered Heretic  Textures list for level E3M9: The Aquifer"},
    {17, "4", "2", "invalid or missing game mission number (2)", nullptr},
    {17, "4", nullptr, "invalid or missing game mission number (0)", nullptr},
    {17, "5", "1", "invalid or missing game episode number (5)", nullptr},
    {17, "0", "1", "invalid or missing game episode number (0)", nullptr},

    {20, "4", "1", nullptr, "# Heretic: SotSR  Textures list for level E4M1: Catafalque"},
    {20, "6", "3", nullptr, "# Heretic: SotSR  Textures list for level E6M3: American's Legacy"},
    {20, "5", "9", nullptr, "# Heretic: SotSR  Textures list for level E5M9: Skein of D'Sparil"},
    {20, "6", "4", "invalid or missing game mission number (4)", nullptr},
    {20, "7", "1", "invalid or missing game episode number (7)", nullptr},
    {20, "5", "10", "invalid or missing game mission number (10)", nullptr},

    {18, "1", "1", "unsupported game version (18)", nullptr},
    {18, nullptr, "1", "unsupported game version (18)", nullptr},
    {18, "9", "99", "unsupported game version (18)", nullptr},
};

// Edition 2 ignores the episode and pads the mission to two digits, so 1 gives MAP01 and 32 gives
// MAP32. The other editions join both numbers unpadded, as in E4M9.
std::string marker_name(int edition, int episode, int mission) {
  if (edition == 2) return (mission < 10 ? "MAP0" : "MAP") + std::to_string(mission);
  return "E" + std::to_string(episode) + "M" + std::to_string(mission);
}

// Each row gets its own directory and main WAD, runs the whole program once, and is compared on
// exit status, console text and list file. A new row needs no code as long as edition_markers
// knows its edition.
TEST(LevelNumberRun, EveryEditionJudgesItsLevels) {
  for (const EditionCase& c : edition_cases) {
    const int episode = c.episode ? std::atoi(c.episode) : 0;
    const int mission = c.mission ? std::atoi(c.mission) : 0;
    SCOPED_TRACE("edition " + std::to_string(c.edition) + " episode " + std::to_string(episode) +
                 " mission " + std::to_string(mission));
    TempDir dir;
    // A listed level must be there; a rejected one is judged before any lookup.
    const std::string marker = c.message ? "E1M1" : marker_name(c.edition, episode, mission);
    std::vector<Lump> lumps = level_lumps(marker, listing::tiny_level());
    // The level already brought its own marker, so that name is skipped here; otherwise the
    // directory would hold it twice, the second time with no level lumps of its own.
    for (const Lump& m : listing::edition_markers(c.edition))
      if (m.name != marker) lumps.push_back(m);
    write_wad(dir / "main.wad", "IWAD", lumps);

    std::vector<std::string> args = {"-w", "main.wad"};
    // The test for null has to come before the insert, because building a std::string from a null
    // pointer is undefined behaviour.
    if (c.episode) args.insert(args.end(), {"-e", c.episode});
    if (c.mission) args.insert(args.end(), {"-m", c.mission});
    args.insert(args.end(), {"-o", "out.txt"});
    const listing::Listing l = run_listing(dir, args);

    // A rejected number must leave no list file at all, which holds only while the program judges
    // the level before it creates the output. Compare the damaged WADs further down, where the
    // file exists and already has its first line.
    if (c.message) {
      EXPECT_EQ(1, l.run.status);
      EXPECT_EQ(console(args, "main.wad") + framed(c.message), l.run.out);
      EXPECT_FALSE(l.made);
    } else {
      EXPECT_EQ(0, l.run.status);
      // The announcement for edition 2 is built from the mission alone, so the row that passes "-e
      // 0" expects the same kind of text as the rows without an episode.
      EXPECT_EQ(console(args, "main.wad") + (c.edition == 2 ? announce_map(mission, "out.txt")
                                                          : announce(episode, mission, "out.txt")),
                l.run.out);
      EXPECT_EQ(list_text(c.header, listing::tiny_sections()), l.file);
    }
  }
}

// Restores the edition that the title tests set.
struct EditionScope {
  explicit EditionScope(GameEdition e) { game_edition = e; }
  // Sets 0 and not the value found by the constructor, so scopes must not be nested: the end of an
  // inner one would leave 0 for the rest of the outer one.
  ~EditionScope() { game_edition = 0; }
};

// Indexed by episode and mission, both less one: E2M5 is doom_titles[1][4], "Command Center". The
// texts are kept here apart from the program's own table, so a change to a title there has to be
// repeated here.
const char* const doom_titles[4][9] = {
    {"Hangar", "Nuclear Plant", "Toxic Refinery", "Command Control", "Phobos Lab",
     "Central Processing", "Computer Station", "Phobos Anomaly", "Military Base"},
    {"Deimos Anomaly", "Containment Area", "Refinery", "Deimos Lab", "Command Center",
     "Halls of the Damned", "Spawning Vats", "Tower of Babel", "Fortress of Mystery"},
    {"Hell Keep", "Slough of Despair", "Pandemonium", "House of Pain", "Unholy Cathedral",
     "Mt. Erebus", "Limbo", "Dis", "Warrens"},
    {"Hell Beneath", "Perfect Hatred", "Sever The Wicked", "Unruly Evil", "They Will Repent",
     "Against Thee Wickedly", "And Hell Followed", "Unto The Cruel", "Fear"},
};

// Indexed by mission less one, so MAP11 is entry 10, "'O' of Destruction!", and the last two
// entries belong to MAP31 and MAP32.
const char* const doom2_titles[32] = {
    "Entryway", "Underhalls", "The Gantlet", "The Focus", "The Waste Tunnels", "The Crusher",
    "Dead Simple", "Tricks and Traps", "The Pit", "Refueling Base", "'O' of Destruction!",
    "The Factory", "Downtown", "The Inmost Dens", "Industrial Zone", "Suburbs", "Tenements",
    "The Courtyard", "The Citadel", "Gotcha!", "Nirvana", "The Catacombs", "Barrels o' Fun",
    "The Chasm", "Bloodfalls", "The Abandoned Mines", "Monster Condo", "The Spirit World",
    "The Living End", "Icon of Sin", "Wolfenstein", "Grosse",
};

// The sixth row has three names, and the language fills its other six places with null pointers. A
// loop over this table must therefore stop at mission 3 in episode 6.
const char* const heretic_titles[6][9] = {
    {"The Docks", "The Dungeons", "The Gatehouse", "The Guard Tower", "The Citadel",
     "The Cathedral", "The Crypts", "Hell's Maw", "The Graveyard"},
    {"The Crater", "The Lava Pits", "The River of Fire", "The Ice Grotto", "The Catacombs",
     "The Labyrinth", "The Great Hall", "The Portals of Chaos", "The Glacier"},
    {"The Storehouse", "The Cesspool", "The Confluence", "The Azure Fortress",
     "The Ophidian Lair", "The Halls of Fear", "The Chasm", "D'Sparil's Keep", "The Aquifer"},
    {"Catafalque", "Blockhouse", "Ambulatory", "Sepulcher", "Great Stair",
     "Halls of the Apostate", "Ramparts of Perdition", "Shattered Bridge", "Mausoleum"},
    {"Ochre Cliffs", "Rapids", "Quay", "Courtyard", "Hydratyr", "Colonnade", "Foetid Manse",
     "Field of Judgement", "Skein of D'Sparil"},
    {"Raven's Lair", "The Water Shrine", "American's Legacy"},
};

// Asks for all four episodes even in edition 0, where the run test has episode 2 rejected.
// level_title is thus expected to look a title up without judging whether the edition has that
// level.
TEST(LevelTitle, DoomTableServesAllThreeDoomEditions) {
  for (GameEdition edition : {0, 1, 4}) {
    EditionScope scope(edition);
    for (int e = 1; e <= 4; ++e)
      for (int m = 1; m <= 9; ++m)
        EXPECT_STREQ(doom_titles[e - 1][m - 1], level_title(e, m))
            << "edition " << edition << " E" << e << "M" << m;
  }
}

// Edition 2 has no episodes, so 0 is passed, the value that an absent "-e" also stands for in the
// run test.
TEST(LevelTitle, DoomTwoTableByMission) {
  EditionScope scope(2);
  for (int m = 1; m <= 32; ++m) EXPECT_STREQ(doom2_titles[m - 1], level_title(0, m)) << "MAP" << m;
}

TEST(LevelTitle, HereticTableAndRegisteredEpisodeFour) {
  for (GameEdition edition : {16, 17, 20}) {
    EditionScope scope(edition);
    for (int e = 1; e <= 6; ++e)
      for (int m = 1; m <= (e == 6 ? 3 : 9); ++m) {
        // Edition 17 differs from the table in this one place: E4M1 is "Catafalque" in edition 20
        // but "American's Legacy" here, the title that edition 20 gives to E6M3. It is checked by
        // itself after the loop.
        if (edition == 17 && e == 4 && m == 1) continue;
        EXPECT_STREQ(heretic_titles[e - 1][m - 1], level_title(e, m))
            << "edition " << edition << " E" << e << "M" << m;
      }
  }
  // The scope inside the loop has ended by now and set the edition back to 0, so 17 has to be set
  // again for this last check.
  EditionScope scope(17);
  EXPECT_STREQ("American's Legacy", level_title(4, 1));
}

// In-process loading: the arrays as the loader leaves them.
class LevelGeometryLoad : public testing::Test {
 protected:
  // The level, the WAD data, the edition and the settings are globals shared by the tests of this
  // process. Clearing them before as well as after a test keeps it independent of what ran
  // earlier, including run tests that don't use this fixture.
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    // The level is freed before the WAD data, so that level.marker, which leads to a lump's
    // directory entry, is already null when that data goes.
    free_level();
    release_wad_data();
    game_edition = 0;
    settings = Settings{};
  }
  // Takes the loader's own two steps without a command line: the main WAD has to be loaded first,
  // since load_level looks for the marker and the lumps in its directory. Nothing here catches a
  // failure, so the fixture is for WADs that load; the damaged ones go through run_listing.
  void load(const std::vector<Lump>& lumps, int episode, int mission) {
    write_wad(dir / "main.wad", "IWAD", lumps);
    path = (dir / "main.wad").string();
    load_main_wad(path.c_str());
    load_level(static_cast<std::int16_t>(episode), static_cast<std::int16_t>(mission));
  }
  TempDir dir;
  // A member and not a local of load, so that the pointer given to load_main_wad stays valid for
  // the whole test and through TearDown, whether or not the loader keeps it.
  std::string path;
};

// The length is given because a name of eight characters, such as BIGDOOR1, fills the field and
// leaves no room for a terminating zero. The result keeps the padding, so it has to be compared
// with name8 and not with a bare literal.
std::string name_of(const char (&field)[8]) { return std::string(field, 8); }

// Five vertices are written, but the linedefs use numbers 1, 3 and 4 only. Vertices 0 and 2 must
// go, and the others move up: 1 becomes 0, 3 becomes 1 and 4 becomes 2.
TEST_F(LevelGeometryLoad, KeepsUsedVerticesInLumpOrderAndRenumbersLinedefs) {
  LevelDesc d;
  d.things = {{-32, 64, 270, 3004, 7}};
  d.vertexes = {{0, 0}, {10, -10}, {20, 20}, {-30, 30}, {40, -40}};
  // The values run in the order start, end, flags, special, tag, right and left sidedef. They
  // differ from field to field where possible, so that a loader that mixes up two fields is
  // noticed.
  d.linedefs = {
      {1, 3, 1, 11, 21, 0, -1},  // second to fourth vertex
      {4, 1, 4, 0, 0, 1, 2},     // fifth to second
      {3, 3, 0, 0, 0, 2, -1},    // one vertex at both ends
  };
  // The three names are upper, lower and normal texture in that order, after the two offsets and
  // before the sector number. "-" is kept as a name by the loader; leaving it out is a matter for
  // the listing.
  d.sidedefs = {{-8, 16, "BIGDOOR1", "-", "step2", 0},
                {0, 0, "-", "SUPPORT3", "-", 1},
                {1, 2, "-", "-", "STARTAN3", 0}};
  d.sectors = {{-16, 216, "FLOOR4_8", "CEIL3_5", 255, 9, 3},
               {0, 72, "NUKAGE1", "F_SKY1", 128, 0, 0}};
  load(level_lumps("E1M1", d), 1, 1);

  ASSERT_EQ(3u, level.vertices.size());
  EXPECT_EQ(10, level.vertices[0].x);
  EXPECT_EQ(-10, level.vertices[0].y);
  EXPECT_EQ(-30, level.vertices[1].x);
  EXPECT_EQ(30, level.vertices[1].y);
  EXPECT_EQ(40, level.vertices[2].x);
  EXPECT_EQ(-40, level.vertices[2].y);

  ASSERT_EQ(3u, level.linedefs.size());
  // The renumbering traced: linedef 0 from 1 and 3 to 0 and 1, linedef 1 from 4 and 1 to 2 and 0.
  // Linedef 2 has vertex 3 at both ends, and both must become 1, so marking a vertex twice may not
  // count it twice.
  EXPECT_EQ(0, level.linedefs[0].start_vertex);
  EXPECT_EQ(1, level.linedefs[0].end_vertex);
  EXPECT_EQ(2, level.linedefs[1].start_vertex);
  EXPECT_EQ(0, level.linedefs[1].end_vertex);
  EXPECT_EQ(1, level.linedefs[2].start_vertex);
  EXPECT_EQ(1, level.linedefs[2].end_vertex);
  EXPECT_EQ(1, level.linedefs[0].flags);
  EXPECT_EQ(11, level.linedefs[0].special);
  EXPECT_EQ(21, level.linedefs[0].tag);
  EXPECT_EQ(0, level.linedefs[0].right_sidedef);
  // An absent left side stays -1 and is not an index; code that follows left_sidedef has to test
  // for it first.
  EXPECT_EQ(-1, level.linedefs[0].left_sidedef);
  EXPECT_EQ(2, level.linedefs[1].left_sidedef);

  ASSERT_EQ(1u, level.things.size());
  EXPECT_EQ(-32, level.things[0].x);
  EXPECT_EQ(64, level.things[0].y);
  EXPECT_EQ(270, level.things[0].angle);
  EXPECT_EQ(3004, level.things[0].type);
  EXPECT_EQ(7, level.things[0].flags);

  ASSERT_EQ(3u, level.sidedefs.size());
  EXPECT_EQ(-8, level.sidedefs[0].x_offset);
  EXPECT_EQ(16, level.sidedefs[0].y_offset);
  EXPECT_EQ(name8("BIGDOOR1"), name_of(level.sidedefs[0].upper_texture));
  EXPECT_EQ(name8("-"), name_of(level.sidedefs[0].lower_texture));
  EXPECT_EQ(name8("step2"), name_of(level.sidedefs[0].normal_texture));
  EXPECT_EQ(name8("SUPPORT3"), name_of(level.sidedefs[1].lower_texture));
  EXPECT_EQ(1, level.sidedefs[1].sector);

  ASSERT_EQ(2u, level.sectors.size());
  EXPECT_EQ(-16, level.sectors[0].floor_height);
  EXPECT_EQ(216, level.sectors[0].ceiling_height);
  EXPECT_EQ(name8("FLOOR4_8"), name_of(level.sectors[0].floor_flat));
  EXPECT_EQ(name8("CEIL3_5"), name_of(level.sectors[0].ceiling_flat));
  EXPECT_EQ(255, level.sectors[0].light_level);
  EXPECT_EQ(9, level.sectors[0].special);
  EXPECT_EQ(3, level.sectors[0].tag);
  EXPECT_EQ(name8("F_SKY1"), name_of(level.sectors[1].ceiling_flat));

  ASSERT_NE(nullptr, level.marker);
  EXPECT_EQ(name8("E1M1"), name_of(level.marker->lump->name));
  EXPECT_STREQ("Hangar", level.title);

  // The second call meets an already empty level and must change nothing. The fixture relies on
  // this as well, since its TearDown frees the level once more.
  free_level();
  free_level();
  EXPECT_TRUE(level.things.empty() && level.linedefs.empty() && level.sidedefs.empty() &&
              level.vertices.empty() && level.sectors.empty());
  EXPECT_EQ(nullptr, level.marker);
  EXPECT_EQ(nullptr, level.title);
}

// SetUp has just cleared everything and no WAD is loaded, so this covers the calls that find
// neither a marker nor any records.
TEST_F(LevelGeometryLoad, FreeingBeforeAnyLoadLeavesItEmpty) {
  free_level();
  free_level();
  EXPECT_TRUE(level.things.empty() && level.linedefs.empty() && level.sidedefs.empty() &&
              level.vertices.empty() && level.sectors.empty());
  EXPECT_EQ(nullptr, level.marker);
}

// With three vertices the valid numbers are 0 to 2; the linedefs use 0 and 2, so vertex 1 is
// dropped and 2 becomes 1. Numbers from 3 up must be kept as they are and must not be used as an
// index while marking. They also remain out of range afterwards, because the array of kept
// vertices is never longer than the lump's.
TEST_F(LevelGeometryLoad, VertexNumbersOutOfRangeMarkNothingAndStay) {
  LevelDesc d = listing::tiny_level();
  d.vertexes = {{1, 1}, {2, 2}, {3, 3}};
  d.linedefs = {
      {0, 65535, 0, 0, 0, 0, -1},
      {7, 2, 0, 0, 0, 0, -1},
      {65534, 0, 0, 0, 0, 0, -1},
      {3, 32767, 0, 0, 0, 0, -1},
  };
  load(level_lumps("E1M1", d), 1, 1);

  ASSERT_EQ(2u, level.vertices.size());
  EXPECT_EQ(1, level.vertices[0].x);
  EXPECT_EQ(3, level.vertices[1].x);
  ASSERT_EQ(4u, level.linedefs.size());
  EXPECT_EQ(0, level.linedefs[0].start_vertex);
  // The fields are signed 16-bit, so 65535 reads back as -1 and 65534 as -2. Code that uses a
  // vertex number after loading has to check both ends of the range.
  EXPECT_EQ(-1, level.linedefs[0].end_vertex);
  EXPECT_EQ(7, level.linedefs[1].start_vertex);
  EXPECT_EQ(1, level.linedefs[1].end_vertex);
  EXPECT_EQ(-2, level.linedefs[2].start_vertex);
  EXPECT_EQ(0, level.linedefs[2].end_vertex);
  // 3 equals the number of vertices in the lump and is the first number out of range, the case
  // that a comparison off by one would let through.
  EXPECT_EQ(3, level.linedefs[3].start_vertex);
  EXPECT_EQ(32767, level.linedefs[3].end_vertex);
}

TEST_F(LevelGeometryLoad, NoVertexLumpLeavesLinedefsAsRead) {
  std::vector<Lump> lumps = level_lumps("E1M1", listing::tiny_level());
  // The position depends on the layout that level_lumps produces: the marker at 0, then THINGS,
  // LINEDEFS, SIDEDEFS and VERTEXES, with SECTORS at 8. The tests that use fixed positions break
  // if that layout changes.
  lumps.erase(lumps.begin() + 4);  // VERTEXES
  load(lumps, 1, 1);
  EXPECT_TRUE(level.vertices.empty());
  ASSERT_EQ(1u, level.linedefs.size());
  // With no vertices there is nothing to renumber, so the linedef keeps the 0 and 1 of its record
  // even though both now point outside the empty array.
  EXPECT_EQ(0, level.linedefs[0].start_vertex);
  EXPECT_EQ(1, level.linedefs[0].end_vertex);
}

// 40000 is past 32767, so a count or loop variable held in a signed 16-bit type would fail here.
// Entry 32768 is checked because it is the first that such an index can't reach.
TEST_F(LevelGeometryLoad, FortyThousandSidedefsLoadWhole) {
  LevelDesc d = listing::tiny_level();
  d.sidedefs.clear();
  for (int i = 0; i < 40000; ++i) d.sidedefs.push_back({i, -i, "-", "-", "WALL", i % 7});
  load(level_lumps("E1M1", d), 1, 1);
  ASSERT_EQ(40000u, level.sidedefs.size());
  // Offsets have 16 bits in the record, so 39999 wraps to 39999 - 65536 = -25537, and -39999 to
  // 25537. The casts make the expected values wrap in the same way.
  EXPECT_EQ(static_cast<std::int16_t>(39999), level.sidedefs[39999].x_offset);
  EXPECT_EQ(static_cast<std::int16_t>(-39999), level.sidedefs[39999].y_offset);
  EXPECT_EQ(39999 % 7, level.sidedefs[39999].sector);
  EXPECT_EQ(name8("WALL"), name_of(level.sidedefs[32768].normal_texture));
}

// The lumps less the first one of the name.
std::vector<Lump> without(std::vector<Lump> lumps, const std::string& name) {
  for (auto it = lumps.begin(); it != lumps.end(); ++it)
    if (it->name == name) {
      // Erasing invalidates the iterator, so the loop has to end right here. A name that isn't
      // found leaves the list whole, and the caller gets no sign of it.
      lumps.erase(it);
      break;
    }
  return lumps;
}

// The flat is used for both floor and ceiling, which is why the listings below count it twice,
// while the wall texture appears on one sidedef and counts once.
LevelDesc level_with(const std::string& wall, const std::string& floor) {
  LevelDesc d = listing::tiny_level();
  d.sidedefs = {{0, 0, "-", "-", wall, 0}};
  d.sectors = {{0, 128, floor, floor, 160, 0, 0}};
  return d;
}

std::vector<std::string> args_for(int episode, int mission) {
  return {"-w", "main.wad", "-e", std::to_string(episode), "-m", std::to_string(mission),
          "-o", "out.txt"};
}

// The start of the header line in the loader tests: their main WADs hold E1M1 and at most E1M2
// besides, and the expected listings have such a WAD taken for edition 0.
const std::string shareware = "# Shareware DOOM  Textures list for level ";

// E1M2 is the last directory entry, so the search for its lumps finds none. The lumps of E1M1 lie
// before the marker and must not be used, and the outcome is a complete list with two zero totals,
// not an error.
TEST(LevelLoaderRun, MarkerWithNothingBehindItListsNothing) {
  TempDir dir;
  write_wad(dir / "main.wad", "IWAD",
            level_lumps("E1M1", listing::tiny_level()) + std::vector<Lump>{{"E1M2", ""}});
  const auto args = args_for(1, 2);
  const listing::Listing l = run_listing(dir, args);
  EXPECT_EQ(0, l.run.status);
  EXPECT_EQ(console(args, "main.wad") + announce(1, 2, "out.txt"), l.run.out);
  EXPECT_EQ(list_text(shareware + "E1M2: Nuclear Plant", walls({}, "    0") + flats({}, "    0")),
            l.file);
}

// Lumps are searched from the marker onwards, past the next level's marker. E1M1 has no SECTORS
// and so takes those of E1M2, giving LATERFLR twice. E1M2 has no SIDEDEFS and none follow, so its
// walls total 0; FIRSTWAL lies before the marker and isn't picked up.
TEST(LevelLoaderRun, MissingLumpComesFromALaterLevelOrCountsNothing) {
  TempDir dir;
  write_wad(dir / "main.wad", "IWAD",
            without(level_lumps("E1M1", level_with("FIRSTWAL", "FIRSTFLR")), "SECTORS") +
                without(level_lumps("E1M2", level_with("LATERWAL", "LATERFLR")), "SIDEDEFS"));
  {
    const listing::Listing l = run_listing(dir, args_for(1, 1));
    EXPECT_EQ(0, l.run.status);
    EXPECT_EQ(list_text(shareware + "E1M1: Hangar",
                        walls({"    1 FIRSTWAL"}, "    1") + flats({"    2 LATERFLR"}, "    2")),
              l.file);
  }
  {
    const listing::Listing l = run_listing(dir, args_for(1, 2));
    EXPECT_EQ(0, l.run.status);
    EXPECT_EQ(list_text(shareware + "E1M2: Nuclear Plant",
                        walls({}, "    0") + flats({"    2 LATERFLR"}, "    2")),
              l.file);
  }
}

TEST(LevelLoaderRun, SectorLumpRestIsIgnored) {
  TempDir dir;
  std::vector<Lump> first = level_lumps("E1M1", listing::tiny_level());
  // A sector record has 26 bytes, so 25 bytes hold no whole record and the flats total 0, although
  // both flat names lie complete within what is left.
  first[8].data = sectors({{0, 128, "SHORTFLR", "SHORTFLR", 160, 0, 0}}).substr(0, 25);
  std::vector<Lump> second = level_lumps("E1M2", listing::tiny_level());
  // Two records and one more byte make 53, and 53 / 26 gives 2: both sectors count and the odd
  // byte is dropped without an error.
  second[8].data = sectors({{0, 128, "FLOOR1", "CEIL1", 160, 0, 0},
                            {0, 128, "FLOOR2", "CEIL2", 160, 0, 0}}) + "X";
  write_wad(dir / "main.wad", "IWAD", first + second);
  {
    const listing::Listing l = run_listing(dir, args_for(1, 1));
    EXPECT_EQ(0, l.run.status);
    EXPECT_EQ(list_text(shareware + "E1M1: Hangar",
                        walls({"    1 STARTAN3"}, "    1") + flats({}, "    0")),
              l.file);
  }
  {
    const listing::Listing l = run_listing(dir, args_for(1, 2));
    EXPECT_EQ(0, l.run.status);
    EXPECT_EQ(list_text(shareware + "E1M2: Nuclear Plant",
                        walls({"    1 STARTAN3"}, "    1") +
                            flats({"    1 CEIL1", "    1 CEIL2", "    1 FLOOR1", "    1 FLOOR2"},
                                  "    4")),
              l.file);
  }
}

TEST(LevelLoaderRun, LevelReplacedByPatchIsReadFromThePatch) {
  TempDir dir;
  write_wad(dir / "main.wad", "IWAD", level_lumps("E1M1", level_with("MAINWAL", "MAINFLR")));
  write_wad(dir / "whole.wad", "PWAD", level_lumps("E1M1", level_with("PATCHWAL", "PATCHFLR")));
  // A patch that ends after SIDEDEFS leaves the rest of the level to the main WAD.
  std::vector<Lump> part = level_lumps("E1M1", level_with("PARTWAL", "PARTFLR"));
  // Keeps the marker, THINGS, LINEDEFS and SIDEDEFS. The walls then come from the patch, PARTWAL,
  // and the flats from the main WAD, MAINFLR, in a single listing.
  part.resize(4);
  write_wad(dir / "part.wad", "PWAD", part);

  const struct {
    const char* patch;
    const char* wall;
    const char* flat;
  } cases[] = {{"whole.wad", "PATCHWAL", "PATCHFLR"}, {"part.wad", "PARTWAL", "MAINFLR"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patch);
    const std::vector<std::string> args = {"-w", "main.wad", "-pw", c.patch, "-e", "1",
                                           "-m", "1", "-o", "out.txt"};
    const listing::Listing l = run_listing(dir, args);
    EXPECT_EQ(0, l.run.status);
    // Both patches expect the same "Updating level" line, so a patch that brings just a part of
    // the level is announced like a whole one.
    EXPECT_EQ(console(args, "main.wad",
                      "Loading patch WAD file: " + std::string(c.patch) +
                          "...\n   [Updating level E1M1]\n") +
                  announce(1, 1, "out.txt"),
              l.run.out);
    EXPECT_EQ(list_text(shareware + "E1M1: Hangar",
                        walls({"    1 " + std::string(c.wall)}, "    1") +
                            flats({"    2 " + std::string(c.flat)}, "    2")),
              l.file);
  }
}

// The listing counts names in sidedefs and sectors, so neither wild vertex numbers nor a missing
// VERTEXES lump may change it. E1M2 is the last level in the WAD, so no later VERTEXES can stand
// in for the one taken out.
TEST(LevelLoaderRun, OutOfRangeVerticesAndNoVertexLumpStillList) {
  TempDir dir;
  LevelDesc wild = listing::tiny_level();
  wild.linedefs = {{0, 65535, 0, 0, 0, 0, -1}, {7, 1, 0, 0, 0, 0, -1}, {32767, 65534, 0, 0, 0, 0, -1}};
  wild.vertexes = {{0, 0}, {64, 0}, {64, 64}};
  write_wad(dir / "main.wad", "IWAD",
            level_lumps("E1M1", wild) + without(level_lumps("E1M2", listing::tiny_level()), "VERTEXES"));
  for (int mission : {1, 2}) {
    SCOPED_TRACE(mission);
    const listing::Listing l = run_listing(dir, args_for(1, mission));
    EXPECT_EQ(0, l.run.status);
    EXPECT_EQ(list_text(shareware + (mission == 1 ? "E1M1: Hangar" : "E1M2: Nuclear Plant"),
                        listing::tiny_sections()),
              l.file);
  }
}

// A WAD with its directory before the data, so that cutting the file cuts
// the last lumps' data and nothing else.
std::string dir_first_wad(const std::vector<Lump>& lumps) {
  std::string directory, data;
  // The data starts after the 12-byte header and 16 bytes for each directory entry; with six lumps
  // that is 12 + 96 = 108.
  const std::int64_t base = 12 + 16 * static_cast<std::int64_t>(lumps.size());
  for (const Lump& lump : lumps) {
    // The entry has to be made before the lump's data is appended, because data.size() is at this
    // point the offset of the lump within the data.
    directory += dir_entry(base + static_cast<std::int64_t>(data.size()),
                           static_cast<std::int64_t>(lump.data.size()), lump.name);
    data += lump.data;
  }
  return wad_header("IWAD", static_cast<std::int64_t>(lumps.size()), 12) + directory + data;
}

// Works only on what dir_first_wad returns, since it takes the directory to start at byte 12. It
// reads the low two bytes of the count, enough for up to 65535 lumps.
std::size_t data_offset(const std::string& wad, const std::string& name) {
  const std::size_t count = static_cast<unsigned char>(wad[4]) | static_cast<unsigned char>(wad[5]) << 8;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string entry = wad.substr(12 + 16 * i, 16);
    if (entry.substr(8) == name8(name)) {
      std::size_t off = 0;
      // The offset is little-endian, so the loop goes from byte 3 down to byte 0. Without the cast
      // a byte from 0x80 up could be negative where char is signed and would spoil the higher
      // bits.
      for (int b = 3; b >= 0; --b) off = off << 8 | static_cast<unsigned char>(entry[b]);
      return off;
    }
  }
  throw std::runtime_error("no lump " + name);
}

// Sets the offset and size of directory entry i.
void set_entry(std::string& wad, std::size_t i, std::int64_t offset, std::int64_t size) {
  // Replaces eight bytes by eight, so the name in the second half of the entry and the positions
  // of all later bytes stay the same. Like data_offset, it needs the directory at byte 12.
  wad.replace(12 + 16 * i, 8, le32(offset) + le32(size));
}

// Damage in a lump shows only when the level is read, after the announcement and after the list
// file has been opened. The expected outcome is therefore status 1, the read error as the last
// message, and a file that holds the first line alone.
TEST(LevelLoaderRun, DamagedLumpsEndWithReadErrorAndFirstLineOnly) {
  LevelDesc d = listing::tiny_level();
  d.sidedefs = {{0, 0, "-", "-", "STARTAN3", 0}, {0, 0, "BROWN1", "-", "-", 0}};
  // SIDEDEFS last in the file, so the cuts below land in it.
  const std::vector<Lump> lumps = {
      {"E1M1", ""},
      {"THINGS", things(d.things)},
      {"LINEDEFS", linedefs(d.linedefs)},
      {"VERTEXES", vertexes(d.vertexes)},
      {"SECTORS", sectors(d.sectors)},
      {"SIDEDEFS", sidedefs(d.sidedefs)},
  };
  const std::string whole = dir_first_wad(lumps);
  const std::size_t sides = data_offset(whole, "SIDEDEFS");

  // The two sidedefs take 30 bytes each, so keeping 30 cuts exactly between records and keeping 59
  // loses a single byte; both must fail, since the entry still claims 60. The size 2147483640 is
  // just below the signed 32-bit limit and a multiple of 30, so no partial record hides the
  // problem.
  const struct {
    const char* what;
    std::size_t cut;          // file length kept; 0 keeps it whole
    std::int64_t offset = -1; // with size: overrides the SIDEDEFS entry
    std::int64_t size = -1;
  } cases[] = {
      {"inside THINGS", data_offset(whole, "THINGS") + 5},
      {"inside LINEDEFS", data_offset(whole, "LINEDEFS") + 7},
      {"inside VERTEXES", data_offset(whole, "VERTEXES") + 6},
      {"inside SECTORS", data_offset(whole, "SECTORS") + 13},
      {"in the first sidedef's name", sides + 9},
      {"after the first sidedef", sides + 30},
      {"last byte of SIDEDEFS", sides + 59},
      {"SIDEDEFS size far past the end", 0, static_cast<std::int64_t>(sides), 2147483640},
      {"SIDEDEFS offset past the end", 0, static_cast<std::int64_t>(whole.size()), 60},
      {"SIDEDEFS offset negative", 0, -16, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string bytes = whole;
    if (c.cut) bytes.resize(c.cut);
    // The size decides whether the entry is overridden, as one case has a negative offset on
    // purpose. Entry 5 is SIDEDEFS, the last of the six lumps above.
    if (c.size >= 0) set_entry(bytes, 5, c.offset, c.size);
    write_file(dir / "cut.wad", bytes);
    const std::vector<std::string> args = {"-w", "cut.wad", "-e", "1", "-m", "1", "-o", "out.txt"};
    const listing::Listing l = run_listing(dir, args);
    EXPECT_EQ(1, l.run.status);
    EXPECT_EQ(console(args, "cut.wad") + announce(1, 1, "out.txt") +
                  framed("error reading from \"cut.wad\""),
              l.run.out);
    EXPECT_EQ(eol(listing::first_line()), l.file);
  }

  // The same bytes undamaged must list both sidedefs. This shows that the failures above come from
  // the damage and not from a directory that lies ahead of the data.
  TempDir dir;
  write_file(dir / "cut.wad", whole);
  const listing::Listing l =
      run_listing(dir, {"-w", "cut.wad", "-e", "1", "-m", "1", "-o", "out.txt"});
  EXPECT_EQ(0, l.run.status);
  EXPECT_EQ(list_text(shareware + "E1M1: Hangar",
                      walls({"    1 BROWN1", "    1 STARTAN3"}, "    2") +
                          flats({"    1 CEIL3_5", "    1 FLOOR4_8"}, "    2")),
            l.file);
}

TEST(LevelLoaderRun, LumpRestMissingFromTheFileIsNotRead) {
  // A partial last record is never read, so the file may end where the whole
  // records end: both records are listed, whatever the entry's size claims.
  LevelDesc d = listing::tiny_level();
  d.sidedefs = {{0, 0, "-", "-", "STARTAN3", 0}, {0, 0, "BROWN1", "-", "-", 0}};
  d.sectors = {{0, 128, "FLOOR1", "CEIL1", 160, 0, 0}, {0, 128, "FLOOR2", "CEIL2", 160, 0, 0}};
  const struct {
    const char* last;   // the lump last in the file
    std::size_t rest;   // bytes of its entry beyond the two whole records
  } cases[] = {
      {"SECTORS", 1},    // 53 bytes, the file ends after its 52nd
      {"SIDEDEFS", 29},  // 89 bytes, the file ends after its 60th
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    std::vector<Lump> lumps = {{"E1M1", ""},
                               {"THINGS", things(d.things)},
                               {"LINEDEFS", linedefs(d.linedefs)},
                               {"VERTEXES", vertexes(d.vertexes)}};
    const Lump sides{"SIDEDEFS", sidedefs(d.sidedefs)};
    const Lump secs{"SECTORS", sectors(d.sectors)};
    // The lump under test has to be the last one, because shortening the file takes bytes from its
    // end.
    if (std::string(c.last) == "SECTORS") lumps.insert(lumps.end(), {sides, secs});
    else lumps.insert(lumps.end(), {secs, sides});
    // The filler goes in before the directory is built, so the entry's size includes it, and the
    // resize below then removes just the filler from the file. 29 is the largest rest a sidedef
    // lump can have; one byte more would make a third record.
    lumps.back().data.append(c.rest, 'X');
    std::string bytes = dir_first_wad(lumps);
    bytes.resize(bytes.size() - c.rest);

    TempDir dir;
    write_file(dir / "cut.wad", bytes);
    const std::vector<std::string> args = {"-w", "cut.wad", "-e", "1", "-m", "1", "-o", "out.txt"};
    const listing::Listing l = run_listing(dir, args);
    EXPECT_EQ(0, l.run.status);
    EXPECT_EQ(console(args, "cut.wad") + announce(1, 1, "out.txt"), l.run.out);
    EXPECT_EQ(list_text(shareware + "E1M1: Hangar",
                        walls({"    1 BROWN1", "    1 STARTAN3"}, "    2") +
                            flats({"    1 CEIL1", "    1 CEIL2", "    1 FLOOR1", "    1 FLOOR2"},
                                  "    4")),
              l.file);
  }
}

TEST(LevelLoaderRun, VertexLumpOf65536RecordsIsReadWhole) {
  // Vertex numbers are unsigned 16-bit, so each of 65536 records can be
  // used, and all of them are read: a linedef may end at vertex 65535, and
  // a file that ends inside the last record, or before it, cannot be read,
  // whichever vertices the linedefs use. VERTEXES lies last in the file.
  const auto wad = [](const std::vector<LineDefRec>& lines) {
    LevelDesc d = listing::tiny_level();
    d.linedefs = lines;
    // 65536 is one more than an unsigned 16-bit count can hold, so a count cut to 16 bits would
    // come out as 0. At 4 bytes a record the lump has 262144 bytes.
    d.vertexes.assign(65536, {0, 0});
    return dir_first_wad({{"E1M1", ""},
                          {"THINGS", things(d.things)},
                          {"LINEDEFS", linedefs(d.linedefs)},
                          {"SIDEDEFS", sidedefs(d.sidedefs)},
                          {"SECTORS", sectors(d.sectors)},
                          {"VERTEXES", vertexes(d.vertexes)}});
  };
  const std::vector<std::string> args = {"-w", "main.wad", "-e", "1", "-m", "1", "-o", "out.txt"};
  {
    TempDir dir;
    // The second linedef starts at the last possible vertex, 65535. Here it is a valid index,
    // while the same number is out of range in the tests with a short VERTEXES lump.
    write_file(dir / "main.wad", wad({{0, 1, 1, 0, 0, 0, -1}, {65535, 0, 1, 0, 0, 0, -1}}));
    const listing::Listing l = run_listing(dir, args);
    EXPECT_EQ(0, l.run.status);
    EXPECT_EQ(console(args, "main.wad") + announce(1, 1, "out.txt"), l.run.out);
    EXPECT_EQ("", l.run.err);
    EXPECT_EQ(list_text(shareware + "E1M1: Hangar", listing::tiny_sections()), l.file);
  }
  // These lines use vertices 0 and 1 alone, so the failures below can't be put down to a linedef
  // that needs the missing record.
  const std::string whole = wad({{0, 1, 1, 0, 0, 0, -1}});
  // One missing byte ends the file inside the last record, four end it exactly before that record.
  // Neither may be taken for a shorter lump.
  for (std::size_t missing : {1, 4}) {
    SCOPED_TRACE(std::to_string(missing) + " bytes missing");
    TempDir dir;
    write_file(dir / "main.wad", whole.substr(0, whole.size() - missing));
    const listing::Listing l = run_listing(dir, args);
    EXPECT_EQ(1, l.run.status);
    EXPECT_EQ(console(args, "main.wad") + announce(1, 1, "out.txt") +
                  framed("error reading from \"main.wad\""),
              l.run.out);
    EXPECT_EQ(eol(listing::first_line()), l.file);
  }
}

}  // namespace
