// gamedata: the run's WAD files as the game engine finds them, for
// karvel-check: one directory of every file's entries in command-line order,
// where a name means the last entry of that name; the levels in it; the
// flats that each engine can see; and the lumps that Boom's specials name in
// place of textures. karvel's merge is not used here. It owns the game
// directory, its levels, flats and marker ranges, and the loaded level's
// special names, released by release_game_data.
// It may call level, options, wad, storage and console.
#ifndef KARVEL_GAMEDATA_H
#define KARVEL_GAMEDATA_H

#include <cstdint>
#include <vector>

#include "storage.h"
#include "wad.h"

// Which family of ports the run follows: the original executables' (Chocolate
// Doom and Crispy Doom; Chocolate Heretic), or Boom's (dsda-doom and Woof:
// Boom, MBF, MBF21).
enum class Engine : std::uint8_t { vanilla, boom };
extern Engine game_engine;
// The engine of that name, letters in any case; ends the program on another.
Engine engine_named(const char* text);

// Every entry of the main WAD, then of each patch WAD, in order; entries
// point into their files' directories.
extern RecordArray<DirEntry> game_directory;

// What becomes of a patch WAD that cannot be opened: skipped with a warning,
// or the end of the program.
enum class MissingPatchWad : std::uint8_t { skipped, fatal };
// What becomes of an IWAD given as a patch WAD: read as the engines read a
// file of -file, or refused ("is not a patch WAD file").
enum class PatchIwad : std::uint8_t { read, refused };

// Opens the main WAD of the settings (an IWAD) and each patch WAD in turn
// and adds their entries, then indexes the game directory and finds its
// levels. A patch WAD that cannot be opened is skipped with a warning, and
// true returned, or with fatal ends the program; an IWAD among them is read
// as a patch WAD, as the engines read a file of -file, unless refused. The
// main WAD that cannot be opened ends the program with the cause, when it is
// there.
bool load_game_wads(MissingPatchWad missing = MissingPatchWad::skipped,
                    PatchIwad iwad = PatchIwad::read);

// Appends the file's entries to the game directory.
void add_game_wad(WadFile* wad);
// The main WAD: the first file added, whatever its size; nullptr before.
const WadFile* main_game_wad();
// Indexes the game directory by name; called once every file is added.
void index_game_directory();
// The entries named TEXTURE1 and TEXTURE2, in directory order, as
// index_game_directory finds them.
extern std::vector<std::uint32_t> texture_lump_entries;
// The number in the game directory of the last entry whose name matches
// the upper-cased key, as the engine matches names regardless of case;
// -1 when there is none.
std::int64_t find_game_lump(std::uint64_t key);
// The last entry of the name (upper case) in the game directory; nullptr when
// there is none.
const DirEntry* find_last_entry(const char* name);

// How many entries of the game directory are the main WAD's: the first ones.
std::uint32_t main_entry_count();
// The last entry of the upper-cased key among the main WAD's own, whether
// or not a patch WAD's takes its place; nullptr when there is none.
const DirEntry* find_main_entry(std::uint64_t key);

// A level marker: MAP and two digits, or E, a digit, M and one or two digits
// (any case, as the engine looks names up).
bool is_level_marker_name(const char* field);

// One level: the last marker of its name, and its block, the entries after
// it up to the next level marker or the end of its file.
struct GameLevel {
  std::uint32_t marker;
  std::uint32_t end;          // one past the block's last entry
  std::int16_t episode;       // as the marker's name gives them: MAP07 is 0, 7
  std::int16_t mission;
  bool of_edition;            // a level of game_edition
  bool of_patch;              // its marker is a patch WAD's
  char name[9];               // the marker's name, upper-cased
};

// The levels of the game directory: those of game_edition in its order,
// then every other in directory order.
extern std::vector<GameLevel> game_levels;
void find_game_levels();

