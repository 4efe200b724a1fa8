// storage: the storage that the WAD, level, list and check modules share:
// arrays that records are read into in place, 8-byte name keys, and the index
// from name keys to records. It owns the seeds of the name indexes. It calls
// no other module.
#ifndef KARVEL_STORAGE_H
#define KARVEL_STORAGE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// Blocks of at least populated_bytes come from the system with all their
// pages in place where it can give them so (Linux, outside the sanitizers):
// a page faulted in at its first write costs more than one asked for with
// the block. Both fail as operator new does.
constexpr std::size_t populated_bytes = 64 * 1024;
void* allocate_populated(std::size_t bytes);
void release_populated(void* block, std::size_t bytes);

// An allocator that leaves new records unfilled: the arrays are read from a
// file straight into place, so filling them with zeros first would be work
// done twice.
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

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "name keys hold a name's first byte lowest: a little-endian host is required"
#endif

// A name's bytes up to its first NUL, at most 8, NUL-padded, as one number:
// two names match over 8 bytes exactly when their keys are equal.
// name_key reads text of any length, field_key an 8-byte name field.
std::uint64_t name_key(const char* text);
inline std::uint64_t field_key(const char* field) {
  std::uint64_t key;
  std::memcpy(&key, field, sizeof key);
  // The lowest byte flagged is the first NUL. Without a branch, since
  // whether a name fills its field is as good as random.
  const std::uint64_t nul = (key - 0x0101010101010101u) & ~key & 0x8080808080808080u;
  return key & (((nul & (0 - nul)) >> 7) - 1);
}

// The key with the letters a to z upper-cased, as upcase_in_place does to a
// name, all eight bytes at once: every use of a name in a level is keyed so.
// A byte from 0x80 up stays as it is.
inline std::uint64_t upcased_key(std::uint64_t key) {
  const std::uint64_t low7 = key & 0x7F7F7F7F7F7F7F7Fu;
  const std::uint64_t from_a = low7 + 0x1F1F1F1F1F1F1F1Fu;  // high bit set from 'a' (0x61) up
  const std::uint64_t past_z = low7 + 0x0505050505050505u;  // high bit set past 'z' (0x7A)
  const std::uint64_t letters = from_a & ~past_z & ~key & 0x8080808080808080u;
  return key ^ (letters >> 2);
}

// The key of the name in an 8-byte field, upper-cased: the key under which
// the game's names match.
inline std::uint64_t upcased_field_key(const char* field) { return upcased_key(field_key(field)); }

// The length of the name in an 8-byte field: up to its first NUL, at most 8.
inline int field_length(const char* field) {
  int n = 0;
  while (n < 8 && field[n] != '\0') ++n;
  return n;
}

// The key turned so that keys compare as strncmp compares their names.
inline std::uint64_t order_key(std::uint64_t key) { return __builtin_bswap64(key); }

// The seeds of every name index, new in every run (from the clock and where
// the system put the stack): names come from files that anyone can write,
// and names made to collide under a fixed rule turned each lookup into a
// walk of the whole table.
struct NameIndexSeeds {
  std::uint64_t slot_multiplier;  // odd
  std::uint64_t tag_multiplier;   // odd
};
extern const NameIndexSeeds name_index_seeds;

// Name keys to records: open addressing over a table of references to the
// records (a pointer, or a number into an array; key_of gives the key of the
// record referred to; none is no record), at most 3/4 full and made 2/3 full
// when it grows. The first record stored for a key stays. A sparse index is
// at most half full and a third full when it grows: a level's names are
// looked up once for every use, so short probes pay for the larger table.
//
// The slot comes from the top half of the key times a random odd multiplier,
// scaled to the table's size (multiply-shift hashing): for any two keys,
// whatever they are, the chance that they meet in a slot is at most twice
// that of random slots. Beside each slot lies a byte of a second such
// product (0: empty), so that a probe reads only that byte until it meets
// its key's own, and no other name's record.
template <typename Ref, std::uint64_t (*key_of)(Ref), Ref none = Ref{}, bool sparse = false>
class NameIndex {
 public:
  // The record of the key; none when there is none.
  Ref find(std::uint64_t key) const {
    if (tags_.empty()) return none;
    const std::size_t i = slot(key);
    return tags_[i] == 0 ? none : refs_[i];
  }
  // Makes room for n more records at once, so that none of them can fail
  // to be stored, and the table grows once rather than step by step.
  void reserve(std::size_t n) {
    const std::size_t wanted = held_ + n;
    if (sparse ? 2 * wanted <= tags_.size() : 4 * wanted <= 3 * tags_.size()) return;
    const std::size_t fits = sparse ? 3 * wanted + 1 : wanted + wanted / 2 + 1;
    rebuild(fits > 2 * tags_.size() ? fits : 2 * tags_.size());
  }
  // The record of the key; when it has none, the one that make() returns,
  // which is stored for it.
  template <typename Make>
  Ref find_or_add(std::uint64_t key, Make make) {
    reserve(1);
    const std::size_t i = slot(key);
    if (tags_[i] == 0) {
      refs_[i] = make();
      tags_[i] = tag(key);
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
  static std::uint8_t tag(std::uint64_t key) {
    const std::uint64_t product = key * name_index_seeds.tag_multiplier;
    const std::uint8_t t = static_cast<std::uint8_t>(product >> 56);
    return t == 0 ? 1 : t;
  }
  std::size_t start(std::uint64_t key) const {
    const std::uint64_t product = key * name_index_seeds.slot_multiplier;
    return static_cast<std::size_t>(((product >> 32) * tags_.size()) >> 32);
  }
  // The slot of the key, or the empty one where it would go.
  std::size_t slot(std::uint64_t key) const {
    const std::uint8_t t = tag(key);
    const std::size_t size = tags_.size();
    for (std::size_t i = start(key);; i = i + 1 == size ? 0 : i + 1) {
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
      std::size_t i = start(key_of(old_refs[j]));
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
