// options: the option table, its parser, the settings it fills and the usage
// text. It owns the Settings. It may call console.
#ifndef KARVEL_OPTIONS_H
#define KARVEL_OPTIONS_H

#include <cstdint>
#include <cstdio>
#include <vector>

enum OptionType : std::int32_t {
  OPT_SWITCH = 0,     // no value: 1 for '+', 0 for '-'
  OPT_NUMBER = 1,     // the next argument, as a decimal number
  OPT_TEXT = 2,       // the next argument, by reference
  OPT_LIST_ONE = 3,   // the next argument, appended to a list
  OPT_LIST_MANY = 4,  // every following argument up to the next option word
  OPT_END = 5,        // ends the table; never matches
  OPT_PRINT = 6,      // no value: prints through the function that target points to, ends with 0
};

// What an OPT_PRINT row's target points to.
using PrintRoutine = void (*)(std::FILE*);

struct OptionSpec {
  const char* short_name;  // upper case, no sign; may be ""
  const char* long_name;
  OptionType type;
  const char* on_text;     // echo of '+' for a switch, label of the value otherwise
  const char* off_text;    // echo of '-' for a switch
  void* target;            // std::int16_t, const char*, std::vector<const char*> or PrintRoutine
};

struct Settings {
  const char* main_wad_file = "DOOM.WAD";
  std::vector<const char*> pwad_files;  // command-line order; empty when none
  std::int16_t list_texts = 1;
  std::int16_t list_flats = 1;
  std::int16_t verbose = 0;
  std::int16_t verbose_linedefs = 0;
  const char* user_level_name = nullptr;
  std::int16_t episode = 0;
  std::int16_t mission = 0;
  const char* textures_list_file = nullptr;
};

extern Settings settings;
extern const OptionSpec option_table[];

// Fills the settings from the arguments after the program's name, echoing
// each option. Ends the process after a help request or a bad argument.
void parse_options(int argc, char** argv);
// The same parser over another program's table (its last row OPT_END) and
// usage text. stray_hint, when given, follows the argument that is no option
// in its error, which then names it. With double_dash, the forms of other
// command-line tools as well: --help, --NAME VALUE and --NAME=VALUE for a
// row that takes a value (--file=FILE takes the one), --NAME for a row that
// prints; never for a switch, whose sign is its value.
void parse_option_table(const OptionSpec* table, void (*usage)(std::FILE*), int argc,
                        char** argv, const char* stray_hint = nullptr, bool double_dash = false);

void print_usage(std::FILE* out);

// A number as the parser reads an OPT_NUMBER value: atoi's reading, defined
// for every input.
int option_number(const char* text);

// Appends the reference itself, not a copy.
void list_append(std::vector<const char*>& list, const char* text);

// Whether the text is the word (lower case), its letters in any case.
bool is_word(const char* text, const char* word);

// Upper-cases the letters a to z in place; returns its argument.
char* upcase_in_place(char* text);

#endif
