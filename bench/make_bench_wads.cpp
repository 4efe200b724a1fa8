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
//
//   make_bench_wads OUTDIR [freedoom2.wad]
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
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
