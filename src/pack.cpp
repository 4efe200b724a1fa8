// karvel-pack's options, its usage text and its run: what goes into the
// patch WAD that ships, and where.
#include "pack.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console.h"
#include "gamedata.h"
#include "gamerules.h"
#include "level.h"
#include "options.h"
#include "ship.h"
#include "storage.h"
#include "texdefs.h"
#include "wad.h"
#include "wadwrite.h"

// karvel-pack's own settings, made anew by every run; -e and -m are read as
// karvel-check reads them.
struct PackSettings {
  const char* output = nullptr;
  const char* episode_text = nullptr;
  const char* mission_text = nullptr;
  const char* engine_text = "vanilla";
  const char* level_text = nullptr;  // -level: one level by its marker
  std::int16_t summary = 1;  // -s: no summary line
};
static PackSettings pack_settings;

// -version: the program and its version, one line.
static void print_version(std::FILE* out) { print_out(out, "karvel-pack %s\n", app_version); }
static PrintRoutine print_pack_version = print_version;

const OptionSpec pack_option_table[] = {
    {"W", "MAIN", OPT_TEXT, nullptr, nullptr, &settings.main_wad_file},
    {"PW", "PWAD", OPT_LIST_ONE, nullptr, nullptr, &settings.pwad_files},
    {"", "FILE", OPT_LIST_MANY, nullptr, nullptr, &settings.pwad_files},
    {"O", "OUTPUT", OPT_TEXT, nullptr, nullptr, &pack_settings.output},
    {"E", "EPISODE", OPT_TEXT, nullptr, nullptr, &pack_settings.episode_text},
    {"M", "MISSION", OPT_TEXT, nullptr, nullptr, &pack_settings.mission_text},
    {"", "LEVEL", OPT_TEXT, nullptr, nullptr, &pack_settings.level_text},
    {"", "ENGINE", OPT_TEXT, nullptr, nullptr, &pack_settings.engine_text},
    {"S", "SUMMARY", OPT_SWITCH, nullptr, nullptr, &pack_settings.summary},
    {"", "VERSION", OPT_PRINT, nullptr, nullptr, &print_pack_version},
    {nullptr, nullptr, OPT_END, nullptr, nullptr, nullptr},
};

void print_pack_usage(std::FILE* out) {
  print_out(out,
            "KARVEL-PACK: Quarnel, ver %s\n"
            "Writes the patch WAD that ships: the levels of the patch WADs, the wall\n"
            "textures, patches and flats that they need, and the patch WADs' other lumps.\n\n",
            app_version);
  static const char usage[] =
      "Usage:\n"
      "karvel-pack [-w <main_wad_file>] [-pw <pwad_file>] [-file <pwad_files>...]\n"
      "            -o <output_wad_file> [-engine <engine>] [-e <episode>] [-m <mission>]\n"
      "            [-level <marker>] [-s]\n"
      "   -w    Gives the name of the main WAD file (also -main)  Default is DOOM.WAD\n"
      "   -pw   To add one patch WAD file to be read; may be repeated (also -pwad)\n"
      "   -file To add a list of patch WAD files to be read\n"
      "   -o    Gives the name of the WAD file to write (also -output); required\n"
      "   -engine Gives the engine whose rules apply: vanilla (the original\n"
      "         executables) or boom (Boom, MBF, PrBoom+, dsda-doom)  Default is vanilla\n"
      "   -e    Gives the episode number of the level to pack (also -episode)\n"
      "   -m    Gives the mission number of the one level to pack (also -mission)\n"
      "   -level Gives the one level to pack by its marker, as MAP33 or E1M10\n"
      "   -s    Specifies not to print the summary line on standard error (also -summary)\n"
      "   -version Prints the version and exits (also --version; --help for this text)\n"
      "Without -e and -m every level that the patch WADs bring is packed; with -e\n"
      "alone every level of that episode.\n"
      "Put a '+' instead of a '-' before boolean options to reverse their effect\n"
      "An option that takes a value may also be given as --name=value\n"
      "Exit status: 0 the WAD file written, 2 an error or a level that was not read\n";
  write_out(out, usage, sizeof usage - 1);
}

void use_pack_console() { use_result_console(); }

