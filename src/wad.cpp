// WAD file access, the merged directory, edition recognition and release.
#include "wad.h"

#include <algorithm>
#include <cstddef>
#include <cerrno>
#include <cstring>

#include "console.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the directory is read in place: a little-endian host is required"
#endif

static_assert(sizeof(LumpEntry) == 16, "LumpEntry must match the 16-byte directory entry");
static_assert(offsetof(LumpEntry, offset) == 0 && offsetof(LumpEntry, size) == 4 &&
                  offsetof(LumpEntry, name) == 8,
              "LumpEntry fields must lie where the file has them");

WadFile* wad_file_list = nullptr;
RecordArray<DirEntry> merged_directory;
GameEdition game_edition = 0;

// fatal_error releases the WAD data from the start of the process on.
[[maybe_unused]] static const bool wad_release_registered =
    (at_fatal_error(RELEASE_WAD_DATA, release_wad_data), true);

// The first entry of each name, by its number in the merged directory, so
// that a merge does not walk the whole directory for every patch entry (a
// 40000-entry patch WAD would otherwise cost over 10^9 name compares).
// Entries never move within the directory or leave it before the release,
// and a replacement keeps the name, so the first match never changes.
// Numbers rather than pointers: they survive the array's moves and take half
// the room. It is made when the first patch WAD is merged: a run on the main
// WAD alone looks up a few names, which walks find sooner than its thousands
// of entries are indexed.
constexpr std::uint32_t no_entry = 0xFFFFFFFFu;
static std::uint64_t entry_key(std::uint32_t number) {
  return field_key(merged_directory[number].lump->name);
}
static NameIndex<std::uint32_t, entry_key, no_entry> first_of_name;
static bool directory_indexed = false;

static std::int32_t get_le32(const unsigned char* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) |
                                   static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 |
                                   static_cast<std::uint32_t>(p[3]) << 24);
}

static void read_exact(WadFile* wad, void* buffer, std::int64_t length) {
  unsigned char* p = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    const std::size_t chunk = length > (1 << 30) ? std::size_t{1} << 30
                                                 : static_cast<std::size_t>(length);
    if (std::fread(p, 1, chunk, wad->stream.get()) != chunk)
      fatal_error("error reading from \"%s\"", wad->path);
    p += chunk;
    length -= static_cast<std::int64_t>(chunk);
  }
}

void wad_read(WadFile* wad, void* buffer, std::int32_t length) {
  read_exact(wad, buffer, length);
}

// A file whose stream was let go of (let_go_of_stream) is opened again when
// it is read, one such file at a time: a run over hundreds of patch WADs
// then needs a descriptor or two, not one for each.
static WadFile* opened_again = nullptr;

static FileIdentity identify_stream(std::FILE* stream) {
  FileIdentity id;
#ifdef _WIN32
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  BY_HANDLE_FILE_INFORMATION info;
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return id;
  id.device = info.dwVolumeSerialNumber;
  id.file = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  id.size = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
  id.seconds = static_cast<std::int64_t>(std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32 |
                                         info.ftLastWriteTime.dwLowDateTime);
#else
  struct stat status;
  if (::fstat(::fileno(stream), &status) != 0) return id;
  id.device = static_cast<std::uint64_t>(status.st_dev);
  id.file = static_cast<std::uint64_t>(status.st_ino);
  id.size = static_cast<std::uint64_t>(status.st_size);
  id.seconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  id.nanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
#endif
  id.known = true;
  return id;
}

static bool same_identity(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.device == b.device && a.file == b.file && a.size == b.size &&
         a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}

void let_go_of_stream(WadFile* wad) {
  // A stream that cannot tell its size may be a pipe, which cannot be
  // opened again; one that cannot tell its file could not be recognised.
  if (wad->file_size < 0 || !wad->identity.known) return;
  wad->stream.reset();
  wad->let_go = true;
}

