// The run sequence, the banner and fatal_error.
#include "app.h"

#include <cstdarg>
#include <cstdlib>
#include <new>

#include "level.h"
#include "options.h"
#include "texlist.h"
#include "wad.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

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

void exit_program(int status) {
#ifdef _WIN32
  restore_console();
#endif
  std::exit(status);
}

static void out_of_memory() {
  fatal_error("out of memory");
}

void run_program(int argc, char** argv) {
#ifdef _WIN32
  set_up_console();
#endif
  std::set_new_handler(out_of_memory);
  print_banner(stdout);
  parse_options(argc - 1, argv + 1);
  load_main_wad(settings.main_wad_file);
  for (const char* path : settings.pwad_files) load_patch_wad(path);
  prune_wad_files();
  write_textures_list();
  release_wad_data();
  KARVEL_EXIT(0);
}

void print_banner(std::FILE* out) {
  std::fprintf(out, "KARVEL: Quarnel, ver %s\n", app_version);
  std::fputs("Lists the wall textures and flats that a DOOM or Heretic level uses.\n", out);
  std::fputs("Written for level designers; free to use and share.\n\n", out);
}

void fatal_error(const char* format, ...) {
  // A failure while releasing (memory, say) must not release twice.
  static bool releasing = false;
  std::fputs("\nProgram Error: *** ", stdout);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fputs(" ***\n", stdout);
  if (!releasing) {
    releasing = true;
    free_level();
    release_wad_data();
    releasing = false;
  }
  KARVEL_EXIT(1);
}
