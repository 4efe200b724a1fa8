// The game directory, its levels and flats, as the engine finds them.
#include "gamedata.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>

#include "console.h"
#include "level.h"
#include "options.h"

// Joins the directories of the main WAD and the patch WADs into one game_directory, and answers
// questions about lumps, levels and flats by position in it. load_game_wads appends the files in
// turn, then builds the name index and the level list, both of which need the whole directory.
// read_game_flats and read_special_lumps follow, once game_engine is set, since they and the
// lookups after them branch on it. load_game_level then fills the shared level from one entry of
// game_levels and marks the sidedefs whose fields name colormaps or translucency maps.
// release_game_data drops it all.
Engine game_engine = Engine::vanilla;
// Other code keeps addresses of its elements: level.marker and the results of find_last_entry and
// find_main_entry. Appending may move the array, so every file must be added before such an
// address is taken.
RecordArray<DirEntry> game_directory;
// Positions of the TEXTURE1 and TEXTURE2 entries of all files, ascending, not just the last of
// each name.
std::vector<std::uint32_t> texture_lump_entries;
// select_game_levels hands out pointers into this vector, so a new find_game_levels or a release
// makes them dangle.
std::vector<GameLevel> game_levels;
// The positions of the F_START and F_END markers themselves, so both ends lie outside the flats.
// It is filled only under the original executables' rules.
FlatRange vanilla_flat_range;
// Positions of the start markers of flat ranges that no end marker closes within their file;
// filled only under Boom's rules.
std::vector<std::uint32_t> open_flat_ranges;
std::vector<std::uint32_t> open_colormap_ranges;

// fatal_error lets the game directory go from the start of the process on.
[[maybe_unused]] static const bool game_data_release_registered =
    (at_fatal_error(RELEASE_GAME_DATA, release_game_data), true);

Engine engine_named(const char* text) {
  if (is_word(text, "vanilla")) return Engine::vanilla;
  if (is_word(text, "boom")) return Engine::boom;
  fatal_error("invalid engine: \"%s\" (vanilla or boom)", text);
}

// Where each file's entries begin in the game directory: flat markers count
// within one file only.
static std::vector<std::uint32_t> file_starts;
static const WadFile* main_file = nullptr;

// Stands for "no position" in the name indexes and in find_game_levels, so the directory must stay
// shorter than this.
constexpr std::uint32_t no_entry = 0xFFFFFFFFu;
// Reads the name through the directory, so position n must still be there whenever an index calls
// it. The key is in upper case, which makes every comparison of names here blind to case.
static std::uint64_t entry_key(std::uint32_t n) {
  return upcased_field_key(game_directory[n].lump->name);
}
// Both keep the first entry stored for a name, and are filled from the
// directory's end, so that the last entry of a name is the one found.
static NameIndex<std::uint32_t, entry_key, no_entry> lump_index;
// The same over the main WAD's entries alone, made when it is first asked.
static NameIndex<std::uint32_t, entry_key, no_entry> main_lump_index;
static bool main_lumps_indexed = false;
static NameIndex<std::uint32_t, entry_key, no_entry, true> flat_index;
// The entries of every file between its flat markers, in directory order:
// Boom's flat numbers. Read under the original executables' rules only when
// asked for.
static std::vector<std::uint32_t> marked_flats;
static bool marked_flats_read = false;

// Takes an upcased key. Only these four names count: an inner marker such as F1_START is not among
// them and stays in the lists of flats as an entry.
static bool is_flat_marker(std::uint64_t key) {
  static const std::uint64_t markers[4] = {name_key("F_START"), name_key("FF_START"),
                                           name_key("F_END"), name_key("FF_END")};
  return key == markers[0] || key == markers[1] || key == markers[2] || key == markers[3];
}

// The first file added becomes the main WAD, and later ones are patch WADs: main_entry_count and
// of_patch rest on that order. The start is noted before the entries are appended, so it is the
// position of the file's first entry.
void add_game_wad(WadFile* wad) {
  if (file_starts.empty()) main_file = wad;
  file_starts.push_back(static_cast<std::uint32_t>(game_directory.size()));
  const std::size_t wanted = game_directory.size() + wad->directory.size();
  // Reserving only what is wanted could copy the whole directory again for each of many small
  // files, so it grows by at least half. With a capacity of 3000, a need of 3010 reserves 4500 and
  // a need of 6000 reserves 6000.
  if (wanted > game_directory.capacity()) {
    const std::size_t grown = game_directory.capacity() + game_directory.capacity() / 2;
    game_directory.reserve(wanted > grown ? wanted : grown);
  }
  // Each entry holds the address of a lump inside wad->directory, so that array must neither move
  // nor go while the game directory is in use.
  for (const LumpEntry& lump : wad->directory) game_directory.push_back(DirEntry{wad, &lump});
}

const WadFile* main_game_wad() { return main_file; }

