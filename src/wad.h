// wad: WAD file access and the merged directory built from the main and patch
// WADs. It owns the open-file list, the merged directory and game_edition,
// and registers their release with fatal_error. It may call storage and
// console.
#ifndef KARVEL_WAD_H
#define KARVEL_WAD_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "storage.h"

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

// What tells one file from another, and a file from itself changed: the
// device and inode (Windows: the volume serial number and file index), the
// size and the time of the last write.
struct FileIdentity {
  std::uint64_t device = 0, file = 0, size = 0;
  std::int64_t seconds = 0, nanoseconds = 0;
  bool known = false;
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
  bool let_go = false;          // its stream is opened again when it is read
  FileIdentity identity;        // learnt at opening; a stream opened again must match it
};

// A lump of the merged directory and the file that holds it.
struct DirEntry {
  WadFile* file;           // not owned
  const LumpEntry* lump;   // in the file's directory
};

using GameEdition = std::int16_t;

extern WadFile* wad_file_list;
// The merged directory in its order: the main WAD's entries, then those that
// each patch WAD adds; each points into its file's directory rather than
// holding a copy. The array moves while WADs are loaded, so pointers into it
// are taken only after that.
extern RecordArray<DirEntry> merged_directory;
extern GameEdition game_edition;

// Opens a WAD file for reading, once and without waiting: on Linux only a
// regular file, so that a FIFO with no writer or a device is refused at
// once rather than read for ever. nullptr when it cannot be opened so.
std::FILE* open_wad_file(const char* path);
// Why the last open_wad_file failed, as a message: "not a regular file", the
// system's words; nullptr when the file does not exist.
const char* open_failure_text();
// Reads the header and directory of a WAD file opened by open_wad_file (or
// re-reads one already open); takes the stream, and ends the program on any
// failure.
WadFile* wad_open(const char* path, std::FILE* stream);
// open_wad_file and wad_open, "error opening" when the file cannot be opened.
WadFile* wad_open(const char* path);
// Reads exactly length bytes; ends the program on a short read.
void wad_read(WadFile* wad, void* buffer, std::int32_t length);
// Seeks absolutely; ends the program when the position is refused. A file
// whose stream was let go of is opened again first; ends the program when
// the path then names another file, or the file has changed.
void wad_seek(WadFile* wad, std::int32_t offset);
// Closes the file's stream until the file is read again; keeps it open when
// the file cannot be told apart from another.
void let_go_of_stream(WadFile* wad);

// True when a block of length bytes at offset lies wholly inside the file.
bool wad_extent_ok(const WadFile* wad, std::int64_t offset, std::int64_t length);

// Ends the program with a read error unless length bytes at the entry's
// lump lie inside its file; then seeks the file there.
void seek_lump(const DirEntry* entry, std::int64_t length);

// Reads the first length bytes of the entry's lump, in one call where the
// system has one; ends the program when they do not lie inside its file or
// cannot be read.
void read_lump_start(const DirEntry* entry, void* buffer, std::int32_t length);

// Reads the first count records of the entry's lump into records, which the
// caller holds where a failure leaves them reachable. Only those records must
// lie inside the file, and that is checked before the array is obtained.
// When the stream cannot tell the file's size, the array grows only with
// records that have arrived, so a lying size ends in a short read, not in a
// huge allocation.
template <typename Record, typename Allocator>
void read_lump_records(const DirEntry* entry, std::int64_t count,
                       std::vector<Record, Allocator>& records) {
  seek_lump(entry, count * static_cast<std::int64_t>(sizeof(Record)));
  const std::int64_t block = entry->file->file_size >= 0 ? count : 65536;
  for (std::int64_t done = 0; done < count;) {
    const std::int64_t n = count - done < block ? count - done : block;
    records.resize(static_cast<std::size_t>(done + n));
    // At most the lump's size, so it fits the 32-bit length.
    const std::int64_t length = n * static_cast<std::int64_t>(sizeof(Record));
    wad_read(entry->file, records.data() + done, static_cast<std::int32_t>(length));
    done += n;
  }
}

// Opens the main WAD, which must be an IWAD, and sets game_edition from its
// entries: 4 with an E4M9, else 2 with a MAP29, else 1 with an E2M9, else
// 0; 16 more with an M_HTIC. Ends the program on any failure.
WadFile* open_main_wad(const char* path);
// The same over a stream that open_wad_file opened.
WadFile* open_main_wad(const char* path, std::FILE* stream);
GameEdition recognise_edition(const RecordArray<LumpEntry>& directory);
// open_main_wad, then the merged directory made of its entries.
void load_main_wad(const char* path);
void load_patch_wad(const char* path);
// First entry of the merged directory from start onwards (nullptr: none)
// whose name matches over at most 8 bytes; may be nullptr.
DirEntry* find_entry(DirEntry* start, const char* name);
// Whether the level block that holds the entry in the entry's own file
// (from the level marker before it, or the entry if it is one, up to the
// next) holds an entry of the name, wherever the merge put that one.
bool block_in_file_holds(const DirEntry* entry, const char* name);
void prune_wad_files();
void release_wad_data();

#endif
