// Unit tests of the option routines: upcase_in_place, list_append and the
// settings that parse_options leaves behind on success.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace {

// Writable, stable argument texts, as the platform hands them to main.
class Args {
 public:
  // Takes the pointers in a second pass, once each text has its '\0', because push_back may move
  // the characters. No program name is put in front, so the first word is already an option.
  explicit Args(const std::vector<std::string>& words) {
    storage_.reserve(words.size());
    for (const std::string& word : words) {
      storage_.emplace_back(word.begin(), word.end());
      storage_.back().push_back('\0');
    }
    for (std::vector<char>& text : storage_) pointers_.push_back(text.data());
  }
  int count() const { return static_cast<int>(pointers_.size()); }
  // No null pointer follows the last argument, so a caller must stop at count().
  char** vector() { return pointers_.data(); }
  char* at(std::size_t i) { return pointers_[i]; }

 private:
  std::vector<std::vector<char>> storage_;
  // These point into storage_, so they are valid only as long as this object; a copied Args would
  // still point at the original's texts.
  std::vector<char*> pointers_;
};

// The quotes keep an absent text apart from an empty one: nullptr gives none, while "" gives a
// pair of quotes.
std::string text_or_none(const char* text) {
  return text == nullptr ? "none" : "\"" + std::string(text) + "\"";
}

// One line per run, so that a failing case shows every field at once.
std::string describe(const Settings& s) {
  // The order and spelling of the fields are matched literally by kDefaults and by the expected
  // strings of the cases, so a change here needs the same change there.
  std::string out = "w=" + text_or_none(s.main_wad_file) + " pw=[";
  for (std::size_t i = 0; i < s.pwad_files.size(); ++i)
    out += (i > 0 ? "," : "") + std::string(s.pwad_files[i]);
  out += "] t=" + std::to_string(s.list_texts) + " f=" + std::to_string(s.list_flats) +
         " v=" + std::to_string(s.verbose) + " vl=" + std::to_string(s.verbose_linedefs) +
         " n=" + text_or_none(s.user_level_name) + " e=" + std::to_string(s.episode) +
         " m=" + std::to_string(s.mission) + " o=" + text_or_none(s.textures_list_file);
  return out;
}

const char* const kDefaults = "w=\"DOOM.WAD\" pw=[] t=1 f=1 v=0 vl=0 n=none e=0 m=0 o=none";

}  // namespace

TEST(UpcaseInPlace, ChangesOnlyTheLettersAToZ) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"doom.wad", "DOOM.WAD"},
      {"MiXeD_09-z", "MIXED_09-Z"},
      // The neighbours of the two letter ranges stay as they are.
      {"@[`{AZaz", "@[`{AZAZ"},
      // Bytes from 128 up are not letters, whatever a locale says.
      {"\xe0\xe9\xff\x80q", "\xe0\xe9\xff\x80Q"},
  };
  for (const Case& c : cases) {
    // The parameter is written through, so each input is copied into a buffer of its own with a
    // terminator added.
    std::vector<char> buffer(c.in.begin(), c.in.end());
    buffer.push_back('\0');
    char* result = upcase_in_place(buffer.data());
    EXPECT_EQ(buffer.data(), result);
    EXPECT_EQ(c.out, std::string(buffer.data())) << "input: " << c.in;
  }
}

TEST(UpcaseInPlace, StopsAtTheTerminator) {
  char buffer[] = {'a', 'b', '\0', 'c', 'd', '\0'};
  upcase_in_place(buffer);
  // The explicit length of 5 takes in the bytes behind the inner '\0'. Built from the pointer
  // alone, the string would end after "AB" and a changed "cd" would go unnoticed.
  EXPECT_EQ(std::string("AB\0cd", 5), std::string(buffer, 5));
}

TEST(UpcaseInPlace, AbsentAndEmptyTextsComeBackUnchanged) {
  EXPECT_EQ(nullptr, upcase_in_place(nullptr));
  char empty[] = "";
  EXPECT_EQ(empty, upcase_in_place(empty));
  EXPECT_EQ('\0', empty[0]);
}

TEST(ListAppend, AppendsTheReferencesInOrder) {
  std::vector<const char*> list;
  const char* a = "a.wad";
  const char* b = "b.wad";
  list_append(list, a);
  ASSERT_EQ(1u, list.size());
  list_append(list, b);
  // The same pointer goes in a second time, to show that duplicates are kept.
  list_append(list, a);
  ASSERT_EQ(3u, list.size());
  // The texts themselves, not copies of them.
  EXPECT_EQ(a, list[0]);
  EXPECT_EQ(b, list[1]);
  EXPECT_EQ(a, list[2]);
}

