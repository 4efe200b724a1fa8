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
struct Expected {
  std::string level, kind, object, number, linedef, side, position, name, detail;
  std::vector<std::string> fields() const {
    return {level, kind, object, number, linedef, side, position, name, detail};
  }
};

const char* const kKeys[] = {"level", "kind", "object", "number", "linedef", "side",
                             "position", "name", "detail"};

std::vector<std::string> whole(std::vector<std::string> names) {
  for (const std::string& n : engine_textures(FixtureGame::doom1)) names.push_back(n);
  return names;
}

// A shareware E1M1 with a finding of each kind a level can have, names that
// must be escaped among them, and a TEXTURE1 that lacks a switch texture.
void write_fixture(const TempDir& dir) {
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
  write_wad(dir / "doom.wad", "IWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump(kept)}} + patch_lumps() +
                flat_lumps({"FLOOR4_8", "F_SKY1"}) + level_lumps("E1M1", d));
}

const std::vector<Expected> kExpected = {
    {"", "unknown-wall-texture", "switch", "", "", "", "", "SW2BRN1", "\"SW1BRN1\" \"SW2BRN1\""},
    {"E1M1", "no-right-sidedef", "linedef", "2", "", "", "right", "", "65535"},
    {"E1M1", "missing-sidedef", "linedef", "3", "", "", "left", "", "sidedef 9, the level has 6"},
    {"E1M1", "unknown-wall-texture", "sidedef", "0", "0", "front", "normal",
     std::string("a\"b\\c\x80\xC3\x01", 8), ""},
    {"E1M1", "missing-wall-texture", "sidedef", "1", "1", "front", "upper", "",
     "ceiling 128 on this side, 96 on the other"},
    {"E1M1", "missing-wall-texture", "sidedef", "1", "1", "front", "lower", "",
     "floor 0 on this side, 16 on the other"},
    {"E1M1", "texture-zero", "sidedef", "2", "3", "front", "normal", "AASHITTY", "drawn as no texture"},
    {"E1M1", "missing-sector", "sidedef", "4", "4", "front", "", "", "sector 7, the level has 2"},
    {"E1M1", "unknown-wall-texture", "sidedef", "5", "", "", "normal", "NOTEX", ""},
    {"E1M1", "unknown-flat", "sector", "1", "", "", "floor", "NOFLAT", ""},
};

// The same run in text form, the count of its lines.
std::size_t text_findings(const TempDir& dir) {
  const RunResult r = run_karvel_check({"-w", "doom.wad", "+mt"}, dir.path);
  EXPECT_EQ(1, r.status);
  return lines_of(r.out).size();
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
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(kExpected.size(), lines.size()) << r.out;
  EXPECT_EQ(text_findings(dir), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    Object o;
    ASSERT_NO_THROW(o = JsonReader(lines[i]).object());
    EXPECT_EQ(9u, o.size());
    const std::vector<std::string> want = kExpected[i].fields();
    for (int k = 0; k < 9; ++k) {
      SCOPED_TRACE(kKeys[k]);
      ASSERT_EQ(1u, o.count(kKeys[k]));
      const Value& v = o[kKeys[k]];
      EXPECT_EQ(want[static_cast<std::size_t>(k)].empty(), v.null);
      EXPECT_EQ(want[static_cast<std::size_t>(k)], v.text);
    }
    // Numbers are numbers, the rest strings.
    for (const char* key : {"number", "linedef"}) {
      if (!o[key].null) {
        EXPECT_EQ(std::string::npos, lines[i].find(std::string("\"") + key + "\":\""));
      }
    }
  }
}

TEST(CheckFormat, TsvHasNineFieldsANameEscapedAsInTheText) {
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
  ASSERT_LE(2u, lines.size()) << r.out;
  const Object patch = JsonReader(lines[0]).object();
  EXPECT_EQ("unknown-patch", patch.at("kind").text);
  EXPECT_EQ("texture", patch.at("object").text);
  EXPECT_EQ("0", patch.at("number").text);
  EXPECT_EQ("patch 0", patch.at("position").text);
  EXPECT_EQ("NOPATCH", patch.at("name").text);
  EXPECT_EQ("TEXTURE2 \"MYTEX\"", patch.at("detail").text);
  EXPECT_TRUE(patch.at("level").null);
  const Object number = JsonReader(lines[1]).object();
  EXPECT_EQ("missing-patch-number", number.at("kind").text);
  EXPECT_EQ("1", number.at("number").text);
  EXPECT_TRUE(number.at("name").null);
  EXPECT_EQ("TEXTURE2 \"MYTEX2\": patch number 9, PNAMES has 2", number.at("detail").text);
}

}  // namespace
