// Broken and hostile WAD files, derived with a fixed seed from valid fixtures
// and from real levels: whatever the bytes, a run of karvel ends in time with
// a complete list file or a framed error, writes nothing to stderr (where the
// sanitizers report) but its cautions, and leaves its input files as they
// were; a run of karvel-check ends in time with status 0 or 1 and nothing
// but findings, or with status 2 and one framed error on stderr; a run of
// karvel-pack ends in time with status 0 and a whole WAD, or with status 2
// and one framed error and no WAD, and leaves no file of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "check_support.h"
#include "support.h"

namespace {

// The time bound of one run. A run of a small input takes 15 ms under the
// sanitizers; one of the 3 MB hostile inputs 0.5 s alone, and 16 s on two
// cores busy with the rest of the suite.
constexpr double kRunSeconds = 10;
constexpr double kLargeRunSeconds = 60;

// xorshift64*: the same numbers from every compiler and standard library.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

std::int64_t get32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return static_cast<std::int32_t>(v);
}

void put32(std::string& b, std::size_t at, std::int64_t v) { b.replace(at, 4, le32(v)); }
void put16(std::string& b, std::size_t at, int v) { b.replace(at, 2, le16(v)); }

// The directory of a valid WAD, read with the test's own decoder.
struct Entry {
  std::int64_t offset, size;
  std::string name;  // all 8 bytes
};

struct Layout {
  std::int64_t dir_offset = 0;
  std::vector<Entry> entries;
  // The first entry of the name, or -1.
  int find(const std::string& name) const {
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].name == name8(name)) return static_cast<int>(i);
    return -1;
  }
};

Layout parse(const std::string& b) {
  Layout l;
  const std::int64_t count = get32(b, 4);
  l.dir_offset = get32(b, 8);
  for (std::int64_t i = 0; i < count; ++i) {
    const std::size_t at = static_cast<std::size_t>(l.dir_offset + 16 * i);
    l.entries.push_back({get32(b, at), get32(b, at + 4), b.substr(at + 8, 8)});
  }
  return l;
}

std::size_t entry_at(const Layout& l, int i) {
  return static_cast<std::size_t>(l.dir_offset) + 16 * static_cast<std::size_t>(i);
}

std::size_t data_at(const Layout& l, int i) {
  return static_cast<std::size_t>(l.entries[static_cast<std::size_t>(i)].offset);
}

std::string printable(const std::string& name) {
  std::string s;
  for (char c : name) {
    if (c == '\0') break;
    s += (c >= ' ' && c <= '~') ? c : '?';
  }
  return s;
}

// A level marker's name, ExMy or MAPxx.
bool is_marker(const std::string& name8_bytes) {
  const std::string name = printable(name8_bytes);
  return (name.size() == 4 && name[0] == 'E' && name[2] == 'M') ||
         (name.size() == 5 && name.compare(0, 3, "MAP") == 0);
}

// The same lumps with the directory right behind the header, so that a cut
// of the file falls inside lump data.
std::string directory_first(const std::string& b) {
  const Layout l = parse(b);
  const std::int64_t data_start = 12 + 16 * static_cast<std::int64_t>(l.entries.size());
  std::string directory, data;
  for (const Entry& e : l.entries) {
    const std::string lump = b.substr(static_cast<std::size_t>(e.offset),
                                      static_cast<std::size_t>(e.size));
    directory += dir_entry(lump.empty() ? 0 : data_start + static_cast<std::int64_t>(data.size()),
                           e.size, e.name);
    data += lump;
  }
  return wad_header(b.substr(0, 4), static_cast<std::int64_t>(l.entries.size()), 12) +
         directory + data;
}

struct Mutant {
  std::string description;  // "kind: detail"; failures are grouped by kind
  std::string bytes;
};

// A WAD to run, and how: as main WAD it is the -w file; as patch WAD it
// follows patch_main, an IWAD.
struct Input {
  std::string label;
  std::string bytes;
  std::string patch_main;
  std::vector<std::string> level;  // the -e and -m arguments
  double seconds = kRunSeconds;    // the time bound of each run
  std::vector<std::string> check_args = {};  // more arguments for karvel-check
};

struct RecordLump {
  const char* name;
  int size;
};
const RecordLump record_lumps[] = {
    {"THINGS", 10}, {"LINEDEFS", 14}, {"SIDEDEFS", 30}, {"VERTEXES", 4}, {"SECTORS", 26}};