// Returns true when at least one patch WAD was left out with a warning. A main WAD that cannot be
// opened ends the run whatever the arguments say.
bool load_game_wads(MissingPatchWad missing, PatchIwad iwad) {
  // The cause for a main WAD that is there but cannot be opened, as for a
  // patch WAD; karvel's words for one that is not there.
  std::FILE* main_stream = open_wad_file(settings.main_wad_file);
  if (main_stream == nullptr) {
    if (const char* cause = open_failure_text())
      fatal_error("error opening \"%s\" (%s)", settings.main_wad_file, cause);
    fatal_error("error opening \"%s\"", settings.main_wad_file);
  }
  add_game_wad(open_main_wad(settings.main_wad_file, main_stream));
  bool missing_patch = false;
  int patch_wads = 0;
  for (const char* path : settings.pwad_files) {
    std::FILE* stream = open_wad_file(path);
    if (stream == nullptr) {
      // karvel's words for a file that is not there; the cause for one that is.
      const char* cause = open_failure_text();
      if (missing == MissingPatchWad::fatal && cause != nullptr)
        fatal_error("patch WAD file \"%s\" cannot be opened (%s)", path, cause);
      if (missing == MissingPatchWad::fatal)
        fatal_error("patch WAD file \"%s\" doesn't exist", path);
      if (cause != nullptr)
        print_warning("Warning: patch WAD file \"%s\" cannot be opened (%s).  Ignored.\n", path,
                      cause);
      else
        print_warning("Warning: patch WAD file \"%s\" doesn't exist.  Ignored.\n", path);
      missing_patch = true;
      // A file left out gets no place in file_starts, so the position arithmetic sees only files
      // that were opened.
      continue;
    }
    // An IWAD among them is read as the engines read a file of -file: its
    // entries after the others'.
    WadFile* wad = wad_open(path, stream);
    // Checked before the entries are added. Under PatchIwad::refused any type but PWAD ends the
    // run; otherwise an IWAD joins like a patch WAD.
    if (iwad == PatchIwad::refused && std::memcmp(wad->type, "PWAD", 4) != 0)
      fatal_error("\"%s\" is not a patch WAD file", path);
    add_game_wad(wad);
    // Its directory is in memory, and its lumps are read, if at all, later:
    // past the first few files a stream is let go of until then, so that
    // hundreds of patch WADs need no descriptor each.
    if (++patch_wads > 16) let_go_of_stream(wad);
  }
  index_game_directory();
  find_game_levels();
  return missing_patch;
}

// Walks from the end because the index keeps the first entry it is given for a name. If PLAYPAL
// stands at 5 and at 40, 40 goes in first, 5 is ignored, and a lookup gives 40, the later file's
// lump.
void index_game_directory() {
  static const std::uint64_t texture_lumps[2] = {name_key("TEXTURE1"), name_key("TEXTURE2")};
  lump_index.reserve(game_directory.size());
  texture_lump_entries.clear();
  for (std::size_t n = game_directory.size(); n-- > 0;) {
    const std::uint64_t key = entry_key(static_cast<std::uint32_t>(n));
    if (key == texture_lumps[0] || key == texture_lumps[1])
      texture_lump_entries.push_back(static_cast<std::uint32_t>(n));
    lump_index.insert(key, static_cast<std::uint32_t>(n));
  }
  // The walk collected these backwards; turning them round restores directory order.
  std::reverse(texture_lump_entries.begin(), texture_lump_entries.end());
}

// The key must be made as entry_key makes it, in upper case. The result is signed and wider than a
// position so that -1 can mean "not found".
std::int64_t find_game_lump(std::uint64_t key) {
  const std::uint32_t n = lump_index.find(key);
  return n == no_entry ? -1 : std::int64_t{n};
}

const DirEntry* find_last_entry(const char* name) {
  const std::int64_t n = find_game_lump(name_key(name));
  return n < 0 ? nullptr : &game_directory[static_cast<std::size_t>(n)];
}

// The main WAD begins at position 0, so the start of the second file is also the number of the
// main WAD's entries. With one file, the whole directory is its own.
std::uint32_t main_entry_count() {
  return file_starts.size() > 1 ? file_starts[1] : static_cast<std::uint32_t>(game_directory.size());
}

// Finds the main WAD's lump even where a patch WAD replaces it, which lump_index would hide. The
// index is filled once; files added afterwards only append, so its positions stay right.
const DirEntry* find_main_entry(std::uint64_t key) {
  if (!main_lumps_indexed) {
    main_lumps_indexed = true;
    main_lump_index.reserve(main_entry_count());
    for (std::uint32_t n = main_entry_count(); n-- > 0;) main_lump_index.insert(entry_key(n), n);
  }
  const std::uint32_t n = main_lump_index.find(key);
  return n == no_entry ? nullptr : &game_directory[n];
}

static bool is_digit(char c) { return c >= '0' && c <= '9'; }
static char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Accepts a directory field or a C string: the tests run left to right and stop at the first
// mismatch, so nothing is read past an early NUL. MAP07, e1m3 and E1M10 pass; MAP7, MAP07A and
// E1M100 do not.
bool is_level_marker_name(const char* f) {
  if (upper(f[0]) == 'M' && upper(f[1]) == 'A' && upper(f[2]) == 'P')
    return is_digit(f[3]) && is_digit(f[4]) && f[5] == '\0';
  return upper(f[0]) == 'E' && is_digit(f[1]) && upper(f[2]) == 'M' && is_digit(f[3]) &&
         (f[4] == '\0' || (is_digit(f[4]) && f[5] == '\0'));
}

