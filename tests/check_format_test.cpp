// karvel-check's findings for machines: -format tsv and -format json (JSON
// Lines), read back field by field, the JSON by a reader of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "check_support.h"
#include "fixture.h"
#include "json_reader.h"
#include "support.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == '\t') fields.emplace_back();
    else fields.back() += c;
  }
  return fields;
}

// A finding's fields as the test expects them; "" for none (json null).
// The place is four numbers in one text, "x1 y1 x2 y2".
struct Expected {
  std::string level, kind, object, number, linedef, side, position, name, detail, file, effect, place;
  std::vector<std::string> fields() const {
    std::vector<std::string> f = {level, kind, object, number, linedef, side, position, name, detail, file, effect};
    std::istringstream xy(place);
    for (int i = 0; i < 4; ++i) {
      std::string n;
      xy >> n;
      f.push_back(n);
    }
    return f;
  }
};

const char* const kKeys[] = {"level", "kind",     "object", "number", "linedef",
                             "side",  "position", "name",   "detail", "file",
                             "effect", "x1",      "y1",     "x2",     "y2"};
constexpr std::size_t kFieldCount = sizeof kKeys / sizeof kKeys[0];

std::vector<std::string> whole(std::vector<std::string> names) {
  for (const std::string& n : engine_textures(FixtureGame::doom1)) names.push_back(n);
  return names;
}

// A shareware E1M1 with a finding of each kind a level can have, names that
// must be escaped among them, and a TEXTURE1 that lacks a switch texture
// (or, on request, no TEXTURE1).
void write_fixture(const TempDir& dir, bool texture1 = true) {
  LevelDesc d;
  d.things = {{32, 32, 90, 1, 7}};
  d.vertexes = {{0, 0}, {64, 0}, {64, 64}};
  d.sectors = {{0, 128, "FLOOR4_8", "F_SKY1", 160, 0, 0}, {16, 96, "NOFLAT", "FLOOR4_8", 160, 0, 0}};
  d.sidedefs = {
      {0, 0, "-", "-", std::string("a\"b\\c\x80\xC3\x01", 8), 0},
      {0, 0, "-", "-", "-", 0},
      {0, 0, "-", "-", "AASHITTY", 0},
      {0, 0, "-", "-", "-", 1},
      {0, 0, "-", "-", "STARTAN3", 7},
      {0, 0, "-", "-", "NOTEX", 0},
  };
  // Sidedef 5 is on no linedef.
  d.linedefs = {{0, 1, 1, 0, 0, 0, -1}, {1, 2, 4, 0, 0, 1, 3}, {2, 0, 1, 0, 0, -1, -1},
                {0, 2, 1, 0, 0, 2, 9}, {0, 1, 1, 0, 0, 4, -1}};
  std::vector<std::string> textures = whole({"AASHITTY", "STARTAN3"});
  std::vector<std::string> kept;
  for (const std::string& t : textures)
    if (t != "SW2BRN1") kept.push_back(t);
  const std::vector<Lump> definitions =
      texture1 ? std::vector<Lump>{{"TEXTURE1", texture_lump(kept)}} : std::vector<Lump>{};
  write_wad(dir / "doom.wad", "IWAD",
            definitions + patch_lumps() + flat_lumps({"FLOOR4_8", "F_SKY1"}) +
                level_lumps("E1M1", d));
}

// Under -engine vanilla; where Boom's family does otherwise, boom_effect
// says what it does, and a finding that its rules do not make is left out.
struct Row {
  Expected expected;
  std::string boom_effect;  // "-": no such finding under boom; "": as vanilla
};
const std::vector<Row> kRows = {
    {{"", "unknown-wall-texture", "switch", "", "", "", "", "SW2BRN1", "\"SW1BRN1\" \"SW2BRN1\"", "",
      "stops", ""},
     "-"},
    {{"E1M1", "no-right-sidedef", "linedef", "2", "", "", "right", "", "65535", "doom.wad", "stops",
      "64 64 0 0"},
     "draws-wrong"},
    {{"E1M1", "missing-sidedef", "linedef", "3", "", "", "left", "", "sidedef 9, the level has 6",
      "doom.wad", "stops", "0 0 64 64"},
     ""},
    {{"E1M1", "unknown-wall-texture", "sidedef", "0", "0", "front", "normal",
      std::string("a\"b\\c\x80\xC3\x01", 8), "", "doom.wad", "stops", "0 0 64 0"},
     "draws-wrong"},
    {{"E1M1", "missing-wall-texture", "sidedef", "1", "1", "front", "upper", "",
      "ceiling 128 on this side, 96 on the other", "doom.wad", "hint", "64 0 64 64"},
     ""},
    {{"E1M1", "missing-wall-texture", "sidedef", "1", "1", "front", "lower", "",
      "floor 0 on this side, 16 on the other", "doom.wad", "hint", "64 0 64 64"},
     ""},
    {{"E1M1", "texture-zero", "sidedef", "2", "3", "front", "normal", "AASHITTY",
      "drawn as no texture", "doom.wad", "draws-wrong", "0 0 64 64"},
     ""},
    {{"E1M1", "missing-sector", "sidedef", "4", "4", "front", "", "", "sector 7, the level has 2",
      "doom.wad", "stops", "0 0 64 0"},
     ""},
    // No linedef carries sidedef 5: no place.
    {{"E1M1", "unknown-wall-texture", "sidedef", "5", "", "", "normal", "NOTEX", "", "doom.wad",
      "stops", ""},
     "draws-wrong"},
    // Sector 1's one side is the back of linedef 1: its box is that line.
    {{"E1M1", "unknown-flat", "sector", "1", "", "", "floor", "NOFLAT", "", "doom.wad", "stops",
      "64 0 64 64"},
     "draws-wrong"},
};

