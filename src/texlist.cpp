// The usage lists of one level's names, and the whole list file.
#include "texlist.h"

#include <array>
#include <cstring>
#include <iterator>
#include <map>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app.h"
#include "level.h"
#include "options.h"
#include "wad.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

TextureUsage* usage_list = nullptr;
std::FILE* list_file = nullptr;

void add_usage_ref(TextureUsage* node, std::int32_t object, std::uint16_t position) {
  if (node->last_ref != nullptr && node->last_ref->object == object) {
    node->last_ref->positions = static_cast<std::uint16_t>(node->last_ref->positions | position);
    return;
  }
  UsageRef* ref = new UsageRef{object, position, nullptr};
  if (node->last_ref != nullptr) node->last_ref->next = ref;
  else node->first_ref = ref;
  node->last_ref = ref;
}

// Every node by its name, to find a name's place in the sorted list without a
// walk from the head: a damaged SIDEDEFS lump of random names made the walk
// quadratic (about 10^10 compares for 200000 names). The list stays the record.
static std::map<std::array<unsigned char, 8>, TextureUsage*> node_of_name;

void record_texture_use(std::int32_t object, char* name_field, std::uint16_t position) {
  char key[9] = {};
  for (int i = 0; i < 8 && name_field[i] != '\0'; ++i) key[i] = name_field[i];
  upcase_in_place(key);
  std::memcpy(name_field, key, 8);

  // Zero-padded names compare as strncmp does over 8 bytes.
  std::array<unsigned char, 8> index_key;
  std::memcpy(index_key.data(), key, 8);
  const auto place = node_of_name.lower_bound(index_key);
  if (place != node_of_name.end() && place->first == index_key) {
    ++place->second->count;
    add_usage_ref(place->second, object, position);
    return;
  }
  TextureUsage* following = place == node_of_name.end() ? nullptr : place->second;
  TextureUsage* before = place == node_of_name.begin() ? nullptr : std::prev(place)->second;
  TextureUsage* created = new TextureUsage{{}, 1, following, nullptr, nullptr};
  std::memcpy(created->name, key, 8);
  if (before != nullptr) before->next = created;
  else usage_list = created;
  node_of_name.emplace_hint(place, index_key, created);
  add_usage_ref(created, object, position);
}

void index_wall_textures() {
  const std::int32_t count = static_cast<std::int32_t>(level.sidedefs.size());
  for (std::int32_t i = 0; i < count; ++i) {
    SideDef& side = level.sidedefs[static_cast<std::size_t>(i)];
    if (side.upper_texture[0] != '-') record_texture_use(i, side.upper_texture, POS_UPPER);
    if (side.lower_texture[0] != '-') record_texture_use(i, side.lower_texture, POS_LOWER);
    if (side.normal_texture[0] != '-') record_texture_use(i, side.normal_texture, POS_NORMAL);
  }
}

void index_flats() {
  const std::int32_t count = static_cast<std::int32_t>(level.sectors.size());
  for (std::int32_t i = 0; i < count; ++i) {
    Sector& sector = level.sectors[static_cast<std::size_t>(i)];
    record_texture_use(i, sector.floor_flat, POS_FLOOR);
    record_texture_use(i, sector.ceiling_flat, POS_CEILING);
  }
}

void free_usage_list() {
  TextureUsage* node = usage_list;
  usage_list = nullptr;
  node_of_name.clear();
  while (node != nullptr) {
    UsageRef* ref = node->first_ref;
    while (ref != nullptr) {
      UsageRef* next_ref = ref->next;
      delete ref;
      ref = next_ref;
    }
    TextureUsage* next = node->next;
    delete node;
    node = next;
  }
}

// The answer of find_linedef_of_sidedef for every sidedef number, while a
// +vl list is printed: a scan of the linedefs per reference took 1.2 s on a
// level of 60000 sidedefs and 30000 linedefs; the table takes milliseconds.
static std::vector<std::int32_t> linedef_of_sidedef;