namespace {

// The original executables (Chocolate Doom) read no PWAD of more lumps.
constexpr std::size_t pack_vanilla_lump_limit = 4046;

std::uint64_t entry_key(std::uint32_t n) { return upcased_field_key(game_directory[n].lump->name); }

// Whether keys sorted as numbers (not as ship's lists are) hold the key.
bool holds(const std::vector<std::uint64_t>& sorted_keys, std::uint64_t key) {
  return std::binary_search(sorted_keys.begin(), sorted_keys.end(), key);
}

std::vector<std::uint64_t> sorted_union(const std::vector<std::uint64_t>& a,
                                        const std::vector<std::uint64_t>& b) {
  std::vector<std::uint64_t> both(a);
  both.insert(both.end(), b.begin(), b.end());
  std::sort(both.begin(), both.end());
  both.erase(std::unique(both.begin(), both.end()), both.end());
  return both;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }

// A namespace marker: X_START or X_END, X one or two letters or digits; XX
// (SS_START) and X and a digit (P1_START) are X's. space is the key of X.
struct Marker {
  std::uint64_t space = 0;
  bool start = false;
};

bool namespace_marker(const char* field, Marker& marker) {
  char name[9] = {};
  for (int i = 0; i < 8 && field[i] != '\0'; ++i)
    name[i] = field[i] >= 'a' && field[i] <= 'z' ? static_cast<char>(field[i] - 'a' + 'A') : field[i];
  const std::size_t length = std::strlen(name);
  std::size_t prefix = 0;
  for (std::size_t p = 1; p <= 2 && prefix == 0; ++p) {
    if (length == p + 6 && std::strcmp(name + p, "_START") == 0) marker.start = true, prefix = p;
    else if (length == p + 4 && std::strcmp(name + p, "_END") == 0) marker.start = false, prefix = p;
  }
  if (prefix == 0) return false;
  for (std::size_t i = 0; i < prefix; ++i)
    if (!is_letter(name[i]) && !is_digit(name[i])) return false;
  if (prefix == 2 && (name[1] == name[0] || is_digit(name[1]))) prefix = 1;
  name[prefix] = '\0';
  marker.space = name_key(name);
  return true;
}

// The lumps that follow a level's marker as the games store them, as keys.
bool is_key_of(std::uint64_t key, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (key == name_key(name)) return true;
  return false;
}

// One past the last entry of the level whose marker is at n: the lumps of a
// DOOM or Hexen level that follow it, or a UDMF level up to its ENDMAP, and
// then the GL nodes that a node builder puts behind it. No further than end.
std::uint32_t level_block_end(std::uint32_t n, std::uint32_t end) {
  std::uint32_t at = n + 1;
  if (at < end && entry_key(at) == name_key("TEXTMAP")) {
    while (at < end && entry_key(at) != name_key("ENDMAP") &&
           is_key_of(entry_key(at), {"TEXTMAP", "ZNODES", "REJECT", "DIALOGUE", "BLOCKMAP",
                                     "SCRIPTS", "BEHAVIOR", "LEADERS"}))
      ++at;
    if (at < end && entry_key(at) == name_key("ENDMAP")) ++at;
  } else {
    while (at < end && is_key_of(entry_key(at), {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES",
                                                 "SEGS", "SSECTORS", "NODES", "SECTORS",
                                                 "REJECT", "BLOCKMAP", "BEHAVIOR", "SCRIPTS"}))
      ++at;
  }
  char gl[9] = "GL_";
  for (int i = 0; i < 5; ++i) gl[3 + i] = game_directory[n].lump->name[i];
  if (at < end && entry_key(at) == upcased_key(name_key(gl))) {
    ++at;
    while (at < end &&
           is_key_of(entry_key(at), {"GL_VERT", "GL_SEGS", "GL_SSECT", "GL_NODES", "GL_PVS"}))
      ++at;
  }
  return at;
}

// What an entry of a patch WAD is to the pack.
enum class Role : std::uint8_t {
  other,         // a lump that goes into the pack as it is (unless another of its name follows)
  level,         // a lump of a level's block
  texture_data,  // TEXTURE1, TEXTURE2, PNAMES, ANIMATED, SWITCHES, a flat or patch marker
  flat,          // between a file's flat markers
  patch,         // between its patch markers, or a lump that PNAMES names
};

// A run of entries between a namespace's markers in one file: its start
// marker, its end marker (none: the file ends first) and its space.
struct Group {
  std::uint32_t start, end;
  std::uint64_t space;
  std::uint32_t kept = 0;  // entries of it that go into the pack
};
constexpr std::uint32_t no_end = 0xFFFFFFFFu;
constexpr std::uint32_t no_group = 0xFFFFFFFFu;

// The patch WADs' entries, from the first after the main WAD's.
struct PatchEntries {
  std::uint32_t first = 0;
  std::vector<Role> roles;
  std::vector<std::uint32_t> group;  // of each entry; no_group outside one
  std::vector<Group> groups;
  // The level markers and one past their blocks, in directory order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks;
  Role& role(std::uint32_t n) { return roles[n - first]; }
};

void classify(PatchEntries& entries) {
  entries.first = main_entry_count();
  const std::uint32_t count = static_cast<std::uint32_t>(game_directory.size());
  entries.roles.assign(count - entries.first, Role::other);
  entries.group.assign(count - entries.first, no_group);
  // A lump that PNAMES names is a patch wherever it stands but in a namespace.
  std::vector<std::uint64_t> patch_keys;
  for (std::size_t i = 0; i + 8 <= patch_names.size(); i += 8)
    patch_keys.push_back(upcased_field_key(&patch_names[i]));
  std::sort(patch_keys.begin(), patch_keys.end());
  const std::uint64_t flat_space = name_key("F"), patch_space = name_key("P");

  std::uint32_t open = no_group, depth = 0;
  for (std::uint32_t n = entries.first; n < count;) {
    const WadFile* file = game_directory[n].file;
    std::uint32_t file_end = n;
    while (file_end < count && game_directory[file_end].file == file) ++file_end;
    open = no_group;
    for (; n < file_end; ++n) {
      const char* name = game_directory[n].lump->name;
      if (is_level_marker_name(name)) {
        const std::uint32_t end = level_block_end(n, file_end);
        entries.blocks.push_back({n, end});
        for (std::uint32_t k = n; k < end; ++k) entries.role(k) = Role::level;
        n = end - 1;
        continue;
      }
      const std::uint64_t key = entry_key(n);
      if (is_key_of(key, {"TEXTURE1", "TEXTURE2", "PNAMES", "ANIMATED", "SWITCHES"})) {
        entries.role(n) = Role::texture_data;
        continue;
      }
      Marker marker;
      const bool is_marker = namespace_marker(name, marker);
      if (open != no_group) {
        Group& g = entries.groups[open];
        if (is_marker && marker.space == g.space) {
          if (marker.start) {
            ++depth;
          } else if (depth > 0) {
            --depth;
          } else {
            g.end = n;
            entries.role(n) = g.space == flat_space || g.space == patch_space ? Role::texture_data
                                                                              : Role::other;
            entries.group[n - entries.first] = open;
            open = no_group;
            continue;
          }
        }
        entries.group[n - entries.first] = open;
        entries.role(n) = g.space == flat_space    ? Role::flat
                          : g.space == patch_space ? Role::patch
                                                   : Role::other;
        if (is_marker && (g.space == flat_space || g.space == patch_space))
          entries.role(n) = Role::texture_data;
        continue;
      }
      const bool texture_space = is_marker && (marker.space == flat_space || marker.space == patch_space);
      if (is_marker && marker.start) {
        open = static_cast<std::uint32_t>(entries.groups.size());
        entries.groups.push_back({n, no_end, marker.space});
        entries.group[n - entries.first] = open;
        depth = 0;
        entries.role(n) = texture_space ? Role::texture_data : Role::other;
        continue;
      }
      if (texture_space) entries.role(n) = Role::texture_data;
      else if (holds(patch_keys, key))
        entries.role(n) = Role::patch;
    }
  }
}

// A TEXTURE1 or TEXTURE2 lump of the records given, in their order.
std::vector<unsigned char> texture_lump_bytes(const std::vector<std::vector<unsigned char>>& records) {
  std::vector<unsigned char> lump;
  const auto put32 = [&lump](std::int64_t v) {
    for (int i = 0; i < 4; ++i) lump.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * i)));
  };
  const std::int64_t count = static_cast<std::int64_t>(records.size());
  put32(count);
  std::int64_t offset = 4 + 4 * count;
  for (const std::vector<unsigned char>& r : records) {
    put32(offset);
    offset += static_cast<std::int64_t>(r.size());
  }
  for (const std::vector<unsigned char>& r : records) lump.insert(lump.end(), r.begin(), r.end());
  return lump;
}

