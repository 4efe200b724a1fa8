// texdefs: the names that the game finds: the wall textures that TEXTURE1 and
// TEXTURE2 define, and the flats between flat markers. It owns those names,
// released by release_definitions. It may call wad, storage and console.
#ifndef KARVEL_TEXDEFS_H
#define KARVEL_TEXDEFS_H

#include <cstdint>
#include <vector>

// Appends the upper-cased key of every texture that a TEXTURE1 or TEXTURE2
// lump of size bytes defines, in the lump's order. Returns false when the
// lump is damaged: too short for its count, a negative count, or an offset
// table, a texture record or its patch list that does not lie inside the
// lump; problem then says which, and names may hold some of the keys.
bool read_texture_names(const unsigned char* bytes, std::int64_t size,
                        std::vector<std::uint64_t>& names, char (&problem)[160]);

// Reads the TEXTURE1 and TEXTURE2 lumps of the merged directory, each the
// first entry of its name; ends the program when one is damaged or cannot be
// read. Without a TEXTURE1 lump no texture is defined, and a warning says so.
void read_texture_definitions();
// Gathers the flats of every WAD file of the run: the entries between F_START
// or FF_START and the next F_END or FF_END of each file's own directory.
// Called before prune_wad_files, which lets go of files the merge replaced.
void read_flat_names();
void release_definitions();

bool texture_defined(std::uint64_t key);
bool flat_defined(std::uint64_t key);
// Whether TEXTURE1 defines a texture 0, and its key: the engine takes that
// texture's number for "no texture" and never draws it.
extern bool has_texture_zero;
extern std::uint64_t texture_zero_key;

#endif
