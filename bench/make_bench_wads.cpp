// Writes the benchmark's large inputs into a directory, from descriptions
// made here with the tests' fixture encoder:
//   patchN.wad      a patch WAD of N new entries (N = 32768 and 65535)
//   levelN.wad      an IWAD whose E1M1 has N sidedefs, about 3000 wall texture
//                   names, N / 2 sectors and N / 2 linedefs (N = 8192, 16384, 32767)
//   crafted.wad     an IWAD whose E1M1 has 32767 sidedefs, each with a name of its
//                   own, the names made to collide in an index whose slot is
//                   picked from the key alone (tests/fixture.h, crafted_names)
//   random.wad      the same level with random names
//   map12.wad       MAP12 of the given Freedoom: Phase 2 WAD as a one-level patch WAD
//   markers_bare.wad, markers_whole.wad  IWADs of 32 level markers ahead of a
//                   million entries, without and with their lumps
//   levels16.wad,   IWADs of 16 and of 32 levels, freedoom2's MAP01 to MAP16 (twice
//   levels32.wad    in the larger, as MAP17 to MAP32; in the smaller MAP16 is MAP29),
//                   with its TEXTURE1 and its flat names (the flats without data)
//   ship_main.wad   a DOOM II main WAD for karvel-check's +ship and +unused: the
//                   textures the engine looks up at start, a patch, two flats
//   ship_crafted.wad  a patch WAD whose MAP01 has 65535 sidedefs of three names
//                   each, and whose TEXTURE1 defines as many other names, all
//                   made to collide in a std::unordered_set of 64-bit keys that
//                   hashes a key as itself (see colliding_modulus)
//   ship_random.wad the same with random names
//   ship_chain.wad  a patch WAD (for -engine boom) whose SWITCHES, texture
//                   animations and flat animations are chains of 20000 links
//                   each, every link in a record of its own, the records in the
//                   chain's reverse order, and whose MAP01 uses each chain's start
//   ship_pairs.wad  the same names and as many records, as pairs that link
//                   nothing further
//
//   make_bench_wads OUTDIR [freedoom2.wad]
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

#include "fixture.h"

