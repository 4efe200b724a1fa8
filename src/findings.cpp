// The findings' forms, their buffer, their counts and the summary.
#include "findings.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "console.h"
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
static const char* level_name = "";

// The findings are gathered and written in large pieces, and each level's
// before the next level is loaded, so that an error there leaves them out.
static char finding_buffer[16384];
static std::size_t finding_used = 0;
constexpr std::size_t longest_finding = 512;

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
    {"short-patch", "patch too short to be a picture", "patches too short to be pictures"},
    {"column-without-patch", "texture column without a patch", "texture columns without a patch"},
    {"flat-range", "flat range fault", "flat range faults"},
    {"bad-animation-cycle", "bad animation cycle", "bad animation cycles"},
    {"hexen-format", "Hexen-format level", "Hexen-format levels"},
    {"misplaced-lump", "lump out of its place", "lumps out of their places"},
    {"empty-lump", "lump of no records", "lumps of no records"},
    {"no-player-start", "level without a player 1 start", "levels without a player 1 start"},
    {"unknown-thing", "unknown thing", "unknown things"},
    {"no-right-sidedef", "linedef without a right sidedef", "linedefs without a right sidedef"},
    {"missing-sidedef", "missing sidedef", "missing sidedefs"},
    {"missing-sector", "missing sector", "missing sectors"},
    {"unknown-wall-texture", "unknown wall texture", "unknown wall textures"},
    {"texture-zero", "wall of texture 0", "walls of texture 0"},
    {"missing-wall-texture", "missing wall texture", "missing wall textures"},
    {"unknown-flat", "unknown flat", "unknown flats"},
    {"flat-outside-range", "flat outside F_START to F_END", "flats outside F_START to F_END"},
    {"missing-linedef", "missing linedef", "missing linedefs"},
    {"seg-without-sidedef", "seg without a sidedef", "segs without a sidedef"},
    {"missing-seg", "missing seg", "missing segs"},
    {"empty-subsector", "subsector without segs", "subsectors without segs"},
    {"missing-subsector", "missing subsector", "missing subsectors"},
    {"missing-node", "missing node", "missing nodes"},
};
constexpr std::size_t kind_count = sizeof finding_kinds / sizeof finding_kinds[0];
static std::int64_t kind_findings[kind_count];
static std::int64_t total_findings = 0;

void start_findings(FindingFormat form) {
  format = form;
  level_name = "";
  finding_used = 0;
  total_findings = 0;
  std::fill(std::begin(kind_findings), std::end(kind_findings), 0);
}

FindingFormat finding_format() { return format; }

void set_finding_level(const char* name) { level_name = name; }

std::int64_t finding_total() { return total_findings; }

void flush_findings() {
  if (finding_used > 0) write_out(stdout, finding_buffer, finding_used);
  finding_used = 0;
  check_standard_output();
}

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
  const bool json = format == FindingFormat::json;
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

static void count_kind(const char* kind) {
  for (std::size_t k = 0; k < kind_count; ++k) {
    if (std::strcmp(finding_kinds[k].id, kind) == 0) {
      ++kind_findings[k];
      return;
    }
  }
}

void add_finding(const Fields& fields, const char* text_format, ...) {
  if (finding_used + longest_finding > sizeof finding_buffer) flush_findings();
  char* p = finding_buffer + finding_used;
  const std::size_t room = longest_finding - 1;
  int n;
  if (format != FindingFormat::text) {
    n = format_fields(p, fields);
  } else {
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
  count_kind(fields.kind);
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
  print_out(warning_out, "%s\n", line);
}
