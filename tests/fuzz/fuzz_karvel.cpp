// libFuzzer target: the three programs, karvel, karvel-check and karvel-pack,
// run in-process on the fuzzed bytes as the main WAD and as a patch WAD. The programs' code is
// built with KARVEL_EXIT=karvel_fuzz_exit, which ends a run by throwing back
// here instead of ending the process, so that the coverage stays in one process.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "check.h"
#include "console.h"
#include "gamedata.h"
#include "karvel.h"
#include "level.h"
#include "options.h"
#include "pack.h"
#include "seeds.h"
#include "texdefs.h"
#include "texlist.h"
#include "wad.h"

namespace {

struct ProgramEnd {
  int status;
};

std::string work_dir;  // made once: the input, the two main WADs, the list file
std::string main_wads[2];  // the bytes of doom.wad and doom2.wad

std::string read_whole(const std::string& path) {
  std::string bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
  std::fclose(f);
  return bytes;
}

void write_whole(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
      std::fclose(f) != 0) {
    std::fprintf(stderr, "fuzz_karvel: cannot write %s\n", path.c_str());
    std::abort();
  }
}

[[noreturn]] void broken(const char* what, const std::vector<std::string>& args, int status,
                         const char* program = "karvel") {
  std::fprintf(stderr, "fuzz_karvel: %s (status %d) for %s", what, status, program);
  for (const std::string& a : args) std::fprintf(stderr, " %s", a.c_str());
  std::fprintf(stderr, "\n");
  std::abort();
}

// One run of the program as a process would make it, then what the end of
// that process would have closed and released.
int run(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"karvel"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);

  settings = Settings{};
  int status = -1;
  try {
    run_program(static_cast<int>(words.size()), argv.data());
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  // Both ends release the WAD data and the level themselves; a complete run
  // also its usage lists and the list file.
  const bool level_empty = level.marker == nullptr && level.things.empty() &&
                           level.linedefs.empty() && level.sidedefs.empty() &&
                           level.vertices.empty() && level.sectors.empty();
  if (wad_file_list != nullptr || !merged_directory.empty() || !level_empty)
    broken("WAD data or level left unreleased", args, status);
  if (status == 0 && (usage_list != nullptr || list_file != nullptr))
    broken("a usage list or the list file left open", args, status);
  if (list_file != nullptr) {
    std::fclose(list_file);
    list_file = nullptr;
  }
  free_usage_list();
  free_level();
  release_wad_data();
  game_edition = 0;
  settings = Settings{};
  return status;
}

// The type tag that the mode asks for, unless the bytes have another one.
std::string retag(std::string bytes, const char* type) {
  if (bytes.size() >= 4 && (bytes.compare(0, 4, "IWAD") == 0 || bytes.compare(0, 4, "PWAD") == 0))
    bytes.replace(0, 4, type);
  return bytes;
}

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool level_released() {
  return level.marker == nullptr && level.things.empty() && level.linedefs.empty() &&
         level.sidedefs.empty() && level.vertices.empty() && level.sectors.empty();
}

// One run of a program that reports on standard error (karvel-check,
// karvel-pack), its warnings and error frame caught in err.txt of the work
// directory; returns its status once its WAD data is found released, and
// releases what the end of its process would have.
int run_reporting(const char* program, void (*run)(int, char**), const std::vector<std::string>& args) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);

  std::FILE* err = std::fopen((work_dir + "/err.txt").c_str(), "w");
  if (err == nullptr) std::abort();
  settings = Settings{};
  message_out = nullptr;
  warning_out = err;
  error_out = err;
  error_status = 2;
  int status = -1;
  try {
    run(static_cast<int>(words.size()), argv.data());
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  std::fclose(err);
  message_out = warning_out = error_out = stdout;
  error_status = 1;
  if (wad_file_list != nullptr || !merged_directory.empty() || !level_released())
    broken("WAD data or level left unreleased", args, status, program);
  // What the end of its process would have released.
  release_definitions();
  free_level();
  release_wad_data();
  release_game_data();
  game_edition = 0;
  settings = Settings{};
  return status;
}

// One run of karvel-check.
int run_check_program(const std::vector<std::string>& args) {
  const int status = run_reporting("karvel-check", run_check, args);
  // Status 2 after one framed error, or after warnings of levels it could
  // not read; 0 or 1 after neither.
  std::string text = read_whole(work_dir + "/err.txt");
  bool unread = false;
  for (std::size_t at; (at = text.find("Warning: level ")) == 0;) {
    const std::size_t end = text.find(" not checked.\n");
    if (end == std::string::npos) break;
    text.erase(at, end + 14);
    unread = true;
  }
  // The summary line that ends a run without an error.
  const std::size_t checked = text.find(" checked: ");
  bool summary = false;
  if (checked != std::string::npos && text.find('\n', checked) == text.size() - 1) {
    const std::size_t start = text.rfind('\n', checked);
    text.erase(start == std::string::npos ? 0 : start + 1);
    summary = true;
  }
  const std::string head = "\nProgram Error: *** ";
  const bool framed = text.compare(0, head.size(), head) == 0 && ends_with(text, " ***\n") &&
                      text.find(head, 1) == std::string::npos;
  if (status == 2 ? !(framed ? !summary : unread && summary && text.empty())
                  : (status == 0 || status == 1) ? !text.empty() || unread || !summary : true)
    broken("no exit status for what it wrote", args, status, "karvel-check");

  return status;
}

