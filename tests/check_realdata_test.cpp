// karvel-check on Debian's Freedoom and FreeDM WADs: every level, by default
// and with +mt, against what a reader of the raw lumps here finds; the names
// that TEXTURE1 and TEXTURE2 define against deutex's texture list; and what a
// patch WAD made of a real level must ship.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "check_support.h"
#include "fixture.h"
#include "json_reader.h"
#include "support.h"
#include "texdefs.h"
#include "wad.h"

namespace {

// One parameter of the suite: name becomes the suffix of the test's name, file is looked up under
// /usr/share/games/doom, doom2 chooses MAPxx markers over ExMy ones, and levels is the count that
// the summary line must give.
struct RealWad {
  const char* name;
  const char* file;
  bool doom2;
  int levels;
};

// The level counts match the markers that expected_findings walks: 36 is four episodes of nine
// levels, 32 is MAP01 to MAP32.
const RealWad real_wads[] = {
    {"Freedoom1", "freedoom1.wad", false, 36},
    {"Freedoom2", "freedoom2.wad", true, 32},
    {"FreeDM", "freedm.wad", true, 32},
};

// GoogleTest finds this by argument-dependent lookup and so shows the file name, not the struct's
// raw bytes, when it prints a parameter.
void PrintTo(const RealWad& w, std::ostream* os) { *os << w.file; }

// Decides whether an absent WAD or tool fails a test or skips it. A variable that is set but empty
// counts as not set.
bool real_data_required() {
  const char* v = std::getenv("KARVEL_REQUIRE_REAL_WADS");
  return v != nullptr && *v != '\0';
}

// Reads a little-endian 16-bit number as unsigned, so FF FF gives 65535. The casts keep a byte of
// 0x80 or more from being sign-extended into the upper bits. The caller must make sure that both
// bytes exist.
std::uint32_t get16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

// Takes the highest byte first and shifts in an unsigned value, so that the sign bit is only given
// its meaning by the final cast. The bytes 01 02 00 00 give 513.
std::int32_t get32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return static_cast<std::int32_t>(v);
}

// The same two bytes as get16, but signed, as floor and ceiling heights and vertex coordinates
// are: 00 80 is 32768 to get16 and -32768 here.
int height(const std::string& b, std::size_t at) { return static_cast<std::int16_t>(get16(b, at)); }

// The 8 bytes of a name field up to the first NUL, as they stand.
std::string field(const std::string& b, std::size_t at) {
  std::string s = b.substr(at, 8);
  // A name that fills all 8 bytes has no NUL; find then gives npos and substr keeps the whole
  // field.
  return s.substr(0, s.find('\0'));
}

// Changes ASCII letters only, whatever the locale, and leaves other bytes as they stand. Names are
// compared through it but printed in their own case.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// One 16-byte record of the WAD's directory: offset at byte 0, size at 4, name at 8.
struct Entry {
  std::int32_t offset, size;
  std::string name;
};

// A WAD read whole by the test's own decoder.
struct Wad {
  std::string bytes;
  std::vector<Entry> dir;
  std::string lump(const Entry& e) const {
    return bytes.substr(static_cast<std::size_t>(e.offset), static_cast<std::size_t>(e.size));
  }
  // The first entry of that name, or null. The pointer is into dir, so it holds only while dir is
  // unchanged.
  const Entry* find(const std::string& name) const {
    for (const Entry& e : dir)
      if (e.name == name) return &e;
    return nullptr;
  }
};

Wad read_wad(const std::string& path) {
  Wad w;
  w.bytes = read_file(path);
  // The header is a 4-byte tag, not looked at here, then the number of entries and the offset of
  // the directory.
  const std::int32_t count = get32(w.bytes, 4), at = get32(w.bytes, 8);
  for (std::int32_t i = 0; i < count; ++i) {
    // Records are 16 bytes apart: with the directory at 1000, entry 2 starts at 1032.
    const std::size_t e = static_cast<std::size_t>(at) + 16 * static_cast<std::size_t>(i);
    w.dir.push_back({get32(w.bytes, e), get32(w.bytes, e + 4), field(w.bytes, e + 8)});
  }
  return w;
}