// Damage of every kind, derived from a valid WAD whose directory lies at its end.
std::vector<Mutant> derive(const std::string& b, std::uint64_t seed) {
  std::vector<Mutant> m;
  const Layout l = parse(b);
  const std::int64_t size = static_cast<std::int64_t>(b.size());
  const std::int64_t n = static_cast<std::int64_t>(l.entries.size());
  const auto mutate = [&m, &b](const std::string& what, const auto& change) {
    std::string c = b;
    change(c);
    m.push_back({what, c});
  };

  for (std::int64_t len = 0; len < 12; ++len)
    m.push_back({"header cut: " + std::to_string(len) + " bytes", b.substr(0, len)});
  for (std::int64_t len = l.dir_offset; len < size; ++len)
    m.push_back({"directory cut: " + std::to_string(len) + " of " + std::to_string(size) + " bytes",
                 b.substr(0, static_cast<std::size_t>(len))});

  const std::string first = directory_first(b);
  const Layout fl = parse(first);
  for (const Entry& e : fl.entries) {
    if (e.size == 0) continue;
    for (std::int64_t keep : {std::int64_t{1}, e.size / 2, e.size - 1}) {
      m.push_back({"lump data cut: " + printable(e.name) + " after " + std::to_string(keep) +
                       " of " + std::to_string(e.size) + " bytes",
                   first.substr(0, static_cast<std::size_t>(e.offset + keep))});
    }
  }

  const std::int64_t int_max = 0x7FFFFFFF, int_min = -int_max - 1;
  for (std::int64_t v : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1}, n - 1, n + 1, n + 1000,
                         size / 16 + 1, std::int64_t{0x10000000}, int_max, int_min})
    mutate("header count: " + std::to_string(v), [v](std::string& c) { put32(c, 4, v); });
  for (std::int64_t v : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1}, std::int64_t{12},
                         l.dir_offset - 1, l.dir_offset + 1, size - 16, size - 15, size, int_max,
                         int_min})
    mutate("header directory offset: " + std::to_string(v),
           [v](std::string& c) { put32(c, 8, v); });

  // Offsets and sizes matter where they are read: in the listed level, the
  // first of the file. Names matter everywhere, to the merge and the lookups.
  int listed = 0;
  while (listed < n && !is_marker(l.entries[static_cast<std::size_t>(listed)].name)) ++listed;
  for (int i = 0; i < static_cast<int>(n); ++i) {
    const Entry& e = l.entries[static_cast<std::size_t>(i)];
    const std::size_t at = entry_at(l, i);
    const std::string who = " of " + printable(e.name) + " (entry " + std::to_string(i) + "): ";
    const bool in_level = i >= listed && i <= listed + 10;
    if (in_level && (e.size > 0 || i == listed)) {
      for (std::int64_t v : {std::int64_t{0}, std::int64_t{-1}, size, size - e.size + 1, int_max,
                             int_min})
        mutate("entry offset" + who + std::to_string(v),
               [at, v](std::string& c) { put32(c, at, v); });
      for (std::int64_t v : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1},
                             size - e.offset + 1, int_max, int_min})
        mutate("entry size" + who + std::to_string(v),
               [at, v](std::string& c) { put32(c, at + 4, v); });
    }
    // Eight characters and no NUL; every byte high; no name at all.
    std::string full = e.name;
    for (char& ch : full)
      if (ch == '\0') ch = 'X';
    std::vector<std::string> names = {full};
    if (in_level) names.insert(names.end(), {std::string(8, '\xFF'), std::string(8, '\0')});
    for (const std::string& name : names)
      mutate("entry name" + who + printable(name),
             [at, name](std::string& c) { c.replace(at + 8, 8, name); });
  }

  // The level marker as the last entry: the directory ends there, or the
  // marker is moved behind everything else.
  for (int i = 0; i < static_cast<int>(n); ++i) {
    if (!is_marker(l.entries[static_cast<std::size_t>(i)].name)) continue;
    const std::string name = printable(l.entries[static_cast<std::size_t>(i)].name);
    mutate("marker last: directory ends at " + name,
           [i](std::string& c) { put32(c, 4, i + 1); });
    mutate("marker last: " + name + " moved to the end", [&l, i, n](std::string& c) {
      const std::size_t from = entry_at(l, i);
      const std::string moved = c.substr(from, 16);
      c.erase(from, 16);
      c.insert(entry_at(l, static_cast<int>(n - 1)), moved);
    });
  }

  // Records of the first level's lumps.
  const int lines = l.find("LINEDEFS"), sides = l.find("SIDEDEFS"), verts = l.find("VERTEXES");
  const int secs = l.find("SECTORS");
  const auto records = [&l](int i, int record) {
    return i < 0 ? 0 : l.entries[static_cast<std::size_t>(i)].size / record;
  };
  const std::int64_t nl = records(lines, 14), ns = records(sides, 30), nv = records(verts, 4);
  const std::int64_t nsec = records(secs, 26);
  if (nl > 0) {
    const std::size_t base = data_at(l, lines);
    struct Field { const char* name; int at; std::vector<std::int64_t> values; };
    const Field fields[] = {
        {"start vertex", 0, {-1, nv, nv + 1, 32767, -32768}},
        {"end vertex", 2, {-1, nv, 32767, -32768}},
        {"right sidedef", 10, {ns, ns + 1, 32767, -2, -32768, -1}},
        {"left sidedef", 12, {ns, 32767, -2, -32768}},
    };
    for (const Field& f : fields) {
      for (std::int64_t v : f.values) {
        mutate("linedef number: " + std::string(f.name) + " of linedef 0 set to " +
                   std::to_string(v),
               [base, &f, v](std::string& c) {
                 put16(c, base + static_cast<std::size_t>(f.at), static_cast<int>(v));
               });
        mutate("linedef number: " + std::string(f.name) + " of every linedef set to " +
                   std::to_string(v),
               [base, nl, &f, v](std::string& c) {
                 for (std::int64_t r = 0; r < nl; ++r)
                   put16(c, base + static_cast<std::size_t>(r * 14 + f.at), static_cast<int>(v));
               });
      }
    }
  }
  const std::string eight = "ABCDEFGH", lower = "abcdefgh", high = "\x80\xFF\xFEZ\xC3\xA9\x01\x7F";
  const std::string dash = "-ABCDEFG", empty(8, '\0');
  if (ns > 0) {
    const std::size_t base = data_at(l, sides);
    for (std::int64_t v : {std::int64_t{-1}, nsec, std::int64_t{32767}})
      mutate("sidedef number: sector of every sidedef set to " + std::to_string(v),
             [base, ns, v](std::string& c) {
               for (std::int64_t r = 0; r < ns; ++r)
                 put16(c, base + static_cast<std::size_t>(r * 30 + 28), static_cast<int>(v));
             });
    for (const std::string& name : {eight, lower, high, dash, empty}) {
      mutate("texture name: every texture of every sidedef " + printable(name),
             [base, ns, name](std::string& c) {
               for (std::int64_t r = 0; r < ns; ++r)
                 for (int at : {4, 12, 20})
                   c.replace(base + static_cast<std::size_t>(r * 30 + at), 8, name);
             });
      mutate("texture name: middle of the last sidedef " + printable(name),
             [base, ns, name](std::string& c) {
               c.replace(base + static_cast<std::size_t>((ns - 1) * 30 + 20), 8, name);
             });
    }
  }
  if (nsec > 0) {
    const std::size_t base = data_at(l, secs);
    for (const std::string& name : {eight, lower, high, empty})
      mutate("flat name: every flat " + printable(name), [base, nsec, name](std::string& c) {
        for (std::int64_t r = 0; r < nsec; ++r)
          for (int at : {4, 12}) c.replace(base + static_cast<std::size_t>(r * 26 + at), 8, name);
      });
  }
  // Lumps whose size is no whole number of records, or too small for one.
  for (const RecordLump& r : record_lumps) {
    const int i = l.find(r.name);
    if (i < 0) continue;
    const Entry& e = l.entries[static_cast<std::size_t>(i)];
    const std::size_t at = entry_at(l, i) + 4;
    for (std::int64_t v : {std::int64_t{r.size - 1}, e.size - 1, e.size - r.size + 1}) {
      if (v < 0 || v == e.size) continue;
      mutate("lump size: " + std::string(r.name) + " of " + std::to_string(e.size) +
                 " bytes says " + std::to_string(v),
             [at, v](std::string& c) { put32(c, at, v); });
    }
  }

  // Random damage: bytes flipped anywhere or in the header and directory, and
  // directory fields set to numbers that mean something.
  Rng rng(seed);
  for (int k = 0; k < 40; ++k) {
    std::string c = b;
    const bool front = k % 2 == 0;
    std::string where;
    const std::size_t flips = 1 + rng.below(8);
    const std::size_t meta = 12 + static_cast<std::size_t>(n) * 16;
    for (std::size_t f = 0; f < flips; ++f) {
      std::size_t at = rng.below(front ? meta : b.size());
      if (front && at >= 12) at = static_cast<std::size_t>(l.dir_offset) + at - 12;
      const char x = static_cast<char>(1 + rng.below(255));
      c[at] = static_cast<char>(c[at] ^ x);
      where += " " + std::to_string(at);
    }
    m.push_back({std::string(front ? "random flips in header and directory:" : "random flips:") +
                     where,
                 c});
  }
  for (int k = 0; k < 10 && n > 0; ++k) {
    const int i = static_cast<int>(rng.below(static_cast<std::size_t>(n)));
    const int field = static_cast<int>(rng.below(2)) * 4;
    const std::int64_t any = static_cast<std::int32_t>(static_cast<std::uint32_t>(rng.next()));
    const std::int64_t choices[] = {0, -1, size, int_max, int_min, any};
    const std::int64_t v = choices[rng.below(6)];
    mutate("random directory field: entry " + std::to_string(i) + (field ? " size " : " offset ") +
               std::to_string(v),
           [&l, i, field, v](std::string& c) {
             put32(c, entry_at(l, i) + static_cast<std::size_t>(field), v);
           });
  }
  return m;
}

// A ring of one-sided walls around a sector and a two-sided line across it,
// with the wall textures taken by turns and a vertex that no line uses.
LevelDesc ring_level(int walls, const std::vector<std::string>& textures,
                     const std::vector<std::string>& flats_used) {
  LevelDesc d;
  for (int i = 0; i < walls; ++i) d.vertexes.push_back({64 * i, (i % 2) * 64});
  d.vertexes.push_back({-512, -512});
  for (int i = 0; i < walls; ++i) {
    d.linedefs.push_back({i, (i + 1) % walls, 1, 0, 0, i, -1});
    const std::string& wall = textures[static_cast<std::size_t>(i) % textures.size()];
    d.sidedefs.push_back({0, 0, "-", "-", wall, 0});
  }
  d.linedefs.push_back({0, walls / 2, 4, 0, 0, walls, walls + 1});
  d.sidedefs.push_back({0, 0, textures[0], textures.back(), "-", 0});
  d.sidedefs.push_back({8, 8, textures.back(), textures[0], textures[1 % textures.size()], 1});
  d.sectors.push_back({0, 128, flats_used[0], flats_used[1 % flats_used.size()], 160, 0, 0});
  d.sectors.push_back({16, 96, flats_used.back(), flats_used[0], 128, 9, 2});
  d.things.push_back({32, 32, 90, 1, 7});
  d.things.push_back({96, 32, 0, 3004, 7});
  return d;
}

