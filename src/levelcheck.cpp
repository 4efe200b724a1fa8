// The checks of one level: references, names and missing walls.
#include "levelcheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console.h"
#include "findings.h"
#include "gamedata.h"
#include "level.h"
#include "options.h"
#include "storage.h"
#include "texdefs.h"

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

static void check_linedefs(bool missing) {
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
    if (!broken && missing) find_missing_walls(i, right, left);
  }
}

static Verdict texture_verdict(const char* field) {
  const std::uint64_t key = upcased_field_key(field);
  if (!texture_defined(key)) return NAME_UNKNOWN;
  return has_texture_zero && key == texture_zero_key ? NAME_TEXTURE_ZERO : NAME_KNOWN;
}

Verdict flat_key_verdict(std::uint64_t key) {
  const std::int64_t n = find_game_flat(key);
  if (n < 0) return NAME_UNKNOWN;
  return flat_in_range(n) ? NAME_KNOWN : NAME_OUTSIDE;
}

static Verdict flat_verdict(const char* field) { return flat_key_verdict(upcased_field_key(field)); }

const char* flat_problem(Verdict verdict) {
  return verdict == NAME_OUTSIDE ? "flat outside F_START to F_END" : "unknown flat";
}
const char* flat_kind(Verdict verdict) {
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
    // Boom reads a colormap or translucency map where some specials name one.
    const bool other_lumps = level_names_other_lumps();
    std::uint32_t codes[3 * wall_field_block];
    for (std::size_t first = 0; first < count; first += wall_field_block) {
      std::size_t n = named_wall_fields(first, codes);
      if (other_lumps)
        n = static_cast<std::size_t>(
            std::remove_if(codes, codes + n,
                           [](std::uint32_t code) { return names_other_lump(code >> 2, code & 3); }) -
            codes);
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

void start_level_checks() {
  texture_memo.clear();
  flat_memo.clear();
}

// Checks the loaded level. note: a finding about the level as a whole,
// printed before the others; nullptr when there is none.
static void check_level(const char* name, bool missing, const char* note) {
  set_finding_level(name);
  if (note != nullptr)
    add_finding({"hexen-format", "level", -1, 0, nullptr, nullptr, note + 7}, "%s", note);
  linedef_table_made = false;
  missing_walls.clear();
  side_findings.clear();
  check_linedefs(missing);
  check_sidedefs();
  check_sectors();
  RecordArray<std::int32_t>().swap(linedef_of);
  std::vector<MissingWall>().swap(missing_walls);
  std::vector<SideFinding>().swap(side_findings);
  flush_findings();
}

// One level is held at a time, in arrays that keep their storage from level
// to level: the fresh pages that each level's arrays took otherwise cost
// more than the checks themselves.
bool check_game_level(const GameLevel& l, bool missing) {
  const LevelFormat format = load_game_level(l);
  if (format == LevelFormat::udmf) {
    // As a record of its own, too, for a reader of the fields.
    set_finding_level(l.name);
    add_unread_level("a UDMF level (TEXTMAP), which is not read");
    flush_findings();
    clear_level();
    print_warning("Warning: level %s is a UDMF level (TEXTMAP), which is not read; not checked.\n",
                  l.name);
    return false;
  }
  // The original executables read every level as DOOM's format; Woof
  // crashes on one of Hexen's, where dsda-doom plays it.
  const char* note = format != LevelFormat::hexen ? nullptr
                     : game_engine == Engine::vanilla
                         ? "level: Hexen's format (a BEHAVIOR lump), which the original "
                           "executables do not read"
                         : "level: Hexen's format (a BEHAVIOR lump), which Woof does not read "
                           "(dsda-doom does)";
  check_level(l.name, missing, note);
  clear_level();
  return true;
}

std::vector<std::uint32_t> flats_of_levels(const std::vector<const GameLevel*>& levels) {
  std::vector<std::uint32_t> flats;
  for (const GameLevel* l : levels) {
    if (load_game_level(*l) != LevelFormat::udmf) {
      for (const Sector& sector : level.sectors)
        for (const char* field : {sector.floor_flat, sector.ceiling_flat}) {
          const std::int64_t n = find_game_flat(upcased_field_key(field));
          if (n >= 0) flats.push_back(static_cast<std::uint32_t>(n));
        }
    }
    clear_level();
  }
  std::sort(flats.begin(), flats.end());
  flats.erase(std::unique(flats.begin(), flats.end()), flats.end());
  return flats;
}
