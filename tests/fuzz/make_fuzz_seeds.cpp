// Writes the fuzz target's seed corpus into the directory given.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "seeds.h"

// Creates the directory along with missing parents, then writes each seed to a file of its own,
// replacing one of the same name; the first failed write ends the run with 1, a wrong argument
// count with 2.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  for (const FuzzSeed& seed : fuzz_seeds()) {
    std::ofstream out(dir / seed.name, std::ios::binary | std::ios::trunc);
    out.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
    if (!out) {
      std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", (dir / seed.name).c_str());
      return 1;
    }
  }
  return 0;
}