// The rows that the engine's rules give, with their effect under it.
std::vector<Expected> expected_under(const std::string& engine) {
  std::vector<Expected> out;
  for (const Row& r : kRows) {
    if (engine == "boom" && r.boom_effect == "-") continue;
    out.push_back(r.expected);
    if (engine == "boom" && !r.boom_effect.empty()) out.back().effect = r.boom_effect;
  }
  return out;
}
const std::vector<Expected> kExpected = expected_under("vanilla");

// The same run in text form, the count of its lines.
std::size_t text_findings(const TempDir& dir) {
  const RunResult r = run_karvel_check({"-w", "doom.wad", "+mt"}, dir.path);
  EXPECT_EQ(1, r.status);
  return lines_of(r.out).size();
}

// The fields of each JSON line, every key there once, numbers as numbers.
void expect_json_fields(const std::vector<Expected>& expected, const std::string& out) {
  const std::vector<std::string> lines = lines_of(out);
  ASSERT_EQ(expected.size(), lines.size()) << out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    Object o;
    ASSERT_NO_THROW(o = JsonReader(lines[i]).object());
    EXPECT_EQ(kFieldCount, o.size());
    const std::vector<std::string> want = expected[i].fields();
    for (std::size_t k = 0; k < kFieldCount; ++k) {
      SCOPED_TRACE(kKeys[k]);
      ASSERT_EQ(1u, o.count(kKeys[k]));
      const Value& v = o[kKeys[k]];
      EXPECT_EQ(want[k].empty(), v.null);
      EXPECT_EQ(want[k], v.text);
    }
    // The keys in their order, the old ones first.
    std::size_t at = 0;
    for (const char* key : kKeys) {
      const std::size_t next = lines[i].find(std::string("\"") + key + "\":", at);
      EXPECT_NE(std::string::npos, next) << key;
      at = next;
    }
    // Numbers are numbers, the rest strings.
    for (const char* key : {"number", "linedef", "x1", "y1", "x2", "y2"}) {
      if (!o[key].null) {
        EXPECT_EQ(std::string::npos, lines[i].find(std::string("\"") + key + "\":\""));
      }
    }
  }
}

TEST(CheckFormat, JsonLinesHoldEveryFieldAndTheExactBytes) {
  TempDir dir;
  write_fixture(dir);
  const RunResult r = run_karvel_check({"-w", "doom.wad", "+mt", "-format", "json"}, dir.path);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(eol("1 level checked: 10 findings (1 linedef without a right sidedef, 1 missing "
                "sidedef, 1 missing sector, 3 unknown wall textures, 1 wall of texture 0, 2 missing "
                "wall textures, 1 unknown flat)\n"),
            r.err);
  expect_json_fields(kExpected, r.out);
  EXPECT_EQ(text_findings(dir), lines_of(r.out).size());
}

// What the engine does with each finding follows -engine.
TEST(CheckFormat, TheEffectFollowsTheEngine) {
  TempDir dir;
  write_fixture(dir);
  const RunResult r = run_karvel_check({"-w", "doom.wad", "+mt", "-format", "json", "-engine", "boom", "-s"}, dir.path);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.err);
  expect_json_fields(expected_under("boom"), r.out);
}