// The marker's slot among every name a marker can have: MAP00 to MAP99 in
// 0 to 99, E0M0 to E9M9 in 100 to 199, E0M00 to E9M99 in 200 to 1199.
constexpr int marker_slots = 1200;
// Only for names that is_level_marker_name accepts, as the digits are not checked again. MAP07
// gives 7, E1M3 gives 100 + 10 + 3 = 113, and E1M10 gives 200 + 100 + 10 + 0 = 310.
static int marker_slot(const char* f) {
  if (upper(f[0]) == 'M') return (f[3] - '0') * 10 + (f[4] - '0');
  if (f[4] == '\0') return 100 + (f[1] - '0') * 10 + (f[3] - '0');
  return 200 + (f[1] - '0') * 100 + (f[3] - '0') * 10 + (f[4] - '0');
}

// Works in two passes: the first notes every marker and the last position of each name, the second
// makes a level of each marker that is the last of its name.
void find_game_levels() {
  game_levels.clear();
  std::vector<std::uint32_t> last_marker(marker_slots, no_entry);
  std::vector<std::uint32_t> markers;
  const std::uint32_t count = static_cast<std::uint32_t>(game_directory.size());
  for (std::uint32_t n = 0; n < count; ++n) {
    const char* f = game_directory[n].lump->name;
    if (!is_level_marker_name(f)) continue;
    // Every marker is kept, even one that a later file replaces, because it still ends the block
    // of the marker before it.
    markers.push_back(n);
    last_marker[static_cast<std::size_t>(marker_slot(f))] = n;
  }
  for (std::size_t i = 0; i < markers.size(); ++i) {
    const std::uint32_t n = markers[i];
    const char* f = game_directory[n].lump->name;
    const bool map = upper(f[0]) == 'M';
    // A later marker of the same name replaces this one, so each name yields one level.
    if (last_marker[static_cast<std::size_t>(marker_slot(f))] != n) continue;
    GameLevel l{};
    l.marker = n;
    // A block ends at the next marker, or at the end of its file.
    l.end = i + 1 < markers.size() ? markers[i + 1] : count;
    // upper_bound finds the first file start after n, even when the marker is the first entry of
    // its own file. With files at 0 and 2000, a marker at 1990 and the next at 2100, the block
    // ends at 2000, not among the second file's lumps.
    const auto next_file = std::upper_bound(file_starts.begin(), file_starts.end(), n);
    if (next_file != file_starts.end() && *next_file < l.end) l.end = *next_file;
    l.episode = static_cast<std::int16_t>(map ? 0 : f[1] - '0');
    // Two digits for MAPnn and ExMyy, one for ExMy: MAP12 gives 12, E1M10 gives 10, E2M4 gives 4.
    l.mission = static_cast<std::int16_t>(map || f[4] != '\0' ? (f[3] - '0') * 10 + (f[4] - '0')
                                                              : f[3] - '0');
    // The marker's form must suit the edition as well as its number: a MAPnn marker belongs only
    // to edition 2, an ExMy marker only to the others.
    l.of_edition = is_level_number(l.episode, l.mission) && map == (game_edition == 2);
    l.of_patch = file_starts.size() > 1 && n >= file_starts[1];
    // The level was zeroed above, so the name ends in a NUL and can be compared with strcmp.
    for (int k = 0; k < 8 && f[k] != '\0'; ++k) l.name[k] = upper(f[k]);
    game_levels.push_back(l);
  }
  // The edition's levels in its order, then the others as the directory has them.
  std::stable_sort(game_levels.begin(), game_levels.end(),
                   [](const GameLevel& a, const GameLevel& b) {
                     if (a.of_edition != b.of_edition) return a.of_edition;
                     // Two levels outside the edition compare as equal, and the stable sort then
                     // leaves them in directory order.
                     if (!a.of_edition) return false;
                     return a.episode != b.episode ? a.episode < b.episode : a.mission < b.mission;
                   });
}

// Chooses by marker name, by episode, by number, or takes every level. Choosing by -e or -m also
// stores the numbers in settings. The pointers lead into game_levels and keep its order; an empty
// choice ends the run, so a caller gets at least one level.
std::vector<const GameLevel*> select_game_levels(const char* episode_text,
                                                 const char* mission_text, bool patch_only,
                                                 const char* level_name) {
  const bool one_level = episode_text != nullptr || mission_text != nullptr;
  // -e alone, on an edition with episodes: the episode's levels.
  const bool one_episode = mission_text == nullptr && one_level && game_edition != 2;
  std::vector<const GameLevel*> levels;
  if (level_name != nullptr) {
    if (one_level) fatal_error("-level cannot be given with -e or -m");
    // The edition is judged as for every level.
    validate_level_number(game_edition == 2 ? 0 : 1, 1);
    if (!is_level_marker_name(level_name))
      fatal_error("invalid level: \"%s\" (MAPnn or ExMy, as its marker is named)", level_name);
    // Upcased and zero-filled like GameLevel::name, so that "e1m1" on the command line matches the
    // level E1M1.
    char name[9] = {};
    for (int k = 0; k < 8 && level_name[k] != '\0'; ++k) name[k] = upper(level_name[k]);
    for (const GameLevel& l : game_levels)
      if (std::strcmp(l.name, name) == 0) levels.push_back(&l);
  } else if (one_episode) {
    settings.episode = static_cast<std::int16_t>(option_number(episode_text));
    validate_level_number(settings.episode, 1);
    for (const GameLevel& l : game_levels)
      if (l.of_edition && l.episode == settings.episode) levels.push_back(&l);
  } else if (one_level) {
    settings.episode = static_cast<std::int16_t>(option_number(episode_text ? episode_text : "0"));
    settings.mission = static_cast<std::int16_t>(option_number(mission_text ? mission_text : "0"));
    validate_level_number(settings.episode, settings.mission);
    char name[16];
    level_marker_name(settings.episode, settings.mission, name);
    for (const GameLevel& l : game_levels)
      if (std::strcmp(l.name, name) == 0) levels.push_back(&l);
  } else {
    // The first level of every edition: an unsupported one ends the run here.
    validate_level_number(game_edition == 2 ? 0 : 1, 1);
    for (const GameLevel& l : game_levels) levels.push_back(&l);
  }
  // Nothing checked is no clean result.
  if (levels.empty()) fatal_error("level data not found");
  // Filtered after the test for an empty choice, so a level that does not exist and one that only
  // the main WAD holds end with different messages.
  if (patch_only) {
    levels = patch_levels_of(levels);
    if (levels.empty()) fatal_error("no level to check");
  }
  return levels;
}