// The names of a TEXTURE lump, in order, read here without the program.
std::vector<std::string> texture_names(const std::string& lump) {
  std::vector<std::string> names;
  // The lump starts with a count, then one 32-bit offset for each texture; the offset leads to the
  // definition, whose first 8 bytes are the name. The offset for texture 2 is at byte 12.
  for (std::int32_t i = 0; i < get32(lump, 0); ++i)
    names.push_back(field(lump, static_cast<std::size_t>(get32(lump, 4 + 4 * static_cast<std::size_t>(i)))));
  return names;
}

#ifndef _WIN32
// The names that deutex -textures -xtract writes for the WAD, in order.
std::vector<std::string> deutex_texture_names(const std::string& wad_path, bool& ok) {
  std::vector<std::string> names;
  TempDir dir;
  const RunResult r = run_command({"/usr/games/deutex", "-textures", "-xtract", wad_path}, dir.path);
  // The list is returned even after a failed run, so the caller must look at ok before it uses the
  // names.
  ok = r.status == 0;
  // TEXTURE1's names come before TEXTURE2's, the order in which the tests gather them; the lists
  // are later compared element by element.
  for (const char* file : {"texture1.txt", "texture2.txt"}) {
    const fs::path p = dir / "textures" / file;
    if (!fs::exists(p)) continue;
    std::istringstream in(read_file(p));
    std::string line;
    while (std::getline(in, line)) {
      // Only a line that defines a texture starts with its name; the lines that start with a
      // semicolon or an asterisk are comments and the patches of a texture.
      if (line.empty() || line[0] == ';' || line[0] == '*') continue;
      names.push_back(line.substr(0, line.find_first_of(" \t")));
    }
  }
  return names;
}
#endif

// Writes a name as the program's messages show it: a quote or backslash gets a backslash before
// it, and a byte outside printable ASCII becomes two hex digits, so 0x1F is written \x1F. The
// unsigned copy keeps the index into hex from going negative.
std::string quoted(const std::string& name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string q = "\"";
  for (char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') q += std::string("\\") + ch;
    else if (c < 0x20 || c > 0x7E) q += std::string("\\x") + hex[c >> 4] + hex[c & 15];
    else q += ch;
  }
  return q + "\"";
}

// The length must match exactly, so MAP010 and E1M10 are no markers. Any digits will do: MAP99
// also ends the lumps of the level before it, though expected_findings never looks for a level of
// that name.
bool is_marker(const std::string& name, bool doom2) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (doom2) return name.size() == 5 && name.compare(0, 3, "MAP") == 0 && digit(name[3]) && digit(name[4]);
  return name.size() == 4 && name[0] == 'E' && digit(name[1]) && name[2] == 'M' && digit(name[3]);
}

