// Reading the texture definitions and PNAMES as the engine finds them.
#include "texdefs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "gamedata.h"
#include "storage.h"
#include "wad.h"

// Set only when TEXTURE1 itself defines a texture; a TEXTURE2 without one leaves it false. The key
// beside it means something only while this is true, since 0 is also the key of an empty name.
bool has_texture_zero = false;
std::uint64_t texture_zero_key = 0;

// The keys of the defined textures, each looked up through an index of
// their numbers. Process-wide from the first key on, so that an error while the
// second lump is read strands nothing.
static std::vector<std::uint64_t> texture_keys;
// The index holds numbers rather than pointers, so texture_keys may grow and move without harm,
// but a number's key must be in place before the number goes into the index.
static std::uint64_t texture_key_of(std::uint32_t n) { return texture_keys[n]; }
// Number 0 is a real texture, so the index's default of Ref{} for no record would not do here.
constexpr std::uint32_t no_name = 0xFFFFFFFFu;
static NameIndex<std::uint32_t, texture_key_of, no_name> texture_index;

// The merged numbering's keys, by number, and their index; empty where it
// is texture_number's.
static std::vector<std::uint64_t> merged_keys;
static std::uint64_t merged_key_of(std::uint32_t n) { return merged_keys[n]; }
static NameIndex<std::uint32_t, merged_key_of, no_name> merged_index;
// The names of the lump being read for it.
static std::vector<std::uint64_t> lump_keys;

// Number n is the same texture here and in texture_keys. The two patch arrays run in step and hold
// the patches of the textures end to end: a definition's own are the patch_count entries from
// first_patch on.
std::vector<TextureDef> texture_defs;
std::vector<std::int16_t> texture_patch_numbers;
std::vector<std::int16_t> texture_patch_x;
const DirEntry* texture_lumps[2] = {nullptr, nullptr};
const DirEntry* pnames_lump = nullptr;
// Eight bytes a name with no NUL after a full one, so size() / 8 is the number of names and a name
// must be read as a field, not as a string.
std::vector<char> patch_names;

// fatal_error releases the definitions from the start of the process on.
[[maybe_unused]] static const bool definitions_release_registered =
    (at_fatal_error(RELEASE_DEFINITIONS, release_definitions), true);

// The lump being read; process-wide so that a failed read strands nothing.
static std::vector<unsigned char> lump_bytes;

// The cast through int32_t keeps the sign: four bytes FF give -1, not 4294967295. The 64-bit
// result lets callers add and multiply file values without overflow.
static std::int64_t get_le32(const unsigned char* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) |
                                   static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 |
                                   static_cast<std::uint32_t>(p[3]) << 24);
}

static std::int64_t get_le16(const unsigned char* p) {
  return static_cast<std::int16_t>(p[0] | p[1] << 8);
}

constexpr std::int64_t texture_record_bytes = texdefs_record_bytes;
constexpr std::int64_t patch_bytes = texdefs_patch_bytes;

// Appends to names and records, one each per texture, and writes problem only on failure; names
// read before a bad record then stay in the lists. Success is what lets the other functions here
// walk records and patch lists without checking bounds again.
bool read_texture_names(const unsigned char* bytes, std::int64_t size,
                        std::vector<std::uint64_t>& names, char (&problem)[160],
                        std::vector<std::uint32_t>* records) {
  // This also turns away an empty lump and a negative size before bytes, which may then be null,
  // is touched.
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
  // A count of 3 needs 4 + 12 = 16 bytes. The test comes before the reserve below, so a wild count
  // cannot ask for more memory than the lump's size warrants.
  if (4 + 4 * count > size) {
    std::snprintf(problem, sizeof problem, "a texture count of %d, more than the lump of %d bytes holds",
                  static_cast<int>(count), static_cast<int>(size));
    return false;
  }
  names.reserve(names.size() + static_cast<std::size_t>(count));
  if (records != nullptr) records->reserve(records->size() + static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t offset = get_le32(bytes + 4 + 4 * i);
    // The fixed part of the record must lie inside the lump before its patch count at byte 20 can
    // be read; the room for the patches themselves is checked after that.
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
    // Duplicate names are kept, so that a name's place in the list stays its texture's number in
    // the lump.
    names.push_back(upcased_field_key(name));
    if (records != nullptr) records->push_back(static_cast<std::uint32_t>(offset));
  }
  return true;
}

