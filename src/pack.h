// pack: karvel-pack's option table and usage text, and its run: the WAD
// files read as the engine reads them, the levels that the patch WADs bring
// and what they need, and one patch WAD written that holds those levels, the
// wall textures, patches and flats that they need from the patch WADs, and
// the patch WADs' other lumps. It owns karvel-pack's settings. It may call
// wadwrite, ship, gamerules, texdefs, gamedata, level, options, wad, storage
// and console.
#ifndef KARVEL_PACK_H
#define KARVEL_PACK_H

#include <cstdio>

struct OptionSpec;

extern const OptionSpec pack_option_table[];

void print_pack_usage(std::FILE* out);

// The console as karvel-pack uses it: nothing on standard output but the
// usage text and the version, warnings, the summary and the error frame on
// standard error, errors ending with status 2.
void use_pack_console();

// Writes the patch WAD of -o and ends the process with status 0; 2 on an
// error (nothing written then, the file at -o as it was) or when a level
// could not be read for what it needs (written all the same).
[[noreturn]] void run_pack(int argc, char** argv);

#endif
