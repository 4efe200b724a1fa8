// Writing a WAD file beside its place and renaming it onto it when whole.
#include "wadwrite.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console.h"
#include "outfile.h"
#include "wad.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// The file being written: its stream, and the name of its own beside its
// place, empty when it is written straight.
struct WadOutput {
  std::FILE* stream = nullptr;
  std::string place;  // the file that is replaced
  std::string partial;
#ifdef _WIN32
  std::vector<wchar_t> partial_wide;
#endif
};
static WadOutput output;
static std::vector<unsigned char> copy_buffer;

[[maybe_unused]] static const bool wad_output_release_registered =
    (at_fatal_error(RELEASE_WAD_OUTPUT, release_wad_output), true);

static void set_name(char (&name)[8], const char* text, std::size_t limit) {
  std::memset(name, 0, sizeof name);
  for (std::size_t i = 0; i < limit && i < sizeof name && text[i] != '\0'; ++i) name[i] = text[i];
}

WadLump copied_lump(const char* name_field, const DirEntry* from) {
  WadLump lump{{}, from, {}};
  set_name(lump.name, name_field, 8);
  return lump;
}

WadLump new_lump(const char* name, std::vector<unsigned char> bytes) {
  WadLump lump{{}, nullptr, std::move(bytes)};
  set_name(lump.name, name, std::strlen(name));
  return lump;
}

void refuse_input_as_output(const char* path) {
  if (names_an_input(path)) fatal_error("output file \"%s\" would overwrite a WAD file", path);
}

static std::int64_t lump_size(const WadLump& lump) {
  return lump.from != nullptr ? std::int64_t{lump.from->lump->size}
                              : static_cast<std::int64_t>(lump.bytes.size());
}

static void put_le32(unsigned char* p, std::int64_t value) {
  const std::uint32_t v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Whether an open file holds the WAD: its header, its size and its
// directory. One file reached two ways (two Windows drives onto one share, a
// file system mounted twice) can show two identities, and then only its
// contents tell.
static bool holds_wad(const WadFile* wad, const unsigned char (&header)[12], std::int64_t size,
                      bool (*read_at)(void* context, std::int64_t offset, void* bytes,
                                      std::size_t length),
                      void* context) {
  unsigned char own[12];
  std::memcpy(own, wad->type, 4);
  put_le32(own + 4, wad->entry_count);
  put_le32(own + 8, wad->dir_offset);
  if (size != wad->file_size || std::memcmp(own, header, 12) != 0) return false;
  const std::size_t bytes = wad->directory.size() * sizeof(LumpEntry);
  std::vector<unsigned char> directory(bytes);
  return bytes == 0 || (read_at(context, wad->dir_offset, directory.data(), bytes) &&
                        std::memcmp(directory.data(), wad->directory.data(), bytes) == 0);
}

#ifdef _WIN32

// Ctrl+C or Ctrl+Break while the file is written: the file of its own is
// marked for deletion, which its handle, shared for it, lets happen as the
// process ends.
static BOOL WINAPI on_break(DWORD) {
  if (!output.partial_wide.empty()) DeleteFileW(output.partial_wide.data());
  return FALSE;
}

static bool read_handle_at(void* context, std::int64_t offset, void* bytes, std::size_t length) {
  const HANDLE h = static_cast<HANDLE>(context);
  LARGE_INTEGER at;
  at.QuadPart = offset;
  DWORD got = 0;
  return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) &&
         ReadFile(h, bytes, static_cast<DWORD>(length), &got, nullptr) && got == length;
}