std::vector<unsigned char> record_at(const TextureLumpData& lump, std::size_t i) {
  const unsigned char* r = lump.bytes.data() + lump.records[i];
  const std::int64_t patches = static_cast<std::int16_t>(r[20] | r[21] << 8);
  return std::vector<unsigned char>(r, r + texdefs_record_bytes + texdefs_patch_bytes * patches);
}

// The texture data of the pack: TEXTURE1 and TEXTURE2 each empty when the
// main WAD's stands, PNAMES empty when the main WAD's serves.
struct PackTextures {
  std::vector<unsigned char> lumps[2];
  std::vector<unsigned char> pnames;
  std::vector<std::uint64_t> kept;       // the names kept, sorted
  std::vector<std::uint64_t> left_out;   // the patch WADs' others, sorted
  std::vector<std::uint64_t> patches;    // of texture 0, where it is the patch WADs'
};

// The needed textures that the engine takes from a patch WAD's definition,
// other than one that the main WAD has alike: a new texture goes after the
// main WAD's (into TEXTURE2 when it was in one and the main WAD has one),
// one that the main WAD defines otherwise in that definition's place, and
// their new patches after the main WAD's PNAMES names, so that every number
// of the main WAD's keeps its meaning. Where the engine's texture 0 is not
// the main WAD's, it goes first: the engine draws no wall of its name, and
// the main WAD's texture 0 it draws.
void pack_textures(const ShipLists& lists, PackTextures& out) {
  TextureLumps engine, main;
  read_engine_texture_lumps(engine);
  read_main_texture_lumps(main);
  const std::vector<std::uint8_t> alike = textures_as_main_defines(engine, main);
  const WadFile* main_file = game_directory[0].file;
  const auto of_patch_wad = [&](std::size_t n) {
    const DirEntry* lump = texture_lumps[texture_defs[n].lump];
    return lump != nullptr && lump->file != main_file && !alike[n];
  };

  std::vector<std::size_t> kept;
  for (std::uint64_t key : sorted_union(lists.needed_textures, lists.textures)) {
    const std::int64_t n = texture_number(key);
    if (n >= 0 && of_patch_wad(static_cast<std::size_t>(n))) {
      kept.push_back(static_cast<std::size_t>(n));
      out.kept.push_back(key);
    }
  }
  std::sort(kept.begin(), kept.end());
  const TextureLumpData& main_first = main.textures[0];
  const bool zero_first =
      has_texture_zero && texture_lumps[0]->file != main_file &&
      (main_first.records.empty() ||
       upcased_field_key(reinterpret_cast<const char*>(main_first.bytes.data() + main_first.records[0])) !=
           texture_zero_key);
  if (zero_first) {
    if (!kept.empty() && kept.front() == 0) kept.erase(kept.begin());
    kept.insert(kept.begin(), 0);
    out.kept.insert(std::lower_bound(out.kept.begin(), out.kept.end(), texture_zero_key), texture_zero_key);
    out.kept.erase(std::unique(out.kept.begin(), out.kept.end()), out.kept.end());
  }
  for (std::size_t n = 0; n < texture_defs.size(); ++n) {
    const std::uint64_t key = upcased_field_key(texture_defs[n].name);
    if (of_patch_wad(n) && !holds(out.kept, key)) out.left_out.push_back(key);
  }
  std::sort(out.left_out.begin(), out.left_out.end());
  out.left_out.erase(std::unique(out.left_out.begin(), out.left_out.end()), out.left_out.end());
  if (kept.empty()) return;

  // The main WAD's records, and where each name is first defined.
  std::vector<std::vector<unsigned char>> records[2];
  struct Place {
    std::uint64_t key;
    std::uint8_t lump;
    std::uint32_t index;
  };
  std::vector<Place> places;
  for (std::uint8_t l = 0; l < 2; ++l)
    for (std::uint32_t i = 0; i < main.textures[l].records.size(); ++i) {
      records[l].push_back(record_at(main.textures[l], i));
      places.push_back({upcased_field_key(reinterpret_cast<const char*>(records[l].back().data())), l, i});
    }
  std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.key < b.key; });
  const auto place_of = [&places](std::uint64_t key) -> const Place* {
    const auto at = std::lower_bound(places.begin(), places.end(), key,
                                     [](const Place& p, std::uint64_t k) { return p.key < k; });
    return at != places.end() && at->key == key ? &*at : nullptr;
  };

  // PNAMES: the main WAD's names, then the new ones in the order the kept
  // textures first use them.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> numbers;  // key, number in the pack's PNAMES
  const std::size_t main_count = main.patch_names.size() / 8;
  for (std::size_t p = 0; p < main_count; ++p)
    numbers.push_back({upcased_field_key(&main.patch_names[p * 8]), static_cast<std::uint32_t>(p)});
  std::stable_sort(numbers.begin(), numbers.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<char> names = main.patch_names;
  std::set<std::pair<std::uint64_t, std::uint32_t>> added;
  const auto number_of = [&](std::uint64_t key) -> std::int64_t {
    const auto at = std::lower_bound(numbers.begin(), numbers.end(), std::make_pair(key, std::uint32_t{0}));
    if (at != numbers.end() && at->first == key) return at->second;
    const auto more = added.lower_bound({key, 0});
    if (more != added.end() && more->first == key) return more->second;
    return -1;
  };
  const std::size_t engine_count = engine.patch_names.size() / 8;
  for (std::size_t n : kept) {
    const TextureDef& def = texture_defs[n];
    const TextureLumpData& lump = engine.textures[def.lump];
    if (def.number_in_lump >= lump.records.size()) continue;
    const std::vector<unsigned char> r = record_at(lump, def.number_in_lump);
    for (std::size_t p = texdefs_record_bytes; p < r.size(); p += texdefs_patch_bytes) {
      const std::int16_t q = static_cast<std::int16_t>(r[p + 4] | r[p + 5] << 8);
      if (q < 0 || static_cast<std::size_t>(q) >= engine_count) continue;
      const std::uint64_t key = upcased_field_key(&engine.patch_names[static_cast<std::size_t>(q) * 8]);
      if (number_of(key) >= 0) continue;
      added.insert({key, static_cast<std::uint32_t>(names.size() / 8)});
      names.insert(names.end(), &engine.patch_names[static_cast<std::size_t>(q) * 8],
                   &engine.patch_names[static_cast<std::size_t>(q) * 8] + 8);
    }
  }
  const std::int64_t name_count = static_cast<std::int64_t>(names.size() / 8);

  bool changed[2] = {false, false};
  std::vector<unsigned char> zero;  // the engine's texture 0, where it goes first
  const std::uint8_t second = main.textures[1].records.empty() ? 0 : 1;
  for (std::size_t n : kept) {
    const TextureDef& def = texture_defs[n];
    const TextureLumpData& lump = engine.textures[def.lump];
    if (def.number_in_lump >= lump.records.size()) continue;
    std::vector<unsigned char> r = record_at(lump, def.number_in_lump);
    // Each patch's number in the pack's PNAMES; one that named no patch
    // names none there either.
    for (std::size_t p = texdefs_record_bytes; p < r.size(); p += texdefs_patch_bytes) {
      const std::int16_t q = static_cast<std::int16_t>(r[p + 4] | r[p + 5] << 8);
      std::int64_t number = q;
      if (q >= 0 && static_cast<std::size_t>(q) < engine_count)
        number = number_of(upcased_field_key(&engine.patch_names[static_cast<std::size_t>(q) * 8]));
      else if (q >= 0)
        number = std::min<std::int64_t>(name_count + (q - static_cast<std::int64_t>(engine_count)), 32767);
      r[p + 4] = static_cast<unsigned char>(number & 0xFF);
      r[p + 5] = static_cast<unsigned char>((number >> 8) & 0xFF);
    }
    if (zero_first && n == 0) {
      for (std::size_t p = texdefs_record_bytes; p < r.size(); p += texdefs_patch_bytes) {
        const std::int16_t q = static_cast<std::int16_t>(r[p + 4] | r[p + 5] << 8);
        if (q >= 0 && q < name_count)
          out.patches.push_back(upcased_field_key(&names[static_cast<std::size_t>(q) * 8]));
      }
      zero = std::move(r);
      changed[0] = true;
    } else if (const Place* place = place_of(upcased_field_key(def.name))) {
      records[place->lump][place->index] = std::move(r);
      changed[place->lump] = true;
    } else {
      const std::uint8_t l = def.lump == 1 ? second : 0;
      records[l].push_back(std::move(r));
      changed[l] = true;
    }
  }
  if (!zero.empty()) records[0].insert(records[0].begin(), std::move(zero));
  for (int l = 0; l < 2; ++l)
    if (changed[l]) out.lumps[l] = texture_lump_bytes(records[l]);
  if (names.size() > main.patch_names.size()) {
    const std::int64_t count = static_cast<std::int64_t>(names.size() / 8);
    for (int i = 0; i < 4; ++i) out.pnames.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(count) >> (8 * i)));
    out.pnames.insert(out.pnames.end(), names.begin(), names.end());
  }
}

