// WAD files and the merged directory: every message of opening and merging,
// the edition that the main WAD's markers give, and what a merge leaves for
// the listing to find. Pruning and record reuse are checked in-process.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "fixture.h"
#include "support.h"
#include "wad.h"

namespace {

// Expectations here are non-fatal, so the result comes back even after a timeout or stray error
// text and the caller's own checks still run. An empty standard error is demanded, which makes
// this the wrong helper for a merge that cautions about a new level; use karvel_cautioned for
// those.
RunResult karvel(const TempDir& dir, const std::vector<std::string>& args,
                 double timeout_seconds = 60) {
  RunResult r = run_karvel(args, dir.path, timeout_seconds);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ("", r.err);
  return r;
}

// A run whose standard error holds the given lines, karvel's cautions.
RunResult karvel_cautioned(const TempDir& dir, const std::vector<std::string>& args,
                           const std::string& err) {
  // No limit is passed here, so run_karvel's own default holds rather than the 60 seconds that
  // karvel gives. The caution text is compared whole, so an extra, missing or reordered line fails
  // the test.
  RunResult r = run_karvel(args, dir.path);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(eol(err), r.err);
  return r;
}

// The caution about a level marker that a patch WAD adds.
std::string new_level(const std::string& patch, const std::string& marker) {
  // The text names the patch as it was given on the command line and the marker once, so several
  // new levels in a merge are expected as several of these strings joined in merge order.
  return "Warning: patch WAD file \"" + patch + "\" adds the new level " + marker +
         ": the entries after it replace other levels' entries of those names.\n";
}

// Gives 11 entries: the marker followed by its ten lumps, THINGS through BLOCKMAP. Many expected
// counts below rest on that 11, and so do the merge tests that match a patch's block against the
// directory position by position.
std::vector<Lump> level(const std::string& marker, const std::string& wall,
                        const std::string& flat) {
  return level_lumps(marker, room(wall, flat));
}

// Plain entries, data or none.
std::vector<Lump> entries(const std::vector<std::string>& names) {
  // The order of the names is kept, and it matters: a level block merges only when its entries
  // match the directory's in sequence, so tests use this to place a chosen neighbour behind a
  // marker.
  std::vector<Lump> lumps;
  for (const std::string& name : names) lumps.push_back({name, ""});
  return lumps;
}

// One sidedef whose only real texture is the middle one; "-" stands for no texture above and
// below. Put in place of the SIDEDEFS of a room() level, it changes the wall in the list and
// leaves the flat alone, which shows whose SIDEDEFS the merge ended up with.
Lump sidedefs_lump(const std::string& wall) {
  return {"SIDEDEFS", sidedefs({{0, 0, "-", "-", wall, 0}})};
}

// The whole list file of a room() level.
std::string room_list(const std::string& header, const std::string& wall,
                      const std::string& flat) {
  // A room counts its wall once and its flat twice, and the figure under each rule is the sum of
  // that section. Since the whole file is compared, a lump taken from the wrong level shows up as
  // a wrong name or a wrong count.
  return eol("# KARVEL: Quarnel, ver 2.0\n" + header + "\n\nWall Textures\n=============\n\n    1 " +
             wall + "\n-----\n    1\n\nFlats\n=====\n\n    2 " + flat +
             "\n-----\n    2\n\n# End of file.\n");
}

// These are the lines that the program echoes for kArgsE1M1, in the order episode, mission, output
// file. The two constants must change together, or every expectation built from them fails.
const char* const kListE1M1 = "Episode number: 1.\nMission number: 1.\nTextures output file: out.txt.\n";
const std::vector<std::string> kArgsE1M1 = {"-e", "1", "-m", "1", "-o", "out.txt"};

std::string shareware_e1m1() { return "# Shareware DOOM  Textures list for level E1M1: Hangar"; }

// Printed once the WAD files are loaded and the level is accepted, with an empty line before it.
// Tests whose run fails earlier leave it out of the expected output, so its absence shows how far
// the run got.
std::string announce_e1m1() { return "\nOutputting Textures list of level E1M1 to \"out.txt\".\n"; }

// A name field as printed: up to its first NUL, at most 8 bytes.
std::string name_of(const char (&field)[8]) {
  // The explicit length copies all 8 bytes, since a full-length name has no NUL to stop at. For
  // such a name find() returns npos and substr(0, npos) gives the whole field; "E1M1" followed by
  // NULs gives 4 characters.
  const std::string s(field, 8);
  return s.substr(0, s.find('\0'));
}

// Each patch gets a -pw of its own, ahead of the listing arguments. That order is visible in the
// output, where the patch echoes come before the episode, mission and output file lines, and it is
// also the order in which the patches merge.
std::vector<std::string> with_patches(const std::vector<std::string>& patches,
                                      const std::vector<std::string>& listing = kArgsE1M1) {
  std::vector<std::string> args;
  for (const std::string& p : patches) {
    args.push_back("-pw");
    args.push_back(p);
  }
  args.insert(args.end(), listing.begin(), listing.end());
  return args;
}

// Echoes follow the command line alone: a patch that is missing, damaged or named twice is still
// echoed once for each time it is given, before any file is loaded.
std::string patch_echoes(const std::vector<std::string>& patches) {
  std::string s;
  for (const std::string& p : patches) s += "Patch WAD file: " + p + ".\n";
  return s;
}

}  // namespace

TEST(WadMain, MissingMainWad) {
  TempDir dir;
  // No patch WAD is loaded once the main WAD fails.
  write_wad(dir / "p.wad", "PWAD", {{"NEWLUMP", "x"}});
  RunResult r = karvel(dir, {"-pw", "p.wad"});
  // The patch is echoed, because arguments are reported before loading, but no "Loading patch WAD
  // file" line follows the error. A file that exists and is named on the command line therefore
  // proves that the main WAD's failure ends the run.
  EXPECT_EQ(banner() + eol("Patch WAD file: p.wad.\nLoading main WAD file: DOOM.WAD...\n") +
                framed("error opening \"DOOM.WAD\""),
            r.out);
  EXPECT_EQ(1, r.status);

  r = karvel(dir, {"-w", "sub/none.wad"});
  EXPECT_EQ(banner() +
                eol("Main WAD file: sub/none.wad.\nLoading main WAD file: sub/none.wad...\n") +
                framed("error opening \"sub/none.wad\""),
            r.out);
  EXPECT_EQ(1, r.status);
}

// Each damaged file must end in one exact message, and the cases fix the order of the checks. The
// tag comes first: "IWAX" with two more bytes is reported as no valid WAD although its header is
// incomplete, while "IWA" is too short to hold a tag and is a read error.
TEST(WadMain, DamagedOrWrongMainWads) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  const std::string read_error = "error reading from \"DOOM.WAD\"";
  const std::string not_wad = "\"DOOM.WAD\" is not a valid WAD file";
  // A header is 12 bytes and a directory entry 16. Two entries claimed at offset 12 need 44 bytes,
  // but the file has 28. The claim of 268435456 entries is chosen because 268435456 * 16 is
  // exactly 2^32, which becomes 0 in 32-bit arithmetic, so a size check done in 32 bits would let
  // it through.
  const std::vector<Case> cases = {
      {"patch WAD as main", wad_bytes("PWAD", level("E1M1", "A", "B")),
       "\"DOOM.WAD\" is not the main WAD file"},
      {"other tag", wad_bytes("JUNK", level("E1M1", "A", "B")), not_wad},
      {"lower-case tag", wad_bytes("iwad", level("E1M1", "A", "B")), not_wad},
      {"tag of 3 letters and NUL", wad_header(std::string("IWA\0", 4), 0, 12), not_wad},
      {"bad tag in 6 bytes", "IWAX\1\2", not_wad},
      {"empty file", "", read_error},
      {"3 bytes", "IWA", read_error},
      {"tag alone", "IWAD", read_error},
      {"tag and count", "IWAD" + le32(0), read_error},
      {"11 bytes", "IWAD" + le32(0) + std::string(3, '\0'), read_error},
      {"negative count", wad_header("IWAD", -1, 12), read_error},
      {"large negative count", wad_header("IWAD", -2147483647 - 1, 12), read_error},
      {"negative offset, no entries", wad_header("IWAD", 0, -1), read_error},
      {"negative offset", wad_header("IWAD", 1, -16) + dir_entry(0, 0, "E1M1"), read_error},
      {"directory past the end", wad_header("IWAD", 2, 12) + dir_entry(0, 0, "E1M1"),
       read_error},
      {"directory cut short",
       wad_header("IWAD", 1, 12) + dir_entry(0, 0, "E1M1").substr(0, 15), read_error},
      // The count is checked against the file before anything is allocated.
      {"100 bytes claiming 2147483647 entries",
       wad_header("IWAD", 2147483647, 12) + std::string(88, '\0'), read_error},
      {"100 bytes claiming 268435456 entries",
       wad_header("IWAD", 268435456, 12) + std::string(88, '\0'), read_error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "DOOM.WAD", c.bytes);
    // The limit is 20 seconds instead of 60, so a run that worked its way through a count of
    // billions would be reported as timed out sooner.
    const RunResult r = karvel(dir, kArgsE1M1, 20);
    EXPECT_EQ(banner() + eol(std::string(kListE1M1) + "Loading main WAD file: DOOM.WAD...\n") +
                  framed(c.message),
              r.out);
    EXPECT_EQ(1, r.status);
  }
}

