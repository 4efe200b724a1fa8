// check: karvel-check's option table and usage text, the checks of the
// texture data and of one level, and the run over the levels of a WAD. It
// owns karvel-check's settings and findings. It may call gamedata,
// gamerules, ship, texdefs, level, options, wad, storage and console.
#ifndef KARVEL_CHECK_H
#define KARVEL_CHECK_H

#include <cstdint>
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

// Checks the loaded level, named by its marker, and prints its findings on
// standard output; returns how many there were.
std::int64_t check_level(const char* level_name);

// The name in an 8-byte field, up to its first NUL, between double quotes:
// a byte that is not printable ASCII is written \xNN, a " or \ after a \.
const char* quoted_name(const char* field, char (&text)[36]);

#endif
