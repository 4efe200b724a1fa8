// The guards of the files that the programs write.
#include "outfile.h"

#include <cstring>
#include <vector>

#include "console.h"
#include "options.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

static bool is_wad_type(const char (&type)[4]) {
  return std::memcmp(type, "IWAD", 4) == 0 || std::memcmp(type, "PWAD", 4) == 0;
}

#ifdef _WIN32
// The path as the runtime's fopen turns it into UTF-16: by the process's code
// page. (CreateFileA refuses paths over 260 characters under wine, where
// fopen opens them.)
std::vector<wchar_t> wide_path(const char* path) {
  const int length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (length <= 0) return {};
  std::vector<wchar_t> wide(static_cast<std::size_t>(length));
  MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), length);
  return wide;
}

// Windows: one file has one volume serial number and file index however its
// path is spelt on one volume. The runtime's st_dev, which
// std::filesystem::equivalent compares, is the drive number, so
// C:\maps\doom.wad and the same file through SUBST or a mapped share looked
// like two files, and -o destroyed the WAD. The handles ask for no access and
// share everything, so they open beside the runtime's own handles on the WADs.
static bool identify_file(const char* path, BY_HANDLE_FILE_INFORMATION& info) {
  const std::vector<wchar_t> wide = wide_path(path);
  if (wide.empty()) return false;
  HANDLE h = CreateFileW(wide.data(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const BOOL known = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  return known != 0;
}

bool same_file(const char* a, const char* b) {
  BY_HANDLE_FILE_INFORMATION info_a, info_b;
  return identify_file(a, info_a) && identify_file(b, info_b) &&
         info_a.dwVolumeSerialNumber == info_b.dwVolumeSerialNumber &&
         info_a.nFileIndexHigh == info_b.nFileIndexHigh &&
         info_a.nFileIndexLow == info_b.nFileIndexLow;
}

// A disk file that can be read, though not written, is still named as the
// WAD it is.
static bool begins_as_a_wad(const std::vector<wchar_t>& wide) {
  HANDLE h = CreateFileW(wide.data(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  char type[4];
  DWORD got = 0;
  const bool wad = ReadFile(h, type, sizeof type, &got, nullptr) && got == sizeof type &&
                   is_wad_type(type);
  CloseHandle(h);
  return wad;
}

// The kind of file that a path names: a disk file is read and written
// through one handle, anything else (NUL, CON, a pipe) is opened for writing
// alone. The handle asks for no access, so no other program's sharing stands
// against it.
enum class PathKind { none, disk_file, other };

static PathKind kind_of_path(const std::vector<wchar_t>& wide) {
  HANDLE h = CreateFileW(wide.data(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return PathKind::none;
  BY_HANDLE_FILE_INFORMATION info;
  const bool disk = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(h);
  return disk ? PathKind::disk_file : PathKind::other;
}

// The stream that writes through the handle, which it then owns; nullptr
// (the handle closed) when it cannot be had.
static std::FILE* stream_of_handle(HANDLE h) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_TEXT);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wt");
  if (file == nullptr) _close(fd);
  return file;
}

enum class Opened { file, retry, failed };

// An existing disk file, opened once for reading and writing, its first
// bytes read through that handle and then emptied.
static Opened open_existing_file(const char* path, HANDLE h, std::FILE*& file) {
  char type[4];
  DWORD got = 0;
  if (!ReadFile(h, type, sizeof type, &got, nullptr)) {
    CloseHandle(h);
    return Opened::failed;
  }
  if (got == sizeof type && is_wad_type(type)) {
    CloseHandle(h);
    fatal_error("output file \"%s\" would overwrite a WAD file", path);
  }
  if (SetFilePointer(h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(h)) {
    CloseHandle(h);
    return Opened::failed;
  }
  file = stream_of_handle(h);
  return file != nullptr ? Opened::file : Opened::failed;
}

// What the path names can change between the look and the open (another
// program links or renames a WAD there): a new file is made only where
// nothing is (CREATE_NEW), and a handle opened for writing alone is kept
// only for what is no disk file; otherwise the path is looked at again.
static Opened open_output_handle(const char* path, const std::vector<wchar_t>& wide,
                                 std::FILE*& file) {
  HANDLE h = CreateFileW(wide.data(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    if (GetFileType(h) == FILE_TYPE_DISK) return open_existing_file(path, h, file);
    CloseHandle(h);
  }
  switch (kind_of_path(wide)) {
    case PathKind::none:
      h = CreateFileW(wide.data(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Opened::retry
                                                                            : Opened::failed;
      }
      break;
    case PathKind::disk_file:
      if (begins_as_a_wad(wide)) fatal_error("output file \"%s\" would overwrite a WAD file", path);
      return Opened::failed;
    case PathKind::other:
      h = CreateFileW(wide.data(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) return Opened::failed;
      if (GetFileType(h) == FILE_TYPE_DISK) {
        CloseHandle(h);
        return Opened::retry;
      }
      break;
  }
  file = stream_of_handle(h);
  return file != nullptr ? Opened::file : Opened::failed;
}

// An existing disk file is opened once, for reading and writing, and its
// first bytes read through that handle before it is emptied: a file that
// cannot be read so (another program holding it with reading shared out)
// is refused rather than written over unseen.
std::FILE* open_output_file(const char* path) {
  const std::vector<wchar_t> wide = wide_path(path);
  if (wide.empty()) return nullptr;
  // A path that changes at every look is given up after a few.
  std::FILE* file = nullptr;
  Opened opened = Opened::retry;
  for (int look = 0; look < 16 && opened == Opened::retry; ++look)
    opened = open_output_handle(path, wide, file);
  return opened == Opened::file ? file : nullptr;
}

#else
// Device and inode, so links and every spelling of a path are one file.
// stat itself rather than std::filesystem::equivalent, which does the same
// and brought 1.1 MB of locale and stream code into the static program.
bool same_file(const char* a, const char* b) {
  struct stat status_a, status_b;
  return ::stat(a, &status_a) == 0 && ::stat(b, &status_b) == 0 &&
         status_a.st_dev == status_b.st_dev && status_a.st_ino == status_b.st_ino;
}

// A file that can be read, though not written, is still named as the WAD it is.
static bool begins_as_a_wad(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  char type[4];
  const bool wad = ::pread(fd, type, sizeof type, 0) == static_cast<ssize_t>(sizeof type) &&
                   is_wad_type(type);
  ::close(fd);
  return wad;
}

// An existing file is written over rather than emptied when opened:
// ext4 writes out a file emptied by truncation and rewritten as soon as it is
// closed (its guard for programs that replace files without fsync), and the
// next run's truncation waits for that write, about a millisecond of every
// run that wrote over its previous list. What lies past the first line is cut
// off once that line is written (a truncation to a non-zero size is not
// guarded), so from then on the file holds what an emptied one would, and
// a run stopped before then leaves the old list whole.
//
// An existing regular file is opened once, for reading and writing, and its
// first bytes read through that descriptor: a file that cannot be read so
// (one its user may write but not read) is refused rather than written over
// unseen. Anything else is opened for writing alone, as a FIFO or a device
// must be: opening one for reading could wait or have effects of its own.
//
// What the path names can change between the look and the open (another
// program links or renames a WAD there): a new file is made only where
// nothing is (O_EXCL), and whatever an open finds is looked at through its
// own descriptor; when it is not what the look saw, the open is given up and
// the path looked at again.
enum class Opened { file, retry, failed };

static Opened open_existing_file(const char* path, int& fd) {
  fd = ::open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Opened::retry;
    if (begins_as_a_wad(path)) fatal_error("output file \"%s\" would overwrite a WAD file", path);
    return Opened::failed;
  }
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return Opened::retry;
  }
  char type[4];
  const ssize_t got = ::pread(fd, type, sizeof type, 0);
  const int flags = ::fcntl(fd, F_GETFL);
  if (got < 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return Opened::failed;
  }
  if (got == static_cast<ssize_t>(sizeof type) && is_wad_type(type)) {
    ::close(fd);
    fatal_error("output file \"%s\" would overwrite a WAD file", path);
  }
  return Opened::file;
}

// A write-only open is kept only for what cannot hold a WAD: no regular
// file, or an empty one.
static Opened keep_if_no_wad(int& fd) {
  struct stat status;
  if (::fstat(fd, &status) == 0 && (!S_ISREG(status.st_mode) || status.st_size == 0))
    return Opened::file;
  ::close(fd);
  return Opened::retry;
}

static Opened open_output_fd(const char* path, int& fd) {
  struct stat status;
  if (::stat(path, &status) == 0) {
    if (S_ISREG(status.st_mode)) return open_existing_file(path, fd);
    fd = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Opened::retry : Opened::failed;
    return keep_if_no_wad(fd);
  }
  fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd >= 0) return Opened::file;
  if (errno != EEXIST) return Opened::failed;
  // A symbolic link to nothing: the open through it makes its target.
  if (::lstat(path, &status) == 0 && S_ISLNK(status.st_mode) && ::stat(path, &status) != 0) {
    fd = ::open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return Opened::failed;
    return keep_if_no_wad(fd);
  }
  return Opened::retry;
}

std::FILE* open_output_file(const char* path) {
  // A path that changes at every look is given up after a few.
  int fd = -1;
  Opened opened = Opened::retry;
  for (int look = 0; look < 16 && opened == Opened::retry; ++look) opened = open_output_fd(path, fd);
  if (opened != Opened::file) return nullptr;
  std::FILE* file = ::fdopen(fd, "w");
  if (file == nullptr) ::close(fd);
  return file;
}

#endif

// open_output_file refuses besides any file that begins as a WAD does: one
// file can have two identities (reached through two Windows drives, or on a
// file system mounted twice), and no list file begins so.
bool names_an_input(const char* path) {
  if (same_file(path, settings.main_wad_file)) return true;
  for (const char* pwad : settings.pwad_files) {
    if (same_file(path, pwad)) return true;
  }
  return false;
}

