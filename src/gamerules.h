// gamerules: the engine's tables of switches and animations and its skies, for
// karvel-check: the built-in lists of DOOM and Heretic, or under Boom's rules
// the SWITCHES and ANIMATED lumps where the WADs have them, and beside the
// built-in lists the animations as Crispy Doom reads them. It owns the
// tables, released by release_game_tables. It may call gamedata, level, wad,
// storage and console.
#ifndef KARVEL_GAMERULES_H
#define KARVEL_GAMERULES_H

#include <vector>

// A name of a built-in list or of a table lump, as an 8-byte field,
// NUL-padded.
struct Name8 {
  char field[8];
};
Name8 name8(const char* text);

// A switch's two textures.
struct SwitchPair {
  Name8 off, on;
};
// An animation: its first and last frame, of textures or of flats.
struct Animation {
  bool texture;
  Name8 first, last;
};

// The switches of game_edition's classes and the animations, in the order
// the engine reads them.
extern std::vector<SwitchPair> switch_pairs;
extern std::vector<Animation> animations;
// Under the original executables' rules on a DOOM edition, the animations
// as Crispy Doom reads them: the last ANIMATED lump, or the built-in list
// where there is none; empty otherwise.
extern std::vector<Animation> merged_animations;

// Fills the tables for game_engine: the built-in lists, or under Boom's
// rules the last SWITCHES and ANIMATED lumps of the game directory in their
// place; Crispy Doom reads both lumps too. Ends the program when a lump that
// a port of the family reads lacks its end record or cannot be read.
void read_game_tables();
void release_game_tables();

struct GameLevel;
// The sky texture that the engine asks for when the level starts: DOOM's E1
// to E4 SKY1 to SKY4; DOOM II's SKY1 for MAP01 to MAP11, SKY2 for MAP12 to
// MAP20, SKY3 from MAP21 on; Heretic's SKY1, SKY2, SKY3, SKY1, SKY3 and SKY1
// for E1 to E6; nullptr for a level of none of these. DOOM II's new game
// looks SKY3 up first, whichever map it starts on: starts_new_game_sky tells
// whether the level is one that it can start on.
const char* level_sky(const GameLevel& level);
bool starts_new_game_sky(const GameLevel& level);

#endif
