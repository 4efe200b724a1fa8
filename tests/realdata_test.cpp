// Every level of Debian's Freedoom and FreeDM WADs, listed in every mode and
// checked against the raw lumps read here, and against deutex's texture list.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "listing.h"
#include "support.h"

namespace {

// One WAD under test. The doom2 flag decides which levels are run, whether -e goes on karvel's
// command line and which announcement is expected; edition_header must open the second line of the
// list file.
struct RealWad {
  const char* name;  // test name
  const char* file;
  bool doom2;        // MAP01 to MAP32, else E1M1 to E4M9
  const char* edition_header;
};

// The first field becomes part of the test's name, so it may hold only letters, digits and
// underscores, as googletest requires.
const RealWad real_wads[] = {
    {"Freedoom1", "freedoom1.wad", false, "# Ultimate DOOM"},
    {"Freedoom2", "freedoom2.wad", true, "# DOOM ]["},
    {"FreeDM", "freedm.wad", true, "# DOOM ]["},
};

// Names the parameter in test listings.
void PrintTo(const RealWad& w, std::ostream* os) { *os << w.file; }

const char* const real_wad_dir = "/usr/share/games/doom/";

// Turns a missing WAD or a missing deutex from a skip into a failure. Any non-empty value counts,
// "0" too; an empty one is as good as unset.
bool real_data_required() {
  const char* v = std::getenv("KARVEL_REQUIRE_REAL_WADS");
  return v != nullptr && *v != '\0';
}

// Episode 0 selects the MAPxx form: {0, 7} gives MAP07, {0, 12} gives MAP12, and {3, 4} gives
// E3M4.
struct LevelId {
  int episode;  // 0 for MAPxx
  int mission;
  std::string marker() const {
    if (episode == 0) return (mission < 10 ? "MAP0" : "MAP") + std::to_string(mission);
    return "E" + std::to_string(episode) + "M" + std::to_string(mission);
  }
};

std::vector<LevelId> levels_of(const RealWad& w) {
  std::vector<LevelId> ids;
  if (w.doom2) {
    for (int m = 1; m <= 32; ++m) ids.push_back({0, m});
  } else {
    for (int e = 1; e <= 4; ++e)
      for (int m = 1; m <= 9; ++m) ids.push_back({e, m});
  }
  return ids;
}

// A reader of its own for the lumps the lists come from.
unsigned get16(const std::string& b, std::size_t at) {
  // Little-endian. Without the casts a byte above 127 could be sign-extended and spoil the other
  // half; FF FF must come out as 65535, the value linedef_of_sides tests for.
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

std::int32_t get32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  // Goes from the highest byte down: 01 02 00 00 runs through 0, 0, 2 and ends as 2 * 256 + 1 =
  // 513. The sum is kept unsigned so that the shifts are well defined, and becomes signed at the
  // return.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return static_cast<std::int32_t>(v);
}

// An 8-byte name field as a list shows it: up to the first NUL, upper case.
std::string list_name(const std::string& b, std::size_t at) {
  std::string s;
  // A name of full length has no NUL after it, so the count of 8 ends the loop as well.
  for (std::size_t i = 0; i < 8 && b[at + i] != '\0'; ++i) {
    char c = b[at + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    s += c;
  }
  return s;
}

// A directory entry. The name has been through list_name, so searches for markers and lump names
// must use upper case.
struct RawEntry {
  std::int32_t offset, size;
  std::string name;
};

// The index in sides and sectors is the object number that a verbose list prints, so records must
// stay in file order. The names within a record stand in the order of the letters "ULN" and "FC"
// that check_listing hands to check_section.
struct RawLevel {
  std::vector<std::array<std::string, 3>> sides;  // upper, lower, normal
  std::vector<std::array<std::string, 2>> sectors;
  std::vector<std::array<unsigned, 2>> lines;     // right, left sidedef
};

std::string read_at(std::ifstream& in, std::int64_t offset, std::int64_t size) {
  std::string b(static_cast<std::size_t>(size), '\0');
  in.seekg(offset);
  in.read(&b[0], size);
  // A file that did not open ends up here as well, since its stream is already in a failed state.
  // In a job, run_jobs turns the exception into a reported problem.
  if (!in) throw std::runtime_error("short read");
  return b;
}

std::vector<RawEntry> read_directory(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string header = read_at(in, 0, 12);
  // The 12-byte header holds the number of entries at 4 and the directory's offset at 8. An entry
  // takes 16 bytes: offset, size, then the name at 8.
  const std::int32_t count = get32(header, 4);
  const std::string dir = read_at(in, get32(header, 8), 16 * static_cast<std::int64_t>(count));
  std::vector<RawEntry> entries;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::size_t at = 16 * static_cast<std::size_t>(i);
    entries.push_back({get32(dir, at), get32(dir, at + 4), list_name(dir, at + 8)});
  }
  return entries;
}

// The first lump of the name at or after the level's marker.
std::string level_lump(std::ifstream& in, const std::vector<RawEntry>& dir, std::size_t marker,
                       const std::string& name) {
  // Levels use the same lump names, so a search from the top of the directory would find the first
  // level's lump for all of them.
  for (std::size_t i = marker; i < dir.size(); ++i)
    if (dir[i].name == name) return read_at(in, dir[i].offset, dir[i].size);
  // No such lump gives no records; the mode test reports a level whose sides or sectors come out
  // empty.
  return "";
}

RawLevel read_level(const std::string& path, const std::vector<RawEntry>& dir,
                    const std::string& marker) {
  std::size_t at = 0;
  while (at < dir.size() && dir[at].name != marker) ++at;
  if (at == dir.size()) throw std::runtime_error("no " + marker);
  // A stream of its own for this call: jobs read levels at the same time, and a shared stream
  // would have one read position for all of them.
  std::ifstream in(path, std::ios::binary);
  RawLevel level;
  const std::string sides = level_lump(in, dir, at, "SIDEDEFS");
  // Sidedefs are 30-byte records with the three names at 4, 12 and 20. The condition drops an
  // incomplete record at the end: 65 bytes give the records at 0 and 30.
  for (std::size_t r = 0; r + 30 <= sides.size(); r += 30)
    level.sides.push_back({list_name(sides, r + 4), list_name(sides, r + 12), list_name(sides, r + 20)});
  const std::string secs = level_lump(in, dir, at, "SECTORS");
  for (std::size_t r = 0; r + 26 <= secs.size(); r += 26)
    level.sectors.push_back({list_name(secs, r + 4), list_name(secs, r + 12)});
  const std::string lines = level_lump(in, dir, at, "LINEDEFS");
  // Of a 14-byte linedef only the two sidedef numbers matter here, right at 10 and left at 12.
  for (std::size_t r = 0; r + 14 <= lines.size(); r += 14)
    level.lines.push_back({get16(lines, r + 10), get16(lines, r + 12)});
  return level;
}

// The list file, taken apart.
struct Ref {
  // One reference of a verbose list: an object number with its letters, and the linedef part if
  // one follows. When unknown is set, has_linedef is set too, and linedef and side keep their
  // zeros.
  long object = 0;
  std::string letters;
  bool has_linedef = false;
  bool unknown = false;  // "?-?"
  long linedef = 0;
  int side = 0;
};

// One name of a section. The references stay empty when the name line has no tab, as in a plain
// list.
struct Entry {
  long count = 0;
  std::string name;
  std::vector<Ref> refs;
};

// The total is the number printed below the dashes, not a sum made here; check_section compares it
// with the sum of the counts.
struct Section {
  bool present = false;
  std::vector<Entry> entries;
  long total = 0;
};

struct ParsedList {
  std::string header;
  Section walls, flats;
};

// Reads a right-aligned number of at least width columns at s[p...]; -1 when malformed.
long aligned_number(const std::string& s, std::size_t& p, std::size_t width) {
  const std::size_t start = p;
  while (p < s.size() && s[p] == ' ') ++p;
  const std::size_t digits = p;
  while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
  const std::size_t n = p - digits;
  // Padding and digits together must fill the width exactly, unless the digits alone are wider.
  // With width 5, "    7" and "123456" pass, while "   7" and " 123456" give -1. No sign is read,
  // so -1 cannot be mistaken for a value. On success p stands just behind the number.
  if (n == 0 || p - start != std::max(width, n)) return -1;
  return std::stol(s.substr(digits, n));
}

bool is_letter_run(const std::string& letters) {
  // The search resumes behind the last match, so letters must follow this order without repeats:
  // "UN" passes, "NU" and "UU" fail. A mix such as "UF" gets through here, but fails against the
  // letters check_section expects for its section.
  static const std::string order = "ULNFC";
  std::size_t from = 0;
  for (char c : letters) {
    const std::size_t at = order.find(c, from);
    if (at == std::string::npos) return false;
    from = at + 1;
  }
  return !letters.empty();
}

// Reads the references of one name, checking the tabs and slots of every line.
void parse_refs(const std::vector<std::string>& lines, std::size_t first_at, Entry& e,
                std::string& error) {
  // A space, a four-column number and "ULN" make 8 characters, a whole tab stop, so no tab follows
  // such a reference. Shorter ones are followed by one tab.
  bool prev_all_three = false;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const std::string& s = lines[li];
    // The first line starts at the tab behind the name, so that tab is counted below; a
    // continuation starts behind its two tabs, which are not.
    std::size_t p = li == 0 ? first_at : 2;
    // Errors in this function leave through the void cast, which sets the message and returns in
    // one statement. The caller sees a problem only by the message being non-empty.
    if (li > 0 && s.compare(0, 2, "\t\t") != 0) return void(error = "continuation without two tabs: " + s);
    int slots = 0;
    bool line_start = true;
    while (p < s.size()) {
      std::size_t tabs = 0;
      while (p < s.size() && s[p] == '\t') ++tabs, ++p;
      if (p == s.size()) return void(error = "trailing tab: " + s);
      if (s[p] == '=') {
        // A linedef part belongs to the reference before it on the same line: one that opens a
        // line, or a second one for the same reference, is an error.
        if (e.refs.empty() || e.refs.back().has_linedef || line_start)
          return void(error = "stray linedef part: " + s);
        Ref& r = e.refs.back();
        if (tabs != (r.letters == "ULN" ? 0u : 1u)) return void(error = "tabs before linedef part: " + s);
        ++p;
        if (s.compare(p, 6, "   ?-?") == 0) {
          r.unknown = true;
          p += 6;
        } else {
          r.linedef = aligned_number(s, p, 4);
          // For "  12-1" this reads linedef 12 and leaves p at the dash. The size test comes
          // before s[p] and s[p + 1] are looked at.
          if (r.linedef < 0 || p + 2 > s.size() || s[p] != '-' || (s[p + 1] != '1' && s[p + 1] != '2'))
            return void(error = "bad linedef part: " + s);
          r.side = s[p + 1] - '0';
          p += 2;
        }
        r.has_linedef = true;
        // The linedef part, "=" with six more characters, is 7 wide, one short of a tab stop, so a
        // tab must come before the next reference even after "ULN".
        prev_all_three = false;
      } else {
        // At the start of a line: one tab after the name, none beyond the two of a continuation.
        // Later on the line the width of the previous slot decides.
        const std::size_t want = line_start ? (li == 0 ? 1u : 0u) : (prev_all_three ? 0u : 1u);
        if (tabs != want) return void(error = "tabs before reference: " + s);
        if (s[p] != ' ') return void(error = "bad reference: " + s);
        ++p;
        Ref r;
        r.object = aligned_number(s, p, 4);
        while (p < s.size() && std::string("ULNFC").find(s[p]) != std::string::npos) r.letters += s[p++];
        if (r.object < 0 || !is_letter_run(r.letters)) return void(error = "bad reference: " + s);
        prev_all_three = r.letters == "ULN";
        e.refs.push_back(r);
      }
      // References and linedef parts both take a slot, so a full line holds eight references, or
      // four with their linedefs.
      ++slots;
      line_start = false;
    }
    // Lines before the last must be full. No slots at all means a continuation of nothing but its
    // two tabs.
    if (slots == 0 || slots > 8 || (li + 1 < lines.size() && slots != 8))
      return void(error = "line of " + std::to_string(slots) + " slots: " + s);
  }
}

