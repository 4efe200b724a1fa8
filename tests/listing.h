// Helpers for the listing tests: running a listing and building the expected
// console output and list file from plain text.
#ifndef KARVEL_TESTS_LISTING_H
#define KARVEL_TESTS_LISTING_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "support.h"

namespace listing {

// What a run leaves: the process result and the list file, if one was made.
struct Listing {
  RunResult run;
  bool made = false;
  std::string file;
};

// Runs karvel in dir; the list file is the value of the -o in args.
inline Listing run_listing(const TempDir& dir, const std::vector<std::string>& args,
                           double timeout_seconds = 60) {
  Listing l;
  l.run = run_karvel(args, dir.path, timeout_seconds);
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-o") {
      const fs::path out = dir.path / args[i + 1];
      l.made = fs::exists(out);
      if (l.made) l.file = read_file(out);
    }
  }
  return l;
}

// The echo lines that the options in args print, in order.
inline std::string echo(const std::vector<std::string>& args) {
  static const std::map<std::string, std::string> labels = {
      {"-w", "Main WAD file"},   {"-pw", "Patch WAD file"},    {"-n", "User level name"},
      {"-e", "Episode number"},  {"-m", "Mission number"},     {"-o", "Textures output file"},
  };
  static const std::map<std::string, std::string> switches = {
      {"-t", "List no wall textures"}, {"+t", "List wall textures"},
      {"-f", "List no flats"},         {"+f", "List flats"},
      {"+v", "Verbose lists"},         {"+vl", "Verbose lists w/ LineDefs"},
  };
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto label = labels.find(args[i]);
    if (label != labels.end() && i + 1 < args.size()) {
      out += label->second + ": " + args[i + 1] + ".\n";
      ++i;
      continue;
    }
    const auto sw = switches.find(args[i]);
    if (sw != switches.end()) out += sw->second + ".\n";
  }
  return out;
}

// Everything a run prints up to the end of loading: banner, echoes and the
// loading message of the main WAD, then the given patch WAD lines.
inline std::string console(const std::vector<std::string>& args, const std::string& main_wad,
                           const std::string& patch_lines = "") {
  return banner() + eol(echo(args) + "Loading main WAD file: " + main_wad + "...\n" + patch_lines);
}

inline std::string announce(int episode, int mission, const std::string& path) {
  return eol("\nOutputting Textures list of level E" + std::to_string(episode) + "M" +
             std::to_string(mission) + " to \"" + path + "\".\n");
}

inline std::string announce_map(int mission, const std::string& path) {
  const std::string two = (mission < 10 ? "0" : "") + std::to_string(mission);
  return eol("\nOutputting Textures list of level MAP" + two + " to \"" + path + "\".\n");
}

inline const std::string& first_line() {
  static const std::string line = "# KARVEL: Quarnel, ver 2.0\n";
  return line;
}

// One section: its name lines as written (without line ends) and its total
// line, e.g. section("Flats", {"    1 CEIL1"}, "    1").
inline std::string section(const std::string& title, const std::vector<std::string>& lines,
                           const std::string& total) {
  std::string s = title + "\n" + std::string(title.size(), '=') + "\n\n";
  for (const std::string& line : lines) s += line + "\n";
  return s + "-----\n" + total + "\n\n";
}

inline std::string walls(const std::vector<std::string>& lines, const std::string& total) {
  return section("Wall Textures", lines, total);
}

inline std::string flats(const std::vector<std::string>& lines, const std::string& total) {
  return section("Flats", lines, total);
}

// A whole list file with platform line ends; header is line 2 without its end.
inline std::string list_text(const std::string& header, const std::string& sections) {
  return eol(first_line() + header + "\n\n" + sections + "# End of file.\n");
}

// Marker lumps that make a main WAD of the given edition.
inline std::vector<Lump> edition_markers(int edition) {
  std::vector<Lump> m;
  const int base = edition & ~16;
  if (base == 4) m.push_back({"E4M9", ""});
  if (base == 2) m.push_back({"MAP29", ""});
  if (base == 1) m.push_back({"E2M9", ""});
  if (edition & 16) m.push_back({"M_HTIC", ""});
  return m;
}

// A small level: one wall, one sector.
inline LevelDesc tiny_level() {
  LevelDesc d;
  d.things = {{32, -64, 90, 1, 7}};
  d.linedefs = {{0, 1, 1, 0, 0, 0, -1}};
  d.sidedefs = {{0, 0, "-", "-", "STARTAN3", 0}};
  d.vertexes = {{0, 0}, {64, 0}};
  d.sectors = {{0, 128, "FLOOR4_8", "CEIL3_5", 160, 0, 0}};
  return d;
}

// The list sections of tiny_level().
inline std::string tiny_sections() {
  return walls({"    1 STARTAN3"}, "    1") + flats({"    1 CEIL3_5", "    1 FLOOR4_8"}, "    2");
}

// A run whose -o names a WAD of the run: its arguments, ending in -o and the
// path, and what it prints while loading.
struct RefusedOutput {
  std::vector<std::string> args;
  std::string main, patch_lines;
};

// Each run must end with the overwrite frame, and DOOM.WAD and patch.wad in
// dir must keep their bytes.
inline void expect_refused(const std::vector<RefusedOutput>& cases, const fs::path& dir,
                           const std::string& main_bytes, const std::string& patch_bytes) {
  for (const RefusedOutput& c : cases) {
    const std::string out = c.args.back();
    std::string trace;
    for (const std::string& arg : c.args) trace += " " + arg;
    SCOPED_TRACE(trace);
    const RunResult r = run_karvel(c.args, dir);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(console(c.args, c.main, c.patch_lines) + announce(1, 1, out) +
                  framed("output file \"" + out + "\" would overwrite a WAD file"),
              r.out);
    EXPECT_EQ(main_bytes, read_file(dir / "DOOM.WAD"));
    EXPECT_EQ(patch_bytes, read_file(dir / "patch.wad"));
  }
}

}  // namespace listing

#endif
