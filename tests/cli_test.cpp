// The command line as a user meets it: the real executable, its whole
// standard output and its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.h"
#include "support.h"

namespace {

// Runs the real program with chosen argument lists and compares its entire standard output, exit
// status and standard error with expected values. Most tests are tables of cases: help(), bad()
// and accepted() turn arguments and expected echoes into a case, and expect_runs() runs each case
// in a new directory that holds no WAD. Tests that need a level write their own DOOM.WAD first and
// also read back the list file. The last two tests start the program through a shell that lowers a
// resource limit, and are left out on Windows.
struct CliCase {
  std::vector<std::string> args;
  std::string out;  // everything after the banner, platform line ends included
  int status;
};

// Compared character for character, so a change to the program's usage text must be repeated here.
// The line ends are plain \n; the cases pass the text through eol() before comparing.
const char* const kUsage =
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

// Echoes, then the usage text and status 0.
CliCase help(std::vector<std::string> args, const std::string& echoes = "") {
  return {std::move(args), eol(echoes + kUsage), 0};
}

// Echoes, then the framed option error and status 1.
CliCase bad(std::vector<std::string> args, const std::string& message,
            const std::string& echoes = "") {
  // The framed message is joined on outside eol(), so framed() must already return it with the
  // platform's line ends. The same holds wherever a framed error is expected below.
  return {std::move(args), eol(echoes) + framed(message), 1};
}

// The options are accepted; with no DOOM.WAD in the directory the run
// then stops at the main WAD.
CliCase accepted(std::vector<std::string> args, const std::string& echoes = "") {
  // The "Loading" line is the proof that every option was read without complaint. Status 1 comes
  // from the main WAD that cannot be opened, not from the options. This fits only cases that keep
  // the default main WAD name; those that give -w or -main spell out their result themselves.
  return {std::move(args),
          eol(echoes + "Loading main WAD file: DOOM.WAD...\n") +
              framed("error opening \"DOOM.WAD\""),
          1};
}

// The brackets mark where each argument begins and ends, so an empty argument shows as [] and one
// with blanks in it stays recognisable in a failure message.
std::string describe(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += "[" + a + "] ";
  return s;
}

void expect_runs(const std::vector<CliCase>& cases) {
  for (const CliCase& c : cases) {
    // Names the failing command line, since all cases of a table share the same checks below.
    SCOPED_TRACE("karvel " + describe(c.args));
    // A new directory for each case keeps DOOM.WAD absent, which accepted() depends on.
    TempDir dir;
    const RunResult r = run_karvel(c.args, dir.path);
    EXPECT_FALSE(r.timed_out);
    // The banner is put in front here, so a case must not include it in its own text.
    EXPECT_EQ(banner() + c.out, r.out);
    EXPECT_EQ(c.status, r.status);
    // Errors are expected on standard output, as part of c.out; standard error stays empty even
    // when the status is 1.
    EXPECT_EQ("", r.err);
  }
}

}  // namespace

// The word is matched whatever its letter case. Status 0 is expected even where the rest of the
// line would be an error by itself: "-verb" is an invalid word and a final "-o" lacks its value,
// yet neither is reached.
TEST(CliHelp, MinusFormsPrintUsageAndStopThere) {
  expect_runs({
      help({"-?"}),
      help({"-h"}),
      help({"-H"}),
      help({"-help"}),
      help({"-Help"}),
      help({"-HELP"}),
      // Nothing after the request is examined, not even an error.
      help({"-h", "-verb"}),
      help({"-?", "bare.wad", "-e"}),
      help({"-help", "-o"}),
  });
}

// Arguments are handled from left to right and each is echoed as it is read, so the echoes come
// before the usage text. In the first case -h ends the -file list after b.wad and -x is not
// examined. In the second, -n consumes -h as the level name and -? is what asks for help.
TEST(CliHelp, EarlierOptionsAreEchoedFirst) {
  expect_runs({
      help({"-t", "+v", "-e", "70000", "-o", "Out.txt", "-file", "a.wad", "b.wad", "-h", "-x"},
           "List no wall textures.\n"
           "Verbose lists.\n"
           "Episode number: 70000.\n"
           "Textures output file: Out.txt.\n"
           "Patch WAD file: a.wad.\n"
           "Patch WAD file: b.wad.\n"),
      // A help word given as a value is a value.
      help({"-n", "-h", "-?"}, "User level name: -h.\n"),
  });
}

