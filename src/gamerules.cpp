// The engine's switch and animation tables.
#include "gamerules.h"

#include <cstdio>
#include <cstring>

#include "console.h"
#include "gamedata.h"
#include "level.h"

std::vector<SwitchPair> switch_pairs;
std::vector<Animation> animations;
std::vector<Animation> merged_animations;

Name8 name8(const char* text) {
  Name8 n{};
  for (int i = 0; i < 8 && text[i] != '\0'; ++i) n.field[i] = text[i];
  return n;
}

// The lump whole, in a process-wide array so that a failed read strands
// nothing.
static std::vector<unsigned char> table_bytes;
static void read_table_lump(const DirEntry* entry) {
  table_bytes.clear();
  if (entry->lump->size > 0) read_lump_records(entry, entry->lump->size, table_bytes);
}

// The built-in lists, as the original executables have them.
static void built_in_switches() {
  // DOOM's SW1 and SW2 pairs and their classes: 1 shareware, 2 registered, 3 DOOM II.
  static const struct {
    const char* name;
    int game_class;
  } doom[] = {
      {"BRCOM", 1}, {"BRN1", 1},  {"BRN2", 1},  {"BRNGN", 1}, {"BROWN", 1}, {"COMM", 1},
      {"COMP", 1},  {"DIRT", 1},  {"EXIT", 1},  {"GRAY", 1},  {"GRAY1", 1}, {"METAL", 1},
      {"PIPE", 1},  {"SLAD", 1},  {"STARG", 1}, {"STON1", 1}, {"STON2", 1}, {"STONE", 1},
      {"STRTN", 1}, {"BLUE", 2},  {"CMT", 2},   {"GARG", 2},  {"GSTON", 2}, {"HOT", 2},
      {"LION", 2},  {"SATYR", 2}, {"SKIN", 2},  {"VINE", 2},  {"WOOD", 2},  {"PANEL", 3},
      {"ROCK", 3},  {"MET2", 3},  {"WDMET", 3}, {"BRIK", 3},  {"MOD1", 3},  {"ZIM", 3},
      {"STON6", 3}, {"TEK", 3},   {"MARB", 3},  {"SKULL", 3},
  };
  switch_pairs.clear();
  if (game_edition & 16) {
    switch_pairs.push_back({name8("SW1OFF"), name8("SW1ON")});
    switch_pairs.push_back({name8("SW2OFF"), name8("SW2ON")});
    return;
  }
  // Shareware asks for the first class, registered and Ultimate DOOM for two,
  // DOOM II for all three.
  const int classes = game_edition == 2 ? 3 : game_edition == 0 ? 1 : 2;
  for (const auto& s : doom) {
    if (s.game_class > classes) continue;
    char off[16], on[16];
    std::snprintf(off, sizeof off, "SW1%s", s.name);
    std::snprintf(on, sizeof on, "SW2%s", s.name);
    switch_pairs.push_back({name8(off), name8(on)});
  }
}

// Boom's SWITCHES: 20-byte records, two 9-byte names and a 16-bit class,
// up to one of class 0; the pairs of the game's classes count.
static void read_switches_lump(const DirEntry* entry) {
  read_table_lump(entry);
  switch_pairs.clear();
  const int classes = game_edition == 2 ? 3 : game_edition == 0 || game_edition == 16 ? 1 : 2;
  const std::size_t records = table_bytes.size() / 20;
  for (std::size_t i = 0; i < records; ++i) {
    const unsigned char* r = table_bytes.data() + 20 * i;
    const int game_class = r[18] | r[19] << 8;
    if (game_class == 0) return;
    if (game_class > classes) continue;
    SwitchPair pair{};
    std::memcpy(pair.off.field, r, 8);
    std::memcpy(pair.on.field, r + 9, 8);
    switch_pairs.push_back(pair);
  }
  fatal_error("damaged SWITCHES lump in \"%s\": no record of class 0 ends its %d bytes",
              entry->file->path, static_cast<int>(entry->lump->size));
}