std::vector<Input> fixture_inputs() {
  const std::string doom = wad_bytes(
      "IWAD", std::vector<Lump>{{"PLAYPAL", std::string(768, '\x10')}} +
                  level_lumps("E1M1", ring_level(12, {"STARTAN3", "COMPSTA1", "startan3", "DOOR3",
                                                      "STARTAN3", "STARTAN3"},
                                                 {"FLOOR4_8", "CEIL3_5", "NUKAGE1"})) +
                  level_lumps("E1M2", ring_level(5, {"BROWN1", "SUPPORT2"}, {"FLAT5"})) +
                  std::vector<Lump>{{"TEXTURE1", std::string(40, 'T')}});
  const std::string patch = wad_bytes(
      "PWAD", level_lumps("E1M1", ring_level(9, {"BIGDOOR1", "SW1BRN1", "LITE3"}, {"FLAT14"})) +
                  std::vector<Lump>{{"NEWENTRY", "new"},
                                    {"E1M3", ""},
                                    {"THINGS", things({{0, 0, 0, 1, 7}})},
                                    {"PLAYPAL", std::string(768, '\x20')}});
  const std::string doom2 = wad_bytes(
      "IWAD", level_lumps("MAP01", ring_level(10, {"BRONZE1", "METAL", "ZZWOLF1"},
                                              {"GRASS1", "F_SKY1"})) +
                  std::vector<Lump>{{"MAP29", ""}});
  return {
      {"doom", doom, doom, {"-e", "1", "-m", "1"}},
      {"patch", patch, doom, {"-e", "1", "-m", "1"}},
      {"doom2", doom2, doom2, {"-m", "1"}},
  };
}

// Inputs beyond the reach of small damage: counts past 16 bits, and levels
// whose lumps lie about each other.
std::vector<Input> hostile_inputs(const std::vector<Input>& fixtures) {
  std::vector<Input> h;
  const std::string& doom = fixtures[0].bytes;
  const std::vector<std::string> e1m1 = {"-e", "1", "-m", "1"};

  // 70000 sidedefs of distinct names on 70000 linedefs: object numbers past
  // 16 bits, and sidedef numbers that wrap.
  {
    LevelDesc d;
    d.vertexes = {{0, 0}, {64, 0}};
    for (int i = 0; i < 70000; ++i) {
      d.linedefs.push_back({i % 2, 1 - i % 2, 1, 0, 0, i, i + 1});
      const std::string name = "W" + std::to_string(i);
      d.sidedefs.push_back({0, 0, name, "-", i % 3 ? "STARTAN3" : name, 0});
    }
    d.sectors = {{0, 128, "FLOOR4_8", "CEIL3_5", 160, 0, 0}};
    h.push_back({"70000 sidedefs", wad_bytes("IWAD", level_lumps("E1M1", d)), doom, e1m1});
  }
  // 40000 entries of new names, more than a 16-bit count holds.
  {
    std::vector<Lump> lumps = level_lumps("E1M1", ring_level(4, {"ASHWALL"}, {"RROCK01"}));
    for (int i = 0; i < 40000; ++i) lumps.push_back({"N" + std::to_string(i), ""});
    h.push_back({"40000 entries", wad_bytes("PWAD", lumps), doom, e1m1});
  }
  // Every linedef vertex past the end of a VERTEXES lump of 70000 records.
  {
    LevelDesc d = ring_level(8, {"STARTAN3"}, {"FLOOR4_8"});
    d.vertexes.assign(70000, {1, 1});
    for (LineDefRec& line : d.linedefs) line.start_vertex = line.end_vertex = -1;
    h.push_back(
        {"70000 vertices, none used", wad_bytes("IWAD", level_lumps("E1M1", d)), doom, e1m1});
  }
  // Linedefs and no vertex records at all.
  {
    std::vector<Lump> lumps = level_lumps("E1M1", ring_level(8, {"STARTAN3"}, {"FLOOR4_8"}));
    lumps[4].data = "";
    h.push_back({"no VERTEXES", wad_bytes("IWAD", lumps), doom, e1m1});
  }
  // Sidedefs and no linedefs, so no sidedef has a linedef to name.
  {
    std::vector<Lump> lumps = level_lumps("E1M1", ring_level(8, {"STARTAN3"}, {"FLOOR4_8"}));
    lumps[2].data = "";
    h.push_back({"no LINEDEFS", wad_bytes("IWAD", lumps), doom, e1m1});
  }
  // All ten lumps of a level pointing at one block of the file.
  {
    std::string b =
        wad_bytes("IWAD", level_lumps("E1M1", ring_level(8, {"STARTAN3"}, {"FLOOR4_8"})));
    const Layout l = parse(b);
    const Entry& sides = l.entries[3];
    for (int i = 1; i <= 10; ++i) {
      put32(b, entry_at(l, i), sides.offset);
      put32(b, entry_at(l, i) + 4, sides.size);
    }
    h.push_back({"every lump on the sidedefs", b, doom, e1m1});
  }
  // A directory that lies over the header and over itself.
  {
    std::string b =
        wad_bytes("IWAD", level_lumps("E1M1", ring_level(4, {"STARTAN3"}, {"FLOOR4_8"})));
    const Layout l = parse(b);
    for (int i = 0; i < 11; ++i) put32(b, entry_at(l, i), i % 2 ? 0 : l.dir_offset);
    h.push_back({"lumps over the header and directory", b, doom, e1m1});
  }
  // The main WAD ends with the level marker that the patch replaces.
  {
    const std::string main_wad = wad_bytes("IWAD", {{"PLAYPAL", "x"}, {"E1M1", ""}});
    const std::string patch =
        wad_bytes("PWAD", level_lumps("E1M1", ring_level(4, {"STARTAN3"}, {"F"})));
    h.push_back({"main WAD ends at the replaced marker", patch, main_wad, e1m1});
  }
  // A patch that replaces the level twice and then itself in part.
  {
    const std::vector<Lump> level = level_lumps("E1M1", ring_level(6, {"LITE3"}, {"FLAT14"}));
    const std::vector<Lump> part(level.begin(), level.begin() + 4);
    const std::vector<Lump> lumps = level + level + part;
    h.push_back({"level replaced twice", wad_bytes("PWAD", lumps), doom, e1m1});
  }
  for (Input& input : h) input.seconds = kLargeRunSeconds;
  return h;
}

// The definitions that karvel-check reads: TEXTURE1, TEXTURE2, PNAMES and
// flats.
std::vector<Lump> check_definitions() {
  return std::vector<Lump>{
             {"TEXTURE1", texture_lump({"AASHITTY", "STARTAN3", "COMPSTA1", "DOOR3", "BROWN1"})},
             {"TEXTURE2", texture_lump({"SUPPORT2", "bigdoor1"})}} +
         patch_lumps() + flat_lumps({"FLOOR4_8", "CEIL3_5", "nukage1", "FLAT5", "F_SKY1"});
}

// 9-byte name fields, as SWITCHES and ANIMATED hold them.
std::string name9(const std::string& name) { return name8(name) + std::string(1, '\0'); }

// Boom's SWITCHES and ANIMATED lumps, each ended by its end record.
std::vector<Lump> boom_tables() {
  const std::string switches = name9("SW1BRN1") + name9("SW2BRN1") + le16(1) + name9("STARTAN3") +
                               name9("DOOR3") + le16(2) + std::string(20, '\0');
  const std::string animated = std::string(1, '\1') + name9("DOOR3") + name9("STARTAN3") + le32(8) +
                               std::string(1, '\0') + name9("FLAT5") + name9("nukage1") + le32(8) +
                               std::string(1, '\xFF') + std::string(22, '\0');
  return {{"SWITCHES", switches}, {"ANIMATED", animated}};
}

