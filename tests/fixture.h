// Builds WAD files from readable descriptions, with its own little-endian encoder.
#ifndef KARVEL_TESTS_FIXTURE_H
#define KARVEL_TESTS_FIXTURE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

std::string le16(int value);
std::string le32(std::int64_t value);
// An 8-byte name field: the text cut to 8 bytes, NUL-padded.
std::string name8(const std::string& name);

struct Lump {
  std::string name;  // written with name8
  std::string data;
};

// A whole WAD: 12-byte header, the lumps' data back to back, then the directory.
std::string wad_bytes(const std::string& type, const std::vector<Lump>& lumps);
void write_wad(const std::filesystem::path& path, const std::string& type,
               const std::vector<Lump>& lumps);

// A raw header, for damaged files.
std::string wad_header(const std::string& type, std::int64_t count, std::int64_t offset);
// A raw 16-byte directory entry.
std::string dir_entry(std::int64_t offset, std::int64_t size, const std::string& name);

struct ThingRec { int x, y, angle, type, flags; };
struct LineDefRec { int start_vertex, end_vertex, flags, special, tag, right_sidedef, left_sidedef; };
struct SideDefRec { int x_offset, y_offset; std::string upper, lower, normal; int sector; };
struct VertexRec { int x, y; };
struct SectorRec { int floor_height, ceiling_height; std::string floor_flat, ceiling_flat; int light_level, special, tag; };

std::string things(const std::vector<ThingRec>& records);
std::string linedefs(const std::vector<LineDefRec>& records);
std::string sidedefs(const std::vector<SideDefRec>& records);
std::string vertexes(const std::vector<VertexRec>& records);
std::string sectors(const std::vector<SectorRec>& records);

struct LevelDesc {
  std::vector<ThingRec> things;
  std::vector<LineDefRec> linedefs;
  std::vector<SideDefRec> sidedefs;
  std::vector<VertexRec> vertexes;
  std::vector<SectorRec> sectors;
};

// The nodes that a node builder would make at the least for the linedefs:
// a seg on each side that has a sidedef (the right side always), subsectors
// of them in order, and the nodes that join the subsectors.
struct LevelNodes {
  std::string segs, ssectors, nodes;
};
LevelNodes level_nodes(const std::vector<LineDefRec>& lines);

// A level block as the games store it: the marker and its ten lumps
// (THINGS LINEDEFS SIDEDEFS VERTEXES SEGS SSECTORS NODES SECTORS REJECT
// BLOCKMAP), the nodes as level_nodes makes them.
std::vector<Lump> level_lumps(const std::string& marker, const LevelDesc& level);

// One room: one sector, one sidedef (wall as its middle texture), one
// linedef, two vertices and a thing; flat on floor and ceiling.
LevelDesc room(const std::string& wall, const std::string& flat);

// Names crafted so that a name index whose slot is picked from the key alone
// starts every probe at slot 0: the key's mixed value has a top half of 0,
// which scales to slot 0 in a table of any size. Each is 8 bytes without a NUL
// or a lower-case letter (so upper-casing keeps it) and does not begin with
// '-'. The rules: the key times 0x9E3779B97F4A7C15, the index's slot rule
// before it was seeded; and today's rule, the key times an odd number, with
// one fixed multiplier where a run draws one at random.
enum class CraftedAgainst { multiplier, fixed_seed };
std::vector<std::string> crafted_names(std::size_t count, CraftedAgainst rule);
// The name whose 8 bytes are the key's, its lowest byte first, where it is
// one that crafted_names may give; else the empty string.
std::string crafted_name_of(std::uint64_t key);
// As many distinct names of 8 random letters and digits, the same on every run.
std::vector<std::string> random_names(std::size_t count);

// A TEXTURE1 or TEXTURE2 lump: the count, the offset table, then a record for
// each name (64 by 128, one patch, patch 0 at 0, 0), in the order given.
std::string texture_lump(const std::vector<std::string>& names);

// A TEXTURE1 or TEXTURE2 lump whose textures name the patches given, by
// their PNAMES numbers; and a PNAMES lump of the names given.
std::string texture_lump_of(const std::vector<std::pair<std::string, std::vector<int>>>& textures);
std::string pnames_of(const std::vector<std::string>& names);

// Flats between markers: start, a small lump for each name, end (the flats'
// pixels are never read).
std::vector<Lump> flat_lumps(const std::vector<std::string>& names,
                             const std::string& start = "F_START",
                             const std::string& end = "F_END");

// The game a fixture's main WAD stands for: the shareware, registered or
// Ultimate DOOM, DOOM II, Heretic.
enum class FixtureGame { doom1, doom, ultimate, doom2, heretic };
// The wall textures that the engine looks up whatever the levels use: every
// sky of the game and both textures of each of its switches. A fixture's
// TEXTURE1 names them beside its own, so that it stops no engine.
std::vector<std::string> engine_textures(FixtureGame game);
// A picture (a patch) of that many columns, 128 high, each column empty.
std::string picture(int width);
// PNAMES naming the one patch that texture_lump's records use, and its lump,
// a picture 64 wide.
std::vector<Lump> patch_lumps();

// Appends b's lumps to a.
std::vector<Lump> operator+(std::vector<Lump> a, const std::vector<Lump>& b);

#endif
