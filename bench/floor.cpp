// The floor of the benchmark: what any lister of one level must do at the least.
// It opens the WADs, reads their headers and whole directories, finds the
// level's marker (in the last patch WAD that has it, else in the main WAD)
// and reads the five lumps behind it whole; then it ends. It prints nothing
// and checks only what it needs so as not to read out of bounds. Only the C
// library is used, so the process loads no C++ runtime at start.
//
// With -w it then also writes BYTES bytes of text to FILE as karvel writes
// its list file on Linux (opened without emptying it, its first line
// written, cut there, the rest written in pieces of 64 KiB): the least that
// a lister which writes that list must do.
//
//   karvel_floor [-w BYTES FILE] MARKER MAIN.wad [PATCH.wad...]
//
// With -c in place of a marker it is the floor of a checker of every level:
// it reads the directories, the TEXTURE1, TEXTURE2 and PNAMES lumps (of the
// last WAD that has each), the first 8 bytes (a picture's header) of the
// last lump of each PNAMES name, and the eight lumps of every level that a
// check of its loading reads (each marker of the form MAPnn or ExMy in the
// last WAD that has it; a lump is the first of its name behind the marker,
// before the next marker).
//
//   karvel_floor -c MAIN.wad [PATCH.wad...]
//
// With -p it is the floor of a packer: what -c reads, and then every lump of
// the patch WADs whole; with -pw it then also writes BYTES bytes in pieces of
// 64 KiB to a new file beside FILE, its blocks asked for first, and renames it
// onto FILE, as karvel-pack writes its WAD: the least that a packer which
// writes that much must do.
//
//   karvel_floor -p MAIN.wad PATCH.wad...
//   karvel_floor -pw BYTES FILE MAIN.wad PATCH.wad...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::uint32_t get_le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct Wad {
  std::FILE* file = nullptr;
  unsigned char* directory = nullptr;  // entry_count entries of 16 bytes
  std::uint32_t entry_count = 0;
};

[[noreturn]] void fail(const char* what, const char* path) {
  std::fprintf(stderr, "karvel_floor: %s: %s\n", what, path);
  std::exit(1);
}

Wad open_wad(const char* path) {
  Wad wad;
  wad.file = std::fopen(path, "rb");
  if (wad.file == nullptr) fail("cannot open", path);
  unsigned char header[12];
  if (std::fread(header, 1, 12, wad.file) != 12) fail("short header", path);
  wad.entry_count = get_le32(header + 4);
  if (wad.entry_count > (1u << 24)) fail("implausible entry count", path);
  if (std::fseek(wad.file, static_cast<long>(get_le32(header + 8)), SEEK_SET) != 0)
    fail("bad directory offset", path);
  const std::size_t bytes = std::size_t{wad.entry_count} * 16;
  wad.directory = static_cast<unsigned char*>(std::malloc(bytes + 1));
  if (wad.directory == nullptr) fail("out of memory", path);
  if (std::fread(wad.directory, 1, bytes, wad.file) != bytes) fail("short directory", path);
  return wad;
}

bool name_is(const unsigned char* entry, const char* name) {
  return std::strncmp(reinterpret_cast<const char*>(entry + 8), name, 8) == 0;
}

// The text written: lines of 31 letters, made when the program is compiled,
// so that the run pays for no pages but those of the file it writes.
struct ListText {
  char text[65536];
  constexpr ListText() : text() {
    for (std::size_t i = 0; i < sizeof text; ++i) text[i] = i % 32 == 31 ? '\n' : 'x';
  }
};
constexpr ListText list_text{};

void write_list(const char* bytes_text, const char* path) {
  const long bytes = std::atol(bytes_text);
  const char* const text = list_text.text;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) fail("cannot open", path);
  const long first_line = bytes < 27 ? bytes : 27;
  if (::write(fd, text, static_cast<std::size_t>(first_line)) != first_line ||
      ::ftruncate(fd, first_line) != 0)
    fail("cannot write", path);
  for (long done = first_line; done < bytes;) {
    const long n = bytes - done < 65536 ? bytes - done : 65536;
    if (::write(fd, text, static_cast<std::size_t>(n)) != n) fail("cannot write", path);
    done += n;
  }
  if (::close(fd) != 0) fail("cannot write", path);
}

