// karvel-check on what stops an engine when a level loads: the level's lumps
// by their places after the marker, its things, its segs, subsectors and
// nodes, and the sidedefs that no linedef uses; under -engine vanilla and
// boom, each fixture otherwise a level that stops no engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "check_support.h"
#include "support.h"

namespace {

// A DOOM II main WAD: TEXTURE1 of texture 0, STARTAN3 and what the engine
// asks for, PNAMES and its patch, two flats; the levels given, then MAP29
// for the edition.
std::vector<Lump> doom2_main(const std::vector<Lump>& levels) {
  std::vector<std::string> textures = {"AASHITTY", "STARTAN3"};
  for (const std::string& name : engine_textures(FixtureGame::doom2)) textures.push_back(name);
  return std::vector<Lump>{{"TEXTURE1", texture_lump(textures)}} + patch_lumps() +
         flat_lumps({"FLOOR4_8", "F_SKY1"}) + levels +
         level_lumps("MAP29", room("STARTAN3", "FLOOR4_8"));
}

// MAP01: a room whose wall names NOSUCH, so that a level that is read says so.
std::vector<Lump> map01() { return level_lumps("MAP01", room("NOSUCH", "FLOOR4_8")); }
const std::string read_map01 =
    "MAP01 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH\"\n";

// The level's lumps in the order of the names given, each its first of the name.
std::vector<Lump> in_order(const std::vector<Lump>& level, const std::vector<std::string>& names) {
  std::vector<Lump> lumps = {level.front()};
  for (const std::string& name : names)
    for (std::size_t i = 1; i < level.size(); ++i)
      if (level[i].name == name) {
        lumps.push_back(level[i]);
        break;
      }
  return lumps;
}

std::vector<Lump> renamed(std::vector<Lump> level, const std::string& from, const std::string& to) {
  for (Lump& lump : level)
    if (lump.name == from) lump.name = to;
  return level;
}

std::vector<Lump> with_data(std::vector<Lump> level, const std::string& name, const std::string& data) {
  for (Lump& lump : level)
    if (lump.name == name) lump.data = data;
  return level;
}

const std::vector<std::string> ten = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                      "SSECTORS", "NODES", "SECTORS", "REJECT", "BLOCKMAP"};

std::vector<std::string> without(std::vector<std::string> names, const std::string& name) {
  std::vector<std::string> kept;
  for (const std::string& n : names)
    if (n != name) kept.push_back(n);
  return kept;
}