// What karvel-check must print for every level of the WAD, from the raw
// lumps, the texture names given and the flats of the WAD's namespace.
std::string expected_findings(const Wad& w, bool doom2, const std::vector<std::string>& textures,
                              bool missing) {
  std::set<std::string> defined, flats;
  for (const std::string& t : textures) defined.insert(upper(t));
  bool inside = false;
  for (const Entry& e : w.dir) {
    if (e.name == "F_START" || e.name == "FF_START") inside = true;
    else if (e.name == "F_END" || e.name == "FF_END") inside = false;
    else if (inside) flats.insert(upper(e.name));
  }
  // Levels are reported in the order of this list, not in the order in which the WAD holds them.
  // One that the WAD lacks is passed over.
  std::vector<std::string> markers;
  if (doom2) {
    for (int m = 1; m <= 32; ++m) markers.push_back((m < 10 ? "MAP0" : "MAP") + std::to_string(m));
  } else {
    for (int e = 1; e <= 4; ++e)
      for (int m = 1; m <= 9; ++m) markers.push_back("E" + std::to_string(e) + "M" + std::to_string(m));
  }
  std::string out;
  for (const std::string& marker : markers) {
    std::size_t at = 0;
    while (at < w.dir.size() && w.dir[at].name != marker) ++at;
    if (at == w.dir.size()) continue;
    // A level's lumps are the entries after its marker up to the next marker or the end of the
    // directory. emplace keeps the first of two lumps of the same name.
    std::map<std::string, std::string> lumps;
    for (std::size_t i = at + 1; i < w.dir.size() && !is_marker(w.dir[i].name, doom2); ++i)
      lumps.emplace(w.dir[i].name, w.lump(w.dir[i]));
    // A lump that the level lacks becomes an empty string here, and its record count 0. The
    // references stay good while later lookups add entries, since a std::map does not move its
    // elements.
    const std::string& lines = lumps["LINEDEFS"];
    const std::string& sides = lumps["SIDEDEFS"];
    const std::string& secs = lumps["SECTORS"];
    // Record sizes in bytes are 14, 30 and 26; the division drops an incomplete record at the end.
    const std::size_t nl = lines.size() / 14, ns = sides.size() / 30, nsec = secs.size() / 26;
    const auto sector_of = [&](std::size_t s) { return get16(sides, 30 * s + 28); };
    // (sidedef, position) -> the lines about it, in linedef order.
    std::map<std::pair<std::size_t, int>, std::vector<std::string>> walls;
    std::map<std::size_t, std::string> first_linedef;
    // Going from the last linedef to the first lets the lowest number overwrite the others: a
    // sidedef on linedefs 3 and 9 ends up with linedef 3. The front is written after the back, so
    // it wins where one linedef has the same sidedef on both sides.
    for (std::size_t i = nl; i-- > 0;) {
      const std::uint32_t right = get16(lines, 14 * i + 10), left = get16(lines, 14 * i + 12);
      if (left < ns) first_linedef[left] = "linedef " + std::to_string(i) + ", back";
      if (right < ns) first_linedef[right] = "linedef " + std::to_string(i) + ", front";
    }
    for (std::size_t i = 0; i < nl; ++i) {
      const std::uint32_t right = get16(lines, 14 * i + 10), left = get16(lines, 14 * i + 12);
      const std::string line = marker + " linedef " + std::to_string(i) + ": ";
      bool broken = false;
      // 65535 means no sidedef. That is a finding on the right, but on the left it only makes the
      // linedef one-sided, which is why the check of left lets it through.
      if (right == 65535) out += line + "no right sidedef (65535)\n", broken = true;
      else if (right >= ns) out += line + "right sidedef " + std::to_string(right) + " does not exist (the level has " + std::to_string(ns) + ")\n", broken = true;
      if (left != 65535 && left >= ns) out += line + "left sidedef " + std::to_string(left) + " does not exist (the level has " + std::to_string(ns) + ")\n", broken = true;
      // The order matters: sector_of(right) may be read only once right is known to be below ns,
      // which an unbroken line guarantees. A side whose sector does not exist has no heights to
      // compare.
      if (broken || !missing || sector_of(right) >= nsec) continue;
      // The byte offset of the sector's record, not its number: floor height at 0, ceiling height
      // at 2, floor flat at 4, ceiling flat at 12.
      const std::size_t a = 26 * sector_of(right);
      if (left == 65535) {
        // A one-sided linedef needs its middle texture, the field at byte 20 of the sidedef. A
        // dash as the first character is enough to mean no texture, whatever follows it.
        if (sides[30 * right + 20] == '-')
          walls[{right, 2}].push_back("(linedef " + std::to_string(i) + ", front) normal: missing wall texture (one-sided linedef)");
        continue;
      }
      if (sector_of(left) >= nsec) continue;
      const std::size_t b = 26 * sector_of(left);
      // Between two sky ceilings no upper wall is wanted, however far apart the heights are. The
      // lower wall is not affected.
      const bool sky = upper(field(secs, a + 12)) == "F_SKY1" && upper(field(secs, b + 12)) == "F_SKY1";
      // Checks one side against the sector opposite; here and there are byte offsets into secs.
      // The higher ceiling needs an upper texture and the lower floor a lower one: with ceilings
      // 128 and 96, only the side at 128 can lack an upper. Equal heights need nothing.
      const auto side = [&](std::size_t s, std::size_t here, std::size_t there, const char* which) {
        const std::string label = "(linedef " + std::to_string(i) + ", " + which + ") ";
        if (height(secs, here + 2) > height(secs, there + 2) && !sky && sides[30 * s + 4] == '-')
          walls[{s, 0}].push_back(label + "upper: missing wall texture (ceiling " + std::to_string(height(secs, here + 2)) +
                                  " on this side, " + std::to_string(height(secs, there + 2)) + " on the other)");
        if (height(secs, here) < height(secs, there) && sides[30 * s + 12] == '-')
          walls[{s, 1}].push_back(label + "lower: missing wall texture (floor " + std::to_string(height(secs, here)) +
                                  " on this side, " + std::to_string(height(secs, there)) + " on the other)");
      };
      side(right, a, b, "front");
      // The sectors change places, so the back is judged from its own heights.
      side(left, b, a, "back");
    }
    const char* const positions[] = {"upper", "lower", "normal"};
    // Output goes by sidedef and then position, while the walls were found by linedef. That is why
    // they waited in the map: a sidedef shared by several linedefs gets all its upper walls first,
    // then the lower, then the normal.
    for (std::size_t s = 0; s < ns; ++s) {
      const std::string label = marker + " sidedef " + std::to_string(s) + " (" +
                                (first_linedef.count(s) ? first_linedef[s] : "no linedef") + ")";
      if (sector_of(s) >= nsec)
        out += label + ": sector " + std::to_string(sector_of(s)) + " does not exist (the level has " + std::to_string(nsec) + ")\n";
      for (int p = 0; p < 3; ++p) {
        // The three name fields lie at bytes 4, 12 and 20, in the same order as positions.
        const std::string name = field(sides, 30 * s + 4 + 8 * static_cast<std::size_t>(p));
        // An empty name is not a dash: it goes on to the lookup like any other name and is
        // reported as unknown unless a texture is defined with an empty name.
        if (!name.empty() && name[0] == '-') {
          for (const std::string& wall : walls[{s, p}]) out += marker + " sidedef " + std::to_string(s) + " " + wall + "\n";
        } else if (defined.count(upper(name)) == 0) {
          out += label + " " + positions[p] + ": unknown wall texture " + quoted(name) + "\n";
        } else if (upper(name) == upper(textures[0])) {
          // The first name of the combined list is texture 0. This branch is reached only when the
          // name is defined, so textures has a first element to compare with.
          out += label + " " + positions[p] + ": texture 0 " + quoted(name) + " (drawn as no texture)\n";
        }
      }
    }
    // Flats come after all the sidedefs of the level. A dash has no special meaning here and must
    // be a defined flat like any other name.
    for (std::size_t s = 0; s < nsec; ++s)
      for (int p = 0; p < 2; ++p) {
        const std::string name = field(secs, 26 * s + 4 + 8 * static_cast<std::size_t>(p));
        if (flats.count(upper(name)) == 0)
          out += marker + " sector " + std::to_string(s) + (p ? " ceiling" : " floor") + ": unknown flat " + quoted(name) + "\n";
      }
  }
  return out;
}

