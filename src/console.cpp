// The console text, the start and end of the process, and fatal_error.
#include "console.h"

#include <cstdarg>
#include <cstdlib>
#include <new>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <io.h>

// All the program's text is UTF-8 (the manifest makes it the process's code
// page), so the console shows file names and -n texts readably only in its
// UTF-8 code page. That belongs to the console, which the shell shares: the
// user's code page is given back when the program ends.
static UINT user_output_code_page = 0;

static void restore_console() {
  if (user_output_code_page != 0) SetConsoleOutputCP(user_output_code_page);
}

// Ctrl+C and Ctrl+Break end the process without exit_program.
static BOOL WINAPI on_console_break(DWORD) {
  restore_console();
  return FALSE;  // the next handler, the system's, ends the process
}

static void set_up_console() {
  const UINT code_page = GetConsoleOutputCP();  // 0 when there is no console
  if (code_page == 0 || code_page == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  user_output_code_page = code_page;
  SetConsoleCtrlHandler(on_console_break, TRUE);
}
#endif

std::FILE* message_out = stdout;
std::FILE* warning_out = stdout;
std::FILE* error_out = stdout;
std::FILE* caution_out = stderr;
int error_status = 1;
bool standard_output_is_result = false;
static bool ending_on_error = false;  // fatal_error's frame is written

void use_result_console() {
  message_out = nullptr;
  warning_out = stderr;
  error_out = stderr;
  error_status = 2;
  standard_output_is_result = true;
}

void check_standard_output() {
  if (standard_output_is_result && std::ferror(stdout) != 0)
    fatal_error("error writing to standard output");
}

#ifdef _WIN32
// A console takes text as UTF-16: the runtime's own console path re-encodes
// the UTF-8 bytes as if they were in another code page. A pipe or a file
// gets the bytes as they are.
static bool is_console(std::FILE* out) {
  const int fd = _fileno(out);
  if (fd < 0) return false;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Returns false when the text could not be given to the console, which then
// gets the bytes.
static bool write_console(std::FILE* out, const char* text, std::size_t length) {
  if (length == 0) return true;
  if (length > 0x7FFFFFFF) return false;
  const int bytes = static_cast<int>(length);
  const int units = MultiByteToWideChar(CP_UTF8, 0, text, bytes, nullptr, 0);
  if (units <= 0) return false;
  // malloc rather than new: running out of memory here must not re-enter
  // fatal_error through the new handler.
  wchar_t* wide = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * static_cast<std::size_t>(units)));
  if (wide == nullptr) return false;
  MultiByteToWideChar(CP_UTF8, 0, text, bytes, wide, units);
  std::fflush(out);
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(out)));
  int done = 0;
  while (done < units) {
    DWORD n = 0;
    const int chunk = units - done < 16384 ? units - done : 16384;
    if (!WriteConsoleW(handle, wide + done, static_cast<DWORD>(chunk), &n, nullptr) || n == 0) break;
    done += static_cast<int>(n);
  }
  std::free(wide);
  // Nothing shown: the bytes go the runtime's way instead.
  return done > 0;
}
#endif

void write_out(std::FILE* out, const char* text, std::size_t length) {
#ifdef _WIN32
  if (is_console(out) && write_console(out, text, length)) return;
#endif
  std::fwrite(text, 1, length, out);
}

__attribute__((format(printf, 2, 0)))
static void vprint_out(std::FILE* out, const char* format, va_list args) {
#ifdef _WIN32
  if (is_console(out)) {
    char small[1024];
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
      write_out(out, small, static_cast<std::size_t>(n));
    } else if (n >= 0) {
      char* large = static_cast<char*>(std::malloc(static_cast<std::size_t>(n) + 1));
      if (large != nullptr) std::vsnprintf(large, static_cast<std::size_t>(n) + 1, format, again);
      if (large != nullptr) write_out(out, large, static_cast<std::size_t>(n));
      else write_out(out, small, sizeof small - 1);
      std::free(large);
    }
    va_end(again);
    return;
  }
#endif
  std::vfprintf(out, format, args);
}

void print_out(std::FILE* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprint_out(out, format, args);
  va_end(args);
}

void print_message(const char* format, ...) {
  if (message_out == nullptr) return;
  va_list args;
  va_start(args, format);
  vprint_out(message_out, format, args);
  va_end(args);
}

void print_warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprint_out(warning_out, format, args);
  va_end(args);
}

void print_caution(const char* format, ...) {
  if (message_out != nullptr) std::fflush(message_out);
  va_list args;
  va_start(args, format);
  vprint_out(caution_out, format, args);
  va_end(args);
}

void exit_program(int status) {
  // After an error's frame its own status stands; any other end, status 2
  // for a skipped file included, is first checked.
  if (standard_output_is_result && !ending_on_error &&
      (std::fflush(stdout) != 0 || std::ferror(stdout) != 0))
    fatal_error("error writing to standard output");
#ifdef _WIN32
  restore_console();
#endif
  std::exit(status);
}

static void out_of_memory() {
  fatal_error("out of memory");
}

void start_program() {
#ifdef _WIN32
  set_up_console();
#endif
  std::set_new_handler(out_of_memory);
}

// Constant-initialised, so that the static initialisers of other modules may
// register before this module's own dynamic initialisation has run.
static void (*release_routines[RELEASE_STEPS])() = {};

void at_fatal_error(ReleaseStep step, void (*release)()) {
  release_routines[step] = release;
}

void fatal_error(const char* format, ...) {
  // A failure while releasing (memory, say) must not release twice.
  static bool releasing = false;
  print_out(error_out, "\nProgram Error: *** ");
  va_list args;
  va_start(args, format);
  vprint_out(error_out, format, args);
  va_end(args);
  print_out(error_out, " ***\n");
  if (!releasing) {
    releasing = true;
    for (void (*release)() : release_routines) {
      if (release != nullptr) release();
    }
    releasing = false;
  }
  ending_on_error = true;
  KARVEL_EXIT(error_status);
}