// Reads the lump whole; returns its bytes when kept, else lets them go.
unsigned char* read_lump(const Wad& wad, std::uint32_t e, const char* path, bool keep = false) {
  const std::uint32_t offset = get_le32(wad.directory + e * 16);
  const std::uint32_t size = get_le32(wad.directory + e * 16 + 4);
  if (size > (1u << 30)) fail("implausible lump size", path);
  unsigned char* data = static_cast<unsigned char*>(std::malloc(size + 1));
  if (data == nullptr) fail("out of memory", path);
  if (std::fseek(wad.file, static_cast<long>(offset), SEEK_SET) != 0 ||
      std::fread(data, 1, size, wad.file) != size)
    fail("short lump", path);
  if (keep) return data;
  std::free(data);
  return nullptr;
}

bool is_marker(const unsigned char* entry) {
  const char* n = reinterpret_cast<const char*>(entry + 8);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return (std::strncmp(n, "MAP", 3) == 0 && digit(n[3]) && digit(n[4]) && n[5] == '\0') ||
         (n[0] == 'E' && digit(n[1]) && n[2] == 'M' && digit(n[3]) && n[4] == '\0');
}

bool has_entry(const Wad& wad, const unsigned char* name_entry) {
  for (std::uint32_t e = 0; e < wad.entry_count; ++e)
    if (std::strncmp(reinterpret_cast<const char*>(wad.directory + e * 16 + 8),
                     reinterpret_cast<const char*>(name_entry + 8), 8) == 0)
      return true;
  return false;
}

// An 8-byte name upper-cased into a 64-bit key.
std::uint64_t name_key(const unsigned char* name) {
  std::uint64_t key = 0;
  for (int i = 7; i >= 0; --i) {
    unsigned char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    key = key << 8 | c;
  }
  return key;
}

// Reads the first 8 bytes of the last lump of each PNAMES name, found
// through a table of every entry's key.
void read_patch_headers(const Wad* wads, int wad_count, const unsigned char* pnames,
                        std::uint32_t size) {
  if (size < 4) return;
  std::uint32_t total = 0;
  for (int w = 0; w < wad_count; ++w) total += wads[w].entry_count;
  std::uint32_t slots = 16;
  while (slots < 2 * total) slots *= 2;
  std::uint64_t* keys = static_cast<std::uint64_t*>(std::calloc(slots, sizeof(std::uint64_t)));
  std::uint32_t* where = static_cast<std::uint32_t*>(std::calloc(slots, sizeof(std::uint32_t)));
  if (keys == nullptr || where == nullptr) fail("out of memory", "the patch table");
  for (int w = 0; w < wad_count; ++w)
    for (std::uint32_t e = 0; e < wads[w].entry_count; ++e) {
      const std::uint64_t key = name_key(wads[w].directory + e * 16 + 8);
      std::uint32_t i = static_cast<std::uint32_t>((key * 0x9E3779B97F4A7C15u) >> 40) & (slots - 1);
      while (keys[i] != 0 && keys[i] != key) i = (i + 1) & (slots - 1);
      keys[i] = key;
      where[i] = static_cast<std::uint32_t>(w) << 24 | e;  // the last entry of the name
    }
  std::uint32_t count = get_le32(pnames);
  if (count > (size - 4) / 8) count = (size - 4) / 8;
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::uint64_t key = name_key(pnames + 4 + 8 * n);
    std::uint32_t i = static_cast<std::uint32_t>((key * 0x9E3779B97F4A7C15u) >> 40) & (slots - 1);
    while (keys[i] != 0 && keys[i] != key) i = (i + 1) & (slots - 1);
    if (keys[i] == 0) continue;
    const Wad& wad = wads[where[i] >> 24];
    const unsigned char* entry = wad.directory + (where[i] & 0xFFFFFF) * 16;
    unsigned char header[8];
    if (get_le32(entry + 4) >= 8 &&
        ::pread(fileno(wad.file), header, 8, static_cast<off_t>(get_le32(entry))) != 8)
      fail("short patch", "a patch");
  }
  std::free(keys);
  std::free(where);
}