std::vector<const GameLevel*> patch_levels_of(const std::vector<const GameLevel*>& levels) {
  std::vector<const GameLevel*> own;
  for (const GameLevel* l : levels)
    if (l->of_patch) own.push_back(l);
  return own;
}

// A thing and a linedef as Hexen stores them: 20 bytes, the type at 10; 16
// bytes, the sidedefs at 12 and 14.
struct HexenThing {
  std::int16_t tid, x, y, height, angle, type, flags;
  std::uint8_t special, args[5];
};
struct HexenLineDef {
  std::int16_t start_vertex, end_vertex, flags;
  std::uint8_t special, args[5];
  std::int16_t right_sidedef, left_sidedef;
};
// The structs are laid straight over the lump's bytes, so padding or a moved field would misread
// every record; these checks stop the build instead.
static_assert(sizeof(HexenThing) == 20 && offsetof(HexenThing, type) == 10,
              "HexenThing must match Hexen's THINGS");
static_assert(sizeof(HexenLineDef) == 16 && offsetof(HexenLineDef, right_sidedef) == 12,
              "HexenLineDef must match Hexen's LINEDEFS");
static_assert(sizeof(Seg) == 12 && offsetof(Seg, linedef) == 6 && offsetof(Seg, side) == 8,
              "Seg must match SEGS");
static_assert(sizeof(SubSector) == 4 && offsetof(SubSector, first_seg) == 2,
              "SubSector must match SSECTORS");
static_assert(sizeof(Node) == 28 && offsetof(Node, children) == 24, "Node must match NODES");
// Scratch arrays for converting Hexen records; they are emptied after each use but keep their
// memory for the next level.
static RecordArray<HexenThing> hexen_things;
static RecordArray<HexenLineDef> hexen_linedefs;

// The order is that of the lumps after a marker, and an index here is a place. The keys in
// level_lump_place must keep the same order.
const char* const level_lump_names[level_lump_count] = {
    "THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS", "SSECTORS",
    "NODES",  "SECTORS",  "REJECT",   "BLOCKMAP"};

int level_lump_place(const char* field) {
  static const std::uint64_t keys[level_lump_count] = {
      name_key("THINGS"), name_key("LINEDEFS"), name_key("SIDEDEFS"), name_key("VERTEXES"),
      name_key("SEGS"),   name_key("SSECTORS"), name_key("NODES"),    name_key("SECTORS"),
      name_key("REJECT"), name_key("BLOCKMAP")};
  const std::uint64_t key = upcased_field_key(field);
  for (int k = 0; k < level_lump_count; ++k)
    if (key == keys[k]) return k;
  return -1;
}

// What stands in the places of a level's lumps: whether the first eight are
// the level's own, and whether the engine loads the level from them.
static void judge_places(const GameLevel& l, LevelLumps& lumps) {
  // Both start true and are only ever cleared. A lump with an unknown name passes at its place;
  // only the name of another level lump counts as misplaced, so SIDEDEFS at the place of LINEDEFS
  // clears records.
  lumps.records = true;
  lumps.loadable = true;
  for (int k = 0; k < level_lump_count; ++k) {
    const std::int64_t n = lumps.entry[k];
    const bool own = k < REJECT_PLACE;
    // Missing REJECT or BLOCKMAP leaves records true. Under the original rules the level is
    // unloadable only if the place falls past the whole directory: with a marker at 2300 and 2310
    // entries, place 9 is position 2310, which does not exist.
    if (n < 0) {
      // The engine reads on into the entries that follow the block.
      if (own) lumps.records = false;
      else if (game_engine == Engine::vanilla &&
               std::size_t{l.marker} + 1 + static_cast<std::size_t>(k) >= game_directory.size())
        lumps.loadable = false;
      continue;
    }
    // REJECT's data, whatever it is, stops no engine.
    const int place = level_lump_place(game_directory[static_cast<std::size_t>(n)].lump->name);
    if (place >= 0 && place != k && k != REJECT_PLACE) {
      if (own) lumps.records = false;
      else lumps.loadable = false;
    }
  }
  // A level whose own records are not in place cannot be loadable, so loadable implies records.
  lumps.loadable = lumps.loadable && lumps.records;
}

