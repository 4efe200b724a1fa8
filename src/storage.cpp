// The name keys of text, the blocks asked for with their pages, and the seeds
// of the name indexes.
#include "storage.h"

#include <chrono>

// Under AddressSanitizer the large arrays stay on the heap, where it checks
// them, and Windows has no such blocks.
#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
#define KARVEL_HEAP_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KARVEL_HEAP_ONLY 1
#endif
#endif

#ifndef KARVEL_HEAP_ONLY
#include <sys/mman.h>
#endif

std::uint64_t name_key(const char* text) {
  char bytes[8] = {};
  for (int i = 0; i < 8 && text[i] != '\0'; ++i) bytes[i] = text[i];
  std::uint64_t key;
  std::memcpy(&key, bytes, sizeof key);
  return key;
}

#ifdef KARVEL_HEAP_ONLY
void* allocate_populated(std::size_t bytes) { return ::operator new(bytes); }
void release_populated(void* block, std::size_t) { ::operator delete(block); }
#else
// The new handler is asked until it gives up, as operator new asks it.
void* allocate_populated(std::size_t bytes) {
  for (;;) {
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (block != MAP_FAILED) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}
void release_populated(void* block, std::size_t bytes) { ::munmap(block, bytes); }
#endif

// splitmix64: each call spreads the few bits of the state that change from
// run to run over a whole new number.
static std::uint64_t next_seed(std::uint64_t& state) {
  std::uint64_t x = (state += 0x9E3779B97F4A7C15u);
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}

static NameIndexSeeds make_seeds() {
  int on_the_stack = 0;
  std::uint64_t state = static_cast<std::uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  state ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&on_the_stack)) << 16;
  NameIndexSeeds seeds;
  seeds.slot_multiplier = next_seed(state) | 1;
  seeds.tag_multiplier = next_seed(state) | 1;
  return seeds;
}
const NameIndexSeeds name_index_seeds = make_seeds();
