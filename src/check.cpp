// karvel-check's options, the checks of a level and the run over the levels.
#include "check.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <vector>

#include "console.h"
#include "level.h"
#include "options.h"
#include "storage.h"
#include "texdefs.h"
#include "wad.h"

std::int16_t check_missing = 0;
std::int64_t finding_count = 0;

// -e and -m are read as text, so that the run knows whether they were given;
// each is then read as the parser reads a number.
static const char* episode_text = nullptr;
static const char* mission_text = nullptr;

const OptionSpec check_option_table[] = {
    {"W", "MAIN", OPT_TEXT, nullptr, nullptr, &settings.main_wad_file},
    {"PW", "PWAD", OPT_LIST_ONE, nullptr, nullptr, &settings.pwad_files},
    {"", "FILE", OPT_LIST_MANY, nullptr, nullptr, &settings.pwad_files},
    {"T", "TEXTS", OPT_SWITCH, nullptr, nullptr, &settings.list_texts},
    {"F", "FLATS", OPT_SWITCH, nullptr, nullptr, &settings.list_flats},
    {"MT", "MISSING", OPT_SWITCH, nullptr, nullptr, &check_missing},
    {"E", "EPISODE", OPT_TEXT, nullptr, nullptr, &episode_text},
    {"M", "MISSION", OPT_TEXT, nullptr, nullptr, &mission_text},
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
      "             [-t] [-f] [+mt] [-e <episode>] [-m <mission>]\n"
      "   -w    Gives the name of the main WAD file (also -main)  Default is DOOM.WAD\n"
      "   -pw   To add one patch WAD file to be loaded; may be repeated (also -pwad)\n"
      "   -file To add a list of patch WAD files to be loaded\n"
      "   -t    Specifies not to check wall texture names (also -texts) Default is +t\n"
      "   -f    Specifies not to check flat names (also -flats)         Default is +f\n"
      "   +mt   Specifies to check for missing wall textures (also +missing)\n"
      "   -e    Gives the episode number of the one level to check (also -episode)\n"
      "   -m    Gives the mission number of the one level to check (also -mission)\n"
      "Without -e and -m every level of the edition that the WAD files hold is checked.\n"
      "Put a '+' instead of a '-' before boolean options to reverse their effect\n"
      "Exit status: 0 nothing found, 1 something found, 2 an error\n";
  write_out(out, usage, sizeof usage - 1);
}

void use_check_console() {
  message_out = nullptr;
  warning_out = stderr;
  error_out = stderr;
  error_status = 2;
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
constexpr std::size_t longest_finding = 256;

static void flush_findings() {
  if (finding_used > 0) write_out(stdout, finding_buffer, finding_used);
  finding_used = 0;
}

static const char* level_name = "";
static std::int64_t level_findings = 0;

// Adds one finding: the level's name, a space, the text and a line end.
static void add_finding(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void add_finding(const char* format, ...) {
  if (finding_used + longest_finding > sizeof finding_buffer) flush_findings();
  char* p = finding_buffer + finding_used;
  const std::size_t room = longest_finding - 1;
  int n = std::snprintf(p, room, "%s ", level_name);
  va_list args;
  va_start(args, format);
  const int more = std::vsnprintf(p + n, room - static_cast<std::size_t>(n), format, args);
  va_end(args);
  if (more > 0) n += more;
  // Cut to its room, should a finding ever be longer than any can be.
  if (n > static_cast<int>(room) - 1) n = static_cast<int>(room) - 1;
  p[n] = '\n';
  finding_used += static_cast<std::size_t>(n) + 1;
  ++level_findings;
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
      add_finding("linedef %d: no right sidedef (65535)", i);
      broken = true;
    } else if (right >= sides) {
      add_finding("linedef %d: right sidedef %u does not exist (the level has %u)", i,
                  static_cast<unsigned>(right), static_cast<unsigned>(sides));
      broken = true;
    }
    if (left != 0xFFFF && left >= sides) {
      add_finding("linedef %d: left sidedef %u does not exist (the level has %u)", i,
                  static_cast<unsigned>(left), static_cast<unsigned>(sides));
      broken = true;
    }
    if (!broken && check_missing) find_missing_walls(i, right, left);
  }
}

// What a name is to the engine.
enum Verdict : std::uint8_t { NAME_KNOWN, NAME_UNKNOWN, NAME_TEXTURE_ZERO };

