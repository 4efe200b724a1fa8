// The checks of one level: references, names and missing walls.
#include "levelcheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>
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
  // A lump of no records has its own finding, not one for each reference.
  if (sides == 0) return;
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
  // A sidedef that no linedef names is never drawn and its sector never
  // used; its textures are looked up all the same.
  if (sectors > 0) {
    for (std::uint32_t s = 0; s < count; ++s) {
      if (static_cast<std::uint16_t>(level.sidedefs[s].sector) >= sectors &&
          linedef_of_sidedef(s) != 0)
        side_findings.push_back({s << 2, no_wall, NAME_KNOWN});
    }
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
        if (verdict == NAME_KNOWN) continue;
        if (verdict == NAME_TEXTURE_ZERO && linedef_of_sidedef(codes[i] >> 2) == 0) continue;
        // Here 0 is the sector, and the positions count from 1.
        side_findings.push_back({codes[i] + 1, no_wall, verdict});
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

// "MAP01 SIDEDEFS: lump out of its place (...)" or "missing lump (...)" for
// each of the ten lumps that does not stand in its place after the marker.
static void check_lump_places(const GameLevel& l, const LevelLumps& lumps) {
  for (int k = 0; k < level_lump_count; ++k) {
    const std::int64_t n = lumps.entry[k];
    const char* here = n >= 0 ? game_directory[static_cast<std::size_t>(n)].lump->name : nullptr;
    if (here != nullptr && level_lump_place(here) == k) continue;
    std::uint32_t at = 0;  // where in the block it stands, if anywhere
    for (std::uint32_t e = l.marker + 1; e < l.end && at == 0; ++e)
      if (level_lump_place(game_directory[e].lump->name) == k) at = e - l.marker;
    const char* name = level_lump_names[k];
    char detail[96];
    if (at != 0) {
      std::snprintf(detail, sizeof detail, "entry %u after the marker, not %d",
                    static_cast<unsigned>(at), k + 1);
      add_finding({"misplaced-lump", "lump", -1, 0, nullptr, name, detail},
                  "%s: lump out of its place (%s)", name, detail);
      continue;
    }
    if (here != nullptr) {
      char quoted[36];
      quoted_name(here, quoted);
      // The name as a finding escapes it, without its quotes.
      quoted[std::strlen(quoted) - 1] = '\0';
      std::snprintf(detail, sizeof detail, "entry %d after the marker is %s", k + 1, quoted + 1);
    } else {
      std::snprintf(detail, sizeof detail, "the level's block ends after %u entries",
                    static_cast<unsigned>(l.end - l.marker - 1));
    }
    add_finding({"missing-lump", "lump", -1, 0, nullptr, name, detail}, "%s: missing lump (%s)",
                name, detail);
  }
}

// The level's lumps that hold no whole record: every engine stops on each (a
// level whose nodes were never built has neither segs nor subsectors).
static void check_empty_lumps(const LevelLumps& lumps) {
  const bool doom_nodes = !lumps.other_nodes;
  const struct {
    int place;
    std::int64_t records;
  } lumps_needed[] = {
      {LINEDEFS_PLACE, static_cast<std::int64_t>(level.linedefs.size())},
      {SIDEDEFS_PLACE, static_cast<std::int64_t>(level.sidedefs.size())},
      {VERTEXES_PLACE, static_cast<std::int64_t>(level.vertices.size())},
      {SEGS_PLACE, doom_nodes ? level_lump_records(lumps, SEGS_PLACE, sizeof(Seg)) : 1},
      {SSECTORS_PLACE, doom_nodes ? level_lump_records(lumps, SSECTORS_PLACE, sizeof(SubSector)) : 1},
      {NODES_PLACE, level_lump_records(lumps, NODES_PLACE, sizeof(Node))},
      {SECTORS_PLACE, static_cast<std::int64_t>(level.sectors.size())},
  };
  for (const auto& lump : lumps_needed) {
    if (lump.records > 0) continue;
    const std::int64_t n = lumps.entry[lump.place];
    const std::int64_t size = game_directory[static_cast<std::size_t>(n)].lump->size;
    const char* name = level_lump_names[lump.place];
    char detail[48];
    std::snprintf(detail, sizeof detail, "%d bytes", static_cast<int>(size));
    add_finding({"empty-lump", "lump", -1, 0, nullptr, name, detail}, "%s: no records (%s)", name,
                detail);
  }
}

// The thing types that the engine spawns, by their editor numbers, as the
// ports of each family were tried on every number: the original executables
// pass over a number below 1 and stop on one they do not know; Boom adds its
// pushers, MBF's dog and the ports' own, and names a number below 0. A bit
// for each 16-bit number, read as unsigned.
struct ThingTypes {
  std::uint64_t known[65536 / 64] = {};
  void add(int first, int last) {
    for (int type = first; type <= last; ++type) {
      const unsigned n = static_cast<std::uint16_t>(type);
      known[n >> 6] |= std::uint64_t{1} << (n & 63);
    }
  }
  bool has(std::int16_t type) const {
    const unsigned n = static_cast<std::uint16_t>(type);
    return (known[n >> 6] >> (n & 63)) & 1;
  }
};
static ThingTypes make_thing_types(bool boom) {
  ThingTypes t;
  for (const auto& r : {std::pair<int, int>{1, 89}, {2001, 2008}, {2010, 2015}, {2018, 2019},
                        {2022, 2026}, {2028, 2028}, {2035, 2035}, {2045, 2049}, {3001, 3006}})
    t.add(r.first, r.second);
  if (boom) {
    for (const auto& r : {std::pair<int, int>{0, 0}, {888, 888}, {2016, 2017}, {4001, 4004},
                          {5001, 5002}, {14100, 14164}})
      t.add(r.first, r.second);
  } else {
    // 0, and every number from 32768 up, below 0 as a 16-bit signed number.
    t.add(0, 0);
    std::fill(std::begin(t.known) + 32768 / 64, std::end(t.known), ~std::uint64_t{0});
  }
  return t;
}
static const ThingTypes& thing_types() {
  if (game_engine == Engine::boom) {
    static const ThingTypes boom = make_thing_types(true);
    return boom;
  }
  static const ThingTypes vanilla = make_thing_types(false);
  return vanilla;
}

// The player 1 start, without which no engine starts the level, and things
// of a type that the game does not know on any skill (flags 1, 2 and 4):
// the original executables stop on one, Boom leaves it out and says so.
// Heretic's things are numbered otherwise, and only its start is checked.
static void check_things() {
  const bool types = (game_edition & 16) == 0;
  const ThingTypes& known = thing_types();
  bool start = false;
  unsigned unknown = 0;
  for (const Thing& t : level.things) {
    start |= t.type == 1;
    unknown |= unsigned{(t.flags & 7) != 0} & unsigned{!known.has(t.type)};
  }
  if (!start) {
    const char* detail = level.things.empty() ? "no things at all" : "no thing of type 1";
    add_finding({"no-player-start", "level", -1, 0, nullptr, nullptr, detail},
                "level: no player 1 start (%s)", detail);
  }
  if (!types || unknown == 0) return;
  const std::uint32_t count = static_cast<std::uint32_t>(level.things.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    const Thing& t = level.things[i];
    if ((t.flags & 7) == 0 || known.has(t.type)) continue;
    char detail[24];
    std::snprintf(detail, sizeof detail, "type %d", t.type);
    add_finding({"unknown-thing", "thing", i, 0, nullptr, nullptr, detail},
                "thing %u: unknown thing type %d", static_cast<unsigned>(i), t.type);
  }
}

// Each seg's linedef, and the sidedef of the side it lies on; a linedef's own
// sidedef numbers have their findings of the linedef. Without a branch on
// each seg's side, which is as good as random: a first walk of each block
// only tells whether any seg in it is at fault.
static void check_segs(const LevelLumps& lumps) {
  const std::size_t lines = level.linedefs.size();
  // A lump of no records has its own finding, not one for each reference.
  if (lines == 0) return;
  const auto faulty = [lines](const Seg& seg) -> unsigned {
    const std::uint16_t line = static_cast<std::uint16_t>(seg.linedef);
    const unsigned exists = line < lines;
    const std::uint16_t left =
        static_cast<std::uint16_t>(level.linedefs[exists ? line : 0].left_sidedef);
    return (exists ^ 1u) | (unsigned{seg.side == 1} & unsigned{left == 0xFFFF});
  };
  read_level_lump<Seg>(lumps, SEGS_PLACE, [&](const Seg* segs, std::uint32_t count,
                                               std::uint32_t first) {
    unsigned any = 0;
    for (std::uint32_t i = 0; i < count; ++i) any |= faulty(segs[i]);
    if (any == 0) return;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!faulty(segs[i])) continue;
      const std::uint32_t number = first + i;
      const std::uint16_t line = static_cast<std::uint16_t>(segs[i].linedef);
      if (line < lines) {
        add_finding({"seg-without-sidedef", "seg", number, ~std::int32_t{line}, "left", nullptr,
                     "65535"},
                    "seg %u (linedef %u, back): no left sidedef (65535)",
                    static_cast<unsigned>(number), static_cast<unsigned>(line));
        continue;
      }
      char detail[64];
      std::snprintf(detail, sizeof detail, "linedef %u, the level has %u",
                    static_cast<unsigned>(line), static_cast<unsigned>(lines));
      add_finding({"missing-linedef", "seg", number, 0, nullptr, nullptr, detail},
                  "seg %u: linedef %u does not exist (the level has %u)",
                  static_cast<unsigned>(number), static_cast<unsigned>(line),
                  static_cast<unsigned>(lines));
    }
  });
}