// Splits the file into lines, checking that each ends with the platform's line end.
bool split_lines(const std::string& text, std::vector<std::string>& lines, std::string& error) {
  const std::string end = line_end;
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t q = text.find(end, p);
    // The comma expression sets the message and returns false; the parsers below report in the
    // same way.
    if (q == std::string::npos) return error = "last line without line end", false;
    std::string line = text.substr(p, q - p);
    // Catches the other platform's line ends: a CR left before a plain LF, or a bare LF inside a
    // line that ends in CR LF.
    if (line.find_first_of("\r\n") != std::string::npos) return error = "stray line end", false;
    lines.push_back(line);
    p = q + end.size();
  }
  return true;
}

bool parse_section(const std::vector<std::string>& lines, std::size_t& i, const std::string& title,
                   Section& sec, std::string& error) {
  // A missing section is no error here: i stays where it is and present stays false. check_listing
  // is what insists on both sections.
  if (i >= lines.size() || lines[i] != title) return true;
  sec.present = true;
  if (i + 2 >= lines.size() || lines[i + 1] != std::string(title.size(), '=') || !lines[i + 2].empty())
    return error = "bad head of " + title, false;
  i += 3;
  while (i < lines.size() && lines[i] != "-----") {
    const std::string& s = lines[i];
    Entry e;
    std::size_t p = 0;
    // For "    2 FLAT9" the count is 2 and p stops at the space in column 5, so the name runs from
    // column 6 to the tab or the end of the line.
    e.count = aligned_number(s, p, 5);
    if (e.count < 0 || p >= s.size() || s[p] != ' ') return error = "bad name line: " + s, false;
    const std::size_t tab = s.find('\t', p + 1);
    e.name = s.substr(p + 1, tab == std::string::npos ? std::string::npos : tab - p - 1);
    std::vector<std::string> physical = {s};
    // A name line starts with its count, so a leading tab is enough to tell a continuation.
    ++i;
    while (i < lines.size() && lines[i].compare(0, 1, "\t") == 0) physical.push_back(lines[i++]);
    if (tab != std::string::npos) {
      parse_refs(physical, tab, e, error);
      if (!error.empty()) return false;
    } else if (physical.size() > 1) {
      return error = "continuation after a plain name line", false;
    }
    sec.entries.push_back(e);
  }
  // Dashes, total and an empty line must still be there. If the loop ran off the end without
  // finding dashes, this fails too.
  if (i + 2 >= lines.size()) return error = "section " + title + " cut short", false;
  std::size_t p = 0;
  sec.total = aligned_number(lines[i + 1], p, 5);
  if (sec.total < 0 || p != lines[i + 1].size() || !lines[i + 2].empty())
    return error = "bad total of " + title, false;
  // Leaves i at the next section's title or at the end line, where parse_list goes on.
  i += 3;
  return true;
}