TEST(CheckFormat, TsvHasEveryFieldANameEscapedAsInTheText) {
  TempDir dir;
  write_fixture(dir);
  const RunResult r = run_karvel_check({"-w", "doom.wad", "+mt", "-format", "tsv"}, dir.path);
  EXPECT_EQ(1, r.status);
  std::string err = r.err;
  EXPECT_EQ(static_cast<long long>(kExpected.size()), strip_summary(err));
  EXPECT_EQ("", err);
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(kExpected.size(), lines.size()) << r.out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    std::vector<std::string> want = kExpected[i].fields();
    if (i == 3) want[7] = "a\\\"b\\\\c\\x80\\xC3\\x01";
    EXPECT_EQ(want, split_tabs(lines[i]));
  }
  // A clean run prints nothing in any form.
  TempDir clean;
  write_wad(clean / "doom.wad", "IWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump(whole({"AASHITTY", "STARTAN3"}))}} +
                patch_lumps() + flat_lumps({"FLOOR4_8", "F_SKY1"}) +
                level_lumps("E1M1", room("STARTAN3", "FLOOR4_8")));
  expect_checks(clean, {{{"-w", "doom.wad", "-format", "tsv"}, "", "", 0},
                        {{"-w", "doom.wad", "-format", "json"}, "", "", 0}});
}

// No place where the map has none: a vertex number past VERTEXES, a sector
// whose one linedef has none, a sector that no side lies in.
TEST(CheckFormat, NoPlaceWhereTheMapHasNone) {
  TempDir dir;
  LevelDesc d;
  d.things = {{32, 32, 90, 1, 7}};
  d.vertexes = {{0, 0}, {64, 0}};
  d.sectors = {{0, 128, "NOFLAT", "FLOOR4_8", 160, 0, 0},
               {0, 128, "NOFLAT", "FLOOR4_8", 160, 0, 0},
               {0, 128, "NOFLAT", "FLOOR4_8", 160, 0, 0}};
  d.sidedefs = {{0, 0, "-", "-", "NOTEX", 0}, {0, 0, "-", "-", "NOTEX", 1}};
  d.linedefs = {{0, 1, 1, 0, 0, 0, -1}, {0, 60000, 1, 0, 0, 1, -1}, {1, 0, 1, 0, 0, 9000, -1}};
  write_wad(dir / "doom.wad", "IWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump(whole({"AASHITTY", "STARTAN3"}))}} +
                patch_lumps() + flat_lumps({"FLOOR4_8", "F_SKY1"}) + level_lumps("E1M1", d));
  const RunResult r = run_karvel_check({"-w", "doom.wad", "-format", "json", "-s"}, dir.path);
  EXPECT_EQ(1, r.status);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"linedef 2", "64 0 0 0"}, {"sidedef 0", "0 0 64 0"}, {"sidedef 1", ""},
      {"sector 0", "0 0 64 0"},  {"sector 1", ""},          {"sector 2", ""}};
  std::vector<std::pair<std::string, std::string>> places;
  for (const std::string& line : lines_of(r.out)) {
    const Object o = JsonReader(line).object();
    std::string place;
    for (const char* key : {"x1", "y1", "x2", "y2"}) {
      EXPECT_EQ(o.at("x1").null, o.at(key).null) << line;
      if (!o.at(key).null) place += (place.empty() ? "" : " ") + o.at(key).text;
    }
    places.push_back({o.at("object").text + " " + o.at("number").text, place});
  }
  EXPECT_EQ(expected, places) << r.out;
}

// The file as the command line gives it, its bytes escaped as a name's:
// a backslash (a directory on Windows), and on Linux a tab, a quote and a
// byte that is no ASCII.
TEST(CheckFormat, TheFileAsTheCommandLineGivesIt) {
  TempDir dir;
  write_fixture(dir);
  fs::create_directory(dir / "sub");
  std::vector<std::string> paths = {"sub\\doom.wad"};
#ifndef _WIN32
  paths.push_back("a\"b\tc\x80.wad");
#endif
  const std::string bytes = read_file(dir / "doom.wad");
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    write_file(dir / path, bytes);
    const RunResult json = run_karvel_check({"-w", path, "-format", "json", "-s", "-t"}, dir.path);
    const RunResult tsv = run_karvel_check({"-w", path, "-format", "tsv", "-s", "-t"}, dir.path);
    const std::vector<std::string> json_lines = lines_of(json.out), tsv_lines = lines_of(tsv.out);
    ASSERT_FALSE(json_lines.empty()) << json.out;
    ASSERT_EQ(json_lines.size(), tsv_lines.size()) << tsv.out;
    EXPECT_EQ(path, JsonReader(json_lines[0]).object().at("file").text);
    std::string escaped;
    for (char c : path) {
      if (c == '"' || c == '\\') escaped += std::string("\\") + c;
      else if (c == '\t') escaped += "\\x09";
      else if (c == '\x80') escaped += "\\x80";
      else escaped += c;
    }
    EXPECT_EQ(escaped, split_tabs(tsv_lines[0]).at(9));
    EXPECT_EQ(15u, split_tabs(tsv_lines[0]).size());
  }
}