// Each subsector's segs; Boom also stops on a subsector of none.
static void check_subsectors(const LevelLumps& lumps) {
  const std::uint32_t segs =
      static_cast<std::uint32_t>(level_lump_records(lumps, SEGS_PLACE, sizeof(Seg)));
  const unsigned boom = game_engine == Engine::boom;
  const auto faulty = [segs, boom](const SubSector& sub) -> unsigned {
    const std::uint32_t first = static_cast<std::uint16_t>(sub.first_seg);
    const std::uint32_t count = static_cast<std::uint16_t>(sub.seg_count);
    // A lump of no segs has its own finding.
    return (unsigned{count == 0} & boom) | (unsigned{count != 0} & unsigned{segs != 0} &
                                            unsigned{first + count > segs});
  };
  read_level_lump<SubSector>(lumps, SSECTORS_PLACE, [&](const SubSector* subs,
                                                        std::uint32_t count, std::uint32_t first) {
    unsigned any = 0;
    for (std::uint32_t i = 0; i < count; ++i) any |= faulty(subs[i]);
    if (any == 0) return;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!faulty(subs[i])) continue;
      const std::uint32_t number = first + i;
      if (subs[i].seg_count == 0) {
        add_finding({"empty-subsector", "subsector", number, 0, nullptr, nullptr, "0 segs"},
                    "subsector %u: no segs", static_cast<unsigned>(number));
        continue;
      }
      const std::uint32_t first_seg = static_cast<std::uint16_t>(subs[i].first_seg);
      const std::uint32_t missing = first_seg > segs ? first_seg : segs;
      char detail[64];
      std::snprintf(detail, sizeof detail, "seg %u, the level has %u",
                    static_cast<unsigned>(missing), static_cast<unsigned>(segs));
      add_finding({"missing-seg", "subsector", number, 0, nullptr, nullptr, detail},
                  "subsector %u: seg %u does not exist (the level has %u)",
                  static_cast<unsigned>(number), static_cast<unsigned>(missing),
                  static_cast<unsigned>(segs));
    }
  });
}