// Whether the existing file holds one of the run's WADs on another volume:
// on one volume, same_file has told already.
static bool existing_holds_input(const std::vector<wchar_t>& wide) {
  const HANDLE h = CreateFileW(wide.data(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  unsigned char header[12];
  LARGE_INTEGER size;
  BY_HANDLE_FILE_INFORMATION info;
  bool holds = false;
  if (GetFileSizeEx(h, &size) && GetFileInformationByHandle(h, &info) &&
      read_handle_at(h, 0, header, sizeof header)) {
    for (const WadFile* wad = wad_file_list; wad != nullptr && !holds; wad = wad->next) {
      const std::vector<wchar_t> input = wide_path(wad->path);
      const HANDLE other = input.empty() ? INVALID_HANDLE_VALUE
                                         : CreateFileW(input.data(), 0,
                                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      BY_HANDLE_FILE_INFORMATION other_info;
      const bool one_volume = other != INVALID_HANDLE_VALUE &&
                              GetFileInformationByHandle(other, &other_info) &&
                              other_info.dwVolumeSerialNumber == info.dwVolumeSerialNumber;
      if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
      holds = !one_volume && holds_wad(wad, header, size.QuadPart, read_handle_at, h);
    }
  }
  CloseHandle(h);
  return holds;
}

static void open_output(const char* path) {
  const std::vector<wchar_t> wide = wide_path(path);
  if (wide.empty()) fatal_error("error opening output file \"%s\"", path);
  output.place = path;
  const HANDLE probe = CreateFileW(wide.data(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info;
    const bool disk = GetFileType(probe) == FILE_TYPE_DISK;
    const bool known = GetFileInformationByHandle(probe, &info) != 0;
    CloseHandle(probe);
    if (!disk) {
      // NUL, CON, a pipe: written straight.
      output.stream = _wfopen(wide.data(), L"wb");
      if (output.stream == nullptr) fatal_error("error opening output file \"%s\"", path);
      return;
    }
    if (!known || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
      fatal_error("error opening output file \"%s\"", path);
    if (existing_holds_input(wide)) fatal_error("output file \"%s\" would overwrite a WAD file", path);
  }
  const std::string pid = std::to_string(GetCurrentProcessId());
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int n = 0; h == INVALID_HANDLE_VALUE; ++n) {
    output.partial = std::string(path) + ".partial." + pid + (n > 0 ? "." + std::to_string(n) : "");
    output.partial_wide = wide_path(output.partial.c_str());
    if (!output.partial_wide.empty())
      h = CreateFileW(output.partial_wide.data(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || n >= 100)) {
      output.partial.clear();
      output.partial_wide.clear();
      fatal_error("error opening output file \"%s\"", path);
    }
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) CloseHandle(h);
  output.stream = fd < 0 ? nullptr : _fdopen(fd, "wb");
  if (output.stream == nullptr) {
    if (fd >= 0) _close(fd);
    fatal_error("error opening output file \"%s\"", path);
  }
  SetConsoleCtrlHandler(on_break, TRUE);
}

static bool put_in_place() {
  const std::vector<wchar_t> place = wide_path(output.place.c_str());
  return !place.empty() &&
         MoveFileExW(output.partial_wide.data(), place.data(), MOVEFILE_REPLACE_EXISTING) != 0;
}

static void remove_partial() {
  if (!output.partial_wide.empty()) DeleteFileW(output.partial_wide.data());
}

static void stop_catching() { SetConsoleCtrlHandler(on_break, FALSE); }

#else

// The signals that stop a run while the file is written; each takes the file
// of its own away first, then stops the process as it would have.
static const int stop_signals[] = {SIGHUP, SIGINT, SIGTERM, SIGXFSZ};
static struct sigaction before[sizeof stop_signals / sizeof stop_signals[0]];
static bool caught[sizeof stop_signals / sizeof stop_signals[0]];
// The name of the file of its own, where the handler can read it.
static std::vector<char> partial_name;

extern "C" void on_stop_signal(int signal_number) {
  if (!partial_name.empty()) ::unlink(partial_name.data());
  // The handler was reset to the default as it ran; the signal stops the
  // process once the handler returns.
  ::raise(signal_number);
}

static void catch_stop_signals() {
  partial_name.assign(output.partial.begin(), output.partial.end());
  partial_name.push_back('\0');
  for (std::size_t i = 0; i < sizeof stop_signals / sizeof stop_signals[0]; ++i) {
    caught[i] = false;
    // A signal that the caller ignores stays ignored: a write past the size
    // limit then fails as on a full disk.
    if (::sigaction(stop_signals[i], nullptr, &before[i]) != 0 || before[i].sa_handler == SIG_IGN)
      continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_stop_signal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    caught[i] = ::sigaction(stop_signals[i], &action, nullptr) == 0;
  }
}

static void stop_catching() {
  for (std::size_t i = 0; i < sizeof stop_signals / sizeof stop_signals[0]; ++i) {
    if (caught[i]) ::sigaction(stop_signals[i], &before[i], nullptr);
    caught[i] = false;
  }
  std::vector<char>().swap(partial_name);
}

static bool read_fd_at(void* context, std::int64_t offset, void* bytes, std::size_t length) {
  const int fd = *static_cast<int*>(context);
  return ::pread(fd, bytes, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
}

// Whether the existing file holds one of the run's WADs on another file
// system: on one, same_file has told already.
static bool existing_holds_input(const char* place) {
  int fd = ::open(place, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status;
  unsigned char header[12];
  bool holds = false;
  if (::fstat(fd, &status) == 0 && read_fd_at(&fd, 0, header, sizeof header)) {
    for (const WadFile* wad = wad_file_list; wad != nullptr && !holds; wad = wad->next) {
      struct stat input;
      const bool one_system = ::stat(wad->path, &input) == 0 && input.st_dev == status.st_dev;
      holds = !one_system && holds_wad(wad, header, status.st_size, read_fd_at, &fd);
    }
  }
  ::close(fd);
  return holds;
}

static void open_output(const char* path) {
  // A symbolic link's target is the file that the path names: it is
  // replaced, not the link.
  struct stat status;
  output.place = path;
  if (::lstat(path, &status) == 0 && S_ISLNK(status.st_mode)) {
    char* target = ::realpath(path, nullptr);
    if (target == nullptr) fatal_error("error opening output file \"%s\"", path);
    output.place = target;
    std::free(target);
  }
  const char* place = output.place.c_str();
  const bool exists = ::stat(place, &status) == 0;
  if (exists && S_ISDIR(status.st_mode)) fatal_error("error opening output file \"%s\"", path);
  if (exists && !S_ISREG(status.st_mode)) {
    // A device or a FIFO: written straight, as it cannot be replaced.
    const int fd = ::open(place, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    output.stream = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (output.stream == nullptr) {
      if (fd >= 0) ::close(fd);
      fatal_error("error opening output file \"%s\"", path);
    }
    return;
  }
  if (exists) {
    if (existing_holds_input(place)) fatal_error("output file \"%s\" would overwrite a WAD file", path);
    // One that its user may not write is not replaced either.
    if (::access(place, W_OK) != 0) fatal_error("error opening output file \"%s\"", path);
  }
  const std::string pid = std::to_string(static_cast<long>(::getpid()));
  int fd = -1;
  for (int n = 0; fd < 0; ++n) {
    output.partial = output.place + ".partial." + pid + (n > 0 ? "." + std::to_string(n) : "");
    fd = ::open(output.partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || n >= 100)) {
      output.partial.clear();
      fatal_error("error opening output file \"%s\"", path);
    }
  }
  // The file it replaces keeps its permissions.
  if (exists) (void)::fchmod(fd, status.st_mode & 07777);
  catch_stop_signals();
  output.stream = ::fdopen(fd, "wb");
  if (output.stream == nullptr) {
    ::close(fd);
    fatal_error("error opening output file \"%s\"", path);
  }
}

static bool put_in_place() { return ::rename(output.partial.c_str(), output.place.c_str()) == 0; }

static void remove_partial() {
  if (!output.partial.empty()) ::unlink(output.partial.c_str());
}

#endif

void release_wad_output() {
  if (output.stream != nullptr) std::fclose(output.stream);
  output.stream = nullptr;
  remove_partial();
  stop_catching();
  output = WadOutput{};
  std::vector<unsigned char>().swap(copy_buffer);
}

static void put(const char* path, const void* bytes, std::size_t length) {
  if (length > 0 && std::fwrite(bytes, 1, length, output.stream) != length)
    fatal_error("error writing to \"%s\"", path);
}

// Bytes of an input, read and written in pieces.
static void copy_bytes(const char* path, WadFile* wad, std::int64_t offset, std::int64_t length) {
  if (length == 0) return;
  constexpr std::int64_t piece = std::int64_t{1} << 20;
  if (copy_buffer.empty()) copy_buffer.resize(static_cast<std::size_t>(piece));
  wad_seek(wad, static_cast<std::int32_t>(offset));
  for (std::int64_t done = 0; done < length;) {
    const std::int64_t n = length - done < piece ? length - done : piece;
    wad_read(wad, copy_buffer.data(), static_cast<std::int32_t>(n));
    put(path, copy_buffer.data(), static_cast<std::size_t>(n));
    done += n;
  }
}

// The lumps from first on that lie one after another in one input, empty
// ones anywhere among them: one past the last, and where their bytes begin
// and how many there are.
static std::size_t adjacent_lumps(const std::vector<WadLump>& lumps, std::size_t first,
                                  std::int64_t& offset, std::int64_t& length) {
  const WadFile* file = lumps[first].from->file;
  offset = -1;
  length = 0;
  std::size_t next = first;
  for (; next < lumps.size() && lumps[next].from != nullptr && lumps[next].from->file == file; ++next) {
    const std::int64_t size = lump_size(lumps[next]);
    if (size == 0) continue;
    if (offset < 0) offset = lumps[next].from->lump->offset;
    else if (lumps[next].from->lump->offset != offset + length) break;
    length += size;
  }
  return next;
}

void write_wad_file(const char* path, const char (&type)[5], const std::vector<WadLump>& lumps) {
  release_wad_output();
  refuse_input_as_output(path);
  // Every lump lies inside its file, and the whole fits a WAD's 32-bit
  // offsets, before anything is written.
  std::int64_t data_bytes = 0;
  for (const WadLump& lump : lumps) {
    const std::int64_t size = lump_size(lump);
    if (lump.from != nullptr &&
        (size < 0 || !wad_extent_ok(lump.from->file, lump.from->lump->offset, size)))
      fatal_error("error reading from \"%s\"", lump.from->file->path);
    data_bytes += size;
  }
  const std::int64_t count = static_cast<std::int64_t>(lumps.size());
  if (12 + data_bytes + 16 * count > 0x7FFFFFFF)
    fatal_error("output file \"%s\" would be larger than a WAD can be (2 GiB)", path);

  open_output(path);
#ifdef __linux__
  // The new file's blocks asked for at once, rather than as each write needs
  // them; where the file system cannot, the writes ask as ever.
  if (!output.partial.empty())
    (void)::fallocate(::fileno(output.stream), 0, 0, static_cast<off_t>(12 + data_bytes + 16 * count));
#endif
  std::setvbuf(output.stream, nullptr, _IOFBF, 1 << 16);
  unsigned char header[12];
  std::memcpy(header, type, 4);
  put_le32(header + 4, count);
  put_le32(header + 8, 12 + data_bytes);
  put(path, header, sizeof header);
  for (std::size_t i = 0; i < lumps.size();) {
    if (lumps[i].from == nullptr) {
      put(path, lumps[i].bytes.data(), lumps[i].bytes.size());
      ++i;
      continue;
    }
    std::int64_t offset, length;
    const std::size_t next = adjacent_lumps(lumps, i, offset, length);
    copy_bytes(path, lumps[i].from->file, offset, length);
    i = next;
  }
  std::int64_t offset = 12;
  for (const WadLump& lump : lumps) {
    const std::int64_t size = lump_size(lump);
    unsigned char entry[16];
    put_le32(entry, size > 0 ? offset : 0);
    put_le32(entry + 4, size);
    std::memcpy(entry + 8, lump.name, 8);
    put(path, entry, sizeof entry);
    offset += size;
  }

  std::FILE* stream = output.stream;
  output.stream = nullptr;
  const bool failed = std::fflush(stream) != 0 || std::ferror(stream) != 0;
  if (std::fclose(stream) != 0 || failed) fatal_error("error writing to \"%s\"", path);
  if (!output.partial.empty() && !put_in_place()) fatal_error("error writing to \"%s\"", path);
  output.partial.clear();
#ifdef _WIN32
  output.partial_wide.clear();
#endif
  release_wad_output();
}
