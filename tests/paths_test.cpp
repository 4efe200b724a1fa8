// File names as a user types them: names outside ASCII, long paths, and on
// Windows the other spellings of a WAD's path (drive letters) that -o must refuse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "listing.h"
#include "support.h"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
#include <sys/stat.h>
#endif

namespace {

using listing::announce;
using listing::console;
using listing::list_text;

const std::string shareware_e1m1 = "# Shareware DOOM  Textures list for level E1M1: ";

// A path from UTF-8 text, which the program's arguments are on every platform.
fs::path u8(const std::string& text) {
  return fs::u8path(text);
}

// Main WAD with the tiny level; patch WAD whose E1M1 replaces it, so that the
// list shows whether the patch was read.
void write_wads(const fs::path& main, const fs::path& patch) {
  write_wad(main, "IWAD", level_lumps("E1M1", listing::tiny_level()));
  write_wad(patch, "PWAD", level_lumps("E1M1", room("BRICK7", "FLAT9")));
}

const std::string patched_sections =
    listing::walls({"    1 BRICK7"}, "    1") + listing::flats({"    2 FLAT9"}, "    2");

std::string patch_lines(const std::string& path) {
  return "Loading patch WAD file: " + path + "...\n   [Updating level E1M1]\n";
}

TEST(FileNames, NamesOutsideAsciiOpenAndAreWritten) {
  struct Case {
    std::string main, patch, out;
  };
  const std::vector<Case> cases = {
      {"Карта.wad", "Патч.wad", "Список.txt"},
      {"地図.wad", "追加 データ.wad", "日本 語.txt"},
      {"Café/Ünïcödé.wad", "Café/ß.wad", "Café/Éßö.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    TempDir dir;
    fs::create_directory(dir.path / u8("Café"));
    write_wads(dir.path / u8(c.main), dir.path / u8(c.patch));
    const std::vector<std::string> args = {"-w", c.main, "-pw", c.patch, "-e", "1", "-m", "1",
                                           "-o", c.out};
    const RunResult r = run_karvel(args, dir.path);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(console(args, c.main, patch_lines(c.patch)) + announce(1, 1, c.out), r.out);
    ASSERT_TRUE(fs::exists(dir.path / u8(c.out)));
    EXPECT_EQ(list_text(shareware_e1m1 + "Hangar", patched_sections),
              read_file(dir.path / u8(c.out)));
  }
}

// The level name is written as given: the same UTF-8 bytes on every build.
TEST(FileNames, LevelNameOutsideAsciiIsWrittenAsGiven) {
  TempDir dir;
  write_wad(dir / "DOOM.WAD", "IWAD", level_lumps("E1M1", listing::tiny_level()));
  for (const std::string name : {"Café Level", "Зал 日本 — ½"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> args = {"-n", name, "-e", "1", "-m", "1", "-o", "out.txt"};
    const RunResult r = run_karvel(args, dir.path);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(console(args, "DOOM.WAD") + announce(1, 1, "out.txt"), r.out);
    EXPECT_EQ(list_text(shareware_e1m1 + name, listing::tiny_sections()), read_file(dir / "out.txt"));
  }
  // The bytes themselves, not only what this build's strings make of them.
  const std::string file = read_file(dir / "out.txt");
  EXPECT_NE(std::string::npos, file.find("E1M1: \xD0\x97\xD0\xB0\xD0\xBB \xE6\x97\xA5\xE6\x9C\xAC "
                                         "\xE2\x80\x94 \xC2\xBD" + std::string(line_end)));
}

// Over 260 characters, the old limit of a whole path on Windows, in the
// relative path alone: the WADs and the list file deep in folders of long names.
TEST(FileNames, PathsLongerThan260CharactersWork) {
  TempDir dir;
  const std::string folder = std::string(90, 'f') + "/" + std::string(90, 'g') + "/" +
                             std::string(40, 'h') + " Карта";
  const std::string main = folder + "/" + std::string(50, 'm') + ".wad";
  const std::string patch = folder + "/" + std::string(50, 'p') + ".wad";
  const std::string out = folder + "/" + std::string(50, 'o') + ".txt";
  // The Windows runtime's directory reading, which remove_all uses, stops at
  // 260 characters, so TempDir could not take this tree down: it goes by name.
  struct Tree {
    const fs::path& top;
    std::vector<fs::path> files;
    fs::path folder;
    ~Tree() {
      std::error_code ec;
      for (const fs::path& file : files) fs::remove(file, ec);
      for (fs::path p = folder; p != top && p.has_relative_path(); p = p.parent_path())
        fs::remove(p, ec);
    }
  } tree{dir.path, {dir.path / u8(main), dir.path / u8(patch), dir.path / u8(out)},
         dir.path / u8(folder)};
  fs::create_directories(tree.folder);
  ASSERT_GT(out.size(), 260u);
  write_wads(dir.path / u8(main), dir.path / u8(patch));
  const std::vector<std::string> args = {"-w", main, "-pw", patch, "-e", "1", "-m", "1", "-o", out};
  const RunResult r = run_karvel(args, dir.path);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(console(args, main, patch_lines(patch)) + announce(1, 1, out), r.out);
  ASSERT_TRUE(fs::exists(dir.path / u8(out)));
  EXPECT_EQ(list_text(shareware_e1m1 + "Hangar", patched_sections), read_file(dir.path / u8(out)));

  // The overwrite check sees through such a path too.
  const std::vector<std::string> over = {"-w", main, "-e", "1", "-m", "1", "-o", main};
  const std::string main_bytes = read_file(dir.path / u8(main));
  const RunResult refused = run_karvel(over, dir.path);
  EXPECT_EQ(1, refused.status);
  EXPECT_EQ(console(over, main) + announce(1, 1, main) +
                framed("output file \"" + main + "\" would overwrite a WAD file"),
            refused.out);
  EXPECT_EQ(main_bytes, read_file(dir.path / u8(main)));
}

#ifdef _WIN32

// Wine's Unix path of a Windows path; empty on Windows itself.
std::string unix_path(const fs::path& path) {
  using UnixFileName = char*(CDECL*)(const wchar_t*);
  const auto find = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
  if (find == nullptr) return "";
  // Through a generic function pointer, the cast that -Wcast-function-type allows.
  const auto get = reinterpret_cast<UnixFileName>(reinterpret_cast<void (*)()>(find));
  char* name = get(path.wstring().c_str());
  if (name == nullptr) return "";
  std::string result = name;
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

// Wine's struct mountmgr_unix_drive, what winecfg sends its mount manager to
// add or remove a drive letter.
struct WineUnixDrive {
  ULONG size;
  ULONG type;
  ULONG fs_type;
  DWORD serial;
  ULONGLONG unix_dev;
  WCHAR letter;
  USHORT mount_point_offset;
  USHORT device_offset;
  USHORT label_offset;
};
constexpr DWORD wine_define_unix_drive =
    CTL_CODE(0x6d, 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);

// Maps (or, with an empty target, removes) a drive letter through wine's mount manager.
bool wine_map_drive(char letter, const std::string& unix_target) {
  HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (manager == INVALID_HANDLE_VALUE) return false;
  std::vector<char> request(sizeof(WineUnixDrive) + unix_target.size() + 1);
  WineUnixDrive drive{};
  drive.size = static_cast<ULONG>(request.size());
  drive.type = unix_target.empty() ? DRIVE_UNKNOWN : DRIVE_FIXED;
  drive.letter = static_cast<WCHAR>(letter - 'A' + 'a');
  drive.mount_point_offset = unix_target.empty() ? 0 : sizeof(WineUnixDrive);
  std::memcpy(request.data(), &drive, sizeof drive);
  std::memcpy(request.data() + sizeof drive, unix_target.c_str(), unix_target.size() + 1);
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(manager, wine_define_unix_drive, request.data(), drive.size,
                                  nullptr, 0, &returned, nullptr);
  CloseHandle(manager);
  return ok != 0;
}

// A drive letter of its own for a folder, as SUBST or a mapped network drive
// gives: through wine's mount manager under wine, DefineDosDevice on Windows.
struct MappedDrive {
  explicit MappedDrive(const fs::path& folder) {
    // Tests in other processes (the suite's shards) map letters too: one
    // mapping at a time, held while the drive is in use. The mutex is the
    // thread's own when it maps a second drive.
    lock = CreateMutexW(nullptr, FALSE, L"Local\\karvel-tests-drive-letters");
    if (lock != nullptr) WaitForSingleObject(lock, 120000);
    const std::string unix_folder = unix_path(folder);
    wine = !unix_folder.empty();
    // A mount manager that does not answer at once is asked again.
    for (int round = 0; round < 20 && root.empty(); ++round) {
      if (round > 0) Sleep(100);
      const DWORD used = GetLogicalDrives();
      for (char l = 'W'; l >= 'M' && root.empty(); --l) {
        if (used & (1u << (l - 'A'))) continue;
        const std::string device = std::string(1, l) + ":";
        const bool mapped =
            wine ? wine_map_drive(l, unix_folder)
                 : DefineDosDeviceW(0, wide(device).c_str(), folder.wstring().c_str()) != 0;
        if (mapped) {
          letter = l;
          root = device + "\\";
        }
      }
    }
  }
  ~MappedDrive() {
    if (letter != 0) {
      if (wine) wine_map_drive(letter, "");
      else DefineDosDeviceW(DDD_REMOVE_DEFINITION, wide(std::string(1, letter) + ":").c_str(), nullptr);
    }
    if (lock != nullptr) {
      ReleaseMutex(lock);
      CloseHandle(lock);
    }
  }
  MappedDrive(const MappedDrive&) = delete;
  MappedDrive& operator=(const MappedDrive&) = delete;
  HANDLE lock = nullptr;
  char letter = 0;
  bool wine = false;
  std::string root;  // "X:\", empty when no letter could be mapped
};

// The folder through wine's drive Z:, with a backslash at its end; empty on
// Windows itself.
std::string through_z(const fs::path& folder) {
  const std::string unix_folder = unix_path(folder);
  if (unix_folder.empty()) return "";
  std::string z = "Z:" + unix_folder + "/";
  for (char& c : z)
    if (c == '/') c = '\\';
  return z;
}

// On Windows a WAD can be named through another drive letter; the runtime's
// st_dev, the drive number, told the two paths apart and -o cut the WAD.
TEST(OverwriteCheck, WadThroughAnotherDriveLetterIsRefused) {
  TempDir dir;
  write_wad(dir / "DOOM.WAD", "IWAD", level_lumps("E1M1", listing::tiny_level()));
  write_wad(dir / "patch.wad", "PWAD", {{"EXTRA", "xyz"}});
  const std::string main_bytes = read_file(dir / "DOOM.WAD");
  const std::string patch_bytes = read_file(dir / "patch.wad");

  // The folder's spellings: its own (on C:), wine's drive Z: for the Unix root,
  // and a drive letter mapped to it.
  std::vector<std::string> roots;
  const std::string own = dir.path.string() + "\\";
  if (!through_z(dir.path).empty()) roots.push_back(through_z(dir.path));
  const MappedDrive mapped(dir.path);
  if (!mapped.root.empty()) roots.push_back(mapped.root);
  ASSERT_FALSE(roots.empty()) << "no other spelling of " << own;
  EXPECT_FALSE(mapped.root.empty()) << "no drive letter could be mapped to " << own;

  const std::string adding = "...\n   [Adding new entry EXTRA]\n";
  std::vector<listing::RefusedOutput> cases;
  for (const std::string& other : roots) {
    for (const auto& [wad, out] : {std::pair{std::string("DOOM.WAD"), other + "DOOM.WAD"},
                                   std::pair{other + "DOOM.WAD", own + "DOOM.WAD"},
                                   std::pair{other + "DOOM.WAD", std::string("doom.wad")}}) {
      cases.push_back({{"-w", wad, "-e", "1", "-m", "1", "-o", out}, wad, ""});
    }
    for (const auto& [wad, out] : {std::pair{std::string("patch.wad"), other + "patch.wad"},
                                   std::pair{other + "PATCH.WAD", own + "patch.wad"}}) {
      cases.push_back({{"-pw", wad, "-e", "1", "-m", "1", "-o", out}, "DOOM.WAD",
                       "Loading patch WAD file: " + wad + adding});
    }
  }
  listing::expect_refused(cases, dir.path, main_bytes, patch_bytes);

  // Another file in the same folder, through the other letter, is written.
  for (const std::string& other : roots) {
    const std::vector<std::string> args = {"-pw", "patch.wad", "-e", "1", "-m", "1",
                                           "-o", other + "list.txt"};
    const RunResult r = run_karvel(args, dir.path);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ(list_text(shareware_e1m1 + "Hangar", listing::tiny_sections()),
              read_file(dir / "list.txt"));
  }
}

// One file through two drives: a hard link in a folder that a drive letter
// of the test's own maps, and the file itself through Z:. Each drive gives
// the file a volume serial number of its own, so no test of identity sees
// that the two paths are one file; the WAD must be refused all the same.
TEST(OverwriteCheck, HardLinkThroughAnotherDriveIsRefused) {
  TempDir dir;
  const std::string z = through_z(dir.path);
  ASSERT_FALSE(z.empty()) << "not under wine";
  write_wad(dir / "doom.wad", "IWAD", level_lumps("E1M1", listing::tiny_level()));
  write_wad(dir / "title.wad", "PWAD", {{"EXTRA", "xyz"}});
  fs::create_directory(dir / "games");
  fs::create_hard_link(dir / "doom.wad", dir / "games" / "DOOM.WAD");
  fs::create_hard_link(dir / "title.wad", dir / "games" / "TITLE.WAD");
  const MappedDrive games(dir / "games");
  ASSERT_FALSE(games.root.empty()) << "no drive letter could be mapped";
  const std::string main_bytes = read_file(dir / "doom.wad");
  const std::string patch_bytes = read_file(dir / "title.wad");

  const std::string main_through_drive = games.root + "DOOM.WAD";
  const std::string main_through_z = z + "doom.wad";
  const std::string adding = "...\n   [Adding new entry EXTRA]\n";
  const std::vector<listing::RefusedOutput> cases = {
      {{"-w", main_through_drive, "-e", "1", "-m", "1", "-o", main_through_z}, main_through_drive, ""},
      {{"-w", main_through_z, "-e", "1", "-m", "1", "-o", main_through_drive}, main_through_z, ""},
      {{"-w", main_through_z, "-pw", games.root + "TITLE.WAD", "-e", "1", "-m", "1", "-o",
        z + "title.wad"},
       main_through_z, "Loading patch WAD file: " + games.root + "TITLE.WAD" + adding},
  };
  for (const listing::RefusedOutput& c : cases) {
    std::string trace;
    for (const std::string& arg : c.args) trace += " " + arg;
    SCOPED_TRACE(trace);
    const RunResult r = run_karvel(c.args, dir.path);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(console(c.args, c.main, c.patch_lines) + announce(1, 1, c.args.back()) +
                  framed("output file \"" + c.args.back() + "\" would overwrite a WAD file"),
              r.out);
    EXPECT_EQ(main_bytes, read_file(dir / "doom.wad"));
    EXPECT_EQ(patch_bytes, read_file(dir / "title.wad"));
  }
}

// karvel-pack's -o through the same spellings and the same two drives: the
// pack is refused, and the WADs stay as they were.
TEST(OverwriteCheck, PackThroughAnotherDriveOrLinkIsRefused) {
  TempDir dir;
  const std::string z = through_z(dir.path);
  ASSERT_FALSE(z.empty()) << "not under wine";
  const std::string own = dir.path.string() + "\\";
  write_wad(dir / "doom2.wad", "IWAD", level_lumps("MAP01", room("STARTAN3", "FLOOR4_8")) +
                                           std::vector<Lump>{{"MAP29", ""}});
  const std::vector<Lump> map02 = level_lumps("MAP02", room("STARTAN3", "FLOOR4_8"));
  write_wad(dir / "maps.wad", "PWAD", map02 + std::vector<Lump>{{"PNAMES", le32(0)}});
  fs::create_directory(dir / "games");
  fs::create_hard_link(dir / "maps.wad", dir / "games" / "MAPS.WAD");
  const MappedDrive mapped(dir.path);
  const MappedDrive games(dir / "games");
  ASSERT_FALSE(mapped.root.empty() || games.root.empty()) << "no drive letter could be mapped";
  const std::string main_bytes = read_file(dir / "doom2.wad");
  const std::string patch_bytes = read_file(dir / "maps.wad");

  const std::vector<std::vector<std::string>> cases = {
      {"-w", "doom2.wad", "-pw", "maps.wad", "-o", z + "maps.wad"},
      {"-w", "doom2.wad", "-pw", "maps.wad", "-o", mapped.root + "MAPS.WAD"},
      {"-w", mapped.root + "DOOM2.WAD", "-pw", "maps.wad", "-o", own + "doom2.wad"},
      {"-w", "doom2.wad", "-pw", games.root + "MAPS.WAD", "-o", z + "maps.wad"},
      {"-w", "doom2.wad", "-pw", z + "maps.wad", "-o", games.root + "MAPS.WAD"},
  };
  for (const std::vector<std::string>& args : cases) {
    std::string trace;
    for (const std::string& arg : args) trace += " " + arg;
    SCOPED_TRACE(trace);
    const RunResult r = run_karvel_pack(args, dir.path);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(framed("output file \"" + args.back() + "\" would overwrite a WAD file"), r.err);
    EXPECT_EQ(main_bytes, read_file(dir / "doom2.wad"));
    EXPECT_EQ(patch_bytes, read_file(dir / "maps.wad"));
  }
  // Another file through the other letter is written, and written again.
  for (int round = 0; round < 2; ++round) {
    const RunResult r = run_karvel_pack({"-w", "doom2.wad", "-pw", "maps.wad", "-o", mapped.root + "pack.wad"},
                                        dir.path);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(wad_bytes("PWAD", map02), read_file(dir / "pack.wad"));
  }
}

#endif


#ifndef _WIN32
// A WAD path that names no regular file is refused at once, as a file that
// cannot be opened is: a FIFO with no writer would hold the run for ever, a
// directory cannot be read. A patch WAD is opened once, so a FIFO's writer
// cannot feed two opens.
TEST(WadPaths, NoRegularFileIsRefusedAtOnce) {
  TempDir dir;
  write_wads(dir / "main.wad", dir / "patch.wad");
  ASSERT_EQ(0, ::mkfifo((dir.path / "fifo.wad").c_str(), 0666));
  fs::create_directory(dir / "dir.wad");
  const std::string main_list = list_text(shareware_e1m1 + "Hangar", listing::tiny_sections());
  for (const std::string name : {"fifo.wad", "dir.wad", "/dev/null"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> main_args = {"-w", name, "-e", "1", "-m", "1", "-o", "out.txt"};
    const RunResult as_main = run_karvel(main_args, dir.path, 10);
    EXPECT_FALSE(as_main.timed_out);
    EXPECT_EQ(1, as_main.status);
    EXPECT_EQ(console(main_args, name) + framed("error opening \"" + name + "\""), as_main.out);

    const std::vector<std::string> patch_args = {"-w", "main.wad", "-pw", name, "-e", "1", "-m", "1",
                                                 "-o", "out.txt"};
    const RunResult as_patch = run_karvel(patch_args, dir.path, 10);
    EXPECT_FALSE(as_patch.timed_out);
    EXPECT_EQ(0, as_patch.status);
    EXPECT_EQ(console(patch_args, "main.wad",
                      "Warning: patch WAD file \"" + name + "\" doesn't exist.  Ignored.\n") +
                  announce(1, 1, "out.txt"),
              as_patch.out);
    EXPECT_EQ(main_list, read_file(dir / "out.txt"));
  }

  if (run_command({"strace", "-f", "-o", "/dev/null", "true"}, dir.path).status != 0)
    GTEST_SKIP() << "strace cannot trace here";
  const char* asan = std::getenv("ASAN_OPTIONS");
  for (const auto* program : {&karvel_command, &check_command}) {
    std::vector<std::string> command = {
        "env", std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0",
        "strace", "-f", "-qq", "-o", "trace.txt", "-e", "trace=open,openat"};
    command.insert(command.end(), program->begin(), program->end());
    for (const char* arg : {"-w", "main.wad", "-pw", "patch.wad", "-e", "1", "-m", "1"}) command.push_back(arg);
    if (program == &karvel_command) command.insert(command.end(), {"-o", "out.txt"});
    const RunResult r = run_command(command, dir.path);
    EXPECT_EQ(program == &karvel_command ? 0 : 1, r.status) << r.err;
    std::istringstream trace(read_file(dir / "trace.txt"));
    int opens = 0;
    for (std::string line; std::getline(trace, line);)
      if (line.find("\"patch.wad\"") != std::string::npos) ++opens;
    EXPECT_EQ(1, opens) << read_file(dir / "trace.txt");
  }
}
#endif

}  // namespace