TEST(CliHelp, HelpRequestOpensNoFile) {
  TempDir dir;
  // If the program went on to load this, a "Loading" line would follow the echoes. The expected
  // output goes straight from the echoes to the usage text.
  write_file(dir / "DOOM.WAD", "not a WAD at all");
  const RunResult r = run_karvel({"-o", "out.txt", "-e", "1", "-m", "1", "-h"}, dir.path);
  EXPECT_EQ(banner() +
                eol("Textures output file: out.txt.\nEpisode number: 1.\nMission number: 1.\n" +
                    std::string(kUsage)),
            r.out);
  EXPECT_EQ(0, r.status);
  EXPECT_FALSE(fs::exists(dir / "out.txt"));
}

// The whole word is upper-cased in the message, including anything after an '=' sign. Options
// before the invalid word have already been echoed, as the last case shows.
TEST(CliOptions, InvalidWordsAreReportedUpperCased) {
  expect_runs({
      // Only the '-' forms ask for help.
      bad({"+?"}, "invalid argument: \"+?\""),
      bad({"+h"}, "invalid argument: \"+H\""),
      bad({"+help"}, "invalid argument: \"+HELP\""),
      bad({"+HELP"}, "invalid argument: \"+HELP\""),
      // Names are never abbreviated.
      bad({"-verb"}, "invalid argument: \"-VERB\""),
      bad({"-epi", "1"}, "invalid argument: \"-EPI\""),
      bad({"-txfiles", "a"}, "invalid argument: \"-TXFILES\""),
      bad({"--t"}, "invalid argument: \"--T\""),
      // The forms of other tools are karvel-check's, not karvel's.
      bad({"--help"}, "invalid argument: \"--HELP\""),
      bad({"--o=out.txt"}, "invalid argument: \"--O=OUT.TXT\""),
      bad({"--txfile", "out.txt"}, "invalid argument: \"--TXFILE\""),
      bad({"-bOgUs.wad"}, "invalid argument: \"-BOGUS.WAD\""),
      bad({"-t", "+v", "-vx"}, "invalid argument: \"-VX\"",
          "List no wall textures.\nVerbose lists.\n"),
  });
}

// What counts is the place where a word stands. In "-e 1 2" the option takes exactly one value, so
// 2 is read as the next option word and refused; after -pw the second name fails in the same way,
// although -file would have taken it. An empty argument has no first character and gets the same
// message.
TEST(CliOptions, WordsMustStartWithASign) {
  expect_runs({
      bad({"DOOM.WAD"}, "options must start with '-' or '+'"),
      bad({""}, "options must start with '-' or '+'"),
      bad({"e1m1"}, "options must start with '-' or '+'"),
      // Switches take no value.
      bad({"-t", "0"}, "options must start with '-' or '+'", "List no wall textures.\n"),
      bad({"-e", "1", "2"}, "options must start with '-' or '+'", "Episode number: 1.\n"),
      bad({"-pw", "a.wad", "b.wad"}, "options must start with '-' or '+'",
          "Patch WAD file: a.wad.\n"),
  });
}

// The error arises when the option is the last word on the line. A lone "-" or "+" is a short form
// of -file, which is why it too lacks an argument here. "-file" followed by another option is not
// this error; see FileTakesArgumentsUpToTheNextOptionWord.
TEST(CliOptions, MissingValues) {
  expect_runs({
      bad({"-w"}, "missing argument after \"-W\""),
      bad({"+main"}, "missing argument after \"+MAIN\""),
      bad({"-pw"}, "missing argument after \"-PW\""),
      bad({"-pwad"}, "missing argument after \"-PWAD\""),
      bad({"-file"}, "missing argument after \"-FILE\""),
      bad({"-"}, "missing argument after \"-\""),
      bad({"+"}, "missing argument after \"+\""),
      bad({"-n"}, "missing argument after \"-N\""),
      bad({"-e"}, "missing argument after \"-E\""),
      bad({"-Mission"}, "missing argument after \"-MISSION\""),
      bad({"-o"}, "missing argument after \"-O\""),
      bad({"-e", "1", "-txfile"}, "missing argument after \"-TXFILE\"", "Episode number: 1.\n"),
      bad({"-file", "a.wad", "-file"}, "missing argument after \"-FILE\"",
          "Patch WAD file: a.wad.\n"),
  });
}

