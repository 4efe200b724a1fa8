// The option table, the parser that fills the settings, and the usage text.
#include "options.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "console.h"

// Turns command-line words into typed writes through the target pointers of an option table's
// rows. parse_options passes this program's table and usage text to parse_option_table, which
// takes the words from left to right: find_option picks the row, and the row's type decides how
// many further words are used and what target is written as. A later number, text or switch
// replaces an earlier one, while lists grow. Text and list values stay pointers into argv, so argv
// must outlive the settings.
Settings settings;

// A row's type must agree with what its target points to, since the parser casts the void pointer
// by type alone and nothing checks it. PW and FILE share one vector, so files given by either keep
// their command-line order.
const OptionSpec option_table[] = {
    {"W", "MAIN", OPT_TEXT, "Main WAD file", nullptr, &settings.main_wad_file},
    {"PW", "PWAD", OPT_LIST_ONE, "Patch WAD file", nullptr, &settings.pwad_files},
    {"", "FILE", OPT_LIST_MANY, "Patch WAD file", nullptr, &settings.pwad_files},
    {"T", "TEXTS", OPT_SWITCH, "List wall textures", "List no wall textures", &settings.list_texts},
    {"F", "FLATS", OPT_SWITCH, "List flats", "List no flats", &settings.list_flats},
    {"V", "VERBOSE", OPT_SWITCH, "Verbose lists", nullptr, &settings.verbose},
    {"VL", "VERBLINE", OPT_SWITCH, "Verbose lists w/ LineDefs", nullptr, &settings.verbose_linedefs},
    {"N", "NAME", OPT_TEXT, "User level name", nullptr, &settings.user_level_name},
    {"E", "EPISODE", OPT_NUMBER, "Episode number", nullptr, &settings.episode},
    {"M", "MISSION", OPT_NUMBER, "Mission number", nullptr, &settings.mission},
    {"O", "TXFILE", OPT_TEXT, "Textures output file", nullptr, &settings.textures_list_file},
    {nullptr, nullptr, OPT_END, nullptr, nullptr, nullptr},
};

char* upcase_in_place(char* text) {
  if (text == nullptr) return text;
  for (char* p = text; *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  return text;
}

// Only text is folded, so a capital in word could never match. A text that ends early differs at
// its terminator, which stops the loop before it reads further.
bool is_word(const char* text, const char* word) {
  for (; *word != '\0'; ++text, ++word) {
    const char c = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text - 'A' + 'a') : *text;
    if (c != *word) return false;
  }
  // Refuses a text that merely begins with the word, as "wadx" does for "wad".
  return *text == '\0';
}

void list_append(std::vector<const char*>& list, const char* text) {
  list.push_back(text);
}

static bool is_option_word(const char* arg) {
  return arg[0] == '-' || arg[0] == '+';
}

