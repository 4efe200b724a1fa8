// karvel-check's options, the checks of a level and the run over the levels.
#include "check.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <vector>

#include "console.h"
#include "gamedata.h"
#include "gamerules.h"
#include "level.h"
#include "options.h"
#include "ship.h"
#include "storage.h"
#include "texdefs.h"
#include "wad.h"

// karvel-check's own settings, made anew by every run. -e and -m are read
// as text, so that the run knows whether they were given; each is then read
// as the parser reads a number.
struct CheckSettings {
  std::int16_t missing = 0;  // +mt: the missing-texture check
  std::int16_t patch_levels = 0;  // +pl: the patch WADs' levels alone
  std::int16_t ship = 0;    // +ship: what the levels need that the main WAD lacks
  std::int16_t unused = 0;  // +unused: what the patch WADs bring that no level needs
  const char* episode_text = nullptr;
  const char* mission_text = nullptr;
  const char* engine_text = "vanilla";
  const char* format_text = "text";
  std::int16_t summary = 1;  // -s: no summary line
};
static CheckSettings check_settings;

// The findings of the whole run.
static std::int64_t finding_count = 0;

// -version: the program and its version, one line.
static void print_version(std::FILE* out) { print_out(out, "karvel-check %s\n", app_version); }
static PrintRoutine print_check_version = print_version;

const OptionSpec check_option_table[] = {
    {"W", "MAIN", OPT_TEXT, nullptr, nullptr, &settings.main_wad_file},
    {"PW", "PWAD", OPT_LIST_ONE, nullptr, nullptr, &settings.pwad_files},
    {"", "FILE", OPT_LIST_MANY, nullptr, nullptr, &settings.pwad_files},
    {"T", "TEXTS", OPT_SWITCH, nullptr, nullptr, &settings.list_texts},
    {"F", "FLATS", OPT_SWITCH, nullptr, nullptr, &settings.list_flats},
    {"MT", "MISSING", OPT_SWITCH, nullptr, nullptr, &check_settings.missing},
    {"PL", "PATCHLEVELS", OPT_SWITCH, nullptr, nullptr, &check_settings.patch_levels},
    {"E", "EPISODE", OPT_TEXT, nullptr, nullptr, &check_settings.episode_text},
    {"M", "MISSION", OPT_TEXT, nullptr, nullptr, &check_settings.mission_text},
    {"", "ENGINE", OPT_TEXT, nullptr, nullptr, &check_settings.engine_text},
    {"", "FORMAT", OPT_TEXT, nullptr, nullptr, &check_settings.format_text},
    {"S", "SUMMARY", OPT_SWITCH, nullptr, nullptr, &check_settings.summary},
    {"", "SHIP", OPT_SWITCH, nullptr, nullptr, &check_settings.ship},
    {"", "UNUSED", OPT_SWITCH, nullptr, nullptr, &check_settings.unused},
    {"", "VERSION", OPT_PRINT, nullptr, nullptr, &print_check_version},
    {nullptr, nullptr, OPT_END, nullptr, nullptr, nullptr},
};

void print_check_usage(std::FILE* out) {
  print_out(out,
            "KARVEL-CHECK: Quarnel, ver %s\n"
            "Checks the levels of a DOOM or Heretic WAD for wall textures and flats that\n"
            "the game will not find, walls left without a texture and broken references.\n\n",
            app_version);
  static const char usage[] =
      "Usage:\n"
      "karvel-check [-w <main_wad_file>] [-pw <pwad_file>] [-file <pwad_files>...]\n"
      "             [-t] [-f] [+mt] [+pl] [-e <episode>] [-m <mission>] [-engine <engine>]\n"
      "             [-format <format>] [-s] [+ship | +unused]\n"
      "   -w    Gives the name of the main WAD file (also -main)  Default is DOOM.WAD\n"
      "   -pw   To add one patch WAD file to be loaded; may be repeated (also -pwad)\n"
      "   -file To add a list of patch WAD files to be loaded\n"
      "   -t    Specifies not to check wall texture names (also -texts) Default is +t\n"
      "   -f    Specifies not to check flat names (also -flats)         Default is +f\n"
      "   +mt   Specifies to check for missing wall textures (also +missing)\n"
      "   +pl   Specifies to check only the levels of the patch WADs (also +patchlevels)\n"
      "   -e    Gives the episode number of the level to check (also -episode)\n"
      "   -m    Gives the mission number of the one level to check (also -mission)\n"
      "   -engine Gives the engine whose rules apply: vanilla (the original\n"
      "         executables) or boom (Boom, MBF, PrBoom+, dsda-doom)  Default is vanilla\n"
      "   -format Gives the form of the findings: text, tsv or json (JSON Lines)\n"
      "         Default is text\n"
      "   -s    Specifies not to print the summary line on standard error (also -summary)\n"
      "   +ship Specifies to list, in place of the findings, the textures, flats and\n"
      "         patches that the levels need and the main WAD does not provide\n"
      "   +unused Specifies to list, in place of the findings, the textures, flats\n"
      "         and patches that the patch WADs provide and no level needs\n"
      "   -version Prints the version and exits\n"
      "Without -e and -m every level that the WAD files hold is checked; with -e\n"
      "alone every level of that episode.\n"
      "Put a '+' instead of a '-' before boolean options to reverse their effect\n"
      "Exit status: 0 nothing found, 1 something found, 2 an error\n";
  write_out(out, usage, sizeof usage - 1);
}

void use_check_console() {
  message_out = nullptr;
  warning_out = stderr;
  error_out = stderr;
  error_status = 2;
  standard_output_is_result = true;
}