// Replaces names, where read_texture_names appends; on failure names is left as it was.
bool read_patch_name_list(const unsigned char* bytes, std::int64_t size, std::vector<char>& names,
                          char (&problem)[160]) {
  if (size < 4) {
    std::snprintf(problem, sizeof problem, "too short (%d bytes) for its patch count",
                  static_cast<int>(size));
    return false;
  }
  const std::int64_t count = get_le32(bytes);
  if (count < 0) {
    std::snprintf(problem, sizeof problem, "negative patch count (%d)", static_cast<int>(count));
    return false;
  }
  // The engines read a count past the lump's end and run: the names there
  // are none.
  const std::int64_t held = (size - 4) / 8;
  // A lump of 39 bytes that counts 10 names holds (39 - 4) / 8 = 4: 32 bytes are copied, and the 3
  // left over, too few for a name, are dropped.
  names.assign(bytes + 4, bytes + 4 + 8 * (count < held ? count : held));
  return true;
}

// Reads the lump whole into lump_bytes; a lump of no bytes, or of a negative
// size, is not read.
static void read_lump(const DirEntry* entry) {
  // Without this an empty lump would be taken to hold the bytes of the lump read before it.
  lump_bytes.clear();
  if (entry->lump->size > 0) read_lump_records(entry, entry->lump->size, lump_bytes);
}

static void read_merged_textures();

// Numbers run on from TEXTURE1 into TEXTURE2: after 100 textures in the first, the second begins
// at 100. Everything is appended to the process-wide arrays, so another run needs
// release_definitions first.
void read_texture_definitions() {
  std::vector<std::uint64_t>& names = texture_keys;
  const char* const lump_names[2] = {"TEXTURE1", "TEXTURE2"};
  for (std::uint8_t l = 0; l < 2; ++l) {
    const DirEntry* entry = find_last_entry(lump_names[l]);
    texture_lumps[l] = entry;
    if (entry == nullptr) continue;
    read_lump(entry);
    char problem[160];
    // A negative size is too short for the count, and said as it stands.
    const std::int64_t size = entry->lump->size;
    // The number of this lump's first texture; what names gains beyond it is the lump's own count.
    const std::size_t first = names.size();
    if (!read_texture_names(lump_bytes.data(), size, names, problem))
      fatal_error("damaged %s lump in \"%s\": %s", lump_names[l], entry->file->path, problem);
    if (l == 0 && !names.empty()) {
      has_texture_zero = true;
      texture_zero_key = names[0];
    }
    // The lump is whole: every record and patch list lies inside it.
    const unsigned char* bytes = lump_bytes.data();
    for (std::size_t i = 0; i < names.size() - first; ++i) {
      const std::int64_t offset = get_le32(bytes + 4 + 4 * i);
      const std::int64_t patches = get_le16(bytes + offset + 20);
      TextureDef def;
      std::memcpy(def.name, bytes + offset, 8);
      def.lump = l;
      def.width = static_cast<std::int16_t>(get_le16(bytes + offset + 12));
      def.number_in_lump = static_cast<std::uint32_t>(i);
      // Taken before the patches are appended below: textures of 3 and 2 patches get 0 and 3, and
      // the next one 5.
      def.first_patch = static_cast<std::uint32_t>(texture_patch_numbers.size());
      def.patch_count = static_cast<std::uint32_t>(patches);
      texture_defs.push_back(def);
      for (std::int64_t p = 0; p < patches; ++p) {
        const unsigned char* patch = bytes + offset + texture_record_bytes + patch_bytes * p;
        texture_patch_x.push_back(static_cast<std::int16_t>(get_le16(patch)));
        texture_patch_numbers.push_back(static_cast<std::int16_t>(get_le16(patch + 4)));
      }
    }
  }
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<unsigned char>().swap(lump_bytes);
  texture_index.reserve(texture_keys.size());
  // Of two textures with one name the lower number stays: if 5 and 9 share a name, a lookup gives
  // 5, though texture_defs still holds both.
  for (std::uint32_t n = 0; n < texture_keys.size(); ++n) texture_index.insert(texture_keys[n], n);
  read_merged_textures();
}