template <typename Record, typename Allocator>
static void load_lump(const DirEntry* entry, std::vector<Record, Allocator>& records) {
  if (entry == nullptr || entry->lump->size < 0) return;
  // Whole records only; bytes left over at the end are dropped. A lump of 50 bytes holds two
  // HexenThing records, and the last 10 bytes are ignored.
  const std::int64_t count = entry->lump->size / static_cast<std::int64_t>(sizeof(Record));
  if (count > 0) read_lump_records(entry, count, records);
}

LevelFormat game_level_format(const GameLevel& game_level) {
  static const std::uint64_t textmap = name_key("TEXTMAP"), behavior = name_key("BEHAVIOR");
  // TEXTMAP is looked for in the whole block and before BEHAVIOR, so a block with both counts as
  // UDMF.
  for (std::uint32_t n = game_level.marker + 1; n < game_level.end; ++n)
    if (upcased_field_key(game_directory[n].lump->name) == textmap) return LevelFormat::udmf;
  // BEHAVIOR counts only straight after the ten level lumps: for a marker at 100 they take 101 to
  // 110, and it must stand at 111 within the block.
  const std::uint32_t eleventh = game_level.marker + 1 + level_lump_count;
  return eleventh < game_level.end &&
                 upcased_field_key(game_directory[eleventh].lump->name) == behavior
             ? LevelFormat::hexen
             : LevelFormat::doom;
}

// Nodes that a node builder stored in NODES in a format of its own, by the
// signature that begins the lump; such a builder leaves SEGS or SSECTORS
// empty.
static bool nodes_of_another_format(const LevelLumps& lumps) {
  // With at least one whole record in both lumps the nodes are taken as ordinary ones, and NODES
  // is not read at all.
  if (level_lump_records(lumps, SEGS_PLACE, sizeof(Seg)) > 0 &&
      level_lump_records(lumps, SSECTORS_PLACE, sizeof(SubSector)) > 0)
    return false;
  // A record size of 1 makes this the length in bytes. It also proves that NODES has an entry,
  // which the indexing below relies on, and that eight bytes can be read.
  if (level_lump_records(lumps, NODES_PLACE, 1) < 8) return false;
  char head[8];
  read_lump_start(&game_directory[static_cast<std::size_t>(lumps.entry[NODES_PLACE])], head, 8);
  // This signature is eight bytes long with its four zeros; the ones below are compared by four.
  if (std::memcmp(head, "xNd4\0\0\0\0", 8) == 0) return true;
  for (const char* magic : {"XNOD", "ZNOD", "XGLN", "ZGLN", "XGL2", "ZGL2", "XGL3", "ZGL3"})
    if (std::memcmp(head, magic, 4) == 0) return true;
  return false;
}

// Returns the format in every case. Of a UDMF level only the marker is set, and *lumps is not
// written. A level whose lumps are not its own gets *lumps but no new records, so a caller must
// look at records before using the level. lumps may be nullptr.
LevelFormat load_game_level(const GameLevel& game_level, LevelLumps* lumps) {
  level.marker = &game_directory[game_level.marker];
  const LevelFormat format = game_level_format(game_level);
  if (format == LevelFormat::udmf) return format;
  LevelLumps found;
  const DirEntry* entries[level_lump_count];
  for (int k = 0; k < level_lump_count; ++k) {
    const std::uint32_t n = game_level.marker + 1 + static_cast<std::uint32_t>(k);
    // A place past the end of the block is -1 even if the directory goes on, so no lump of the
    // next level is taken for this one's.
    found.entry[k] = n < game_level.end ? std::int64_t{n} : -1;
    entries[k] = n < game_level.end ? &game_directory[n] : nullptr;
  }
  const bool hexen = format == LevelFormat::hexen;
  judge_places(game_level, found);
  // Asked only when the first eight lumps are the level's own, since the test reads SEGS, SSECTORS
  // and NODES by place.
  found.other_nodes = found.records && nodes_of_another_format(found);
  if (lumps != nullptr) *lumps = found;
  if (!found.records) {
    mark_special_names(format);
    return format;
  }
  if (hexen) {
    load_lump(entries[THINGS_PLACE], hexen_things);
    level.things.resize(hexen_things.size());
    for (std::size_t i = 0; i < hexen_things.size(); ++i) {
      const HexenThing& h = hexen_things[i];
      // Converted to the common Thing, so later code needs no Hexen case; tid, height, special and
      // args are dropped.
      level.things[i] = Thing{h.x, h.y, h.angle, h.type, h.flags};
    }
    // load_lump leaves its array untouched for an empty lump. Without this, an empty THINGS in the
    // next Hexen level would bring these things back.
    hexen_things.clear();
    load_lump(entries[LINEDEFS_PLACE], hexen_linedefs);
    level.linedefs.resize(hexen_linedefs.size());
    for (std::size_t i = 0; i < hexen_linedefs.size(); ++i) {
      const HexenLineDef& h = hexen_linedefs[i];
      // The 0 stands where a Doom linedef has its tag: Hexen stores five arguments there instead,
      // and they are not kept.
      level.linedefs[i] = LineDef{h.start_vertex, h.end_vertex, h.flags, h.special, 0,
                                  h.right_sidedef, h.left_sidedef};
    }
    hexen_linedefs.clear();
  } else {
    load_lump(entries[THINGS_PLACE], level.things);
    load_lump(entries[LINEDEFS_PLACE], level.linedefs);
  }
  load_lump(entries[SIDEDEFS_PLACE], level.sidedefs);
  load_lump(entries[VERTEXES_PLACE], level.vertices);
  load_lump(entries[SECTORS_PLACE], level.sectors);
  mark_special_names(format);
  return format;
}