const char* quoted_name(const char* field, char (&text)[36]) {
  static const char hex[] = "0123456789ABCDEF";
  char* p = text;
  *p++ = '"';
  for (int i = 0; i < 8 && field[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(field[i]);
    if (c == '"' || c == '\\') {
      *p++ = '\\';
      *p++ = static_cast<char>(c);
    } else if (c < 0x20 || c > 0x7E) {
      *p++ = '\\';
      *p++ = 'x';
      *p++ = hex[c >> 4];
      *p++ = hex[c & 15];
    } else {
      *p++ = static_cast<char>(c);
    }
  }
  *p++ = '"';
  *p = '\0';
  return text;
}

// The findings are gathered and written in large pieces, and each level's
// before the next level is loaded, so that an error there leaves them out.
static char finding_buffer[16384];
static std::size_t finding_used = 0;
constexpr std::size_t longest_finding = 512;

static void flush_findings() {
  if (finding_used > 0) write_out(stdout, finding_buffer, finding_used);
  finding_used = 0;
  check_standard_output();
}

static const char* level_name = "";
static std::int64_t level_findings = 0;

// How the findings are written: one line of text each, or their fields as
// tab-separated values or as a JSON object a line.
enum class FindingFormat : std::uint8_t { text, tsv, json };
static FindingFormat finding_format = FindingFormat::text;

// A finding's fields, for the tsv and json forms.
struct Fields {
  const char* kind;               // a stable identifier: "unknown-wall-texture"
  const char* object;             // "linedef", "sidedef", "sector", "texture", "switch", ...
  std::int64_t number = -1;       // the object's number; -1: none
  std::int32_t linedef = 0;       // a sidedef's, as linedef_of_sidedef gives it; 0: none
  const char* position = nullptr;  // "upper", "floor", "right", "patch 2"; nullptr: none
  const char* name = nullptr;     // an 8-byte name field; nullptr: none
  const char* detail = nullptr;   // the rest, as text
};

// The bytes of an 8-byte name field up to its first NUL, as quoted_name
// escapes them but without the quotes (tsv), or as a JSON string's
// contents, each byte from 0x80 up the code point of its value (json).
static char* put_name(char* p, const char* field) {
  static const char hex[] = "0123456789ABCDEF";
  for (int i = 0; i < 8 && field[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(field[i]);
    if (c == '"' || c == '\\') {
      *p++ = '\\';
      *p++ = static_cast<char>(c);
    } else if (c >= 0x20 && c <= 0x7E) {
      *p++ = static_cast<char>(c);
    } else if (finding_format == FindingFormat::json) {
      std::memcpy(p, "\\u00", 4);
      p[4] = hex[c >> 4];
      p[5] = hex[c & 15];
      p += 6;
    } else {
      *p++ = '\\';
      *p++ = 'x';
      *p++ = hex[c >> 4];
      *p++ = hex[c & 15];
    }
  }
  return p;
}

// Text that holds no control byte (the findings' own words and names that
// quoted_name wrote), as a JSON string's contents.
static char* put_json_text(char* p, const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text == '"' || *text == '\\') *p++ = '\\';
    *p++ = *text;
  }
  return p;
}

// The fields as a line of the tsv or json form, into p, which holds at
// least longest_finding bytes; returns the line's length without its end.
static int format_fields(char* p, const Fields& f) {
  char* const start = p;
  char number[24] = "", linedef[24] = "";
  if (f.number >= 0) std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(f.number));
  if (f.linedef != 0)
    std::snprintf(linedef, sizeof linedef, "%d", f.linedef > 0 ? f.linedef - 1 : ~f.linedef);
  const char* side = f.linedef == 0 ? nullptr : f.linedef > 0 ? "front" : "back";
  const char* texts[] = {level_name[0] != '\0' ? level_name : nullptr, f.kind, f.object,
                         number[0] != '\0' ? number : nullptr, linedef[0] != '\0' ? linedef : nullptr,
                         side, f.position};
  static const char* const keys[] = {"level", "kind", "object", "number", "linedef", "side",
                                     "position", "name", "detail"};
  const bool json = finding_format == FindingFormat::json;
  if (json) *p++ = '{';
  for (int k = 0; k < 9; ++k) {
    if (k > 0) *p++ = json ? ',' : '\t';
    if (json) p += std::sprintf(p, "\"%s\":", keys[k]);
    const bool numeric = k == 3 || k == 4;
    const char* text = k < 7 ? texts[k] : k == 8 ? f.detail : nullptr;
    const bool present = k == 7 ? f.name != nullptr : text != nullptr;
    if (!present) {
      if (json) p += std::sprintf(p, "null");
      continue;
    }
    if (json && !numeric) *p++ = '"';
    if (k == 7) p = put_name(p, f.name);
    else if (json) p = put_json_text(p, text);
    else p += std::sprintf(p, "%s", text);
    if (json && !numeric) *p++ = '"';
  }
  if (json) *p++ = '}';
  return static_cast<int>(p - start);
}

