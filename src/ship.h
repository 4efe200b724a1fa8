// ship: what a patch WAD must ship and what it carries for nothing, for
// karvel-check's +ship and +unused: the wall textures, flats and patches that
// the checked levels need, directly or through a switch, an animation, a sky
// or the engine's start, set against what the main WAD provides or what the
// patch WADs bring. It owns the sets it gathers, made anew by each call and
// released before it returns. It may call gamedata, gamerules, texdefs,
// level, wad, storage and console.
#ifndef KARVEL_SHIP_H
#define KARVEL_SHIP_H

#include <cstdint>
#include <vector>

struct GameLevel;

// How the list is written: "texture NAME" lines, or the kind and the name
// as two tab-separated fields, or as a JSON object a line.
enum class ShipForm : std::uint8_t { text, tsv, json };

struct ShipRequest {
  bool unused;    // what the patch WADs bring for nothing, not what must ship
  bool summary;   // the summary line on standard error
  ShipForm form;
};

// What the lists hold: the upper-cased keys of the names of each kind, each
// list in the order of the names' bytes, and how many levels were read.
// Beside them, in the same order, everything that the levels need of each
// kind, whoever provides it.
struct ShipLists {
  std::vector<std::uint64_t> flats, patches, textures;
  std::int64_t levels_read = 0;
  std::vector<std::uint64_t> needed_flats, needed_patches, needed_textures;
};

// Loads the levels in turn and gathers what they need that the main WAD
// (its own file, whatever its size) does not provide, or with unused what
// the patch WADs provide that none of them needs. Honours -t and -f. The
// texture definitions, PNAMES and the flats are read before the call; it
// reads the engine's switch and animation tables itself. A UDMF level is
// not read: a warning names it, it is not counted as read, and it asks for
// nothing, its sky neither. Ends the program when the main WAD's TEXTURE1
// or TEXTURE2 is damaged.
ShipLists gather_ship_lists(bool unused, const std::vector<const GameLevel*>& levels);

// gather_ship_lists, then writes the lists on standard output, one name a
// line, as "flat NAME", "patch NAME" or "texture NAME" in that order; unread
// is set when a level was not read. With summary, a line on standard error
// ends the run: the levels read and the lines by kind. Returns how many
// lines it wrote.
std::int64_t list_ship(const ShipRequest& request, const std::vector<const GameLevel*>& levels,
                       bool& unread);

#endif