// Whether the bytes are a whole WAD: a header, and a directory and lumps
// that lie inside the file.
bool whole_wad(const std::string& b) {
  const auto get32 = [&b](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return static_cast<std::int64_t>(v);
  };
  if (b.size() < 12 || b.compare(0, 4, "PWAD") != 0) return false;
  const std::int64_t count = get32(4), offset = get32(8);
  if (offset < 12 || offset + 16 * count != static_cast<std::int64_t>(b.size())) return false;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t at = get32(static_cast<std::size_t>(offset + 16 * i));
    const std::int64_t length = get32(static_cast<std::size_t>(offset + 16 * i + 4));
    if (length > 0 && (at < 12 || at + length > offset)) return false;
  }
  return true;
}

// One run of karvel-pack: status 0 leaves a whole WAD, 2 after a framed
// error none; neither leaves a file of its own.
int run_pack_program(const std::vector<std::string>& args, const std::string& out) {
  std::remove(out.c_str());
  const int status = run_reporting("karvel-pack", run_pack, args);
  const std::string text = read_whole(work_dir + "/err.txt");
  const bool framed = text.find("\nProgram Error: *** ") != std::string::npos;
  const std::string pack = read_whole(out);
  if (status != 0 && status != 2) broken("no exit status", args, status, "karvel-pack");
  if (!framed && !whole_wad(pack)) broken("no whole WAD without an error", args, status, "karvel-pack");
  if (framed && !pack.empty()) broken("a WAD written before an error", args, status, "karvel-pack");
  for (const auto& f : std::filesystem::directory_iterator(work_dir))
    if (f.path().filename().string().find(".partial.") != std::string::npos)
      broken("a file of its own left", args, status, "karvel-pack");

  return status;
}

void remove_work_dir() {
  std::error_code ec;
  std::filesystem::remove_all(work_dir, ec);
}

}  // namespace

[[noreturn]] void karvel_fuzz_exit(int status) {
  throw ProgramEnd{status};
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/karvel-fuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    std::perror("fuzz_karvel: mkdtemp");
    std::abort();
  }
  work_dir = dir;
  std::atexit(remove_work_dir);
  main_wads[0] = fuzz_main_wad(false);
  main_wads[1] = fuzz_main_wad(true);
  write_whole(work_dir + "/doom.wad", main_wads[0]);
  write_whole(work_dir + "/doom2.wad", main_wads[1]);
  // The main WADs as patch WADs, which karvel-pack packs over a fuzzed main WAD.
  write_whole(work_dir + "/doom.pwad", retag(main_wads[0], "PWAD"));
  write_whole(work_dir + "/doom2.pwad", retag(main_wads[1], "PWAD"));
  // The program's messages would drown libFuzzer's, which go to stderr.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  caution_out = stdout;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // The level that a user would ask for: MAP01 when the file has one.
  const char map01[] = "MAP01";
  const bool doom2 = std::search(bytes.begin(), bytes.end(), map01, map01 + 5) != bytes.end();
  const std::string main_wad = work_dir + (doom2 ? "/doom2.wad" : "/doom.wad");
  const std::string& main_bytes = main_wads[doom2 ? 1 : 0];
  const std::string input = work_dir + "/input.wad";
  const std::string list = work_dir + "/list.txt";

  for (bool patch : {false, true}) {
    const std::string wad = retag(bytes, patch ? "PWAD" : "IWAD");
    write_whole(input, wad);
    std::remove(list.c_str());
    std::vector<std::string> args;
    if (patch) args = {"-w", main_wad, "-pw", input};
    else args = {"-w", input};
    if (doom2) args.insert(args.end(), {"-m", "1"});
    else args.insert(args.end(), {"-e", "1", "-m", "1"});
    args.insert(args.end(), {"-o", list});
    // The linedef references as main WAD, the plain list as patch WAD.
    if (!patch) args.push_back("+vl");

    const int status = run(args);
    if (status != 0 && status != 1) broken("no exit status", args, status);
    if (status == 0 && !ends_with(read_whole(list), "# End of file.\n"))
      broken("an incomplete list file", args, status);
    if (read_whole(input) != wad || read_whole(main_wad) != main_bytes)
      broken("a changed input file", args, status);

    // karvel-check on every level with every check.
    std::vector<std::string> check_args(args.begin(), args.begin() + (patch ? 4 : 2));
    check_args.push_back("+mt");
    // Boom's rules read the SWITCHES and ANIMATED lumps; the fields of the
    // findings go through their own writer.
    if (patch) check_args.insert(check_args.end(), {"-engine", "boom"});
    else check_args.insert(check_args.end(), {"-format", "json"});
    const int check_status = run_check_program(check_args);
    if (read_whole(input) != wad || read_whole(main_wad) != main_bytes)
      broken("a changed input file", check_args, check_status, "karvel-check");

    // karvel-pack over the fuzzed main WAD or of the fuzzed patch WAD, under
    // Boom's rules for a patch WAD, which packs its tables.
    const std::string pack = work_dir + "/pack.wad";
    std::vector<std::string> pack_args = {"-w", patch ? main_wad : input, "-pw",
                                          patch ? input : work_dir + (doom2 ? "/doom2.pwad" : "/doom.pwad"),
                                          "-o", pack};
    if (patch) pack_args.insert(pack_args.end(), {"-engine", "boom"});
    const int pack_status = run_pack_program(pack_args, pack);
    if (read_whole(input) != wad || read_whole(main_wad) != main_bytes)
      broken("a changed input file", pack_args, pack_status, "karvel-pack");
  }
  return 0;
}