// The kinds of finding, in the order the summary counts them: the
// identifier, and the words for one and for more.
static const struct {
  const char* id;
  const char* one;
  const char* more;
} finding_kinds[] = {
    {"missing-lump", "missing lump", "missing lumps"},
    {"unknown-patch", "unknown patch", "unknown patches"},
    {"missing-patch-number", "missing patch number", "missing patch numbers"},
    {"flat-range", "flat range fault", "flat range faults"},
    {"bad-animation-cycle", "bad animation cycle", "bad animation cycles"},
    {"hexen-format", "Hexen-format level", "Hexen-format levels"},
    {"no-right-sidedef", "linedef without a right sidedef", "linedefs without a right sidedef"},
    {"missing-sidedef", "missing sidedef", "missing sidedefs"},
    {"missing-sector", "missing sector", "missing sectors"},
    {"unknown-wall-texture", "unknown wall texture", "unknown wall textures"},
    {"texture-zero", "wall of texture 0", "walls of texture 0"},
    {"missing-wall-texture", "missing wall texture", "missing wall textures"},
    {"unknown-flat", "unknown flat", "unknown flats"},
    {"flat-outside-range", "flat outside F_START to F_END", "flats outside F_START to F_END"},
};
constexpr std::size_t kind_count = sizeof finding_kinds / sizeof finding_kinds[0];
static std::int64_t kind_findings[kind_count];

static void count_kind(const char* kind) {
  for (std::size_t k = 0; k < kind_count; ++k) {
    if (std::strcmp(finding_kinds[k].id, kind) == 0) {
      ++kind_findings[k];
      return;
    }
  }
}

