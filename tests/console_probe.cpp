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
  UINT during = 0;  // 0 when karvel ended before it was looked at
  UINT after = 0;
};

// karvel's standard output goes to NUL; the console stays its console.
Run run(const std::string& command_line, DWORD look_after_ms) {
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
  if (look_after_ms != 0 && WaitForSingleObject(pi.hProcess, look_after_ms) == WAIT_TIMEOUT)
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
    DWORD look_after_ms;
  };
  const std::vector<Case> cases = {
      {"complete run", "-w probe.wad -e 1 -m 1 -o probe.txt", 0},
      {"help", "-?", 0},
      {"error", "-w absent.wad -e 1 -m 1 -o probe.txt", 0},
      {"while reading", std::string("-w \"") + argv[2] + "\" -e 1 -m 1 -o probe.txt", 2000},
  };
  for (const Case& c : cases) {
    const Run r = run(karvel + c.args, c.look_after_ms);
    std::fprintf(report, "%s: status %lu", c.name, r.status);
    if (c.look_after_ms != 0) std::fprintf(report, ", during %u", r.during);
    std::fprintf(report, ", after %u\n", r.after);
  }
  return std::fclose(report) == 0 ? 0 : 2;
}
