// WAD file access and the merged directory built from the main and patch WADs;
// the 8-byte name keys and the record storage that the usage lists share.
#ifndef KARVEL_WAD_H
#define KARVEL_WAD_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// An allocator that leaves new records unfilled, for arrays that are read
// from a file straight into place: zero-filling them first is work done
// twice (memset of the SIDEDEFS array alone was 2 % of a run).
//
// Arrays of more than 64 KiB come from the system with all their pages in
// place (on Linux): a page faulted in at its first write cost about 3.5 us
// here, and the pages of a block asked for at once less than half of that.
// A plain run on freedoom2's MAP12 took 1.33 rather than 1.46 ms, on the
// level of 32767 sidedefs 2.90 rather than 3.23 (medians side by side).
constexpr std::size_t populated_bytes = 64 * 1024;
void* allocate_populated(std::size_t bytes);
void release_populated(void* block, std::size_t bytes);

template <typename T>
struct RecordAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = RecordAllocator<U>;
  };
  RecordAllocator() = default;
  template <typename U>
  RecordAllocator(const RecordAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n > populated_bytes / sizeof(T)) return static_cast<T*>(allocate_populated(n * sizeof(T)));
    return std::allocator<T>::allocate(n);
  }
  void deallocate(T* p, std::size_t n) {
    if (n > populated_bytes / sizeof(T)) release_populated(p, n * sizeof(T));
    else std::allocator<T>::deallocate(p, n);
  }
  template <typename U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <typename T>
using RecordArray = std::vector<T, RecordAllocator<T>>;

// One 16-byte directory entry, laid out exactly as in the file:
//   offset (int32 LE), size (int32 LE), name (8 bytes, NUL-padded).
struct LumpEntry {
  std::int32_t offset;
  std::int32_t size;
  char name[8];
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

struct WadFile {
  WadFile* next = nullptr;
  const char* path = nullptr;  // as the caller gave it; printed in messages
  std::unique_ptr<std::FILE, FileCloser> stream;
  char type[4] = {};
  std::int32_t entry_count = 0;
  std::int32_t dir_offset = 0;
  RecordArray<LumpEntry> directory;
  // Directories read before this one from the same path: merged entries may
  // still point into them.
  std::vector<RecordArray<LumpEntry>> earlier_directories;
  std::int64_t file_size = -1;  // learnt at opening; -1 when the stream cannot tell
};

// A lump of the merged directory and the file that holds it.
struct DirEntry {
  WadFile* file;           // not owned
  const LumpEntry* lump;   // in the file's directory
};

using GameEdition = std::int16_t;

extern WadFile* wad_file_list;
// The merged directory in its order: the main WAD's entries, then those that
// each patch WAD adds. An array of pointers into the files' directories
// rather than a chain of copies: its entries took 32 bytes each, 2.1 MiB for
// a patch WAD of 65535 entries, and page faults cost 3.5 us each here. It
// moves while WADs are loaded, so pointers into it are taken only after that.
extern RecordArray<DirEntry> merged_directory;
extern GameEdition game_edition;

// Opens a WAD file (or re-reads one already open) and reads its header and
// directory; ends the program on any failure.
WadFile* wad_open(const char* path);
// Reads exactly length bytes; ends the program on a short read.
void wad_read(WadFile* wad, void* buffer, std::int32_t length);
// Seeks absolutely; ends the program when the position is refused.
void wad_seek(WadFile* wad, std::int32_t offset);
bool file_exists(const char* path);

// True when a block of length bytes at offset lies wholly inside the file.
bool wad_extent_ok(const WadFile* wad, std::int64_t offset, std::int64_t length);

void load_main_wad(const char* path);
void load_patch_wad(const char* path);
// First entry of the merged directory from start onwards (nullptr: none)
// whose name matches over at most 8 bytes; may be nullptr.
DirEntry* find_entry(DirEntry* start, const char* name);
void prune_wad_files();
void release_wad_data();

// A name's bytes up to its first NUL, at most 8, NUL-padded, as one number:
// two names match over 8 bytes exactly when their keys are equal.
// name_key reads text of any length, field_key an 8-byte name field.
std::uint64_t name_key(const char* text);
inline std::uint64_t field_key(const char* field) {
  std::uint64_t key;
  std::memcpy(&key, field, sizeof key);
  // The lowest flagged byte is the first NUL (the host is little-endian).
  const std::uint64_t nul = (key - 0x0101010101010101u) & ~key & 0x8080808080808080u;
  // The bytes below the first NUL; all of them when there is none. Without
  // a branch: whether a name fills its field is as good as random.
  return key & (((nul & (0 - nul)) >> 7) - 1);
}
// The length of the name in an 8-byte field: up to its first NUL, at most 8.
inline int field_length(const char* field) {
  std::uint64_t bytes;
  std::memcpy(&bytes, field, sizeof bytes);
  const std::uint64_t nul = (bytes - 0x0101010101010101u) & ~bytes & 0x8080808080808080u;
  return nul == 0 ? 8 : __builtin_ctzll(nul) >> 3;
}
// The key turned so that keys compare as strncmp compares their names.
inline std::uint64_t order_key(std::uint64_t key) { return __builtin_bswap64(key); }

// The seed of every name index's slot choice, new in every run (from the
// clock and where the system put the stack): names come from files that
// anyone can write, and names made to collide under a fixed rule made each
// lookup a walk of the whole table.
extern const std::uint64_t name_index_seed;

// The key mixed with the seed so that every bit of each reaches every bit of
// the result (a 64-bit finaliser): no set of names chosen without knowing the
// seed collides more than chance allows.
inline std::uint64_t mix_name_key(std::uint64_t key, std::uint64_t seed) {
  std::uint64_t x = key ^ seed;
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDu;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53u;
  x ^= x >> 33;
  return x;
}

// Name keys to records: open addressing over a table of references to the
// records (a pointer, or a number into an array; key_of gives the key of
// the record referred to; none is no record), made 2/3 full and grown at
// 3/4. Beside each slot lies a byte of the key's hash (0: empty), so a probe
// reads only that byte until it meets the key's own, and never the record
// of another name: with every name new, the probes of a merge of 65535
// entries dereferenced about five cold entries each, 68 % of the merge's
// time; with the bytes, that run took 9.4 rather than 10.4 million
// instructions and 125 rather than 213 thousand first-level read misses,
// and 7.4 rather than 8.4 ms (tenth percentile). The first record stored
// for a key stays.
//
// A sparse index is at most half full, a third after it grows: a level's
// names are looked up once for every use, and on the level of 32767
// sidedefs with its 3000 names the walk of its wall textures took 0.60
// rather than 0.69 ms. The merged directory's index, which holds many more
// entries and looks up each once or twice, keeps the fuller table.
template <typename Ref, std::uint64_t (*key_of)(Ref), Ref none = Ref{}, bool sparse = false>
class NameIndex {
 public:
  // The record of the key; none when there is none.
  Ref find(std::uint64_t key) const {
    if (tags_.empty()) return none;
    const std::size_t i = slot(key, mix(key));
    return tags_[i] == 0 ? none : refs_[i];
  }
  // Makes room for n more records at once, so that none of them can fail
  // to be stored, and the table grows once rather than step by step.
  void reserve(std::size_t n) {
    const std::size_t wanted = held_ + n;
    if (sparse ? 2 * wanted <= tags_.size() : 4 * wanted <= 3 * tags_.size()) return;
    // 2/3 full, or a third: shorter probes
    const std::size_t fits = sparse ? 3 * wanted + 1 : wanted + wanted / 2 + 1;
    rebuild(fits > 2 * tags_.size() ? fits : 2 * tags_.size());
  }
  // The record of the key; when it has none, the one that make() returns,
  // which is stored for it.
  template <typename Make>
  Ref find_or_add(std::uint64_t key, Make make) {
    reserve(1);
    const std::uint64_t mixed = mix(key);
    const std::size_t i = slot(key, mixed);
    if (tags_[i] == 0) {
      refs_[i] = make();
      tags_[i] = tag(mixed);
      ++held_;
    }
    return refs_[i];
  }
  // The record of the key; ref itself when the key had none.
  Ref insert(std::uint64_t key, Ref ref) {
    return find_or_add(key, [ref] { return ref; });
  }
  void clear() {
    RecordArray<std::uint8_t>().swap(tags_);
    RecordArray<Ref>().swap(refs_);
    held_ = 0;
  }