// The levels that a run asks for: with a level name (-level), the level of
// that marker, whatever the edition; with neither -e nor -m given
// (nullptr), every level; with -e alone, on an edition with episodes, every
// level of that episode; else the one level that the numbers give, judged as
// karvel judges them. With patch_only, only those whose marker is a patch
// WAD's. Ends the program when the name is no level marker's or comes with
// -e or -m, when the numbers name no level of the edition, when none is
// found ("level data not found"), or, with patch_only, when none is left
// ("no level to check").
std::vector<const GameLevel*> select_game_levels(const char* episode_text,
                                                 const char* mission_text, bool patch_only,
                                                 const char* level_name = nullptr);
// The levels of those whose marker is a patch WAD's, in their order.
std::vector<const GameLevel*> patch_levels_of(const std::vector<const GameLevel*>& levels);

enum class LevelFormat : std::uint8_t { doom, hexen, udmf };

// The lumps of a level, in the order that the engine reads them after its
// marker: by their places, whatever their names.
constexpr int level_lump_count = 10;
enum LevelLumpPlace : int {
  THINGS_PLACE, LINEDEFS_PLACE, SIDEDEFS_PLACE, VERTEXES_PLACE, SEGS_PLACE, SSECTORS_PLACE,
  NODES_PLACE, SECTORS_PLACE, REJECT_PLACE, BLOCKMAP_PLACE
};
extern const char* const level_lump_names[level_lump_count];
// The place of the lump of that name (any case), or -1 for another name.
int level_lump_place(const char* field);

// The records of the node lumps, as DOOM stores them. A seg's side is 0
// for its linedef's right sidedef, 1 for its left; a node's child with bit
// 15 set is the subsector of the other bits, else a node.
struct Seg {
  std::int16_t start_vertex, end_vertex, angle, linedef, side, offset;
};
struct SubSector {
  std::int16_t seg_count, first_seg;
};
struct Node {
  std::int16_t x, y, dx, dy;
  std::int16_t bounds[2][4];
  std::uint16_t children[2];  // right, left
};

// What the engine finds in the places of a level's lumps.
struct LevelLumps {
  // The game directory number of the entry in each place after the marker;
  // -1 where the level's block ends before it.
  std::int64_t entry[level_lump_count];
  // Whether the first eight places hold the level's own lumps: none lies
  // past the block or holds another of the ten.
  bool records;
  // Whether the engine loads the level from them: its records are its own,
  // BLOCKMAP's place holds none of the other nine, and, under the original
  // executables' rules, neither REJECT's nor BLOCKMAP's place lies past the
  // end of the game directory. Boom builds a BLOCKMAP and needs no REJECT.
  bool loadable;
  // Whether NODES holds nodes in a format of a node builder's own (ZDoom's,
  // DeePBSP's), SEGS or SSECTORS then left empty.
  bool other_nodes;
};

// Gives the level's arrays room for the records of the largest of the
// levels, each lump as load_game_level finds it, that lies inside its file:
// grown one level after another, they would take the system's pages anew at
// each step.
void reserve_level_records(const std::vector<const GameLevel*>& levels);

// The whole records of the lump in that place; 0 past the block.
std::int64_t level_lump_records(const LevelLumps& lumps, int place, std::int64_t record_bytes);

// The block that read_level_lump reads each kind of record through, owned
// here and released with the game data.
RecordArray<Seg>& lump_block(const Seg*);
RecordArray<SubSector>& lump_block(const SubSector*);
RecordArray<Node>& lump_block(const Node*);

// Reads the records of the lump in that place a block at a time, calling
// check(records, count, number of the first) after each: the node lumps are
// walked once, and need no array of their size. Ends the program when the
// lump cannot be read.
template <typename Record, typename Check>
void read_level_lump(const LevelLumps& lumps, int place, Check&& check) {
  RecordArray<Record>& block = lump_block(static_cast<const Record*>(nullptr));
  const std::int64_t count = level_lump_records(lumps, place, sizeof(Record));
  if (count == 0) return;
  const DirEntry* entry = &game_directory[static_cast<std::size_t>(lumps.entry[place])];
  seek_lump(entry, count * static_cast<std::int64_t>(sizeof(Record)));
  // As many records as stay below the blocks that come with their pages.
  constexpr std::int64_t per_block = (populated_bytes - 4096) / sizeof(Record);
  for (std::int64_t first = 0; first < count; first += per_block) {
    const std::int64_t n = count - first < per_block ? count - first : per_block;
    block.resize(static_cast<std::size_t>(n));
    wad_read(entry->file, block.data(), static_cast<std::int32_t>(n * sizeof(Record)));
    check(block.data(), static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(first));
  }
}

