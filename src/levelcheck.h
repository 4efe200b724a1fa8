// levelcheck: karvel-check's checks of one level: whether the engine loads
// it (its lumps' places, its player 1 start and things, its segs',
// subsectors' and nodes' references), its linedefs' sidedef references, its
// sidedefs' sectors and wall textures, its sectors' flats, and, when asked,
// the walls that the game draws with no texture named. It
// owns what those checks keep: the verdicts of the names met in the run,
// made anew by start_level_checks, and the tables of the level being
// checked. It may call findings, gamedata, texdefs, level, options, storage
// and console.
#ifndef KARVEL_LEVELCHECK_H
#define KARVEL_LEVELCHECK_H

#include <cstdint>
#include <vector>

struct GameLevel;

// Forgets the verdicts of the names met so far: a run judges its names by
// its own texture definitions and flats.
void start_level_checks();

// Loads the level from its block, checks it, adds its findings under its
// marker and writes them, and empties it; with missing, the walls left
// without a texture too. A UDMF level is not read: a warning names it (and
// in the tsv and json forms a record of its own), and false is returned.
bool check_game_level(const GameLevel& level, bool missing);

// The flats, as the engine finds them, that the sectors of the levels name:
// their entries in the game directory, in order, each once. Loads the
// levels in turn (a UDMF level names none), and leaves none loaded.
std::vector<std::uint32_t> flats_of_levels(const std::vector<const GameLevel*>& levels);

// What a name is to the engine. NAME_OUTSIDE: a flat that is a lump, but
// not one that the original executables see between F_START and F_END.
enum Verdict : std::uint8_t { NAME_KNOWN, NAME_UNKNOWN, NAME_TEXTURE_ZERO, NAME_OUTSIDE };

// The verdict on the flat of the upper-cased key, and its words and kind:
// "unknown flat" or "flat outside F_START to F_END".
Verdict flat_key_verdict(std::uint64_t key);
const char* flat_problem(Verdict verdict);
const char* flat_kind(Verdict verdict);

#endif
