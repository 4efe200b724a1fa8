// datacheck: karvel-check's checks of what the engine needs of the texture
// data when it starts: TEXTURE1 and PNAMES, every texture's patches and
// their pictures, the switches, the flat and colormap ranges and the sky
// flat, the animations and the skies of the checked levels. It keeps nothing between runs. It may call findings,
// levelcheck, gamerules, texdefs, gamedata, options, storage and console.
#ifndef KARVEL_DATACHECK_H
#define KARVEL_DATACHECK_H

#include <vector>

struct GameLevel;

// Adds and writes the findings about the texture data, once for the run,
// before the levels: the engine's switch and animation tables are read for
// it (ending the program when one is damaged). The texture definitions,
// PNAMES and the flats are read before the call.
void check_game_data(const std::vector<const GameLevel*>& levels);

#endif