TEST(CheckFormat, TheTextureDataInJson) {
  TempDir dir;
  write_fixture(dir);
  // A texture whose patch is no lump, and one whose number PNAMES lacks.
  std::string lump = le32(2);
  const std::string a = name8("MYTEX") + le32(0) + le16(64) + le16(128) + le32(0) + le16(1) +
                        le16(0) + le16(0) + le16(1) + le16(1) + le16(0);
  const std::string b = name8("MYTEX2") + le32(0) + le16(64) + le16(128) + le32(0) + le16(1) +
                        le16(0) + le16(0) + le16(9) + le16(1) + le16(0);
  lump += le32(12) + le32(12 + static_cast<std::int64_t>(a.size())) + a + b;
  write_wad(dir / "tex.wad", "PWAD",
            {{"TEXTURE2", lump}, {"PNAMES", le32(2) + name8("WALLPAT") + name8("NOPATCH")}});
  const RunResult r =
      run_karvel_check({"-w", "doom.wad", "-pw", "tex.wad", "-format", "json", "-e", "1", "-m", "1"}, dir.path);
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_LE(3u, lines.size()) << r.out;
  const Object patch = JsonReader(lines[0]).object();
  EXPECT_EQ("unknown-patch", patch.at("kind").text);
  EXPECT_EQ("texture", patch.at("object").text);
  EXPECT_EQ("0", patch.at("number").text);
  EXPECT_EQ("patch 0", patch.at("position").text);
  EXPECT_EQ("NOPATCH", patch.at("name").text);
  EXPECT_EQ("TEXTURE2 \"MYTEX\"", patch.at("detail").text);
  EXPECT_TRUE(patch.at("level").null);
  // The file of the texture's lump; no place on a map.
  EXPECT_EQ("tex.wad", patch.at("file").text);
  EXPECT_EQ("stops", patch.at("effect").text);
  for (const char* key : {"x1", "y1", "x2", "y2"}) EXPECT_TRUE(patch.at(key).null) << key;
  const Object number = JsonReader(lines[1]).object();
  EXPECT_EQ("missing-patch-number", number.at("kind").text);
  EXPECT_EQ("1", number.at("number").text);
  EXPECT_TRUE(number.at("name").null);
  EXPECT_EQ("TEXTURE2 \"MYTEX2\": patch number 9, PNAMES has 2", number.at("detail").text);
  EXPECT_EQ("tex.wad", number.at("file").text);
  // The switch of the built-in list is in no file.
  const Object sw = JsonReader(lines[2]).object();
  EXPECT_EQ("switch", sw.at("object").text);
  EXPECT_TRUE(sw.at("file").null);

  // Boom's ANIMATED is a lump of a file; the built-in animations are not.
  const std::string animated = std::string(1, '\1') + name8("NOTEX") + std::string(1, '\0') +
                               name8("STARTAN3") + std::string(1, '\0') + le32(8) + "\xFF";
  write_wad(dir / "anim.wad", "PWAD", {{"ANIMATED", animated}});
  const RunResult boom = run_karvel_check(
      {"-w", "doom.wad", "-pw", "anim.wad", "-engine", "boom", "-format", "json", "-m", "1", "-e", "1", "-s"},
      dir.path);
  const std::vector<std::string> boom_lines = lines_of(boom.out);
  ASSERT_LE(1u, boom_lines.size()) << boom.out;
  const Object anim = JsonReader(boom_lines[0]).object();
  EXPECT_EQ("animation", anim.at("object").text);
  EXPECT_EQ("anim.wad", anim.at("file").text);
  EXPECT_EQ("stops", anim.at("effect").text);
}

