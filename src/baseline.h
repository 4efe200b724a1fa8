// baseline: the findings of an earlier run that a run leaves out, read from
// the file that -format json wrote: a finding is left out when a line of the
// baseline is equal to it on level, kind, object, number, side, position and
// name (not its place or detail, which an edit elsewhere moves), each line
// for one finding. It owns the baseline's findings and what is left of
// them, made anew by read_baseline. It may call jsonread, wad (to open the
// file) and console.
#ifndef KARVEL_BASELINE_H
#define KARVEL_BASELINE_H

#include <cstddef>
#include <cstdint>
#include <string>

// A finding as the baseline compares it: its level, kind, object, number,
// side, position and name, added in that order.
struct FindingKey {
  std::string bytes;
  void add(const char* text, std::size_t length);  // text nullptr: none
  void add(const char* text);                      // up to its NUL; nullptr: none
  void add_number(std::int64_t number);            // negative: none
};

// Reads the file as the run's baseline. Ends the program when it cannot be
// opened or read, or a line is no finding that -format json writes.
void read_baseline(const char* path);
bool have_baseline();
// Whether a line of the baseline equals the finding and no finding of the
// run took it before; takes it.
bool take_from_baseline(const FindingKey& key);
// The lines of the baseline that no finding took.
std::int64_t baseline_left();
void release_baseline();

#endif