// Whether two lumps hold the same bytes; ends the program when one does not
// lie inside its file.
bool same_lump(const DirEntry* a, const DirEntry* b) {
  const std::int64_t size = a->lump->size;
  if (size != b->lump->size) return false;
  for (const DirEntry* e : {a, b})
    if (size < 0 || !wad_extent_ok(e->file, e->lump->offset, size))
      fatal_error("error reading from \"%s\"", e->file->path);
  constexpr std::int64_t piece = 65536;
  std::vector<unsigned char> bytes[2];
  for (std::int64_t done = 0; done < size;) {
    const std::int32_t n = static_cast<std::int32_t>(size - done < piece ? size - done : piece);
    int i = 0;
    for (const DirEntry* e : {a, b}) {
      bytes[i].resize(static_cast<std::size_t>(n));
      wad_seek(e->file, static_cast<std::int32_t>(e->lump->offset + done));
      wad_read(e->file, bytes[i++].data(), n);
    }
    if (bytes[0] != bytes[1]) return false;
    done += n;
  }
  return true;
}

// The entries that the engine takes for the names, where they are a patch
// WAD's lumps outside the levels and not the bytes of the main WAD's own
// lump of that name, in directory order; with the names sorted. One that
// stands in a namespace of another kind (a sprite that a texture uses) stays
// there, among the other lumps, and is not among the entries.
std::vector<std::uint32_t> kept_entries(const std::vector<std::uint64_t>& keys,
                                        std::int64_t (*find)(std::uint64_t), PatchEntries& entries,
                                        std::vector<std::uint64_t>& kept_keys) {
  std::vector<std::uint32_t> kept;
  for (std::uint64_t key : keys) {
    const std::int64_t n = find(key);
    if (n < entries.first || entries.role(static_cast<std::uint32_t>(n)) == Role::level) continue;
    const DirEntry* own = find_main_entry(key);
    if (own != nullptr && same_lump(own, &game_directory[static_cast<std::size_t>(n)])) continue;
    kept_keys.push_back(key);
    const bool elsewhere = entries.role(static_cast<std::uint32_t>(n)) == Role::other &&
                           entries.group[static_cast<std::size_t>(n - entries.first)] != no_group;
    if (!elsewhere) kept.push_back(static_cast<std::uint32_t>(n));
  }
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  return kept;
}