// Each node's children: a subsector (bit 15 set) or a node that the level
// has. The Boom ports, and crispy-doom, were seen to pass over a subsector
// that does not exist; Chocolate Doom stops on one. Without a branch on the
// kind of each child, as good as random.
static void check_nodes(const LevelLumps& lumps) {
  const std::size_t subsectors =
      static_cast<std::size_t>(level_lump_records(lumps, SSECTORS_PLACE, sizeof(SubSector)));
  const std::size_t nodes = static_cast<std::size_t>(level_lump_records(lumps, NODES_PLACE, sizeof(Node)));
  // No subsector is at fault where none is checked.
  const std::size_t subsector_limit =
      game_engine == Engine::boom || subsectors == 0 ? 0x8000 : subsectors;
  const std::size_t limits[2] = {nodes, subsector_limit};
  const auto faulty = [&limits](std::uint16_t child) -> unsigned {
    const unsigned subsector = child >> 15;
    return (child & (0xFFFFu >> subsector)) >= limits[subsector];
  };
  static const char* const sides[2] = {"right", "left"};
  read_level_lump<Node>(lumps, NODES_PLACE, [&](const Node* block, std::uint32_t count,
                                                std::uint32_t first) {
    unsigned any = 0;
    for (std::uint32_t i = 0; i < count; ++i)
      any |= faulty(block[i].children[0]) | faulty(block[i].children[1]);
    if (any == 0) return;
    for (std::uint32_t i = 0; i < count; ++i) {
      for (int side = 0; side < 2; ++side) {
        const std::uint16_t child = block[i].children[side];
        if (!faulty(child)) continue;
        const bool subsector = (child & 0x8000) != 0;
        const unsigned number = subsector ? child & 0x7FFFu : child;
        const unsigned has = static_cast<unsigned>(subsector ? subsectors : nodes);
        const char* what = subsector ? "subsector" : "node";
        char detail[64];
        std::snprintf(detail, sizeof detail, "%s %u, the level has %u", what, number, has);
        add_finding({subsector ? "missing-subsector" : "missing-node", "node", first + i, 0,
                     sides[side], nullptr, detail},
                    "node %u %s: %s %u does not exist (the level has %u)",
                    static_cast<unsigned>(first + i), sides[side], what, number, has);
      }
    }
  });
}