// The text is converted as atoi does it: a sign and the leading digits count and the rest is
// ignored, so "7th" gives 7 and "x" gives 0. The echo shows the full number before it is narrowed
// for storage, hence 70000 and -32769 appear unchanged, and no range is checked at this point.
TEST(CliOptions, NumbersAreEchoedAsRead) {
  expect_runs({
      accepted({"-e", "2"}, "Episode number: 2.\n"),
      accepted({"-e", "x"}, "Episode number: 0.\n"),
      accepted({"-e", "70000"}, "Episode number: 70000.\n"),
      accepted({"-e", "-1"}, "Episode number: -1.\n"),
      accepted({"-m", "7th"}, "Mission number: 7.\n"),
      accepted({"+mission", "+3"}, "Mission number: 3.\n"),
      accepted({"-m", "-32769"}, "Mission number: -32769.\n"),
  });
}

// An option that needs one value takes the next word without looking at its sign. In "-o -t" the
// file name is "-t", and no echo about wall textures appears. An empty name is accepted too,
// leaving just the full stop in its echo.
TEST(CliOptions, ValuesAreTakenWhateverTheyLookLike) {
  expect_runs({
      accepted({"-o", "-t"}, "Textures output file: -t.\n"),
      accepted({"-n", "+v"}, "User level name: +v.\n"),
      accepted({"-n", ""}, "User level name: .\n"),
      accepted({"-pw", "-odd.wad"}, "Patch WAD file: -odd.wad.\n"),
  });
}

// The list ends at the first word that starts with a sign, and it may be empty: "-file -t" names
// no WAD and goes on with -t. In "+file a.wad + b.wad -f" the lone "+" ends the first list and
// opens a second one. Names from -pw, -pwad and -file are echoed in command line order.
TEST(CliOptions, FileTakesArgumentsUpToTheNextOptionWord) {
  expect_runs({
      accepted({"-file", "a.wad", "-t"}, "Patch WAD file: a.wad.\nList no wall textures.\n"),
      accepted({"-file", "-t"}, "List no wall textures.\n"),
      accepted({"-file", "a.wad", "B.wad", "c"},
               "Patch WAD file: a.wad.\nPatch WAD file: B.wad.\nPatch WAD file: c.\n"),
      accepted({"-", "a.wad", "b.wad"}, "Patch WAD file: a.wad.\nPatch WAD file: b.wad.\n"),
      accepted({"+file", "a.wad", "+", "b.wad", "-f"},
               "Patch WAD file: a.wad.\nPatch WAD file: b.wad.\nList no flats.\n"),
      accepted({"-pw", "a.wad", "-file", "b.wad", "c.wad", "-pwad", "d.wad"},
               "Patch WAD file: a.wad.\nPatch WAD file: b.wad.\nPatch WAD file: c.wad.\n"
               "Patch WAD file: d.wad.\n"),
  });
}

// '-' turns a switch off and '+' turns it on, with the long names acting like the short ones. For
// the texture and flat switches both directions have an echo.
TEST(CliOptions, SwitchEchoes) {
  expect_runs({
      // The verbose switches have no echo for their '-' form.
      accepted({"-v", "-vl", "-verbose", "-verbline"}),
      accepted({"+v", "+vl", "+VERBOSE", "+verbline"},
               "Verbose lists.\nVerbose lists w/ LineDefs.\nVerbose lists.\n"
               "Verbose lists w/ LineDefs.\n"),
      accepted({"-t", "-f", "+t", "+f", "-texts", "+flats"},
               "List no wall textures.\nList no flats.\nList wall textures.\nList flats.\n"
               "List no wall textures.\nList flats.\n"),
  });
}