// Loads the level into `level` as the engine reads it: its things, linedefs,
// sidedefs, vertices and sectors, each lump the one in its place after the
// marker (its node lumps are read with read_level_lump). A level whose
// eleventh entry is BEHAVIOR is in Hexen's format, its things and linedefs
// read as Hexen stores them. A UDMF level (a TEXTMAP lump in its block) is
// not loaded, but its marker is set, nor are the records of one whose first
// eight places are not its own (lumps, when given, says what stands in
// them). Ends the program when a lump cannot be read.
LevelFormat load_game_level(const GameLevel& game_level, LevelLumps* lumps = nullptr);

// The level's format: UDMF with a TEXTMAP in its block, Hexen's when its
// eleventh entry is BEHAVIOR, else DOOM's.
LevelFormat game_level_format(const GameLevel& game_level);

// Under Boom's rules, the lumps that a linedef special names on its front
// sidedef in place of a texture: special 242 any of its three names where it
// is a colormap (an entry between C_START and C_END of any file, COLORMAP,
// or WATERMAP, which the Boom ports carry themselves), special 260 its
// normal name where it is a translucency map (TRANMAP, or a lump of 65536
// bytes outside every marker range). read_special_lumps reads the
// colormaps, and the colormap ranges left open; mark_special_names is
// called by load_game_level for the level it loads (a DOOM-format one).
void read_special_lumps();
void mark_special_names(LevelFormat format);
// Whether the loaded level's sidedef names such a lump in the position (0
// upper, 1 lower, 2 normal): to the engine it names no texture. Never under
// the original executables' rules.
bool names_other_lump(std::uint32_t sidedef, std::uint32_t position);
// Whether any sidedef of the loaded level does.
bool level_names_other_lumps();
// The C_START markers that no C_END follows in their file.
extern std::vector<std::uint32_t> open_colormap_ranges;

// The flats that the engine finds, by the number of their entry in the game
// directory. Boom takes the last entry of a flat's name between F_START or
// FF_START and the next F_END or FF_END of each file (the marked flats). The
// original executables take the last entry of the name wherever it is, and
// number it from the last F_START: one outside the range up to the last
// F_END is drawn from the wrong data or crashes them.
struct FlatRange {
  std::int64_t start = -1;  // the F_START marker's number; -1: none
  std::int64_t end = -1;    // the F_END marker's number; -1: none
};
extern FlatRange vanilla_flat_range;
void read_game_flats();
// The number of the entry that the engine takes for the flat of the
// upper-cased key; -1 when it finds none.
std::int64_t find_game_flat(std::uint64_t key);
// The same among the marked flats, whatever the rules: the flats that Boom
// finds, and those that Crispy Doom merges from every file.
std::int64_t find_marked_flat(std::uint64_t key);
// Under Boom's rules, the F_START and FF_START markers that no F_END or
// FF_END follows in their file: the range swallows the rest of it.
extern std::vector<std::uint32_t> open_flat_ranges;
// Whether that entry lies where the engine's flats are.
bool flat_in_range(std::int64_t number);
// The entries that the engine takes for flats, in the order it numbers them
// (read_game_flats first), the flat markers left out: Boom's, every file's
// between its markers; the original executables', those between the last
// F_START and the last F_END. Given a file, only that file's, and under the
// original executables' rules between its own last F_START and last F_END.
std::vector<std::uint32_t> flat_entries(const WadFile* file = nullptr);
// The flats that the engine numbers from the flat of entry first to that of
// entry last, both as find_game_flat gives them: those of flat_entries()
// between the two; none when last does not come after first.
std::vector<std::uint32_t> flats_between(std::int64_t first, std::int64_t last);

void release_game_data();

#endif
