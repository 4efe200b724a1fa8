// The entry point's run sequence, the banner and the one way out on error.
#ifndef KARVEL_APP_H
#define KARVEL_APP_H

#include <cstddef>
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

// What every run does first: on Windows, the console set up for UTF-8; and
// running out of memory made a fatal error.
void start_program();

void print_banner(std::FILE* out);

// Where the program's console text goes and how an error ends it. karvel
// sends everything to standard output and ends an error with status 1; a
// program that reports on standard output (karvel-check) silences the
// messages and sends warnings and the error frame elsewhere.
extern std::FILE* message_out;  // banner, echoes, loading messages; nullptr: none
extern std::FILE* warning_out;  // warnings that do not stop the run
extern std::FILE* error_out;    // fatal_error's frame
extern int error_status;        // fatal_error's exit status

// Writes the bytes to the stream; on Windows to a console as UTF-16, so that
// names outside ASCII show as themselves.
void write_out(std::FILE* out, const char* text, std::size_t length);
void print_out(std::FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// print_out on message_out, when there is one.
void print_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// print_out on warning_out.
void print_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints "\nProgram Error: *** <message> ***" on error_out, releases the level
// and the WAD data, and exits with error_status.
[[noreturn]] void fatal_error(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

#endif