namespace {

namespace fs = std::filesystem;

// A fixed-seed generator, so every machine benchmarks the same bytes.
struct Random {
  std::uint32_t state = 12345;
  std::uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

std::string pool_name(const char* const* stems, int stem_count, int k) {
  std::string name = stems[k % stem_count] + std::to_string(k / stem_count);
  return name.substr(0, 8);
}

void write_patch(const fs::path& path, int entries) {
  std::vector<Lump> lumps;
  lumps.reserve(static_cast<std::size_t>(entries));
  char name[16];
  for (int i = 0; i < entries; ++i) {
    std::snprintf(name, sizeof name, "BN%06X", i);
    lumps.push_back({name, ""});
  }
  write_wad(path, "PWAD", lumps);
}

void write_level(const fs::path& path, int sidedef_count) {
  static const char* const wall_stems[] = {"BRICK", "STONE", "METAL", "wood", "TECH",
                                           "SUPPORT", "COMPTA", "DOOR", "SKIN", "Marble"};
  static const char* const flat_stems[] = {"FLOOR", "CEIL", "FLAT", "nukage", "RROCK", "GRASS"};
  constexpr int wall_names = 3000;
  constexpr int flat_names = 400;
  Random rnd;
  LevelDesc d;
  const int sector_count = sidedef_count / 2;
  const int linedef_count = (sidedef_count + 1) / 2;
  for (int i = 0; i < sidedef_count; ++i) {
    SideDefRec s{0, 0, "-", "-", "-", rnd.below(sector_count)};
    if (rnd.below(10) < 3) s.upper = pool_name(wall_stems, 10, rnd.below(wall_names));
    if (rnd.below(10) < 3) s.lower = pool_name(wall_stems, 10, rnd.below(wall_names));
    if (rnd.below(10) < 7) s.normal = pool_name(wall_stems, 10, rnd.below(wall_names));
    d.sidedefs.push_back(s);
  }
  for (int i = 0; i < sector_count; ++i)
    d.sectors.push_back({0, 128, pool_name(flat_stems, 6, rnd.below(flat_names)),
                         pool_name(flat_stems, 6, rnd.below(flat_names)), 160, 0, 0});
  for (int i = 0; i < linedef_count; ++i) {
    const int left = 2 * i + 1 < sidedef_count ? 2 * i + 1 : -1;
    d.linedefs.push_back({i, (i + 1) % linedef_count, 1, 0, 0, 2 * i, left});
  }
  for (int i = 0; i < linedef_count; ++i) d.vertexes.push_back({i % 4096, i / 4096});
  for (int i = 0; i < sidedef_count / 10; ++i) d.things.push_back({0, 0, 90, 3001, 7});
  write_wad(path, "IWAD", level_lumps("E1M1", d));
}

// A sidedef for each name, as its middle texture; one sector, one linedef.
void write_named_level(const fs::path& path, const std::vector<std::string>& names) {
  LevelDesc d;
  d.linedefs = {{0, 1, 1, 0, 0, 0, -1}};
  d.vertexes = {{0, 0}, {64, 0}};
  d.sectors = {{0, 128, "FLOOR4_8", "CEIL3_5", 160, 0, 0}};
  for (const std::string& name : names) d.sidedefs.push_back({0, 0, "-", "-", name, 0});
  write_wad(path, "IWAD", level_lumps("E1M1", d));
}

std::uint32_t get_le32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 4; i-- > 0;) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

// The marker MAP12 and the ten entries behind it, copied from the IWAD.
bool write_map12(const fs::path& path, const fs::path& iwad) {
  std::ifstream in(iwad, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.size() < 12) return false;
  const std::uint32_t count = get_le32(bytes, 4);
  const std::uint32_t dir = get_le32(bytes, 8);
  if (dir + std::uint64_t{count} * 16 > bytes.size()) return false;
  for (std::uint32_t i = 0; i + 10 < count; ++i) {
    const std::size_t e = dir + std::size_t{i} * 16;
    if (bytes.compare(e + 8, 8, name8("MAP12")) != 0) continue;
    std::vector<Lump> lumps;
    for (std::uint32_t j = i; j <= i + 10; ++j) {
      const std::size_t f = dir + std::size_t{j} * 16;
      const std::uint32_t offset = get_le32(bytes, f);
      const std::uint32_t size = get_le32(bytes, f + 4);
      if (std::uint64_t{offset} + size > bytes.size()) return false;
      std::string name = bytes.substr(f + 8, 8);
      name.resize(name.find('\0') == std::string::npos ? 8 : name.find('\0'));
      lumps.push_back({name, bytes.substr(offset, size)});
    }
    write_wad(path, "PWAD", lumps);
    return true;
  }
  return false;
}

// freedoom2's first 16 levels, 16 or 32 of them, with the definitions that a
// checker reads.
bool write_levels(const fs::path& path, const fs::path& iwad, int count) {
  std::ifstream in(iwad, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.size() < 12) return false;
  const std::uint32_t entries = get_le32(bytes, 4);
  const std::uint32_t dir = get_le32(bytes, 8);
  if (dir + std::uint64_t{entries} * 16 > bytes.size()) return false;
  const auto name_of = [&](std::uint32_t i) {
    std::string name = bytes.substr(dir + std::size_t{i} * 16 + 8, 8);
    return name.substr(0, name.find('\0'));
  };
  const auto data_of = [&](std::uint32_t i) {
    const std::size_t e = dir + std::size_t{i} * 16;
    const std::uint32_t offset = get_le32(bytes, e), size = get_le32(bytes, e + 4);
    return std::uint64_t{offset} + size <= bytes.size() ? bytes.substr(offset, size) : std::string();
  };
  std::vector<Lump> lumps;
  std::vector<std::vector<Lump>> levels;
  bool flats = false;
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::string name = name_of(i);
    if (name == "TEXTURE1") lumps.push_back({name, data_of(i)});
    if (name == "F_START") flats = true;
    if (flats) lumps.push_back({name, ""});
    if (name == "F_END") flats = false;
    if (levels.size() < 16 && name.size() == 5 && name.compare(0, 3, "MAP") == 0 && i + 10 < entries) {
      levels.emplace_back();
      for (std::uint32_t j = i + 1; j <= i + 10; ++j) levels.back().push_back({name_of(j), data_of(j)});
    }
  }
  if (levels.size() < 16) return false;
  for (int n = 1; n <= count; ++n) {
    char marker[16];
    std::snprintf(marker, sizeof marker, "MAP%02d", count == 16 && n == 16 ? 29 : n);
    lumps.push_back({marker, ""});
    const std::vector<Lump>& level = levels[static_cast<std::size_t>((n - 1) % 16)];
    lumps.insert(lumps.end(), level.begin(), level.end());
  }
  write_wad(path, "IWAD", lumps);
  return true;
}