// WADs with texture definitions and flats, for karvel-check: levels with
// names it knows and names it does not, texture 0, and walls that want a
// texture and have none.
std::vector<Input> check_inputs() {
  const std::string doom = wad_bytes(
      "IWAD", std::vector<Lump>{{"PLAYPAL", std::string(768, '\x10')}} +
                  level_lumps("E1M1", ring_level(12, {"STARTAN3", "-", "compsta1", "NOSUCH", "DOOR3",
                                                      "AASHITTY"},
                                                 {"FLOOR4_8", "CEIL3_5", "NUKAGE1", "NOFLAT"})) +
                  level_lumps("E1M2", ring_level(5, {"BROWN1", "SUPPORT2"}, {"F_SKY1", "FLAT5"})) +
                  check_definitions());
  const std::string patch = wad_bytes(
      "PWAD", std::vector<Lump>{{"TEXTURE1", texture_lump({"AASHITTY", "BIGDOOR1", "LITE3"})}} +
                  flat_lumps({"FLAT14"}, "FF_START", "FF_END") +
                  level_lumps("E1M1", ring_level(9, {"BIGDOOR1", "SW1BRN1", "-", "lite3"},
                                                 {"FLAT14", "F_SKY1"})));
  const std::string doom2 = wad_bytes(
      "IWAD", std::vector<Lump>{{"TEXTURE1", texture_lump({"AASHITTY", "BRONZE1", "METAL"})}} +
                  flat_lumps({"GRASS1", "F_SKY1"}) +
                  level_lumps("MAP01", ring_level(10, {"BRONZE1", "METAL", "ZZWOLF1", "-"},
                                                  {"GRASS1", "F_SKY1"})) +
                  std::vector<Lump>{{"MAP29", ""}});
  const std::string boom = wad_bytes(
      "PWAD", boom_tables() + level_lumps("E1M1", ring_level(6, {"STARTAN3", "DOOR3", "-"},
                                                              {"FLAT5", "F_SKY1"})));
  // Boom's specials 242 and 260 naming a colormap of the file's own range
  // and a translucency map; an animation from the main WAD's nukage1 to this
  // file's NUKAGE3, which the level's FLAT5 lies between; a range left open.
  LevelDesc specials = ring_level(6, {"STARTAN3", "DOOR3", "-"}, {"FLAT5", "F_SKY1"});
  specials.linedefs[0].special = 242;
  specials.linedefs[1].special = 260;
  specials.sidedefs[0] = {0, 0, "WATERMAP", "MYMAP", "COLORMAP", 0};
  specials.sidedefs[1] = {0, 0, "-", "-", "MYTRAN", 0};
  const std::string families = wad_bytes(
      "PWAD", std::vector<Lump>{{"C_START", ""}, {"MYMAP", std::string(64, '\0')}, {"C_END", ""},
                                {"MYTRAN", std::string(65536, '\0')}} +
                  flat_lumps({"NUKAGE3"}, "FF_START", "FF_END") + level_lumps("E1M1", specials) +
                  std::vector<Lump>{{"C_START", ""}, {"FF_START", ""}});
  return {
      {"check doom", doom, doom, {}},
      {"check patch", patch, doom, {}},
      {"check doom2", doom2, doom2, {}},
      {"check boom", boom, doom, {}, kRunSeconds, {"-engine", "boom"}},
      // Crispy Doom reads the same tables under vanilla.
      {"check boom tables, vanilla", boom, doom, {}},
      {"check families", families, doom, {}, kRunSeconds, {"-engine", "boom"}},
  };
}

// Damage to the TEXTURE1 and TEXTURE2 lumps: their counts, offsets and patch
// counts set to numbers that mean something, their sizes and offsets in the
// directory changed; PNAMES's count, and its size, SWITCHES's and
// ANIMATED's cut.
std::vector<Mutant> derive_textures(const std::string& b) {
  std::vector<Mutant> m;
  const Layout l = parse(b);
  const std::int64_t int_max = 0x7FFFFFFF, int_min = -int_max - 1;
  const std::int64_t file_size = static_cast<std::int64_t>(b.size());
  const auto mutate = [&m, &b](const std::string& what, const auto& change) {
    std::string c = b;
    change(c);
    m.push_back({what, c});
  };
  for (int i = 0; i < static_cast<int>(l.entries.size()); ++i) {
    const Entry& e = l.entries[static_cast<std::size_t>(i)];
    const std::string lump = printable(e.name);
    const std::size_t entry = entry_at(l, i);
    if (lump == "PNAMES") {
      const std::size_t base = static_cast<std::size_t>(e.offset);
      for (std::int64_t v : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{2}, (e.size - 4) / 8 + 1,
                             int_max, int_min})
        mutate("patch names: PNAMES says " + std::to_string(v),
               [base, v](std::string& c) { put32(c, base, v); });
    }
    if (lump == "PNAMES" || lump == "SWITCHES" || lump == "ANIMATED") {
      // Cut before or inside its last record, which ends the table.
      for (std::int64_t v : {std::int64_t{0}, std::int64_t{3}, e.size - 1, e.size - 20, e.size - 23,
                             e.size + 1, file_size, std::int64_t{-1}})
        mutate("table lump size: " + lump + " of " + std::to_string(e.size) + " bytes says " +
                   std::to_string(v),
               [entry, v](std::string& c) { put32(c, entry + 4, v); });
    }
    if (lump != "TEXTURE1" && lump != "TEXTURE2") continue;
    const std::size_t base = static_cast<std::size_t>(e.offset);
    const std::int64_t count = get32(b, base);
    for (std::int64_t v : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{1}, count + 1, 2 * count,
                           (e.size - 4) / 4, (e.size - 4) / 4 + 1, int_max, int_min})
      mutate("texture count: " + lump + " says " + std::to_string(v),
             [base, v](std::string& c) { put32(c, base, v); });
    for (std::int64_t t : {std::int64_t{0}, count - 1}) {
      const std::size_t at = base + 4 + 4 * static_cast<std::size_t>(t);
      const std::int64_t offset = get32(b, at);
      for (std::int64_t v : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{4}, e.size - 22,
                             e.size - 21, e.size, int_max, int_min})
        mutate("texture offset: " + lump + " texture " + std::to_string(t) + " at " + std::to_string(v),
               [at, v](std::string& c) { put32(c, at, v); });
      for (int v : {-1, 0, 2, 32767, -32768})
        mutate("patch count: " + lump + " texture " + std::to_string(t) + " says " + std::to_string(v),
               [base, offset, v](std::string& c) { put16(c, base + static_cast<std::size_t>(offset) + 20, v); });
    }
    for (std::int64_t v : {std::int64_t{0}, std::int64_t{3}, std::int64_t{4}, 4 + 4 * count - 1,
                           e.size - 1, e.size / 2, e.size + 1, file_size, int_max, std::int64_t{-1}})
      mutate("texture lump size: " + lump + " of " + std::to_string(e.size) + " bytes says " +
                 std::to_string(v),
             [entry, v](std::string& c) { put32(c, entry + 4, v); });
    for (std::int64_t v : {std::int64_t{-1}, std::int64_t{0}, file_size - 1, file_size, int_max})
      mutate("texture lump offset: " + lump + " at " + std::to_string(v),
             [entry, v](std::string& c) { put32(c, entry, v); });
  }
  return m;
}