// The directory stands last in the file, so every proper prefix loses at least a byte of it, and
// shorter ones lose data, header or tag as well. Length 0 is included, and the full length is left
// out because that file is valid.
TEST(WadMain, EveryCutOfAValidFileIsAReadError) {
  const std::string whole = wad_bytes("IWAD", {{"DATA", "1234"}, {"E1M1", ""}});
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    TempDir dir;
    write_file(dir / "cut.wad", whole.substr(0, length));
    const RunResult r = karvel(dir, {"-w", "cut.wad"});
    EXPECT_EQ(banner() + eol("Main WAD file: cut.wad.\nLoading main WAD file: cut.wad...\n") +
                  framed("error reading from \"cut.wad\""),
              r.out);
    EXPECT_EQ(1, r.status);
  }
}

// With a count of 0 the directory needs no bytes, so offset 1000 in a 12-byte file is no error. A
// negative offset is refused even with no entries, as the damaged-file cases above show.
TEST(WadMain, NoEntriesWithAnOffsetPastTheEndIsAccepted) {
  TempDir dir;
  write_file(dir / "DOOM.WAD", wad_header("IWAD", 0, 1000));
  const RunResult r = karvel(dir, kArgsE1M1);
  // Opened and recognised as Shareware DOOM; the level is simply not there.
  EXPECT_EQ(banner() + eol(std::string(kListE1M1) + "Loading main WAD file: DOOM.WAD...\n" +
                           announce_e1m1()) +
                framed("level data not found"),
            r.out);
  EXPECT_EQ(1, r.status);
  // The output file is created and gets its first line before the level is looked up. A failed
  // lookup therefore leaves a file with that line alone, without the header that names the edition
  // and level.
  EXPECT_EQ(eol("# KARVEL: Quarnel, ver 2.0\n"), read_file(dir / "out.txt"));
}

TEST(WadMain, EntriesWhoseDataLiesPastTheEndAreAcceptedUntilRead) {
  TempDir dir;
  std::string bytes = wad_bytes("IWAD", level("E1M1", "STARTAN3", "FLOOR4_8"));
  // One more directory entry, far beyond the file; the directory is last.
  bytes.replace(4, 4, le32(12));
  // Bytes 4 to 7 of the header hold the entry count, which goes from 11 to 12 to cover the entry
  // added here. Opening checks that the directory itself lies within the file, not where each
  // entry's data lies, so a bad entry that the listing never reads does no harm.
  bytes += dir_entry(1000000, 64, "FARAWAY");
  write_file(dir / "DOOM.WAD", bytes);
  const RunResult r = karvel(dir, kArgsE1M1);
  EXPECT_EQ(banner() + eol(std::string(kListE1M1) + "Loading main WAD file: DOOM.WAD...\n" +
                           announce_e1m1()),
            r.out);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(room_list(shareware_e1m1(), "STARTAN3", "FLOOR4_8"), read_file(dir / "out.txt"));
}

// A path that reached a printf-style function as its format would have %s and %d replaced by
// whatever lay in the arguments, and %n would write to memory. The expected text has the
// characters unchanged in the echo, the loading line and the error.
TEST(WadMain, PathsArePrintedAsTheyAre) {
  TempDir dir;
  const RunResult r = karvel(dir, {"-w", "%s%d%n.wad"});
  EXPECT_EQ(banner() + eol("Main WAD file: %s%d%n.wad.\nLoading main WAD file: %s%d%n.wad...\n") +
                framed("error opening \"%s%d%n.wad\""),
            r.out);
  EXPECT_EQ(1, r.status);
}

// The edition follows from which marker names the main WAD holds, wherever they stand: E2M9 and
// E4M9 give the same result in either order. E4M9 outranks both E2M9 and MAP29, MAP29 outranks
// E2M9, and M_HTIC switches to the other game's names for the same episode markers.
TEST(WadEdition, MarkersOfTheMainWad) {
  struct Case {
    std::vector<std::string> markers;
    bool doom2;
    std::string header;
  };
  const std::vector<Case> cases = {
      {{}, false, shareware_e1m1()},
      {{"E2M9"}, false, "# Registered DOOM  Textures list for level E1M1: Hangar"},
      {{"E4M9"}, false, "# Ultimate DOOM  Textures list for level E1M1: Hangar"},
      {{"E2M9", "E4M9"}, false, "# Ultimate DOOM  Textures list for level E1M1: Hangar"},
      {{"E4M9", "E2M9"}, false, "# Ultimate DOOM  Textures list for level E1M1: Hangar"},
      {{"MAP29", "E4M9"}, false, "# Ultimate DOOM  Textures list for level E1M1: Hangar"},
      {{"MAP29"}, true, "# DOOM ][  Textures list for level MAP01: Entryway"},
      {{"E2M9", "MAP29"}, true, "# DOOM ][  Textures list for level MAP01: Entryway"},
      {{"M_HTIC"}, false, "# Shareware Heretic  Textures list for level E1M1: The Docks"},
      {{"M_HTIC", "E2M9"}, false, "# Registered Heretic  Textures list for level E1M1: The Docks"},
      {{"E2M9", "E4M9", "M_HTIC"}, false,
       "# Heretic: SotSR  Textures list for level E1M1: The Docks"},
  };
  for (const Case& c : cases) {
    std::string names;
    for (const std::string& m : c.markers) names += m + " ";
    SCOPED_TRACE("markers: " + names);
    TempDir dir;
    // The markers go behind the level, so the level's own block stays in one piece. Only the cases
    // that end up as the MAP29 edition get a MAP01 level; MAP29 together with E4M9 still lists
    // E1M1.
    write_wad(dir / "DOOM.WAD", "IWAD",
              level(c.doom2 ? "MAP01" : "E1M1", "STARTAN3", "FLOOR4_8") + entries(c.markers));
    // The MAP editions number their levels without episodes, so -e is left out and the echo has no
    // episode line either.
    const std::vector<std::string> args =
        c.doom2 ? std::vector<std::string>{"-m", "1", "-o", "out.txt"} : kArgsE1M1;
    const RunResult r = karvel(dir, args);
    const std::string expected =
        c.doom2 ? "Mission number: 1.\nTextures output file: out.txt.\n"
                  "Loading main WAD file: DOOM.WAD...\n"
                  "\nOutputting Textures list of level MAP01 to \"out.txt\".\n"
                : std::string(kListE1M1) + "Loading main WAD file: DOOM.WAD...\n" + announce_e1m1();
    EXPECT_EQ(banner() + eol(expected), r.out);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(room_list(c.header, "STARTAN3", "FLOOR4_8"), read_file(dir / "out.txt"));
  }
}

// Neither marker outranks the other here, and the combination is refused after the main WAD is
// loaded but before the level is announced.
TEST(WadEdition, DoomTwoAndHereticAtOnceIsUnsupported) {
  TempDir dir;
  write_wad(dir / "DOOM.WAD", "IWAD", level("MAP01", "A", "B") + entries({"MAP29", "M_HTIC"}));
  const RunResult r = karvel(dir, {"-m", "1", "-o", "out.txt"});
  EXPECT_EQ(banner() +
                eol("Mission number: 1.\nTextures output file: out.txt.\n"
                    "Loading main WAD file: DOOM.WAD...\n") +
                framed("unsupported game version (18)"),
            r.out);
  EXPECT_EQ(1, r.status);
}

TEST(WadEdition, PatchWadsNeverChangeIt) {
  TempDir dir;
  write_wad(dir / "DOOM.WAD", "IWAD", level("E1M1", "STARTAN3", "FLOOR4_8"));
  // The patch carries all four edition markers, yet only the main WAD is asked for them. The
  // caution names E2M1 alone: E4M9, MAP29 and E2M9 are new level markers too, but each is followed
  // by another level marker before any existing entry is replaced.
  write_wad(dir / "p.wad", "PWAD",
            entries({"E4M9", "MAP29", "E2M9", "M_HTIC"}) + level("E2M1", "E2WALL", "E2FLAT"));
  const std::string loading =
      "Loading main WAD file: DOOM.WAD...\n"
      "Loading patch WAD file: p.wad...\n"
      "   [Adding new entry E4M9]\n"
      "   [Adding new entry MAP29]\n"
      "   [Adding new entry E2M9]\n"
      "   [Adding new entry M_HTIC]\n"
      "   [Adding new entry E2M1]\n"
      "   [Updating entry THINGS]\n"
      "   [Updating entry LINEDEFS]\n"
      "   [Updating entry SIDEDEFS]\n"
      "   [Updating entry VERTEXES]\n"
      "   [Updating entry SEGS]\n"
      "   [Updating entry SSECTORS]\n"
      "   [Updating entry NODES]\n"
      "   [Updating entry SECTORS]\n"
      "   [Updating entry REJECT]\n"
      "   [Updating entry BLOCKMAP]\n";

  RunResult r = karvel_cautioned(dir, with_patches({"p.wad"}), new_level("p.wad", "E2M1"));
  EXPECT_EQ(banner() + eol(patch_echoes({"p.wad"}) + kListE1M1 + loading + announce_e1m1()),
            r.out);
  EXPECT_EQ(0, r.status);
  // Still Shareware DOOM; the patch's level lumps replaced E1M1's by name.
  EXPECT_EQ(room_list(shareware_e1m1(), "E2WALL", "E2FLAT"), read_file(dir / "out.txt"));

  // Episode 2 stays out of reach although the patch has just added an E2M1 entry. The refusal
  // comes after the merge, so the full list of merge messages and the caution are still expected.
  r = karvel_cautioned(dir, with_patches({"p.wad"}, {"-e", "2", "-m", "1", "-o", "out2.txt"}),
                       new_level("p.wad", "E2M1"));
  EXPECT_EQ(banner() + eol(patch_echoes({"p.wad"}) +
                           "Episode number: 2.\nMission number: 1.\n"
                           "Textures output file: out2.txt.\n" +
                           loading) +
                framed("invalid or missing game episode number (2)"),
            r.out);
  EXPECT_EQ(1, r.status);
}

