// texdefs: the texture data that the engine builds at start: the wall
// textures that TEXTURE1 and TEXTURE2 define, with their patches, PNAMES,
// each lump as the game directory has it, and the patches' pictures as
// their headers give them. It owns them, released by release_definitions.
// It may call gamedata, wad, storage and console.
#ifndef KARVEL_TEXDEFS_H
#define KARVEL_TEXDEFS_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct DirEntry;

// Appends the upper-cased key of every texture that a TEXTURE1 or TEXTURE2
// lump of size bytes defines, in the lump's order. Returns false when the
// lump is damaged: too short for its count, a negative count, or an offset
// table, a texture record or its patch list that does not lie inside the
// lump; problem then says which, and names may hold some of the keys.
bool read_texture_names(const unsigned char* bytes, std::int64_t size,
                        std::vector<std::uint64_t>& names, char (&problem)[160]);

// A texture of TEXTURE1 or TEXTURE2, and the PNAMES numbers of its patches.
struct TextureDef {
  char name[8];
  std::uint8_t lump;            // 0: TEXTURE1, 1: TEXTURE2
  std::int16_t width;
  std::uint32_t number_in_lump;
  std::uint32_t first_patch;    // into texture_patch_numbers and texture_patch_x
  std::uint32_t patch_count;
};

// TEXTURE1's textures, then TEXTURE2's: their places are the engine's
// texture numbers. Each patch's PNAMES number, and the column of the
// texture where its left edge stands.
extern std::vector<TextureDef> texture_defs;
extern std::vector<std::int16_t> texture_patch_numbers;
extern std::vector<std::int16_t> texture_patch_x;
// The lumps read, the last of each name in the game directory; nullptr when
// there is none.
extern const DirEntry* texture_lumps[2];
extern const DirEntry* pnames_lump;
// PNAMES's names, 8 bytes each.
extern std::vector<char> patch_names;

// Reads TEXTURE1 and TEXTURE2 as the engine finds them; ends the program
// when one is damaged or cannot be read.
void read_texture_definitions();
// Reads PNAMES as the engine finds it: the names that its count gives and
// its lump holds. Ends the program when the lump is too short for its count,
// the count is negative, or it cannot be read.
void read_patch_names();

// A patch's lump as a picture: the size of the lump and the width that its
// header gives.
struct PatchPicture {
  const DirEntry* lump;  // the last entry of the name; nullptr when there is none
  std::int64_t size;
  std::int16_t width;    // 0 when the lump is shorter than its header
};
// The picture of the PNAMES name of that number (below its count), its
// header read at the first call; ends the program when it cannot be read.
const PatchPicture& patch_picture(std::size_t number);
// The bytes that a picture's header and column table take.
constexpr std::int64_t picture_header_bytes = 8;
inline std::int64_t picture_table_end(std::int16_t width) {
  return picture_header_bytes + 4 * std::int64_t{width > 0 ? width : 0};
}
void release_definitions();

// The engine's number for the texture of the upper-cased key, the first
// of that name; -1 when none is defined.
std::int64_t texture_number(std::uint64_t key);
inline bool texture_defined(std::uint64_t key) { return texture_number(key) >= 0; }
// Whether TEXTURE1 defines a texture 0, and its key: the engine takes that
// texture's number for "no texture" and never draws it.
extern bool has_texture_zero;
extern std::uint64_t texture_zero_key;

#endif
