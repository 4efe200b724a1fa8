// karvel-check -baseline: a file that -format json wrote, whose findings a
// later run leaves out, so that a CI job fails on new findings alone; and the
// files that are no such baseline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check_support.h"
#include "fixture.h"
#include "support.h"

namespace {

// DOOM II's main WAD: TEXTURE1 of what the engine asks for and STARTAN3,
// PNAMES and its patch, two flats, MAP29 (an empty level) for the edition.
std::vector<Lump> doom2_main() {
  std::vector<std::string> textures = {"AASHITTY", "STARTAN3"};
  for (const std::string& t : engine_textures(FixtureGame::doom2)) textures.push_back(t);
  return std::vector<Lump>{{"TEXTURE1", texture_lump(textures)}} + patch_lumps() +
         flat_lumps({"FLOOR4_8", "F_SKY1"}) + level_lumps("MAP29", room("STARTAN3", "FLOOR4_8"));
}

// A map of one room, its walls named as given, its floor and ceiling the
// flat; the first wall the linedef 0 from (0, 0) to (64, 0).
LevelDesc map_of(const std::vector<std::string>& walls, const std::string& flat = "FLOOR4_8") {
  LevelDesc d;
  d.things = {{32, 32, 90, 1, 7}};
  d.vertexes = {{0, 0}, {64, 0}, {64, 64}, {0, 64}};
  d.sectors = {{0, 128, flat, "FLOOR4_8", 160, 0, 0}};
  for (std::size_t i = 0; i < walls.size(); ++i) {
    d.sidedefs.push_back({0, 0, "-", "-", walls[i], 0});
    d.linedefs.push_back({static_cast<int>(i % 4), static_cast<int>((i + 1) % 4), 1, 0, 0,
                          static_cast<int>(i), -1});
  }
  return d;
}

const std::string kWall0 = "MAP01 sidedef 0 (linedef 0, front) normal: unknown wall texture \"NOTEX0\"\n";
const std::string kWall1 = "MAP01 sidedef 1 (linedef 1, front) normal: unknown wall texture \"NOTEX1\"\n";
const std::string kWall2 = "MAP01 sidedef 2 (linedef 2, front) normal: unknown wall texture \"NOTEX2\"\n";
const std::string kFloor = "MAP01 sector 0 floor: unknown flat \"NOFLAT\"\n";

// The round trip of a CI job: the findings of today written as its baseline;
// a new fault alone reported and failing the job; one fixed, said by the
// summary; every form leaves the same ones out.
TEST(CheckBaseline, OnlyNewFindingsAreReported) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", doom2_main());
  write_wad(dir / "old.wad", "PWAD", level_lumps("MAP01", map_of({"NOTEX0", "NOTEX1", "STARTAN3"}, "NOFLAT")));
  const RunResult first = run_karvel_check({"-w", "doom2.wad", "-pw", "old.wad", "+pl", "-format", "json"}, dir.path);
  ASSERT_EQ(1, first.status) << first.err;
  ASSERT_EQ(3u, line_count(first.out));
  write_file(dir / "baseline.json", first.out);

  // A new fault, and the old ones moved: the room's corners elsewhere.
  LevelDesc moved = map_of({"NOTEX0", "NOTEX1", "NOTEX2"}, "NOFLAT");
  moved.vertexes = {{100, 100}, {164, 100}, {164, 164}, {100, 164}};
  write_wad(dir / "new.wad", "PWAD", level_lumps("MAP01", moved));
  write_wad(dir / "fixed.wad", "PWAD", level_lumps("MAP01", map_of({"NOTEX0", "STARTAN3", "STARTAN3"}, "NOFLAT")));
  const std::vector<std::string> base = {"-w", "doom2.wad", "+pl", "-baseline", "baseline.json"};
  const auto with = [&base](std::vector<std::string> more) {
    more.insert(more.begin(), base.begin(), base.end());
    return more;
  };
  expect_checks(dir, {
      {with({"-pw", "old.wad"}), "", "1 level checked: 0 findings; baseline: 3 left out, 0 no longer found\n", 0},
      {with({"-pw", "new.wad"}), kWall2,
       "1 level checked: 1 finding (1 unknown wall texture); baseline: 3 left out, 0 no longer found\n", 1},
      {with({"-pw", "fixed.wad"}), "", "1 level checked: 0 findings; baseline: 2 left out, 1 no longer found\n", 0},
      {with({"-pw", "new.wad", "-s"}), kWall2, "", 1},
      // The fields' forms leave out the same.
      {with({"-pw", "new.wad", "-format", "tsv", "-s"}),
       "MAP01\tunknown-wall-texture\tsidedef\t2\t2\tfront\tnormal\tNOTEX2\t\tnew.wad\tstops\t164\t164\t100\t164\n",
       "", 1},
      // Without it, every finding.
      {{"-w", "doom2.wad", "+pl", "-pw", "new.wad", "-s"}, kWall0 + kWall1 + kWall2 + kFloor, "", 1},
  });
  const RunResult json = run_karvel_check(with({"-pw", "new.wad", "-format", "json", "-s"}), dir.path);
  EXPECT_EQ(1, json.status);
  EXPECT_EQ(1u, line_count(json.out)) << json.out;
  EXPECT_NE(std::string::npos, json.out.find("\"name\":\"NOTEX2\"")) << json.out;
}