static void built_in_animations() {
  struct Def {
    bool texture;
    const char *first, *last;
  };
  static const Def doom[] = {
      {false, "NUKAGE1", "NUKAGE3"},   {false, "FWATER1", "FWATER4"},  {false, "SWATER1", "SWATER4"},
      {false, "LAVA1", "LAVA4"},       {false, "BLOOD1", "BLOOD3"},    {false, "RROCK05", "RROCK08"},
      {false, "SLIME01", "SLIME04"},   {false, "SLIME05", "SLIME08"},  {false, "SLIME09", "SLIME12"},
      {true, "BLODGR1", "BLODGR4"},    {true, "SLADRIP1", "SLADRIP3"}, {true, "BLODRIP1", "BLODRIP4"},
      {true, "FIREWALA", "FIREWALL"},  {true, "GSTFONT1", "GSTFONT3"}, {true, "FIRELAV3", "FIRELAVA"},
      {true, "FIREMAG1", "FIREMAG3"},  {true, "FIREBLU1", "FIREBLU2"}, {true, "ROCKRED1", "ROCKRED3"},
      {true, "BFALL1", "BFALL4"},      {true, "SFALL1", "SFALL4"},     {true, "WFALL1", "WFALL4"},
      {true, "DBRAIN1", "DBRAIN4"},
  };
  static const Def heretic[] = {
      {false, "FLTWAWA1", "FLTWAWA3"}, {false, "FLTSLUD1", "FLTSLUD3"},
      {false, "FLTTELE1", "FLTTELE4"}, {false, "FLTFLWW1", "FLTFLWW3"},
      {false, "FLTLAVA1", "FLTLAVA4"}, {false, "FLATHUH1", "FLATHUH4"},
      {true, "LAVAFL1", "LAVAFL3"},    {true, "WATRWAL1", "WATRWAL3"},
  };
  animations.clear();
  if (game_edition & 16) {
    for (const Def& d : heretic) animations.push_back({d.texture, name8(d.first), name8(d.last)});
  } else {
    for (const Def& d : doom) animations.push_back({d.texture, name8(d.first), name8(d.last)});
  }
}

// Boom's ANIMATED: 23-byte records, a type byte (0 flats, 255 the end,
// else textures), the last frame's 9-byte name, the first's, a 32-bit speed.
static void read_animated_lump(const DirEntry* entry) {
  read_table_lump(entry);
  animations.clear();
  // The end record is its type byte alone.
  for (std::size_t at = 0; at < table_bytes.size(); at += 23) {
    const unsigned char* r = table_bytes.data() + at;
    if (r[0] == 255) return;
    if (table_bytes.size() - at < 23) break;
    Animation a{r[0] != 0, {}, {}};
    std::memcpy(a.last.field, r + 1, 8);
    std::memcpy(a.first.field, r + 10, 8);
    animations.push_back(a);
  }
  fatal_error("damaged ANIMATED lump in \"%s\": no end record in its %d bytes",
              entry->file->path, static_cast<int>(entry->lump->size));
}


void read_game_tables() {
  const DirEntry* switches = find_last_entry("SWITCHES");
  const DirEntry* animated = find_last_entry("ANIMATED");
  merged_animations.clear();
  if (game_engine == Engine::vanilla && (game_edition & 16) == 0) {
    // Crispy Doom's: its switches skip a pair of no textures, so only a
    // damaged lump counts; its animations are checked beside the built-in.
    if (switches != nullptr) read_switches_lump(switches);
    if (animated != nullptr) read_animated_lump(animated);
    else built_in_animations();
    merged_animations.swap(animations);
  }
  if (game_engine == Engine::boom && switches != nullptr) read_switches_lump(switches);
  else built_in_switches();
  if (game_engine == Engine::boom && animated != nullptr) read_animated_lump(animated);
  else built_in_animations();
  std::vector<unsigned char>().swap(table_bytes);
}

void release_game_tables() {
  std::vector<unsigned char>().swap(table_bytes);
  std::vector<SwitchPair>().swap(switch_pairs);
  std::vector<Animation>().swap(animations);
  std::vector<Animation>().swap(merged_animations);
}

const char* level_sky(const GameLevel& l) {
  static const char* const skies[] = {"SKY1", "SKY2", "SKY3", "SKY4"};
  // Heretic's episodes 1 to 6.
  static const int heretic_sky[6] = {0, 1, 2, 0, 2, 0};
  if (game_edition == 2) {
    if (l.episode != 0) return nullptr;
    return skies[l.mission < 12 ? 0 : l.mission < 21 ? 1 : 2];
  }
  if (!l.of_edition || l.episode < 1) return nullptr;
  if (game_edition & 16) return l.episode <= 6 ? skies[heretic_sky[l.episode - 1]] : nullptr;
  return l.episode <= 4 ? skies[l.episode - 1] : nullptr;
}

bool starts_new_game_sky(const GameLevel& l) { return game_edition == 2 && l.episode == 0; }
