// outfile: the guards of the files that the programs write, so that no run
// writes over one of its WAD files: whether two paths name one file however
// they are spelt, whether a path names one of the run's WADs, and the open
// of an output file that reads an existing file's first bytes through the
// handle it writes with. It owns nothing. It may call options and console.
#ifndef KARVEL_OUTFILE_H
#define KARVEL_OUTFILE_H

#include <cstdio>
#ifdef _WIN32
#include <vector>
#endif

// Whether both paths name one existing file: one device and inode (Linux),
// one volume and file index (Windows), however the paths are spelt.
bool same_file(const char* a, const char* b);

// Whether the path names the main WAD or a patch WAD of the settings.
bool names_an_input(const char* path);

// Opens the file for writing, not emptied: an existing regular file once,
// for reading and writing, its first bytes read through that handle and
// refused ("would overwrite a WAD file", a fatal error) when they begin a
// WAD; anything else (a new file, a device, a FIFO) opened for writing
// alone. nullptr when it cannot be opened so, or an existing file cannot be
// read.
std::FILE* open_output_file(const char* path);

#ifdef _WIN32
// The path in UTF-16, as the runtime's fopen turns it; empty when it cannot
// be turned.
std::vector<wchar_t> wide_path(const char* path);
#endif

#endif
