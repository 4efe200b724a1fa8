// texlist: the sorted usage lists of wall textures and flats, the list file
// and the listing run. It owns the usage list being built and the list file's
// stream. It may call level, outfile, wad, options, storage and console.
#ifndef KARVEL_TEXLIST_H
#define KARVEL_TEXLIST_H

#include <cstdint>
#include <cstdio>

enum PositionBits : std::uint16_t {
  POS_UPPER = 1,
  POS_LOWER = 2,
  POS_NORMAL = 4,
  POS_FLOOR = 16,
  POS_CEILING = 32,
};

// One object's uses of a name. The references of a name lie side by side,
// from its node's first_ref to its last_ref, in ascending object order.
struct UsageRef {
  std::int32_t object;       // sidedef or sector number
  std::uint16_t positions;   // PositionBits
};

struct TextureUsage {
  char name[8];              // upper case, NUL-padded, no terminator at 8 characters
  std::int32_t count;
  TextureUsage* next;
  UsageRef* first_ref;       // owned run of references; none in a list built without them
  UsageRef* last_ref;
};

extern TextureUsage* usage_list;
extern std::FILE* list_file;

// Counts one use of the name in the field (upper-cased in place) and returns
// the name's number, in the order names were met; the references are placed
// once the list is linked.
std::uint32_t record_texture_use(char* name_field);
// Adds the object and position to the references of the name of that number,
// in the run of slots that the name's node was given.
void add_usage_ref(std::uint32_t number, std::int32_t object, std::uint16_t position);
// Builds the list of the level's wall textures or flats; the references only
// when settings.verbose is on, the only lists that print them.
void index_wall_textures();
void index_flats();
void free_usage_list();

void write_textures_list();
void write_level_lists(std::int16_t episode, std::int16_t mission);
void print_usage_list();
// i + 1 when the sidedef is the right side of linedef i, ~i when it is the
// left side, 0 when no linedef names it.
std::int32_t find_linedef_of_sidedef(std::int32_t sidedef);

#endif
