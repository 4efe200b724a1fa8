// Small valid WADs for the fuzz target, from descriptions.
#include "seeds.h"

#include "fixture.h"

namespace {

// A square room with a two-sided line across it and a vertex that no line
// uses; the names cover 8 characters, lower case and the "-" of no texture.
LevelDesc square_room(const std::string& wall, const std::string& other) {
  LevelDesc d;
  d.vertexes = {{0, 0}, {128, 0}, {128, 128}, {0, 128}, {-64, -64}};
  d.linedefs = {
      {0, 1, 1, 0, 0, 0, -1}, {1, 2, 1, 0, 0, 1, -1}, {2, 3, 1, 0, 0, 2, -1},
      {3, 0, 1, 0, 0, 3, -1}, {0, 2, 4, 0, 0, 4, 5},
  };
  d.sidedefs = {
      {0, 0, "-", "-", wall, 0},    {0, 0, "-", "-", wall, 0},
      {0, 0, "-", "-", other, 0},   {0, 0, "-", "-", "startan3", 1},
      {0, 0, wall, other, "-", 0},  {8, 8, other, wall, "COMPSTA1", 1},
  };
  d.sectors = {{0, 128, "FLOOR4_8", "CEIL3_5", 160, 0, 0},
               {16, 96, "NUKAGE1", "FLOOR4_8", 128, 9, 2}};
  d.things = {{32, 32, 90, 1, 7}, {96, 96, 0, 3004, 7}};
  return d;
}

// The room with a linedef of special 242 naming colormaps and one of 260
// naming a translucency map, each on its front side.
LevelDesc specials_room() {
  LevelDesc d = square_room("STARTAN3", "DOOR3");
  d.linedefs[0].special = 242;
  d.linedefs[1].special = 260;
  d.sidedefs[0] = {0, 0, "WATERMAP", "MYMAP", "colormap", 0};
  d.sidedefs[1] = {0, 0, "-", "-", "MYTRAN", 0};
  d.sectors[1].floor_flat = "NUKAGE3";
  return d;
}

}  // namespace

// The texture definitions and flats of the main WADs, for karvel-check;
// karvel reads none of them.
std::vector<Lump> definitions() {
  return std::vector<Lump>{{"TEXTURE1", texture_lump({"AASHITTY", "STARTAN3", "DOOR3", "BROWN1"})},
                           {"TEXTURE2", texture_lump({"BRONZE1", "metal"})}} +
         patch_lumps() + flat_lumps({"FLOOR4_8", "CEIL3_5", "NUKAGE1", "F_SKY1"});
}

std::string fuzz_main_wad(bool doom2) {
  if (doom2)
    return wad_bytes("IWAD", definitions() + level_lumps("MAP01", square_room("BRONZE1", "METAL")) +
                                 std::vector<Lump>{{"MAP29", ""}});
  return wad_bytes("IWAD", level_lumps("E1M1", square_room("STARTAN3", "DOOR3")) +
                               level_lumps("E1M2", square_room("BROWN1", "SUPPORT2")) +
                               definitions() + std::vector<Lump>{{"PLAYPAL", "pal"}});
}

std::vector<FuzzSeed> fuzz_seeds() {
  return {
      {"doom.wad", fuzz_main_wad(false)},
      {"doom2.wad", fuzz_main_wad(true)},
      {"patch.wad",
       wad_bytes("PWAD", level_lumps("E1M1", square_room("BIGDOOR1", "LITE3")) +
                             std::vector<Lump>{{"NEWENTRY", "new"},
                                               {"E1M3", ""},
                                               {"THINGS", things({{0, 0, 0, 1, 7}})}})},
      {"patch2.wad", wad_bytes("PWAD", level_lumps("MAP01", square_room("ZZWOLF1", "ASHWALL")) +
                                           std::vector<Lump>{{"MAPINFO", "x"}})},
      {"textures.wad",
       wad_bytes("PWAD", std::vector<Lump>{{"TEXTURE1", texture_lump({"AASHITTY", "BIGDOOR1"})},
                                           {"TEXTURE2", texture_lump({"LITE3"})}} +
                             flat_lumps({"FLAT14", "nukage1"}, "FF_START", "FF_END") +
                             level_lumps("E1M1", square_room("BIGDOOR1", "LITE3")))},
      // Boom's tables, a Hexen-format level and a UDMF one.
      {"boom.wad",
       wad_bytes("PWAD",
                 std::vector<Lump>{
                     {"SWITCHES", name8("SW1BRN1") + std::string(1, '\0') + name8("SW2BRN1") +
                                      std::string(1, '\0') + le16(1) + std::string(20, '\0')},
                     {"ANIMATED", std::string(1, '\1') + name8("DOOR3") + std::string(1, '\0') +
                                      name8("STARTAN3") + std::string(1, '\0') + le32(8) + "\xFF"},
                     {"PNAMES", le32(2) + name8("WALLPAT") + name8("DOOR3")}} +
                     level_lumps("E1M1", square_room("DOOR3", "STARTAN3")) +
                     std::vector<Lump>{{"BEHAVIOR", std::string(16, '\0')},
                                       {"E1M2", ""},
                                       {"TEXTMAP", "namespace=\"doom\";"},
                                       {"ENDMAP", ""}})},
      // Boom's specials 242 and 260 beside a colormap range and a lump too
      // small for a translucency map, a flat animation into this file's
      // flats, ranges left open.
      {"families.wad",
       wad_bytes("PWAD",
                 std::vector<Lump>{{"C_START", ""}, {"MYMAP", "map"}, {"C_END", ""}, {"MYTRAN", "tran"}} +
                     flat_lumps({"NUKAGE3"}, "FF_START", "FF_END") +
                     level_lumps("E1M1", specials_room()) +
                     std::vector<Lump>{{"C_START", ""}, {"FF_START", ""}})},
      {"heretic.wad", wad_bytes("IWAD", level_lumps("E1M1", square_room("GRSTNPB", "CHAINSD")) +
                                            std::vector<Lump>{{"E2M9", ""}, {"M_HTIC", ""}})},
  };
}