bool parse_list(const std::string& text, ParsedList& list, std::string& error) {
  std::vector<std::string> lines;
  if (!split_lines(text, lines, error)) return false;
  if (lines.size() < 4 || lines[0] != "# KARVEL: Quarnel, ver 2.0" || !lines[2].empty())
    return error = "bad first lines", false;
  list.header = lines[1];
  std::size_t i = 3;
  if (!parse_section(lines, i, "Wall Textures", list.walls, error)) return false;
  if (!parse_section(lines, i, "Flats", list.flats, error)) return false;
  // A section out of order or with an unknown title is left unread by parse_section, so it shows
  // up here as well. The size is compared first, which keeps lines[i] in range.
  if (i + 1 != lines.size() || lines[i] != "# End of file.") return error = "bad end of file", false;
  return true;
}

// strncmp order over at most 8 bytes: unsigned bytes, a prefix first.
bool name_less(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) {
                                        // Plain char may be signed, which would sort bytes from
                                        // 0x80 up before the letters.
                                        return static_cast<unsigned char>(x) <
                                               static_cast<unsigned char>(y);
                                      });
}

// Checks one section against the objects it was built from: uses[object][k]
// is the name at position letters[k], "" when that position counts for nothing.
void check_section(const Section& sec, const std::vector<std::vector<std::string>>& uses,
                   const std::string& letters, bool verbose,
                   const std::function<std::string(long)>& expected_linedef, std::string& error) {
  // The uses that must be counted, taken from the raw lumps. By the code, "\x01" marks a position
  // that counts for nothing, while an empty name is counted like any other.
  std::map<std::string, long> want;
  for (const auto& object : uses)
    for (const std::string& n : object)
      if (n != "\x01") ++want[n];
  std::map<std::string, long> got;
  long sum = 0;
  for (std::size_t k = 0; k < sec.entries.size(); ++k) {
    const Entry& e = sec.entries[k];
    if (e.name.size() > 8 || e.name.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
      return void(error = "name not in list form: " + e.name);
    // Strictly rising, so a name listed twice fails here and the assignment to got below cannot
    // hide an earlier count.
    if (k > 0 && !name_less(sec.entries[k - 1].name, e.name))
      return void(error = "names out of order: " + sec.entries[k - 1].name + ", " + e.name);
    got[e.name] = e.count;
    sum += e.count;
    if (!verbose) {
      if (!e.refs.empty()) return void(error = "references in a plain list: " + e.name);
      continue;
    }
    long letters_seen = 0;
    for (std::size_t r = 0; r < e.refs.size(); ++r) {
      const Ref& ref = e.refs[r];
      // Must come before uses and expected_linedef are indexed with the object; the parser has
      // already refused negative numbers.
      if (ref.object >= static_cast<long>(uses.size()))
        return void(error = e.name + ": object " + std::to_string(ref.object) + " out of range");
      // Strictly rising too: an object that uses a name in two places has one reference with two
      // letters.
      if (r > 0 && ref.object <= e.refs[r - 1].object) return void(error = e.name + ": objects out of order");
      std::string expected;
      // A sidedef with BRICK7 as upper and normal texture must show "UN" for BRICK7, and adds 2 to
      // the letters seen.
      for (std::size_t pos = 0; pos < letters.size(); ++pos)
        if (uses[ref.object][pos] == e.name) expected += letters[pos];
      if (ref.letters != expected)
        return void(error = e.name + ": object " + std::to_string(ref.object) + " shows " + ref.letters +
                            ", uses " + expected);
      letters_seen += static_cast<long>(ref.letters.size());
      // The expected text is "" when the mode shows no linedefs, "?" for a sidedef without one,
      // else for example "12-1". The shown part is put in the same form, so a part that is missing
      // or not wanted differs as well.
      const std::string ld = expected_linedef(ref.object);
      std::string shown;
      if (ref.has_linedef)
        shown = ref.unknown ? "?" : std::to_string(ref.linedef) + "-" + std::to_string(ref.side);
      if (shown != ld)
        return void(error = e.name + ": sidedef " + std::to_string(ref.object) + " shows linedef '" +
                            shown + "', expected '" + ld + "'");
    }
    // The references present are already known to be right; this finds the ones left out, as long
    // as the count itself holds against the raw lumps below.
    if (letters_seen != e.count) return void(error = e.name + ": references do not add up to the count");
  }
  if (sum != sec.total) return void(error = "total " + std::to_string(sec.total) + " is not the sum " + std::to_string(sum));
  if (got != want) {
    std::string diff;
    // Names missing or miscounted are given with the count from the raw lumps, then the names that
    // no object uses.
    for (const auto& [n, c] : want)
      if (got.count(n) == 0 || got[n] != c) diff += " " + n + "=" + std::to_string(c);
    for (const auto& [n, c] : got)
      if (want.count(n) == 0) diff += " extra " + n;
    error = "counts differ from the raw lumps:" + diff;
  }
}

// "i-1" or "i-2" for the first linedef naming the sidedef (right before
// left), "?" for none; 65535 names no sidedef.
std::vector<std::string> linedef_of_sides(const RawLevel& level) {
  std::vector<std::string> of(level.sides.size());
  // Runs from the last linedef to the first and writes left before right, so the last write is the
  // one wanted. If linedefs 3 and 7 both have sidedef 5 on the right, "7-1" is replaced by "3-1".
  // Numbers beyond the sidedefs are passed over.
  for (std::size_t i = level.lines.size(); i-- > 0;) {
    const unsigned right = level.lines[i][0], left = level.lines[i][1];
    if (left != 65535 && left < of.size()) of[left] = std::to_string(i) + "-2";
    if (right != 65535 && right < of.size()) of[right] = std::to_string(i) + "-1";
  }
  for (std::string& s : of)
    if (s.empty()) s = "?";
  return of;
}

// Checks one listing of a level; returns the problem, or "" when all holds.
std::string check_listing(const RealWad& w, const LevelId& id, const RawLevel& raw,
                          const std::string& mode, const std::string& wad_path,
                          std::set<std::string>* wall_names) {
  // A folder for this run alone: jobs run side by side and all write a list.txt.
  TempDir dir;
  std::vector<std::string> args = {"-w", wad_path};
  if (!w.doom2) args.insert(args.end(), {"-e", std::to_string(id.episode)});
  args.insert(args.end(), {"-m", std::to_string(id.mission)});
  if (!mode.empty()) args.push_back(mode);
  args.insert(args.end(), {"-o", "list.txt"});
  const RunResult r = run_karvel(args, dir.path);
  const std::string where = id.marker() + (mode.empty() ? "" : " " + mode) + ": ";
  if (r.status != 0) return where + "status " + std::to_string(r.status) + "\n" + r.out;
  const std::string announcement = w.doom2 ? listing::announce_map(id.mission, "list.txt")
                                           : listing::announce(id.episode, id.mission, "list.txt");
  if (r.out != listing::console(args, wad_path) + announcement) return where + "console output\n" + r.out;

  ParsedList list;
  std::string error;
  if (!parse_list(read_file(dir / "list.txt"), list, error)) return where + error;
  const std::string header = std::string(w.edition_header) + "  Textures list for level " + id.marker() + ": ";
  // The header must go on behind the colon and space, that is, give some level name; which one is
  // not checked.
  if (list.header.compare(0, header.size(), header) != 0 || list.header.size() == header.size())
    return where + "header " + list.header;
  if (!list.walls.present || !list.flats.present) return where + "a section is missing";

  const bool verbose = !mode.empty();
  std::vector<std::vector<std::string>> wall_uses;
  for (const auto& side : raw.sides) {
    std::vector<std::string> u;
    // A name that starts with "-" is no texture and gets the mark that check_section skips. Flats
    // below have no such exception.
    for (const std::string& n : side) u.push_back(!n.empty() && n[0] == '-' ? "\x01" : n);
    wall_uses.push_back(u);
  }
  std::vector<std::vector<std::string>> flat_uses;
  for (const auto& sector : raw.sectors) flat_uses.push_back({sector[0], sector[1]});

  const std::vector<std::string> of = linedef_of_sides(raw);
  // Indexing with s is in range because check_section tests the object number before it calls
  // this.
  const auto wall_ld = [&](long s) { return mode == "+vl" ? of[s] : std::string(); };
  const auto no_ld = [](long) { return std::string(); };
  check_section(list.walls, wall_uses, "ULN", verbose, wall_ld, error);
  if (!error.empty()) return where + "walls: " + error;
  check_section(list.flats, flat_uses, "FC", verbose, no_ld, error);
  if (!error.empty()) return where + "flats: " + error;
  if (wall_names)
    for (const Entry& e : list.walls.entries) wall_names->insert(e.name);
  return "";
}

// Runs job(i) for i in [0, n) on a few threads; returns the problems found.
std::vector<std::string> run_jobs(std::size_t n, const std::function<std::string(std::size_t)>& job) {
  // One slot for each job, made before the threads start, so they write without a lock and the
  // problems come out in job order.
  std::vector<std::string> problems(n);
  std::atomic<std::size_t> next{0};
  // Between 2 and 8 threads; hardware_concurrency may return 0 when the number is not known, which
  // gives 2.
  const unsigned threads = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (;;) {
        // The atomic increment hands out each index once; a thread stops at the first index past
        // the end.
        const std::size_t i = next++;
        if (i >= n) break;
        // An exception that left a thread's function would end the whole test program.
        try {
          problems[i] = job(i);
        } catch (const std::exception& ex) {
          problems[i] = std::string("exception: ") + ex.what();
        }
      }
    });
  // The threads use this function's locals by reference, so they must be done before it returns.
  for (std::thread& t : pool) t.join();
  return problems;
}

