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

// Loads the levels in turn and writes on standard output, one a line, as
// "texture NAME", "flat NAME" or "patch NAME", sorted by kind then name and
// each once: what they need that the main WAD does not provide, or with
// unused what the patch WADs provide that none of them needs. Honours -t and
// -f. The texture definitions, PNAMES and the flats are read before the
// call; it reads the engine's switch and animation tables itself. A UDMF
// level is not read: a warning names it, and unread is set. With summary, a
// line on standard error ends the run: the levels read and the lines by
// kind. Returns how many lines it wrote.
std::int64_t list_ship(const ShipRequest& request, const std::vector<const GameLevel*>& levels,
                       bool& unread);

#endif
