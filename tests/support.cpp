// Runs the program under test as its own process, with its output captured in files.
#include "support.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// Starts a command as a child process, waits for it under a time limit, and returns its exit
// status, output and elapsed time. The three command vectors hold the leading words of the
// programs under test and must be filled before their run function is called; that function
// appends its arguments and goes through run_command to the platform's run_process. There the
// child writes to .stdout and .stderr in its working directory, which take_output reads and
// deletes afterwards, so two runs must not share a directory at the same time. The other functions
// build expected text, make temporary directories and supply wrapper words to put before a
// command.
std::vector<std::string> karvel_command;
std::vector<std::string> check_command;
std::vector<std::string> pack_command;

#ifdef _WIN32
const char* const line_end = "\r\n";
#else
const char* const line_end = "\n";
#endif

// Expects bare '\n' in the text: on Windows "a\nb" becomes "a\r\nb", but a "\r\n" already there
// would become "\r\r\n".
std::string eol(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += line_end;
    else out += c;
  }
  return out;
}

std::string read_file(const fs::path& path) {
  // Binary mode keeps "\r\n" as it stands on disk, so that comparisons see the exact bytes the
  // child wrote.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  // An empty file sets failbit on s here, as nothing is inserted, but str() still returns the
  // empty string.
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Atomic because runs may go on in several threads; with the process id it gives each TempDir its
// own name, such as karvel-test-4711-0 and then karvel-test-4711-1.
static std::atomic<unsigned> temp_counter{0};

TempDir::TempDir() {
#ifdef _WIN32
  const unsigned long pid = GetCurrentProcessId();
#else
  const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
  path = fs::temp_directory_path() /
         ("karvel-test-" + std::to_string(pid) + "-" + std::to_string(temp_counter++));
  // Process ids get reused, so a directory of this name may be left from an earlier process;
  // clearing it makes the new one start empty.
  fs::remove_all(path);
  fs::create_directories(path);
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing, since an exception leaving a
  // destructor would end the whole test process.
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::string banner() {
  return eol(
      "KARVEL: Quarnel, ver 2.0\n"
      "Lists the wall textures and flats that a DOOM or Heretic level uses.\n"
      "Written for level designers; free to use and share.\n"
      "\n");
}

std::string framed(const std::string& message) {
  return eol("\nProgram Error: *** " + message + " ***\n");
}

RunResult run_karvel(const std::vector<std::string>& args, const fs::path& cwd,
                     double timeout_seconds) {
  if (karvel_command.empty())
    throw std::runtime_error("no karvel command: run karvel_tests [flags] -- <command>");
  // Works on a copy, so the shared prefix stays unchanged for later runs. The prefix may be
  // several words, with the arguments following the last of them.
  std::vector<std::string> command = karvel_command;
  command.insert(command.end(), args.begin(), args.end());
  return run_command(command, cwd, timeout_seconds);
}

RunResult run_karvel_check(const std::vector<std::string>& args, const fs::path& cwd,
                           double timeout_seconds) {
  if (check_command.empty())
    throw std::runtime_error(
        "no karvel-check command: run karvel_tests [flags] -- <command> --karvel-check <command>");
  std::vector<std::string> command = check_command;
  command.insert(command.end(), args.begin(), args.end());
  return run_command(command, cwd, timeout_seconds);
}

RunResult run_karvel_pack(const std::vector<std::string>& args, const fs::path& cwd,
                          double timeout_seconds) {
  if (pack_command.empty())
    throw std::runtime_error(
        "no karvel-pack command: run karvel_tests [flags] -- <command> --karvel-check <command> "
        "--karvel-pack <command>");
  std::vector<std::string> command = pack_command;
  command.insert(command.end(), args.begin(), args.end());
  return run_command(command, cwd, timeout_seconds);
}

// Moves what the child wrote from its two files into the result.
static void take_output(RunResult& result, const fs::path& out_path, const fs::path& err_path) {
  // Both files are complete only once the child has ended, so run_process calls this after its
  // wait.
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
}

#ifdef _WIN32

// Quotes one argument so that the child's runtime splits it back unchanged.
static std::string quote_argument(const std::string& arg) {
  // Backslashes alone need no quotes, so C:\a passes unchanged. An empty argument does need them,
  // or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string q = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else if (c == '"') {
      // Backslashes are special only before a quote: each one is doubled and one more escapes the
      // quote itself, so one backslash and a quote become three backslashes and a quote.
      q.append(2 * backslashes + 1, '\\');
      q += '"';
      backslashes = 0;
    } else {
      q.append(backslashes, '\\');
      q += c;
      backslashes = 0;
    }
  }
  q.append(2 * backslashes, '\\');
  q += '"';
  return q;
}