// Damage to what a level's loading reads beside its names: the things'
// types and flags, the segs' linedefs and sides, the subsectors' segs, the
// nodes' children (of the first level), and the patch lumps' sizes and
// widths.
std::vector<Mutant> derive_loads(const std::string& b) {
  std::vector<Mutant> m;
  const Layout l = parse(b);
  const auto mutate = [&m, &b](const std::string& what, const auto& change) {
    std::string c = b;
    change(c);
    m.push_back({what, c});
  };
  // Sets the 16-bit field at the offset of every record of the first lump of the name.
  const auto every = [&l, &mutate](const char* lump, int record, int at, int value) {
    const int i = l.find(lump);
    if (i < 0) return;
    const std::size_t base = data_at(l, i);
    const std::int64_t records = l.entries[static_cast<std::size_t>(i)].size / record;
    mutate("load records: " + std::string(lump) + " field " + std::to_string(at) + " of every record set to " +
               std::to_string(value),
           [base, records, record, at, value](std::string& c) {
             for (std::int64_t r = 0; r < records; ++r)
               put16(c, base + static_cast<std::size_t>(r * record + at), value);
           });
  };
  for (int type : {0, 1, -1, 9999, 5001, 32767}) every("THINGS", 10, 6, type);
  every("THINGS", 10, 8, 0);
  const int nl = l.find("LINEDEFS") < 0 ? 0 : static_cast<int>(l.entries[static_cast<std::size_t>(l.find("LINEDEFS"))].size / 14);
  for (int line : {nl, nl - 1, -1}) every("SEGS", 12, 6, line);
  for (int side : {1, 2, -1}) every("SEGS", 12, 8, side);
  for (int v : {0, 1, 32767, -1}) {
    every("SSECTORS", 4, 0, v);
    every("SSECTORS", 4, 2, v);
  }
  for (int child : {0, 0x7FFF, 0x8000, 0x8001, 0xFFFF}) {
    every("NODES", 28, 24, child);
    every("NODES", 28, 26, child);
  }
  const int patch = l.find("WALLPAT");
  if (patch >= 0) {
    const std::size_t entry = entry_at(l, patch);
    for (std::int64_t v : {std::int64_t{0}, std::int64_t{1}, std::int64_t{7}, std::int64_t{8},
                           std::int64_t{9}, std::int64_t{-1}})
      mutate("patch lump size: WALLPAT says " + std::to_string(v),
             [entry, v](std::string& c) { put32(c, entry + 4, v); });
    const std::size_t base = data_at(l, patch);
    for (int width : {0, -1, 32767, 65})
      mutate("patch width: WALLPAT says " + std::to_string(width),
             [base, width](std::string& c) { put16(c, base, width); });
  }
  return m;
}

// The smallest level of a real IWAD in an IWAD of its own: the marker, its
// ten lumps (the five that are listed keep their data) and an edition marker.
bool cut_real_level(const std::string& path, const std::string& label, Input& input) {
  // Only the header, the directory and the level are read: the whole file is
  // 27 MB, and the test's own size slows every process that it starts.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const auto read_at = [&in](std::int64_t offset, std::int64_t size) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(offset);
    in.read(&bytes[0], static_cast<std::streamsize>(size));
    if (!in) throw std::runtime_error("cannot read the real WAD");
    return bytes;
  };
  const std::string header = read_at(0, 12);
  const std::int64_t count = get32(header, 4), dir_offset = get32(header, 8);
  // The directory parsed as if it stood behind a header of its own.
  const Layout l = parse(wad_header("IWAD", count, 12) + read_at(dir_offset, 16 * count));
  const std::vector<std::string> kept = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SECTORS"};
  int best = -1;
  std::int64_t best_size = 0;
  for (std::size_t i = 0; i + 10 < l.entries.size(); ++i) {
    if (!is_marker(l.entries[i].name) || printable(l.entries[i + 1].name) != "THINGS") continue;
    std::int64_t size = 0;
    for (std::size_t j = i + 1; j <= i + 10; ++j)
      if (std::find(kept.begin(), kept.end(), printable(l.entries[j].name)) != kept.end())
        size += l.entries[j].size;
    if (best < 0 || size < best_size) {
      best = static_cast<int>(i);
      best_size = size;
    }
  }
  if (best < 0) return false;
  const std::string marker = printable(l.entries[static_cast<std::size_t>(best)].name);
  std::vector<Lump> lumps = {{marker, ""}};
  const std::size_t first = static_cast<std::size_t>(best);
  for (std::size_t j = first + 1; j <= first + 10; ++j) {
    const Entry& e = l.entries[j];
    const std::string name = printable(e.name);
    const bool keep = std::find(kept.begin(), kept.end(), name) != kept.end();
    lumps.push_back({name, keep ? read_at(e.offset, e.size) : ""});
  }
  const bool doom2 = marker[0] == 'M';
  const std::string edition = doom2 ? "MAP29" : "E4M9";
  if (marker != edition) lumps.push_back({edition, ""});
  const std::string bytes = wad_bytes("IWAD", lumps);
  const std::vector<std::string> level =
      doom2 ? std::vector<std::string>{"-m", marker.substr(3)}
            : std::vector<std::string>{"-e", marker.substr(1, 1), "-m", marker.substr(3, 1)};
  input = {label + " " + marker, bytes, bytes, level};
  return true;
}

// The command that runs karvel with a strict leak check. LSan in a sanitizer
// build then takes no variable as a root, so that what only the program's own
// variables still hold at exit is reported too: a run that ends without
// releasing its WAD data or its level fails. Suppressed are the C++ runtime's
// emergency pool and the C library's stdio blocks, which no program releases;
// two frames of allocation stack tell them from the program's own blocks by
// module alone, as symbolizing for the suppressions cost 110 ms a run.
std::vector<std::string> strict_command_of(const std::vector<std::string>& program) {
#ifdef _WIN32
  return program;
#else
  static const TempDir dir;
  static const bool written = (write_file(dir / "lsan.supp", "leak:libstdc++.so\nleak:libc.so\n"), true);
  (void)written;
  const char* old = std::getenv("LSAN_OPTIONS");
  std::vector<std::string> c = {
      "env", "LSAN_OPTIONS=" + std::string(old != nullptr ? old + std::string(":") : "") +
                 "use_globals=0:malloc_context_size=2:symbolize=0:print_suppressions=0:"
                 "suppressions=" + (dir / "lsan.supp").string()};
  c.insert(c.end(), program.begin(), program.end());
  return c;
#endif
}

const std::vector<std::string>& strict_command() {
  static const std::vector<std::string> command = strict_command_of(karvel_command);
  return command;
}

const std::vector<std::string>& strict_check_command() {
  static const std::vector<std::string> command = strict_command_of(check_command);
  return command;
}

const std::vector<std::string>& strict_pack_command() {
  static const std::vector<std::string> command = strict_command_of(pack_command);
  return command;
}

// One run and what it broke; breach is empty when it kept to the rules.
struct Outcome {
  std::string breach;
  std::vector<std::string> args;
  RunResult run;
  std::string symbolized_err;  // stderr of the same run without the strict check
};

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::size_t occurrences(const std::string& s, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++count;
  return count;
}

// The bytes with the type tag that the mode asks for, when the damage left
// the tag alone; written and compared piecewise, so that the test, which
// starts thousands of processes, does not churn through copies of its inputs.
struct Tagged {
  const std::string& bytes;
  const char* tag;
  bool retag() const {
    return bytes.size() >= 4 &&
           (bytes.compare(0, 4, "IWAD") == 0 || bytes.compare(0, 4, "PWAD") == 0);
  }
};

void write_tagged(const fs::path& path, const Tagged& t) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::size_t from = 0;
  if (t.retag()) {
    out.write(t.tag, 4);
    from = 4;
  }
  out.write(t.bytes.data() + from, static_cast<std::streamsize>(t.bytes.size() - from));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

bool holds(const fs::path& path, const Tagged& t) {
  std::ifstream in(path, std::ios::binary);
  char chunk[4096];
  std::size_t at = 0;
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    const std::size_t n = static_cast<std::size_t>(in.gcount());
    for (std::size_t i = 0; i < n; ++i, ++at) {
      const char expected = at < 4 && t.retag() ? t.tag[at] : at < t.bytes.size() ? t.bytes[at] : 0;
      if (at >= t.bytes.size() || chunk[i] != expected) return false;
    }
  }
  return at == t.bytes.size();
}

// What karvel may write on stderr: its cautions about a list that may
// mislead, a level marker that the patch WAD adds (whose name may hold any
// byte but a NUL) and a Hexen-format level under +vl.
std::string without_cautions(const std::string& err) {
  static const std::regex caution(
      "Warning: (patch WAD file \"bad\\.wad\" adds the new level [\\s\\S]{1,8}?: the entries "
      "after it replace other levels' entries of those names|level (E[0-9]M[0-9]|MAP[0-9][0-9]) "
      "is in Hexen's format \\(it has a BEHAVIOR lump\\): its linedefs are read as DOOM stores "
      "them, so the list's linedef numbers are wrong)\\.\r?\n");
  return std::regex_replace(err, caution, "");
}

