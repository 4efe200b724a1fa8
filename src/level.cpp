// Game editions, level titles, and loading one level's records.
#include "level.h"

#include <cstddef>
#include <cstdio>

#include "console.h"
#include "wad.h"

// Decides which episode and mission pairs exist in game_edition, gives their titles and marker
// names, and reads one level's lumps into the shared level object. load_level finds the marker,
// looks for each lump from there on, and renumbers the vertices so that just those named by
// linedefs stay. The sidedef helpers then work on whatever level holds. Titles are looked up
// without a range check, so a pair must be validated first, and level must be emptied between two
// loads.
LevelGeometry level;

// fatal_error releases the level from the start of the process on.
[[maybe_unused]] static const bool level_release_registered =
    (at_fatal_error(RELEASE_LEVEL, free_level), true);

// One row of nine to an episode: E2M5 is at (2 - 1) * 9 + 4 = 13, Command Center.
static const char* const doom_titles[4 * 9] = {
    "Hangar", "Nuclear Plant", "Toxic Refinery", "Command Control", "Phobos Lab",
    "Central Processing", "Computer Station", "Phobos Anomaly", "Military Base",
    "Deimos Anomaly", "Containment Area", "Refinery", "Deimos Lab", "Command Center",
    "Halls of the Damned", "Spawning Vats", "Tower of Babel", "Fortress of Mystery",
    "Hell Keep", "Slough of Despair", "Pandemonium", "House of Pain", "Unholy Cathedral",
    "Mt. Erebus", "Limbo", "Dis", "Warrens",
    "Hell Beneath", "Perfect Hatred", "Sever The Wicked", "Unruly Evil", "They Will Repent",
    "Against Thee Wickedly", "And Hell Followed", "Unto The Cruel", "Fear",
};

static const char* const doom2_titles[32] = {
    "Entryway", "Underhalls", "The Gantlet", "The Focus", "The Waste Tunnels",
    "The Crusher", "Dead Simple", "Tricks and Traps", "The Pit", "Refueling Base",
    "'O' of Destruction!", "The Factory", "Downtown", "The Inmost Dens", "Industrial Zone",
    "Suburbs", "Tenements", "The Courtyard", "The Citadel", "Gotcha!", "Nirvana",
    "The Catacombs", "Barrels o' Fun", "The Chasm", "Bloodfalls", "The Abandoned Mines",
    "Monster Condo", "The Spirit World", "The Living End", "Icon of Sin", "Wolfenstein",
    "Grosse",
};

// The sixth row has titles for three missions, as many as level_range grants episode 6; the third
// of them also serves E4M1 of edition 17.
static const char* const heretic_titles[6 * 9] = {
    "The Docks", "The Dungeons", "The Gatehouse", "The Guard Tower", "The Citadel",
    "The Cathedral", "The Crypts", "Hell's Maw", "The Graveyard",
    "The Crater", "The Lava Pits", "The River of Fire", "The Ice Grotto", "The Catacombs",
    "The Labyrinth", "The Great Hall", "The Portals of Chaos", "The Glacier",
    "The Storehouse", "The Cesspool", "The Confluence", "The Azure Fortress",
    "The Ophidian Lair", "The Halls of Fear", "The Chasm", "D'Sparil's Keep", "The Aquifer",
    "Catafalque", "Blockhouse", "Ambulatory", "Sepulcher", "Great Stair",
    "Halls of the Apostate", "Ramparts of Perdition", "Shattered Bridge", "Mausoleum",
    "Ochre Cliffs", "Rapids", "Quay", "Courtyard", "Hydratyr", "Colonnade", "Foetid Manse",
    "Field of Judgement", "Skein of D'Sparil",
    "Raven's Lair", "The Water Shrine", "American's Legacy", "", "", "", "", "", "",
};

// The episodes of game_edition that the pair may name and the missions of
// the pair's episode; false for an unsupported edition.
struct LevelRange {
  int first_episode, last_episode, last_mission;
};
// The episode matters just to editions 17 and 20, whose last episode is shorter than the others. A
// true result does not accept the episode: in edition 20, episode 7 gets the range 1 to 5 and the
// caller's comparison refuses it.
static bool level_range(std::int16_t episode, LevelRange& range) {
  switch (game_edition) {
    // Levels here have no episode, so 0 is the one value accepted.
    case 2: range = {0, 0, 32}; return true;
    case 0:
    case 16: range = {1, 1, 9}; return true;
    case 1: range = {1, 3, 9}; return true;
    case 4: range = {1, 4, 9}; return true;
    case 17:
      if (episode == 4) range = {4, 4, 1};
      else range = {1, 3, 9};
      return true;
    case 20:
      if (episode == 6) range = {6, 6, 3};
      else range = {1, 5, 9};
      return true;
    default: return false;
  }
}