// A patch that exists but cannot be read as one is fatal, status 1, unlike a missing patch, which
// is skipped with a warning. The main WAD is valid in every case, so the error can only come from
// p.wad.
TEST(WadPatch, DamagedOrWrongPatchWads) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  // A NEWLUMP patch needs at least 12 header bytes, 1 data byte and 16 directory bytes, 29 in all,
  // so cutting it to 28 leaves the last directory entry incomplete. The tag is compared with its
  // case, as for the main WAD.
  const std::vector<Case> cases = {
      {"main WAD as patch", wad_bytes("IWAD", level("E1M1", "A", "B")),
       "\"p.wad\" is not a patch WAD file"},
      {"other tag", wad_bytes("pwad", {}), "\"p.wad\" is not a valid WAD file"},
      {"empty file", "", "error reading from \"p.wad\""},
      {"8 bytes", "PWAD" + le32(1), "error reading from \"p.wad\""},
      {"negative count", wad_header("PWAD", -1, 12), "error reading from \"p.wad\""},
      {"negative offset", wad_header("PWAD", 0, -100), "error reading from \"p.wad\""},
      {"directory cut short", wad_bytes("PWAD", {{"NEWLUMP", "x"}}).substr(0, 28),
       "error reading from \"p.wad\""},
      {"100 bytes claiming 2147483647 entries",
       wad_header("PWAD", 2147483647, 12) + std::string(88, '\0'), "error reading from \"p.wad\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_wad(dir / "DOOM.WAD", "IWAD", level("E1M1", "STARTAN3", "FLOOR4_8"));
    write_file(dir / "p.wad", c.bytes);
    const RunResult r = karvel(dir, with_patches({"p.wad"}), 20);
    EXPECT_EQ(banner() + eol(patch_echoes({"p.wad"}) + kListE1M1 +
                             "Loading main WAD file: DOOM.WAD...\n"
                             "Loading patch WAD file: p.wad...\n") +
                  framed(c.message),
              r.out);
    EXPECT_EQ(1, r.status);
  }
}

// Once a patch entry matches a level marker in the directory, the entries behind it must bear the
// same names as the directory's next entries, one by one. After E1M1 and THINGS the directory has
// LINEDEFS, so a patch that goes on with E1M2 fails, and the message names the patch's entry, not
// the expected one.
TEST(WadPatch, UnderstandableOnlyWhenTheLevelBlockLinesUp) {
  struct Case {
    const char* what;
    std::vector<Lump> patch;
    std::string messages;
    std::string bad_entry;
  };
  std::vector<Case> cases = {
      {"another level inside the block", entries({"E1M1", "THINGS", "E1M2"}),
       "   [Updating level E1M1]\n", "E1M2"},
      {"block out of order", entries({"E1M1", "LINEDEFS"}), "   [Updating level E1M1]\n",
       "LINEDEFS"},
      // E1M2 is the last entry, so nothing can follow it.
      {"marker last in the directory", entries({"E1M2", "THINGS"}),
       "   [Updating level E1M2]\n", "THINGS"},
      {"eight-character name", {{"NEWLUMP", "x"}, {"E1M1", ""}, {"ABCDEFGH", "y"}},
       "   [Adding new entry NEWLUMP]\n   [Updating level E1M1]\n", "ABCDEFGH"},
  };
  // Some 90 KB of messages before the error: every one of them comes out,
  // and before the frame.
  Case many{"after 3000 new entries", {}, "", "E1M2"};
  // Counting from 10000 keeps each name at exactly 8 characters, so a message line is 31 bytes and
  // 3000 of them make 93000. That is more than five times the 16 KiB in which messages are
  // gathered, so both the writes along the way and the last one before the error are exercised.
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "NEW" + std::to_string(10000 + i);
    many.patch.push_back({name, ""});
    many.messages += "   [Adding new entry " + name + "]\n";
  }
  many.patch = many.patch + entries({"E1M1", "THINGS", "E1M2"});
  many.messages += "   [Updating level E1M1]\n";
  cases.push_back(many);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_wad(dir / "DOOM.WAD", "IWAD", level("E1M1", "STARTAN3", "FLOOR4_8") + entries({"E1M2"}));
    write_wad(dir / "p.wad", "PWAD", c.patch);
    // The expected output holds "[Updating level ...]" ahead of the error, because that line is
    // issued when the marker is found, before the entries behind it are compared.
    const RunResult r = karvel(dir, with_patches({"p.wad"}));
    EXPECT_EQ(banner() + eol(patch_echoes({"p.wad"}) + kListE1M1 +
                             "Loading main WAD file: DOOM.WAD...\n"
                             "Loading patch WAD file: p.wad...\n" +
                             c.messages) +
                  framed("\"p.wad\" is not an understandable PWAD file (error with " +
                         c.bad_entry + ")"),
              r.out);
    EXPECT_EQ(1, r.status);
  }
}

// The marker covers itself and the ten entries behind it, reported in a single line. What follows
// in the patch is looked up by name again from the start of the directory, so the list must show
// the trailing SIDEDEFS's wall together with the block's flat.
TEST(WadMerge, LevelBlockIsReplacedWithItsTenEntries) {
  TempDir dir;
  write_wad(dir / "DOOM.WAD", "IWAD",
            level("E1M1", "STARTAN3", "FLOOR4_8") + level("E1M2", "BROWN1", "FLAT14"));
  // The SIDEDEFS after the block is a plain entry again: it replaces the
  // first SIDEDEFS, which the block has just brought.
  write_wad(dir / "p.wad", "PWAD",
            level("E1M1", "PATCHWAL", "PATCHFLT") + std::vector<Lump>{sidedefs_lump("LASTWALL")});
  RunResult r = karvel(dir, with_patches({"p.wad"}));
  EXPECT_EQ(banner() + eol(patch_echoes({"p.wad"}) + kListE1M1 +
                           "Loading main WAD file: DOOM.WAD...\n"
                           "Loading patch WAD file: p.wad...\n"
                           "   [Updating level E1M1]\n"
                           "   [Updating entry SIDEDEFS]\n" +
                           announce_e1m1()),
            r.out);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(room_list(shareware_e1m1(), "LASTWALL", "PATCHFLT"), read_file(dir / "out.txt"));

  // The level behind it is untouched.
  r = karvel(dir, with_patches({"p.wad"}, {"-e", "1", "-m", "2", "-o", "out.txt"}));
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(room_list("# Shareware DOOM  Textures list for level E1M2: Nuclear Plant", "BROWN1",
                      "FLAT14"),
            read_file(dir / "out.txt"));
}

// A patch that ends in the middle of a level block is no error. THINGS, LINEDEFS and SIDEDEFS are
// replaced in sequence and the other seven lumps stay the main WAD's, so the wall is the patch's
// and the flat, which comes from SECTORS, is still FLOOR4_8.
TEST(WadMerge, ShortLevelBlockKeepsTheRestOfTheLevel) {
  TempDir dir;
  write_wad(dir / "DOOM.WAD", "IWAD",
            level("E1M1", "STARTAN3", "FLOOR4_8") + level("E1M2", "BROWN1", "FLAT14"));
  // The single linedef runs from vertex 0 to vertex 1 with sidedef 0 in front and -1, none,
  // behind. It must refer only to sidedef 0, as the SIDEDEFS beside it has no other.
  write_wad(dir / "p.wad", "PWAD",
            std::vector<Lump>{{"E1M1", ""}, {"THINGS", ""}, {"LINEDEFS", linedefs({{0, 1, 1, 0, 0, 0, -1}})},
                              sidedefs_lump("SHORTWAL")});
  const RunResult r = karvel(dir, with_patches({"p.wad"}));
  EXPECT_EQ(banner() + eol(patch_echoes({"p.wad"}) + kListE1M1 +
                           "Loading main WAD file: DOOM.WAD...\n"
                           "Loading patch WAD file: p.wad...\n"
                           "   [Updating level E1M1]\n" +
                           announce_e1m1()),
            r.out);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(room_list(shareware_e1m1(), "SHORTWAL", "FLOOR4_8"), read_file(dir / "out.txt"));
}

// A name outside a level block stands for its first occurrence only. Both levels of the main WAD
// have a SIDEDEFS; the second listing checks that E1M2's is still the old one.
TEST(WadMerge, PlainEntryIsReplacedWhereItStands) {
  TempDir dir;
  write_wad(dir / "DOOM.WAD", "IWAD",
            level("E1M1", "STARTAN3", "FLOOR4_8") + level("E1M2", "BROWN1", "FLAT14"));
  // Found from the start, the first SIDEDEFS is E1M1's: that one changes.
  write_wad(dir / "p.wad", "PWAD", {sidedefs_lump("PLAINWAL")});
  RunResult r = karvel(dir, with_patches({"p.wad"}));
  EXPECT_EQ(banner() + eol(patch_echoes({"p.wad"}) + kListE1M1 +
                           "Loading main WAD file: DOOM.WAD...\n"
                           "Loading patch WAD file: p.wad...\n"
                           "   [Updating entry SIDEDEFS]\n" +
                           announce_e1m1()),
            r.out);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(room_list(shareware_e1m1(), "PLAINWAL", "FLOOR4_8"), read_file(dir / "out.txt"));

  r = karvel(dir, with_patches({"p.wad"}, {"-e", "1", "-m", "2", "-o", "out.txt"}));
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(room_list("# Shareware DOOM  Textures list for level E1M2: Nuclear Plant", "BROWN1",
                      "FLAT14"),
            read_file(dir / "out.txt"));
}