// Options that take a value behave the same with '+' as with '-'. The case is written out because
// +w changes the main WAD name, which then appears in both the loading line and the error.
TEST(CliOptions, SignOnlyMattersForSwitches) {
  expect_runs({
      {{"+w", "Main.wad", "+n", "x", "+e", "1", "+m", "2", "+o", "o.txt", "+pw", "p.wad"},
       eol("Main WAD file: Main.wad.\nUser level name: x.\nEpisode number: 1.\n"
           "Mission number: 2.\nTextures output file: o.txt.\nPatch WAD file: p.wad.\n"
           "Loading main WAD file: Main.wad...\n") +
           framed("error opening \"Main.wad\""),
       1},
  });
}

// Each occurrence is echoed, even when it repeats the setting already made. Of two main WAD names
// the last is the one opened, with its letter case kept.
TEST(CliOptions, RepeatedOptionsEchoEveryTime) {
  expect_runs({
      accepted({"-e", "1", "-e", "2", "-episode", "3"},
               "Episode number: 1.\nEpisode number: 2.\nEpisode number: 3.\n"),
      accepted({"-t", "-t"}, "List no wall textures.\nList no wall textures.\n"),
      {{"-w", "first.wad", "-main", "Second.WAD"},
       eol("Main WAD file: first.wad.\nMain WAD file: Second.WAD.\n"
           "Loading main WAD file: Second.WAD...\n") +
           framed("error opening \"Second.WAD\""),
       1},
  });
}

// The missing -e, -m and -o are not reported here: the main WAD is opened first, and that already
// fails.
TEST(CliOptions, NoArgumentsRunWithTheDefaults) {
  expect_runs({accepted({})});
}

// With a real main WAD the stored values show in what the run does.
TEST(CliOptions, StoredValuesReachTheRun) {
  // Same layout as CliCase, but these cases run beside a valid DOOM.WAD, so they get past the
  // point where accepted() stops.
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
  };
  // Episode, mission and list switches are checked after the main WAD is loaded, so each error
  // follows the "Loading" line. 70000 - 65536 = 4464 is the number reported, while -1 fits in 16
  // bits and stays as it is. Turning off one list is allowed, but -t together with -f leaves
  // nothing to output and ends with status 1.
  const std::vector<Case> cases = {
      // The last value counts.
      {{"-e", "9", "-E", "1", "-m", "1", "-O", "Out.txt"},
       eol("Episode number: 9.\nEpisode number: 1.\nMission number: 1.\n"
           "Textures output file: Out.txt.\nLoading main WAD file: DOOM.WAD...\n"
           "\nOutputting Textures list of level E1M1 to \"Out.txt\".\n"),
       0},
      // Narrowed to 16 bits when stored: 70000 is kept as 4464.
      {{"-e", "70000", "-m", "1", "-o", "out.txt"},
       eol("Episode number: 70000.\nMission number: 1.\nTextures output file: out.txt.\n"
           "Loading main WAD file: DOOM.WAD...\n") +
           framed("invalid or missing game episode number (4464)"),
       1},
      {{"-e", "-1", "-m", "1", "-o", "out.txt"},
       eol("Episode number: -1.\nMission number: 1.\nTextures output file: out.txt.\n"
           "Loading main WAD file: DOOM.WAD...\n") +
           framed("invalid or missing game episode number (-1)"),
       1},
      {{"-e", "1", "-m", "x", "-o", "out.txt"},
       eol("Episode number: 1.\nMission number: 0.\nTextures output file: out.txt.\n"
           "Loading main WAD file: DOOM.WAD...\n") +
           framed("invalid or missing game mission number (0)"),
       1},
      {{"-e", "1", "-m", "1", "-t", "-f", "-o", "out.txt"},
       eol("Episode number: 1.\nMission number: 1.\nList no wall textures.\nList no flats.\n"
           "Textures output file: out.txt.\nLoading main WAD file: DOOM.WAD...\n") +
           framed("All Texture lists disabled"),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("karvel " + describe(c.args));
    TempDir dir;
    write_wad(dir / "DOOM.WAD", "IWAD", level_lumps("E1M1", room("STARTAN3", "FLOOR4_8")));
    const RunResult r = run_karvel(c.args, dir.path);
    EXPECT_EQ(banner() + c.out, r.out);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ("", r.err);
  }
}