// "X1\tY1\tX2\tY2": the vertices of the level's linedef, from the raw lumps.
std::string linedef_place(const Wad& w, bool doom2, const std::string& marker, std::size_t linedef) {
  // The marker and the linedef must exist in the WAD, as they do when they come from a finding;
  // nothing here checks the numbers read from the lumps against their sizes.
  std::size_t at = 0;
  while (at < w.dir.size() && w.dir[at].name != marker) ++at;
  std::string lines, vertexes;
  for (std::size_t i = at + 1; i < w.dir.size() && !is_marker(w.dir[i].name, doom2); ++i) {
    if (w.dir[i].name == "LINEDEFS" && lines.empty()) lines = w.lump(w.dir[i]);
    if (w.dir[i].name == "VERTEXES" && vertexes.empty()) vertexes = w.lump(w.dir[i]);
  }
  std::string place;
  // Byte offsets within the linedef record of its start and end vertex numbers. A vertex takes 4
  // bytes, x and then y, so vertex 5 is at byte 20.
  for (std::size_t end : {0, 2}) {
    const std::size_t v = get16(lines, 14 * linedef + end);
    place += (place.empty() ? "" : "\t") + std::to_string(height(vertexes, 4 * v)) + "\t" +
             std::to_string(height(vertexes, 4 * v + 2));
  }
  return place;
}

