// Game editions, level titles, and loading one level's records.
#include "level.h"

#include <cstdio>
#include <cstring>

#include "app.h"
#include "wad.h"

LevelGeometry level;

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

void validate_level_number(std::int16_t episode, std::int16_t mission) {
  if (game_edition == 2) {
    if (episode != 0) fatal_error("invalid or missing game episode number (%d)", episode);
    if (mission < 1 || mission > 32)
      fatal_error("invalid or missing game mission number (%d)", mission);
    return;
  }
  int highest_episode;  // 0: no episode test
  int highest_mission;
  switch (game_edition) {
    case 0:
    case 16: highest_episode = 1; highest_mission = 9; break;
    case 1: highest_episode = 3; highest_mission = 9; break;
    case 4: highest_episode = 4; highest_mission = 9; break;
    case 17:
      if (episode == 4) { highest_episode = 0; highest_mission = 1; }
      else { highest_episode = 3; highest_mission = 9; }
      break;
    case 20:
      if (episode == 6) { highest_episode = 0; highest_mission = 3; }
      else { highest_episode = 5; highest_mission = 9; }
      break;
    default: fatal_error("unsupported game version (%d)", game_edition);
  }
  if (highest_episode != 0 && (episode < 1 || episode > highest_episode))
    fatal_error("invalid or missing game episode number (%d)", episode);
  if (mission < 1 || mission > highest_mission)
    fatal_error("invalid or missing game mission number (%d)", mission);
}

const char* level_title(std::int16_t episode, std::int16_t mission) {
  if (game_edition == 2) return doom2_titles[mission - 1];
  if (game_edition & 16) {
    if (game_edition == 17 && episode == 4 && mission == 1) return heretic_titles[5 * 9 + 2];
    return heretic_titles[(episode - 1) * 9 + (mission - 1)];
  }
  return doom_titles[(episode - 1) * 9 + (mission - 1)];
}

static std::int16_t get_le16(const unsigned char* p) {
  return static_cast<std::int16_t>(p[0] | p[1] << 8);
}

// Marks of the vertex records that linedefs use: -1 unused, else the new
// number. Vertex numbers are 16-bit, so at most 65536 records can be marked.
static std::vector<std::int32_t> vertex_marks;

// Number of whole records in a lump; 0 for a missing lump or a negative size.
static std::int64_t record_count(const DirEntry* entry, int record_size) {
  if (entry == nullptr || entry->lump.size < 0) return 0;
  return entry->lump.size / record_size;
}

// Records are read in blocks of up to 4096, each decoded field by field.
static unsigned char record_buffer[4096 * 30];

// Seeks to the lump and hands each of its first count records to decode;
// ends the program when those records do not lie wholly inside the file.
// Only they must: a partial last record is never read.
template <typename Decode>
static void read_records(const DirEntry* entry, std::int64_t count, int record_size,
                         Decode decode) {
  WadFile* wad = entry->file;
  if (!wad_extent_ok(wad, entry->lump.offset, count * record_size))
    fatal_error("error reading from \"%s\"", wad->path);
  wad_seek(wad, entry->lump.offset);
  const std::int64_t per_chunk = static_cast<std::int64_t>(sizeof record_buffer) / record_size;
  for (std::int64_t done = 0; done < count;) {
    const std::int64_t n = count - done < per_chunk ? count - done : per_chunk;
    wad_read(wad, record_buffer, static_cast<std::int32_t>(n * record_size));
    for (std::int64_t i = 0; i < n; ++i) decode(done + i, record_buffer + i * record_size);
    done += n;
  }
}

// Loads every whole record of a lump into records. The lump's extent is
// checked before the array is obtained, and the array is in the level before
// anything is read into it, so a failure leaves it reachable by free_level.
template <typename Record, typename Decode>
static void load_records(const DirEntry* entry, int record_size, std::vector<Record>& records,
                         Decode decode) {
  const std::int64_t count = record_count(entry, record_size);
  if (count <= 0) return;
  if (!wad_extent_ok(entry->file, entry->lump.offset, count * record_size))
    fatal_error("error reading from \"%s\"", entry->file->path);
  records.resize(static_cast<std::size_t>(count));
  read_records(entry, count, record_size, [&records, &decode](std::int64_t i, const unsigned char* p) {
    decode(records[static_cast<std::size_t>(i)], p);
  });
}