TEST(CliOptions, ListFileKeepsTheCaseOfItsName) {
  TempDir dir;
  write_wad(dir / "DOOM.WAD", "IWAD", level_lumps("E1M1", room("STARTAN3", "FLOOR4_8")));
  const RunResult r =
      run_karvel({"-e", "1", "-m", "1", "-o", "Out.txt", "-n", "My Level"}, dir.path);
  EXPECT_EQ(0, r.status);
  std::vector<std::string> names;
  // The directory is listed instead of asking whether "Out.txt" exists, because a file system that
  // ignores case would also say yes to "OUT.TXT".
  for (const fs::directory_entry& e : fs::directory_iterator(dir.path))
    names.push_back(e.path().filename().string());
  // directory_iterator gives the names in no particular order.
  std::sort(names.begin(), names.end());
  // Also shows that the run leaves no other file behind.
  EXPECT_EQ((std::vector<std::string>{"DOOM.WAD", "Out.txt"}), names);
  const std::string list = read_file(dir / "Out.txt");
  // The -n text takes the place of the level's own title, which for E1M1 is "Hangar" when -n is
  // not given.
  EXPECT_EQ(eol("# KARVEL: Quarnel, ver 2.0\n"
                "# Shareware DOOM  Textures list for level E1M1: My Level\n"
                "\n"
                "Wall Textures\n"
                "=============\n"
                "\n"
                "    1 STARTAN3\n"
                "-----\n"
                "    1\n"
                "\n"
                "Flats\n"
                "=====\n"
                "\n"
                "    2 FLOOR4_8\n"
                "-----\n"
                "    2\n"
                "\n"
                "# End of file.\n"),
            list);
}

namespace {

// The whole list file of a room() level of Registered DOOM.
std::string registered_room_list(int episode, const std::string& title, const std::string& wall,
                                 const std::string& flat) {
  // The heading says Registered because the WAD used with this helper also holds second episode
  // lumps; the WADs with E1M1 alone are expected to be called Shareware.
  return eol("# KARVEL: Quarnel, ver 2.0\n# Registered DOOM  Textures list for level E" +
             std::to_string(episode) + "M1: " + title +
             "\n\nWall Textures\n=============\n\n    1 " + wall +
             "\n-----\n    1\n\nFlats\n=====\n\n    2 " + flat +
             "\n-----\n    2\n\n# End of file.\n");
}

}  // namespace

// The expected number comes from the test's own call of atoi, so the program must agree with the C
// library on each text. "\t\n\v\f 2" gives 2, "\v-1" gives -1, and "\x08" "1" gives 0 because the
// conversion stops at the first byte. Those literals are split in two because a hex escape takes
// in every hex digit that follows: "\x081" would be a single character.
TEST(CliOptions, LeadingWhiteSpaceIsSkippedAsAtoiSkipsIt) {
  // The C library's white space is blank and \t to \r; the bytes on either
  // side of that range are not white space and end the number at once.
  const std::vector<std::string> texts = {
      "\r1", " 1", "\t\n\v\f 2", "\n\n+2", "\v-1", "\f\r", "\x08" "1", "\x0e" "2", "\x1f" "1",
  };
  TempDir dir;
  // The two levels use different textures, so the list file shows which episode was really read
  // and not just which number was printed.
  write_wad(dir / "DOOM.WAD", "IWAD",
            level_lumps("E1M1", room("STARTAN3", "FLOOR4_8")) +
                level_lumps("E2M1", room("BROWN1", "FLAT14")) + std::vector<Lump>{{"E2M9", ""}});
  for (const std::string& text : texts) {
    // PrintToString writes control characters as escapes, which keeps the trace readable.
    SCOPED_TRACE("-e " + testing::PrintToString(text));
    const int episode = std::atoi(text.c_str());
    const std::string e = std::to_string(episode);
    // All texts share one directory. Without this, a list left by an earlier pass could satisfy
    // the check below; on the first pass there is nothing to remove, which is not an error.
    fs::remove(dir / "out.txt");
    const RunResult r = run_karvel({"-e", text, "-m", "1", "-o", "out.txt"}, dir.path);
    const std::string echoes = "Episode number: " + e +
                               ".\nMission number: 1.\nTextures output file: out.txt.\n"
                               "Loading main WAD file: DOOM.WAD...\n";
    EXPECT_EQ("", r.err);
    // Episodes 1 and 2 are in the WAD. The other results, 0 and -1, must be refused with the same
    // number in the message.
    if (episode == 1 || episode == 2) {
      EXPECT_EQ(banner() + eol(echoes + "\nOutputting Textures list of level E" + e +
                               "M1 to \"out.txt\".\n"),
                r.out);
      EXPECT_EQ(0, r.status);
      EXPECT_EQ(episode == 1 ? registered_room_list(1, "Hangar", "STARTAN3", "FLOOR4_8")
                             : registered_room_list(2, "Deimos Anomaly", "BROWN1", "FLAT14"),
                read_file(dir / "out.txt"));
    } else {
      EXPECT_EQ(banner() + eol(echoes) +
                    framed("invalid or missing game episode number (" + e + ")"),
                r.out);
      EXPECT_EQ(1, r.status);
    }
  }
}