// The engine reads the ten lumps after the marker by their places, whatever
// their names: a lump of another of the ten names in a place, or a place of
// the first eight past the level's block, stops it, and the level is checked
// for nothing else; names match in any case.
TEST(CheckLevelLumps, ByTheirPlaces) {
  struct Case {
    const char* what;
    std::vector<Lump> patch;  // the patch WAD, the last file of the run
    std::string vanilla, boom;
  };
  const std::string swapped =
      "MAP01 SIDEDEFS: lump out of its place (entry 4 after the marker, not 3)\n"
      "MAP01 VERTEXES: lump out of its place (entry 3 after the marker, not 4)\n";
  std::vector<std::string> vertexes_first = ten;
  std::swap(vertexes_first[2], vertexes_first[3]);
  std::vector<Lump> lower = map01();
  for (Lump& lump : lower)
    for (char& c : lump.name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  lower.front().name = "mAP01";
  std::vector<std::string> sidedefs_first = ten;
  std::swap(sidedefs_first[1], sidedefs_first[2]);
  const std::vector<Lump> linedefs_late =
      renamed(in_order(map01(), sidedefs_first), "LINEDEFS", "linedefs");
  // A level that stops the engine has that finding alone: here MAP01's
  // missing REJECT, its BLOCKMAP in REJECT's place and nothing after.
  const std::string no_reject =
      "MAP01 REJECT: missing lump (entry 9 after the marker is BLOCKMAP)\n"
      "MAP01 BLOCKMAP: lump out of its place (entry 9 after the marker, not 10)\n";
  std::vector<Lump> two_sectors = map01() + std::vector<Lump>{{"SECTORS", sectors({})}};
  const Case cases[] = {
      {"in order", map01(), read_map01, read_map01},
      {"VERTEXES before SIDEDEFS", in_order(map01(), vertexes_first), swapped, swapped},
      {"names in lower case, the marker in mixed case", lower, read_map01, read_map01},
      {"a lower-case LINEDEFS in SIDEDEFS's place", linedefs_late,
       "MAP01 LINEDEFS: lump out of its place (entry 3 after the marker, not 2)\n"
       "MAP01 SIDEDEFS: lump out of its place (entry 2 after the marker, not 3)\n",
       ""},
      {"SIDEDEFS under another name, in its place", renamed(map01(), "SIDEDEFS", "SIDES"),
       read_map01, read_map01},
      {"no THINGS",
       in_order(map01(), without(ten, "THINGS")),
       "MAP01 THINGS: missing lump (entry 1 after the marker is LINEDEFS)\n"
       "MAP01 LINEDEFS: lump out of its place (entry 1 after the marker, not 2)\n"
       "MAP01 SIDEDEFS: lump out of its place (entry 2 after the marker, not 3)\n"
       "MAP01 VERTEXES: lump out of its place (entry 3 after the marker, not 4)\n"
       "MAP01 SEGS: lump out of its place (entry 4 after the marker, not 5)\n"
       "MAP01 SSECTORS: lump out of its place (entry 5 after the marker, not 6)\n"
       "MAP01 NODES: lump out of its place (entry 6 after the marker, not 7)\n"
       "MAP01 SECTORS: lump out of its place (entry 7 after the marker, not 8)\n"
       "MAP01 REJECT: lump out of its place (entry 8 after the marker, not 9)\n"
       "MAP01 BLOCKMAP: lump out of its place (entry 9 after the marker, not 10)\n",
       ""},
      // The original executables read past the directory's end; Boom builds
      // a BLOCKMAP and needs no REJECT.
      {"no BLOCKMAP at the end", in_order(map01(), without(ten, "BLOCKMAP")),
       "MAP01 BLOCKMAP: missing lump (the level's block ends after 9 entries)\n", read_map01},
      {"no REJECT at the end", in_order(map01(), without(ten, "REJECT")), no_reject, read_map01},
      {"no BLOCKMAP, MAP02 after it",
       in_order(map01(), without(ten, "BLOCKMAP")) + level_lumps("MAP02", room("STARTAN3", "FLOOR4_8")),
       read_map01, read_map01},
      {"REJECT and BLOCKMAP swapped", in_order(map01(), {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES",
                                                         "SEGS", "SSECTORS", "NODES", "SECTORS",
                                                         "BLOCKMAP", "REJECT"}),
       "MAP01 REJECT: lump out of its place (entry 10 after the marker, not 9)\n"
       "MAP01 BLOCKMAP: lump out of its place (entry 9 after the marker, not 10)\n",
       "MAP01 REJECT: lump out of its place (entry 10 after the marker, not 9)\n"
       "MAP01 BLOCKMAP: lump out of its place (entry 9 after the marker, not 10)\n"},
      // Lumps after the ten are none of the level's; the first SECTORS is.
      {"a SECTORS of no sectors after BLOCKMAP", two_sectors, read_map01, read_map01},
      {"a SIDEDEFS lump of no whole record", with_data(map01(), "SIDEDEFS", "x"),
       "MAP01 SIDEDEFS: no records (1 bytes)\n", "MAP01 SIDEDEFS: no records (1 bytes)\n"},
      {"empty SEGS, SSECTORS and NODES",
       with_data(with_data(with_data(map01(), "SEGS", ""), "SSECTORS", ""), "NODES", ""),
       "MAP01 SEGS: no records (0 bytes)\nMAP01 SSECTORS: no records (0 bytes)\n"
       "MAP01 NODES: no records (0 bytes)\n" + read_map01,
       "MAP01 SEGS: no records (0 bytes)\nMAP01 SSECTORS: no records (0 bytes)\n"
       "MAP01 NODES: no records (0 bytes)\n" + read_map01},
      // Nodes in ZDoom's format, in NODES alone, are not read.
      {"ZDoom's nodes", with_data(with_data(with_data(map01(), "SEGS", ""), "SSECTORS", ""), "NODES",
                                  "XNOD" + std::string(40, '\0')),
       read_map01, read_map01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_wad(dir / "doom2.wad", "IWAD", doom2_main({}));
    write_wad(dir / "patch.wad", "PWAD", c.patch);
    const std::string boom = c.boom.empty() ? c.vanilla : c.boom;
    expect_checks(dir, {{{"-w", "doom2.wad", "-pw", "patch.wad"}, c.vanilla, "", 1},
                        {{"-w", "doom2.wad", "-pw", "patch.wad", "-engine", "boom"}, boom, "",
                         boom.empty() ? 0 : 1}});
  }
}

// A level's block ends with its file: the lumps that a later file begins
// with are no part of the main WAD's last level; and a level of an edition
// with episodes, named in any case, is shown under its upper-cased name.
TEST(CheckLevelLumps, ABlockEndsWithItsFile) {
  TempDir dir;
  const std::vector<Lump> whole = map01();
  const std::vector<Lump> head(whole.begin(), whole.begin() + 8);  // up to NODES
  const std::vector<Lump> tail(whole.begin() + 8, whole.end());     // SECTORS, REJECT, BLOCKMAP
  write_wad(dir / "doom2.wad", "IWAD", doom2_main({}) + head);
  write_wad(dir / "rest.wad", "PWAD", tail);
  std::vector<std::string> textures = {"AASHITTY", "STARTAN3"};
  for (const std::string& name : engine_textures(FixtureGame::doom)) textures.push_back(name);
  write_wad(dir / "doom.wad", "IWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump(textures)}} + patch_lumps() +
                flat_lumps({"FLOOR4_8", "F_SKY1"}) + renamed(map01(), "MAP01", "E1m1") +
                std::vector<Lump>{{"E2M9", ""}});
  const std::string cut =
      "MAP01 SECTORS: missing lump (the level's block ends after 7 entries)\n"
      "MAP01 REJECT: missing lump (the level's block ends after 7 entries)\n"
      "MAP01 BLOCKMAP: missing lump (the level's block ends after 7 entries)\n";
  expect_checks(dir, {
      {{"-w", "doom2.wad", "-pw", "rest.wad", "-m", "1"}, cut, "", 1},
      {{"-w", "doom2.wad", "-pw", "rest.wad", "-m", "1", "-engine", "boom"}, cut, "", 1},
      {{"-w", "doom.wad", "-e", "1", "-m", "1"},
       "E1M1 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOSUCH\"\n", "", 1},
  });
}

// +ship takes a level's names from the lumps in their places: a level whose
// REJECT and BLOCKMAP are missing at the directory's end gives its names, as
// its records are its own; one whose first eight places are not gives none.
TEST(CheckLevelLumps, ShipReadsTheRecordsInTheirPlaces) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", doom2_main({}));
  const std::vector<Lump> level = level_lumps("MAP01", room("NEWTEX", "FLOOR4_8"));
  std::vector<std::string> vertexes_first = ten;
  std::swap(vertexes_first[2], vertexes_first[3]);
  write_wad(dir / "short.wad", "PWAD", in_order(level, without(without(ten, "REJECT"), "BLOCKMAP")));
  write_wad(dir / "swapped.wad", "PWAD", in_order(level, vertexes_first));
  expect_checks(dir, {
      {{"-w", "doom2.wad", "-pw", "short.wad", "+ship", "-s"}, "texture NEWTEX\n", "", 0},
      {{"-w", "doom2.wad", "-pw", "swapped.wad", "+ship", "-s"}, "", "", 0},
  });
}

// The player 1 start, on any skill, without which no engine starts the
// level; and things of a type the game does not know where a skill spawns
// them (flags 1, 2 or 4), as each family's ports know the types.
TEST(CheckThings, PlayerStartAndTheTypesTheGameKnows) {
  LevelDesc d = room("STARTAN3", "FLOOR4_8");
  const int types[] = {9999, 89, 90, 2009, 3006, 3007, 5001, 888, 2016, 4001, 14164, 14165, -1, 0};
  for (int type : types) d.things.push_back({32, 32, 0, type, 7});
  d.things.push_back({32, 32, 0, 9999, 0});       // on no skill: never spawned
  d.things.push_back({32, 32, 0, 9999, 1 | 16});  // easy, and in a netgame only
  const auto thing = [](int number, int type) {
    return "MAP01 thing " + std::to_string(number) + ": unknown thing type " + std::to_string(type) +
           "\n";
  };
  const std::string vanilla = thing(1, 9999) + thing(3, 90) + thing(4, 2009) + thing(6, 3007) +
                              thing(7, 5001) + thing(8, 888) + thing(9, 2016) + thing(10, 4001) +
                              thing(11, 14164) + thing(12, 14165) + thing(16, 9999);
  const std::string boom = thing(1, 9999) + thing(3, 90) + thing(4, 2009) + thing(6, 3007) +
                           thing(12, 14165) + thing(13, -1) + thing(16, 9999);
  LevelDesc no_start = room("STARTAN3", "FLOOR4_8");
  no_start.things = {{32, 32, 0, 2, 7}, {32, 32, 0, 3004, 7}};
  LevelDesc no_things = room("STARTAN3", "FLOOR4_8");
  no_things.things.clear();
  LevelDesc start_on_no_skill = room("STARTAN3", "FLOOR4_8");
  start_on_no_skill.things = {{32, 32, 0, 1, 0}};
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", doom2_main({}));
  write_wad(dir / "types.wad", "PWAD", level_lumps("MAP01", d));
  write_wad(dir / "starts.wad", "PWAD",
            level_lumps("MAP01", no_start) + level_lumps("MAP02", no_things) +
                level_lumps("MAP03", start_on_no_skill));
  const std::string starts =
      "MAP01 level: no player 1 start (no thing of type 1)\n"
      "MAP02 level: no player 1 start (no things at all)\n";
  expect_checks(dir, {
      {{"-w", "doom2.wad", "-pw", "types.wad"}, vanilla, "", 1},
      {{"-w", "doom2.wad", "-pw", "types.wad", "-engine", "boom"}, boom, "", 1},
      {{"-w", "doom2.wad", "-pw", "starts.wad"}, starts, "", 1},
      {{"-w", "doom2.wad", "-pw", "starts.wad", "-engine", "boom"}, starts, "", 1},
  });
  // Heretic numbers its things otherwise: only its start is checked.
  std::vector<std::string> textures = {"AASHITTY", "STARTAN3"};
  for (const std::string& name : engine_textures(FixtureGame::heretic)) textures.push_back(name);
  write_wad(dir / "heretic.wad", "IWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump(textures)}} + patch_lumps() +
                flat_lumps({"FLOOR4_8", "F_SKY1"}) + level_lumps("E1M1", d) +
                level_lumps("E1M2", no_things) + std::vector<Lump>{{"M_HTIC", ""}});
  expect_checks(dir, {{{"-w", "heretic.wad"},
                       "E1M2 level: no player 1 start (no things at all)\n", "", 1}});
}

std::string seg(int line, int side) {
  return le16(0) + le16(1) + le16(0) + le16(line) + le16(side) + le16(0);
}
std::string subsector(int count, int first) { return le16(count) + le16(first); }
std::string node(int right, int left) {
  return le16(0) + le16(0) + le16(1) + le16(0) + std::string(16, '\0') + le16(right) + le16(left);
}

// Segs, subsectors and nodes that name what the level does not have. A seg's
// linedef's own sidedef numbers are the linedef's findings.
TEST(CheckNodes, ReferencesAtTheirCounts) {
  // Linedef 0 one-sided, 1 two-sided, 2 without a right sidedef.
  LevelDesc d = room("STARTAN3", "FLOOR4_8");
  d.sidedefs = {{0, 0, "-", "-", "STARTAN3", 0}, {0, 0, "-", "-", "-", 0}, {0, 0, "-", "-", "-", 0}};
  d.linedefs = {{0, 1, 1, 0, 0, 0, -1}, {0, 1, 4, 0, 0, 1, 2}, {0, 1, 1, 0, 0, -1, -1}};
  const std::string segs = seg(0, 0) + seg(1, 0) + seg(1, 1) + seg(2, 0);
  struct Case {
    const char* what;
    std::string segs, subsectors, nodes;
    std::string vanilla, boom;  // after the linedef's own finding
    std::string lumps = "";     // before it, under both
  };
  const Case cases[] = {
      {"whole", segs, subsector(4, 0), node(0x8000, 0x8000), "", ""},
      {"a seg's linedef at the count", segs + seg(3, 0), subsector(5, 0), node(0x8000, 0x8000),
       "MAP01 seg 4: linedef 3 does not exist (the level has 3)\n",
       "MAP01 seg 4: linedef 3 does not exist (the level has 3)\n"},
      {"the back of a one-sided linedef", segs + seg(0, 1), subsector(5, 0), node(0x8000, 0x8000),
       "MAP01 seg 4 (linedef 0, back): no left sidedef (65535)\n",
       "MAP01 seg 4 (linedef 0, back): no left sidedef (65535)\n"},
      {"a subsector's last seg at the count", segs, subsector(3, 0) + subsector(2, 3),
       node(0x8000, 0x8001), "MAP01 subsector 1: seg 4 does not exist (the level has 4)\n",
       "MAP01 subsector 1: seg 4 does not exist (the level has 4)\n"},
      {"a subsector of no segs", segs, subsector(4, 0) + subsector(0, 4), node(0x8000, 0x8001), "",
       "MAP01 subsector 1: no segs\n"},
      {"a child subsector at the count", segs, subsector(4, 0), node(0x8000, 0x8001),
       "MAP01 node 0 left: subsector 1 does not exist (the level has 1)\n", ""},
      {"a child node at the count", segs, subsector(4, 0), node(0x8000, 0x8000) + node(0, 2),
       "MAP01 node 1 left: node 2 does not exist (the level has 2)\n",
       "MAP01 node 1 left: node 2 does not exist (the level has 2)\n"},
      {"SEGS of no whole record", "12345", subsector(4, 0), node(0x8000, 0x8000), "", "",
       "MAP01 SEGS: no records (5 bytes)\n"},
  };
  const std::string linedef = "MAP01 linedef 2: no right sidedef (65535)\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Lump> level = level_lumps("MAP01", d);
    level = with_data(with_data(with_data(level, "SEGS", c.segs), "SSECTORS", c.subsectors), "NODES",
                      c.nodes);
    TempDir dir;
    write_wad(dir / "doom2.wad", "IWAD", doom2_main(level));
    expect_checks(dir, {{{"-w", "doom2.wad"}, c.lumps + linedef + c.vanilla, "", 1},
                        {{"-w", "doom2.wad", "-engine", "boom"}, c.lumps + linedef + c.boom, "", 1}});
  }
}

// A sidedef that no linedef uses is never drawn and its sector never used:
// only its textures are looked up.
TEST(CheckSidedefs, ASidedefOfNoLinedefHasItsTexturesLookedUp) {
  LevelDesc d = room("STARTAN3", "FLOOR4_8");
  d.sidedefs.push_back({0, 0, "-", "-", "-", 5000});
  d.sidedefs.push_back({0, 0, "-", "-", "AASHITTY", 0});
  d.sidedefs.push_back({0, 0, "NOSUCH", "-", "-", 5000});
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", doom2_main(level_lumps("MAP01", d)));
  const std::string out = "MAP01 sidedef 3 (no linedef) upper: unknown wall texture \"NOSUCH\"\n";
  expect_checks(dir, {{{"-w", "doom2.wad"}, out, "", 1},
                      {{"-w", "doom2.wad", "-engine", "boom", "+mt"}, out, "", 1}});
}

}  // namespace