// The names of the entries of the role that the keys do not hold.
std::vector<std::uint64_t> left_out(PatchEntries& entries, Role role,
                                    const std::vector<std::uint64_t>& kept_keys) {
  std::vector<std::uint64_t> keys;
  for (std::uint32_t n = entries.first; n < game_directory.size(); ++n)
    if (entries.role(n) == role && !holds(kept_keys, entry_key(n))) keys.push_back(entry_key(n));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// Under Boom's rules, the patch WADs' ANIMATED and SWITCHES, the ones the
// engine reads, where a level needs one of their entries.
std::vector<std::uint32_t> boom_tables(const ShipLists& lists, PatchEntries& entries) {
  std::vector<std::uint32_t> kept;
  if (game_engine != Engine::boom) return kept;
  read_game_tables();
  const auto entry_of = [&entries](const char* name) -> std::int64_t {
    const std::int64_t n = find_game_lump(name_key(name));
    return n >= entries.first ? n : -1;
  };
  const std::int64_t animated = entry_of("ANIMATED"), switches = entry_of("SWITCHES");
  const std::vector<std::uint64_t> textures = sorted_union(lists.needed_textures, {});
  const std::vector<std::uint64_t> flats = sorted_union(lists.needed_flats, {});
  bool used = false;
  for (const Animation& a : animations) {
    const std::vector<std::uint64_t>& needed = a.texture ? textures : flats;
    used |= holds(needed, upcased_field_key(a.first.field)) || holds(needed, upcased_field_key(a.last.field));
  }
  if (animated >= 0 && used) kept.push_back(static_cast<std::uint32_t>(animated));
  used = false;
  for (const SwitchPair& pair : switch_pairs)
    used |= holds(textures, upcased_field_key(pair.off.field)) ||
            holds(textures, upcased_field_key(pair.on.field));
  if (switches >= 0 && used) kept.push_back(static_cast<std::uint32_t>(switches));
  release_game_tables();
  std::sort(kept.begin(), kept.end());
  return kept;
}

// The other lumps in directory order, each name once, the last of it (of
// its namespace, where it stands in one), with the markers of each
// namespace that keeps a lump.
void other_lumps(PatchEntries& entries, const std::vector<std::uint32_t>& taken,
                 std::vector<WadLump>& lumps) {
  const std::uint32_t count = static_cast<std::uint32_t>(game_directory.size());
  const auto is_taken = [&taken](std::uint32_t n) {
    return std::binary_search(taken.begin(), taken.end(), n);
  };
  const auto is_group_marker = [&entries](std::uint32_t n) {
    const std::uint32_t g = entries.group[n - entries.first];
    return g != no_group && (entries.groups[g].start == n || entries.groups[g].end == n);
  };
  struct Candidate {
    std::uint64_t space, key;
    std::uint32_t n;
  };
  std::vector<Candidate> candidates;
  for (std::uint32_t n = entries.first; n < count; ++n) {
    if (entries.role(n) != Role::other || is_taken(n) || is_group_marker(n)) continue;
    const std::uint32_t g = entries.group[n - entries.first];
    candidates.push_back({g == no_group ? 0 : entries.groups[g].space, entry_key(n), n});
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.space != b.space ? a.space < b.space : a.key != b.key ? a.key < b.key : a.n < b.n;
  });
  std::vector<std::uint32_t> kept;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const bool last = i + 1 == candidates.size() || candidates[i + 1].space != candidates[i].space ||
                      candidates[i + 1].key != candidates[i].key;
    if (!last) continue;
    kept.push_back(candidates[i].n);
    const std::uint32_t g = entries.group[candidates[i].n - entries.first];
    if (g != no_group) ++entries.groups[g].kept;
  }
  std::sort(kept.begin(), kept.end());
  for (std::uint32_t n = entries.first; n < count; ++n) {
    const bool marker = entries.role(n) == Role::other && is_group_marker(n) &&
                        entries.groups[entries.group[n - entries.first]].kept > 0;
    if (marker || std::binary_search(kept.begin(), kept.end(), n))
      lumps.push_back(copied_lump(game_directory[n].lump->name, &game_directory[n]));
  }
}