// 32 level markers ahead of a million entries, each marker with its lumps
// (the twin) or without them (crafted): a level's lumps are looked for in
// its own block, so both cost the same.
void write_markers_ahead(const fs::path& path, bool with_lumps) {
  std::vector<Lump> lumps;
  for (int n = 1; n <= 32; ++n) {
    char marker[16];
    std::snprintf(marker, sizeof marker, "MAP%02d", n);
    if (with_lumps) lumps = lumps + level_lumps(marker, room("STARTAN3", "FLOOR4_8"));
    else lumps.push_back({marker, ""});
  }
  for (int n = 0; n < 1000000; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "L%07d", n);
    lumps.push_back({name, ""});
  }
  write_wad(path, "IWAD", lumps);
}

// What a std::unordered_set of 64-bit keys does as keys are added one by
// one: where the standard library hashes such a key as itself (Linux's),
// keys that are multiples of the last two bucket counts that n keys pass
// through all go to one bucket from the last but one on.
std::uint64_t colliding_modulus(std::size_t n) {
  std::unordered_set<std::uint64_t> set;
  std::vector<std::uint64_t> counts = {set.bucket_count()};
  for (std::uint64_t k = 0; k < n; ++k) {
    set.insert(k);
    if (set.bucket_count() != counts.back()) counts.push_back(set.bucket_count());
  }
  return counts.size() < 2 ? counts.back() : counts[counts.size() - 2] * counts.back();
}