// Writes the inputs into a fresh directory, runs karvel there and judges the end.
Outcome run_one(const Tagged& bad, const std::string* main_wad, const Input& input,
                bool verbose) {
  TempDir dir;
  Outcome o;
  const Tagged main_tagged{main_wad != nullptr ? *main_wad : bad.bytes, "IWAD"};
  if (main_wad != nullptr) {
    write_tagged(dir / "main.wad", main_tagged);
    o.args = {"-w", "main.wad", "-pw", "bad.wad"};
  } else {
    o.args = {"-w", "bad.wad"};
  }
  write_tagged(dir / "bad.wad", bad);
  o.args.insert(o.args.end(), input.level.begin(), input.level.end());
  o.args.insert(o.args.end(), {"-o", "out.txt"});
  if (verbose) o.args.push_back("+vl");
  std::vector<std::string> command = strict_command();
  command.insert(command.end(), o.args.begin(), o.args.end());
  o.run = run_command(command, dir.path, input.seconds);

  const fs::path list = dir / "out.txt";
  std::error_code ec;
  const RunResult& r = o.run;
  if (r.timed_out) {
    o.breach = "did not end within " + std::to_string(static_cast<int>(input.seconds)) + " s";
  } else if (!without_cautions(r.err).empty()) {
    o.breach = "wrote to stderr";
  } else if (r.status == 0) {
    const std::string text = fs::exists(list, ec) ? read_file(list) : "";
    const std::string first_line = eol("# KARVEL: Quarnel, ver 2.0\n");
    if (!ends_with(text, eol("# End of file.\n")) ||
        text.compare(0, first_line.size(), first_line) != 0)
      o.breach = "status 0 without a complete list file";
    else if (r.out.find("Program Error") != std::string::npos)
      o.breach = "status 0 after an error message";
  } else if (r.status == 1) {
    const std::string head = eol("\nProgram Error: *** ");
    const std::size_t at = r.out.rfind(head);
    if (occurrences(r.out, head) != 1 || !ends_with(r.out, eol(" ***\n")) ||
        r.out.size() < at + head.size() + eol(" ***\n").size())
      o.breach = "status 1 without one framed error at the end";
  } else {
    o.breach = "status " + std::to_string(r.status);
  }
  if (o.breach.empty()) {
    if (!holds(dir / "bad.wad", bad) ||
        (main_wad != nullptr && !holds(dir / "main.wad", main_tagged)))
      o.breach = "changed an input file";
    for (const auto& f : fs::directory_iterator(dir.path)) {
      const std::string name = f.path().filename().string();
      if (name != "bad.wad" && name != "main.wad" && name != "out.txt")
        o.breach = "left a file " + name;
    }
  }
  if (!without_cautions(r.err).empty())
    o.symbolized_err = run_karvel(o.args, dir.path, input.seconds).err;
  return o;
}

// A line of karvel-check's findings, as its grammar has them.
bool is_finding(const std::string& line) {
  // Each quoted name, escapes and all, stands for Q in the grammar.
  static const std::regex name(R"("([ !#-\[\]-~]|\\["\\]|\\x[0-9A-F]{2}){0,8}")");
  static const std::regex grammar(
      R"((TEXTURE1|PNAMES): missing lump|)"
      R"(TEXTURE[12] texture [0-9]+ Q patch [0-9]+: ()"
      R"(unknown patch Q|patch number -?[0-9]+ does not exist \(PNAMES has [0-9]+\)|)"
      R"(patch too short to be a picture Q \((-?[0-9]+ bytes, less than its 8-byte header|)"
      R"([0-9]+ bytes, where its table of [0-9]+ columns ends at byte [0-9]+)\))|)"
      R"(TEXTURE[12] texture [0-9]+ Q column [0-9]+: column without a patch \([0-9]+ of [0-9]+ columns\)|)"
      R"(switch Q Q: unknown wall texture Q|)"
      R"(animation Q to Q: (unknown wall texture|unknown flat|flat outside F_START to F_END|)"
      R"(last frame not after the first|frames through another file's flats) Q|)"
      R"(sky of (a new game|(E[0-9]M[0-9]{1,2}|MAP[0-9][0-9])( and [0-9]+ more levels?)?): )"
      R"(unknown wall texture Q|)"
      R"(flat range: (no F_START lump|no F_END lump|the last F_END comes before the last F_START|)"
      R"(no F_END or FF_END after Q)|)"
      R"(colormap range: no C_END after Q|)"
      R"(sky flat: (unknown flat|flat outside F_START to F_END) Q|)"
      R"((E[0-9]M[0-9]{1,2}|MAP[0-9][0-9]) ()"
      R"(level: Hexen's format \(a BEHAVIOR lump\), which ()"
      R"(the original executables do not read|Woof does not read \(dsda-doom does\))|)"
      R"((THINGS|LINEDEFS|SIDEDEFS|VERTEXES|SEGS|SSECTORS|NODES|SECTORS|REJECT|BLOCKMAP): ()"
      R"(missing lump \((entry [0-9]+ after the marker is ([ !#-\[\]-~]|\\["\\]|\\x[0-9A-F]{2}){0,8}|)"
      R"(the level's block ends after [0-9]+ entries)\)|)"
      R"(lump out of its place \(entry [0-9]+ after the marker, not [0-9]+\)|)"
      R"(no records \(-?[0-9]+ bytes\))|)"
      R"(level: no player 1 start \((no things at all|no thing of type 1)\)|)"
      R"(thing [0-9]+: unknown thing type -?[0-9]+|)"
      R"(seg [0-9]+: linedef [0-9]+ does not exist \(the level has [0-9]+\)|)"
      R"(seg [0-9]+ \(linedef [0-9]+, back\): no left sidedef \(65535\)|)"
      R"(subsector [0-9]+: (no segs|seg [0-9]+ does not exist \(the level has [0-9]+\))|)"
      R"(node [0-9]+ (right|left): (subsector|node) [0-9]+ does not exist \(the level has [0-9]+\)|)"
      R"(linedef [0-9]+: (no right sidedef \(65535\)|)"
      R"((right|left) sidedef [0-9]+ does not exist \(the level has [0-9]+\))|)"
      R"(sidedef [0-9]+ \((linedef [0-9]+, (front|back)|no linedef)\)()"
      R"(: sector [0-9]+ does not exist \(the level has [0-9]+\)|)"
      R"( (upper|lower|normal): unknown wall texture Q|)"
      R"( (upper|lower|normal): texture 0 Q \(drawn as no texture\)|)"
      R"( (upper|lower): missing wall texture \((ceiling|floor) -?[0-9]+ on this side, -?[0-9]+ on the other\)|)"
      R"( normal: missing wall texture \(one-sided linedef\))|)"
      R"(sector [0-9]+ (floor|ceiling): (unknown flat|flat outside F_START to F_END) Q))");
  return std::regex_match(std::regex_replace(line, name, "Q"), grammar);
}

// What karvel-check may write on stderr besides its error frame: a warning
// for each level that it cannot read, which ends the run with status 2.
std::size_t strip_level_warnings(std::string& err) {
  static const std::regex warning(
      "Warning: level (E[0-9]M[0-9]{1,2}|MAP[0-9][0-9]) is a UDMF level \\(TEXTMAP\\), which is not "
      "read; not checked\\.\r?\n");
  const std::string stripped = std::regex_replace(err, warning, "");
  const std::size_t lines = occurrences(err, "Warning: level ");
  err = stripped;
  return lines;
}

