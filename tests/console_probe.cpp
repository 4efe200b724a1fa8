// Windows: runs karvel in this process's console as a shell would, and reports
// the console's output code page while karvel runs and after it has ended.
// console_probe <karvel.exe> <blocking file> <report>: the blocking file is one
// whose read does not return for some seconds (a FIFO that console_code_page.sh
// holds). The report goes to a file: the console's own output is full of
// terminal control sequences.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.h"
#include "support.h"

namespace {

constexpr UINT user_code_page = 850;

struct Run {
  DWORD status = 0;
  UINT during = 0;  // the last code page seen while karvel ran; 0 when none was
  UINT after = 0;
};

// karvel's standard output goes to NUL; the console stays its console.
// With watch, the code page is looked at every 50 ms while karvel runs, until
// it is UTF-8: a loaded machine may take seconds to start karvel.
Run run(const std::string& command_line, bool watch) {
  Run r;
  SetConsoleOutputCP(user_code_page);
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &sa, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdOutput = si.hStdError = nul;
  PROCESS_INFORMATION pi{};
  std::wstring line = wide(command_line);
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "cannot start %s (error %lu)\n", command_line.c_str(), GetLastError());
    std::exit(2);
  }
  while (watch && r.during != CP_UTF8 && WaitForSingleObject(pi.hProcess, 50) == WAIT_TIMEOUT)
    r.during = GetConsoleOutputCP();
  WaitForSingleObject(pi.hProcess, INFINITE);
  GetExitCodeProcess(pi.hProcess, &r.status);
  r.after = GetConsoleOutputCP();
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(nul);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: console_probe <karvel.exe> <blocking file> <report>\n");
    return 2;
  }
  if (GetConsoleOutputCP() == 0) {
    std::fprintf(stderr, "console_probe: no console\n");
    return 2;
  }
  std::FILE* report = std::fopen(argv[3], "w");
  if (report == nullptr) {
    std::fprintf(stderr, "console_probe: cannot write %s\n", argv[3]);
    return 2;
  }
  write_wad("probe.wad", "IWAD", level_lumps("E1M1", room("STARTAN3", "FLOOR4_8")));
  const std::string karvel = std::string("\"") + argv[1] + "\" ";
  struct Case {
    const char* name;
    std::string args;
    bool watch;
  };
  const std::vector<Case> cases = {
      {"complete run", "-w probe.wad -e 1 -m 1 -o probe.txt", false},
      {"help", "-?", false},
      {"error", "-w absent.wad -e 1 -m 1 -o probe.txt", false},
      {"while reading", std::string("-w \"") + argv[2] + "\" -e 1 -m 1 -o probe.txt", true},
  };
  for (const Case& c : cases) {
    const Run r = run(karvel + c.args, c.watch);
    std::fprintf(report, "%s: status %lu", c.name, r.status);
    if (c.watch) std::fprintf(report, ", during %u", r.during);
    std::fprintf(report, ", after %u\n", r.after);
  }
  return std::fclose(report) == 0 ? 0 : 2;
}