TEST(ParseOptions, SuccessfulCommandLinesFillTheSettings) {
  struct Case {
    std::vector<std::string> args;
    std::string settings;
  };
  // Each case starts from the defaults, and where an option is repeated the last one holds: -texts
  // then +texts ends at t=1. An option that takes one value consumes the next word even if it
  // looks like an option, so {"-o", "-t"} gives o="-t" and leaves t=1, while -file ends its list
  // at a sign. Numbers are read up to the first character that doesn't fit, so " 12abc" gives 12
  // and "x" gives 0. For -32769 the low 16 bits are 65536 - 32769 = 32767.
  const std::vector<Case> cases = {
      {{}, kDefaults},
      {{"-w", "My.Wad"}, "w=\"My.Wad\" pw=[] t=1 f=1 v=0 vl=0 n=none e=0 m=0 o=none"},
      {{"+MAIN", "x.wad"}, "w=\"x.wad\" pw=[] t=1 f=1 v=0 vl=0 n=none e=0 m=0 o=none"},
      {{"-pw", "a.wad", "-file", "b.wad", "c.wad", "-pwad", "d.wad", "+pw", "e.wad"},
       "w=\"DOOM.WAD\" pw=[a.wad,b.wad,c.wad,d.wad,e.wad] t=1 f=1 v=0 vl=0 n=none e=0 m=0 o=none"},
      // A lone sign is -file through the empty short name.
      {{"-", "a.wad", "b.wad", "+", "c.wad"},
       "w=\"DOOM.WAD\" pw=[a.wad,b.wad,c.wad] t=1 f=1 v=0 vl=0 n=none e=0 m=0 o=none"},
      {{"-file", "a.wad", "-t"},
       "w=\"DOOM.WAD\" pw=[a.wad] t=0 f=1 v=0 vl=0 n=none e=0 m=0 o=none"},
      {{"-file", "-t"}, "w=\"DOOM.WAD\" pw=[] t=0 f=1 v=0 vl=0 n=none e=0 m=0 o=none"},
      // -pw takes a value whatever its first character.
      {{"-pw", "-odd.wad", "-pw", "+odd.wad"},
       "w=\"DOOM.WAD\" pw=[-odd.wad,+odd.wad] t=1 f=1 v=0 vl=0 n=none e=0 m=0 o=none"},
      {{"-t", "-f", "+v", "+vl"}, "w=\"DOOM.WAD\" pw=[] t=0 f=0 v=1 vl=1 n=none e=0 m=0 o=none"},
      {{"-texts", "+texts", "-flats", "+flats", "+verbose", "-verbose", "+verbline", "-vl"},
       kDefaults},
      {{"-e", "2", "-m", "7"}, "w=\"DOOM.WAD\" pw=[] t=1 f=1 v=0 vl=0 n=none e=2 m=7 o=none"},
      {{"+episode", "3", "+mission", "+4"},
       "w=\"DOOM.WAD\" pw=[] t=1 f=1 v=0 vl=0 n=none e=3 m=4 o=none"},
      {{"-e", "x", "-m", ""}, kDefaults},
      {{"-e", "-1", "-m", " 12abc"},
       "w=\"DOOM.WAD\" pw=[] t=1 f=1 v=0 vl=0 n=none e=-1 m=12 o=none"},
      // Stored as the low 16 bits: 70000 - 65536, and 65535 as -1.
      {{"-e", "70000", "-m", "65535"},
       "w=\"DOOM.WAD\" pw=[] t=1 f=1 v=0 vl=0 n=none e=4464 m=-1 o=none"},
      {{"-m", "-32769"}, "w=\"DOOM.WAD\" pw=[] t=1 f=1 v=0 vl=0 n=none e=0 m=32767 o=none"},
      {{"-o", "-t"}, "w=\"DOOM.WAD\" pw=[] t=1 f=1 v=0 vl=0 n=none e=0 m=0 o=\"-t\""},
      {{"-O", "Out.TXT", "-txfile", "last.txt"},
       "w=\"DOOM.WAD\" pw=[] t=1 f=1 v=0 vl=0 n=none e=0 m=0 o=\"last.txt\""},
      {{"-n", "", "+NaMe", "My Level"},
       "w=\"DOOM.WAD\" pw=[] t=1 f=1 v=0 vl=0 n=\"My Level\" e=0 m=0 o=none"},
      {{"-n", ""}, "w=\"DOOM.WAD\" pw=[] t=1 f=1 v=0 vl=0 n=\"\" e=0 m=0 o=none"},
      {{"-e", "1", "-EPISODE", "3", "-e", "2"},
       "w=\"DOOM.WAD\" pw=[] t=1 f=1 v=0 vl=0 n=none e=2 m=0 o=none"},
  };
  for (const Case& c : cases) {
    // The parser writes into the shared settings object, so without this reset the values of the
    // previous case would carry over.
    settings = Settings{};
    Args args(c.args);
    parse_options(args.count(), args.vector());
    // The description has to be made while args is alive, since the settings hold pointers into
    // its texts.
    EXPECT_EQ(c.settings, describe(settings)) << "first argument: "
                                              << (c.args.empty() ? "(none)" : c.args[0]);
  }
  // The last Args is gone by now; the reset drops the pointers to its texts before another test
  // can read them.
  settings = Settings{};
}