std::wstring wide(const std::string& utf8) {
  // MultiByteToWideChar fails for a length of zero, so without this an empty string would be
  // reported as bad UTF-8.
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  // The first call only measures. Given an explicit length it counts no terminator, and with
  // MB_ERR_INVALID_CHARS it returns 0 for malformed input instead of substituting characters.
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (n <= 0) throw std::runtime_error("not UTF-8: " + utf8);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, out.data(), n);
  return out;
}

// Wine maps the Unix root to drive Z:, so a Unix path from CTest works there.
static std::string native_program(const std::string& program) {
  if (!program.empty() && program[0] == '/') {
    // For example, /opt/t.exe becomes Z:\opt\t.exe. Only the program word is converted; arguments
    // starting with '/' reach the child as they are.
    std::string p = "Z:" + program;
    for (char& c : p)
      if (c == '/') c = '\\';
    return p;
  }
  return program;
}

static RunResult run_process(const std::vector<std::string>& command, const fs::path& cwd,
                             double timeout_seconds, BrokenOutput broken = BrokenOutput::not_broken) {
  RunResult result;
  if (command.empty()) throw std::runtime_error("no command to run");
  const fs::path out_path = cwd / ".stdout";
  const fs::path err_path = cwd / ".stderr";

  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  // The child can use these files as its standard streams only if their handles are inheritable.
  sa.bInheritHandle = TRUE;
  HANDLE out = CreateFileW(out_path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = CreateFileW(err_path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
    for (HANDLE h : {out, err, in})
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    throw std::runtime_error("cannot create output files in " + cwd.string());
  }
  // The output file stays, empty, for take_output.
  if (broken == BrokenOutput::none) {
    CloseHandle(out);
    out = INVALID_HANDLE_VALUE;
  } else if (broken == BrokenOutput::reader_gone) {
    HANDLE reader = nullptr, writer = nullptr;
    if (!CreatePipe(&reader, &writer, &sa, 0)) throw std::runtime_error("cannot make a pipe");
    // With the only read end closed before the child starts, its writes to standard output fail.
    CloseHandle(reader);
    CloseHandle(out);
    out = writer;
  }

  // The arguments are UTF-8, as on Linux; the child gets them as UTF-16, which
  // its runtime turns into its own code page (UTF-8 for karvel, by its manifest).
  std::string line = quote_argument(native_program(command[0]));
  for (std::size_t i = 1; i < command.size(); ++i) line += " " + quote_argument(command[i]);
  // Not const, because CreateProcessW requires a command line buffer it may write to.
  std::wstring line_buf = wide(line);

  // The child inherits these three handles only.  Without the list it would get
  // every inheritable handle of this process, among them the output files of runs
  // on other threads, which then stay open and cannot be removed.
  HANDLE inherited[3];
  DWORD inherited_count = 0;
  // With BrokenOutput::none, out is invalid by now and is left out, so the list holds two handles.
  for (HANDLE h : {in, out, err})
    if (h != INVALID_HANDLE_VALUE) inherited[inherited_count++] = h;
  SIZE_T list_size = 0;
  // This call is expected to fail; it serves to put the needed buffer size into list_size.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<char> list_buf(list_size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_buf.data());
  const BOOL list_made = InitializeProcThreadAttributeList(attributes, 1, 0, &list_size);
  const BOOL list_ok =
      list_made && UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                             inherited, inherited_count * sizeof(HANDLE),
                                             nullptr, nullptr);
  // If the list could not be made, the start loop is skipped and this code ends up in the
  // exception below.
  DWORD start_error = list_ok ? 0 : GetLastError();

  STARTUPINFOEXW si{};
  // The size of the extended structure, together with EXTENDED_STARTUPINFO_PRESENT, is what makes
  // CreateProcessW look at lpAttributeList.
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out == INVALID_HANDLE_VALUE ? nullptr : out;
  si.StartupInfo.hStdError = err;
  si.lpAttributeList = attributes;
  PROCESS_INFORMATION pi{};
  const std::wstring dir = cwd.wstring();
  // Wine now and then fails a start with ERROR_INTERNAL_ERROR: the new process
  // failed in its start-up, before any of the program ran (seen once in 16000
  // starts of a loop, and once in a whole suite run), so such a start is retried.
  BOOL ok = FALSE;
  for (int attempt = 1; list_ok && !ok && attempt <= 3; ++attempt) {
    ok = CreateProcessW(nullptr, line_buf.data(), nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT, nullptr, dir.c_str(), &si.StartupInfo, &pi);
    if (ok) break;
    start_error = GetLastError();
    if (start_error != ERROR_INTERNAL_ERROR) break;
    Sleep(100);
  }
  if (list_made) DeleteProcThreadAttributeList(attributes);
  // The child has its own copies by now. Ours must be closed on success and failure alike, or
  // take_output could not remove the files.
  for (DWORD i = 0; i < inherited_count; ++i) CloseHandle(inherited[i]);
  if (!ok) {
    throw std::runtime_error("cannot start " + command[0] + " (error " +
                             std::to_string(start_error) + ")");
  }

  const DWORD wait =
      WaitForSingleObject(pi.hProcess, static_cast<DWORD>(timeout_seconds * 1000));
  if (wait == WAIT_TIMEOUT) {
    result.timed_out = true;
    TerminateProcess(pi.hProcess, 99);
    // TerminateProcess returns before the process is gone, so this waits until its hold on the
    // output files has ended.
    WaitForSingleObject(pi.hProcess, INFINITE);
  } else if (wait == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    // A crash ends the process with its exception code (0xC0000005 and the
    // like), which is no exit status.
    result.status = code >= 0xC0000000u ? -1 : static_cast<int>(code);
  } else {
    TerminateProcess(pi.hProcess, 99);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    throw std::runtime_error("cannot wait for " + command[0]);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  take_output(result, out_path, err_path);
  return result;
}

// Calls run_process directly, with a fixed limit of 60 seconds, so result.seconds is not measured
// here.
RunResult run_karvel_check_broken(const std::vector<std::string>& args, const fs::path& cwd,
                                  BrokenOutput broken) {
  std::vector<std::string> command = check_command;
  command.insert(command.end(), args.begin(), args.end());
  return run_process(command, cwd, 60, broken);
}

#else

static RunResult run_process(const std::vector<std::string>& command, const fs::path& cwd,
                             double timeout_seconds) {
  RunResult result;
  if (command.empty()) throw std::runtime_error("no command to run");
  const fs::path out_path = cwd / ".stdout";
  const fs::path err_path = cwd / ".stderr";

  std::vector<char*> argv;
  // The pointers refer to the strings in command, which outlive the spawn. The cast only satisfies
  // the char* signature.
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  // posix_spawn rather than fork: a fork copies the test process's page
  // tables, which under the sanitizers made each run several times slower.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const int flags = O_WRONLY | O_CREAT | O_TRUNC;
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), flags, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), flags, 0644);
  // The actions run in the order they were added. Changing directory last lets a relative cwd
  // resolve from the parent's directory for the two output paths as well.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + command[0]);

  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long>(timeout_seconds * 1000));
  int wstatus = 0;
  for (;;) {
    // WNOHANG returns 0 while the child runs, so the loop can check the deadline between polls, 2
    // ms apart.
    const pid_t done = waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      // Reaps the killed child, so that no zombie stays and its output is final before it is read.
      waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // After a timeout or a death by signal there is no exit status, so status keeps the value
  // RunResult starts with.
  if (!result.timed_out && WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  take_output(result, out_path, err_path);
  return result;
}

#endif

RunResult run_command(const std::vector<std::string>& command, const fs::path& cwd,
                      double timeout_seconds) {
  // The time covers starting the child, waiting for it, and reading and removing its output files.
  const auto start = std::chrono::steady_clock::now();
  RunResult result = run_process(command, cwd, timeout_seconds);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

#ifndef _WIN32
// Returns words to put before a command so that file permissions bind it even when run as root, or
// an empty vector if the probe shows that they don't take effect.
std::vector<std::string> without_file_override(const fs::path& dir) {
  const std::vector<std::string> words = {"setpriv", "--bounding-set=-dac_override,-dac_read_search",
                                          "--inh-caps=-dac_override,-dac_read_search"};
  std::vector<std::string> probe = words;
  // Mode 222 leaves the file writable but unreadable. The '!' turns cat's failure into exit status
  // 0, so 0 means that reading was really denied.
  probe.insert(probe.end(), {"sh", "-c", "printf x > probe && chmod 222 probe && ! cat probe"});
  const bool dropped = run_command(probe, dir).status == 0;
  fs::remove(dir / "probe");
  return dropped ? words : std::vector<std::string>{};
}

// Returns the words that run a command under strace with the given options, or an empty vector if
// a trial run of "true" under strace exits with a failure.
std::vector<std::string> under_strace(const fs::path& dir, const std::vector<std::string>& options) {
  if (run_command({"strace", "-f", "-o", "/dev/null", "true"}, dir).status != 0) return {};
  const char* asan = std::getenv("ASAN_OPTIONS");
  // LeakSanitizer does not work under ptrace, which strace uses. The setting goes after the
  // caller's own options, so it wins over an earlier detect_leaks: "verbosity=1" becomes
  // "verbosity=1:detect_leaks=0".
  std::vector<std::string> words = {
      "env", std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0",
      "strace", "-f", "-qq"};
  words.insert(words.end(), options.begin(), options.end());
  return words;
}
#endif
