// texdefs: the texture data that the engine builds at start: the wall
// textures that TEXTURE1 and TEXTURE2 define, with their patches, PNAMES,
// each lump as the game directory has it, the patches' pictures as their
// headers give them, and the texture numbers of a port that reads every
// file's texture lumps. It owns them, released by release_definitions. It
// may call gamedata, wad, storage and console.
#ifndef KARVEL_TEXDEFS_H
#define KARVEL_TEXDEFS_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct DirEntry;

// Appends the upper-cased key of every texture that a TEXTURE1 or TEXTURE2
// lump of size bytes defines, in the lump's order, and with records the
// offset of each texture's record. Returns false when the lump is damaged:
// too short for its count, a negative count, or an offset table, a texture
// record or its patch list that does not lie inside the lump; problem then
// says which, and names may hold some of the keys.
bool read_texture_names(const unsigned char* bytes, std::int64_t size,
                        std::vector<std::uint64_t>& names, char (&problem)[160],
                        std::vector<std::uint32_t>* records = nullptr);

// Sets names to the names of a PNAMES lump of size bytes, 8 bytes each:
// those of its count that the lump holds, as the engines read it. Returns
// false when the lump is too short for its count or the count is negative;
// problem then says how.
bool read_patch_name_list(const unsigned char* bytes, std::int64_t size, std::vector<char>& names,
                          char (&problem)[160]);

// A texture record: its name (8 bytes), masked (4), width and height (2
// each), an unused column directory (4) and its patch count (2), then 10
// bytes for each patch, the PNAMES number at 4 of them. DOOM and Heretic
// store them alike.
constexpr std::int64_t texdefs_record_bytes = 22;
constexpr std::int64_t texdefs_patch_bytes = 10;
constexpr std::int64_t texdefs_patch_number_at = 4;

// A TEXTURE1 or TEXTURE2 lump read whole and checked, and where each of its
// texture records begins; every record and patch list lies inside bytes.
struct TextureLumpData {
  std::vector<unsigned char> bytes;
  std::vector<std::uint32_t> records;
};
// Reads the entry's lump (named lump_name in messages) whole into data;
// ends the program, as read_texture_definitions does, when it is damaged or
// cannot be read.
void read_texture_lump(const DirEntry* entry, const char* lump_name, TextureLumpData& data);
// Reads a PNAMES lump's names, 8 bytes each; ends the program, as
// read_patch_names does, when its count does not fit or it cannot be read.
void read_pnames_lump(const DirEntry* entry, std::vector<char>& names);

// A WAD's texture data as lumps: TEXTURE1, TEXTURE2 and PNAMES, each empty
// when there is none.
struct TextureLumps {
  TextureLumpData textures[2];
  std::vector<char> patch_names;
};
// The main WAD's own (the last lump of each name among its entries, whether
// or not a patch WAD's takes its place), or the engine's (texture_lumps and
// pnames_lump, read_texture_definitions and read_patch_names first). End the
// program when one is damaged.
void read_main_texture_lumps(TextureLumps& lumps);
void read_engine_texture_lumps(TextureLumps& lumps);

// Whether two records define one texture: the same width and height and the
// same patches in the same places, each patch by its name (letters in any
// case) through its own PNAMES; a patch number that names nothing matches
// only the same number.
bool same_texture(const unsigned char* a, const std::vector<char>& names_a,
                  const unsigned char* b, const std::vector<char>& names_b);

// For each texture of texture_defs, 1 when the main WAD's own TEXTURE1 and
// TEXTURE2 define its name alike (same_texture, with the first definition
// of the name): a definition that the main WAD has is the main WAD's,
// whichever lump the engine takes it from. The lumps are the engine's and
// the main WAD's, as read above.
std::vector<std::uint8_t> textures_as_main_defines(const TextureLumps& engine,
                                                   const TextureLumps& main);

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

// Reads TEXTURE1 and TEXTURE2 as the engine finds them, and under the
// original executables' rules on a DOOM edition every other TEXTURE1 and
// TEXTURE2 lump as well, for merged_texture_number; ends the program when
// one is damaged or cannot be read.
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
// The number of the texture of the upper-cased key as Crispy Doom gives it,
// which reads every file's texture lumps: the TEXTURE1 lumps from the last
// to the first, then the TEXTURE2 lumps so, each name numbered where it is
// first met; -1 when no lump defines it. texture_number's where the game
// directory holds one lump of each name.
std::int64_t merged_texture_number(std::uint64_t key);
// Whether TEXTURE1 defines a texture 0, and its key: the engine takes that
// texture's number for "no texture" and never draws it.
extern bool has_texture_zero;
extern std::uint64_t texture_zero_key;

#endif