// Crispy Doom reads every file's texture lumps; numbered as it numbers them
// only where there are more than the last of each name.
static void read_merged_textures() {
  // On this return and the next merged_keys stays empty, which sends merged_texture_number to the
  // ordinary numbering.
  if (game_engine != Engine::vanilla || (game_edition & 16) != 0) return;
  const std::size_t own = (texture_lumps[0] != nullptr) + (texture_lumps[1] != nullptr);
  if (texture_lump_entries.size() <= own) return;
  const char* const lump_names[2] = {"TEXTURE1", "TEXTURE2"};
  for (const char* lump_name : lump_names) {
    const std::uint64_t wanted = name_key(lump_name);
    // From the last entry back to the first, so the names of later lumps get the lower numbers.
    // The test comes before the decrement, so the unsigned i stops after 0.
    for (std::size_t i = texture_lump_entries.size(); i-- > 0;) {
      const DirEntry* entry = &game_directory[texture_lump_entries[i]];
      if (upcased_field_key(entry->lump->name) != wanted) continue;
      read_lump(entry);
      lump_keys.clear();
      char problem[160];
      if (!read_texture_names(lump_bytes.data(), entry->lump->size, lump_keys, problem))
        fatal_error("damaged %s lump in \"%s\": %s", lump_name, entry->file->path, problem);
      merged_index.reserve(lump_keys.size());
      // A name met again keeps its first number: a lump with A and B, then an earlier one with B
      // and C, give A 0, B 1 and C 2. The key is pushed before its number is returned, because
      // later probes compare through merged_keys.
      for (std::uint64_t key : lump_keys)
        merged_index.find_or_add(key, [key] {
          merged_keys.push_back(key);
          return static_cast<std::uint32_t>(merged_keys.size() - 1);
        });
    }
  }
  std::vector<unsigned char>().swap(lump_bytes);
  std::vector<std::uint64_t>().swap(lump_keys);
}

void read_patch_names() {
  const DirEntry* entry = find_last_entry("PNAMES");
  pnames_lump = entry;
  if (entry == nullptr) return;
  read_lump(entry);
  char problem[160];
  // The outcome is kept so that the buffer is released before a failure is reported.
  const bool read = read_patch_name_list(lump_bytes.data(), entry->lump->size, patch_names, problem);
  std::vector<unsigned char>().swap(lump_bytes);
  if (!read) fatal_error("damaged PNAMES lump in \"%s\": %s", entry->file->path, problem);
}

// Keeps the raw bytes and the offsets of the records in them; the names serve only the check. It
// fills the caller's buffers and leaves the process-wide definitions alone. An empty lump ends the
// program, as it is too short for its count.
void read_texture_lump(const DirEntry* entry, const char* lump_name, TextureLumpData& data) {
  data.bytes.clear();
  data.records.clear();
  if (entry->lump->size > 0) read_lump_records(entry, entry->lump->size, data.bytes);
  std::vector<std::uint64_t> names;
  char problem[160];
  if (!read_texture_names(data.bytes.data(), entry->lump->size, names, problem, &data.records))
    fatal_error("damaged %s lump in \"%s\": %s", lump_name, entry->file->path, problem);
}

void read_pnames_lump(const DirEntry* entry, std::vector<char>& names) {
  std::vector<unsigned char> bytes;
  if (entry->lump->size > 0) read_lump_records(entry, entry->lump->size, bytes);
  char problem[160];
  if (!read_patch_name_list(bytes.data(), entry->lump->size, names, problem))
    fatal_error("damaged PNAMES lump in \"%s\": %s", entry->file->path, problem);
}