// "6 kept (2 flats, 1 patch, 3 textures)": the total, the word, and the
// counts by kind but those of none.
std::string by_kind(const char* word, std::size_t flats, std::size_t patches, std::size_t textures) {
  const struct {
    std::size_t count;
    const char *one, *more;
  } kinds[] = {{flats, "flat", "flats"}, {patches, "patch", "patches"}, {textures, "texture", "textures"}};
  std::string text = std::to_string(flats + patches + textures) + " " + word;
  const char* separator = " (";
  for (const auto& k : kinds) {
    if (k.count == 0) continue;
    text += separator + std::to_string(k.count) + " " + (k.count == 1 ? k.one : k.more);
    separator = ", ";
  }
  if (flats + patches + textures > 0) text += ")";
  return text;
}

// The levels that the patch WADs bring, or the one of -e and -m.
std::vector<const GameLevel*> patch_levels() {
  const std::vector<const GameLevel*> all =
      select_game_levels(pack_settings.episode_text, pack_settings.mission_text, false,
                         pack_settings.level_text);
  std::vector<const GameLevel*> own = patch_levels_of(all);
  if (own.empty()) fatal_error("no level to pack");
  return own;
}

}  // namespace

void run_pack(int argc, char** argv) {
  start_program();
  pack_settings = PackSettings{};
  release_game_data();
  parse_option_table(pack_option_table, print_pack_usage, argc - 1, argv + 1,
                     "(the main WAD is given with -w)", true);
  game_engine = engine_named(pack_settings.engine_text);
  const char* path = pack_settings.output;
  if (path == nullptr) fatal_error("no output file (give it with -o)");
  refuse_input_as_output(path);
  // A pack without one of the files it is asked for is no pack of them.
  // What ships is what the patch WADs bring: an IWAD's data is no part of it.
  load_game_wads(MissingPatchWad::fatal, PatchIwad::refused);
  const std::vector<const GameLevel*> levels = patch_levels();
  read_texture_definitions();
  read_patch_names();
  read_game_flats();
  const ShipLists lists = gather_ship_lists(false, levels);

  PatchEntries entries;
  classify(entries);
  PackTextures textures;
  pack_textures(lists, textures);
  std::vector<std::uint64_t> kept_flats, kept_patches;
  const std::vector<std::uint32_t> flats =
      kept_entries(sorted_union(lists.needed_flats, lists.flats), find_game_flat, entries, kept_flats);
  const std::vector<std::uint32_t> patches = kept_entries(
      sorted_union(sorted_union(lists.needed_patches, lists.patches), textures.patches), find_game_lump,
      entries, kept_patches);
  std::sort(kept_flats.begin(), kept_flats.end());
  std::sort(kept_patches.begin(), kept_patches.end());
  const std::vector<std::uint32_t> tables = boom_tables(lists, entries);

  std::vector<WadLump> lumps;
  const auto copy_all = [&lumps](const std::vector<std::uint32_t>& numbers) {
    for (std::uint32_t n : numbers) lumps.push_back(copied_lump(game_directory[n].lump->name, &game_directory[n]));
  };
  // The flats first: under the original executables' rules the one flat
  // range runs from the main WAD's F_START to the pack's F_END, and nothing
  // else of the pack lies in it.
  if (!flats.empty()) {
    lumps.push_back(new_lump("FF_START", {}));
    copy_all(flats);
    lumps.push_back(new_lump(game_engine == Engine::vanilla ? "F_END" : "FF_END", {}));
  }
  if (!textures.lumps[0].empty()) lumps.push_back(new_lump("TEXTURE1", textures.lumps[0]));
  if (!textures.lumps[1].empty()) lumps.push_back(new_lump("TEXTURE2", textures.lumps[1]));
  if (!textures.pnames.empty()) lumps.push_back(new_lump("PNAMES", textures.pnames));
  if (!patches.empty()) {
    lumps.push_back(new_lump("PP_START", {}));
    copy_all(patches);
    lumps.push_back(new_lump("PP_END", {}));
  }
  copy_all(tables);
  for (const GameLevel* l : levels) {
    const auto block = std::lower_bound(entries.blocks.begin(), entries.blocks.end(),
                                        std::make_pair(l->marker, std::uint32_t{0}));
    const std::uint32_t end = block != entries.blocks.end() && block->first == l->marker ? block->second
                                                                                        : l->marker + 1;
    for (std::uint32_t n = l->marker; n < end; ++n)
      lumps.push_back(copied_lump(game_directory[n].lump->name, &game_directory[n]));
  }
  std::vector<std::uint32_t> taken = flats;
  taken.insert(taken.end(), patches.begin(), patches.end());
  taken.insert(taken.end(), tables.begin(), tables.end());
  std::sort(taken.begin(), taken.end());
  other_lumps(entries, taken, lumps);
  if (game_engine == Engine::vanilla && lumps.size() > pack_vanilla_lump_limit)
    fatal_error("the pack would hold %d lumps, more than the original executables read in one "
                "WAD (%d)",
                static_cast<int>(lumps.size()), static_cast<int>(pack_vanilla_lump_limit));

  write_wad_file(path, "PWAD", lumps);
  if (pack_settings.summary) {
    // "2 levels packed: 6 kept (2 flats, 1 patch, 3 textures), 1 left out (1 texture)"
    const std::size_t n = levels.size();
    const std::string kept =
        by_kind("kept", kept_flats.size(), kept_patches.size(), textures.kept.size());
    const std::string dropped =
        by_kind("left out", left_out(entries, Role::flat, kept_flats).size(),
                left_out(entries, Role::patch, kept_patches).size(), textures.left_out.size());
    print_out(warning_out, "%u %s packed: %s, %s\n", static_cast<unsigned>(n),
              n == 1 ? "level" : "levels", kept.c_str(), dropped.c_str());
  }
  const bool unread = lists.levels_read < static_cast<std::int64_t>(levels.size());
  free_level();
  release_definitions();
  release_game_data();
  release_wad_data();
  KARVEL_EXIT(unread ? 2 : 0);
}
