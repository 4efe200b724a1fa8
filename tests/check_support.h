// What karvel-check's end-to-end tests share: a table of runs, each compared
// whole (standard output, standard error, status).
#ifndef KARVEL_TESTS_CHECK_SUPPORT_H
#define KARVEL_TESTS_CHECK_SUPPORT_H

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support.h"

struct CheckCase {
  std::vector<std::string> args;
  std::string out;  // "\n" line ends; made the platform's
  std::string err;
  int status;
};

inline std::string describe(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += "[" + a + "] ";
  return s;
}

// Takes the summary line off the end of a run's standard error, where there
// is one, and returns how many findings (or with +ship and +unused, how many
// listed names) it counts; -1 when there is none.
inline long long strip_summary(std::string& err) {
  static const std::regex summary(
      "(^|\n)([0-9]+) levels? checked: ([0-9]+) (findings?|to ship|unused)( \\([^\n]*\\))?"
      "(; baseline: [0-9]+ left out, [0-9]+ no longer found)?\r?\n$");
  std::smatch m;
  if (!std::regex_search(err, m, summary)) return -1;
  const long long findings = std::stoll(m[3].str());
  err.erase(static_cast<std::size_t>(m.position(0)) + m[1].length());
  return findings;
}

inline std::size_t line_count(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// Runs karvel-check in the directory once for each case. A case whose err
// holds no summary line has the run's summary checked against its findings
// and taken off before the comparison.
inline void expect_checks(const TempDir& dir, const std::vector<CheckCase>& cases) {
  for (const CheckCase& c : cases) {
    SCOPED_TRACE("karvel-check " + describe(c.args));
    const RunResult r = run_karvel_check(c.args, dir.path);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(eol(c.out), r.out);
    std::string err = r.err;
    // The usage text, and -s, come without one.
    bool quiet = c.out.compare(0, 13, "KARVEL-CHECK:") == 0 || c.out.compare(0, 13, "karvel-check ") == 0;
    for (const std::string& a : c.args) quiet = quiet || a == "-s" || a == "-summary";
    if (!quiet && c.err.find(" checked: ") == std::string::npos) {
      const long long findings = strip_summary(err);
      if (err.find("Program Error: ***") == std::string::npos) {
        EXPECT_EQ(static_cast<long long>(line_count(r.out)), findings) << r.err;
      }
    }
    EXPECT_EQ(eol(c.err), err);
    EXPECT_EQ(c.status, r.status);
  }
}

// The error frame on standard error, "\n" line ends.
inline std::string frame(const std::string& message) {
  return "\nProgram Error: *** " + message + " ***\n";
}

#endif