// atoi's reading of a number, defined for every input: digits beyond the
// range of int saturate instead of overflowing.
static int to_number(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  // One sign at most is taken: "+-5" stops at the second sign and gives 0, as does a text without
  // digits.
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // The cap is one above INT_MAX so that -2147483648 can still be reached: "-99999999999" is
    // held at 2147483648 and negated to INT_MIN, while the same digits without a sign are cut to
    // 2147483647 below. Capping at each digit also keeps the multiplication by 10 within long
    // long.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

int option_number(const char* text) {
  return to_number(text);
}

void parse_options(int argc, char** argv) {
  parse_option_table(option_table, print_usage, argc, argv);
}

// The row of the option name, the text from name up to its end or to the
// first '=' (length letters); nullptr when no row has it.
static const OptionSpec* find_option(const OptionSpec* table, const char* name, std::size_t length) {
  // Stops at the end row before its null names could reach strlen.
  for (const OptionSpec* option = table; option->type != OPT_END; ++option) {
    // Lengths are compared first, so "V" does not match "VL", and name need not end where the
    // option's name does. The first matching row wins.
    for (const char* row_name : {option->short_name, option->long_name})
      if (std::strlen(row_name) == length && std::strncmp(name, row_name, length) == 0) return option;
  }
  return nullptr;
}

void parse_option_table(const OptionSpec* table, void (*usage)(std::FILE*), int argc,
                        char** argv, const char* stray_hint, bool double_dash) {
  int i = 0;
  while (i < argc) {
    char* word = argv[i++];
    if (!is_option_word(word)) {
      if (stray_hint != nullptr)
        fatal_error("options must start with '-' or '+': \"%s\" %s", word, stray_hint);
      fatal_error("options must start with '-' or '+'");
    }
    // --NAME=VALUE: the name upper-cased, the value as given.
    const bool dashes = double_dash && word[0] == '-' && word[1] == '-';
    // Without two dashes an '=' is not split off and stays part of the name looked up.
    char* value_in_word = dashes ? std::strchr(word, '=') : nullptr;
    if (value_in_word == nullptr) {
      upcase_in_place(word);
    } else {
      // Stops at the '=' so that a file name after it keeps its case.
      for (char* c = word; c != value_in_word; ++c)
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
      ++value_in_word;
    }
    // Tested before the table, so no row can take over these words. Options to the left have
    // already been applied and echoed.
    if (std::strcmp(word, "-?") == 0 || std::strcmp(word, "-H") == 0 ||
        std::strcmp(word, "-HELP") == 0 || (dashes && std::strcmp(word, "--HELP") == 0)) {
      usage(stdout);
      KARVEL_EXIT(0);
    }

    const char* name = word + (dashes ? 2 : 1);
    // value_in_word is already past the '=', hence the 1: in "--FILE=a.wad" the name starts at 2
    // and the value at 7, giving 7 - 1 - 2 = 4.
    const std::size_t name_length =
        value_in_word != nullptr ? static_cast<std::size_t>(value_in_word - 1 - name) : std::strlen(name);
    // An empty name would match a row whose short name is "", so a bare "--" is refused before the
    // lookup.
    const OptionSpec* option = dashes && name_length == 0 ? nullptr : find_option(table, name, name_length);
    // Two dashes name no switch, and give a value only to a row that takes one.
    if (option == nullptr || (dashes && option->type == OPT_SWITCH) ||
        (value_in_word != nullptr && option->type == OPT_PRINT))
      fatal_error("invalid argument: \"%s\"", word);

    // This guards the argv[i++] in next_value, which has no bounds check of its own.
    if (option->type != OPT_SWITCH && option->type != OPT_PRINT && value_in_word == nullptr &&
        i >= argc)
      fatal_error("missing argument after \"%s\"", word);
    // Takes the next word whatever it begins with, so "-e -1" reads -1. It advances i, so a case
    // must call it just once.
    const auto next_value = [&]() -> char* { return value_in_word != nullptr ? value_in_word : argv[i++]; };

    switch (option->type) {
      case OPT_SWITCH: {
        const bool on = word[0] == '+';
        *static_cast<std::int16_t*>(option->target) = on ? 1 : 0;
        const char* echo = on ? option->on_text : option->off_text;
        if (echo != nullptr) print_message("%s.\n", echo);
        break;
      }
      case OPT_NUMBER: {
        const int number = to_number(next_value());
        *static_cast<std::int16_t*>(option->target) = static_cast<std::int16_t>(number);
        if (option->on_text != nullptr) print_message("%s: %d.\n", option->on_text, number);
        break;
      }
      case OPT_TEXT: {
        const char* value = next_value();
        *static_cast<const char**>(option->target) = value;
        if (option->on_text != nullptr) print_message("%s: %s.\n", option->on_text, value);
        break;
      }
      case OPT_LIST_ONE: {
        const char* value = next_value();
        list_append(*static_cast<std::vector<const char*>*>(option->target), value);
        if (option->on_text != nullptr) print_message("%s: %s.\n", option->on_text, value);
        break;
      }
      case OPT_LIST_MANY:
        if (value_in_word != nullptr) {
          list_append(*static_cast<std::vector<const char*>*>(option->target), value_in_word);
          if (option->on_text != nullptr) print_message("%s: %s.\n", option->on_text, value_in_word);
          break;
        }
        // The option word that ends the list is not consumed; the outer loop reads it next. When
        // it follows at once, nothing is appended and that is no error.
        while (i < argc && !is_option_word(argv[i])) {
          const char* value = argv[i++];
          list_append(*static_cast<std::vector<const char*>*>(option->target), value);
          if (option->on_text != nullptr) print_message("%s: %s.\n", option->on_text, value);
        }
        break;
      case OPT_PRINT:
        (*static_cast<PrintRoutine*>(option->target))(stdout);
        KARVEL_EXIT(0);
      case OPT_END:
        break;
    }
  }
}

void print_usage(std::FILE* out) {
  static const char usage[] =
      "Usage:\n"
      "karvel [-w <main_wad_file>] [-pw <pwad_file>] [-file <pwad_files>...] [-t] [-f]\n"
      "       [+v[l]] [-n <name>] -e <episode> -m <mission> -o <Textures_list_file>\n"
      "   -w    Gives the name of the main WAD file (also -main)  Default is DOOM.WAD\n"
      "   -pw   To add one patch WAD file to be loaded; may be repeated (also -pwad)\n"
      "   -file To add a list of patch WAD files to be loaded\n"
      "   -t    Specifies not to list wall textures (also -texts) Default is +t\n"
      "   -f    Specifies not to list flats (also -flats)         Default is +f\n"
      "   +v    Specifies verbose lists, ie. incl. sidedefs/sectors (also +verbose)\n"
      "   +vl   Specifies +verbose including linedefs for sidedefs (also +verbline)\n"
      "   -n    Defines the user level name (also -name)\n"
      "   -e    Gives the episode number (also -episode); required\n"
      "   -m    Gives the mission number (also -mission); required\n"
      "   -o    Gives the name of the output Textures file (also -txfile); required\n"
      "Put a '+' instead of a '-' before boolean options to reverse their effect\n";
  // sizeof counts the array's closing null character, which must not be written out.
  write_out(out, usage, sizeof usage - 1);
}