static Verdict texture_verdict(const char* field) {
  const std::uint64_t key = upcased_field_key(field);
  if (!texture_defined(key)) return NAME_UNKNOWN;
  return has_texture_zero && key == texture_zero_key ? NAME_TEXTURE_ZERO : NAME_KNOWN;
}

static Verdict flat_verdict(const char* field) {
  return flat_defined(upcased_field_key(field)) ? NAME_KNOWN : NAME_UNKNOWN;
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
    if (m.position == 2)
      add_finding("%s normal: missing wall texture (one-sided linedef)", label);
    else
      add_finding("%s %s: missing wall texture (%s %d on this side, %d on the other)", label,
                  wall_positions[m.position], m.position == 0 ? "ceiling" : "floor", m.here,
                  m.there);
    return;
  }
  const std::uint32_t s = f.code >> 2;
  const SideDef& side = level.sidedefs[s];
  sidedef_label(s, linedef_of_sidedef(s), label);
  if ((f.code & 3) == 0) {
    add_finding("%s: sector %u does not exist (the level has %u)", label,
                static_cast<unsigned>(static_cast<std::uint16_t>(side.sector)),
                static_cast<unsigned>(level.sectors.size()));
    return;
  }
  const std::uint32_t p = (f.code & 3) - 1;
  const char* const fields[3] = {side.upper_texture, side.lower_texture, side.normal_texture};
  char name[36];
  if (f.verdict == NAME_UNKNOWN)
    add_finding("%s %s: unknown wall texture %s", label, wall_positions[p],
                quoted_name(fields[p], name));
  else
    add_finding("%s %s: texture 0 %s (drawn as no texture)", label, wall_positions[p],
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
    if (flat_memo.find(sector.floor_flat) != NAME_KNOWN)
      add_finding("sector %u floor: unknown flat %s", static_cast<unsigned>(s),
                  quoted_name(sector.floor_flat, name));
    if (flat_memo.find(sector.ceiling_flat) != NAME_KNOWN)
      add_finding("sector %u ceiling: unknown flat %s", static_cast<unsigned>(s),
                  quoted_name(sector.ceiling_flat, name));
  }
}

std::int64_t check_level(const char* name) {
  level_name = name;
  level_findings = 0;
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

// Loads the level from its own block, checks it and empties it. One level is
// held at a time, in arrays that keep their storage from level to level: the
// fresh pages that each level's arrays took otherwise cost more than the
// checks themselves.
static void check_one(std::int16_t episode, std::int16_t mission) {
  char name[16];
  level_marker_name(episode, mission, name);
  load_level(episode, mission, true);
  finding_count += check_level(name);
  clear_level();
}

void run_check(int argc, char** argv) {
  start_program();
  episode_text = nullptr;
  mission_text = nullptr;
  finding_count = 0;
  texture_memo.clear();
  flat_memo.clear();
  parse_option_table(check_option_table, print_check_usage, argc - 1, argv + 1);
  load_main_wad(settings.main_wad_file);
  // A patch WAD that cannot be opened is skipped with karvel's warning; the
  // run checks the rest and ends as grep does after a file it cannot read.
  bool missing_patch = false;
  for (const char* path : settings.pwad_files) {
    if (!file_exists(path)) missing_patch = true;
    load_patch_wad(path);
  }
  if (settings.list_flats) read_flat_names();
  prune_wad_files();

  const bool one_level = episode_text != nullptr || mission_text != nullptr;
  if (one_level) {
    settings.episode = static_cast<std::int16_t>(option_number(episode_text ? episode_text : "0"));
    settings.mission = static_cast<std::int16_t>(option_number(mission_text ? mission_text : "0"));
    validate_level_number(settings.episode, settings.mission);
  } else {
    // The first level of every edition: an unsupported one ends the run here.
    validate_level_number(game_edition == 2 ? 0 : 1, 1);
  }
  if (settings.list_texts) read_texture_definitions();

  if (one_level) {
    check_one(settings.episode, settings.mission);
  } else {
    bool any = false;
    for (std::int16_t episode = 0; episode <= 9; ++episode) {
      for (std::int16_t mission = 1; mission <= 32; ++mission) {
        if (!is_level_number(episode, mission)) continue;
        char name[16];
        level_marker_name(episode, mission, name);
        if (find_entry(merged_directory.data(), name) == nullptr) continue;
        any = true;
        check_one(episode, mission);
      }
    }
    // Nothing checked is no clean result.
    if (!any) fatal_error("level data not found");
  }
  free_level();
  release_definitions();
  release_wad_data();
  KARVEL_EXIT(missing_patch ? 2 : finding_count > 0 ? 1 : 0);
}
