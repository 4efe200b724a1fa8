// WAD fixtures from descriptions; the encoder is independent of the program's decoder.
#include "fixture.h"

#include <fstream>
#include <set>
#include <stdexcept>

// Turns plain structs and name lists into the bytes of a WAD. The smallest helpers encode one
// field each, the record encoders string those together, and level_lumps gathers the results into
// a block of lumps. Offsets within the WAD are assigned only in wad_bytes, so lump lists can be
// joined with operator+ first and laid out last. Nothing is kept between calls, so equal arguments
// give equal output. Numbers are not range-checked but cut to their field's width, so -1 in a
// 16-bit field becomes FF FF.
std::string le16(int value) {
  const unsigned v = static_cast<unsigned>(value) & 0xFFFFu;
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// Keeps the low 32 bits, lowest byte first: 300 gives 2C 01 00 00, and -1 gives four FF bytes.
std::string le32(std::int64_t value) {
  const std::uint32_t v = static_cast<std::uint32_t>(value);
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A name of 8 or more characters fills the field and leaves no NUL behind it, so a reader has to
// stop at 8 bytes.
std::string name8(const std::string& name) {
  std::string s = name.substr(0, 8);
  s.resize(8, '\0');
  return s;
}

// The type is copied as it stands, so it must be 4 characters long for the header to be the 12
// bytes that wad_bytes counts on.
std::string wad_header(const std::string& type, std::int64_t count, std::int64_t offset) {
  return type + le32(count) + le32(offset);
}

std::string dir_entry(std::int64_t offset, std::int64_t size, const std::string& name) {
  return le32(offset) + le32(size) + name8(name);
}

std::string wad_bytes(const std::string& type, const std::vector<Lump>& lumps) {
  std::string data;
  std::string directory;
  for (const Lump& lump : lumps) {
    // Taken before this lump's data is appended, so it is where that data will start. With lumps
    // of 5, 0 and 3 bytes the entries get offsets 12, 0 and 17, and the directory starts at 20.
    const std::int64_t offset = 12 + static_cast<std::int64_t>(data.size());
    directory += dir_entry(lump.data.empty() ? 0 : offset,
                           static_cast<std::int64_t>(lump.data.size()), lump.name);
    data += lump.data;
  }
  return wad_header(type, static_cast<std::int64_t>(lumps.size()),
                    12 + static_cast<std::int64_t>(data.size())) +
         data + directory;
}

void write_wad(const std::filesystem::path& path, const std::string& type,
               const std::vector<Lump>& lumps) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string bytes = wad_bytes(type, lumps);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, so this check after the write reports that
  // as well.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string things(const std::vector<ThingRec>& records) {
  std::string s;
  for (const ThingRec& r : records)
    s += le16(r.x) + le16(r.y) + le16(r.angle) + le16(r.type) + le16(r.flags);
  return s;
}

std::string linedefs(const std::vector<LineDefRec>& records) {
  std::string s;
  for (const LineDefRec& r : records)
    s += le16(r.start_vertex) + le16(r.end_vertex) + le16(r.flags) + le16(r.special) +
         le16(r.tag) + le16(r.right_sidedef) + le16(r.left_sidedef);
  return s;
}

// Each record is 30 bytes, with the texture names in the order upper, lower, middle.
std::string sidedefs(const std::vector<SideDefRec>& records) {
  std::string s;
  for (const SideDefRec& r : records)
    s += le16(r.x_offset) + le16(r.y_offset) + name8(r.upper) + name8(r.lower) +
         name8(r.normal) + le16(r.sector);
  return s;
}

std::string vertexes(const std::vector<VertexRec>& records) {
  std::string s;
  for (const VertexRec& r : records) s += le16(r.x) + le16(r.y);
  return s;
}

std::string sectors(const std::vector<SectorRec>& records) {
  std::string s;
  for (const SectorRec& r : records)
    s += le16(r.floor_height) + le16(r.ceiling_height) + name8(r.floor_flat) +
         name8(r.ceiling_flat) + le16(r.light_level) + le16(r.special) + le16(r.tag);
  return s;
}

// Geometry is ignored: segs follow the linedefs' order, and angles, offsets and bounding boxes are
// all zero. No linedefs means three empty strings.
LevelNodes level_nodes(const std::vector<LineDefRec>& lines) {
  LevelNodes n;
  std::size_t segs = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LineDefRec& l = lines[i];
    const int number = static_cast<int>(i);
    n.segs += le16(l.start_vertex) + le16(l.end_vertex) + le16(0) + le16(number) + le16(0) + le16(0);
    ++segs;
    // The mask makes -1 and 65535 both mean "no left side", as le16 writes the same bytes for
    // them. The second seg runs the other way, from end vertex to start vertex, with side 1.
    if ((l.left_sidedef & 0xFFFF) != 0xFFFF) {
      n.segs += le16(l.end_vertex) + le16(l.start_vertex) + le16(0) + le16(number) + le16(1) +
                le16(0);
      ++segs;
    }
  }
  if (segs == 0) return n;
  // Subsectors of at most 32767 segs, each its node's right child, the node
  // before it the left.
  std::size_t subsectors = 0;
  // For 70000 segs this writes the pairs of count and first seg 32767 and 0, 32767 and 32767, 4466
  // and 65534.
  for (std::size_t first = 0; first < segs; first += 32767, ++subsectors)
    n.ssectors += le16(static_cast<int>(segs - first < 32767 ? segs - first : 32767)) +
                  le16(static_cast<int>(first));
  // Writes 28 bytes: a partition line from 0, 0 with direction 1, 0, two zeroed boxes, then the
  // right and left child. Bit 0x8000 marks a child as a subsector; without it the number is a
  // node's.
  const auto node = [](int right, int left) {
    return le16(0) + le16(0) + le16(1) + le16(0) + std::string(16, '\0') + le16(right) + le16(left);
  };
  // A lone subsector still gets a node, with that subsector as both children.
  if (subsectors == 1) n.nodes = node(0x8000, 0x8000);
  // Three subsectors give node 0 with children 0x8001 and 0x8000, then node 1 with children 0x8002
  // and node 0. Each node refers only to an earlier one, so the last is the root.
  for (std::size_t s = 1; s < subsectors; ++s)
    n.nodes += node(0x8000 | static_cast<int>(s),
                    s == 1 ? 0x8000 : static_cast<int>(s - 2));
  return n;
}