#ifndef _WIN32
#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro, Clang through __has_feature. The Clang
// question is nested in its own #if because a compiler without __has_feature could not parse it as
// part of the outer condition.
#define KARVEL_TESTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KARVEL_TESTS_SANITIZED 1
#endif
#endif

// The failure comes late: the WAD directory has been read, the list file opened and its first line
// written before the sidedefs are asked for. The run must still end with a framed message and
// status 1, not with a crash.
TEST(CliRun, MemoryExhaustionIsAFramedError) {
#ifdef KARVEL_TESTS_SANITIZED
  GTEST_SKIP() << "a sanitized program needs more address space than the limit leaves";
#endif
  // 256 MiB of sidedefs under a limit of 64 MiB of address space: the
  // program itself needs a few MiB, the sidedefs cannot be had. The lump is
  // a hole at the end of the file, which takes no room on the disk.
  TempDir dir;
  const LevelDesc d = room("STARTAN3", "FLOOR4_8");
  // The level is put together by hand because SIDEDEFS must come last and has a directory entry
  // but no data here.
  const std::vector<Lump> lumps = {{"E1M1", ""},
                                   {"THINGS", things(d.things)},
                                   {"LINEDEFS", linedefs(d.linedefs)},
                                   {"VERTEXES", vertexes(d.vertexes)},
                                   {"SECTORS", sectors(d.sectors)}};
  // A sidedef takes 30 bytes, so this is a whole number of records: 268435440 bytes, 16 short of
  // 256 MiB.
  const std::int64_t side_bytes = 30 * 8947848;
  std::string directory, data;
  // The header takes 12 bytes and each directory entry 16. With five lumps and SIDEDEFS that is 12
  // + 16 * 6 = 108, the offset of the first lump's data.
  const std::int64_t base = 12 + 16 * static_cast<std::int64_t>(lumps.size() + 1);
  for (const Lump& lump : lumps) {
    // The offset is taken before the lump's data is appended. E1M1 is empty, so it and THINGS both
    // start at 108.
    directory += dir_entry(base + static_cast<std::int64_t>(data.size()),
                           static_cast<std::int64_t>(lump.data.size()), lump.name);
    data += lump.data;
  }
  const std::int64_t side_offset = base + static_cast<std::int64_t>(data.size());
  directory += dir_entry(side_offset, side_bytes, "SIDEDEFS");
  // The directory stands directly after the header, at offset 12, and the lump data follows it;
  // base relies on this order.
  write_file(dir / "DOOM.WAD",
             wad_header("IWAD", static_cast<std::int64_t>(lumps.size() + 1), 12) + directory + data);
  // Extends the file to the end of SIDEDEFS, so that its entry lies within the file. The added
  // bytes read as zero.
  fs::resize_file(dir / "DOOM.WAD", static_cast<std::uintmax_t>(side_offset + side_bytes));

  // ulimit -v counts in KiB, so 65536 is 64 MiB. The first word after the script becomes $0 and
  // the rest $@, which together form the program's command line. exec replaces the shell with the
  // program, which keeps the limit and makes the exit status its own.
  std::vector<std::string> command = {"sh", "-c", "ulimit -v 65536; exec \"$0\" \"$@\""};
  command.insert(command.end(), karvel_command.begin(), karvel_command.end());
  command.insert(command.end(), {"-e", "1", "-m", "1", "-o", "out.txt"});
  const RunResult r = run_command(command, dir.path);
  EXPECT_EQ(banner() +
                eol("Episode number: 1.\nMission number: 1.\nTextures output file: out.txt.\n"
                    "Loading main WAD file: DOOM.WAD...\n"
                    "\nOutputting Textures list of level E1M1 to \"out.txt\".\n") +
                framed("out of memory"),
            r.out);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.err);
  // The list file is left behind with just the line written before memory ran out.
  EXPECT_EQ(eol("# KARVEL: Quarnel, ver 2.0\n"), read_file(dir / "out.txt"));
}