// Loads the WAD anew for each test. When SetUp fails or skips, GoogleTest does not run the test's
// body, so the tests may count on wad and textures being filled.
class RealWadChecks : public testing::TestWithParam<RealWad> {
 protected:
  void SetUp() override {
    const fs::path file = fs::path("/usr/share/games/doom") / GetParam().file;
    if (!fs::exists(file)) {
      if (real_data_required()) FAIL() << file.string() << " is missing";
      GTEST_SKIP() << file.string() << " is not installed";
    }
    // The program runs in a temporary directory, so the path must be absolute; it is also compared
    // with the file that the findings name.
    path = fs::absolute(file).string();
    wad = read_wad(path);
    // TEXTURE1 must come first, since its first name is texture 0 for the whole WAD. A lump that
    // is not there adds nothing.
    for (const char* name : {"TEXTURE1", "TEXTURE2"})
      if (const Entry* e = wad.find(name)) {
        const std::vector<std::string> more = texture_names(wad.lump(*e));
        textures.insert(textures.end(), more.begin(), more.end());
      }
  }
  std::string path;
  Wad wad;
  std::vector<std::string> textures;
};

TEST_P(RealWadChecks, EveryLevelAsTheRawLumpsHaveIt) {
  for (bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "+mt" : "by default");
    TempDir dir;
    std::vector<std::string> args = {"-w", path};
    if (missing) args.push_back("+mt");
    const RunResult r = run_karvel_check(args, dir.path);
    const std::string expected = expected_findings(wad, GetParam().doom2, textures, missing);
    EXPECT_EQ(eol(expected), r.out);
    // Every level of the WAD, and its findings, each of them a missing wall.
    const std::size_t findings = line_count(r.out);
    // The summary goes to standard error, the findings to standard output. With no findings the
    // part in brackets is left out.
    std::string summary = std::to_string(GetParam().levels) + " levels checked: " +
                          std::to_string(findings) + " findings";
    if (findings > 0) summary += " (" + std::to_string(findings) + " missing wall textures)";
    EXPECT_EQ(eol(summary + "\n"), r.err);
    // The exit status is 1 as soon as there is a finding, a missing wall included.
    EXPECT_EQ(expected.empty() ? 0 : 1, r.status);
    // Freedoom's levels name no texture or flat that the game lacks; with
    // +mt hundreds of walls that the rule wants are found.
    if (missing) EXPECT_LT(200u, static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')));
    else EXPECT_EQ("", r.out);
  }
}

// The same findings as fields: every json line read back and every tsv line
// split give what the text line says; +pl over a patch WAD of one level
// checks that level alone.
TEST_P(RealWadChecks, FieldsAndPatchLevelsOnRealData) {
  TempDir dir;
  const RunResult text = run_karvel_check({"-w", path, "+mt", "-s"}, dir.path);
  const RunResult json = run_karvel_check({"-w", path, "+mt", "-s", "-format", "json"}, dir.path);
  const RunResult tsv = run_karvel_check({"-w", path, "+mt", "-s", "-format", "tsv"}, dir.path);
  std::istringstream text_lines(text.out), json_lines(json.out), tsv_lines(tsv.out);
  std::size_t n = 0;
  // The three outputs are read in step, led by the text; the assertion stops the test if json or
  // tsv runs out first.
  for (std::string t, j, v; std::getline(text_lines, t);) {
    ASSERT_TRUE(std::getline(json_lines, j) && std::getline(tsv_lines, v)) << t;
    for (std::string* line : {&t, &j, &v})
      if (!line->empty() && line->back() == '\r') line->pop_back();
    Object o;
    ASSERT_NO_THROW(o = JsonReader(j).object()) << j;
    // "MAP01 sidedef 76 (linedef 50, front) normal: missing wall texture (...)"
    const std::string said = o["level"].text + " sidedef " + o["number"].text + " (linedef " +
                             o["linedef"].text + ", " + o["side"].text + ") " + o["position"].text +
                             ": missing wall texture (" + o["detail"].text + ")";
    EXPECT_EQ("missing-wall-texture", o["kind"].text);
    EXPECT_EQ(said, t);
    // The file of the level's marker, a hint, and the linedef's two
    // vertices as the raw lumps have them.
    EXPECT_EQ(path, o["file"].text);
    EXPECT_EQ("hint", o["effect"].text);
    const std::string place = linedef_place(wad, GetParam().doom2, o["level"].text,
                                            std::stoul(o["linedef"].text));
    EXPECT_EQ(place, o["x1"].text + "\t" + o["y1"].text + "\t" + o["x2"].text + "\t" + o["y2"].text);
    // In tsv a backslash of the path (Windows) is written as a name's is.
    std::string tsv_path;
    for (char c : path) tsv_path += c == '\\' ? std::string("\\\\") : std::string(1, c);
    // The tsv columns in order. The two tabs after the position leave one column empty for this
    // kind of finding, and place supplies the last four, which makes 15 in all.
    EXPECT_EQ(o["level"].text + "\tmissing-wall-texture\tsidedef\t" + o["number"].text + "\t" +
                  o["linedef"].text + "\t" + o["side"].text + "\t" + o["position"].text + "\t\t" +
                  o["detail"].text + "\t" + tsv_path + "\thint\t" + place,
              v);
    ++n;
  }
  // Keeps the loop from passing on empty output, where it would compare nothing.
  EXPECT_LT(200u, n);
  std::string rest;
  EXPECT_FALSE(std::getline(json_lines, rest));

  // The WAD's first level as a patch WAD of its own: +pl checks it alone.
  std::size_t at = 0;
  while (at < wad.dir.size() && wad.dir[at].name != (GetParam().doom2 ? "MAP01" : "E1M1")) ++at;
  // A level is its marker and the ten lumps after it. If the marker was not found, at equals the
  // size of the directory and this fails too, before the copy begins.
  ASSERT_LT(at + 10, wad.dir.size());
  std::vector<Lump> level;
  for (std::size_t i = at; i <= at + 10; ++i) level.push_back({wad.dir[i].name, wad.lump(wad.dir[i])});
  write_wad(dir / "one.wad", "PWAD", level);
  const RunResult own = run_karvel_check({"-w", path, "-pw", "one.wad", "+pl", "+mt"}, dir.path);
  const std::string first = GetParam().doom2 ? "MAP01 " : "E1M1 ";
  std::istringstream own_lines(own.out);
  std::size_t own_count = 0;
  // Each finding must start with the marker of the one level in the patch WAD; the loop also
  // counts the lines for the summary expected below.
  for (std::string line; std::getline(own_lines, line); ++own_count) EXPECT_EQ(0u, line.find(first)) << line;
  std::string summary = "1 level checked: " + std::to_string(own_count) + " findings";
  if (own_count > 0) summary += " (" + std::to_string(own_count) + " missing wall textures)";
  EXPECT_EQ(eol(summary + "\n"), own.err);
  EXPECT_EQ(own_count > 0 ? 1 : 0, own.status);
}

