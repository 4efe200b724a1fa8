// karvel: the program's run sequence and its banner. It owns no data of its
// own; it runs, in their order, the options, the loading of the WAD files and
// the listing. It may call options, wad, texlist and console.
#ifndef KARVEL_KARVEL_H
#define KARVEL_KARVEL_H

#include <cstdio>

// Runs the whole program once; ends the process with status 0 or 1.
[[noreturn]] void run_program(int argc, char** argv);

void print_banner(std::FILE* out);

#endif
