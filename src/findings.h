// findings: karvel-check's findings: a finding's record, its text, tsv and
// json forms (with its file, its effect and its place on the map, taken
// from the level loaded), the kinds with what the engine does with each, the
// counts by kind and the summary line. It owns the run's findings, held in a
// buffer and written to standard output in large pieces, and their counts,
// made anew by start_findings. It may call baseline, gamedata, level,
// options and console.
#ifndef KARVEL_FINDINGS_H
#define KARVEL_FINDINGS_H

#include <cstddef>
#include <cstdint>

enum class Engine : std::uint8_t;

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

// Starts the run's findings in the form, under the engine's rules: none
// held, none counted.
void start_findings(FindingFormat format, Engine engine);
FindingFormat finding_format();

// The level whose findings follow, by its marker; "" for the texture data.
// The text is held by reference. A level's findings are placed on the map of
// the level loaded (level.h), and their file is that of its marker.
void set_finding_level(const char* level_name);
// The file of the lump that the texture data's findings that follow are
// about, as the command line gives it; nullptr for none (a missing lump, a
// built-in list). The text is held by reference; set_finding_level clears it.
void set_finding_file(const char* path);

// Adds one finding. As text: the level's name and a space (none for a
// finding about the texture data), the formatted text and a line end; in
// the other forms its fields.
void add_finding(const Fields& fields, const char* format, ...) __attribute__((format(printf, 2, 3)));

// In the tsv and json forms, a record of kind unread-level for the level of
// set_finding_level, which was not read; nothing in the text form. It is no
// finding: it is not counted, and no baseline leaves it out.
void add_unread_level(const char* detail);

// Writes the findings held so far to standard output; ends the program when
// the write fails.
void flush_findings();

// The findings added since start_findings.
std::int64_t finding_total();

// "32 levels checked: 3 findings (2 unknown wall textures, 1 unknown flat)"
// on the warning stream, after every finding is out; with a baseline,
// "; baseline: 14 left out, 2 no longer found" after it.
void print_finding_summary(std::int64_t levels);

// What the engine does with a finding of the kind about the object:
// "stops" (at start or at the level), "draws-wrong" or "hint" (a +mt
// finding, which may never be seen); nullptr for a kind it does not know.
const char* finding_effect(const char* kind, const char* object, Engine engine);
// The identifier of the k-th kind, in the summary's order; nullptr past the
// last.
const char* finding_kind_id(std::size_t k);

// The name in an 8-byte field, up to its first NUL, between double quotes:
// a byte that is not printable ASCII is written \xNN, a " or \ after a \.
const char* quoted_name(const char* field, char (&text)[36]);

#endif
