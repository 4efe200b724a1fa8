// karvel-check under each family's rules where its ports part ways: Boom's
// specials that name colormaps and translucency maps, the ranges that a file
// leaves open, an animation through two files' flats, and Crispy Doom's
// ANIMATED and texture numbers under vanilla.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check_support.h"
#include "fixture.h"
#include "support.h"

namespace {

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// DOOM II's main WAD: TEXTURE1 with the animation BLODGR1 to BLODGR4 and what
// the engine asks for, a COLORMAP, flats with NUKAGE1 to NUKAGE3 after
// FLOOR4_8, and the levels given (MAP29 for the edition).
std::vector<std::string> main_textures() {
  return plus({"AASHITTY", "STARTAN3", "BLODGR1", "BLODGR2", "BLODGR3", "BLODGR4"},
              engine_textures(FixtureGame::doom2));
}
std::vector<Lump> main_lumps(const std::vector<Lump>& levels,
                             const std::vector<std::string>& textures = main_textures()) {
  return std::vector<Lump>{{"COLORMAP", std::string(8704, '\0')},
                           {"TEXTURE1", texture_lump(textures)}} +
         patch_lumps() + flat_lumps({"FLOOR4_8", "F_SKY1", "NUKAGE1", "NUKAGE2", "NUKAGE3"}) + levels +
         level_lumps("MAP29", room("STARTAN3", "FLOOR4_8"));
}

// One sector; each linedef one-sided on a sidedef of its own unless it says
// otherwise.
LevelDesc lines_level(const std::vector<LineDefRec>& lines, const std::vector<SideDefRec>& sides) {
  LevelDesc d;
  d.things = {{32, 32, 90, 1, 7}};
  d.linedefs = lines;
  d.sidedefs = sides;
  d.vertexes = {{0, 0}, {64, 0}};
  d.sectors = {{0, 128, "FLOOR4_8", "FLOOR4_8", 160, 0, 0}};
  return d;
}

// "MAP01 sidedef 3 (linedef 2, back) upper: unknown wall texture "NAME"".
std::string unknown(int sidedef, int linedef, const std::string& side, const std::string& position,
                    const std::string& name) {
  return "MAP01 sidedef " + std::to_string(sidedef) + " (linedef " + std::to_string(linedef) + ", " +
         side + ") " + position + ": unknown wall texture \"" + name + "\"\n";
}

TEST(CheckFamilies, BoomSpecialsNameColormapsAndTranslucencyMaps) {
  TempDir dir;
  // Linedef by linedef: what its special reads on which side.
  const LevelDesc level = lines_level(
      {
          {0, 1, 1, 242, 9, 0, -1},   // 0: the ports' own and a file's colormaps
          {0, 1, 1, 242, 9, 1, -1},   // 1: a flat's name is no colormap
          {0, 1, 4, 242, 9, 2, 3},    // 2: the back side is read for textures
          {0, 1, 1, 260, 0, 4, -1},   // 3: TRANMAP, a lump of 65536 bytes
          {0, 1, 1, 260, 0, 5, -1},   // 4: one of 100 bytes is no map
          {0, 1, 1, 260, 0, 6, -1},   // 5: one among the flats is none either
          {0, 1, 1, 260, 0, 7, -1},   // 6: 260 reads the normal name alone
          {0, 1, 1, 0, 0, 8, -1},     // 7: no special
          {0, 1, 1, 0, 0, 0, -1},     // 8: sidedef 0 again, of no special
          {0, 1, 1, 242, 9, 900, -1}, // 9: a sidedef that does not exist
      },
      {
          {0, 0, "WATERMAP", "colormap", "mymap", 0},
          {0, 0, "FWATER1", "watermap", "-", 0},
          {0, 0, "-", "-", "STARTAN3", 0},
          {0, 0, "WATERMAP", "-", "-", 0},
          {0, 0, "-", "-", "tranmap", 0},
          {0, 0, "-", "-", "SMALLTR", 0},
          {0, 0, "-", "-", "FLATTR", 0},
          {0, 0, "TRANMAP", "-", "BIGTR", 0},
          {0, 0, "WATERMAP", "-", "-", 0},
      });
  write_wad(dir / "doom2.wad", "IWAD", main_lumps({}));
  write_wad(dir / "level.wad", "PWAD",
            std::vector<Lump>{{"C_START", ""}, {"MYMAP", std::string(8704, '\0')}, {"C_END", ""},
                              {"BIGTR", std::string(65536, '\0')},
                              {"SMALLTR", std::string(100, '\0')},
                              {"FF_START", ""}, {"FLATTR", std::string(65536, '\0')}, {"FF_END", ""}} +
                level_lumps("MAP01", level));
  // A Hexen-format level's specials are Hexen's: its names are textures.
  std::vector<Lump> hexen = level_lumps("MAP01", lines_level({{0, 1, 1, 242, 9, 0, -1}},
                                                             {{0, 0, "-", "-", "WATERMAP", 0}}));
  hexen[2].data = le16(0) + le16(1) + le16(1) + std::string(1, '\xF2') + std::string(5, '\0') +
                  le16(0) + le16(-1);
  // Its player 1 start as Hexen stores a thing: id, x, y, height, angle,
  // type, flags, special and its five arguments.
  hexen[1].data = le16(0) + le16(32) + le16(32) + le16(0) + le16(90) + le16(1) + le16(7) +
                  std::string(6, '\0');
  hexen.push_back({"BEHAVIOR", std::string(16, '\0')});
  write_wad(dir / "hexen.wad", "PWAD", hexen);

  const std::string boom = unknown(1, 1, "front", "upper", "FWATER1") +
                           unknown(3, 2, "back", "upper", "WATERMAP") +
                           unknown(5, 4, "front", "normal", "SMALLTR") +
                           unknown(6, 5, "front", "normal", "FLATTR") +
                           unknown(7, 6, "front", "upper", "TRANMAP") +
                           unknown(8, 7, "front", "upper", "WATERMAP");
  const std::string vanilla =
      unknown(0, 0, "front", "upper", "WATERMAP") + unknown(0, 0, "front", "lower", "colormap") +
      unknown(0, 0, "front", "normal", "mymap") + unknown(1, 1, "front", "upper", "FWATER1") +
      unknown(1, 1, "front", "lower", "watermap") + unknown(3, 2, "back", "upper", "WATERMAP") +
      unknown(4, 3, "front", "normal", "tranmap") + unknown(5, 4, "front", "normal", "SMALLTR") +
      unknown(6, 5, "front", "normal", "FLATTR") + unknown(7, 6, "front", "upper", "TRANMAP") +
      unknown(7, 6, "front", "normal", "BIGTR") + unknown(8, 7, "front", "upper", "WATERMAP");
  const std::string broken = "MAP01 linedef 9: right sidedef 900 does not exist (the level has 9)\n";
  // +ship: the names upper-cased, each once.
  std::string ship_boom, ship_vanilla;
  for (const char* n : {"FLATTR", "FWATER1", "SMALLTR", "TRANMAP", "WATERMAP"})
    ship_boom += std::string("texture ") + n + "\n";
  for (const char* n : {"BIGTR", "COLORMAP", "FLATTR", "FWATER1", "MYMAP", "SMALLTR", "TRANMAP", "WATERMAP"})
    ship_vanilla += std::string("texture ") + n + "\n";
  expect_checks(dir, {
      {{"-w", "doom2.wad", "-pw", "level.wad", "-engine", "boom", "-m", "1"}, broken + boom, "", 1},
      {{"-w", "doom2.wad", "-pw", "level.wad", "-m", "1"}, broken + vanilla, "", 1},
      {{"-w", "doom2.wad", "-pw", "level.wad", "-engine", "boom", "-m", "1", "+ship", "-f"},
       ship_boom, "", 0},
      {{"-w", "doom2.wad", "-pw", "level.wad", "-m", "1", "+ship", "-f"}, ship_vanilla, "", 0},
      {{"-w", "doom2.wad", "-pw", "hexen.wad", "-engine", "boom", "-m", "1"},
       "MAP01 level: Hexen's format (a BEHAVIOR lump), which Woof does not read (dsda-doom does)\n" +
           unknown(0, 0, "front", "normal", "WATERMAP"),
       "", 1},
  });
}

// Boom's ports stop at start on a range that its file leaves open: the
// range swallows the rest of the file. The original executables know no
// C_START, and their one flat range has a rule of its own.
TEST(CheckFamilies, RangesLeftOpen) {
  const std::string ff_start = "flat range: no F_END or FF_END after \"FF_START\"\n";
  const std::string f_start = "flat range: no F_END or FF_END after \"F_START\"\n";
  const std::string c_start = "colormap range: no C_END after \"C_START\"\n";
  struct Case {
    const char* what;
    std::vector<std::vector<Lump>> patches;  // the patch WADs, in order
    std::string boom;
  };
  const Lump flat = {"MYFLAT", std::string(4096, '\0')};
  const Case cases[] = {
      {"FF_START open", {{{"FF_START", ""}, flat}}, ff_start},
      {"F_START open", {{{"F_START", ""}, flat}}, f_start},
      {"ended by the other end marker", {{{"FF_START", ""}, flat, {"F_END", ""}}}, ""},
      {"the second range open", {{{"FF_START", ""}, flat, {"FF_END", ""}, {"FF_START", ""}}}, ff_start},
      {"the first start of the open range named", {{{"F_START", ""}, {"FF_START", ""}, flat}}, f_start},
      {"an end alone", {{flat, {"FF_END", ""}}}, ""},
      {"an end in the next file ends nothing", {{{"FF_START", ""}, flat}, {{"FF_END", ""}}}, ff_start},
      {"C_START open", {{{"C_START", ""}, {"MYMAP", ""}}}, c_start},
      {"C_END before C_START", {{{"C_END", ""}, {"C_START", ""}}}, c_start},
      {"a colormap range", {{{"C_START", ""}, {"MYMAP", ""}, {"C_END", ""}}}, ""},
      {"both, each its own file", {{{"C_START", ""}}, {{"FF_START", ""}}}, c_start + ff_start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_wad(dir / "doom2.wad", "IWAD", main_lumps(level_lumps("MAP01", room("STARTAN3", "FLOOR4_8"))));
    std::vector<std::string> boom = {"-w", "doom2.wad", "-engine", "boom"};
    for (std::size_t i = 0; i < c.patches.size(); ++i) {
      const std::string name = "p" + std::to_string(i) + ".wad";
      write_wad(dir / name, "PWAD", c.patches[i]);
      boom.insert(boom.end(), {"-pw", name});
    }
    std::vector<std::string> flats_only = boom, texts_only = boom;
    flats_only.push_back("-t");
    texts_only.push_back("-f");
    const auto only = [&c](const std::string& kind) {
      std::string kept;
      for (std::size_t at = 0; at < c.boom.size();) {
        const std::size_t end = c.boom.find('\n', at) + 1;
        if (c.boom.compare(at, kind.size(), kind) == 0) kept += c.boom.substr(at, end - at);
        at = end;
      }
      return kept;
    };
    expect_checks(dir, {{boom, c.boom, "", c.boom.empty() ? 0 : 1},
                        {flats_only, only("flat"), "", only("flat").empty() ? 0 : 1},
                        {texts_only, only("colormap"), "", only("colormap").empty() ? 0 : 1}});
  }

  // The main WAD's own range too; vanilla's rule stays its own.
  TempDir dir;
  std::vector<Lump> open_main;
  for (const Lump& l : main_lumps(level_lumps("MAP01", room("STARTAN3", "FLOOR4_8"))))
    if (l.name != "F_END") open_main.push_back(l);
  write_wad(dir / "doom2.wad", "IWAD", open_main);
  write_wad(dir / "colormaps.wad", "PWAD", {{"C_START", ""}, {"MYMAP", ""}});
  expect_checks(dir, {
      {{"-w", "doom2.wad", "-engine", "boom"}, f_start, "", 1},
      {{"-w", "doom2.wad", "-m", "1"},
       "flat range: no F_END lump\n"
       "sky flat: flat outside F_START to F_END \"F_SKY1\"\n"
       "animation \"NUKAGE1\" to \"NUKAGE3\": flat outside F_START to F_END \"NUKAGE1\"\n"
       "MAP01 sector 0 floor: flat outside F_START to F_END \"FLOOR4_8\"\n"
       "MAP01 sector 0 ceiling: flat outside F_START to F_END \"FLOOR4_8\"\n",
       "", 1},
      {{"-w", "doom2.wad", "-pw", "colormaps.wad", "-f"}, "", "", 0},
  });
}

// Under Boom's rules an animation whose first frame is the main WAD's flat
// and whose last is a patch WAD's runs through the flats between the files:
// Woof crashes when it draws a flat of it, whichever a level uses.
TEST(CheckFamilies, AnAnimationThroughTwoFilesFlats) {
  const std::string across =
      "animation \"NUKAGE1\" to \"NUKAGE3\": frames through another file's flats \"NUKAGE3\"\n";
  struct Case {
    const char* what;
    std::vector<Lump> patch;
    std::string used;  // the flat of the level's floor and ceiling
    std::string boom;
  };
  const Lump nukage3 = {"NUKAGE3", std::string(4096, '\0')};
  const Case cases[] = {
      {"a frame between the two drawn", flat_lumps({"NUKAGE3"}, "FF_START", "FF_END"), "NUKAGE2",
       across},
      {"the last frame drawn", flat_lumps({"NUKAGE3"}, "FF_START", "FF_END"), "NUKAGE3",
       across},
      {"no flat of it drawn", flat_lumps({"NUKAGE3"}, "FF_START", "FF_END"), "FLOOR4_8", ""},
      {"between F_START and F_END", flat_lumps({"NUKAGE2", "NUKAGE3"}), "NUKAGE1", across},
      {"every frame replaced", flat_lumps({"NUKAGE1", "NUKAGE2", "NUKAGE3"}, "FF_START", "FF_END"),
       "NUKAGE1", ""},
      {"the patch WAD's own animation",
       flat_lumps({"MYFLAT1", "MYFLAT2"}, "FF_START", "FF_END") +
           std::vector<Lump>{{"ANIMATED", std::string(1, '\0') + name8("MYFLAT2") + std::string(1, '\0') +
                                              name8("MYFLAT1") + std::string(1, '\0') + le32(8) + "\xFF"}},
       "MYFLAT1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_wad(dir / "doom2.wad", "IWAD", main_lumps({}));
    write_wad(dir / "patch.wad", "PWAD", c.patch + level_lumps("MAP01", room("STARTAN3", c.used)));
    expect_checks(dir, {{{"-w", "doom2.wad", "-pw", "patch.wad", "-engine", "boom"}, c.boom, "",
                         c.boom.empty() ? 0 : 1},
                        {{"-w", "doom2.wad", "-pw", "patch.wad", "-engine", "boom", "-f"}, "", "", 0}});
  }

  // The levels checked are the ones that count; a UDMF level uses none.
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", main_lumps(level_lumps("MAP02", room("STARTAN3", "NUKAGE1"))));
  write_wad(dir / "patch.wad", "PWAD",
            flat_lumps({"NUKAGE3"}, "FF_START", "FF_END") + level_lumps("MAP01", room("STARTAN3", "FLOOR4_8")) +
                std::vector<Lump>{{"MAP03", ""}, {"TEXTMAP", "namespace=\"doom\";"}, {"ENDMAP", ""}});
  const std::string udmf = "Warning: level MAP03 is a UDMF level (TEXTMAP), which is not read; not checked.\n";
  expect_checks(dir, {
      {{"-w", "doom2.wad", "-pw", "patch.wad", "-engine", "boom"}, across, udmf, 2},
      {{"-w", "doom2.wad", "-pw", "patch.wad", "-engine", "boom", "-m", "2"}, across, "", 1},
      {{"-w", "doom2.wad", "-pw", "patch.wad", "-engine", "boom", "+pl"}, "", udmf, 2},
      // The original executables see the patch WAD's NUKAGE3 outside their flats.
      {{"-w", "doom2.wad", "-pw", "patch.wad", "-m", "2"},
       "animation \"NUKAGE1\" to \"NUKAGE3\": flat outside F_START to F_END \"NUKAGE3\"\n", "", 1},
  });
}

// ANIMATED's records: the type (0 flats, 1 textures), the last frame's name
// and the first's (9 bytes each), the speed; type 255 ends the lump.
std::string animated(const std::vector<std::vector<std::string>>& records) {
  std::string s;
  for (const std::vector<std::string>& r : records)
    s += std::string(1, r[0] == "flat" ? '\0' : '\1') + name8(r[2]) + std::string(1, '\0') + name8(r[1]) +
         std::string(1, '\0') + le32(8);
  return s + "\xFF";
}

// Under vanilla, Crispy Doom beside Chocolate Doom: it reads ANIMATED in
// place of the built-in list, numbers textures from the last file's
// TEXTURE1 back to the first's, then the TEXTURE2 lumps, and flats between
// every file's markers; where the last frame is not found or comes before
// the first, it logs a bad cycle and runs on.
TEST(CheckFamilies, CrispyDoomsAnimations) {
  const std::string cycle =
      "animation \"BLODGR1\" to \"BLODGR4\": last frame not after the first \"BLODGR4\"\n";
  const std::string no_last = "animation \"BLODGR1\" to \"BLODGR4\": unknown wall texture \"BLODGR4\"\n";
  const std::vector<std::string> all = main_textures();
  const auto without = [](const std::vector<std::string>& names, const std::string& left_out) {
    std::vector<std::string> kept;
    for (const std::string& n : names)
      if (n.compare(0, left_out.size(), left_out) != 0) kept.push_back(n);
    return kept;
  };
  const std::vector<std::string> none = without(all, "BLODGR");
  struct Case {
    const char* what;
    std::vector<std::vector<Lump>> patches;
    std::string vanilla, boom;
  };
  const Case cases[] = {
      // Chocolate Doom: BLODGR1 is not found, no animation; Crispy Doom
      // takes it from the main WAD, after the patch WAD's BLODGR4.
      {"TEXTURE1 without the first frame", {{{"TEXTURE1", texture_lump(without(all, "BLODGR1"))}}}, cycle, ""},
      {"TEXTURE1 without the animation", {{{"TEXTURE1", texture_lump(none)}}}, "", ""},
      // Each file's TEXTURE1 from the last back: the earlier file's
      // reversed frames come before the main WAD's.
      {"an earlier TEXTURE1 with the frames reversed",
       {{{"TEXTURE1", texture_lump({"AASHITTY", "BLODGR4", "BLODGR1"})}}, {{"TEXTURE1", texture_lump(none)}}},
       cycle, ""},
      // The TEXTURE1 lumps before the TEXTURE2 lumps: the main WAD's frames
      // in order, before the patch WAD's TEXTURE2.
      {"TEXTURE2 with the last frame",
       {{{"TEXTURE1", texture_lump(none)}, {"TEXTURE2", texture_lump({"BLODGR4"})}}}, "", ""},
      // ANIMATED in place of the built-in list, which Chocolate Doom keeps.
      {"ANIMATED, last frame missing",
       {{{"ANIMATED", animated({{"texture", "STARTAN3", "NOTEX"}, {"flat", "FLOOR4_8", "NOFLAT"}})}}},
       "animation \"STARTAN3\" to \"NOTEX\": unknown wall texture \"NOTEX\"\n"
       "animation \"FLOOR4_8\" to \"NOFLAT\": unknown flat \"NOFLAT\"\n",
       "animation \"STARTAN3\" to \"NOTEX\": unknown wall texture \"NOTEX\"\n"
       "animation \"FLOOR4_8\" to \"NOFLAT\": unknown flat \"NOFLAT\"\n"},
      {"ANIMATED, first frame missing", {{{"ANIMATED", animated({{"texture", "NOTEX", "STARTAN3"}})}}}, "", ""},
      // dsda-doom stops on one frame for both ends; Crispy Doom and Woof run.
      {"ANIMATED, one frame", {{{"ANIMATED", animated({{"texture", "STARTAN3", "STARTAN3"}})}}}, "",
       "animation \"STARTAN3\" to \"STARTAN3\": last frame not after the first \"STARTAN3\"\n"},
      {"ANIMATED, flats in order across files",
       {flat_lumps({"MYFLAT1"}, "FF_START", "FF_END"),
        flat_lumps({"MYFLAT2"}, "FF_START", "FF_END") +
            std::vector<Lump>{{"ANIMATED", animated({{"flat", "MYFLAT1", "MYFLAT2"}})}}},
       "", ""},
      {"ANIMATED, flats out of order",
       {flat_lumps({"MYFLAT2"}, "FF_START", "FF_END"),
        flat_lumps({"MYFLAT1"}, "FF_START", "FF_END") +
            std::vector<Lump>{{"ANIMATED", animated({{"flat", "MYFLAT1", "MYFLAT2"}})}}},
       "animation \"MYFLAT1\" to \"MYFLAT2\": last frame not after the first \"MYFLAT2\"\n",
       "animation \"MYFLAT1\" to \"MYFLAT2\": last frame not after the first \"MYFLAT2\"\n"},
      // Both rules find it: one finding.
      {"ANIMATED of the built-in animation, its last frame missing",
       {{{"TEXTURE1", texture_lump(without(all, "BLODGR4"))},
         {"ANIMATED", animated({{"texture", "BLODGR1", "BLODGR4"}})}}},
       no_last, no_last},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_wad(dir / "doom2.wad", "IWAD", main_lumps(level_lumps("MAP01", room("STARTAN3", "FLOOR4_8"))));
    std::vector<std::string> args = {"-w", "doom2.wad"};
    for (std::size_t i = 0; i < c.patches.size(); ++i) {
      const std::string name = "p" + std::to_string(i) + ".wad";
      write_wad(dir / name, "PWAD", c.patches[i]);
      args.insert(args.end(), {"-pw", name});
    }
    std::vector<std::string> boom = args;
    boom.insert(boom.end(), {"-engine", "boom"});
    expect_checks(dir, {{args, c.vanilla, "", c.vanilla.empty() ? 0 : 1},
                        {boom, c.boom, "", c.boom.empty() ? 0 : 1}});
  }
}

// Crispy Doom reads every file's TEXTURE1 and TEXTURE2, and stops on a
// damaged one; Chocolate Doom and the Boom ports read only the last. Crispy
// Doom plays no Heretic.
TEST(CheckFamilies, EveryTextureLumpUnderVanilla) {
  TempDir dir;
  write_wad(dir / "doom2.wad", "IWAD", main_lumps(level_lumps("MAP01", room("STARTAN3", "FLOOR4_8"))));
  write_wad(dir / "damaged.wad", "PWAD", {{"TEXTURE2", le32(1000)}});
  write_wad(dir / "textures.wad", "PWAD", {{"TEXTURE2", texture_lump({"MYTEX"})}});
  std::vector<std::string> heretic_textures = {"AASHITTY", "STARTAN3"};
  for (const std::string& n : engine_textures(FixtureGame::heretic)) heretic_textures.push_back(n);
  write_wad(dir / "heretic.wad", "IWAD",
            std::vector<Lump>{{"TEXTURE1", texture_lump(heretic_textures)}} + patch_lumps() +
                flat_lumps({"FLOOR4_8", "F_SKY1"}) + level_lumps("E1M1", room("STARTAN3", "FLOOR4_8")) +
                std::vector<Lump>{{"M_HTIC", ""}});
  write_wad(dir / "hanimated.wad", "PWAD", {{"ANIMATED", animated({{"texture", "STARTAN3", "NOTEX"}})}});
  const std::string damaged =
      "damaged TEXTURE2 lump in \"damaged.wad\": a texture count of 1000, more than the lump of 4 bytes holds";
  expect_checks(dir, {
      {{"-w", "doom2.wad", "-file", "damaged.wad", "textures.wad"}, "", frame(damaged), 2},
      {{"-w", "doom2.wad", "-file", "damaged.wad", "textures.wad", "-engine", "boom"}, "", "", 0},
      {{"-w", "doom2.wad", "-file", "damaged.wad", "textures.wad", "-t"}, "", "", 0},
      {{"-w", "heretic.wad", "-file", "damaged.wad", "textures.wad", "hanimated.wad"}, "", "", 0},
  });
}

}  // namespace
