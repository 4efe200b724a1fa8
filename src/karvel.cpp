// karvel's run sequence and banner.
#include "karvel.h"

#include "console.h"
#include "options.h"
#include "texlist.h"
#include "wad.h"

// Runs the program as one straight sequence that ends the process: options come first because
// settings then names the WAD files, the main file loads before the patches, and the list is
// written before their data is released.
void run_program(int argc, char** argv) {
  start_program();
  if (message_out != nullptr) print_banner(message_out);
  parse_options(argc - 1, argv + 1);
  load_main_wad(settings.main_wad_file);
  for (const char* path : settings.pwad_files) load_patch_wad(path);
  prune_wad_files();
  write_textures_list();
  release_wad_data();
  KARVEL_EXIT(0);
}

void print_banner(std::FILE* out) {
  print_out(out,
            "KARVEL: Quarnel, ver %s\n"
            "Lists the wall textures and flats that a DOOM or Heretic level uses.\n"
            "Written for level designers; free to use and share.\n\n",
            app_version);
}