TEST(WadMerge, NewLevelMarkerIsAPlainNewEntry) {
  TempDir dir;
  // E2M9 makes this the Registered edition, under which the second run may ask for episode 3; the
  // Shareware edition turns down episodes that it lacks.
  write_wad(dir / "DOOM.WAD", "IWAD", level("E1M1", "STARTAN3", "FLOOR4_8") + entries({"E2M9"}));
  write_wad(dir / "p.wad", "PWAD", level("E3M1", "E3WALL", "E3FLAT"));
  const std::string loading =
      "Loading main WAD file: DOOM.WAD...\n"
      "Loading patch WAD file: p.wad...\n"
      "   [Adding new entry E3M1]\n"
      "   [Updating entry THINGS]\n"
      "   [Updating entry LINEDEFS]\n"
      "   [Updating entry SIDEDEFS]\n"
      "   [Updating entry VERTEXES]\n"
      "   [Updating entry SEGS]\n"
      "   [Updating entry SSECTORS]\n"
      "   [Updating entry NODES]\n"
      "   [Updating entry SECTORS]\n"
      "   [Updating entry REJECT]\n"
      "   [Updating entry BLOCKMAP]\n";
  // E3M1 is not in the directory, so it does not open a block. Only the marker is appended, and
  // the ten lumps behind it are handled one by one as plain names, which leads each of them to
  // E1M1's entry.
  RunResult r = karvel_cautioned(dir, with_patches({"p.wad"}), new_level("p.wad", "E3M1"));
  EXPECT_EQ(banner() + eol(patch_echoes({"p.wad"}) + kListE1M1 + loading + announce_e1m1()),
            r.out);
  EXPECT_EQ(0, r.status);
  // Its lumps went by name into E1M1, the only level with such names.
  EXPECT_EQ(room_list("# Registered DOOM  Textures list for level E1M1: Hangar", "E3WALL", "E3FLAT"),
            read_file(dir / "out.txt"));

  // E3M1 is appended at the end, with nothing behind it.
  r = karvel_cautioned(dir, with_patches({"p.wad"}, {"-e", "3", "-m", "1", "-o", "out.txt"}),
                       new_level("p.wad", "E3M1"));
  EXPECT_EQ(0, r.status);
  // The appended marker is found, so the level counts as present and the run succeeds. With no
  // lumps behind it there is nothing to count, and both sections come out with a total of 0.
  EXPECT_EQ(eol("# KARVEL: Quarnel, ver 2.0\n"
                "# Registered DOOM  Textures list for level E3M1: Hell Keep\n\n"
                "Wall Textures\n=============\n\n-----\n    0\n\n"
                "Flats\n=====\n\n-----\n    0\n\n"
                "# End of file.\n"),
            read_file(dir / "out.txt"));
}