std::vector<Lump> level_lumps(const std::string& marker, const LevelDesc& level) {
  const LevelNodes nodes = level_nodes(level.linedefs);
  return {
      {marker, ""},
      {"THINGS", things(level.things)},
      {"LINEDEFS", linedefs(level.linedefs)},
      {"SIDEDEFS", sidedefs(level.sidedefs)},
      {"VERTEXES", vertexes(level.vertexes)},
      {"SEGS", nodes.segs},
      {"SSECTORS", nodes.ssectors},
      {"NODES", nodes.nodes},
      {"SECTORS", sectors(level.sectors)},
      {"REJECT", ""},
      {"BLOCKMAP", ""},
  };
}

// The indices must agree: the linedef uses vertices 0 and 1 and sidedef 0, which faces sector 0.
// With -1 on the left, level_nodes makes one seg, one subsector and one node.
LevelDesc room(const std::string& wall, const std::string& flat) {
  LevelDesc level;
  level.things = {{32, 32, 90, 1, 7}};
  level.linedefs = {{0, 1, 1, 0, 0, 0, -1}};
  level.sidedefs = {{0, 0, "-", "-", wall, 0}};
  level.vertexes = {{0, 0}, {64, 0}};
  level.sectors = {{0, 128, flat, flat, 160, 0, 0}};
  return level;
}

std::string texture_lump(const std::vector<std::string>& names) {
  const std::int64_t count = static_cast<std::int64_t>(names.size());
  std::string table = le32(count), records;
  for (const std::string& name : names) {
    // Offsets count from the lump's start, past the count and the whole table. Each record is 32
    // bytes, so two names get offsets 12 and 44.
    table += le32(4 + 4 * count + static_cast<std::int64_t>(records.size()));
    // name, masked, width, height, column directory, patch count, one patch
    records += name8(name) + le32(0) + le16(64) + le16(128) + le32(0) + le16(1) +
               le16(0) + le16(0) + le16(0) + le16(1) + le16(0);
  }
  return table + records;
}

std::string texture_lump_of(const std::vector<std::pair<std::string, std::vector<int>>>& textures) {
  const std::int64_t count = static_cast<std::int64_t>(textures.size());
  std::string table = le32(count), records;
  for (const auto& t : textures) {
    // Must be read before the record is appended. Records vary here, at 22 bytes plus 10 for each
    // patch.
    table += le32(4 + 4 * count + static_cast<std::int64_t>(records.size()));
    records += name8(t.first) + le32(0) + le16(64) + le16(128) + le32(0) +
               le16(static_cast<int>(t.second.size()));
    for (int patch : t.second) records += le16(0) + le16(0) + le16(patch) + le16(1) + le16(0);
  }
  return table + records;
}

// A name's position in the list is the number by which texture_lump_of refers to it.
std::string pnames_of(const std::vector<std::string>& names) {
  std::string lump = le32(static_cast<std::int64_t>(names.size()));
  for (const std::string& n : names) lump += name8(n);
  return lump;
}

std::vector<Lump> flat_lumps(const std::vector<std::string>& names, const std::string& start,
                             const std::string& end) {
  std::vector<Lump> lumps = {{start, ""}};
  for (const std::string& name : names) lumps.push_back({name, std::string(16, '\x60')});
  lumps.push_back({end, ""});
  return lumps;
}