void validate_level_number(std::int16_t episode, std::int16_t mission) {
  LevelRange range;
  // Must come first: range is left unset for an unsupported edition.
  if (!level_range(episode, range)) fatal_error("unsupported game version (%d)", game_edition);
  if (episode < range.first_episode || episode > range.last_episode)
    fatal_error("invalid or missing game episode number (%d)", episode);
  if (mission < 1 || mission > range.last_mission)
    fatal_error("invalid or missing game mission number (%d)", mission);
}

bool is_level_number(std::int16_t episode, std::int16_t mission) {
  LevelRange range;
  // level_range stands first in the chain because the comparisons may read range only after it
  // returned true.
  return level_range(episode, range) && episode >= range.first_episode &&
         episode <= range.last_episode && mission >= 1 && mission <= range.last_mission;
}

// The pair is used as an index unchecked, so it must already have passed validate_level_number or
// is_level_number.
const char* level_title(std::int16_t episode, std::int16_t mission) {
  if (game_edition == 2) return doom2_titles[mission - 1];
  if (game_edition & 16) {
    // The plain formula would give index 27, Catafalque; this level's title is at 47, American's
    // Legacy.
    if (game_edition == 17 && episode == 4 && mission == 1) return heretic_titles[5 * 9 + 2];
    return heretic_titles[(episode - 1) * 9 + (mission - 1)];
  }
  return doom_titles[(episode - 1) * 9 + (mission - 1)];
}

// The records are read in place: their structs lie exactly as the file's
// records do, fields little-endian, so the bytes go straight from the file
// into the arrays, without a decoding step for every field.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "level records are read in place: a little-endian host is required"
#endif
static_assert(sizeof(Thing) == 10 && offsetof(Thing, flags) == 8, "Thing must match THINGS");
static_assert(sizeof(LineDef) == 14 && offsetof(LineDef, left_sidedef) == 12,
              "LineDef must match LINEDEFS");
// Swapping two texture fields would leave the size at 30, so each field's offset is checked as
// well.
static_assert(sizeof(SideDef) == 30 && offsetof(SideDef, upper_texture) == 4 &&
                  offsetof(SideDef, lower_texture) == 12 &&
                  offsetof(SideDef, normal_texture) == 20 && offsetof(SideDef, sector) == 28,
              "SideDef must match SIDEDEFS");
static_assert(sizeof(Vertex) == 4 && offsetof(Vertex, y) == 2, "Vertex must match VERTEXES");
static_assert(sizeof(Sector) == 26 && offsetof(Sector, floor_flat) == 4 &&
                  offsetof(Sector, ceiling_flat) == 12 && offsetof(Sector, tag) == 24,
              "Sector must match SECTORS");

// Marks of the vertex records that linedefs use: -1 unused, else the new
// number. Vertex numbers are 16-bit, so at most 65536 records can be marked.
static RecordArray<std::int32_t> vertex_marks;

// Number of whole records in a lump; 0 for a missing lump or a negative size.
static std::int64_t record_count(const DirEntry* entry, int record_size) {
  if (entry == nullptr || entry->lump->size < 0) return 0;
  // The division drops an incomplete last record: 10 bytes of 4-byte records count as 2.
  return entry->lump->size / record_size;
}

// Loads every whole record of a lump; a missing lump loads none.
template <typename Record>
static void load_records(const DirEntry* entry, RecordArray<Record>& records) {
  const std::int64_t count = record_count(entry, sizeof(Record));
  // With no records the array is left as it stands, not emptied, so an earlier level's records
  // would remain unless clear_level or free_level ran before.
  if (count > 0) read_lump_records(entry, count, records);
}

static void mark_vertex(std::int16_t number) {
  const std::uint16_t v = static_cast<std::uint16_t>(number);
  // A number past the end of the lump is ignored here; 0 merely means used until load_level
  // assigns the new numbers.
  if (v < vertex_marks.size()) vertex_marks[v] = 0;
}

static std::int16_t renumbered(std::int16_t number) {
  const std::uint16_t v = static_cast<std::uint16_t>(number);
  // A new number above 32767 wraps in the cast, 40000 to -25536, and reads as 40000 again once
  // taken as unsigned.
  if (v < vertex_marks.size() && vertex_marks[v] >= 0)
    return static_cast<std::int16_t>(vertex_marks[v]);
  // A number that the lump lacks stays as it was. It is at least the count of marks, hence still
  // out of range for the shorter vertex array.
  return number;
}

void level_marker_name(std::int16_t episode, std::int16_t mission, char (&name)[16]) {
  if (game_edition == 2) std::snprintf(name, sizeof name, "MAP%02d", mission);
  else std::snprintf(name, sizeof name, "E%dM%d", episode, mission);
}

