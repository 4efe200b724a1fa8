// What karvel-check's end-to-end tests share: a table of runs, each compared
// whole (standard output, standard error, status).
#ifndef KARVEL_TESTS_CHECK_SUPPORT_H
#define KARVEL_TESTS_CHECK_SUPPORT_H

#include <gtest/gtest.h>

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

// Runs karvel-check in the directory once for each case.
inline void expect_checks(const TempDir& dir, const std::vector<CheckCase>& cases) {
  for (const CheckCase& c : cases) {
    SCOPED_TRACE("karvel-check " + describe(c.args));
    const RunResult r = run_karvel_check(c.args, dir.path);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(eol(c.out), r.out);
    EXPECT_EQ(eol(c.err), r.err);
    EXPECT_EQ(c.status, r.status);
  }
}

// The error frame on standard error, "\n" line ends.
inline std::string frame(const std::string& message) {
  return "\nProgram Error: *** " + message + " ***\n";
}

#endif