static const char* const texture_lump_names[2] = {"TEXTURE1", "TEXTURE2"};

// A null entry empties its part of lumps, so an object used twice keeps nothing of the earlier
// call.
static void read_texture_lumps(const DirEntry* const (&textures)[2], const DirEntry* pnames,
                               TextureLumps& lumps) {
  for (int l = 0; l < 2; ++l) {
    if (textures[l] != nullptr) read_texture_lump(textures[l], texture_lump_names[l], lumps.textures[l]);
    else lumps.textures[l] = TextureLumpData{};
  }
  lumps.patch_names.clear();
  if (pnames != nullptr) read_pnames_lump(pnames, lumps.patch_names);
}

void read_main_texture_lumps(TextureLumps& lumps) {
  const DirEntry* const textures[2] = {find_main_entry(name_key("TEXTURE1")),
                                       find_main_entry(name_key("TEXTURE2"))};
  read_texture_lumps(textures, find_main_entry(name_key("PNAMES")), lumps);
}

// Needs read_texture_definitions and read_patch_names to have run, as it takes the entries they
// found. The lumps are read again because those functions gave their bytes back.
void read_engine_texture_lumps(TextureLumps& lumps) {
  read_texture_lumps(texture_lumps, pnames_lump, lumps);
}

// The key of a record's patch's PNAMES name; 0 when its number names none.
static std::uint64_t patch_key(const unsigned char* patch, const std::vector<char>& names) {
  const std::int64_t number = get_le16(patch + texdefs_patch_number_at);
  // With 40 bytes of names the numbers 0 to 4 are good, and 5 names nothing.
  if (number < 0 || static_cast<std::size_t>(number) >= names.size() / 8) return 0;
  return upcased_field_key(&names[static_cast<std::size_t>(number) * 8]);
}

// Patches are compared by name, since two PNAMES lists may number the same patch differently;
// their order and positions must match too. The texture's own name is not compared. Both records
// must have passed read_texture_names, as no sizes are checked here.
bool same_texture(const unsigned char* a, const std::vector<char>& names_a,
                  const unsigned char* b, const std::vector<char>& names_b) {
  // Width, height; then the patch count.
  if (std::memcmp(a + 12, b + 12, 4) != 0 || std::memcmp(a + 20, b + 20, 2) != 0) return false;
  const std::int64_t patches = get_le16(a + 20);
  for (std::int64_t p = 0; p < patches; ++p) {
    const unsigned char* pa = a + texture_record_bytes + patch_bytes * p;
    const unsigned char* pb = b + texture_record_bytes + patch_bytes * p;
    if (std::memcmp(pa, pb, 4) != 0) return false;
    const std::uint64_t ka = patch_key(pa, names_a), kb = patch_key(pb, names_b);
    // Two patches without a name are alike only if their raw numbers are equal.
    if (ka != kb || (ka == 0 && std::memcmp(pa + 4, pb + 4, 2) != 0)) return false;
  }
  return true;
}

