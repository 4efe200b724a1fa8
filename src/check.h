// check: karvel-check's option table and usage text, and its run: the WAD
// files read as the engine reads them, the texture data and then every
// level checked, or +ship and +unused listed, and the exit status. It owns
// karvel-check's settings. It may call datacheck, levelcheck, findings,
// baseline, ship, gamedata, texdefs, level, options, wad and console.
#ifndef KARVEL_CHECK_H
#define KARVEL_CHECK_H

#include <cstdio>

struct OptionSpec;

extern const OptionSpec check_option_table[];

void print_check_usage(std::FILE* out);

// The console as karvel-check uses it: findings alone on standard output,
// warnings and the error frame on standard error, errors ending with status 2.
void use_check_console();

// Checks what the engine needs of the texture data, then every level of the
// WAD files as the engine finds them, or the one that -e and -m give; ends
// the process with status 0 when nothing was found, 1 when something was, 2
// on an error, a missing patch WAD or a level that could not be read.
[[noreturn]] void run_check(int argc, char** argv);

#endif
