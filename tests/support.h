// Test helpers: running the karvel, karvel-check and karvel-pack executables as a user does,
// and files.
#ifndef KARVEL_TESTS_SUPPORT_H
#define KARVEL_TESTS_SUPPORT_H

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;        // exit status; -1 when the program did not exit normally
  bool timed_out = false;
  double seconds = 0;     // from the start of the process to its end
  std::string out;        // standard output, bytes as written
  std::string err;        // standard error, bytes as written
};

// The command that runs karvel: the words after "--" on the test binary's
// command line (for example "wine build/karvel.exe" or "valgrind ./karvel").
extern std::vector<std::string> karvel_command;

// Runs karvel with the arguments in the directory cwd.
RunResult run_karvel(const std::vector<std::string>& args, const fs::path& cwd,
                     double timeout_seconds = 60);

// The command that runs karvel-check: the words after "--karvel-check", which
// follows karvel's command on the test binary's command line.
extern std::vector<std::string> check_command;

// Runs karvel-check with the arguments in the directory cwd.
RunResult run_karvel_check(const std::vector<std::string>& args, const fs::path& cwd,
                           double timeout_seconds = 60);

// The command that runs karvel-pack: the words after "--karvel-pack", which
// follows karvel-check's command on the test binary's command line.
extern std::vector<std::string> pack_command;

// Runs karvel-pack with the arguments in the directory cwd.
RunResult run_karvel_pack(const std::vector<std::string>& args, const fs::path& cwd,
                          double timeout_seconds = 60);

#ifdef _WIN32
// Standard output that cannot be written: a pipe whose reader has gone, or
// no handle at all.
enum class BrokenOutput { not_broken, reader_gone, none };
RunResult run_karvel_check_broken(const std::vector<std::string>& args, const fs::path& cwd,
                                  BrokenOutput broken);
#endif

// Runs any command (first word the program) in cwd.
RunResult run_command(const std::vector<std::string>& command, const fs::path& cwd,
                      double timeout_seconds = 60);

// Turns "\n" into the line end of the build's platform: CR LF on Windows.
std::string eol(const std::string& text);
extern const char* const line_end;

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& bytes);

#ifndef _WIN32
// The words that run a command without the capabilities that let root read
// and write any file, so that a file of mode 0222 is as unreadable to the
// tests as to its owner; empty where setpriv cannot drop them.
std::vector<std::string> without_file_override(const fs::path& dir);
#endif

#ifndef _WIN32
// The words that run a command under strace with the options given (a
// trace file, fault injections), the command following them; empty where
// strace cannot trace. A sanitized program's leak check is left out:
// LeakSanitizer cannot run under a tracer.
std::vector<std::string> under_strace(const fs::path& dir, const std::vector<std::string>& options);
#endif

#ifdef _WIN32
// A UTF-8 text as UTF-16; throws on bytes that are not UTF-8.
std::wstring wide(const std::string& utf8);
#endif

// A fresh empty directory for one test, removed when the object goes.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  fs::path operator/(const std::string& name) const { return path / name; }
  fs::path path;
};

// The banner that every run prints first.
std::string banner();

// The framed error message, with platform line ends.
std::string framed(const std::string& message);

#endif