// A level marker that a patch WAD adds is named on standard error once an
// entry behind it, before the patch's next level marker, replaces another
// level's entry; standard output, the list and the status are as ever.
TEST(WadMerge, NewLevelMarkerWhoseEntriesReplaceOthersIsCautioned) {
  // Cases differ in the main WAD's edition, the patches and the expected traces. The wall tells
  // which SIDEDEFS won in the end; the flat stays FLOOR4_8 throughout, so no case may change it.
  struct Case {
    const char* what;
    bool doom2;
    std::vector<std::vector<Lump>> patches;  // p1.wad, p2.wad, ...
    std::string messages;                    // the merge's lines on standard output
    std::string err;
    std::string wall;                        // the listed level's wall afterwards
  };
  // A new name between marker and replacement does not end the watch, while the next level marker
  // does, so each new level gets a caution of its own. With two new levels both SIDEDEFS land on
  // the same E1M1 entry and the later one, E3WALL2, remains. Messages of the two-patch case
  // include p2.wad's loading line, because the shared expected text below has only p1.wad's.
  const std::vector<Case> cases = {
      {"new names first", false,
       {std::vector<Lump>{{"E3M1", ""}, {"NEWLUMP", "x"}, sidedefs_lump("E3WALL")}},
       "   [Adding new entry E3M1]\n   [Adding new entry NEWLUMP]\n   [Updating entry SIDEDEFS]\n",
       new_level("p1.wad", "E3M1"), "E3WALL"},
      {"two new levels", false,
       {std::vector<Lump>{{"E3M1", ""}, sidedefs_lump("E3WALL"), {"E3M2", ""}, sidedefs_lump("E3WALL2")}},
       "   [Adding new entry E3M1]\n   [Updating entry SIDEDEFS]\n"
       "   [Adding new entry E3M2]\n   [Updating entry SIDEDEFS]\n",
       new_level("p1.wad", "E3M1") + new_level("p1.wad", "E3M2"), "E3WALL2"},
      // Nothing replaced: the entries behind the marker are new, or a level
      // of the directory comes first.
      {"only new names behind it", false,
       {std::vector<Lump>{{"E3M1", ""}, {"NEWLUMP", "x"}}},
       "   [Adding new entry E3M1]\n   [Adding new entry NEWLUMP]\n", "", "STARTAN3"},
      {"a known level next", false,
       {std::vector<Lump>{{"E3M1", ""}} + level("E1M1", "PATCHWAL", "FLOOR4_8")},
       "   [Adding new entry E3M1]\n   [Updating level E1M1]\n", "", "PATCHWAL"},
      // In a later patch WAD the marker is the directory's own.
      {"the marker again", false,
       {std::vector<Lump>{{"E3M1", ""}, sidedefs_lump("E3WALL")}, std::vector<Lump>{{"E3M1", ""}}},
       "   [Adding new entry E3M1]\n   [Updating entry SIDEDEFS]\n"
       "Loading patch WAD file: p2.wad...\n   [Updating level E3M1]\n",
       new_level("p1.wad", "E3M1"), "E3WALL"},
      {"DOOM II's MAP33", true,
       {std::vector<Lump>{{"MAP33", ""}, sidedefs_lump("MAP33WAL")}},
       "   [Adding new entry MAP33]\n   [Updating entry SIDEDEFS]\n",
       new_level("p1.wad", "MAP33"), "MAP33WAL"},
      // A marker of the other game's form stands for a level all the same.
      {"E1M1 over DOOM II", true,
       {std::vector<Lump>{{"E1M1", ""}, sidedefs_lump("EXMYWALL")}},
       "   [Adding new entry E1M1]\n   [Updating entry SIDEDEFS]\n",
       new_level("p1.wad", "E1M1"), "EXMYWALL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The added MAP29 or E2M9 fixes the edition and stands last in the directory. New entries are
    // then appended behind it and never come between the listed level's marker and its lumps.
    write_wad(dir / "DOOM.WAD", "IWAD",
              level(c.doom2 ? "MAP01" : "E1M1", "STARTAN3", "FLOOR4_8") +
                  entries({c.doom2 ? "MAP29" : "E2M9"}));
    std::vector<std::string> patches;
    for (const std::vector<Lump>& lumps : c.patches) {
      // The number is taken before the name is added, so the first patch is p1.wad. The patches
      // are loaded in this same order.
      patches.push_back("p" + std::to_string(patches.size() + 1) + ".wad");
      write_wad(dir / patches.back(), "PWAD", lumps);
    }
    const std::vector<std::string> listing =
        c.doom2 ? std::vector<std::string>{"-m", "1", "-o", "out.txt"} : kArgsE1M1;
    const RunResult r = karvel_cautioned(dir, with_patches(patches, listing), c.err);
    const std::string echoes =
        c.doom2 ? "Mission number: 1.\nTextures output file: out.txt.\n" : kListE1M1;
    const std::string announcement =
        c.doom2 ? "\nOutputting Textures list of level MAP01 to \"out.txt\".\n" : announce_e1m1();
    EXPECT_EQ(banner() + eol(patch_echoes(patches) + echoes +
                             "Loading main WAD file: DOOM.WAD...\n"
                             "Loading patch WAD file: p1.wad...\n" +
                             c.messages + announcement),
              r.out);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(room_list(c.doom2 ? "# DOOM ][  Textures list for level MAP01: Entryway"
                                : "# Registered DOOM  Textures list for level E1M1: Hangar",
                        c.wall, "FLOOR4_8"),
              read_file(dir / "out.txt"));
  }
}

// Every patch adds a name of its own and replaces the same SIDEDEFS. The messages show the order
// of loading and the list shows the result: the last patch, d.wad, has the final say.
TEST(WadMerge, PatchWadsApplyInCommandLineOrder) {
  TempDir dir;
  write_wad(dir / "DOOM.WAD", "IWAD", level("E1M1", "STARTAN3", "FLOOR4_8"));
  for (const char* name : {"a", "b", "c", "d"}) {
    const std::string upper = std::string(1, static_cast<char>(name[0] - 'a' + 'A'));
    write_wad(dir / (std::string(name) + ".wad"), "PWAD",
              {{"ONLY" + upper, "x"}, sidedefs_lump("WALL" + upper)});
  }
  // The three option spellings feed one list. An option may take several files, here b.wad and
  // c.wad after -file, up to the next option, and mixing the spellings does not change the order.
  const RunResult r = karvel(
      dir, {"-pw", "a.wad", "-file", "b.wad", "c.wad", "-pwad", "d.wad", "-e", "1", "-m", "1",
            "-o", "out.txt"});
  std::string loading = "Loading main WAD file: DOOM.WAD...\n";
  for (const char* upper : {"A", "B", "C", "D"}) {
    const std::string lower = std::string(1, static_cast<char>(upper[0] - 'A' + 'a'));
    loading += "Loading patch WAD file: " + lower + ".wad...\n   [Adding new entry ONLY" +
               upper + "]\n   [Updating entry SIDEDEFS]\n";
  }
  EXPECT_EQ(banner() + eol(patch_echoes({"a.wad", "b.wad", "c.wad", "d.wad"}) + kListE1M1 +
                           loading + announce_e1m1()),
            r.out);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(room_list(shareware_e1m1(), "WALLD", "FLOOR4_8"), read_file(dir / "out.txt"));
}

// The lookup must see entries as soon as they are added, not just those of the main WAD. The
// second NEWLUMP of p.wad already finds the first, so the name is added once and updated twice.
TEST(WadMerge, AddedEntriesAreFoundByLaterPatches) {
  TempDir dir;
  write_wad(dir / "DOOM.WAD", "IWAD", level("E1M1", "STARTAN3", "FLOOR4_8"));
  write_wad(dir / "p.wad", "PWAD", {{"NEWLUMP", "1"}, {"NEWLUMP", "2"}});
  write_wad(dir / "q.wad", "PWAD", {{"NEWLUMP", "3"}});
  const RunResult r = karvel(dir, with_patches({"p.wad", "q.wad"}));
  EXPECT_EQ(banner() + eol(patch_echoes({"p.wad", "q.wad"}) + kListE1M1 +
                           "Loading main WAD file: DOOM.WAD...\n"
                           "Loading patch WAD file: p.wad...\n"
                           "   [Adding new entry NEWLUMP]\n"
                           "   [Updating entry NEWLUMP]\n"
                           "Loading patch WAD file: q.wad...\n"
                           "   [Updating entry NEWLUMP]\n" +
                           announce_e1m1()),
            r.out);
  EXPECT_EQ(0, r.status);
}

// Nothing is there to match, so even the level marker is a plain new entry and all 11 entries are
// appended. Since they keep the patch's order, the lumps stand behind their marker and the level
// can be listed. Nothing is replaced, so no caution is due and standard error stays empty.
TEST(WadMerge, EmptyMainWadTakesEverythingFromThePatch) {
  TempDir dir;
  write_wad(dir / "DOOM.WAD", "IWAD", {});
  write_wad(dir / "p.wad", "PWAD", level("E1M1", "PATCHWAL", "PATCHFLT"));
  const RunResult r = karvel(dir, with_patches({"p.wad"}));
  std::string loading = "Loading main WAD file: DOOM.WAD...\nLoading patch WAD file: p.wad...\n";
  for (const char* name : {"E1M1", "THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                           "SSECTORS", "NODES", "SECTORS", "REJECT", "BLOCKMAP"})
    loading += std::string("   [Adding new entry ") + name + "]\n";
  EXPECT_EQ(banner() + eol(patch_echoes({"p.wad"}) + kListE1M1 + loading + announce_e1m1()),
            r.out);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(room_list(shareware_e1m1(), "PATCHWAL", "PATCHFLT"), read_file(dir / "out.txt"));
}

TEST(WadMerge, EmptyPatchWadOnlyAnnouncesItself) {
  TempDir dir;
  write_wad(dir / "DOOM.WAD", "IWAD", level("E1M1", "STARTAN3", "FLOOR4_8"));
  write_wad(dir / "empty.wad", "PWAD", {});
  const RunResult r = karvel(dir, with_patches({"empty.wad"}));
  EXPECT_EQ(banner() + eol(patch_echoes({"empty.wad"}) + kListE1M1 +
                           "Loading main WAD file: DOOM.WAD...\n"
                           "Loading patch WAD file: empty.wad...\n" +
                           announce_e1m1()),
            r.out);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(room_list(shareware_e1m1(), "STARTAN3", "FLOOR4_8"), read_file(dir / "out.txt"));
}

// The warning goes to standard output, in the place where the loading line would be, and the
// status remains 0. The name with percent signs checks that warnings print paths as they are, too.
TEST(WadMerge, MissingPatchIsSkippedAndTheNextLoaded) {
  TempDir dir;
  write_wad(dir / "DOOM.WAD", "IWAD", level("E1M1", "STARTAN3", "FLOOR4_8"));
  write_wad(dir / "p.wad", "PWAD", {sidedefs_lump("PATCHWAL")});
  const RunResult r = karvel(dir, with_patches({"gone.wad", "%s%n.wad", "p.wad"}));
  EXPECT_EQ(banner() + eol(patch_echoes({"gone.wad", "%s%n.wad", "p.wad"}) + kListE1M1 +
                           "Loading main WAD file: DOOM.WAD...\n"
                           "Warning: patch WAD file \"gone.wad\" doesn't exist.  Ignored.\n"
                           "Warning: patch WAD file \"%s%n.wad\" doesn't exist.  Ignored.\n"
                           "Loading patch WAD file: p.wad...\n"
                           "   [Updating entry SIDEDEFS]\n" +
                           announce_e1m1()),
            r.out);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(room_list(shareware_e1m1(), "PATCHWAL", "FLOOR4_8"), read_file(dir / "out.txt"));
}

// On the second pass every name is already in the directory, so NEWLUMP turns from "Adding" to
// "Updating" and the level block matches itself entry by entry. The list is the same as after one
// pass.
TEST(WadMerge, SamePatchTwiceAddsNothingTheSecondTime) {
  TempDir dir;
  write_wad(dir / "DOOM.WAD", "IWAD", level("E1M1", "STARTAN3", "FLOOR4_8"));
  write_wad(dir / "p.wad", "PWAD",
            std::vector<Lump>{{"NEWLUMP", "x"}} + level("E1M1", "PATCHWAL", "PATCHFLT"));
  const RunResult r =
      karvel(dir, {"-pw", "p.wad", "-file", "p.wad", "-e", "1", "-m", "1", "-o", "out.txt"});
  EXPECT_EQ(banner() + eol(patch_echoes({"p.wad", "p.wad"}) + kListE1M1 +
                           "Loading main WAD file: DOOM.WAD...\n"
                           "Loading patch WAD file: p.wad...\n"
                           "   [Adding new entry NEWLUMP]\n"
                           "   [Updating level E1M1]\n"
                           "Loading patch WAD file: p.wad...\n"
                           "   [Updating entry NEWLUMP]\n"
                           "   [Updating level E1M1]\n" +
                           announce_e1m1()),
            r.out);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(room_list(shareware_e1m1(), "PATCHWAL", "PATCHFLT"), read_file(dir / "out.txt"));
}

namespace {

struct MarkerCase {
  const char* what;
  std::vector<Lump> patch;
  std::string messages;
  std::string wall;  // what the listed level shows afterwards
};

// Runs each patch against one main WAD and lists the edition's first level.
void expect_merges(const std::vector<Lump>& main_wad, const std::vector<std::string>& listing,
                   const std::string& echoes, const std::string& announcement,
                   const std::string& header, const std::vector<MarkerCase>& cases) {
  // The flat is fixed as MAINFLAT, so both the main WAD's listed level and any block in a patch
  // must use it; only the wall may differ. Cases must also stay free of cautions, since karvel
  // demands an empty standard error.
  for (const MarkerCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_wad(dir / "DOOM.WAD", "IWAD", main_wad);
    write_wad(dir / "p.wad", "PWAD", c.patch);
    const RunResult r = karvel(dir, with_patches({"p.wad"}, listing));
    EXPECT_EQ(banner() + eol(patch_echoes({"p.wad"}) + echoes +
                             "Loading main WAD file: DOOM.WAD...\n"
                             "Loading patch WAD file: p.wad...\n" +
                             c.messages + announcement),
              r.out);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(room_list(header, c.wall, "MAINFLAT"), read_file(dir / "out.txt"));
  }
}

}  // namespace

TEST(WadMerge, LevelMarkersUnderDoomTwo) {
  // MAPINFO, MAPABC and E1M1 each stand before an entry that no patch below
  // follows them with, so taking any of them for a level marker fails the merge.
  const std::vector<Lump> main_wad =
      level("MAP01", "MAINWALL", "MAINFLAT") + level("MAP02", "MAP2WALL", "MAP2FLAT") +
      std::vector<Lump>{{"MAP29", ""}, {"MAPINFO", "x"}, {"MAPABC", "c"}, {"MAPAB", ""},
                        {"ABLUMP", "y"}, {"E1M1", ""}};
  // The plain SIDEDEFS in these patches reaches MAP01's entry, the first of that name, and not
  // MAP02's, so listing MAP01 is enough to see the change.
  expect_merges(
      main_wad, {"-m", "1", "-o", "out.txt"},
      "Mission number: 1.\nTextures output file: out.txt.\n",
      "\nOutputting Textures list of level MAP01 to \"out.txt\".\n",
      "# DOOM ][  Textures list for level MAP01: Entryway",
      {
          {"MAP01 block", level("MAP01", "PATCHWAL", "MAINFLAT"), "   [Updating level MAP01]\n",
           "PATCHWAL"},
          {"MAPINFO is no marker", {{"MAPINFO", "z"}, sidedefs_lump("INFOWALL")},
           "   [Updating entry MAPINFO]\n   [Updating entry SIDEDEFS]\n", "INFOWALL"},
          // MAP and three characters is no marker.
          {"MAPABC is no marker", {{"MAPABC", "z"}, sidedefs_lump("ABCWALL")},
           "   [Updating entry MAPABC]\n   [Updating entry SIDEDEFS]\n", "ABCWALL"},
          {"E1M1 is no marker", {{"E1M1", ""}, sidedefs_lump("EXMYWALL")},
           "   [Updating entry E1M1]\n   [Updating entry SIDEDEFS]\n", "EXMYWALL"},
          // Only M, A, P and the end after five characters count.
          {"MAPAB is a marker", {{"MAPAB", ""}, {"ABLUMP", "w"}}, "   [Updating level MAPAB]\n",
           "MAINWALL"},
      });
}

TEST(WadMerge, LevelMarkersUnderTheOtherEditions) {
  // The order of this tail decides the cases. EXMY with XYLUMP behind it lets a block of those two
  // merge, whereas MAP01 is followed by E1M10 and E1M10 by nothing, so taking either for a marker
  // would fail on the patch's SIDEDEFS.
  const std::vector<Lump> tail = {{"EXMY", ""}, {"XYLUMP", "z"}, {"MAP01", ""}, {"E1M10", ""}};
  const std::vector<MarkerCase> cases = {
      {"E1M1 block", level("E1M1", "PATCHWAL", "MAINFLAT"), "   [Updating level E1M1]\n",
       "PATCHWAL"},
      // MAP01 stands before E1M10, E1M10 at the very end.
      {"MAP01 is no marker", {{"MAP01", ""}, sidedefs_lump("MAPWALL")},
       "   [Updating entry MAP01]\n   [Updating entry SIDEDEFS]\n", "MAPWALL"},
      {"E1M10 is no marker", {{"E1M10", ""}, sidedefs_lump("TENWALL")},
       "   [Updating entry E1M10]\n   [Updating entry SIDEDEFS]\n", "TENWALL"},
      // Only E, M and the end after four characters count.
      {"EXMY is a marker", {{"EXMY", ""}, {"XYLUMP", "w"}}, "   [Updating level EXMY]\n",
       "MAINWALL"},
  };
  struct Edition {
    std::vector<std::string> markers;
    std::string header;
  };
  const std::vector<Edition> editions = {
      {{}, shareware_e1m1()},
      {{"E2M9"}, "# Registered DOOM  Textures list for level E1M1: Hangar"},
      {{"E4M9", "M_HTIC"}, "# Heretic: SotSR  Textures list for level E1M1: The Docks"},
  };
  for (const Edition& e : editions) {
    SCOPED_TRACE(e.header);
    // The edition's markers go between the level and the tail, which leaves the tail's neighbours
    // as they are. All four patches must merge alike under each of the three editions; only the
    // header of the list changes.
    expect_merges(level("E1M1", "MAINWALL", "MAINFLAT") + entries(e.markers) + tail, kArgsE1M1,
                  kListE1M1, announce_e1m1(), e.header, cases);
  }
}

// The std::string lengths of 8 keep the bytes behind the NUL, which a plain literal would lose.
// E1M1 must match between the two files although the left-overs differ, E2M9 must still set the
// edition, and the new name is printed as NEW, without LUMP.
TEST(WadMerge, NamesEndAtTheirFirstNul) {
  TempDir dir;
  // Bytes after a name's NUL are left-overs that no comparison looks at.
  write_wad(dir / "DOOM.WAD", "IWAD",
            level(std::string("E1M1\0jnk", 8), "STARTAN3", "FLOOR4_8") +
                entries({std::string("E2M9\0\xff\xff\xff", 8)}));
  write_wad(dir / "p.wad", "PWAD",
            level(std::string("E1M1\0\1\2\3", 8), "PATCHWAL", "PATCHFLT") +
                std::vector<Lump>{{std::string("NEW\0LUMP", 8), "x"}});
  const RunResult r = karvel(dir, with_patches({"p.wad"}));
  EXPECT_EQ(banner() + eol(patch_echoes({"p.wad"}) + kListE1M1 +
                           "Loading main WAD file: DOOM.WAD...\n"
                           "Loading patch WAD file: p.wad...\n"
                           "   [Updating level E1M1]\n"
                           "   [Adding new entry NEW]\n" +
                           announce_e1m1()),
            r.out);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(room_list("# Registered DOOM  Textures list for level E1M1: Hangar", "PATCHWAL",
                      "PATCHFLT"),
            read_file(dir / "out.txt"));
}

TEST(WadMerge, FirstOfANameFromTheStartWithAndWithoutPatches) {
  // Without a patch WAD names are found by walking the directory, with one
  // through its index: both give the first entry of the name, and both end
  // the name at its first NUL.
  TempDir dir;
  write_wad(dir / "DOOM.WAD", "IWAD",
            level(std::string("E1M1\0jnk", 8), "STARTAN3", "FLOOR4_8") +
                level("E1M1", "SECONDWL", "SECONDFL") +
                entries({std::string("E2M9\0\xff\xff\xff", 8)}));
  // NEWLUMP touches neither level. The patch is there only to switch the lookup to the index, so
  // the same list is expected from both runs.
  write_wad(dir / "p.wad", "PWAD", std::vector<Lump>{{"NEWLUMP", "x"}});
  const std::string list = room_list(
      "# Registered DOOM  Textures list for level E1M1: Hangar", "STARTAN3", "FLOOR4_8");
  for (const std::vector<std::string>& args : {kArgsE1M1, with_patches({"p.wad"})}) {
    // The trace is the number of arguments: 6 for the run without a patch, 8 with one.
    SCOPED_TRACE(args.size());
    const RunResult r = karvel(dir, args);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ(list, read_file(dir / "out.txt"));
  }
}

TEST(WadNames, FieldKeyIsTheNameUpToItsFirstNul) {
  // Bytes 0x01 and 0x80 up around a NUL are where a word-wide search for the
  // NUL can go wrong.
  const std::vector<std::string> fields = {
      std::string(8, '\0'),
      std::string("\0ABCDEFG", 8),
      std::string("A\0\1\1\1\1\1\1", 8),
      std::string("AB\0\0\0\0\0\x01", 8),
      std::string("ABCDEFG\0", 8),
      "ABCDEFGH",
      std::string("\x01\x01\0\x01\0\0\0\0", 8),
      std::string("\x80\xff\x81\0\xff\0\0\0", 8),
      "\xff\xfe\x80\x7f\x01\x02\x03\x04",
      std::string("E1M1\0jnk", 8)};
  for (const std::string& field : fields) {
    // This is the reference: a plain byte search that cannot be misled. For the bytes 80 ff 81 00
    // ff 00 00 00 it gives a name of 3 bytes, and for a field without a NUL all 8.
    const std::string name = field.substr(0, field.find('\0'));
    // Names from the command line and names in a directory are turned into keys by different
    // functions, and the lookup works only if both agree. The ff behind the NUL in the example
    // above must therefore leave no trace in field_key's result.
    EXPECT_EQ(name_key(name.c_str()), field_key(field.data())) << ::testing::PrintToString(field);
    EXPECT_EQ(static_cast<int>(name.size()), field_length(field.data()))
        << ::testing::PrintToString(field);
  }
}

// A count kept in a signed 16-bit number ends at 32767, and 40001 would turn into -25535 there.
// The only entry that affects the list is the last one, so a merge that stops early shows both in
// the messages and in the wall.
TEST(WadMerge, PatchOfMoreThan32767EntriesMergesWhole) {
  TempDir dir;
  write_wad(dir / "DOOM.WAD", "IWAD", level("E1M1", "STARTAN3", "FLOOR4_8"));
  std::vector<Lump> patch;
  std::string loading = "Loading main WAD file: DOOM.WAD...\nLoading patch WAD file: big.wad...\n";
  for (int i = 0; i < 40000; ++i) {
    // Starting at 100000 gives names of equal length, N100000 to N139999, all different and none
    // of them in the main WAD, so each must be reported as added.
    const std::string name = "N" + std::to_string(100000 + i);
    patch.push_back({name, ""});
    loading += "   [Adding new entry " + name + "]\n";
  }
  // Entry 40001 must still be merged.
  patch.push_back(sidedefs_lump("LASTWALL"));
  loading += "   [Updating entry SIDEDEFS]\n";
  write_wad(dir / "big.wad", "PWAD", patch);
  // Tens of thousands of entries are merged and reported here, so the run gets 280 seconds rather
  // than the usual 60.
  const RunResult r = karvel(dir, with_patches({"big.wad"}), 280);
  EXPECT_EQ(banner() + eol(patch_echoes({"big.wad"}) + kListE1M1 + loading + announce_e1m1()),
            r.out);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(room_list(shareware_e1m1(), "LASTWALL", "FLOOR4_8"), read_file(dir / "out.txt"));
}

// Names made so that an index that picks a slot from the key alone puts them
// all at one slot merge as fast as random names: under the index's former
// rule a patch WAD of 131070 of them took 12 s, each new name a walk of all
// before it. Every name is new.
TEST(WadMerge, NamesCraftedToCollideMergeAsFastAsOthers) {
  TempDir dir;
  write_wad(dir / "DOOM.WAD", "IWAD", level("E1M1", "STARTAN3", "FLOOR4_8"));
  // Writes the names as one patch, checks the full output and returns the run's time. Names must
  // be distinct and must not occur in the main WAD, because every one is expected as a new entry;
  // a repeated name would be reported as an update.
  const auto merge = [&](const std::vector<std::string>& names) {
    std::vector<Lump> patch;
    std::string loading = "Loading main WAD file: DOOM.WAD...\nLoading patch WAD file: names.wad...\n";
    for (const std::string& name : names) {
      patch.push_back({name, ""});
      loading += "   [Adding new entry " + name + "]\n";
    }
    write_wad(dir / "names.wad", "PWAD", patch);
    const RunResult r = karvel(dir, with_patches({"names.wad"}), 30);
    EXPECT_EQ(0, r.status);
    // The texts are compared inside EXPECT_TRUE because EXPECT_EQ would print both on a mismatch,
    // and with 131070 lines of up to 31 bytes each is about 4 MB.
    EXPECT_TRUE(banner() + eol(patch_echoes({"names.wad"}) + kListE1M1 + loading + announce_e1m1()) ==
                r.out);
    return r.seconds;
  };
  const double random = merge(random_names(131070));
  for (const CraftedAgainst rule : {CraftedAgainst::multiplier, CraftedAgainst::fixed_seed}) {
    SCOPED_TRACE(static_cast<int>(rule));
    // The limit is relative to the random names on the same machine, so a slow machine does not
    // fail by itself. The added half second covers noise in short runs: if the random names take
    // 0.3 s, the crafted ones may take up to 1.1 s.
    EXPECT_LT(merge(crafted_names(131070, rule)), 2 * random + 0.5);
  }
}

TEST(WadMerge, NameIndexGrowsBeforeItFillsUp) {
  // With the main WAD's one entry the merged directory's index has 16
  // slots; a merge that would leave it more than 3/4 full makes it 2/3 full
  // and at least twice as large: the 13th name grows it to 32 slots, the
  // 25th to 64. A table that filled up would never end the probe of a name
  // that it lacks: a patch's next new name, or a level that is not there.
  // Each case gives the names that the directory holds after each patch WAD
  // (the first brings E1M1 and its ten lumps): around 12 and 16, and after
  // a first merge that made 32 slots, around 24 and 32.
  const std::vector<std::vector<std::size_t>> cases = {
      {12}, {13}, {14}, {15}, {16}, {17},
      {13, 24}, {13, 25}, {13, 26}, {13, 31}, {13, 32}, {13, 33},
  };
  // The counter runs on over all cases, so no generated name repeats. Starting at 10000 keeps the
  // names at 8 characters.
  int next_name = 0;
  for (const std::vector<std::size_t>& totals : cases) {
    std::string trace;
    for (std::size_t total : totals) trace += " " + std::to_string(total);
    SCOPED_TRACE("names after each patch:" + trace);
    TempDir dir;
    write_wad(dir / "DOOM.WAD", "IWAD", {{"PLAYPAL", "x"}});
    // PLAYPAL is the one name already held. For a total of 12 the level's 11 entries suffice and
    // no filler is added; for 13 then 25 the first patch gets 1 filler and the second 12.
    std::size_t held = 1;
    std::vector<std::string> patches;
    std::string loading = "Loading main WAD file: DOOM.WAD...\n";
    for (std::size_t total : totals) {
      const std::string patch = "p" + std::to_string(patches.size() + 1) + ".wad";
      std::vector<Lump> lumps;
      // The level goes first in the first patch, so its lumps follow the marker directly in the
      // merged directory and E1M1 can be listed whatever is appended later.
      if (patches.empty()) lumps = level("E1M1", "PATCHWAL", "PATCHFLT");
      while (held + lumps.size() < total)
        lumps.push_back({"NEW" + std::to_string(10000 + next_name++), ""});
      held = total;
      write_wad(dir / patch, "PWAD", lumps);
      patches.push_back(patch);
      loading += "Loading patch WAD file: " + patch + "...\n";
      for (const Lump& lump : lumps) loading += "   [Adding new entry " + lump.name + "]\n";
    }
    // Mission 1 looks up a name that is there, mission 2 one that is not. The second is the harder
    // test of the index, as a search for a missing name ends only at an empty slot.
    for (int mission : {1, 2}) {
      const std::string m = std::to_string(mission);
      const RunResult r = karvel(dir, with_patches(patches, {"-e", "1", "-m", m, "-o", "out.txt"}));
      // A fatal check: a probe that never ends would otherwise cost the full time limit again in
      // each of the remaining runs.
      ASSERT_FALSE(r.timed_out) << "E1M" << m;
      const std::string listed = patch_echoes(patches) + "Episode number: 1.\nMission number: " + m +
                                 ".\nTextures output file: out.txt.\n" + loading +
                                 "\nOutputting Textures list of level E1M" + m +
                                 " to \"out.txt\".\n";
      if (mission == 1) {
        EXPECT_EQ(banner() + eol(listed), r.out);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(room_list(shareware_e1m1(), "PATCHWAL", "PATCHFLT"), read_file(dir / "out.txt"));
      } else {
        EXPECT_EQ(banner() + eol(listed) + framed("level data not found"), r.out);
        EXPECT_EQ(1, r.status);
        // The failed run has overwritten the list from mission 1, so only the first line is left
        // in the file.
        EXPECT_EQ(eol("# KARVEL: Quarnel, ver 2.0\n"), read_file(dir / "out.txt"));
      }
    }
  }
}

namespace {

// Counts of long and of short lines whose lengths add up to total exactly,
// with the fewest short lines.
std::pair<int, int> lines_filling(int total, int long_length, int short_length) {
  // Tries 0, 1, 2, ... short lines until the rest divides evenly. For 16353 bytes with lines of 31
  // and 24 it stops at 11: 16353 - 264 = 16089 = 519 * 31, giving {519, 11}. The lengths must have
  // no common factor, or the loop may never end, and total must be large enough, (long_length - 1)
  // * short_length at the least, to rule out a negative count of long lines.
  int shorts = 0;
  while ((total - shorts * short_length) % long_length != 0) ++shorts;
  return {(total - shorts * short_length) / long_length, shorts};
}

}  // namespace

TEST(WadMerge, MessagesAtTheEdgeOfTheirBufferAreWhole) {
  // The merge messages are gathered in 16 KiB, which is written out before
  // a message when the longest message of its kind might not fit. Each patch
  // WAD's messages start in an empty buffer: they fill it to a chosen point
  // with lines of 8- and 1-character names (an added name's line is 31 or 24
  // bytes long, an updated one's 29 or 22) and end with one more line, which
  // ends exactly at the edge, would be one byte too long, or fits by its own
  // length but not by the longest of its kind.
  constexpr int edge = 16384;
  struct Patch {
    bool adding;       // new names, or names that earlier patches added
    int filled;        // bytes of lines before the last one
    bool long_last;    // the last line's name has 8 characters, else 1
  };
  // The order of the plan matters: the updating patches reuse names that the adding ones brought,
  // so they must come after them.
  const std::vector<Patch> plan = {
      {true, edge - 31, true},   // ends at the edge
      {true, edge - 30, true},   // one byte past it
      {true, edge - 24, false},  // its own 24 bytes fit, 31 do not
      {false, edge - 29, true},  // ends at the edge
      {false, edge - 28, true},  // one byte past it
      {false, edge - 22, false}, // its own 22 bytes fit, 29 do not
  };
  TempDir dir;
  write_wad(dir / "DOOM.WAD", "IWAD", level("E1M1", "STARTAN3", "FLOOR4_8"));
  // There are 36 one-character names, and the adding patches use 24 of them: 11, 2 and 11. A
  // change to the plan that needs more than 36 would run past the end of this string.
  const std::string singles = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::size_t next_single = 0;
  int next_long = 0;
  std::vector<std::string> added_longs, added_singles;
  std::vector<std::string> patches;
  std::string loading = "Loading main WAD file: DOOM.WAD...\n";
  for (const Patch& p : plan) {
    const std::pair<int, int> counts =
        p.adding ? lines_filling(p.filled, 31, 24) : lines_filling(p.filled, 29, 22);
    std::vector<std::string> names;
    // Both positions restart at 0 for each patch, so each updating patch goes through the added
    // names from the beginning.
    std::size_t updated_long = 0, updated_single = 0;
    const auto long_name = [&] {
      // When adding, a fresh 8-character name is made and remembered; when updating, the next
      // remembered one is used. at() throws if an updating patch asks for more long names than
      // were added, instead of reading past the end.
      if (!p.adding) return added_longs.at(updated_long++);
      added_longs.push_back("L" + std::to_string(1000000 + next_long++));
      return added_longs.back();
    };
    const auto single_name = [&] {
      // The remainder is needed because the fourth patch has 25 short lines but only 24
      // one-character names exist by then. Using a name twice in one patch is harmless here: it is
      // an update both times and gives a line of the same length.
      if (!p.adding) return added_singles.at(updated_single++ % added_singles.size());
      added_singles.push_back(singles.substr(next_single++, 1));
      return added_singles.back();
    };
    // The short lines spread among the long ones.
    const int lines = counts.first + counts.second;
    for (int i = 0, shorts = 0; i < lines; ++i) {
      // Short line number k comes at the first i with i * counts.second >= k * lines. With 11
      // short ones among 530 lines they fall on 0, 49, 97 and so on up to 482, so all of them are
      // placed before the loop ends.
      const bool short_line =
          shorts < counts.second && i * counts.second >= shorts * lines;
      names.push_back(short_line ? single_name() : long_name());
      shorts += short_line;
    }
    names.push_back(p.long_last ? long_name() : single_name());

    const std::string patch = "m" + std::to_string(patches.size() + 1) + ".wad";
    loading += "Loading patch WAD file: " + patch + "...\n";
    int bytes = 0;
    std::vector<Lump> lumps;
    for (const std::string& name : names) {
      const std::string line =
          (p.adding ? "   [Adding new entry " : "   [Updating entry ") + name + "]\n";
      loading += line;
      bytes += static_cast<int>(line.size());
      lumps.push_back({name, ""});
    }
    // Checks the generator before the program is run. Without its name a line has 23 bytes when
    // adding and 21 when updating, so the first patch gives 16353 + 23 + 8 = 16384, exactly the
    // edge, and the second 16385. If this fails, the patches no longer test the edge.
    ASSERT_EQ(p.filled + (p.adding ? 31 - 8 : 29 - 8) + (p.long_last ? 8 : 1), bytes);
    write_wad(dir / patch, "PWAD", lumps);
    patches.push_back(patch);
  }
  const RunResult r = karvel(dir, with_patches(patches));
  EXPECT_EQ(banner() + eol(patch_echoes(patches) + kListE1M1 + loading + announce_e1m1()), r.out);
  EXPECT_EQ(0, r.status);
  // None of the generated names belongs to the level, so the list is that of the main WAD alone.
  EXPECT_EQ(room_list(shareware_e1m1(), "STARTAN3", "FLOOR4_8"), read_file(dir / "out.txt"));
}

namespace {

// In-process loading; paths stay alive as long as the records that point at them.
class WadListState : public ::testing::Test {
 protected:
  void SetUp() override {
    release_wad_data();
    // The edition has to be reset separately, since release_wad_data leaves it as it was;
    // otherwise a test could start with the edition of the one before.
    game_edition = 0;
  }
  // Runs before the fixture's members are destroyed, so records that point into paths_ are gone
  // before the strings are.
  void TearDown() override { release_wad_data(); }

  // The returned pointer stays valid until the fixture is destroyed, so it may be handed to the
  // loader, whose records go on using it.
  const char* path(const std::string& name) {
    paths_.push_back((dir_ / name).string());
    return paths_.back().c_str();
  }
  void write(const std::string& name, const std::string& type, const std::vector<Lump>& lumps) {
    write_wad(dir_ / name, type, lumps);
  }

  // Follows the list from its head, so the result shows the order of opening as well as which
  // files are there: main WAD first, then the patches.
  static std::vector<std::string> open_paths() {
    std::vector<std::string> out;
    for (const WadFile* w = wad_file_list; w != nullptr; w = w->next) out.push_back(w->path);
    return out;
  }
  // Counts by record, not by path. Two records for the same file on disk are therefore counted
  // apart, and a file whose entries were all replaced gives 0.
  static int entries_of(const WadFile* file) {
    int n = 0;
    for (const DirEntry& e : merged_directory) n += e.file == file;
    return n;
  }

  TempDir dir_;
  // A list rather than a vector: adding to it never moves the strings already there, so pointers
  // given out earlier remain good. A growing vector would move them, and short strings keep their
  // characters inside the object.
  std::list<std::string> paths_;
};

}  // namespace

TEST_F(WadListState, SecondOpenOfOnePathReusesTheRecord) {
  write("main.wad", "IWAD", level("E1M1", "STARTAN3", "FLOOR4_8"));
  write("p.wad", "PWAD", std::vector<Lump>{{"NEWLUMP", "x"}} + level("E1M1", "A", "B"));
  const char* main_path = path("main.wad");
  const char* patch_path = path("p.wad");
  load_main_wad(main_path);
  load_patch_wad(patch_path);
  ASSERT_NE(nullptr, wad_file_list);
  // The address is kept so that the check after the second load can tell the same record from a
  // new one with the same path.
  WadFile* const patch = wad_file_list->next;
  load_patch_wad(patch_path);
  EXPECT_EQ((std::vector<std::string>{main_path, patch_path}), open_paths());
  EXPECT_EQ(patch, wad_file_list->next);
  // NEWLUMP and the 11 entries of the level make 12. The second load replaced each entry in place,
  // so the count neither doubles nor splits over two records.
  EXPECT_EQ(12, entries_of(patch));
  // Another spelling of the same file is another path.
  const std::string other = (dir_ / "." / "p.wad").string();
  load_patch_wad(other.c_str());
  EXPECT_EQ((std::vector<std::string>{main_path, patch_path, other}), open_paths());
}

TEST_F(WadListState, PruningDropsAPatchWithNoEntries) {
  write("main.wad", "IWAD", level("E1M1", "STARTAN3", "FLOOR4_8"));
  write("empty.wad", "PWAD", {});
  write("p.wad", "PWAD", {sidedefs_lump("PATCHWAL")});
  const char* main_path = path("main.wad");
  load_main_wad(main_path);
  load_patch_wad(path("empty.wad"));
  const char* patch_path = path("p.wad");
  load_patch_wad(patch_path);
  prune_wad_files();
  EXPECT_EQ((std::vector<std::string>{main_path, patch_path}), open_paths());
  // The main WAD began with 11 entries and lost SIDEDEFS to p.wad, which leaves 10. The dropped
  // file stood between the two, so the list must also be joined up again around it.
  EXPECT_EQ(10, entries_of(wad_file_list));
  EXPECT_EQ(1, entries_of(wad_file_list->next));
}

TEST_F(WadListState, PruningKeepsEveryFileThatHoldsAnEntry) {
  // Each patch holds one entry: the first replaces one of the main WAD's,
  // the second adds one after all the others.
  write("main.wad", "IWAD", level("E1M1", "STARTAN3", "FLOOR4_8"));
  write("p.wad", "PWAD", {sidedefs_lump("PATCHWAL")});
  write("q.wad", "PWAD", entries({"EXTRA"}));
  const char* main_path = path("main.wad");
  const char* p_path = path("p.wad");
  const char* q_path = path("q.wad");
  load_main_wad(main_path);
  load_patch_wad(p_path);
  load_patch_wad(q_path);
  // The directory's last entry is the only one from q.wad. A pruning that stopped looking before
  // the end would drop a file still in use.
  prune_wad_files();
  EXPECT_EQ((std::vector<std::string>{main_path, p_path, q_path}), open_paths());
}

// The second block replaces all that the first brought, so neither main.wad nor p.wad owns an
// entry any more. Both stand at the front of the list, which means that its head has to move on to
// q.wad.
TEST_F(WadListState, PruningDropsEveryFileWhoseEntriesWereAllReplaced) {
  write("main.wad", "IWAD", level("E1M1", "STARTAN3", "FLOOR4_8"));
  write("p.wad", "PWAD", level("E1M1", "FIRST", "FIRST"));
  write("q.wad", "PWAD", level("E1M1", "SECOND", "SECOND") + entries({"EXTRA"}));
  load_main_wad(path("main.wad"));
  load_patch_wad(path("p.wad"));
  const char* last = path("q.wad");
  load_patch_wad(last);
  prune_wad_files();
  EXPECT_EQ((std::vector<std::string>{last}), open_paths());
  EXPECT_EQ(12, entries_of(wad_file_list));
  std::string names;
  // Replaced entries keep their places and only their owner changes, so the names still stand in
  // the main WAD's order, with EXTRA appended at the end.
  for (const DirEntry& e : merged_directory) names += name_of(e.lump->name) + " ";
  EXPECT_EQ("E1M1 THINGS LINEDEFS SIDEDEFS VERTEXES SEGS SSECTORS NODES SECTORS REJECT BLOCKMAP "
            "EXTRA ",
            names);
}

TEST_F(WadListState, EmptyMainWadIsPrunedAfterAPatchFillsTheDirectory) {
  write("main.wad", "IWAD", {});
  write("p.wad", "PWAD", level("E1M1", "A", "B"));
  load_main_wad(path("main.wad"));
  EXPECT_TRUE(merged_directory.empty());
  // With no markers to find, the edition is 0, the same value as for a main WAD that holds a level
  // but none of the edition markers.
  EXPECT_EQ(0, game_edition);
  const char* patch_path = path("p.wad");
  load_patch_wad(patch_path);
  ASSERT_FALSE(merged_directory.empty());
  // The patch's marker becomes the first entry of a directory that was empty until then. The main
  // WAD is the head of the file list and owns nothing, so the pruning below must remove the head
  // itself.
  EXPECT_EQ("E1M1", name_of(merged_directory.front().lump->name));
  prune_wad_files();
  EXPECT_EQ((std::vector<std::string>{patch_path}), open_paths());
}

// Releasing must leave the list head null and the directory empty, not merely free what they held,
// because a second call starts from those values. The fixture's TearDown relies on this too, as it
// releases once more after the test.
TEST_F(WadListState, ReleaseEmptiesBothListsAndMayRunTwice) {
  write("main.wad", "IWAD", level("E1M1", "A", "B") + entries({"E2M9"}));
  load_main_wad(path("main.wad"));
  // The edition is 1 here because of E2M9, which is different from the 0 set in SetUp; the check
  // after the release could not tell a kept value from a reset one otherwise.
  EXPECT_EQ(1, game_edition);
  release_wad_data();
  EXPECT_EQ(nullptr, wad_file_list);
  EXPECT_TRUE(merged_directory.empty());
  // The edition outlives the release.
  EXPECT_EQ(1, game_edition);
  release_wad_data();
  EXPECT_EQ(nullptr, wad_file_list);
}