void start_level_checks() {
  texture_memo.clear();
  flat_memo.clear();
}

// Checks the loaded level. note: a finding about the level as a whole,
// printed before the others; nullptr when there is none. A level whose lumps
// the engine cannot load has those findings alone: what the engine would
// read in a lump's place is another lump.
static void check_level(const GameLevel& l, const LevelLumps& lumps, bool missing,
                        const char* note) {
  set_finding_level(l.name);
  if (note != nullptr)
    add_finding({"hexen-format", "level", -1, 0, nullptr, nullptr, note + 7}, "%s", note);
  if (!lumps.loadable) {
    check_lump_places(l, lumps);
    flush_findings();
    return;
  }
  check_empty_lumps(lumps);
  check_things();
  linedef_table_made = false;
  missing_walls.clear();
  side_findings.clear();
  check_linedefs(missing);
  check_sidedefs();
  check_sectors();
  if (!lumps.other_nodes) {
    check_segs(lumps);
    check_subsectors(lumps);
    check_nodes(lumps);
  }
  RecordArray<std::int32_t>().swap(linedef_of);
  std::vector<MissingWall>().swap(missing_walls);
  std::vector<SideFinding>().swap(side_findings);
  flush_findings();
}

// One level is held at a time, in arrays that keep their storage from level
// to level: the fresh pages that each level's arrays took otherwise cost
// more than the checks themselves.
bool check_game_level(const GameLevel& l, bool missing) {
  LevelLumps lumps;
  const LevelFormat format = load_game_level(l, &lumps);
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
  check_level(l, lumps, missing, note);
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