void load_level(std::int16_t episode, std::int16_t mission) {
  char name[16];
  level_marker_name(episode, mission, name);
  DirEntry* marker = find_entry(merged_directory.data(), name);
  if (marker == nullptr) fatal_error("level data not found");
  level.marker = marker;
  level.title = level_title(episode, mission);

  load_records(find_entry(marker, "THINGS"), level.things);

  const DirEntry* vertex_entry = find_entry(marker, "VERTEXES");
  const std::int64_t vertex_records = record_count(vertex_entry, 4);
  vertex_marks.assign(static_cast<std::size_t>(vertex_records < 65536 ? vertex_records : 65536),
                      -1);

  load_records(find_entry(marker, "LINEDEFS"), level.linedefs);
  for (const LineDef& l : level.linedefs) {
    mark_vertex(l.start_vertex);
    mark_vertex(l.end_vertex);
  }

  load_records(find_entry(marker, "SIDEDEFS"), level.sidedefs);

  std::int64_t used = 0;
  // Each comparison adds 0 or 1. When nothing is used, the vertex lump is not read and the
  // linedefs keep their numbers.
  for (std::int32_t mark : vertex_marks) used += mark >= 0;
  if (used > 0) {
    // Records past the last markable one are never kept, so they are not
    // read. The used ones move to the front, in lump order.
    read_lump_records(vertex_entry, static_cast<std::int64_t>(vertex_marks.size()), level.vertices);
    // next never passes i, so a record is copied forward before anything can overwrite it.
    std::size_t next = 0;
    for (std::size_t i = 0; i < vertex_marks.size(); ++i)
      if (vertex_marks[i] >= 0) level.vertices[next++] = level.vertices[i];
    level.vertices.resize(next);
    // Counts in the same order as the copy above, so a mark becomes the place its vertex moved to:
    // used vertices 2, 5 and 9 become 0, 1 and 2.
    std::int32_t number = 0;
    for (std::int32_t& mark : vertex_marks)
      if (mark >= 0) mark = number++;
    for (LineDef& l : level.linedefs) {
      l.start_vertex = renumbered(l.start_vertex);
      l.end_vertex = renumbered(l.end_vertex);
    }
  }
  RecordArray<std::int32_t>().swap(vertex_marks);

  load_records(find_entry(marker, "SECTORS"), level.sectors);
}

void free_level() {
  level = LevelGeometry{};
  // A fatal error in the middle of load_level can leave the marks allocated, so they are released
  // here too.
  RecordArray<std::int32_t>().swap(vertex_marks);
}

// Without a branch on each field's first byte: which fields are "-" is as
// good as random on a large level, and a mispredicted branch on each cost
// more than the gathering.
std::size_t named_wall_fields(std::size_t first, std::uint32_t* codes) {
  const std::size_t count = level.sidedefs.size();
  // Subtracting first avoids an overflow in first + wall_field_block, but needs first to be no
  // greater than count. With 2500 sidedefs, the block from 2048 ends at 2500.
  const std::size_t end = count - first < wall_field_block ? count : first + wall_field_block;
  std::size_t n = 0;
  for (std::size_t i = first; i < end; ++i) {
    const SideDef& side = level.sidedefs[i];
    const std::uint32_t number = static_cast<std::uint32_t>(i) << 2;
    // The code is stored regardless, and n advances only if the field names a texture; otherwise
    // the next store overwrites it. Sidedef 5 gives 20, 21 and 22.
    codes[n] = number;
    n += side.upper_texture[0] != '-';
    codes[n] = number | 1;
    n += side.lower_texture[0] != '-';
    codes[n] = number | 2;
    n += side.normal_texture[0] != '-';
  }
  return n;
}

void map_sidedefs_to_linedefs(RecordArray<std::int32_t>& table) {
  const std::size_t sides = level.sidedefs.size() < 0xFFFF ? level.sidedefs.size() : 0xFFFF;
  table.assign(sides, 0);
  const std::int32_t count = static_cast<std::int32_t>(level.linedefs.size());
  for (std::int32_t i = 0; i < count; ++i) {
    const LineDef& line = level.linedefs[static_cast<std::size_t>(i)];
    const std::uint16_t right = static_cast<std::uint16_t>(line.right_sidedef);
    const std::uint16_t left = static_cast<std::uint16_t>(line.left_sidedef);
    // The bound also drops 65535, since sides is at most that. Testing for 0 keeps the first
    // linedef, and i + 1 keeps linedef 0 apart from none: linedef 7 gives 8 for its right side, -8
    // for its left.
    if (right < sides && table[right] == 0) table[right] = i + 1;
    if (left < sides && table[left] == 0) table[left] = ~i;
  }
}

// The vertex marks need no clearing here, as load_level gives them up itself before it returns.
void clear_level() {
  level.marker = nullptr;
  level.title = nullptr;
  level.things.clear();
  level.linedefs.clear();
  level.sidedefs.clear();
  level.vertices.clear();
  level.sectors.clear();
}