// Each line of the baseline leaves out one finding: a second one equal to it
// is new. Here a second linedef with the same side and missing wall.
TEST(CheckBaseline, EachLineLeavesOutOneFinding) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", doom2_main());
  LevelDesc d;
  d.things = {{32, 32, 90, 1, 7}};
  d.vertexes = {{0, 0}, {64, 0}};
  d.sectors = {{0, 128, "FLOOR4_8", "FLOOR4_8", 160, 0, 0}, {16, 128, "FLOOR4_8", "FLOOR4_8", 160, 0, 0}};
  d.sidedefs = {{0, 0, "-", "-", "-", 0}, {0, 0, "-", "-", "-", 1}};
  d.linedefs = {{0, 1, 4, 0, 0, 0, 1}};
  write_wad(dir / "one.wad", "PWAD", level_lumps("MAP01", d));
  d.linedefs.push_back({1, 0, 4, 0, 0, 0, 1});
  write_wad(dir / "two.wad", "PWAD", level_lumps("MAP01", d));
  const RunResult r = run_karvel_check({"-w", "doom2.wad", "-pw", "one.wad", "+pl", "+mt", "-format", "json", "-s"}, dir.path);
  ASSERT_EQ(1, r.status);
  write_file(dir / "baseline.json", r.out);
  expect_checks(dir, {{{"-w", "doom2.wad", "-pw", "two.wad", "+pl", "+mt", "-baseline", "baseline.json"},
                       "MAP01 sidedef 0 (linedef 1, front) lower: missing wall texture (floor 0 on this "
                       "side, 16 on the other)\n",
                       "1 level checked: 1 finding (1 missing wall texture); baseline: 1 left out, 0 no "
                       "longer found\n",
                       1}});
}

// A baseline as a script may have kept it: written before the place and the
// effect were fields, its lines in another order, its keys reordered, its
// names re-encoded as UTF-8 by a JSON tool; and a line for a level that was
// not read, which is no finding.
TEST(CheckBaseline, WhatTheReaderTakes) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", doom2_main());
  write_wad(dir / "map.wad", "PWAD",
            level_lumps("MAP01", map_of({std::string("N\xC9\"\\X", 5), "NOTEX1"})));
  write_file(dir / "baseline.json",
             eol("{\"level\":\"MAP01\",\"kind\":\"unknown-wall-texture\",\"object\":\"sidedef\",\"number\":1,"
                 "\"linedef\":1,\"side\":\"front\",\"position\":\"normal\",\"name\":\"NOTEX1\",\"detail\":null}\n"
                 "{ \"name\" : \"N\xC3\x89\\\"\\\\X\", \"position\":\"normal\",\"side\":\"front\",\"number\":0,"
                 "\"object\":\"sidedef\",\"kind\":\"unknown-wall-texture\",\"level\":\"MAP01\" }\n") +
                 "{\"level\":\"MAP02\",\"kind\":\"unread-level\",\"object\":\"level\",\"number\":null,"
                 "\"side\":null,\"position\":null,\"name\":null}");
  expect_checks(dir, {{{"-w", "doom2.wad", "-pw", "map.wad", "+pl", "-baseline", "baseline.json"}, "",
                       "1 level checked: 0 findings; baseline: 2 left out, 0 no longer found\n", 0}});
}