// Names whose keys are multiples of m from the multiple at on, each as
// crafted_name_of makes it.
std::vector<std::string> multiples_of(std::uint64_t m, std::size_t count, std::uint64_t& at) {
  std::vector<std::string> names;
  while (names.size() < count) {
    const std::string name = crafted_name_of(m * at++);
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// The textures that a DOOM II engine looks up at start, and STARTAN3.
std::vector<std::string> ship_main_textures() {
  std::vector<std::string> names = {"AASHITTY", "STARTAN3"};
  for (const std::string& n : engine_textures(FixtureGame::doom2)) names.push_back(n);
  return names;
}

void write_ship_main(const fs::path& path) {
  write_wad(path, "IWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump(ship_main_textures())}} + patch_lumps() +
                flat_lumps({"FLOOR4_8", "F_SKY1"}) +
                level_lumps("MAP01", room("STARTAN3", "FLOOR4_8")) + std::vector<Lump>{{"MAP29", ""}});
}

// MAP01 of 65535 sidedefs, whose walls name the first names three by three,
// and a TEXTURE1 of the main WAD's textures and the other names.
void write_ship_names(const fs::path& path, const std::vector<std::string>& names) {
  const std::size_t sides = 65535;
  LevelDesc d = room("STARTAN3", "FLOOR4_8");
  d.sidedefs.clear();
  for (std::size_t i = 0; i < sides; ++i)
    d.sidedefs.push_back({0, 0, names[3 * i], names[3 * i + 1], names[3 * i + 2], 0});
  std::vector<std::string> textures = ship_main_textures();
  textures.insert(textures.end(), names.begin() + 3 * sides, names.end());
  write_wad(path, "PWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump(textures)}} + level_lumps("MAP01", d));
}

// Boom's SWITCHES and ANIMATED records: two 9-byte names and a class; a
// type, the last frame's and the first frame's 9-byte names and a speed.
std::string switch_record(const std::string& a, const std::string& b) {
  return name8(a) + std::string(1, '\0') + name8(b) + std::string(1, '\0') + le16(1);
}
std::string animation_record(bool texture, const std::string& first, const std::string& last) {
  return std::string(1, texture ? '\1' : '\0') + name8(last) + std::string(1, '\0') + name8(first) +
         std::string(1, '\0') + le32(8);
}

// Textures C00000 to C40000, flats F00000 to F40000 and switch textures
// S00000 up, 20000 records of each lump in the reverse order, a record
// linking the names k and k + 1: every k below 20000 (a chain), or every
// even k (pairs, which link nothing further); MAP01 uses C00000, S00000 and
// F00000.
void write_ship_links(const fs::path& path, bool chain) {
  constexpr int links = 20000, names = 2 * links;
  const auto name = [](char c, int k) {
    char text[16];
    std::snprintf(text, sizeof text, "%c%05d", c, k);
    return std::string(text);
  };
  std::vector<std::string> textures = ship_main_textures(), flats = {"FLOOR4_8", "F_SKY1"};
  for (int k = 0; k <= names; ++k) {
    textures.push_back(name('C', k));
    flats.push_back(name('F', k));
  }
  std::string switches, animated;
  for (int i = links; i-- > 0;) {
    const int k = chain ? i : 2 * i;
    switches += switch_record(name('S', k), name('S', k + 1));
    animated += animation_record(true, name('C', k), name('C', k + 1)) +
                animation_record(false, name('F', k), name('F', k + 1));
  }
  LevelDesc d = room(name('C', 0), name('F', 0));
  d.sidedefs[0].upper = name('S', 0);
  write_wad(path, "PWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump(textures)},
                              {"SWITCHES", switches + std::string(20, '\0')},
                              {"ANIMATED", animated + "\xFF"}} +
                flat_lumps(flats) + level_lumps("MAP01", d));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: make_bench_wads OUTDIR [freedoom2.wad]\n";
    return 2;
  }
  const fs::path out = argv[1];
  fs::create_directories(out);
  for (int n : {32768, 65535}) write_patch(out / ("patch" + std::to_string(n) + ".wad"), n);
  for (int n : {8192, 16384, 32767}) write_level(out / ("level" + std::to_string(n) + ".wad"), n);
  write_named_level(out / "crafted.wad", crafted_names(32767, CraftedAgainst::multiplier));
  write_named_level(out / "random.wad", random_names(32767));
  write_markers_ahead(out / "markers_bare.wad", false);
  write_markers_ahead(out / "markers_whole.wad", true);
  write_ship_main(out / "ship_main.wad");
  {
    const std::size_t count = 2 * 3 * 65535;
    const std::uint64_t m = colliding_modulus(count / 2);
    std::uint64_t at = (std::uint64_t{1} << 56) / m + 1;
    write_ship_names(out / "ship_crafted.wad", multiples_of(m, count, at));
    write_ship_names(out / "ship_random.wad", random_names(count));
  }
  write_ship_links(out / "ship_chain.wad", true);
  write_ship_links(out / "ship_pairs.wad", false);
  if (argc == 3 && !write_map12(out / "map12.wad", argv[2])) {
    std::cerr << "make_bench_wads: no MAP12 with ten entries behind it in " << argv[2] << "\n";
    return 1;
  }
  for (int n : {16, 32}) {
    if (argc == 3 && !write_levels(out / ("levels" + std::to_string(n) + ".wad"), argv[2], n)) {
      std::cerr << "make_bench_wads: no 16 levels with their lumps in " << argv[2] << "\n";
      return 1;
    }
  }
  return 0;
}
