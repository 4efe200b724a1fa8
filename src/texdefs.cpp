// Reading the texture definitions and the flat names of the run's WAD files.
#include "texdefs.h"

#include <cstdio>
#include <cstring>

#include "console.h"
#include "storage.h"
#include "wad.h"

bool has_texture_zero = false;
std::uint64_t texture_zero_key = 0;

// The keys of the defined names, each looked up through an index of their
// numbers. Process-wide from the first key on, so that an error while the
// second lump is read strands nothing.
static std::vector<std::uint64_t> texture_keys;
static std::vector<std::uint64_t> flat_keys;
static std::uint64_t texture_key_of(std::uint32_t n) { return texture_keys[n]; }
static std::uint64_t flat_key_of(std::uint32_t n) { return flat_keys[n]; }
constexpr std::uint32_t no_name = 0xFFFFFFFFu;
static NameIndex<std::uint32_t, texture_key_of, no_name> texture_index;
static NameIndex<std::uint32_t, flat_key_of, no_name> flat_index;

// The lump being read; process-wide so that a failed read strands nothing.
static std::vector<unsigned char> lump_bytes;

static std::int64_t get_le32(const unsigned char* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) |
                                   static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 |
                                   static_cast<std::uint32_t>(p[3]) << 24);
}

static std::int64_t get_le16(const unsigned char* p) {
  return static_cast<std::int16_t>(p[0] | p[1] << 8);
}

// A texture record: its name (8 bytes), masked (4), width and height (2
// each), an unused column directory (4) and its patch count (2), then 10
// bytes for each patch. DOOM and Heretic store them alike.
constexpr std::int64_t texture_record_bytes = 22;
constexpr std::int64_t patch_bytes = 10;

bool read_texture_names(const unsigned char* bytes, std::int64_t size,
                        std::vector<std::uint64_t>& names, char (&problem)[160]) {
  if (size < 4) {
    std::snprintf(problem, sizeof problem, "too short (%d bytes) for its texture count",
                  static_cast<int>(size));
    return false;
  }
  const std::int64_t count = get_le32(bytes);
  if (count < 0) {
    std::snprintf(problem, sizeof problem, "negative texture count (%d)", static_cast<int>(count));
    return false;
  }
  if (4 + 4 * count > size) {
    std::snprintf(problem, sizeof problem, "a texture count of %d, more than the lump of %d bytes holds",
                  static_cast<int>(count), static_cast<int>(size));
    return false;
  }
  names.reserve(names.size() + static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t offset = get_le32(bytes + 4 + 4 * i);
    if (offset < 0 || offset + texture_record_bytes > size) {
      std::snprintf(problem, sizeof problem,
                    "texture %d at offset %d lies outside the lump of %d bytes",
                    static_cast<int>(i), static_cast<int>(offset), static_cast<int>(size));
      return false;
    }
    const std::int64_t patches = get_le16(bytes + offset + 20);
    if (patches < 0) {
      std::snprintf(problem, sizeof problem, "negative patch count (%d) of texture %d",
                    static_cast<int>(patches), static_cast<int>(i));
      return false;
    }
    if (offset + texture_record_bytes + patches * patch_bytes > size) {
      std::snprintf(problem, sizeof problem,
                    "texture %d at offset %d has a patch count of %d, more than the lump of %d "
                    "bytes holds",
                    static_cast<int>(i), static_cast<int>(offset), static_cast<int>(patches),
                    static_cast<int>(size));
      return false;
    }
    char name[8];
    std::memcpy(name, bytes + offset, 8);
    names.push_back(upcased_field_key(name));
  }
  return true;
}

// Reads the lump whole into lump_bytes; a lump of no bytes, or of a negative
// size, is not read.
static void read_lump(const DirEntry* entry) {
  lump_bytes.clear();
  if (entry->lump->size > 0) read_lump_records(entry, entry->lump->size, lump_bytes);
}

void read_texture_definitions() {
  std::vector<std::uint64_t>& names = texture_keys;
  for (const char* lump_name : {"TEXTURE1", "TEXTURE2"}) {
    const DirEntry* entry = find_entry(merged_directory.data(), lump_name);
    if (entry == nullptr) {
      if (lump_name[7] == '1')
        print_warning("Warning: no TEXTURE1 lump; no wall texture is defined.\n");
      continue;
    }
    read_lump(entry);
    char problem[160];
    // A negative size is too short for the count, and said as it stands.
    const std::int64_t size = entry->lump->size;
    if (!read_texture_names(lump_bytes.data(), size, names, problem))
      fatal_error("damaged %s lump in \"%s\": %s", lump_name, entry->file->path, problem);
    if (lump_name[7] == '1' && !names.empty()) {
      has_texture_zero = true;
      texture_zero_key = names[0];
    }
  }
  std::vector<unsigned char>().swap(lump_bytes);
  texture_index.reserve(texture_keys.size());
  for (std::uint32_t n = 0; n < texture_keys.size(); ++n) texture_index.insert(texture_keys[n], n);
}

void read_flat_names() {
  const std::uint64_t starts[] = {name_key("F_START"), name_key("FF_START")};
  const std::uint64_t ends[] = {name_key("F_END"), name_key("FF_END")};
  for (const WadFile* wad = wad_file_list; wad != nullptr; wad = wad->next) {
    bool inside = false;
    for (const LumpEntry& lump : wad->directory) {
      const std::uint64_t key = field_key(lump.name);
      if (key == starts[0] || key == starts[1]) inside = true;
      else if (key == ends[0] || key == ends[1]) inside = false;
      else if (inside) flat_keys.push_back(upcased_field_key(lump.name));
    }
  }
  flat_index.reserve(flat_keys.size());
  for (std::uint32_t n = 0; n < flat_keys.size(); ++n) flat_index.insert(flat_keys[n], n);
}

void release_definitions() {
  std::vector<std::uint64_t>().swap(texture_keys);
  std::vector<std::uint64_t>().swap(flat_keys);
  texture_index.clear();
  flat_index.clear();
  std::vector<unsigned char>().swap(lump_bytes);
  has_texture_zero = false;
  texture_zero_key = 0;
}

bool texture_defined(std::uint64_t key) { return texture_index.find(key) != no_name; }

bool flat_defined(std::uint64_t key) { return flat_index.find(key) != no_name; }