// A baseline that is no file of -format json findings ends the run at once,
// before any WAD is read.
TEST(CheckBaseline, AFileThatIsNoBaselineIsAnError) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", doom2_main() + level_lumps("MAP01", map_of({"NOTEX0"})));
  const std::string good =
      "{\"level\":\"MAP01\",\"kind\":\"unknown-wall-texture\",\"object\":\"sidedef\",\"number\":0,"
      "\"side\":\"front\",\"position\":\"normal\",\"name\":\"NOTEX0\"}\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;  // after "baseline "bad.json", "
  };
  const Case cases[] = {
      {"the text form", kWall0, "line 1, is no finding of -format json: no JSON object at byte 1"},
      {"an empty line", good + "\n" + good, "line 2, is no finding of -format json: no JSON object at byte 1"},
      {"a +ship line", "{\"kind\":\"texture\",\"name\":\"NOTEX0\"}\n",
       "line 1, is no finding of -format json: no \"level\""},
      {"a number as text", "{\"level\":null,\"kind\":\"x\",\"object\":\"y\",\"number\":\"1\",\"side\":null,"
                           "\"position\":null,\"name\":null}",
       "line 1, is no finding of -format json: \"number\" is not a number of a finding or null"},
      {"a negative number", "{\"level\":null,\"kind\":\"x\",\"object\":\"y\",\"number\":-1,\"side\":null,"
                            "\"position\":null,\"name\":null}",
       "line 1, is no finding of -format json: \"number\" is not a number of a finding or null"},
      {"a kind of null", "{\"level\":null,\"kind\":null,\"object\":\"y\",\"number\":1,\"side\":null,"
                         "\"position\":null,\"name\":null}",
       "line 1, is no finding of -format json: \"kind\" is not a string"},
      {"a name as a number", "{\"level\":null,\"kind\":\"x\",\"object\":\"y\",\"number\":1,\"side\":null,"
                             "\"position\":null,\"name\":7}",
       "line 1, is no finding of -format json: \"name\" is not a string or null"},
      {"a nested value", good + good.substr(0, good.size() - 2) + ",\"x\":{}}\n",
       "line 2, is no finding of -format json: a value that is not a string, a number or null at byte " +
           std::to_string(good.size() - 2 + 6)},
      {"bytes that are not UTF-8", "{\"level\":\"\xFF\"}",
       "line 1, is no finding of -format json: bytes that are not UTF-8 at byte 11"},
      {"a line of 1 MiB and a byte", std::string(1 << 20, ' ') + " " + good,
       "line 1, is no finding of -format json: longer than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "bad.json", c.bytes);
    expect_checks(dir, {{{"-w", "doom2.wad", "-baseline", "bad.json"}, "",
                         frame("baseline \"bad.json\", " + c.message), 2},
                        {{"-baseline", "bad.json", "-w", "missing.wad"}, "",
                         frame("baseline \"bad.json\", " + c.message), 2}});
  }
  fs::create_directory(dir / "dir.json");
  write_file(dir / "good.json", good);
  expect_checks(dir, {
      {{"-w", "doom2.wad", "-baseline", "gone.json"}, "",
       frame("baseline \"gone.json\" cannot be opened (No such file or directory)"), 2},
#ifndef _WIN32
      {{"-w", "doom2.wad", "-baseline", "dir.json"}, "",
       frame("baseline \"dir.json\" cannot be opened (not a regular file)"), 2},
#endif
      {{"-w", "doom2.wad", "-baseline"}, "", frame("missing argument after \"-BASELINE\""), 2},
      {{"-w", "doom2.wad", "-baseline", "good.json", "+ship"}, "",
       frame("-baseline cannot be given with +ship"), 2},
      {{"-w", "doom2.wad", "-baseline", "good.json", "+unused"}, "",
       frame("-baseline cannot be given with +unused"), 2},
      {{"-w", "doom2.wad", "-baseline", "good.json"}, "",
       "2 levels checked: 0 findings; baseline: 1 left out, 0 no longer found\n", 0},
  });
  // An empty file is the baseline of a clean run.
  write_file(dir / "empty.json", "");
  expect_checks(dir, {{{"-w", "doom2.wad", "-baseline", "empty.json"}, kWall0,
                       "2 levels checked: 1 finding (1 unknown wall texture); baseline: 0 left out, 0 no "
                       "longer found\n",
                       1}});
}

}  // namespace