static std::int32_t scan_linedefs(std::uint16_t s) {
  const std::int32_t count = static_cast<std::int32_t>(level.linedefs.size());
  for (std::int32_t i = 0; i < count; ++i) {
    const LineDef& line = level.linedefs[static_cast<std::size_t>(i)];
    if (static_cast<std::uint16_t>(line.right_sidedef) == s) return i + 1;
    if (static_cast<std::uint16_t>(line.left_sidedef) == s) return ~i;
  }
  return 0;
}

// Fills the table so that each sidedef gets what the scan gives: the first
// linedef that names it, its right side before its left.
static void build_linedef_table() {
  linedef_of_sidedef.assign(0xFFFF, 0);
  const std::int32_t count = static_cast<std::int32_t>(level.linedefs.size());
  for (std::int32_t i = 0; i < count; ++i) {
    const LineDef& line = level.linedefs[static_cast<std::size_t>(i)];
    const std::uint16_t right = static_cast<std::uint16_t>(line.right_sidedef);
    const std::uint16_t left = static_cast<std::uint16_t>(line.left_sidedef);
    if (right != 0xFFFF && linedef_of_sidedef[right] == 0) linedef_of_sidedef[right] = i + 1;
    if (left != 0xFFFF && linedef_of_sidedef[left] == 0) linedef_of_sidedef[left] = ~i;
  }
}

std::int32_t find_linedef_of_sidedef(std::int32_t sidedef) {
  // Sidedef numbers are unsigned 16-bit in the linedefs; 65535 means none.
  if (sidedef < 0 || sidedef >= 0xFFFF) return 0;
  if (!linedef_of_sidedef.empty()) return linedef_of_sidedef[static_cast<std::size_t>(sidedef)];
  return scan_linedefs(static_cast<std::uint16_t>(sidedef));
}

static void write_references(const TextureUsage* node) {
  bool tab = true;
  int slot = 0;
  for (const UsageRef* ref = node->first_ref; ref != nullptr; ref = ref->next) {
    if (tab) std::fputc('\t', list_file);
    std::fprintf(list_file, " %4d", ref->object);
    static const struct { std::uint16_t bit; char letter; } letters[] = {
        {POS_UPPER, 'U'}, {POS_LOWER, 'L'}, {POS_NORMAL, 'N'}, {POS_FLOOR, 'F'}, {POS_CEILING, 'C'}};
    for (const auto& l : letters)
      if (ref->positions & l.bit) std::fputc(l.letter, list_file);
    tab = ref->positions != (POS_UPPER | POS_LOWER | POS_NORMAL);
    if (settings.verbose_linedefs) {
      if (tab) std::fputc('\t', list_file);
      const std::int32_t r = find_linedef_of_sidedef(ref->object);
      if (r > 0) std::fprintf(list_file, "=%4d-1", r - 1);
      else if (r < 0) std::fprintf(list_file, "=%4d-2", ~r);
      else std::fputs("=   ?-?", list_file);
      ++slot;
      tab = true;
    }
    ++slot;
    if (slot % 8 == 0) {
      if (ref->next == nullptr) break;
      std::fputs("\n\t", list_file);
      tab = true;
    }
  }
}

void print_usage_list() {
  std::int32_t total = 0;
  for (const TextureUsage* node = usage_list; node != nullptr; node = node->next) {
    total += node->count;
    char name[9] = {};
    std::memcpy(name, node->name, 8);
    std::fprintf(list_file, "%5d %s", node->count, name);
    if (settings.verbose && node->first_ref != nullptr) write_references(node);
    std::fputc('\n', list_file);
  }
  std::fprintf(list_file, "-----\n%5d\n", total);
}

static const char* edition_name() {
  switch (game_edition) {
    case 0: return "# Shareware DOOM";
    case 1: return "# Registered DOOM";
    case 4: return "# Ultimate DOOM";
    case 16: return "# Shareware Heretic";
    case 17: return "# Registered Heretic";
    case 20: return "# Heretic: SotSR";
    default: return nullptr;
  }
}

