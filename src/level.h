// level: game editions, level titles and the loader of one level's records.
// It owns the loaded level, and registers its release with fatal_error. It
// may call wad, storage and console.
#ifndef KARVEL_LEVEL_H
#define KARVEL_LEVEL_H

#include <cstddef>
#include <cstdint>

#include "wad.h"

struct Thing {
  std::int16_t x, y, angle, type, flags;
};

struct LineDef {
  std::int16_t start_vertex, end_vertex, flags, special, tag;
  std::int16_t right_sidedef, left_sidedef;
};

struct SideDef {
  std::int16_t x_offset, y_offset;
  char upper_texture[8], lower_texture[8], normal_texture[8];
  std::int16_t sector;
};

struct Vertex {
  std::int16_t x, y;
};

struct Sector {
  std::int16_t floor_height, ceiling_height;
  char floor_flat[8], ceiling_flat[8];
  std::int16_t light_level, special, tag;
};

// Counts are the sizes of the vectors: a lump of any size loads whole.
struct LevelGeometry {
  DirEntry* marker = nullptr;
  const char* title = nullptr;
  RecordArray<Thing> things;
  RecordArray<LineDef> linedefs;
  RecordArray<SideDef> sidedefs;
  RecordArray<Vertex> vertices;
  RecordArray<Sector> sectors;
};

extern LevelGeometry level;

// The wall texture fields that name a texture (do not begin with '-') of
// the block of wall_field_block sidedefs from first on, or of fewer at the
// end: each as its sidedef's number << 2 | its position (0 upper, 1 lower,
// 2 normal), in order, into codes, which holds 3 * wall_field_block.
// Returns how many there are.
constexpr std::size_t wall_field_block = 1024;
std::size_t named_wall_fields(std::size_t first, std::uint32_t* codes);
// Fills table, one entry per sidedef of the level (at most 65535, as sidedef
// numbers are 16-bit and 65535 is none): i + 1 when the sidedef is the right
// side of linedef i, ~i when it is the left side, 0 when no linedef names
// it. The first linedef that names a sidedef counts, its right side before
// its left.
void map_sidedefs_to_linedefs(RecordArray<std::int32_t>& table);

// The field that such a code names.
inline char* wall_field(std::uint32_t code) {
  static char (SideDef::*const field_of[3])[8] = {
      &SideDef::upper_texture, &SideDef::lower_texture, &SideDef::normal_texture};
  return level.sidedefs[code >> 2].*field_of[code & 3];
}

// Returns only when the pair names a level of game_edition.
void validate_level_number(std::int16_t episode, std::int16_t mission);
// Whether the pair names a level of game_edition, as validate_level_number
// judges it; false for every pair of an unsupported edition.
bool is_level_number(std::int16_t episode, std::int16_t mission);
const char* level_title(std::int16_t episode, std::int16_t mission);

// The level's marker name in game_edition: MAP07, E2M5.
void level_marker_name(std::int16_t episode, std::int16_t mission, char (&name)[16]);
// Loads the records of the level, each lump the first of its name at or after
// the marker. Ends the program when the marker is missing or a lump cannot
// be read.
void load_level(std::int16_t episode, std::int16_t mission);
void free_level();
// Empties the level but keeps its arrays' storage, for the next level to be
// read into: a run over many levels then asks the system for no fresh pages.
void clear_level();

#endif