// Adds one finding. As text: the level's name and a space (none for a
// finding about the texture data), the text and a line end; in the other
// forms its fields.
static void add_finding(const Fields& fields, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
static void add_finding(const Fields& fields, const char* format, ...) {
  if (finding_used + longest_finding > sizeof finding_buffer) flush_findings();
  char* p = finding_buffer + finding_used;
  const std::size_t room = longest_finding - 1;
  int n;
  if (finding_format != FindingFormat::text) {
    n = format_fields(p, fields);
  } else {
    n = level_name[0] == '\0' ? 0 : std::snprintf(p, room, "%s ", level_name);
    va_list args;
    va_start(args, format);
    const int more = std::vsnprintf(p + n, room - static_cast<std::size_t>(n), format, args);
    va_end(args);
    if (more > 0) n += more;
    // Cut to its room, should a finding ever be longer than any can be.
    if (n > static_cast<int>(room) - 1) n = static_cast<int>(room) - 1;
  }
  p[n] = '\n';
  finding_used += static_cast<std::size_t>(n) + 1;
  ++level_findings;
  count_kind(fields.kind);
}

// The level's map_sidedefs_to_linedefs table, made only when a sidedef has
// a finding.
static RecordArray<std::int32_t> linedef_of;
static bool linedef_table_made = false;

static std::int32_t linedef_of_sidedef(std::uint32_t sidedef) {
  if (!linedef_table_made) {
    linedef_table_made = true;
    map_sidedefs_to_linedefs(linedef_of);
  }
  return sidedef < linedef_of.size() ? linedef_of[sidedef] : 0;
}

// "sidedef 12 (linedef 7, front)", "sidedef 12 (no linedef)".
static const char* sidedef_label(std::uint32_t sidedef, std::int32_t linedef, char (&text)[64]) {
  if (linedef == 0)
    std::snprintf(text, sizeof text, "sidedef %u (no linedef)", static_cast<unsigned>(sidedef));
  else
    std::snprintf(text, sizeof text, "sidedef %u (linedef %d, %s)", static_cast<unsigned>(sidedef),
                  linedef > 0 ? linedef - 1 : ~linedef, linedef > 0 ? "front" : "back");
  return text;
}

static const char* const wall_positions[3] = {"upper", "lower", "normal"};

// A wall part that the game draws with no texture named for it.
struct MissingWall {
  std::uint32_t sidedef;
  std::uint32_t position;  // into wall_positions
  std::int32_t linedef;    // as linedef_of_sidedef gives it
  std::int16_t here, there;  // the heights on the sidedef's side and the other
};
static std::vector<MissingWall> missing_walls;

static bool is_sky(const Sector& s) {
  static const std::uint64_t sky = name_key("F_SKY1");
  return upcased_field_key(s.ceiling_flat) == sky;
}

// The wall parts of the linedef that the game draws but its sides leave
// without a texture; its sidedef numbers exist. In linedef order, each
// linedef's front before its back.
static void find_missing_walls(std::int32_t linedef, std::uint16_t right, std::uint16_t left) {
  const std::size_t sectors = level.sectors.size();
  const SideDef& front = level.sidedefs[right];
  const std::uint16_t front_sector = static_cast<std::uint16_t>(front.sector);
  if (front_sector >= sectors) return;
  if (left == 0xFFFF) {
    if (front.normal_texture[0] == '-') missing_walls.push_back({right, 2, linedef + 1, 0, 0});
    return;
  }
  const SideDef& back = level.sidedefs[left];
  const std::uint16_t back_sector = static_cast<std::uint16_t>(back.sector);
  if (back_sector >= sectors) return;
  const Sector& a = level.sectors[front_sector];
  const Sector& b = level.sectors[back_sector];
  // Where both ceilings are sky the engine draws no upper wall between them;
  // asked only of an upper wall that has no texture.
  const auto sky = [&a, &b] { return is_sky(a) && is_sky(b); };
  if (a.ceiling_height > b.ceiling_height && front.upper_texture[0] == '-' && !sky())
    missing_walls.push_back({right, 0, linedef + 1, a.ceiling_height, b.ceiling_height});
  if (a.floor_height < b.floor_height && front.lower_texture[0] == '-')
    missing_walls.push_back({right, 1, linedef + 1, a.floor_height, b.floor_height});
  if (b.ceiling_height > a.ceiling_height && back.upper_texture[0] == '-' && !sky())
    missing_walls.push_back({left, 0, ~linedef, b.ceiling_height, a.ceiling_height});
  if (b.floor_height < a.floor_height && back.lower_texture[0] == '-')
    missing_walls.push_back({left, 1, ~linedef, b.floor_height, a.floor_height});
}

static void check_linedefs() {
  const std::size_t sides = level.sidedefs.size();
  const std::int32_t count = static_cast<std::int32_t>(level.linedefs.size());
  for (std::int32_t i = 0; i < count; ++i) {
    const LineDef& line = level.linedefs[static_cast<std::size_t>(i)];
    const std::uint16_t right = static_cast<std::uint16_t>(line.right_sidedef);
    const std::uint16_t left = static_cast<std::uint16_t>(line.left_sidedef);
    bool broken = false;
    if (right == 0xFFFF) {
      add_finding({"no-right-sidedef", "linedef", i, 0, "right", nullptr, "65535"},
                  "linedef %d: no right sidedef (65535)", i);
      broken = true;
    } else if (right >= sides) {
      char detail[64];
      std::snprintf(detail, sizeof detail, "sidedef %u, the level has %u",
                    static_cast<unsigned>(right), static_cast<unsigned>(sides));
      add_finding({"missing-sidedef", "linedef", i, 0, "right", nullptr, detail},
                  "linedef %d: right sidedef %u does not exist (the level has %u)", i,
                  static_cast<unsigned>(right), static_cast<unsigned>(sides));
      broken = true;
    }
    if (left != 0xFFFF && left >= sides) {
      char detail[64];
      std::snprintf(detail, sizeof detail, "sidedef %u, the level has %u",
                    static_cast<unsigned>(left), static_cast<unsigned>(sides));
      add_finding({"missing-sidedef", "linedef", i, 0, "left", nullptr, detail},
                  "linedef %d: left sidedef %u does not exist (the level has %u)", i,
                  static_cast<unsigned>(left), static_cast<unsigned>(sides));
      broken = true;
    }
    if (!broken && check_settings.missing) find_missing_walls(i, right, left);
  }
}

// What a name is to the engine. NAME_OUTSIDE: a flat that is a lump, but
// not one that the original executables see between F_START and F_END.
enum Verdict : std::uint8_t { NAME_KNOWN, NAME_UNKNOWN, NAME_TEXTURE_ZERO, NAME_OUTSIDE };

static Verdict texture_verdict(const char* field) {
  const std::uint64_t key = upcased_field_key(field);
  if (!texture_defined(key)) return NAME_UNKNOWN;
  return has_texture_zero && key == texture_zero_key ? NAME_TEXTURE_ZERO : NAME_KNOWN;
}

static Verdict flat_key_verdict(std::uint64_t key) {
  const std::int64_t n = find_game_flat(key);
  if (n < 0) return NAME_UNKNOWN;
  return flat_in_range(n) ? NAME_KNOWN : NAME_OUTSIDE;
}

static Verdict flat_verdict(const char* field) { return flat_key_verdict(upcased_field_key(field)); }

// "unknown flat", or where the flat is a lump that the engine does not see
// as one.
static const char* flat_problem(Verdict verdict) {
  return verdict == NAME_OUTSIDE ? "flat outside F_START to F_END" : "unknown flat";
}
static const char* flat_kind(Verdict verdict) {
  return verdict == NAME_OUTSIDE ? "flat-outside-range" : "unknown-flat";
}

// The verdicts of the name fields met so far, by their 8 bytes as they
// stand: a level names a few hundred textures on thousands of walls, and a
// field found here needs neither its key nor the definitions' index (a run
// over freedoom2's levels asked for 100000 names). Emptied when half full,
// so that a level of countless names costs a lookup of each.
template <Verdict (*judge)(const char*)>
class VerdictMemo {
 public:
  Verdict find(const char* field) {
    std::uint64_t raw;
    std::memcpy(&raw, field, sizeof raw);
    std::size_t i = slot(raw);
    for (; state_[i] != 0; i = (i + 1) & (slots - 1))
      if (raw_[i] == raw) return static_cast<Verdict>(state_[i] - 1);
    const Verdict verdict = judge(field);
    if (2 * ++held_ > slots) {
      clear();
      held_ = 1;
      i = slot(raw);
    }
    raw_[i] = raw;
    state_[i] = static_cast<std::uint8_t>(verdict + 1);
    return verdict;
  }
  void clear() {
    std::memset(state_, 0, sizeof state_);
    held_ = 0;
  }

 private:
  static constexpr std::size_t slots = 1024;
  static std::size_t slot(std::uint64_t raw) {
    // Seeded as the name indexes are, so that no names made to meet in one
    // slot do so on every run.
    return static_cast<std::size_t>(
        (raw * name_index_seeds.slot_multiplier) >> 54);
  }
  std::uint64_t raw_[slots];
  std::uint8_t state_[slots] = {};  // 0: empty, else the verdict + 1
  std::size_t held_ = 0;
};
static VerdictMemo<texture_verdict> texture_memo;
static VerdictMemo<flat_verdict> flat_memo;

// A finding about a sidedef, printed once all of the level's are in order:
// code is the sidedef's number << 2 | what it is about, 0 its sector, 1 to 3
// its upper, lower and normal texture (a lump holds fewer than 2^27
// sidedefs); a missing wall comes with its place in missing_walls, which
// orders the missing walls of one texture by their linedefs.
constexpr std::uint32_t no_wall = 0xFFFFFFFFu;
struct SideFinding {
  std::uint32_t code;
  std::uint32_t wall;  // into missing_walls, or no_wall
  Verdict verdict;
};
static std::vector<SideFinding> side_findings;

static void report_side_finding(const SideFinding& f) {
  char label[64];
  if (f.wall != no_wall) {
    const MissingWall& m = missing_walls[f.wall];
    sidedef_label(m.sidedef, m.linedef, label);
    if (m.position == 2) {
      add_finding({"missing-wall-texture", "sidedef", m.sidedef, m.linedef, "normal", nullptr,
                   "one-sided linedef"},
                  "%s normal: missing wall texture (one-sided linedef)", label);
    } else {
      char detail[80];
      std::snprintf(detail, sizeof detail, "%s %d on this side, %d on the other",
                    m.position == 0 ? "ceiling" : "floor", m.here, m.there);
      add_finding({"missing-wall-texture", "sidedef", m.sidedef, m.linedef,
                   wall_positions[m.position], nullptr, detail},
                  "%s %s: missing wall texture (%s)", label, wall_positions[m.position], detail);
    }
    return;
  }
  const std::uint32_t s = f.code >> 2;
  const SideDef& side = level.sidedefs[s];
  const std::int32_t linedef = linedef_of_sidedef(s);
  sidedef_label(s, linedef, label);
  if ((f.code & 3) == 0) {
    char detail[64];
    std::snprintf(detail, sizeof detail, "sector %u, the level has %u",
                  static_cast<unsigned>(static_cast<std::uint16_t>(side.sector)),
                  static_cast<unsigned>(level.sectors.size()));
    add_finding({"missing-sector", "sidedef", s, linedef, nullptr, nullptr, detail},
                "%s: sector %u does not exist (the level has %u)", label,
                static_cast<unsigned>(static_cast<std::uint16_t>(side.sector)),
                static_cast<unsigned>(level.sectors.size()));
    return;
  }
  const std::uint32_t p = (f.code & 3) - 1;
  const char* const fields[3] = {side.upper_texture, side.lower_texture, side.normal_texture};
  char name[36];
  if (f.verdict == NAME_UNKNOWN)
    add_finding({"unknown-wall-texture", "sidedef", s, linedef, wall_positions[p], fields[p]},
                "%s %s: unknown wall texture %s", label, wall_positions[p],
                quoted_name(fields[p], name));
  else
    add_finding({"texture-zero", "sidedef", s, linedef, wall_positions[p], fields[p],
                 "drawn as no texture"},
                "%s %s: texture 0 %s (drawn as no texture)", label, wall_positions[p],
                quoted_name(fields[p], name));
}

// A name that begins with '-' is, to the engine, no texture.
static void check_sidedefs() {
  const std::size_t sectors = level.sectors.size();
  const std::uint32_t count = static_cast<std::uint32_t>(level.sidedefs.size());
  for (std::uint32_t s = 0; s < count; ++s) {
    if (static_cast<std::uint16_t>(level.sidedefs[s].sector) >= sectors)
      side_findings.push_back({s << 2, no_wall, NAME_KNOWN});
  }
  if (settings.list_texts) {
    std::uint32_t codes[3 * wall_field_block];
    for (std::size_t first = 0; first < count; first += wall_field_block) {
      const std::size_t n = named_wall_fields(first, codes);
      for (std::size_t i = 0; i < n; ++i) {
        const Verdict verdict = texture_memo.find(wall_field(codes[i]));
        // Here 0 is the sector, and the positions count from 1.
        if (verdict != NAME_KNOWN) side_findings.push_back({codes[i] + 1, no_wall, verdict});
      }
    }
  }
  for (std::uint32_t w = 0; w < missing_walls.size(); ++w)
    side_findings.push_back({missing_walls[w].sidedef << 2 | (missing_walls[w].position + 1), w,
                             NAME_KNOWN});
  std::sort(side_findings.begin(), side_findings.end(),
            [](const SideFinding& x, const SideFinding& y) {
              return x.code != y.code ? x.code < y.code : x.wall < y.wall;
            });
  for (const SideFinding& f : side_findings) report_side_finding(f);
}

static void check_sectors() {
  if (!settings.list_flats) return;
  const std::uint32_t count = static_cast<std::uint32_t>(level.sectors.size());
  for (std::uint32_t s = 0; s < count; ++s) {
    const Sector& sector = level.sectors[s];
    char name[36];
    const Verdict floor = flat_memo.find(sector.floor_flat);
    if (floor != NAME_KNOWN)
      add_finding({flat_kind(floor), "sector", s, 0, "floor", sector.floor_flat},
                  "sector %u floor: %s %s", static_cast<unsigned>(s), flat_problem(floor),
                  quoted_name(sector.floor_flat, name));
    const Verdict ceiling = flat_memo.find(sector.ceiling_flat);
    if (ceiling != NAME_KNOWN)
      add_finding({flat_kind(ceiling), "sector", s, 0, "ceiling", sector.ceiling_flat},
                  "sector %u ceiling: %s %s", static_cast<unsigned>(s), flat_problem(ceiling),
                  quoted_name(sector.ceiling_flat, name));
  }
}

// A finding about the level as a whole, printed before the others; nullptr
// when there is none.
static const char* level_note = nullptr;

std::int64_t check_level(const char* name) {
  level_name = name;
  level_findings = 0;
  if (level_note != nullptr)
    add_finding({"hexen-format", "level", -1, 0, nullptr, nullptr, level_note + 7}, "%s", level_note);
  linedef_table_made = false;
  missing_walls.clear();
  side_findings.clear();
  check_linedefs();
  check_sidedefs();
  check_sectors();
  RecordArray<std::int32_t>().swap(linedef_of);
  std::vector<MissingWall>().swap(missing_walls);
  std::vector<SideFinding>().swap(side_findings);
  flush_findings();
  return level_findings;
}


// Each texture's patches: a number that PNAMES has, and a lump of the name it
// gives; the engine builds every texture at start, used or not.
static void check_patches() {
  if (texture_lumps[0] == nullptr)
    add_finding({"missing-lump", "lump", -1, 0, nullptr, "TEXTURE1"}, "TEXTURE1: missing lump");
  if (pnames_lump == nullptr) {
    add_finding({"missing-lump", "lump", -1, 0, nullptr, "PNAMES\0\0"}, "PNAMES: missing lump");
    return;
  }
  const std::size_t count = patch_names.size() / 8;
  // Per PNAMES name: 0 not yet looked up, 1 a lump, 2 none.
  std::vector<std::uint8_t> found(count, 0);
  const char* const lump_names[2] = {"TEXTURE1", "TEXTURE2"};
  for (const TextureDef& def : texture_defs) {
    for (std::uint32_t p = 0; p < def.patch_count; ++p) {
      const std::int16_t number = texture_patch_numbers[def.first_patch + p];
      char texture[36], patch[36], position[24], detail[96];
      std::snprintf(position, sizeof position, "patch %u", static_cast<unsigned>(p));
      quoted_name(def.name, texture);
      if (number < 0 || static_cast<std::size_t>(number) >= count) {
        std::snprintf(detail, sizeof detail, "%s %s: patch number %d, PNAMES has %u",
                      lump_names[def.lump], texture, number, static_cast<unsigned>(count));
        add_finding({"missing-patch-number", "texture", def.number_in_lump, 0, position, nullptr,
                     detail},
                    "%s texture %u %s %s: patch number %d does not exist (PNAMES has %u)",
                    lump_names[def.lump], static_cast<unsigned>(def.number_in_lump), texture,
                    position, number, static_cast<unsigned>(count));
        continue;
      }
      const char* name = &patch_names[static_cast<std::size_t>(number) * 8];
      std::uint8_t& f = found[static_cast<std::size_t>(number)];
      if (f == 0) f = find_game_lump(upcased_field_key(name)) >= 0 ? 1 : 2;
      if (f == 2) {
        std::snprintf(detail, sizeof detail, "%s %s", lump_names[def.lump], texture);
        add_finding({"unknown-patch", "texture", def.number_in_lump, 0, position, name, detail},
                    "%s texture %u %s %s: unknown patch %s", lump_names[def.lump],
                    static_cast<unsigned>(def.number_in_lump), texture, position,
                    quoted_name(name, patch));
      }
    }
  }
}

static void check_switches() {
  if (game_engine == Engine::boom) return;
  for (const SwitchPair& pair : switch_pairs) {
    for (const Name8* name : {&pair.off, &pair.on}) {
      if (texture_defined(upcased_field_key(name->field))) continue;
      char off[36], on[36], missing[36], pair_text[80];
      std::snprintf(pair_text, sizeof pair_text, "%s %s", quoted_name(pair.off.field, off),
                    quoted_name(pair.on.field, on));
      add_finding({"unknown-wall-texture", "switch", -1, 0, nullptr, name->field, pair_text},
                  "switch %s: unknown wall texture %s", pair_text, quoted_name(name->field, missing));
    }
  }
}

// The first frame that the engine finds starts an animation; its last frame
// must then be found too, and come after it, or the engine stops.
static void check_animations() {
  for (const Animation& a : animations) {
    if (a.texture ? !settings.list_texts : !settings.list_flats) continue;
    const std::uint64_t first_key = upcased_field_key(a.first.field);
    const std::uint64_t last_key = upcased_field_key(a.last.field);
    char first[36], last[36], name[36], frames[80];
    quoted_name(a.first.field, first);
    quoted_name(a.last.field, last);
    std::snprintf(frames, sizeof frames, "%s to %s", first, last);
    std::int64_t first_number, last_number;
    if (a.texture) {
      first_number = texture_number(first_key);
      if (first_number < 0) continue;
      last_number = texture_number(last_key);
      if (last_number < 0) {
        add_finding({"unknown-wall-texture", "animation", -1, 0, nullptr, a.last.field, frames},
                    "animation %s: unknown wall texture %s", frames, quoted_name(a.last.field, name));
        continue;
      }
    } else {
      first_number = find_game_flat(first_key);
      if (first_number < 0) continue;
      last_number = find_game_flat(last_key);
      if (last_number < 0) {
        add_finding({"unknown-flat", "animation", -1, 0, nullptr, a.last.field, frames},
                    "animation %s: unknown flat %s", frames, quoted_name(a.last.field, name));
        continue;
      }
      // Frames outside the flats are drawn from the wrong data.
      const char* outside = last_number <= first_number ? nullptr
                            : !flat_in_range(first_number) ? a.first.field
                            : !flat_in_range(last_number)  ? a.last.field
                                                           : nullptr;
      if (outside != nullptr) {
        add_finding({"flat-outside-range", "animation", -1, 0, nullptr, outside, frames},
                    "animation %s: flat outside F_START to F_END %s", frames,
                    quoted_name(outside, name));
        continue;
      }
    }
    if (last_number <= first_number)
      add_finding({"bad-animation-cycle", "animation", -1, 0, nullptr, a.last.field, frames},
                  "animation %s: last frame not after the first %s", frames,
                  quoted_name(a.last.field, name));
  }
}

// The sky textures that the engine asks for when the checked levels start,
// each reported once, with the first level that asks for it.
static void check_skies(const std::vector<const GameLevel*>& levels) {
  struct Need {
    const char* sky;
    const GameLevel* first;
    int more;
  };
  std::vector<Need> needs;
  const auto need = [&needs](const char* sky, const GameLevel* l) {
    for (Need& n : needs)
      if (std::strcmp(n.sky, sky) == 0) {
        ++n.more;
        return;
      }
    needs.push_back({sky, l, 0});
  };
  bool new_game = false;
  for (const GameLevel* l : levels) {
    new_game |= starts_new_game_sky(*l);
    const char* sky = level_sky(*l);
    // The new game's look-up of SKY3 stands for every level that wants it.
    if (sky != nullptr && !(starts_new_game_sky(*l) && std::strcmp(sky, "SKY3") == 0)) need(sky, l);
  }
  char name[36];
  if (new_game && !texture_defined(name_key("SKY3")))
    add_finding({"unknown-wall-texture", "sky", -1, 0, nullptr, "SKY3\0\0\0\0", "a new game"},
                "sky of a new game: unknown wall texture %s", quoted_name("SKY3\0\0\0\0", name));
  for (const Need& n : needs) {
    if (texture_defined(name_key(n.sky))) continue;
    Name8 sky = name8(n.sky);
    char levels_text[48];
    if (n.more == 0) std::snprintf(levels_text, sizeof levels_text, "%s", n.first->name);
    else std::snprintf(levels_text, sizeof levels_text, "%s and %d more levels", n.first->name, n.more);
    add_finding({"unknown-wall-texture", "sky", -1, 0, nullptr, sky.field, levels_text},
                "sky of %s: unknown wall texture %s", levels_text, quoted_name(sky.field, name));
  }
}

// The flats that the engine looks up at start: the range that the original
// executables see, and the sky's flat.
static void check_flat_range() {
  if (game_engine == Engine::vanilla) {
    if (vanilla_flat_range.start < 0)
      add_finding({"flat-range", "flat range", -1, 0, nullptr, nullptr, "no F_START lump"},
                  "flat range: no F_START lump");
    if (vanilla_flat_range.end < 0)
      add_finding({"flat-range", "flat range", -1, 0, nullptr, nullptr, "no F_END lump"},
                  "flat range: no F_END lump");
    if (vanilla_flat_range.start >= 0 && vanilla_flat_range.end >= 0 &&
        vanilla_flat_range.end < vanilla_flat_range.start)
      add_finding({"flat-range", "flat range", -1, 0, nullptr, nullptr,
                   "the last F_END comes before the last F_START"},
                  "flat range: the last F_END comes before the last F_START");
  }
  const Verdict sky = flat_key_verdict(name_key("F_SKY1"));
  char name[36];
  if (sky != NAME_KNOWN)
    add_finding({flat_kind(sky), "sky flat", -1, 0, nullptr, "F_SKY1\0\0"}, "sky flat: %s %s",
                flat_problem(sky), quoted_name("F_SKY1\0\0", name));
}

// What the engine needs of the texture data at start, reported once for
// the run, before the levels.
static void check_game_data(const std::vector<const GameLevel*>& levels) {
  level_name = "";
  level_findings = 0;
  // Boom's tables are read whole first, so that a damaged one ends the run
  // before any finding.
  read_game_tables();
  if (settings.list_texts) {
    check_patches();
    check_switches();
  }
  if (settings.list_flats) check_flat_range();
  check_animations();
  if (settings.list_texts) check_skies(levels);
  release_game_tables();
  flush_findings();
  finding_count += level_findings;
}

// Loads the level from its own block, checks it and empties it. One level is
// held at a time, in arrays that keep their storage from level to level: the
// fresh pages that each level's arrays took otherwise cost more than the
// checks themselves. Returns false for a level that it cannot read.
static bool check_one(const GameLevel& l) {
  const LevelFormat format = load_game_level(l);
  if (format == LevelFormat::udmf) {
    clear_level();
    print_warning("Warning: level %s is a UDMF level (TEXTMAP), which is not read; not checked.\n",
                  l.name);
    return false;
  }
  // The original executables read every level as DOOM's format.
  level_note = format == LevelFormat::hexen && game_engine == Engine::vanilla
                   ? "level: Hexen's format (a BEHAVIOR lump), which the original executables "
                     "do not read"
                   : nullptr;
  finding_count += check_level(l.name);
  level_note = nullptr;
  clear_level();
  return true;
}

// Whether the text is the word, letters in any case.
static bool is_word(const char* text, const char* word) {
  for (; *word != '\0'; ++text, ++word) {
    const char c = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text - 'A' + 'a') : *text;
    if (c != *word) return false;
  }
  return *text == '\0';
}