class RealWadLevels : public testing::TestWithParam<RealWad> {
 protected:
  void SetUp() override {
    const fs::path file = fs::path(real_wad_dir) / GetParam().file;
    // A failure or a skip in SetUp keeps the test body from running, so the bodies can rely on
    // wad_path.
    if (!fs::exists(file)) {
      if (real_data_required()) FAIL() << file.string() << " is missing";
      GTEST_SKIP() << file.string() << " is not installed";
    }
    // Absolute, so that karvel finds it from its own working directory.
    wad_path = fs::absolute(file).string();
  }
  std::string wad_path;
};

TEST_P(RealWadLevels, EveryLevelListsInEveryMode) {
  const RealWad& w = GetParam();
  const std::vector<LevelId> ids = levels_of(w);
  // Read once and then shared by the jobs, which only read it.
  const std::vector<RawEntry> directory = read_directory(wad_path);
  const std::vector<std::string> problems = run_jobs(ids.size(), [&](std::size_t i) {
    const RawLevel raw = read_level(wad_path, directory, ids[i].marker());
    // With nothing in the raw lumps there would be nothing to compare the list against.
    if (raw.sides.empty() || raw.sectors.empty()) return ids[i].marker() + ": no sidedefs or sectors";
    std::string all;
    // Goes on after a problem, so one run reports what is wrong in all three modes.
    for (const char* mode : {"", "+v", "+vl"}) {
      const std::string p = check_listing(w, ids[i], raw, mode, wad_path, nullptr);
      if (!p.empty()) all += p + "\n";
    }
    return all;
  });
  // Jobs return text and the failures are added here, on the test's own thread, in level order.
  for (const std::string& p : problems)
    if (!p.empty()) ADD_FAILURE() << p;
}