// The directory read at the first opening is the file's only while the
// file is the same: one put at the path since, or changed in place, would
// be read through a directory that is not its own.
static void open_again(WadFile* wad) {
  if (opened_again != nullptr && opened_again != wad && opened_again->let_go)
    opened_again->stream.reset();
  opened_again = wad;
  wad->stream.reset(open_wad_file(wad->path));
  if (!wad->stream) fatal_error("error opening \"%s\"", wad->path);
  if (!same_identity(wad->identity, identify_stream(wad->stream.get())))
    fatal_error("\"%s\" changed during the run", wad->path);
}

void wad_seek(WadFile* wad, std::int32_t offset) {
  if (!wad->stream) open_again(wad);
  if (offset < 0 || std::fseek(wad->stream.get(), offset, SEEK_SET) != 0)
    fatal_error("error reading from \"%s\"", wad->path);
}

void read_lump_start(const DirEntry* entry, void* buffer, std::int32_t length) {
  WadFile* wad = entry->file;
  if (!wad_extent_ok(wad, entry->lump->offset, length))
    fatal_error("error reading from \"%s\"", wad->path);
  if (!wad->stream) open_again(wad);
#ifndef _WIN32
  // One call, not a seek and a buffer's worth of reading: karvel-check
  // reads the headers of a thousand patches so. The stream's position is
  // left alone, and every other read seeks first.
  if (::pread(fileno(wad->stream.get()), buffer, static_cast<std::size_t>(length),
              entry->lump->offset) == length)
    return;
  fatal_error("error reading from \"%s\"", wad->path);
#else
  wad_seek(wad, entry->lump->offset);
  wad_read(wad, buffer, length);
#endif
}

bool wad_extent_ok(const WadFile* wad, std::int64_t offset, std::int64_t length) {
  if (offset < 0 || length < 0) return false;
  return wad->file_size < 0 || offset + length <= wad->file_size;
}

void seek_lump(const DirEntry* entry, std::int64_t length) {
  WadFile* wad = entry->file;
  if (!wad_extent_ok(wad, entry->lump->offset, length))
    fatal_error("error reading from \"%s\"", wad->path);
  wad_seek(wad, entry->lump->offset);
}

// Why the last open_wad_file failed: 0 when the file is no regular one,
// else errno.
static int open_failure = 0;

#ifdef _WIN32
std::FILE* open_wad_file(const char* path) {
  std::FILE* stream = std::fopen(path, "rb");
  open_failure = stream == nullptr ? errno : 0;
  return stream;
}
#else
// Opened without waiting, then read with waits as ever: a FIFO's open for
// reading waits for a writer, and a device's may have effects of its own.
std::FILE* open_wad_file(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  open_failure = errno;
  if (fd < 0) return nullptr;
  open_failure = 0;
  struct stat status;
  const int flags = ::fcntl(fd, F_GETFL);
  std::FILE* stream = nullptr;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && flags >= 0 &&
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
    stream = ::fdopen(fd, "rb");
  if (stream == nullptr) ::close(fd);
  return stream;
}
#endif

// -1 when the stream cannot tell (a pipe, or a file past 2 GiB where long is 32 bits).
static std::int64_t stream_size(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(f);
  if (std::fseek(f, 0, SEEK_SET) != 0) return -1;
  return size;
}

const char* open_failure_text() {
  if (open_failure == 0) return "not a regular file";
  return open_failure == ENOENT ? nullptr : std::strerror(open_failure);
}

WadFile* wad_open(const char* path) {
  std::FILE* stream = open_wad_file(path);
  if (stream == nullptr) fatal_error("error opening \"%s\"", path);
  return wad_open(path, stream);
}