TEST(ParseOptions, UpcasesOptionWordsOnlyAndKeepsReferences) {
  settings = Settings{};
  Args args({"-o", "out.txt", "-file", "a.wad", "b.wad", "-Pw", "c.wad", "+vErBoSe", "-n",
             "-lower"});
  parse_options(args.count(), args.vector());
  const std::vector<std::string> after = {"-O",    "out.txt", "-FILE",    "a.wad", "b.wad",
                                          "-PW",   "c.wad",   "+VERBOSE", "-N",    "-lower"};
  // Reads the words back through the same pointers the parser was given, so a change made in place
  // shows up. "-lower" keeps its case because it is the value of -n, not an option word.
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], std::string(args.at(i)));
  // The settings point at the argument texts themselves.
  EXPECT_EQ(args.at(1), settings.textures_list_file);
  // Stops the test on a wrong size, before the elements are indexed.
  ASSERT_EQ(3u, settings.pwad_files.size());
  EXPECT_EQ(args.at(3), settings.pwad_files[0]);
  EXPECT_EQ(args.at(4), settings.pwad_files[1]);
  EXPECT_EQ(args.at(6), settings.pwad_files[2]);
  EXPECT_EQ(args.at(9), settings.user_level_name);
  settings = Settings{};
}

TEST(ParseOptions, CountOfZeroOrLessParsesNothing) {
  for (int count : {0, -1}) {
    settings = Settings{};
    Args args({"-t", "-e", "5"});
    parse_options(count, args.vector());
    EXPECT_EQ(kDefaults, describe(settings)) << "count " << count;
    // Were the word even looked at as an option, it would now read "-T".
    EXPECT_EQ("-t", std::string(args.at(0)));
  }
  settings = Settings{};
}

// The forms of other tools, where a program's table asks for them: the
// name upper-cased in place and the value the argument's own text.
TEST(ParseOptionTable, DoubleDashFormsReferToTheArguments) {
  const char* text = nullptr;
  std::vector<const char*> list;
  std::int16_t number = 0, on = 0;
  // The last field of a row is where its result goes. PATCH and FILE share one list, so their
  // files end up in command line order. The row with OPT_END closes the table.
  const OptionSpec table[] = {
      {"", "FORMAT", OPT_TEXT, nullptr, nullptr, &text},
      {"P", "PATCH", OPT_LIST_ONE, nullptr, nullptr, &list},
      {"", "FILE", OPT_LIST_MANY, nullptr, nullptr, &list},
      {"N", "NUMBER", OPT_NUMBER, nullptr, nullptr, &number},
      {"S", "SWITCH", OPT_SWITCH, nullptr, nullptr, &on},
      {nullptr, nullptr, OPT_END, nullptr, nullptr, nullptr},
  };
  // --file=b.wad takes that one file; --file the ones that follow.
  Args args({"--Format=Json=x", "--p", "a.wad", "--file=b.wad", "--n=12", "+s", "--file", "d.wad", "e.wad"});
  parse_option_table(table, print_usage, args.count(), args.vector(), nullptr, true);
  EXPECT_EQ(std::string("--FORMAT=Json=x"), args.at(0));
  // "--FORMAT=" is 9 characters long, so the value starts right behind the first '=' and is
  // "Json=x", its own '=' included.
  EXPECT_EQ(args.at(0) + 9, text);
  ASSERT_EQ(4u, list.size());
  EXPECT_EQ(args.at(2), list[0]);
  // Skips the 7 characters of "--file=" within the same argument, which leaves "b.wad".
  EXPECT_EQ(args.at(3) + 7, list[1]);
  EXPECT_EQ(args.at(7), list[2]);
  EXPECT_EQ(args.at(8), list[3]);
  EXPECT_EQ(12, number);
  EXPECT_EQ(1, on);
}