// "32 levels checked: 3 findings (2 unknown wall textures, 1 unknown flat)"
// on standard error, after the findings.
static void print_summary(std::int64_t levels) {
  // The findings are all out first, or the run ends on the failed write.
  if (std::fflush(stdout) != 0) fatal_error("error writing to standard output");
  check_standard_output();
  char line[1024];
  int n = std::snprintf(line, sizeof line, "%u %s checked: %u %s", static_cast<unsigned>(levels),
                        levels == 1 ? "level" : "levels", static_cast<unsigned>(finding_count),
                        finding_count == 1 ? "finding" : "findings");
  const char* separator = " (";
  for (std::size_t k = 0; k < kind_count; ++k) {
    if (kind_findings[k] == 0) continue;
    n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%s%u %s", separator,
                       static_cast<unsigned>(kind_findings[k]),
                       kind_findings[k] == 1 ? finding_kinds[k].one : finding_kinds[k].more);
    separator = ", ";
  }
  if (finding_count > 0) n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), ")");
  print_out(warning_out, "%s\n", line);
}

static Engine engine_named(const char* text) {
  if (is_word(text, "vanilla")) return Engine::vanilla;
  if (is_word(text, "boom")) return Engine::boom;
  fatal_error("invalid engine: \"%s\" (vanilla or boom)", text);
}

