// console: the program's console text and warnings, the version text, the
// start and end of the process, and fatal_error, the one way out on error.
// It owns where the text goes and the release routines that fatal_error runs.
// It calls no other module: the modules that own data register their release
// routines with it, so every module may call it.
#ifndef KARVEL_CONSOLE_H
#define KARVEL_CONSOLE_H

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

// What every run does first: on Windows, the console set up for UTF-8; and
// running out of memory made a fatal error.
void start_program();

// Where the program's console text goes and how an error ends it. karvel
// sends everything to standard output and ends an error with status 1; a
// program that reports on standard output (karvel-check) silences the
// messages and sends warnings and the error frame elsewhere.
extern std::FILE* message_out;  // banner, echoes, loading messages; nullptr: none
extern std::FILE* warning_out;  // warnings that do not stop the run
extern std::FILE* error_out;    // fatal_error's frame
// Cautions about what a result means (a list that may mislead), which must
// stay out of karvel's standard output, which scripts read: standard error.
extern std::FILE* caution_out;
extern int error_status;        // fatal_error's exit status

// Set by a program whose standard output is its result (karvel-check): a
// write to it that failed, or its last flush, ends the run with the framed
// "error writing to standard output" and error_status, never with a status
// that says the output is whole.
extern bool standard_output_is_result;

// When standard_output_is_result is set: ends the run as above if a write
// to standard output has failed.
void check_standard_output();

// The console of a program whose standard output is its result: no
// messages, warnings and the error frame on standard error, an error ending
// with status 2, standard output checked.
void use_result_console();

// Writes the bytes to the stream; on Windows to a console as UTF-16, so that
// names outside ASCII show as themselves.
void write_out(std::FILE* out, const char* text, std::size_t length);
void print_out(std::FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// print_out on message_out, when there is one.
void print_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// print_out on warning_out.
void print_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// print_out on caution_out, after what message_out holds, so that a console
// shows the two in order.
void print_caution(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The data that fatal_error releases, in the order it releases it: the level
// first, then karvel-check's texture definitions and game directory, all of
// which refer into the WAD data, then the WAD data; last the WAD file being
// written, whose unfinished file is removed.
enum ReleaseStep : int {
  RELEASE_LEVEL = 0,
  RELEASE_DEFINITIONS = 1,
  RELEASE_GAME_DATA = 2,
  RELEASE_WAD_DATA = 3,
  RELEASE_WAD_OUTPUT = 4,
  RELEASE_STEPS = 5,
};

// Gives fatal_error the routine that releases one step's data. The module
// that owns the data calls it from a static initialiser, so that it is in
// place before anything can fail, once per process however many runs the
// process makes. The routine must be safe in every state a failure leaves.
void at_fatal_error(ReleaseStep step, void (*release)());

// Prints "\nProgram Error: *** <message> ***" on error_out, runs the
// registered release routines in step order, and exits with error_status.
[[noreturn]] void fatal_error(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

#endif
