// wadwrite: writing a WAD file, for every program that writes one: the
// header, the lumps in the order given and the directory, into a file beside
// its final place that is renamed onto it only when it is whole, with the
// guards of the files that the programs write, so that no run writes over
// one of its WAD files. It owns the file being written, which fatal_error
// removes. It may call outfile, wad and console.
#ifndef KARVEL_WADWRITE_H
#define KARVEL_WADWRITE_H

#include <cstdint>
#include <vector>

struct DirEntry;

// A lump to write: its name, NUL-padded, and its data: the lump of an input
// WAD's entry, copied whole, or bytes of its own.
struct WadLump {
  char name[8];
  const DirEntry* from;
  std::vector<unsigned char> bytes;
};
// The entry's lump under the name of an 8-byte field.
WadLump copied_lump(const char* name_field, const DirEntry* from);
// The bytes under the name given as text.
WadLump new_lump(const char* name, std::vector<unsigned char> bytes);

// Ends the program ("output file "PATH" would overwrite a WAD file") when the
// path names the main WAD or a patch WAD of the settings, however it is
// spelt, through a link too.
void refuse_input_as_output(const char* path);

// Writes a WAD of the type ("PWAD") holding the lumps, at path. An empty
// lump's offset is 0, the others follow the 12-byte header in their order,
// and the directory follows them. A regular file, or a path where there is
// none, is written beside its place (a symbolic link's target's) under a name
// of its own, and renamed onto it only when whole; an existing device or
// FIFO is written straight. Ends the program before anything is written
// when the path names an input (as above, or an existing file on another
// file system or volume holds an input's header, size and directory, as one
// file reached two ways does), when
// an existing file cannot be written or a lump to copy lies outside its
// file, or when the WAD would pass 2 GiB; and after, when the file cannot be
// written or renamed, leaving what was at the path as it was and no file of
// its own. A signal that stops the run while it writes takes that file away
// too.
void write_wad_file(const char* path, const char (&type)[5], const std::vector<WadLump>& lumps);

// Closes and removes a file that write_wad_file has not finished.
void release_wad_output();

#endif