// Gives one flag per entry of texture_defs, in the same order: 1 when the main WAD's record of
// that name matches, 0 when it differs or there is none. engine must come from the lumps that
// texture_defs was read from, or number_in_lump would pick the wrong record.
std::vector<std::uint8_t> textures_as_main_defines(const TextureLumps& engine,
                                                   const TextureLumps& main) {
  // The main WAD's first record of each name, in TEXTURE1-then-TEXTURE2
  // order, sorted by key; a sort rather than a hash, so that no crafted names
  // can make the lookups slow.
  struct Own {
    std::uint64_t key;
    // Points into main's bytes, so main must stay unchanged while own is in use.
    const unsigned char* record;
  };
  std::vector<Own> own;
  for (const TextureLumpData& lump : main.textures)
    for (std::uint32_t offset : lump.records)
      own.push_back({upcased_field_key(reinterpret_cast<const char*>(lump.bytes.data() + offset)),
                     lump.bytes.data() + offset});
  // The sort must be stable: records with equal keys keep their lump order, so the search below
  // lands on the first of them.
  std::stable_sort(own.begin(), own.end(),
                   [](const Own& x, const Own& y) { return x.key < y.key; });
  std::vector<std::uint8_t> alike(texture_defs.size(), 0);
  for (std::size_t n = 0; n < texture_defs.size(); ++n) {
    const TextureDef& def = texture_defs[n];
    const TextureLumpData& lump = engine.textures[def.lump];
    if (def.number_in_lump >= lump.records.size()) continue;
    const unsigned char* record = lump.bytes.data() + lump.records[def.number_in_lump];
    const std::uint64_t key = upcased_field_key(def.name);
    const auto first = std::lower_bound(own.begin(), own.end(), key,
                                        [](const Own& o, std::uint64_t k) { return o.key < k; });
    // lower_bound gives the first key not below the wanted one, which may be another name's.
    if (first != own.end() && first->key == key)
      alike[n] = same_texture(record, engine.patch_names, first->record, main.patch_names);
  }
  return alike;
}

// Each PNAMES name's picture once it is asked for, made anew by each run's
// PNAMES; looked_up marks them.
static std::vector<PatchPicture> pictures;
// A flag of its own, since a null lump is also a valid answer: the name was looked up and not
// found.
static std::vector<std::uint8_t> looked_up;

// number must be below patch_names.size() / 8; it is not checked. The reference holds until
// release_definitions, because pictures gets its full size at the first call and does not grow.
const PatchPicture& patch_picture(std::size_t number) {
  if (looked_up.empty()) {
    pictures.assign(patch_names.size() / 8, PatchPicture{nullptr, 0, 0});
    looked_up.assign(pictures.size(), 0);
  }
  PatchPicture& p = pictures[number];
  if (looked_up[number]) return p;
  // Marked before the search, so that a name without a lump is not searched for again.
  looked_up[number] = 1;
  const std::int64_t n = find_game_lump(upcased_field_key(&patch_names[number * 8]));
  if (n < 0) return p;
  p.lump = &game_directory[static_cast<std::size_t>(n)];
  p.size = p.lump->lump->size;
  // A lump too short for a header keeps its size but has width 0.
  if (p.size >= picture_header_bytes) {
    unsigned char header[picture_header_bytes];
    read_lump_start(p.lump, header, picture_header_bytes);
    p.width = static_cast<std::int16_t>(get_le16(header));
  }
  return p;
}

// Must work at any point of a half-done read, since fatal_error calls it too. Emptying looked_up
// makes patch_picture start afresh with the next PNAMES.
void release_definitions() {
  std::vector<std::uint64_t>().swap(texture_keys);
  std::vector<TextureDef>().swap(texture_defs);
  std::vector<std::int16_t>().swap(texture_patch_numbers);
  std::vector<std::int16_t>().swap(texture_patch_x);
  std::vector<PatchPicture>().swap(pictures);
  std::vector<std::uint8_t>().swap(looked_up);
  std::vector<char>().swap(patch_names);
  texture_index.clear();
  std::vector<std::uint64_t>().swap(merged_keys);
  merged_index.clear();
  std::vector<std::uint64_t>().swap(lump_keys);
  std::vector<unsigned char>().swap(lump_bytes);
  texture_lumps[0] = texture_lumps[1] = nullptr;
  pnames_lump = nullptr;
  has_texture_zero = false;
  texture_zero_key = 0;
}

// The key must be upper-cased, as the stored ones are. Returns -1 when no texture has the name.
std::int64_t texture_number(std::uint64_t key) {
  const std::uint32_t n = texture_index.find(key);
  return n == no_name ? -1 : std::int64_t{n};
}

std::int64_t merged_texture_number(std::uint64_t key) {
  if (merged_keys.empty()) return texture_number(key);
  const std::uint32_t n = merged_index.find(key);
  return n == no_name ? -1 : std::int64_t{n};
}