WadFile* wad_open(const char* path, std::FILE* stream) {
  WadFile* wad = wad_file_list;
  WadFile* last = nullptr;
  for (; wad != nullptr; last = wad, wad = wad->next) {
    if (std::strcmp(wad->path, path) == 0) break;
  }
  if (wad != nullptr) {
    wad->stream.reset();
    wad->earlier_directories.push_back(std::move(wad->directory));
    wad->directory = RecordArray<LumpEntry>();
  } else {
    wad = new WadFile;
    wad->path = path;
    if (last == nullptr) wad_file_list = wad;
    else last->next = wad;
  }

  wad->stream.reset(stream);
  wad->file_size = stream_size(wad->stream.get());
  wad->identity = identify_stream(stream);

  wad_read(wad, wad->type, 4);
  if (std::memcmp(wad->type, "IWAD", 4) != 0 && std::memcmp(wad->type, "PWAD", 4) != 0)
    fatal_error("\"%s\" is not a valid WAD file", path);
  unsigned char header[8];
  wad_read(wad, header, 8);
  wad->entry_count = get_le32(header);
  wad->dir_offset = get_le32(header + 4);

  const std::int64_t dir_bytes = std::int64_t{wad->entry_count} * 16;
  wad_seek(wad, wad->dir_offset);
  // A count that claims more than the file holds fails before anything is allocated.
  if (wad->entry_count < 0 ||
      (wad->entry_count > 0 && !wad_extent_ok(wad, wad->dir_offset, dir_bytes)))
    fatal_error("error reading from \"%s\"", path);
  // When the stream cannot tell the file's size, the array grows only with
  // entries that have really arrived, so a lying count ends in a short read.
  constexpr std::int32_t block = 65536;
  for (std::int32_t done = 0; done < wad->entry_count;) {
    const std::int32_t n = wad->entry_count - done < block ? wad->entry_count - done : block;
    wad->directory.resize(static_cast<std::size_t>(done) + static_cast<std::size_t>(n));
    read_exact(wad, wad->directory.data() + done, std::int64_t{n} * 16);
    done += n;
  }
  return wad;
}

// Room for n more entries, in the directory and in its index, so that
// nothing in a merge can fail but its own checks. The directory is made to
// measure for the main WAD and a large patch WAD, and grows by half for a
// run of small ones.
static void make_room(std::size_t n) {
  const std::size_t wanted = merged_directory.size() + n;
  if (wanted >= no_entry) fatal_error("out of memory");
  if (wanted > merged_directory.capacity()) {
    const std::size_t grown = merged_directory.capacity() + merged_directory.capacity() / 2;
    merged_directory.reserve(wanted > grown ? wanted : grown);
  }
  if (directory_indexed) first_of_name.reserve(n);
}

static void index_merged_directory() {
  if (directory_indexed) return;
  directory_indexed = true;
  first_of_name.reserve(merged_directory.size());
  for (std::uint32_t n = 0; n < merged_directory.size(); ++n)
    first_of_name.insert(entry_key(n), n);
}

static std::uint32_t append_entry(WadFile* file, const LumpEntry& lump) {
  merged_directory.push_back(DirEntry{file, &lump});
  return static_cast<std::uint32_t>(merged_directory.size() - 1);
}

DirEntry* find_entry(DirEntry* start, const char* name) {
  if (start == nullptr) return nullptr;
  DirEntry* const end = merged_directory.data() + merged_directory.size();
  const std::uint64_t key = name_key(name);
  if (start == merged_directory.data() && directory_indexed) {
    const std::uint32_t first = first_of_name.find(key);
    return first == no_entry ? nullptr : merged_directory.data() + first;
  }
  for (DirEntry* entry = start; entry != end; ++entry) {
    if (field_key(entry->lump->name) == key) return entry;
  }
  return nullptr;
}

GameEdition recognise_edition(const RecordArray<LumpEntry>& directory) {
  const std::uint64_t e4m9 = name_key("E4M9"), map29 = name_key("MAP29"), e2m9 = name_key("E2M9"),
                      m_htic = name_key("M_HTIC");
  bool has_e4m9 = false, has_map29 = false, has_e2m9 = false, has_m_htic = false;
  for (const LumpEntry& lump : directory) {
    const std::uint64_t key = field_key(lump.name);
    has_e4m9 |= key == e4m9;
    has_map29 |= key == map29;
    has_e2m9 |= key == e2m9;
    has_m_htic |= key == m_htic;
  }
  GameEdition edition = has_e4m9 ? 4 : has_map29 ? 2 : has_e2m9 ? 1 : 0;
  if (has_m_htic) edition += 16;
  return edition;
}