int check_floor(const Wad* wads, int wad_count, char** paths) {
  static const char* const definitions[] = {"TEXTURE1", "TEXTURE2", "PNAMES"};
  unsigned char* pnames = nullptr;
  std::uint32_t pnames_size = 0;
  for (const char* lump : definitions) {
    for (int w = wad_count - 1; w >= 0; --w) {
      std::uint32_t e = 0;
      while (e < wads[w].entry_count && !name_is(wads[w].directory + e * 16, lump)) ++e;
      if (e == wads[w].entry_count) continue;
      if (lump == definitions[2]) {
        pnames = read_lump(wads[w], e, paths[w], true);
        pnames_size = get_le32(wads[w].directory + e * 16 + 4);
      } else {
        read_lump(wads[w], e, paths[w]);
      }
      break;
    }
  }
  if (pnames != nullptr) read_patch_headers(wads, wad_count, pnames, pnames_size);
  std::free(pnames);
  static const char* const lumps[] = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES",
                                      "SEGS",   "SSECTORS", "NODES",    "SECTORS"};
  for (int w = 0; w < wad_count; ++w) {
    const Wad& wad = wads[w];
    for (std::uint32_t at = 0; at < wad.entry_count; ++at) {
      const unsigned char* marker = wad.directory + at * 16;
      if (!is_marker(marker)) continue;
      bool later = false;
      for (int v = w + 1; v < wad_count && !later; ++v) later = has_entry(wads[v], marker);
      if (later) continue;
      std::uint32_t end = at + 1;
      while (end < wad.entry_count && !is_marker(wad.directory + end * 16)) ++end;
      for (const char* lump : lumps) {
        std::uint32_t e = at + 1;
        while (e < end && !name_is(wad.directory + e * 16, lump)) ++e;
        if (e < end) read_lump(wad, e, paths[w]);
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool pack_writes = argc >= 5 && std::strcmp(argv[1], "-pw") == 0;
  if (pack_writes || (argc >= 3 && (std::strcmp(argv[1], "-c") == 0 || std::strcmp(argv[1], "-p") == 0))) {
    char** paths = argv + (pack_writes ? 4 : 2);
    const int wad_count = argc - static_cast<int>(paths - argv);
    Wad* wads = static_cast<Wad*>(std::calloc(static_cast<std::size_t>(wad_count), sizeof(Wad)));
    if (wads == nullptr) fail("out of memory", paths[0]);
    for (int i = 0; i < wad_count; ++i) wads[i] = open_wad(paths[i]);
    check_floor(wads, wad_count, paths);
    if (argv[1][1] == 'p')
      for (int w = 1; w < wad_count; ++w)
        for (std::uint32_t e = 0; e < wads[w].entry_count; ++e) read_lump(wads[w], e, paths[w]);
    if (pack_writes) {
      char partial[4096];
      std::snprintf(partial, sizeof partial, "%s.partial", argv[3]);
      std::remove(partial);
      const int fd = ::open(partial, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0 || ::fallocate(fd, 0, 0, std::atol(argv[2])) != 0 || ::close(fd) != 0)
        fail("cannot make", partial);
      write_list(argv[2], partial);
      if (std::rename(partial, argv[3]) != 0) fail("cannot rename onto", argv[3]);
    }
    return 0;
  }
  const char* list_bytes = nullptr;
  const char* list_path = nullptr;
  if (argc > 3 && std::strcmp(argv[1], "-w") == 0) {
    list_bytes = argv[2];
    list_path = argv[3];
    argc -= 3;
    argv += 3;
  }
  if (argc < 3) {
    std::fputs("usage: karvel_floor [-w BYTES FILE] MARKER MAIN.wad [PATCH.wad...]\n"
               "       karvel_floor -c MAIN.wad [PATCH.wad...]\n"
               "       karvel_floor -p MAIN.wad PATCH.wad...\n"
               "       karvel_floor -pw BYTES FILE MAIN.wad PATCH.wad...\n", stderr);
    return 2;
  }
  const char* marker = argv[1];
  const int wad_count = argc - 2;
  Wad* wads = static_cast<Wad*>(std::calloc(static_cast<std::size_t>(wad_count), sizeof(Wad)));
  if (wads == nullptr) fail("out of memory", argv[2]);
  for (int i = 0; i < wad_count; ++i) wads[i] = open_wad(argv[2 + i]);

  for (int w = wad_count - 1; w >= 0; --w) {
    const Wad& wad = wads[w];
    std::uint32_t at = 0;
    while (at < wad.entry_count && !name_is(wad.directory + at * 16, marker)) ++at;
    if (at == wad.entry_count) continue;
    static const char* const lumps[] = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SECTORS"};
    for (const char* lump : lumps) {
      std::uint32_t e = at;
      while (e < wad.entry_count && !name_is(wad.directory + e * 16, lump)) ++e;
      if (e == wad.entry_count) continue;
      const std::uint32_t offset = get_le32(wad.directory + e * 16);
      const std::uint32_t size = get_le32(wad.directory + e * 16 + 4);
      if (size > (1u << 30)) fail("implausible lump size", argv[2 + w]);
      void* data = std::malloc(size + 1);
      if (data == nullptr) fail("out of memory", argv[2 + w]);
      if (std::fseek(wad.file, static_cast<long>(offset), SEEK_SET) != 0 ||
          std::fread(data, 1, size, wad.file) != size)
        fail("short lump", argv[2 + w]);
      std::free(data);
    }
    if (list_path != nullptr) write_list(list_bytes, list_path);
    return 0;
  }
  fail("level not found", marker);
}