// Each file's ranges between its markers, as Boom reads them: a start
// marker opens one, an end marker closes it; a range still open at the end
// of a file swallows the rest of it.
struct MarkerScan {
  std::uint64_t starts[2], ends[2];
};

// Calls inside(n) for every entry of a range, and open(n) with the start
// marker of every range left open at the end of its file.
template <typename Inside, typename Open>
static void scan_ranges(const MarkerScan& markers, Inside inside, Open open) {
  const std::uint32_t count = static_cast<std::uint32_t>(game_directory.size());
  std::size_t file = 0;
  std::int64_t start = -1;
  // Runs one step past the last entry, so that a range open at the end of the last file is
  // reported too. The inner loop takes several files starting at one position, which happens when
  // a file has no entries.
  for (std::uint32_t n = 0; n <= count; ++n) {
    while (file < file_starts.size() && file_starts[file] == n) {
      if (start >= 0) open(static_cast<std::uint32_t>(start));
      // Closed at each file border, so a start marker without an end cannot reach into the next
      // file.
      start = -1;
      ++file;
    }
    if (n == count) {
      if (start >= 0) open(static_cast<std::uint32_t>(start));
      break;
    }
    const std::uint64_t key = entry_key(n);
    // A second start marker inside an open range changes nothing: the range keeps its first start,
    // and the marker is not passed to inside. An end marker with no range open is harmless.
    if (key == markers.starts[0] || key == markers.starts[1]) {
      if (start < 0) start = n;
    } else if (key == markers.ends[0] || key == markers.ends[1]) {
      start = -1;
    } else if (start >= 0) {
      inside(n);
    }
  }
}

// Either spelling opens or closes a range, so one begun by F_START may end at FF_END.
static const MarkerScan& flat_markers() {
  static const MarkerScan m = {{name_key("F_START"), name_key("FF_START")},
                               {name_key("F_END"), name_key("FF_END")}};
  return m;
}

// The colormaps' keys, sorted; the entries that lie inside a flat or
// colormap range, as [first, past) pairs in order.
static std::vector<std::uint64_t> colormap_keys;
static std::vector<std::pair<std::uint32_t, std::uint32_t>> marked_spans;
static std::vector<std::uint8_t> special_name_bits;  // per sidedef, bit p for position p

// Grows the last span when n follows it directly, else begins a new one: 10, 11, 12 and 20 give
// [10, 13) and [20, 21).
static void add_marked(std::uint32_t n) {
  if (!marked_spans.empty() && marked_spans.back().second == n) ++marked_spans.back().second;
  else marked_spans.push_back({n, n + 1});
}

// Must run after the files are added and the engine is set, and before levels are loaded, because
// mark_special_names looks names up in these lists. Under the original rules they are all left
// empty.
void read_special_lumps() {
  colormap_keys.clear();
  marked_spans.clear();
  open_colormap_ranges.clear();
  if (game_engine != Engine::boom) return;
  // A scan takes two spellings of each marker; colormaps have one, so it is given twice.
  static const MarkerScan colormaps = {{name_key("C_START"), name_key("C_START")},
                                       {name_key("C_END"), name_key("C_END")}};
  scan_ranges(
      colormaps,
      [](std::uint32_t n) {
        colormap_keys.push_back(entry_key(n));
        add_marked(n);
      },
      [](std::uint32_t n) { open_colormap_ranges.push_back(n); });
  scan_ranges(flat_markers(), add_marked, [](std::uint32_t) {});
  std::sort(colormap_keys.begin(), colormap_keys.end());
  std::sort(marked_spans.begin(), marked_spans.end());
}

// COLORMAP and WATERMAP count without lying between markers. The binary search needs the keys
// sorted, which read_special_lumps sees to.
static bool is_colormap(const char* field) {
  static const std::uint64_t own[2] = {name_key("COLORMAP"), name_key("WATERMAP")};
  const std::uint64_t key = upcased_field_key(field);
  return key == own[0] || key == own[1] ||
         std::binary_search(colormap_keys.begin(), colormap_keys.end(), key);
}

// TRANMAP is accepted by name alone, even if no such lump exists. Any other name must lead to a
// lump of exactly 65536 bytes, and only the last entry of that name is looked at.
static bool is_translucency_map(const char* field) {
  static const std::uint64_t tranmap = name_key("TRANMAP");
  const std::uint64_t key = upcased_field_key(field);
  if (key == tranmap) return true;
  const std::int64_t n = find_game_lump(key);
  if (n < 0 || game_directory[static_cast<std::size_t>(n)].lump->size != 65536) return false;
  const std::uint32_t entry = static_cast<std::uint32_t>(n);
  const auto after = std::upper_bound(
      marked_spans.begin(), marked_spans.end(), entry,
      [](std::uint32_t e, const std::pair<std::uint32_t, std::uint32_t>& span) { return e < span.first; });
  return after == marked_spans.begin() || std::prev(after)->second <= entry;
}

