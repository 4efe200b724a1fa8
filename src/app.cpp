// The run sequence, the banner and fatal_error.
#include "app.h"

#include <cstdarg>
#include <cstdlib>
#include <new>

#include "level.h"
#include "options.h"
#include "texlist.h"
#include "wad.h"

static void out_of_memory() {
  fatal_error("out of memory");
}

void run_program(int argc, char** argv) {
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