// A backslash and a tilde in a name and in a detail: the text escapes the
// backslash and leaves the tilde, a printable byte, as it is; tsv holds the
// name as the text does and the detail as text; json's strings decode to the
// name's bytes and the detail's text, the tilde unescaped.
TEST(CheckFormat, BackslashAndTildeInEveryForm) {
  TempDir dir;
  write_wad(dir / "doom.wad", "IWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump(whole({"AASHITTY", "STARTAN3"}))}} +
                patch_lumps() + flat_lumps({"FLOOR4_8", "F_SKY1"}) +
                level_lumps("E1M1", room("STARTAN3", "FLOOR4_8")));
  write_wad(dir / "tex.wad", "PWAD",
            {{"TEXTURE2", texture_lump_of({{"MY\\TEX~", {1}}})},
             {"PNAMES", pnames_of({"WALLPAT", "P~A\\"})}});
  const std::vector<std::string> run = {"-w", "doom.wad", "-pw", "tex.wad", "-s"};
  expect_checks(dir, {{run, "TEXTURE2 texture 0 \"MY\\\\TEX~\" patch 0: unknown patch \"P~A\\\\\"\n", "", 1}});

  std::vector<std::string> tsv = run;
  tsv.insert(tsv.end(), {"-format", "tsv"});
  const std::vector<std::string> tsv_lines = lines_of(run_karvel_check(tsv, dir.path).out);
  ASSERT_EQ(1u, tsv_lines.size());
  EXPECT_EQ((std::vector<std::string>{"", "unknown-patch", "texture", "0", "", "", "patch 0",
                                      "P~A\\\\", "TEXTURE2 \"MY\\\\TEX~\"", "tex.wad", "stops",
                                      "", "", "", ""}),
            split_tabs(tsv_lines[0]));

  std::vector<std::string> json = run;
  json.insert(json.end(), {"-format", "json"});
  const std::vector<std::string> json_lines = lines_of(run_karvel_check(json, dir.path).out);
  ASSERT_EQ(1u, json_lines.size());
  Object o;
  ASSERT_NO_THROW(o = JsonReader(json_lines[0]).object()) << json_lines[0];
  EXPECT_EQ("P~A\\", o["name"].text);
  EXPECT_EQ("TEXTURE2 \"MY\\\\TEX~\"", o["detail"].text);
  EXPECT_NE(std::string::npos, json_lines[0].find("\"P~A\\\\\"")) << json_lines[0];
}

// The summary counts the findings by kind in a fixed order, whatever order
// they come in: every kind but one in one run, the missing lump with all
// but the wall of texture 0 in another.
TEST(CheckSummary, KindsInTheirOrder) {
  TempDir dir;
  write_fixture(dir);
  // A texture of a patch that is no lump and one of a patch number that
  // PNAMES lacks; an animation whose last frame comes first; the last
  // F_START after the last F_END; a level in Hexen's format.
  write_wad(dir / "more.wad", "PWAD",
            std::vector<Lump>{{"TEXTURE2", texture_lump_of({{"BLODGR4", {0}},
                                                         {"BLODGR1", {0}},
                                                         {"MYTEX", {1}},
                                                         {"MYTEX2", {9}}})},
                              {"PNAMES", pnames_of({"WALLPAT", "NOPATCH"})},
                              {"F_START", ""}} +
                level_lumps("E1M2", room("STARTAN3", "FLOOR4_8")) +
                std::vector<Lump>{{"BEHAVIOR", std::string(16, '\0')}});
  TempDir bare;
  write_fixture(bare, false);
  fs::copy_file(dir / "more.wad", bare / "more.wad");
  const struct {
    const TempDir& dir;
    std::vector<std::string> args;
    std::string summary;
  } cases[] = {
      {dir, {"-w", "doom.wad", "-pw", "more.wad", "+mt"},
       "2 levels checked: 23 findings (1 unknown patch, 1 missing patch number, 1 flat range fault, "
       "1 bad animation cycle, 1 Hexen-format level, 1 lump of no records, 1 level without a player "
       "1 start, 1 linedef without a right sidedef, 1 missing sidedef, 1 missing sector, 3 unknown "
       "wall textures, 1 wall of texture 0, 2 missing wall textures, 1 unknown flat, 6 flats "
       "outside F_START to F_END)\n"},
      {bare, {"-w", "doom.wad", "-pw", "more.wad", "+mt"},
       "2 levels checked: 64 findings (1 missing lump, 1 unknown patch, 1 missing patch number, 1 "
       "flat range fault, 1 bad animation cycle, 1 Hexen-format level, 1 lump of no records, 1 "
       "level without a player 1 start, 1 linedef without a right sidedef, 1 missing sidedef, 1 "
       "missing sector, 44 unknown wall textures, 2 missing wall textures, 1 unknown flat, 6 flats "
       "outside F_START to F_END)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult r = run_karvel_check(c.args, c.dir.path);
    EXPECT_EQ(1, r.status);
    std::string err = r.err;
    EXPECT_EQ(static_cast<long long>(lines_of(r.out).size()), strip_summary(err));
    EXPECT_EQ("", err);
    EXPECT_EQ(eol(c.summary), r.err) << r.out;
  }
}

}  // namespace