 private:
  // The mixed key's top half, scaled to the table's size, gives the first
  // slot; its low byte, which the slot does not use, the tag.
  static std::uint64_t mix(std::uint64_t key) { return mix_name_key(key, name_index_seed); }
  static std::uint8_t tag(std::uint64_t mixed) {
    const std::uint8_t t = static_cast<std::uint8_t>(mixed);
    return t == 0 ? 1 : t;
  }
  std::size_t start(std::uint64_t mixed) const {
    return static_cast<std::size_t>(((mixed >> 32) * tags_.size()) >> 32);
  }
  // The slot of the key, or the empty one where it would go.
  std::size_t slot(std::uint64_t key, std::uint64_t mixed) const {
    const std::uint8_t t = tag(mixed);
    const std::size_t size = tags_.size();
    for (std::size_t i = start(mixed);; i = i + 1 == size ? 0 : i + 1) {
      if (tags_[i] == 0) return i;
      if (tags_[i] == t && key_of(refs_[i]) == key) return i;
    }
  }
  // The keys are distinct, so each goes to the first empty slot of its probe.
  void rebuild(std::size_t size) {
    RecordArray<std::uint8_t> old_tags(size < 16 ? 16 : size, 0);
    RecordArray<Ref> old_refs(old_tags.size());
    old_tags.swap(tags_);
    old_refs.swap(refs_);
    const std::size_t n = tags_.size();
    for (std::size_t j = 0; j < old_tags.size(); ++j) {
      if (old_tags[j] == 0) continue;
      const std::uint64_t mixed = mix(key_of(old_refs[j]));
      std::size_t i = start(mixed);
      while (tags_[i] != 0) i = i + 1 == n ? 0 : i + 1;
      tags_[i] = old_tags[j];
      refs_[i] = old_refs[j];
    }
  }

  RecordArray<std::uint8_t> tags_;  // per slot: 0 empty, else the key's tag
  RecordArray<Ref> refs_;           // per slot: read only where the tag is set
  std::size_t held_ = 0;
};

#endif