// deutex's list after its "List of textures used in" line, less its status lines.
std::set<std::string> deutex_names(const std::string& out) {
  std::set<std::string> names;
  std::istringstream in(out);
  std::string line;
  bool listing_started = false;
  while (std::getline(in, line)) {
    // 24 is the length of the text compared; the rest of the line may vary.
    if (line.compare(0, 24, "List of textures used in") == 0) {
      listing_started = true;
      continue;
    }
    // Names hold no spaces, so a line with one is a status line.
    if (listing_started && !line.empty() && line.find(' ') == std::string::npos) names.insert(line);
  }
  return names;
}

TEST_P(RealWadLevels, WallTexturesMatchDeutex) {
#ifdef _WIN32
  GTEST_SKIP() << "deutex runs on the native build only";
#endif
  const char* deutex = "/usr/games/deutex";
  if (!fs::exists(deutex)) {
    if (real_data_required()) FAIL() << deutex << " is missing";
    GTEST_SKIP() << deutex << " is not installed";
  }
  const RealWad& w = GetParam();
  const std::vector<LevelId> ids = levels_of(w);
  const std::vector<RawEntry> directory = read_directory(wad_path);
  // Full size from the start: each job fills the set of its own level, and no element moves while
  // threads run.
  std::vector<std::set<std::string>> per_level(ids.size());
  const std::vector<std::string> problems = run_jobs(ids.size(), [&](std::size_t i) {
    const RawLevel raw = read_level(wad_path, directory, ids[i].marker());
    // The plain list is enough here, since only the names are compared.
    return check_listing(w, ids[i], raw, "", wad_path, &per_level[i]);
  });
  for (const std::string& p : problems)
    if (!p.empty()) ADD_FAILURE() << p;
  std::set<std::string> ours;
  // deutex is asked once for the whole WAD, so the levels' names are joined before the comparison.
  for (const auto& s : per_level) ours.insert(s.begin(), s.end());

  TempDir dir;
  const RunResult r = run_command({deutex, "-usedtex", wad_path}, dir.path);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::set<std::string> theirs = deutex_names(r.out);
  // An empty set means that no list was recognised in the output; going on would report each of
  // karvel's names as a difference.
  ASSERT_FALSE(theirs.empty()) << r.out;
  std::string only_ours, only_theirs;
  for (const std::string& n : ours)
    if (theirs.count(n) == 0) only_ours += " " + n;
  for (const std::string& n : theirs)
    if (ours.count(n) == 0) only_theirs += " " + n;
  EXPECT_EQ(theirs, ours) << "only karvel:" << only_ours << "\nonly deutex:" << only_theirs;
}

// Both tests run once for each WAD, under names such as
// Debian/RealWadLevels.WallTexturesMatchDeutex/Freedoom1.
INSTANTIATE_TEST_SUITE_P(Debian, RealWadLevels, testing::ValuesIn(real_wads),
                         [](const testing::TestParamInfo<RealWad>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
