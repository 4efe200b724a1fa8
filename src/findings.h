// findings: karvel-check's findings: a finding's record, its text, tsv and
// json forms, the counts by kind and the summary line. It owns the run's
// findings, held in a buffer and written to standard output in large pieces,
// and their counts, made anew by start_findings. It may call options and
// console.
#ifndef KARVEL_FINDINGS_H
#define KARVEL_FINDINGS_H

#include <cstdint>

// How the findings are written: one line of text each, or their fields as
// tab-separated values or as a JSON object a line.
enum class FindingFormat : std::uint8_t { text, tsv, json };

// The form of that name, letters in any case; ends the program on another.
FindingFormat finding_format_named(const char* text);

// A finding's fields, for the tsv and json forms.
struct Fields {
  const char* kind;               // a stable identifier: "unknown-wall-texture"
  const char* object;             // "linedef", "sidedef", "sector", "texture", "switch", ...
  std::int64_t number = -1;       // the object's number; -1: none
  std::int32_t linedef = 0;       // a sidedef's, as map_sidedefs_to_linedefs gives it; 0: none
  const char* position = nullptr;  // "upper", "floor", "right", "patch 2"; nullptr: none
  const char* name = nullptr;     // an 8-byte name field; nullptr: none
  const char* detail = nullptr;   // the rest, as text
};

// Starts the run's findings in the form: none held, none counted.
void start_findings(FindingFormat format);
FindingFormat finding_format();

// The level whose findings follow, by its marker; "" for the texture data.
// The text is held by reference.
void set_finding_level(const char* level_name);

// Adds one finding. As text: the level's name and a space (none for a
// finding about the texture data), the formatted text and a line end; in
// the other forms its fields.
void add_finding(const Fields& fields, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes the findings held so far to standard output; ends the program when
// the write fails.
void flush_findings();

// The findings added since start_findings.
std::int64_t finding_total();

// "32 levels checked: 3 findings (2 unknown wall textures, 1 unknown flat)"
// on the warning stream, after every finding is out.
void print_finding_summary(std::int64_t levels);

// The name in an 8-byte field, up to its first NUL, between double quotes:
// a byte that is not printable ASCII is written \xNN, a " or \ after a \.
const char* quoted_name(const char* field, char (&text)[36]);

#endif