std::vector<std::string> engine_textures(FixtureGame game) {
  static const char* const doom_switches[3][19] = {
      {"BRCOM", "BRN1", "BRN2", "BRNGN", "BROWN", "COMM", "COMP", "DIRT", "EXIT", "GRAY", "GRAY1",
       "METAL", "PIPE", "SLAD", "STARG", "STON1", "STON2", "STONE", "STRTN"},
      {"BLUE", "CMT", "GARG", "GSTON", "HOT", "LION", "SATYR", "SKIN", "VINE", "WOOD"},
      {"PANEL", "ROCK", "MET2", "WDMET", "BRIK", "MOD1", "ZIM", "STON6", "TEK", "MARB", "SKULL"},
  };
  std::vector<std::string> names;
  if (game == FixtureGame::heretic) {
    for (const char* name : {"SKY1", "SKY2", "SKY3", "SW1OFF", "SW1ON", "SW2OFF", "SW2ON"})
      names.push_back(name);
    return names;
  }
  const int skies = game == FixtureGame::doom1 ? 1 : game == FixtureGame::ultimate ? 4 : 3;
  for (int i = 1; i <= skies; ++i) names.push_back("SKY" + std::to_string(i));
  const int classes = game == FixtureGame::doom1 ? 1 : game == FixtureGame::doom2 ? 3 : 2;
  for (int c = 0; c < classes; ++c)
    for (const char* name : doom_switches[c]) {
      // Rows shorter than 19 are filled up with null pointers, which end the row; the first row is
      // full and ends with the loop.
      if (name == nullptr) break;
      names.push_back(std::string("SW1") + name);
      names.push_back(std::string("SW2") + name);
    }
  return names;
}

std::string picture(int width) {
  // Every column's offset points at the one end-of-column byte behind the table.
  std::string s = le16(width) + le16(128) + le16(0) + le16(0);
  // The header takes 8 bytes and the table 4 for each column, so at width 64 every offset is 264.
  for (int x = 0; x < width; ++x) s += le32(8 + 4 * width);
  return s + "\xFF";
}

std::vector<Lump> patch_lumps() {
  return {{"PNAMES", le32(1) + name8("WALLPAT")}, {"WALLPAT", picture(64)}};
}

// Since a is a copy, the caller's list stays as it was, and adding a list to itself works.
std::vector<Lump> operator+(std::vector<Lump> a, const std::vector<Lump>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The inverse of an odd number modulo 2^64, by Newton's iteration.
static std::uint64_t inverse(std::uint64_t odd) {
  // An odd number is its own inverse modulo 8, so the start has 3 correct bits. Each step doubles
  // them, passing 64 after five; the sixth changes nothing. An even argument has no inverse.
  std::uint64_t x = odd;
  for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
  return x;
}

std::vector<std::string> crafted_names(std::size_t count, CraftedAgainst rule) {
  std::vector<std::string> names;
  const std::uint64_t multiplier_inverse = inverse(0x9E3779B97F4A7C15u);
  const std::uint64_t fixed_inverse = inverse(0xD6E8FEB86659FD93u);
  // Multiplying the key by its rule's multiplier gives back m, whose top half is 0 while m is
  // below 2^32. Different m give different keys, so the names need no check for duplicates;
  // unusable ones are skipped.
  for (std::uint64_t m = 1; names.size() < count; ++m) {
    const std::uint64_t key = rule == CraftedAgainst::multiplier
                                  ? m * multiplier_inverse
                                  : m * fixed_inverse;
    const std::string name = crafted_name_of(key);
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// 0x4847464544434241 gives "ABCDEFGH". A lowest byte of 0x61 or 0x2D instead gives the empty
// string, for a lower-case letter or a leading '-'.
std::string crafted_name_of(std::uint64_t key) {
  std::string name(8, '\0');
  for (int i = 0; i < 8; ++i) {
    const unsigned char c = static_cast<unsigned char>(key >> (8 * i));
    if (c == 0 || (c >= 'a' && c <= 'z')) return "";
    name[static_cast<std::size_t>(i)] = static_cast<char>(c);
  }
  return name[0] == '-' ? "" : name;
}

std::vector<std::string> random_names(std::size_t count) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::set<std::string> seen;
  std::vector<std::string> names;
  std::uint64_t state = 0x853C49E6748FEA9Bu;
  while (names.size() < count) {
    std::string name(8, ' ');
    for (char& c : name) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      // The low bits of such a generator repeat after short cycles, so the letter is taken from
      // the high ones. 36 leaves out the array's closing NUL.
      c = letters[(state >> 33) % 36];
    }
    // Repeats are dropped but the order drawn is kept, so a shorter list is the beginning of a
    // longer one.
    if (seen.insert(name).second) names.push_back(name);
  }
  return names;
}