WadFile* open_main_wad(const char* path) {
  print_message("Loading main WAD file: %s...\n", path);
  std::FILE* stream = open_wad_file(path);
  if (stream == nullptr) fatal_error("error opening \"%s\"", path);
  return open_main_wad(path, stream);
}

WadFile* open_main_wad(const char* path, std::FILE* stream) {
  WadFile* wad = wad_open(path, stream);
  if (std::memcmp(wad->type, "IWAD", 4) != 0)
    fatal_error("\"%s\" is not the main WAD file", path);
  game_edition = recognise_edition(wad->directory);
  return wad;
}

void load_main_wad(const char* path) {
  WadFile* wad = open_main_wad(path);
  make_room(wad->directory.size());
  for (const LumpEntry& lump : wad->directory) append_entry(wad, lump);
}

// The merge's messages, gathered and written in large pieces rather than a
// printf a line, which a patch WAD of tens of thousands of entries makes.
// They reach standard output before anything else does: before a fatal
// error's frame, and at the end of each patch WAD.
static char message_buffer[16384];
static std::size_t message_used = 0;

static void flush_merge_messages() {
  if (message_used > 0 && message_out != nullptr) write_out(message_out, message_buffer, message_used);
  message_used = 0;
}

// Adds "<action><name>]\n" for an entry's 8-byte name field.
template <std::size_t N>
static void merge_message(const char (&action)[N], const char* name_field) {
  constexpr std::size_t longest = N - 1 + 8 + 2;
  if (message_used + longest > sizeof message_buffer) flush_merge_messages();
  char* p = message_buffer + message_used;
  std::memcpy(p, action, N - 1);
  p += N - 1;
  std::memcpy(p, name_field, 8);
  p += field_length(name_field);
  p[0] = ']';
  p[1] = '\n';
  message_used = static_cast<std::size_t>(p + 2 - message_buffer);
}

static bool is_level_marker(const char* name) {
  if (game_edition == 2) return name[0] == 'M' && name[1] == 'A' && name[2] == 'P' && name[5] == '\0';
  return name[0] == 'E' && name[2] == 'M' && name[4] == '\0';
}

// A name of either game's level marker form, whatever the edition: a new
// one stands for a level as much as the edition's own.
static bool names_a_level(const char* name) {
  return (name[0] == 'M' && name[1] == 'A' && name[2] == 'P' && name[5] == '\0') ||
         (name[0] == 'E' && name[2] == 'M' && name[4] == '\0');
}

// A level marker new to the merge is merged as a plain entry, and so are
// the entries behind it: each that does not add a name replaces the first
// entry of its name, which belongs to another level.
static void caution_new_level(const char* path, const char* name_field) {
  flush_merge_messages();
  char display[9] = {};
  std::memcpy(display, name_field, 8);
  print_caution("Warning: patch WAD file \"%s\" adds the new level %s: the entries after it "
                "replace other levels' entries of those names.\n",
                path, display);
}

