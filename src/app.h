// The entry point's run sequence, the banner and the one way out on error.
#ifndef KARVEL_APP_H
#define KARVEL_APP_H

#include <cstdio>

// The build passes the project's version (CMakeLists.txt).
#ifndef KARVEL_VERSION
#error "KARVEL_VERSION is not defined"
#endif
constexpr const char* app_version = KARVEL_VERSION;

// How the program ends the process: exit_program. A build that runs the
// program inside another one, the fuzz target, defines KARVEL_EXIT as the
// name of its own function, which must not return.
#ifdef KARVEL_EXIT
[[noreturn]] void KARVEL_EXIT(int status);
#else
#define KARVEL_EXIT exit_program
#endif

// Gives the console back the code page the user had (Windows) and ends the
// process through std::exit.
[[noreturn]] void exit_program(int status);

// Runs the whole program once; ends the process with status 0 or 1.
[[noreturn]] void run_program(int argc, char** argv);

void print_banner(std::FILE* out);

// Prints "\nProgram Error: *** <message> ***", releases the level and the WAD
// data, and exits with status 1.
[[noreturn]] void fatal_error(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

#endif