TEST_P(RealWadChecks, DefinedNamesAreDeutexsTextureList) {
  std::vector<std::uint64_t> keys;
  for (const char* name : {"TEXTURE1", "TEXTURE2"}) {
    const Entry* e = wad.find(name);
    if (e == nullptr) continue;
    const std::string lump = wad.lump(*e);
    char problem[160] = "";
    // keys gathers the names of both lumps over the two calls, since it is compared below with the
    // fixture's combined list.
    ASSERT_TRUE(read_texture_names(reinterpret_cast<const unsigned char*>(lump.data()),
                                   static_cast<std::int64_t>(lump.size()), keys, problem))
        << name << ": " << problem;
  }
  // Comparing vectors of keys checks order and repeated names as well as the set of names. The
  // case is levelled first, so only a real difference counts.
  std::vector<std::uint64_t> own;
  for (const std::string& t : textures) own.push_back(name_key(upper(t).c_str()));
  EXPECT_EQ(own, keys);
#ifdef _WIN32
  GTEST_SKIP() << "deutex runs on the native build only";
#else
  // The comparison with the test's own reader has already been made by now; a missing deutex skips
  // only the second comparison.
  if (!fs::exists("/usr/games/deutex")) {
    if (real_data_required()) FAIL() << "/usr/games/deutex is missing";
    GTEST_SKIP() << "/usr/games/deutex is not installed";
  }
  bool ok = false;
  const std::vector<std::string> theirs = deutex_texture_names(path, ok);
  ASSERT_TRUE(ok);
  ASSERT_LT(100u, theirs.size());
  std::vector<std::uint64_t> deutex_keys;
  for (const std::string& t : theirs) deutex_keys.push_back(name_key(upper(t).c_str()));
  EXPECT_EQ(deutex_keys, keys);
#endif
}

// The name given here ends the test's full name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Debian, RealWadChecks, testing::ValuesIn(real_wads),
                         [](const testing::TestParamInfo<RealWad>& param) {
                           return std::string(param.param.name);
                         });

