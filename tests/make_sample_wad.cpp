// Writes sample.wad: a small Registered DOOM IWAD of two levels, for trying karvel out.
#include <iostream>

#include "fixture.h"

// Builds two level descriptions in memory and writes them, followed by the empty lump E2M9, as one
// IWAD to the path in the sole argument. Any other argument count prints the usage and returns 2
// before anything is built. Records refer to one another by position: linedefs name vertexes and
// sidedefs, and sidedefs name a sector, so inserting an entry shifts the meaning of later indexes.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_sample_wad OUTPUT.wad\n";
    return 2;
  }
  // A room and a side room joined by two-sided lines.
  LevelDesc e1m1;
  e1m1.things = {{0, 0, 90, 1, 7}, {64, 64, 0, 3004, 7}};
  e1m1.vertexes = {{0, 0}, {256, 0}, {256, 256}, {0, 256}, {512, 0}, {512, 256}, {999, 999}};
  e1m1.sidedefs = {
      {0, 0, "-", "-", "wallstn1", 0},  {0, 0, "BRICK2", "BRICK2", "-", 1},
      {0, 0, "-", "-", "-", 0},         {0, 0, "TRIM3", "TRIM3", "TRIM3", 1},
      {0, 0, "-", "-", "WALLSTN1", 0},  {0, 0, "-", "-", "WALLSTN1", 0},
      {0, 0, "-", "-", "WALLSTN1", 1},  {0, 0, "-", "-", "WALLSTN1", 1},
      {0, 0, "-", "-", "WALLSTN1", 1},  {0, 0, "-", "-", "WALLSTN1", 0},
      {0, 0, "-", "-", "WALLSTN1", 0},  {0, 0, "TRIM3", "-", "WALLSTN1", 1},
  };
  // The last two numbers are the front and back sidedefs, -1 for no back. The second entry runs
  // from (256, 0) to (256, 256), with sidedef 2 in sector 0 and sidedef 3 in sector 1.
  e1m1.linedefs = {
      {0, 1, 4, 0, 0, 0, 1},  {1, 2, 4, 0, 0, 2, 3},  {2, 3, 1, 0, 0, 4, -1},
      {3, 0, 4, 0, 0, 5, 6},  {1, 4, 1, 0, 0, 7, -1}, {4, 5, 4, 0, 0, 8, 9},
      {5, 2, 4, 0, 0, 10, 11},
  };
  e1m1.sectors = {{0, 128, "FLOOR7", "CEIL1", 160, 0, 0}, {0, 96, "FLOOR7", "floor7", 144, 0, 0}};

  LevelDesc e1m2;
  e1m2.vertexes = {{0, 0}, {128, 0}, {128, 128}, {0, 128}};
  e1m2.sidedefs = {{0, 0, "-", "-", "STARTAN3", 0}, {0, 0, "-", "-", "STARTAN3", 0},
                   {0, 0, "-", "-", "DOORTRAK", 0}, {0, 0, "-", "-", "STARTAN3", 0}};
  e1m2.linedefs = {{0, 1, 1, 0, 0, 0, -1}, {1, 2, 1, 0, 0, 1, -1},
                   {2, 3, 1, 0, 0, 2, -1}, {3, 0, 1, 0, 0, 3, -1}};
  e1m2.sectors = {{0, 128, "FLOOR4_8", "CEIL3_5", 160, 0, 0}};

  // E2M9 marks the data as Registered DOOM.
  write_wad(argv[1], "IWAD",
            level_lumps("E1M1", e1m1) + level_lumps("E1M2", e1m2) + std::vector<Lump>{{"E2M9", ""}});
  return 0;
}