// Records which texture fields of the level just loaded name another kind of lump, so that
// names_other_lump can tell them from texture names. It needs the linedefs and sidedefs in place.
void mark_special_names(LevelFormat format) {
  special_name_bits.clear();
  // A Hexen-format level's specials are Hexen's.
  if (game_engine != Engine::boom || format != LevelFormat::doom) return;
  const std::size_t sides = level.sidedefs.size();
  for (const LineDef& line : level.linedefs) {
    if (line.special != 242 && line.special != 260) continue;
    // Sidedef numbers are read as unsigned: a stored -1 becomes 0xFFFF, meaning none, and a stored
    // -25536 becomes sidedef 40000.
    const std::uint16_t right = static_cast<std::uint16_t>(line.right_sidedef);
    if (right == 0xFFFF || right >= sides) continue;
    const SideDef& side = level.sidedefs[right];
    std::uint8_t bits = 0;
    // Special 242 may name a colormap in all three fields, and each is judged on its own. Special
    // 260 concerns the normal texture only, position 2, hence the bit value 4.
    if (line.special == 242) {
      const char* const fields[3] = {side.upper_texture, side.lower_texture, side.normal_texture};
      for (std::uint8_t p = 0; p < 3; ++p)
        if (is_colormap(fields[p])) bits = static_cast<std::uint8_t>(bits | 1u << p);
    } else if (is_translucency_map(side.normal_texture)) {
      bits = 4;
    }
    if (bits == 0) continue;
    // Sized only at the first mark, because level_names_other_lumps takes an empty array to mean
    // that the level has none.
    if (special_name_bits.empty()) special_name_bits.resize(sides);
    // Several linedefs can share a sidedef, so bits are added to those already there.
    special_name_bits[right] = static_cast<std::uint8_t>(special_name_bits[right] | bits);
  }
}

bool level_names_other_lumps() { return !special_name_bits.empty(); }

// Positions are 0 upper, 1 lower and 2 normal: bits of 5 mark upper and normal. With no marks the
// array is empty and the answer is false for any sidedef.
bool names_other_lump(std::uint32_t sidedef, std::uint32_t position) {
  return sidedef < special_name_bits.size() && (special_name_bits[sidedef] >> position & 1) != 0;
}

// The scan runs forwards, so marked_flats is ascending, as flats_between needs for its binary
// searches. The index is then filled backwards so that the last flat of a name wins.
static void read_marked_flats() {
  marked_flats.clear();
  flat_index.clear();
  open_flat_ranges.clear();
  scan_ranges(
      flat_markers(), [](std::uint32_t n) { marked_flats.push_back(n); },
      [](std::uint32_t n) {
        if (game_engine == Engine::boom) open_flat_ranges.push_back(n);
      });
  flat_index.reserve(marked_flats.size());
  for (std::size_t i = marked_flats.size(); i-- > 0;)
    flat_index.insert(entry_key(marked_flats[i]), marked_flats[i]);
  marked_flats_read = true;
}

static RecordArray<Seg> seg_block;
static RecordArray<SubSector> subsector_block;
static RecordArray<Node> node_block;
// The pointer is never read; its type alone picks the overload. Each call returns the same array,
// so all users of a record type share its contents.
RecordArray<Seg>& lump_block(const Seg*) { return seg_block; }
RecordArray<SubSector>& lump_block(const SubSector*) { return subsector_block; }
RecordArray<Node>& lump_block(const Node*) { return node_block; }

// Finds the largest lump at each place over the levels given and reserves for it once, so that
// loading them one after another need not grow the arrays.
void reserve_level_records(const std::vector<const GameLevel*>& levels) {
  std::int64_t most[level_lump_count] = {};
  for (const GameLevel* l : levels) {
    for (std::uint32_t k = 0; k < level_lump_count; ++k) {
      const std::uint32_t n = l->marker + 1 + k;
      if (n >= l->end) break;
      const DirEntry& entry = game_directory[n];
      const std::int64_t size = entry.lump->size;
      // A size that does not fit in the file is not counted, so a false directory entry cannot
      // cause a huge reservation.
      if (size > most[k] && wad_extent_ok(entry.file, entry.lump->offset, size)) most[k] = size;
    }
  }
  const auto records = [&most](int place, std::size_t bytes) {
    return static_cast<std::size_t>(most[place] / static_cast<std::int64_t>(bytes));
  };
  level.things.reserve(records(THINGS_PLACE, sizeof(Thing)));
  level.linedefs.reserve(records(LINEDEFS_PLACE, sizeof(LineDef)));
  level.sidedefs.reserve(records(SIDEDEFS_PLACE, sizeof(SideDef)));
  level.vertices.reserve(records(VERTEXES_PLACE, sizeof(Vertex)));
  level.sectors.reserve(records(SECTORS_PLACE, sizeof(Sector)));
}

// A missing lump and a negative size both count as 0 records, and a partial record at the end is
// not counted. record_bytes must not be 0.
std::int64_t level_lump_records(const LevelLumps& lumps, int place, std::int64_t record_bytes) {
  const std::int64_t n = lumps.entry[place];
  if (n < 0) return 0;
  const std::int64_t size = game_directory[static_cast<std::size_t>(n)].lump->size;
  return size < 0 ? 0 : size / record_bytes;
}

// Run it again after a change of engine or directory. Under the original rules only the two
// markers are looked up, and marked_flats waits until find_marked_flat asks for it.
void read_game_flats() {
  marked_flats.clear();
  flat_index.clear();
  open_flat_ranges.clear();
  marked_flats_read = false;
  vanilla_flat_range = FlatRange{};
  if (game_engine == Engine::vanilla) {
    // The original executables take any entry of a flat's name, the last,
    // and number it from the entry after the last F_START.
    vanilla_flat_range.start = find_game_lump(name_key("F_START"));
    vanilla_flat_range.end = find_game_lump(name_key("F_END"));
    return;
  }
  read_marked_flats();
}

