// Test entry: GoogleTest's flags, then "--" and the command that runs karvel.
#include <gtest/gtest.h>

#include <cstring>

#include "support.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      for (int j = i + 1; j < argc; ++j) karvel_command.push_back(argv[j]);
      break;
    }
  }
  return RUN_ALL_TESTS();
}