void write_level_lists(std::int16_t episode, std::int16_t mission) {
  load_level(episode, mission);
  const char* name = settings.user_level_name != nullptr ? settings.user_level_name : level.title;
  if (game_edition == 2) {
    std::fprintf(list_file, "# DOOM ][  Textures list for level MAP%02d: %s\n\n", mission, name);
  } else {
    std::fputs(edition_name(), list_file);
    std::fprintf(list_file, "  Textures list for level E%dM%d: %s\n\n", episode, mission, name);
  }
  if (settings.list_texts) {
    index_wall_textures();
    std::fputs("Wall Textures\n=============\n\n", list_file);
    if (settings.verbose_linedefs) build_linedef_table();
    print_usage_list();
    std::vector<std::int32_t>().swap(linedef_of_sidedef);
    std::fputc('\n', list_file);
    free_usage_list();
  }
  if (settings.list_flats) {
    index_flats();
    std::fputs("Flats\n=====\n\n", list_file);
    settings.verbose_linedefs = 0;
    print_usage_list();
    std::fputc('\n', list_file);
    free_usage_list();
  }
  free_level();
}

#ifdef _WIN32
// Windows: one file has one volume serial number and file index however its
// path is spelt. The runtime's st_dev, which std::filesystem::equivalent
// compares, is the drive number, so C:\maps\doom.wad and the same file through
// Z:, SUBST or a mapped share looked like two files, and -o destroyed the WAD.
// The handles ask for no access and share everything, so they open beside the
// runtime's own handles on the WADs. The path is turned into UTF-16 by the
// process's code page, as the runtime's fopen does: CreateFileA refuses paths
// over 260 characters under wine, where fopen opens them.
static bool identify_file(const char* path, BY_HANDLE_FILE_INFORMATION& info) {
  const int length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (length <= 0) return false;
  std::vector<wchar_t> wide(static_cast<std::size_t>(length));
  MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), length);
  HANDLE h = CreateFileW(wide.data(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const BOOL known = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  return known != 0;
}

static bool same_file(const char* a, const char* b) {
  BY_HANDLE_FILE_INFORMATION info_a, info_b;
  return identify_file(a, info_a) && identify_file(b, info_b) &&
         info_a.dwVolumeSerialNumber == info_b.dwVolumeSerialNumber &&
         info_a.nFileIndexHigh == info_b.nFileIndexHigh &&
         info_a.nFileIndexLow == info_b.nFileIndexLow;
}
#else
// Device and inode, so links and every spelling of a path are one file.
static bool same_file(const char* a, const char* b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec);
}
#endif

// True when path names an existing file that is also the main WAD or a patch WAD.
static bool overwrites_a_wad(const char* path) {
  if (same_file(path, settings.main_wad_file)) return true;
  for (const char* pwad : settings.pwad_files) {
    if (same_file(path, pwad)) return true;
  }
  return false;
}

void write_textures_list() {
  if (settings.verbose_linedefs) settings.verbose = 1;
  validate_level_number(settings.episode, settings.mission);
  const char* path = settings.textures_list_file;
  if (path == nullptr) fatal_error("Textures file name argument missing");
  if (!settings.list_texts && !settings.list_flats) fatal_error("All Texture lists disabled");

  if (game_edition == 2)
    std::printf("\nOutputting Textures list of level MAP%02d to \"%s\".\n", settings.mission, path);
  else
    std::printf("\nOutputting Textures list of level E%dM%d to \"%s\".\n", settings.episode,
                settings.mission, path);
  if (overwrites_a_wad(path)) fatal_error("output file \"%s\" would overwrite a WAD file", path);

  list_file = std::fopen(path, "wt");
  if (list_file == nullptr) fatal_error("error opening output file \"%s\"", path);
  std::fprintf(list_file, "# KARVEL: Quarnel, ver %s\n", app_version);
  write_level_lists(settings.episode, settings.mission);
  std::fputs("# End of file.\n", list_file);

  std::FILE* file = list_file;
  list_file = nullptr;
  const bool write_failed = std::fflush(file) != 0 || std::ferror(file) != 0;
  if (std::fclose(file) != 0 || write_failed) fatal_error("error writing to \"%s\"", path);
}