static FindingFormat format_named(const char* text) {
  if (is_word(text, "text")) return FindingFormat::text;
  if (is_word(text, "tsv")) return FindingFormat::tsv;
  if (is_word(text, "json")) return FindingFormat::json;
  fatal_error("invalid format: \"%s\" (text, tsv or json)", text);
}

void run_check(int argc, char** argv) {
  start_program();
  check_settings = CheckSettings{};
  finding_count = 0;
  std::fill(std::begin(kind_findings), std::end(kind_findings), 0);
  texture_memo.clear();
  flat_memo.clear();
  release_game_data();
  parse_option_table(check_option_table, print_check_usage, argc - 1, argv + 1,
                     "(the main WAD is given with -w)");
  game_engine = engine_named(check_settings.engine_text);
  finding_format = format_named(check_settings.format_text);
  if (check_settings.ship && check_settings.unused)
    fatal_error("+ship and +unused cannot be given together");
  add_game_wad(open_main_wad(settings.main_wad_file));
  // A patch WAD that cannot be opened is skipped with karvel's warning; the
  // run checks the rest and ends as grep does after a file it cannot read.
  bool missing_patch = false;
  int patch_wads = 0;
  for (const char* path : settings.pwad_files) {
    std::FILE* stream = open_wad_file(path);
    if (stream == nullptr) {
      // karvel's words for a file that is not there; the cause for one that is.
      if (const char* cause = open_failure_text())
        print_warning("Warning: patch WAD file \"%s\" cannot be opened (%s).  Ignored.\n", path,
                      cause);
      else
        print_warning("Warning: patch WAD file \"%s\" doesn't exist.  Ignored.\n", path);
      missing_patch = true;
      continue;
    }
    WadFile* wad = wad_open(path, stream);
    if (std::memcmp(wad->type, "PWAD", 4) != 0)
      fatal_error("\"%s\" is not a patch WAD file", path);
    add_game_wad(wad);
    // Its directory is in memory, and its lumps are read, if at all, later:
    // past the first few files a stream is let go of until then, so that
    // hundreds of patch WADs need no descriptor each.
    if (++patch_wads > 16) let_go_of_stream(wad);
  }
  index_game_directory();
  find_game_levels();

  const bool one_level =
      check_settings.episode_text != nullptr || check_settings.mission_text != nullptr;
  // -e alone, on an edition with episodes: the episode's levels.
  const bool one_episode =
      check_settings.mission_text == nullptr && one_level && game_edition != 2;
  std::vector<const GameLevel*> levels;
  if (one_episode) {
    settings.episode = static_cast<std::int16_t>(option_number(check_settings.episode_text));
    validate_level_number(settings.episode, 1);
    for (const GameLevel& l : game_levels)
      if (l.of_edition && l.episode == settings.episode) levels.push_back(&l);
  } else if (one_level) {
    const char* e = check_settings.episode_text;
    const char* m = check_settings.mission_text;
    settings.episode = static_cast<std::int16_t>(option_number(e ? e : "0"));
    settings.mission = static_cast<std::int16_t>(option_number(m ? m : "0"));
    validate_level_number(settings.episode, settings.mission);
    char name[16];
    level_marker_name(settings.episode, settings.mission, name);
    for (const GameLevel& l : game_levels)
      if (std::strcmp(l.name, name) == 0) levels.push_back(&l);
  } else {
    // The first level of every edition: an unsupported one ends the run here.
    validate_level_number(game_edition == 2 ? 0 : 1, 1);
    for (const GameLevel& l : game_levels) levels.push_back(&l);
  }
  // Nothing checked is no clean result.
  if (levels.empty()) fatal_error("level data not found");
  if (check_settings.patch_levels) {
    std::vector<const GameLevel*> own;
    for (const GameLevel* l : levels)
      if (l->of_patch) own.push_back(l);
    if (own.empty()) fatal_error("no level to check");
    levels.swap(own);
  }

  if (settings.list_texts) {
    read_texture_definitions();
    read_patch_names();
  }
  if (settings.list_flats) read_game_flats();
  std::int64_t checked = 0;
  bool unchecked = false;
  if (check_settings.ship || check_settings.unused) {
    const ShipForm form = finding_format == FindingFormat::tsv    ? ShipForm::tsv
                          : finding_format == FindingFormat::json ? ShipForm::json
                                                                  : ShipForm::text;
    finding_count = list_ship({check_settings.unused != 0, check_settings.summary != 0, form},
                              levels, unchecked);
  } else {
    check_game_data(levels);
    for (const GameLevel* l : levels) checked += check_one(*l);
    unchecked = checked < static_cast<std::int64_t>(levels.size());
    if (check_settings.summary) print_summary(checked);
  }
  free_level();
  release_definitions();
  release_game_data();
  release_wad_data();
  KARVEL_EXIT(missing_patch || unchecked ? 2 : finding_count > 0 ? 1 : 0);
}