std::int64_t find_marked_flat(std::uint64_t key) {
  if (!marked_flats_read) read_marked_flats();
  const std::uint32_t n = flat_index.find(key);
  return n == no_entry ? -1 : std::int64_t{n};
}

// Under the original rules any lump of that name is found, even outside the flat markers;
// flat_in_range tells whether it lies between them.
std::int64_t find_game_flat(std::uint64_t key) {
  if (game_engine == Engine::vanilla) return find_game_lump(key);
  return find_marked_flat(key);
}

// Lists flats in directory order, of one file or of all when file is nullptr. Duplicates of a name
// are all kept. Under Boom's rules it relies on read_game_flats having filled marked_flats.
std::vector<std::uint32_t> flat_entries(const WadFile* file) {
  std::vector<std::uint32_t> entries;
  if (game_engine == Engine::boom) {
    for (std::uint32_t n : marked_flats)
      if (file == nullptr || game_directory[n].file == file) entries.push_back(n);
    return entries;
  }
  std::int64_t start = vanilla_flat_range.start, end = vanilla_flat_range.end;
  std::uint32_t first = 0, last = static_cast<std::uint32_t>(game_directory.size());
  if (file != nullptr) {
    // The file's own last F_START and last F_END.
    while (first < last && game_directory[first].file != file) ++first;
    std::uint32_t past = first;
    while (past < last && game_directory[past].file == file) ++past;
    last = past;
    // The range over the whole directory is forgotten here, so a file without both markers of its
    // own gives an empty list.
    start = end = -1;
    for (std::uint32_t n = first; n < last; ++n) {
      const std::uint64_t key = entry_key(n);
      if (key == name_key("F_START")) start = n;
      else if (key == name_key("F_END")) end = n;
    }
  }
  // An end marker before its start gives no flats. Otherwise, with the markers at 100 and 105, the
  // entries 101 to 104 are looked at.
  if (start < 0 || end < start) return entries;
  for (std::int64_t n = start + 1; n < end; ++n)
    if (!is_flat_marker(entry_key(static_cast<std::uint32_t>(n))))
      entries.push_back(static_cast<std::uint32_t>(n));
  return entries;
}

// Both ends are included, and last must come after first or the result is empty. Under Boom's
// rules the run is taken from marked_flats, so it can pass over entries of other kinds and over
// file borders.
std::vector<std::uint32_t> flats_between(std::int64_t first, std::int64_t last) {
  std::vector<std::uint32_t> entries;
  if (first < 0 || last <= first) return entries;
  if (game_engine == Engine::boom) {
    const auto from = std::lower_bound(marked_flats.begin(), marked_flats.end(),
                                       static_cast<std::uint32_t>(first));
    const auto to = std::lower_bound(marked_flats.begin(), marked_flats.end(),
                                     static_cast<std::uint32_t>(last));
    if (from == marked_flats.end() || to == marked_flats.end()) return entries;
    // assign stops before its second iterator, so one is added to take in the flat at last itself.
    entries.assign(from, to + 1);
    return entries;
  }
  // The entries between, where the original executables number flats.
  for (std::int64_t n = first; n <= last; ++n)
    if (flat_in_range(n) && !is_flat_marker(entry_key(static_cast<std::uint32_t>(n))))
      entries.push_back(static_cast<std::uint32_t>(n));
  return entries;
}

// Under Boom's rules this is true of any position, so there it serves only for entries already
// found as flats. Under the original rules the markers themselves are out of range.
bool flat_in_range(std::int64_t n) {
  return game_engine == Engine::boom ||
         (vanilla_flat_range.start >= 0 && n > vanilla_flat_range.start && n < vanilla_flat_range.end);
}

// Swapping with an empty temporary gives the memory back, where clear would keep a vector's
// capacity. Every step also works on empty data, as it may run from fatal_error before anything
// was loaded. Pointers into the directory or the level list are invalid afterwards.
void release_game_data() {
  RecordArray<DirEntry>().swap(game_directory);
  std::vector<std::uint32_t>().swap(file_starts);
  main_file = nullptr;
  std::vector<GameLevel>().swap(game_levels);
  RecordArray<HexenThing>().swap(hexen_things);
  RecordArray<Seg>().swap(seg_block);
  RecordArray<SubSector>().swap(subsector_block);
  RecordArray<Node>().swap(node_block);
  RecordArray<HexenLineDef>().swap(hexen_linedefs);
  lump_index.clear();
  main_lump_index.clear();
  // Reset along with its index; otherwise find_main_entry would search the emptied index and find
  // nothing in WADs loaded later.
  main_lumps_indexed = false;
  flat_index.clear();
  std::vector<std::uint32_t>().swap(marked_flats);
  marked_flats_read = false;
  vanilla_flat_range = FlatRange{};
  std::vector<std::uint32_t>().swap(texture_lump_entries);
  std::vector<std::uint32_t>().swap(open_flat_ranges);
  std::vector<std::uint32_t>().swap(open_colormap_ranges);
  std::vector<std::uint64_t>().swap(colormap_keys);
  std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(marked_spans);
  std::vector<std::uint8_t>().swap(special_name_bits);
}