// Writes the inputs into a fresh directory, runs karvel-check there with every
// check on every level and judges the end.
Outcome run_check_one(const Tagged& bad, const std::string* main_wad, const Input& input) {
  TempDir dir;
  Outcome o;
  const Tagged main_tagged{main_wad != nullptr ? *main_wad : bad.bytes, "IWAD"};
  if (main_wad != nullptr) {
    write_tagged(dir / "main.wad", main_tagged);
    o.args = {"-w", "main.wad", "-pw", "bad.wad"};
  } else {
    o.args = {"-w", "bad.wad"};
  }
  write_tagged(dir / "bad.wad", bad);
  o.args.push_back("+mt");
  o.args.insert(o.args.end(), input.check_args.begin(), input.check_args.end());
  std::vector<std::string> command = strict_check_command();
  command.insert(command.end(), o.args.begin(), o.args.end());
  o.run = run_command(command, dir.path, input.seconds);

  const RunResult& r = o.run;
  std::string err = r.err;
  const std::size_t unread_levels = strip_level_warnings(err);
  // The summary that ends a run, its count the findings'.
  const long long summarised = strip_summary(err);
  if (summarised >= 0 && summarised != static_cast<long long>(line_count(r.out)))
    o.breach = "a summary that does not count its findings";
  bool findings_only = true;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r' && line_end[0] == '\r') line.pop_back();
    if (!is_finding(line)) findings_only = false;
  }
  if (!r.out.empty() && !ends_with(r.out, line_end)) findings_only = false;
  const std::string head = eol("\nProgram Error: *** ");
  if (!o.breach.empty()) {
    // The summary's count is wrong.
  } else if (r.timed_out) {
    o.breach = "did not end within " + std::to_string(static_cast<int>(input.seconds)) + " s";
  } else if (!findings_only) {
    o.breach = "wrote something other than findings to stdout";
  } else if (r.status == 0 || r.status == 1) {
    if (!err.empty()) o.breach = "status " + std::to_string(r.status) + " with more than a warning on stderr";
    else if ((r.status == 1) != !r.out.empty()) o.breach = "status " + std::to_string(r.status) + " for its findings";
  } else if (r.status == 2 && unread_levels > 0 && err.empty()) {
    // Levels it could not read, and no error.
  } else if (r.status == 2) {
    if (occurrences(err, head) != 1 || err.compare(0, head.size(), head) != 0 ||
        !ends_with(err, eol(" ***\n")) || err.size() < head.size() + eol(" ***\n").size())
      o.breach = "status 2 without one framed error on stderr";
  } else {
    o.breach = "status " + std::to_string(r.status);
  }
  if (o.breach.empty()) {
    if (!holds(dir / "bad.wad", bad) ||
        (main_wad != nullptr && !holds(dir / "main.wad", main_tagged)))
      o.breach = "changed an input file";
    for (const auto& f : fs::directory_iterator(dir.path)) {
      const std::string name = f.path().filename().string();
      if (name != "bad.wad" && name != "main.wad") o.breach = "left a file " + name;
    }
  }
  if (!o.breach.empty()) o.symbolized_err = run_karvel_check(o.args, dir.path, input.seconds).err;
  return o;
}

// Whether the bytes are a whole WAD: its header, and a directory and lumps
// that lie inside it.
bool whole_wad(const std::string& b) {
  if (b.size() < 12 || b.compare(0, 4, "PWAD") != 0) return false;
  const std::int64_t count = get32(b, 4), offset = get32(b, 8);
  const std::int64_t size = static_cast<std::int64_t>(b.size());
  if (count < 0 || offset < 12 || offset + 16 * count != size) return false;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::size_t at = static_cast<std::size_t>(offset + 16 * i);
    const std::int64_t lump = get32(b, at), length = get32(b, at + 4);
    if (length < 0 || (length > 0 && (lump < 12 || lump + length > offset))) return false;
  }
  return true;
}

// Writes the inputs into a fresh directory, runs karvel-pack there on every
// level and judges the end: as main WAD the damaged file is packed from with
// the valid one as a patch WAD, as patch WAD it is packed over its main WAD.
Outcome run_pack_one(const Tagged& bad, const std::string* main_wad, const Input& input) {
  TempDir dir;
  Outcome o;
  const Tagged other{main_wad != nullptr ? *main_wad : input.bytes, main_wad != nullptr ? "IWAD" : "PWAD"};
  write_tagged(dir / "other.wad", other);
  write_tagged(dir / "bad.wad", bad);
  if (main_wad != nullptr) o.args = {"-w", "other.wad", "-pw", "bad.wad"};
  else o.args = {"-w", "bad.wad", "-pw", "other.wad"};
  o.args.insert(o.args.end(), {"-o", "out.wad"});
  o.args.insert(o.args.end(), input.check_args.begin(), input.check_args.end());
  std::vector<std::string> command = strict_pack_command();
  command.insert(command.end(), o.args.begin(), o.args.end());
  o.run = run_command(command, dir.path, input.seconds);

  const RunResult& r = o.run;
  std::string err = r.err;
  const std::size_t unread_levels = strip_level_warnings(err);
  static const std::regex summary(
      "[0-9]+ levels? packed: [0-9]+ kept( \\([^\n]*\\))?, [0-9]+ left out( \\([^\n]*\\))?\r?\n$");
  const bool summarised = std::regex_match(err, summary);
  const std::string head = eol("\nProgram Error: *** ");
  const bool written = fs::exists(dir / "out.wad");
  if (r.timed_out) {
    o.breach = "did not end within " + std::to_string(static_cast<int>(input.seconds)) + " s";
  } else if (!r.out.empty()) {
    o.breach = "wrote to stdout";
  } else if (r.status == 0 || (r.status == 2 && unread_levels > 0 && summarised)) {
    if (!summarised) o.breach = "status " + std::to_string(r.status) + " without its summary alone on stderr";
    else if (!written || !whole_wad(read_file(dir / "out.wad"))) o.breach = "status 0 without a whole WAD";
  } else if (r.status == 2) {
    if (occurrences(err, head) != 1 || err.compare(0, head.size(), head) != 0 ||
        !ends_with(err, eol(" ***\n")) || err.size() < head.size() + eol(" ***\n").size())
      o.breach = "status 2 without one framed error on stderr";
    else if (written) o.breach = "a WAD written before a framed error";
  } else {
    o.breach = "status " + std::to_string(r.status);
  }
  if (o.breach.empty()) {
    if (!holds(dir / "bad.wad", bad) || !holds(dir / "other.wad", other)) o.breach = "changed an input file";
    for (const auto& f : fs::directory_iterator(dir.path)) {
      const std::string name = f.path().filename().string();
      if (name != "bad.wad" && name != "other.wad" && name != "out.wad") o.breach = "left a file " + name;
    }
  }
  if (!o.breach.empty()) o.symbolized_err = run_karvel_pack(o.args, dir.path, input.seconds).err;
  return o;
}

struct Failure {
  std::string input;  // label and description
  Outcome outcome;
};

// The program that a sweep runs.
enum class Tool { karvel, check, pack };

std::string tail(const std::string& s, std::size_t n) {
  return s.size() <= n ? s : "..." + s.substr(s.size() - n);
}

