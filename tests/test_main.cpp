// Test entry: GoogleTest's flags, then "--" and the command that runs karvel,
// then "--karvel-check" and the command that runs karvel-check, then
// "--karvel-pack" and the command that runs karvel-pack.
#include <gtest/gtest.h>

#include <cstring>

#include "support.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      std::vector<std::string>* command = &karvel_command;
      for (int j = i + 1; j < argc; ++j) {
        if (std::strcmp(argv[j], "--karvel-check") == 0) command = &check_command;
        else if (std::strcmp(argv[j], "--karvel-pack") == 0) command = &pack_command;
        else command->push_back(argv[j]);
      }
      break;
    }
  }
  return RUN_ALL_TESTS();
}
