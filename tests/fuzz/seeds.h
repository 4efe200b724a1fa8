// The fuzz target's valid WADs: the main WADs that patch inputs follow, and
// the seed corpus.
#ifndef KARVEL_TESTS_FUZZ_SEEDS_H
#define KARVEL_TESTS_FUZZ_SEEDS_H

#include <string>
#include <vector>

struct FuzzSeed {
  std::string name;
  std::string bytes;
};

// An IWAD with the levels E1M1 and E1M2, or for DOOM II MAP01 and MAP29, and
// TEXTURE1, TEXTURE2 and flats.
std::string fuzz_main_wad(bool doom2);

std::vector<FuzzSeed> fuzz_seeds();

#endif