// A patch WAD of freedoom2's MAP01, checked over a main WAD whose TEXTURE1 and
// flats lack some of the names MAP01 uses: those, and only those, must ship.
TEST(RealWadShipping, PatchWadOfARealLevelNamesWhatTheMainWadLacks) {
  const fs::path file = "/usr/share/games/doom/freedoom2.wad";
  if (!fs::exists(file)) {
    if (real_data_required()) FAIL() << file.string() << " is missing";
    GTEST_SKIP() << file.string() << " is not installed";
  }
  const Wad w = read_wad(fs::absolute(file).string());
  std::size_t at = 0;
  while (w.dir[at].name != "MAP01") ++at;
  std::vector<Lump> level;
  std::map<std::string, std::string> data;
  for (std::size_t i = at; i <= at + 10; ++i) {
    level.push_back({w.dir[i].name, w.lump(w.dir[i])});
    data.emplace(w.dir[i].name, w.lump(w.dir[i]));
  }

  // The names MAP01 uses, and a few of them taken out of the main WAD.
  std::set<std::string> walls, floors;
  const std::string& sides = data["SIDEDEFS"];
  // s and p are byte offsets: s steps over whole 30-byte records, and p takes the name fields at
  // 4, 12 and 20.
  for (std::size_t s = 0; s + 30 <= sides.size(); s += 30)
    for (std::size_t p = 4; p <= 20; p += 8)
      if (sides[s + p] != '-') walls.insert(upper(field(sides, s + p)));
  const std::string& secs = data["SECTORS"];
  for (std::size_t s = 0; s + 26 <= secs.size(); s += 26)
    for (std::size_t p = 4; p <= 12; p += 8) floors.insert(upper(field(secs, s + p)));
  // The sizes keep the picks below apart: the first, fourth and last wall textures are three
  // different names, and the first and last flats are two.
  ASSERT_LT(6u, walls.size());
  ASSERT_LT(3u, floors.size());
  std::set<std::string> lacking = {*walls.begin(), *std::next(walls.begin(), 3), *walls.rbegin(),
                                   *floors.begin(), *floors.rbegin()};
  // A name that the level does not use is no concern of its patch WAD.
  lacking.insert("ZZZZZZZZ");

  std::vector<std::string> kept_textures, kept_flats;
  for (const std::string& t : texture_names(w.lump(*w.find("TEXTURE1"))))
    if (lacking.count(upper(t)) == 0) kept_textures.push_back(t);
  bool inside = false;
  // Entries of size 0 inside the range are inner markers, not flats, and are left out.
  for (const Entry& e : w.dir) {
    if (e.name == "F_START") inside = true;
    else if (e.name == "F_END") inside = false;
    else if (inside && e.size > 0 && lacking.count(upper(e.name)) == 0) kept_flats.push_back(e.name);
  }
  TempDir dir;
  // MAP29, for the edition, is MAP01 again.
  std::vector<Lump> map29 = level;
  map29.front().name = "MAP29";
  // The main WAD has the level itself but not the removed names, so each finding comes from a name
  // that is used and not defined.
  write_wad(dir / "main.wad", "IWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump(kept_textures)}} + patch_lumps() +
                flat_lumps(kept_flats) + level + map29);
  write_wad(dir / "map01.wad", "PWAD", level);

  const RunResult r = run_karvel_check({"-w", "main.wad", "-pw", "map01.wad"}, dir.path);
  EXPECT_EQ(1, r.status);
  std::string err = r.err;
  // This must come before the check that err is empty: strip_summary takes the summary off err and
  // returns its number of findings.
  EXPECT_EQ(static_cast<long long>(line_count(r.out)), strip_summary(err));
  EXPECT_EQ("", err);
  std::set<std::string> named;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    // The name is what stands between the first and the last quote of the line.
    const std::size_t open = line.find('"'), close = line.rfind('"');
    ASSERT_NE(std::string::npos, open) << line;
    EXPECT_TRUE(line.find(": unknown wall texture \"") != std::string::npos ||
                line.find(": unknown flat \"") != std::string::npos)
        << line;
    named.insert(upper(line.substr(open + 1, close - open - 1)));
  }
  // The unused name was never to be reported. Comparing the sets then works both ways: each
  // removed name must be named, and no other may be.
  lacking.erase("ZZZZZZZZ");
  EXPECT_EQ(lacking, named);
}

}  // namespace