TEST(CliRun, PatchWadsThatNothingRefersToAreClosedBeforeTheListFileOpens) {
  // Descriptors 0 to 9 only: standard input, output and error, the main WAD
  // and six patch WADs fill them all. Each patch WAD replaces the level
  // whole, so the list file finds a descriptor only once the first five
  // are closed.
  TempDir dir;
  // No patch WAD has a PLAYPAL, so the main WAD keeps an entry of its own after its level has been
  // replaced.
  write_wad(dir / "DOOM.WAD", "IWAD",
            level_lumps("E1M1", room("STARTAN3", "FLOOR4_8")) + std::vector<Lump>{{"PLAYPAL", "x"}});
  std::vector<std::string> args;
  std::string loading = "Loading main WAD file: DOOM.WAD...\n";
  std::string echoes;
  // Each patch WAD has its own texture names, so the list file tells which one supplied the level.
  // The echoes and the loading lines are gathered apart because the program echoes all options
  // before it loads anything.
  for (int i = 1; i <= 6; ++i) {
    const std::string patch = "p" + std::to_string(i) + ".wad";
    write_wad(dir / patch, "PWAD",
              level_lumps("E1M1", room("WALL" + std::to_string(i), "FLAT" + std::to_string(i))));
    args.insert(args.end(), {"-pw", patch});
    echoes += "Patch WAD file: " + patch + ".\n";
    loading += "Loading patch WAD file: " + patch + "...\n   [Updating level E1M1]\n";
  }
  args.insert(args.end(), {"-e", "1", "-m", "1", "-o", "out.txt"});
  // Descriptors above 2 that the test inherited are closed first.
  std::vector<std::string> command = {
      "sh", "-c", "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ulimit -n 10; exec \"$0\" \"$@\""};
  // These words become $0 and $@ of the script. ulimit -n 10 allows descriptor numbers 0 to 9.
  command.insert(command.end(), karvel_command.begin(), karvel_command.end());
  command.insert(command.end(), args.begin(), args.end());
  const RunResult r = run_command(command, dir.path);
  EXPECT_EQ(banner() + eol(echoes + "Episode number: 1.\nMission number: 1.\n"
                                    "Textures output file: out.txt.\n" +
                           loading + "\nOutputting Textures list of level E1M1 to \"out.txt\".\n"),
            r.out);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  // WALL6 and FLAT6 come from p6.wad: the patch WAD loaded last supplies the level.
  EXPECT_EQ(eol("# KARVEL: Quarnel, ver 2.0\n"
                "# Shareware DOOM  Textures list for level E1M1: Hangar\n\n"
                "Wall Textures\n=============\n\n    1 WALL6\n-----\n    1\n\n"
                "Flats\n=====\n\n    2 FLAT6\n-----\n    2\n\n# End of file.\n"),
            read_file(dir / "out.txt"));
}
#endif