void load_patch_wad(const char* path) {
  std::FILE* stream = open_wad_file(path);
  if (stream == nullptr) {
    print_warning("Warning: patch WAD file \"%s\" doesn't exist.  Ignored.\n", path);
    return;
  }
  print_message("Loading patch WAD file: %s...\n", path);
  WadFile* wad = wad_open(path, stream);
  if (std::memcmp(wad->type, "PWAD", 4) != 0)
    fatal_error("\"%s\" is not a patch WAD file", path);

  // Room for every entry beforehand: nothing in the loop can then fail but
  // the one check below, which writes out the messages before its frame.
  index_merged_directory();
  make_room(wad->directory.size());
  std::int32_t following = 0;
  std::uint32_t current = no_entry;
  // The marker that this patch WAD has just added, until an entry behind it
  // replaces another level's or a level marker ends its block.
  const char* new_level = nullptr;
  for (const LumpEntry& lump : wad->directory) {
    if (following > 0) {
      ++current;
      if (current == merged_directory.size() ||
          std::strncmp(merged_directory[current].lump->name, lump.name, 8) != 0) {
        flush_merge_messages();
        char display[9] = {};
        std::memcpy(display, lump.name, 8);
        fatal_error("\"%s\" is not an understandable PWAD file (error with %s)", path, display);
      }
      --following;
    } else {
      bool added = false;
      current = first_of_name.find_or_add(field_key(lump.name), [&] {
        added = true;
        return append_entry(wad, lump);
      });
      const bool marker = is_level_marker(lump.name);
      if (added) {
        merge_message("   [Adding new entry ", lump.name);
        if (names_a_level(lump.name)) new_level = lump.name;
        continue;
      }
      if (marker) {
        new_level = nullptr;
        merge_message("   [Updating level ", lump.name);
        following = 10;
      } else {
        if (new_level != nullptr) caution_new_level(path, new_level);
        new_level = nullptr;
        merge_message("   [Updating entry ", lump.name);
      }
    }
    merged_directory[current] = DirEntry{wad, &lump};
  }
  flush_merge_messages();
}

bool block_in_file_holds(const DirEntry* entry, const char* name) {
  const WadFile* wad = entry->file;
  const auto holds = [&](const RecordArray<LumpEntry>& d) {
    return !d.empty() && entry->lump >= d.data() && entry->lump < d.data() + d.size();
  };
  const RecordArray<LumpEntry>* directory = &wad->directory;
  for (const RecordArray<LumpEntry>& earlier : wad->earlier_directories)
    if (!holds(*directory) && holds(earlier)) directory = &earlier;
  if (!holds(*directory)) return false;
  const LumpEntry* first = directory->data();
  const LumpEntry* const end = first + directory->size();
  for (const LumpEntry* lump = entry->lump; lump != first; --lump) {
    if (is_level_marker(lump->name)) {
      first = lump;
      break;
    }
  }
  const std::uint64_t key = name_key(name);
  for (const LumpEntry* lump = first; lump != end; ++lump) {
    if (lump != first && is_level_marker(lump->name)) return false;
    if (field_key(lump->name) == key) return true;
  }
  return false;
}

void prune_wad_files() {
  // Entries of one file come in runs, and there are as many files as the
  // command line names, so a short list serves. The walk ends once every
  // file is found referenced, as each usually is soon.
  std::size_t files = 0;
  for (const WadFile* wad = wad_file_list; wad != nullptr; wad = wad->next) ++files;
  std::vector<const WadFile*> referenced;
  const WadFile* last = nullptr;
  for (const DirEntry& entry : merged_directory) {
    if (referenced.size() == files) break;
    if (entry.file == last) continue;
    last = entry.file;
    if (std::find(referenced.begin(), referenced.end(), last) == referenced.end())
      referenced.push_back(last);
  }
  WadFile** link = &wad_file_list;
  while (*link != nullptr) {
    WadFile* wad = *link;
    if (std::find(referenced.begin(), referenced.end(), wad) != referenced.end()) {
      link = &wad->next;
    } else {
      *link = wad->next;
      if (wad == opened_again) opened_again = nullptr;
      delete wad;
    }
  }
}

void release_wad_data() {
  opened_again = nullptr;
  WadFile* wad = wad_file_list;
  wad_file_list = nullptr;
  while (wad != nullptr) {
    WadFile* next = wad->next;
    delete wad;
    wad = next;
  }
  RecordArray<DirEntry>().swap(merged_directory);
  first_of_name.clear();
  directory_indexed = false;
}