// Runs every mutant as main and as patch WAD, on worker threads, through
// karvel plain and with +vl, through karvel-check or through karvel-pack;
// reports the broken runs grouped by input, kind and breach.
void run_all(const Input& input, const std::vector<Mutant>& mutants, Tool tool = Tool::karvel) {
  struct Job {
    std::size_t mutant;
    bool patch;
  };
  std::vector<Job> jobs;
  for (std::size_t i = 0; i < mutants.size(); ++i) {
    jobs.push_back({i, false});
    jobs.push_back({i, true});
  }

  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> runs{0};
  std::mutex lock;
  std::vector<Failure> failures;
  const auto work = [&]() {
    for (std::size_t j = next++; j < jobs.size(); j = next++) {
      const Mutant& m = mutants[jobs[j].mutant];
      const bool patch = jobs[j].patch;
      const Tagged bad{m.bytes, patch ? "PWAD" : "IWAD"};
      if (tool != Tool::karvel) {
        const Outcome o = tool == Tool::check
                              ? run_check_one(bad, patch ? &input.patch_main : nullptr, input)
                              : run_pack_one(bad, patch ? &input.patch_main : nullptr, input);
        ++runs;
        if (!o.breach.empty()) {
          std::lock_guard<std::mutex> hold(lock);
          failures.push_back({input.label + ": " + m.description, o});
        }
        continue;
      }
      for (bool verbose : {false, true}) {
        const Outcome o = run_one(bad, patch ? &input.patch_main : nullptr, input, verbose);
        ++runs;
        if (!o.breach.empty()) {
          std::lock_guard<std::mutex> hold(lock);
          failures.push_back({input.label + ": " + m.description, o});
        }
        // The linedef references change only the listing: a run that
        // stopped before it would stop alike with +vl.
        if (o.run.out.find("\nOutputting") == std::string::npos &&
            o.run.out.find("\r\nOutputting") == std::string::npos)
          break;
      }
    }
  };
  // Twice the cores, as the runs wait on their processes; more than 8 made
  // the whole set slower (47 s against 28 s on 15 cores), every start of a
  // process from the sanitizer build contending for the same locks.
  const unsigned threads = std::clamp(2 * std::thread::hardware_concurrency(), 4u, 8u);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  std::printf("%s: %d inputs, %d runs\n", input.label.c_str(), static_cast<int>(mutants.size()),
              static_cast<int>(runs));

  std::map<std::string, std::vector<const Failure*>> groups;
  for (const Failure& f : failures) {
    const std::string kind = f.input.substr(0, f.input.find(':', input.label.size() + 2));
    groups[kind + " -> " + f.outcome.breach].push_back(&f);
  }
  for (const auto& g : groups) {
    std::string report = std::to_string(g.second.size()) + " runs: " + g.first;
    for (std::size_t i = 0; i < g.second.size() && i < 3; ++i) {
      const Failure& f = *g.second[i];
      std::string args;
      for (const std::string& a : f.outcome.args) args += " " + a;
      const char* program = tool == Tool::check ? "\n  karvel-check" : tool == Tool::pack ? "\n  karvel-pack" : "\n  karvel";
      report += "\n  input: " + f.input + program + args +
                "\n  status " +
                std::to_string(f.outcome.run.status) +
                "\n  stdout: " + tail(f.outcome.run.out, 400) +
                "\n  stderr: " + f.outcome.run.err.substr(0, 3000) +
                "\n  stderr without the strict leak check: " +
                f.outcome.symbolized_err.substr(0, 3000);
    }
    ADD_FAILURE() << report;
  }
}

// The valid inputs must list cleanly, or their damage proves nothing.
void expect_valid(const Input& input) {
  for (bool patch : {false, true}) {
    const Outcome o = run_one({input.bytes, patch ? "PWAD" : "IWAD"},
                              patch ? &input.patch_main : nullptr, input, true);
    EXPECT_EQ(0, o.run.status) << input.label << (patch ? " as patch WAD" : " as main WAD") << "\n"
                               << o.run.out << o.run.err;
  }
}

std::vector<Mutant> derive_all(const Input& input, std::uint64_t seed, bool textures = false) {
  std::vector<Mutant> mutants = derive(input.bytes, seed);
  if (textures) {
    for (const std::vector<Mutant>& more : {derive_textures(input.bytes), derive_loads(input.bytes)})
      mutants.insert(mutants.end(), more.begin(), more.end());
  }
#ifdef _WIN32
  // A run under wine costs 35 ms of a core: the whole set took 70 s on 15
  // cores, this fifth of it 32 s on two, and still has damage of every kind.
  std::vector<Mutant> some;
  for (std::size_t i = 0; i < mutants.size(); i += 5) some.push_back(mutants[i]);
  mutants.swap(some);
#endif
  return mutants;
}

// The valid inputs must check without an error, or their damage proves nothing.
void expect_valid_check(const Input& input) {
  for (bool patch : {false, true}) {
    const Outcome o = run_check_one({input.bytes, patch ? "PWAD" : "IWAD"},
                                    patch ? &input.patch_main : nullptr, input);
    EXPECT_TRUE(o.breach.empty() && (o.run.status == 0 || o.run.status == 1))
        << input.label << (patch ? " as patch WAD" : " as main WAD") << ": " << o.breach << "\n"
        << o.run.out << o.run.err;
  }
}

}  // namespace

TEST(BadInput, DamagedFixturesEndInAListOrAFramedError) {
  std::uint64_t seed = 0x6B617276656C3031ULL;
  for (const Input& input : fixture_inputs()) {
    SCOPED_TRACE(input.label);
    expect_valid(input);
    run_all(input, derive_all(input, seed++));
  }
}

TEST(BadInput, HostileCountsAndLyingLumpsEndInAListOrAFramedError) {
  for (const Input& input : hostile_inputs(fixture_inputs()))
    run_all(input, {{"hand-made", input.bytes}});
}

// A level cut out of freedoom1.wad and one of freedoom2.wad, from Debian's
// place for them (Z: under wine); fewer where they are missing.
std::vector<Input> real_level_inputs() {
  std::vector<Input> inputs;
  for (const char* dir : {"/usr/share/games/doom/", "Z:/usr/share/games/doom/"}) {
    for (const char* name : {"freedoom1", "freedoom2"}) {
      Input input;
      if (inputs.size() < 2 && cut_real_level(std::string(dir) + name + ".wad", name, input))
        inputs.push_back(input);
    }
  }
  return inputs;
}

// True when the real levels are missing; a failure too where CI needs them.
bool real_levels_missing(const std::vector<Input>& inputs) {
  if (inputs.size() >= 2) return false;
  if (std::getenv("KARVEL_REQUIRE_REAL_WADS") != nullptr)
    ADD_FAILURE() << "freedoom1.wad and freedoom2.wad are needed in /usr/share/games/doom";
  return true;
}

TEST(BadInput, DamagedRealLevelsEndInAListOrAFramedError) {
  const std::vector<Input> inputs = real_level_inputs();
  if (real_levels_missing(inputs)) GTEST_SKIP() << "freedoom1.wad and freedoom2.wad are not installed";
  std::uint64_t seed = 0x6B617276656C3032ULL;
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.label);
    expect_valid(input);
    run_all(input, derive_all(input, seed++));
  }
}

TEST(BadInput, CheckOfDamagedFixturesEndsInFindingsOrAFramedError) {
  std::uint64_t seed = 0x6B617276656C3131ULL;
  for (const Input& input : check_inputs()) {
    SCOPED_TRACE(input.label);
    expect_valid_check(input);
    run_all(input, derive_all(input, seed++, true), Tool::check);
  }
}

TEST(BadInput, CheckOfHostileCountsAndLyingLumpsEndsInFindingsOrAFramedError) {
  for (const Input& input : hostile_inputs(fixture_inputs()))
    run_all(input, {{"hand-made", input.bytes}}, Tool::check);
}

TEST(BadInput, CheckOfDamagedRealLevelsEndsInFindingsOrAFramedError) {
  const std::vector<Input> inputs = real_level_inputs();
  if (real_levels_missing(inputs)) GTEST_SKIP() << "freedoom1.wad and freedoom2.wad are not installed";
  std::uint64_t seed = 0x6B617276656C3132ULL;
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.label);
    expect_valid_check(input);
    run_all(input, derive_all(input, seed++), Tool::check);
  }
}

// The valid inputs must pack without an error, or their damage proves nothing.
void expect_valid_pack(const Input& input) {
  for (bool patch : {false, true}) {
    const Outcome o = run_pack_one({input.bytes, patch ? "PWAD" : "IWAD"},
                                   patch ? &input.patch_main : nullptr, input);
    EXPECT_TRUE(o.breach.empty() && o.run.status == 0)
        << input.label << (patch ? " as patch WAD" : " as main WAD") << ": " << o.breach << "\n"
        << o.run.out << o.run.err;
  }
}

TEST(BadInput, PackOfDamagedFixturesEndsInAWadOrAFramedError) {
  std::uint64_t seed = 0x6B617276656C3231ULL;
  for (const Input& input : check_inputs()) {
    SCOPED_TRACE(input.label);
    expect_valid_pack(input);
    run_all(input, derive_all(input, seed++, true), Tool::pack);
  }
}

TEST(BadInput, PackOfHostileCountsAndLyingLumpsEndsInAWadOrAFramedError) {
  for (const Input& input : hostile_inputs(fixture_inputs()))
    run_all(input, {{"hand-made", input.bytes}}, Tool::pack);
}
