// The findings' forms, their buffer, their counts and the summary.
#include "findings.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "baseline.h"
#include "console.h"
#include "gamedata.h"
#include "level.h"
#include "options.h"

FindingFormat finding_format_named(const char* text) {
  if (is_word(text, "text")) return FindingFormat::text;
  if (is_word(text, "tsv")) return FindingFormat::tsv;
  if (is_word(text, "json")) return FindingFormat::json;
  fatal_error("invalid format: \"%s\" (text, tsv or json)", text);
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

static FindingFormat format = FindingFormat::text;
static bool boom = false;  // under Boom's rules, else the original executables'
static const char* level_name = "";
static const char* file = nullptr;  // of the findings that follow; nullptr: none
static std::size_t file_room = 0;   // what file can take in a line, escaped

// The findings are gathered and written in large pieces, and each level's
// before the next level is loaded, so that an error there leaves them out.
// A finding takes at most longest_finding bytes as text; as fields, at most
// longest_fields and its file's escaped path.
static std::vector<char> finding_buffer;
static std::size_t finding_used = 0;
constexpr std::size_t longest_finding = 512;
constexpr std::size_t longest_fields = 1024;
constexpr std::size_t finding_buffer_size = 16384;

// The kinds of finding, in the order the summary counts them: the
// identifier, the words for one and for more, and what the original
// executables and Boom's family do with one (the strictest port of the
// family: "stops" where one stops at start or at the level, "draws-wrong"
// where one plays on with the wrong picture or passes the fault over, "hint"
// for what the player may never see), where object_effects has no row for
// its object. A flat outside the range stops the original executables when
// it lies before it and is drawn wrong after it: the worse is its effect. A
// kind that only one engine's rules report has the other's effect all the
// same.
static const struct {
  const char* id;
  const char* one;
  const char* more;
  const char* vanilla;
  const char* boom;
} finding_kinds[] = {
    {"missing-lump", "missing lump", "missing lumps", "stops", "stops"},
    {"unknown-patch", "unknown patch", "unknown patches", "stops", "stops"},
    {"missing-patch-number", "missing patch number", "missing patch numbers", "stops", "stops"},
    {"short-patch", "patch too short to be a picture", "patches too short to be pictures", "stops",
     "stops"},
    {"column-without-patch", "texture column without a patch", "texture columns without a patch",
     "draws-wrong", "draws-wrong"},
    {"flat-range", "flat range fault", "flat range faults", "stops", "stops"},
    {"colormap-range", "colormap range fault", "colormap range faults", "stops", "stops"},
    {"bad-animation-cycle", "bad animation cycle", "bad animation cycles", "stops", "stops"},
    {"animation-across-files", "animation across files", "animations across files", "stops",
     "stops"},
    {"hexen-format", "Hexen-format level", "Hexen-format levels", "stops", "stops"},
    {"misplaced-lump", "lump out of its place", "lumps out of their places", "stops", "stops"},
    {"empty-lump", "lump of no records", "lumps of no records", "stops", "stops"},
    {"no-player-start", "level without a player 1 start", "levels without a player 1 start", "stops",
     "stops"},
    {"unknown-thing", "unknown thing", "unknown things", "stops", "draws-wrong"},
    {"no-right-sidedef", "linedef without a right sidedef", "linedefs without a right sidedef",
     "stops", "draws-wrong"},
    {"missing-sidedef", "missing sidedef", "missing sidedefs", "stops", "stops"},
    {"missing-sector", "missing sector", "missing sectors", "stops", "stops"},
    {"unknown-wall-texture", "unknown wall texture", "unknown wall textures", "stops", "stops"},
    {"texture-zero", "wall of texture 0", "walls of texture 0", "draws-wrong", "draws-wrong"},
    {"missing-wall-texture", "missing wall texture", "missing wall textures", "hint", "hint"},
    {"unknown-flat", "unknown flat", "unknown flats", "stops", "stops"},
    {"flat-outside-range", "flat outside F_START to F_END", "flats outside F_START to F_END",
     "stops", "stops"},
    {"missing-linedef", "missing linedef", "missing linedefs", "stops", "stops"},
    {"seg-without-sidedef", "seg without a sidedef", "segs without a sidedef", "stops", "stops"},
    {"missing-seg", "missing seg", "missing segs", "stops", "stops"},
    {"empty-subsector", "subsector without segs", "subsectors without segs", "stops", "stops"},
    {"missing-subsector", "missing subsector", "missing subsectors", "stops", "stops"},
    {"missing-node", "missing node", "missing nodes", "stops", "stops"},
    // A record of its own (add_unread_level), never counted.
    {"unread-level", "unread level", "unread levels", "stops", "stops"},
};
constexpr std::size_t kind_count = sizeof finding_kinds / sizeof finding_kinds[0];

// The kinds that an engine meets otherwise in one object: Boom's family
// draws a level's unknown wall texture or flat wrong, and an unknown sky
// flat, where an unknown frame of an animation stops it.
static const struct {
  const char* kind;
  const char* object;
  const char* vanilla;
  const char* boom;
} object_effects[] = {
    {"unknown-wall-texture", "sidedef", "stops", "draws-wrong"},
    {"unknown-wall-texture", "switch", "stops", "draws-wrong"},
    {"unknown-flat", "sector", "stops", "draws-wrong"},
    {"unknown-flat", "sky flat", "stops", "draws-wrong"},
};

static std::int64_t kind_findings[kind_count];
static std::int64_t total_findings = 0;
static std::int64_t left_out = 0;  // by the baseline

static std::size_t kind_index(const char* kind) {
  for (std::size_t k = 0; k < kind_count; ++k)
    if (std::strcmp(finding_kinds[k].id, kind) == 0) return k;
  return kind_count;
}

const char* finding_kind_id(std::size_t k) { return k < kind_count ? finding_kinds[k].id : nullptr; }

const char* finding_effect(const char* kind, const char* object, Engine engine) {
  const bool under_boom = engine == Engine::boom;
  if (object != nullptr) {
    for (const auto& e : object_effects)
      if (std::strcmp(e.kind, kind) == 0 && std::strcmp(e.object, object) == 0)
        return under_boom ? e.boom : e.vanilla;
  }
  const std::size_t k = kind_index(kind);
  if (k == kind_count) return nullptr;
  return under_boom ? finding_kinds[k].boom : finding_kinds[k].vanilla;
}

void start_findings(FindingFormat form, Engine engine) {
  format = form;
  boom = engine == Engine::boom;
  level_name = "";
  file = nullptr;
  file_room = 0;
  finding_buffer.assign(finding_buffer_size, '\0');
  finding_used = 0;
  total_findings = 0;
  left_out = 0;
  std::fill(std::begin(kind_findings), std::end(kind_findings), 0);
}

FindingFormat finding_format() { return format; }

// A place on the map: a linedef's two vertices, or a box.
struct Place {
  bool known = false;
  std::int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
// The boxes of the level's sectors, made at its first finding about one.
static std::vector<Place> sector_places;
static bool sector_places_made = false;

void set_finding_file(const char* path) {
  file = path;
  file_room = path == nullptr ? 0 : 6 * std::strlen(path);
}

void set_finding_level(const char* name) {
  level_name = name;
  set_finding_file(name[0] != '\0' && level.marker != nullptr ? level.marker->file->path : nullptr);
  sector_places_made = false;
}

std::int64_t finding_total() { return total_findings; }

void flush_findings() {
  if (finding_used > 0) write_out(stdout, finding_buffer.data(), finding_used);
  finding_used = 0;
  check_standard_output();
}

// The linedef's vertices, as the map stores them; none when one of its
// vertex numbers (unsigned, as the engines read them) is past the level's.
static Place linedef_place(std::size_t linedef) {
  Place place;
  if (linedef >= level.linedefs.size()) return place;
  const LineDef& line = level.linedefs[linedef];
  const std::uint16_t a = static_cast<std::uint16_t>(line.start_vertex);
  const std::uint16_t b = static_cast<std::uint16_t>(line.end_vertex);
  if (a >= level.vertices.size() || b >= level.vertices.size()) return place;
  place = {true, level.vertices[a].x, level.vertices[a].y, level.vertices[b].x, level.vertices[b].y};
  return place;
}

// Every sector's box around the linedefs that either of whose sides lies in
// it, in one walk of the linedefs.
static void make_sector_places() {
  sector_places_made = true;
  sector_places.assign(level.sectors.size(), Place{});
  const std::size_t sides = level.sidedefs.size();
  for (std::size_t i = 0; i < level.linedefs.size(); ++i) {
    const Place line = linedef_place(i);
    if (!line.known) continue;
    for (const std::int16_t side : {level.linedefs[i].right_sidedef, level.linedefs[i].left_sidedef}) {
      const std::uint16_t s = static_cast<std::uint16_t>(side);
      if (s >= sides) continue;
      const std::uint16_t sector = static_cast<std::uint16_t>(level.sidedefs[s].sector);
      if (sector >= sector_places.size()) continue;
      Place& box = sector_places[sector];
      if (!box.known) box = {true, line.x1, line.y1, line.x1, line.y1};
      for (const std::int16_t x : {line.x1, line.x2}) {
        box.x1 = std::min(box.x1, x);
        box.x2 = std::max(box.x2, x);
      }
      for (const std::int16_t y : {line.y1, line.y2}) {
        box.y1 = std::min(box.y1, y);
        box.y2 = std::max(box.y2, y);
      }
    }
  }
}

// Where on the level's map the finding is: a linedef's vertices, a
// sidedef's linedef's, a sector's box; none for the rest.
static Place finding_place(const Fields& f) {
  if (level_name[0] == '\0' || f.number < 0) return Place{};
  if (std::strcmp(f.object, "linedef") == 0) return linedef_place(static_cast<std::size_t>(f.number));
  if (std::strcmp(f.object, "sidedef") == 0) {
    if (f.linedef == 0) return Place{};
    return linedef_place(static_cast<std::size_t>(f.linedef > 0 ? f.linedef - 1 : ~f.linedef));
  }
  if (std::strcmp(f.object, "sector") == 0) {
    if (!sector_places_made) make_sector_places();
    const std::size_t s = static_cast<std::size_t>(f.number);
    return s < sector_places.size() ? sector_places[s] : Place{};
  }
  return Place{};
}

// Bytes as quoted_name escapes them but without the quotes (tsv), or as a
// JSON string's contents, each byte from 0x80 up the code point of its
// value and each control byte escaped (json).
static char* put_bytes(char* p, const char* bytes, std::size_t length) {
  static const char hex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '"' || c == '\\') {
      *p++ = '\\';
      *p++ = static_cast<char>(c);
    } else if (c >= 0x20 && c <= 0x7E) {
      *p++ = static_cast<char>(c);
    } else if (format == FindingFormat::json) {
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
// least longest_fields bytes and file_room; returns the line's length
// without its end.
static int format_fields(char* p, const Fields& f, const char* effect) {
  char* const start = p;
  char number[24] = "", linedef[24] = "", place[4][8] = {};
  if (f.number >= 0) std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(f.number));
  if (f.linedef != 0)
    std::snprintf(linedef, sizeof linedef, "%d", f.linedef > 0 ? f.linedef - 1 : ~f.linedef);
  const Place at = finding_place(f);
  if (at.known) {
    const std::int16_t xy[4] = {at.x1, at.y1, at.x2, at.y2};
    for (int i = 0; i < 4; ++i) std::snprintf(place[i], sizeof place[i], "%d", xy[i]);
  }
  const char* side = f.linedef == 0 ? nullptr : f.linedef > 0 ? "front" : "back";
  constexpr int field_count = 15, name_field = 7, file_field = 9;
  const char* texts[field_count] = {
      level_name[0] != '\0' ? level_name : nullptr, f.kind, f.object,
      number[0] != '\0' ? number : nullptr, linedef[0] != '\0' ? linedef : nullptr, side,
      f.position, f.name, f.detail, file, effect};
  for (int i = 0; i < 4; ++i) texts[11 + i] = at.known ? place[i] : nullptr;
  static const char* const keys[field_count] = {
      "level", "kind", "object", "number", "linedef", "side", "position", "name",
      "detail", "file", "effect", "x1", "y1", "x2", "y2"};
  const bool json = format == FindingFormat::json;
  if (json) *p++ = '{';
  for (int k = 0; k < field_count; ++k) {
    if (k > 0) *p++ = json ? ',' : '\t';
    if (json) p += std::sprintf(p, "\"%s\":", keys[k]);
    const char* text = texts[k];
    if (text == nullptr) {
      if (json) p += std::sprintf(p, "null");
      continue;
    }
    const bool numeric = k == 3 || k == 4 || k >= 11;
    if (json && !numeric) *p++ = '"';
    if (k == name_field) p = put_bytes(p, text, static_cast<std::size_t>(field_length(text)));
    else if (k == file_field) p = put_bytes(p, text, std::strlen(text));
    else if (json) p = put_json_text(p, text);
    else p += std::sprintf(p, "%s", text);
    if (json && !numeric) *p++ = '"';
  }
  if (json) *p++ = '}';
  return static_cast<int>(p - start);
}

// Room at the buffer's end for one line of n bytes.
static char* finding_room(std::size_t n) {
  if (finding_used + n > finding_buffer.size()) flush_findings();
  if (n > finding_buffer.size()) finding_buffer.resize(n);
  return finding_buffer.data() + finding_used;
}

// The finding as the baseline compares it.
static bool in_baseline(const Fields& f) {
  FindingKey key;
  key.add(level_name[0] != '\0' ? level_name : nullptr);
  key.add(f.kind);
  key.add(f.object);
  key.add_number(f.number);
  key.add(f.linedef == 0 ? nullptr : f.linedef > 0 ? "front" : "back");
  key.add(f.position);
  key.add(f.name, f.name == nullptr ? 0 : static_cast<std::size_t>(field_length(f.name)));
  return take_from_baseline(key);
}

void add_finding(const Fields& fields, const char* text_format, ...) {
  if (have_baseline() && in_baseline(fields)) {
    ++left_out;
    return;
  }
  const std::size_t k = kind_index(fields.kind);
  int n;
  char* p;
  if (format != FindingFormat::text) {
    p = finding_room(longest_fields + file_room);
    const Engine engine = boom ? Engine::boom : Engine::vanilla;
    n = format_fields(p, fields, finding_effect(fields.kind, fields.object, engine));
  } else {
    p = finding_room(longest_finding);
    const std::size_t room = longest_finding - 1;
    n = level_name[0] == '\0' ? 0 : std::snprintf(p, room, "%s ", level_name);
    va_list args;
    va_start(args, text_format);
    const int more = std::vsnprintf(p + n, room - static_cast<std::size_t>(n), text_format, args);
    va_end(args);
    if (more > 0) n += more;
    // Cut to its room, should a finding ever be longer than any can be.
    if (n > static_cast<int>(room) - 1) n = static_cast<int>(room) - 1;
  }
  p[n] = '\n';
  finding_used += static_cast<std::size_t>(n) + 1;
  ++total_findings;
  if (k < kind_count) ++kind_findings[k];
}

void add_unread_level(const char* detail) {
  if (format == FindingFormat::text) return;
  const Fields fields{"unread-level", "level", -1, 0, nullptr, nullptr, detail};
  char* p = finding_room(longest_fields + file_room);
  const int n = format_fields(p, fields, finding_effect(fields.kind, fields.object,
                                                        boom ? Engine::boom : Engine::vanilla));
  p[n] = '\n';
  finding_used += static_cast<std::size_t>(n) + 1;
}

void print_finding_summary(std::int64_t levels) {
  // The findings are all out first, or the run ends on the failed write.
  if (std::fflush(stdout) != 0) fatal_error("error writing to standard output");
  check_standard_output();
  // Room for every kind, each with the largest count.
  char line[4096];
  int n = std::snprintf(line, sizeof line, "%u %s checked: %u %s", static_cast<unsigned>(levels),
                        levels == 1 ? "level" : "levels", static_cast<unsigned>(total_findings),
                        total_findings == 1 ? "finding" : "findings");
  const char* separator = " (";
  for (std::size_t k = 0; k < kind_count; ++k) {
    if (kind_findings[k] == 0) continue;
    n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%s%u %s", separator,
                       static_cast<unsigned>(kind_findings[k]),
                       kind_findings[k] == 1 ? finding_kinds[k].one : finding_kinds[k].more);
    separator = ", ";
  }
  if (total_findings > 0) n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), ")");
  if (have_baseline())
    n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n),
                       "; baseline: %u left out, %u no longer found", static_cast<unsigned>(left_out),
                       static_cast<unsigned>(baseline_left()));
  print_out(warning_out, "%s\n", line);
}