static void mark_vertex(std::int16_t number) {
  const std::uint16_t v = static_cast<std::uint16_t>(number);
  if (v < vertex_marks.size()) vertex_marks[v] = 0;
}

static std::int16_t renumbered(std::int16_t number) {
  const std::uint16_t v = static_cast<std::uint16_t>(number);
  if (v < vertex_marks.size() && vertex_marks[v] >= 0)
    return static_cast<std::int16_t>(vertex_marks[v]);
  return number;
}

void load_level(std::int16_t episode, std::int16_t mission) {
  char name[16];
  if (game_edition == 2) std::snprintf(name, sizeof name, "MAP%02d", mission);
  else std::snprintf(name, sizeof name, "E%dM%d", episode, mission);
  DirEntry* marker = find_entry(merged_directory, name);
  if (marker == nullptr) fatal_error("level data not found");
  level.marker = marker;
  level.title = level_title(episode, mission);

  load_records(find_entry(marker, "THINGS"), 10, level.things,
               [](Thing& t, const unsigned char* p) {
                 t.x = get_le16(p);
                 t.y = get_le16(p + 2);
                 t.angle = get_le16(p + 4);
                 t.type = get_le16(p + 6);
                 t.flags = get_le16(p + 8);
               });

  const DirEntry* vertex_entry = find_entry(marker, "VERTEXES");
  const std::int64_t vertex_records = record_count(vertex_entry, 4);
  vertex_marks.assign(static_cast<std::size_t>(vertex_records < 65536 ? vertex_records : 65536),
                      -1);

  load_records(find_entry(marker, "LINEDEFS"), 14, level.linedefs,
               [](LineDef& l, const unsigned char* p) {
                 l.start_vertex = get_le16(p);
                 mark_vertex(l.start_vertex);
                 l.end_vertex = get_le16(p + 2);
                 mark_vertex(l.end_vertex);
                 l.flags = get_le16(p + 4);
                 l.special = get_le16(p + 6);
                 l.tag = get_le16(p + 8);
                 l.right_sidedef = get_le16(p + 10);
                 l.left_sidedef = get_le16(p + 12);
               });

  load_records(find_entry(marker, "SIDEDEFS"), 30, level.sidedefs,
               [](SideDef& s, const unsigned char* p) {
                 s.x_offset = get_le16(p);
                 s.y_offset = get_le16(p + 2);
                 std::memcpy(s.upper_texture, p + 4, 8);
                 std::memcpy(s.lower_texture, p + 12, 8);
                 std::memcpy(s.normal_texture, p + 20, 8);
                 s.sector = get_le16(p + 28);
               });

  std::int64_t used = 0;
  for (std::int32_t mark : vertex_marks) used += mark >= 0;
  if (used > 0) {
    level.vertices.resize(static_cast<std::size_t>(used));
    std::size_t next = 0;
    // Records past the last markable one are never kept, so they are not read.
    read_records(vertex_entry, static_cast<std::int64_t>(vertex_marks.size()), 4,
                 [&next](std::int64_t i, const unsigned char* p) {
                   if (vertex_marks[static_cast<std::size_t>(i)] < 0) return;
                   level.vertices[next].x = get_le16(p);
                   level.vertices[next].y = get_le16(p + 2);
                   ++next;
                 });
    std::int32_t number = 0;
    for (std::int32_t& mark : vertex_marks)
      if (mark >= 0) mark = number++;
    for (LineDef& l : level.linedefs) {
      l.start_vertex = renumbered(l.start_vertex);
      l.end_vertex = renumbered(l.end_vertex);
    }
  }
  std::vector<std::int32_t>().swap(vertex_marks);

  load_records(find_entry(marker, "SECTORS"), 26, level.sectors,
               [](Sector& s, const unsigned char* p) {
                 s.floor_height = get_le16(p);
                 s.ceiling_height = get_le16(p + 2);
                 std::memcpy(s.floor_flat, p + 4, 8);
                 std::memcpy(s.ceiling_flat, p + 12, 8);
                 s.light_level = get_le16(p + 20);
                 s.special = get_le16(p + 22);
                 s.tag = get_le16(p + 24);
               });
}

void free_level() {
  level = LevelGeometry{};
  std::vector<std::int32_t>().swap(vertex_marks);
}
