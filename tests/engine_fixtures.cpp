// Writes the patch WADs of the engine test: each is built from a short
// description over the Freedoom IWADs, read when the fixtures are made.
//
//   make_engine_fixtures IWAD_DIRECTORY OUTPUT_DIRECTORY
//
// IWAD_DIRECTORY holds freedoom1.wad and freedoom2.wad. One CASE.wad is
// written for each case below; the engine test's table names them.
#include "fixture.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string upper(std::string name) {
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

// A name field as a string: up to its first NUL.
std::string name_at(const std::string& bytes, std::size_t offset) {
  std::string name = bytes.substr(offset, 8);
  return name.substr(0, name.find('\0'));
}

std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
  if (offset + 4 > bytes.size()) throw std::runtime_error("read past the end of a lump");
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
  return v;
}

int u16_at(const std::string& bytes, std::size_t offset) {
  if (offset + 2 > bytes.size()) throw std::runtime_error("read past the end of a lump");
  return static_cast<unsigned char>(bytes[offset]) |
         static_cast<unsigned char>(bytes[offset + 1]) << 8;
}

// A WAD read whole; its directory as the file holds it.
struct Wad {
  explicit Wad(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes.size() < 12) throw std::runtime_error(path + ": no WAD header");
    const std::uint32_t count = u32_at(bytes, 4), offset = u32_at(bytes, 8);
    if (offset > bytes.size() || count > (bytes.size() - offset) / 16)
      throw std::runtime_error(path + ": directory past the end of the file");
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t at = offset + 16 * static_cast<std::size_t>(i);
      const std::uint32_t pos = u32_at(bytes, at), size = u32_at(bytes, at + 4);
      if (pos > bytes.size() || size > bytes.size() - pos)
        throw std::runtime_error(path + ": a lump past the end of the file");
      entries.push_back({upper(name_at(bytes, at + 8)), bytes.substr(pos, size)});
    }
  }

  // The index of the last entry of that name.
  std::size_t find(const std::string& name) const {
    for (std::size_t i = entries.size(); i-- > 0;)
      if (entries[i].name == name) return i;
    throw std::runtime_error("no lump " + name);
  }
  const std::string& lump(const std::string& name) const { return entries[find(name)].data; }

  // A level block: its marker and the ten lumps behind it.
  std::vector<Lump> level(const std::string& marker) const {
    const std::size_t at = find(marker);
    if (at + 11 > entries.size()) throw std::runtime_error(marker + ": level cut short");
    return {entries.begin() + static_cast<std::ptrdiff_t>(at),
            entries.begin() + static_cast<std::ptrdiff_t>(at + 11)};
  }

  std::string bytes;
  std::vector<Lump> entries;
};

// TEXTURE1 or TEXTURE2 as its records, each the bytes that the offset table points at.
struct TextureRecord {
  std::string name;
  std::string bytes;
};

std::vector<TextureRecord> read_textures(const std::string& lump) {
  const std::uint32_t count = u32_at(lump, 0);
  if (count > (lump.size() - 4) / 4) throw std::runtime_error("texture count past the lump");
  std::vector<TextureRecord> records;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = u32_at(lump, 4 + 4 * static_cast<std::size_t>(i));
    const std::size_t patches = static_cast<std::size_t>(u16_at(lump, at + 20));
    const std::size_t size = 22 + 10 * patches;
    if (at + size > lump.size()) throw std::runtime_error("texture record past the lump");
    records.push_back({upper(name_at(lump, at)), lump.substr(at, size)});
  }
  return records;
}

std::string texture_bytes(const std::vector<TextureRecord>& records) {
  const std::int64_t count = static_cast<std::int64_t>(records.size());
  std::string table = le32(count), data;
  for (const TextureRecord& record : records) {
    table += le32(4 + 4 * count + static_cast<std::int64_t>(data.size()));
    data += record.bytes;
  }
  return table + data;
}

std::size_t index_of(const std::vector<TextureRecord>& records, const std::string& name) {
  for (std::size_t i = 0; i < records.size(); ++i)
    if (records[i].name == name) return i;
  throw std::runtime_error("no texture " + name);
}

std::vector<TextureRecord> without(std::vector<TextureRecord> records, const std::string& name) {
  records.erase(records.begin() + static_cast<std::ptrdiff_t>(index_of(records, name)));
  return records;
}

// A texture of one patch, the PNAMES index given, 64 by 128 as the patch is:
// no column is left bare.
TextureRecord one_patch_texture(const std::string& name, int patch) {
  return {name, name8(name) + le32(0) + le16(64) + le16(128) + le32(0) + le16(1) + le16(0) +
                    le16(0) + le16(patch) + le16(1) + le16(0)};
}

std::vector<std::string> read_pnames(const std::string& lump) {
  const std::uint32_t count = u32_at(lump, 0);
  if (count > (lump.size() - 4) / 8) throw std::runtime_error("PNAMES count past the lump");
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < count; ++i)
    names.push_back(upper(name_at(lump, 4 + 8 * static_cast<std::size_t>(i))));
  return names;
}

std::string pnames_bytes(const std::vector<std::string>& names) {
  std::string s = le32(static_cast<std::int64_t>(names.size()));
  for (const std::string& name : names) s += name8(name);
  return s;
}

// The level's sidedefs and sectors rewritten: texture and flat names by record number.
void set_sidedef_texture(std::vector<Lump>& level, std::size_t sidedef, int part,
                         const std::string& name) {
  std::string& data = level.at(3).data;  // SIDEDEFS
  const std::size_t at = 30 * sidedef + 4 + 8 * static_cast<std::size_t>(part);
  if (at + 8 > data.size()) throw std::runtime_error("no such sidedef");
  data.replace(at, 8, name8(name));
}

// The first sidedef whose normal (middle) texture is a real one: renaming it
// leaves the level one unknown name.
std::size_t first_middle_texture(const std::vector<Lump>& level) {
  const std::string& data = level.at(3).data;
  for (std::size_t at = 0; at + 30 <= data.size(); at += 30)
    if (data[at + 20] != '-') return at / 30;
  throw std::runtime_error("no sidedef with a middle texture");
}

void set_sector_floor(std::vector<Lump>& level, std::size_t sector, const std::string& name) {
  std::string& data = level.at(8).data;  // SECTORS
  const std::size_t at = 26 * sector + 4;
  if (at + 8 > data.size()) throw std::runtime_error("no such sector");
  data.replace(at, 8, name8(name));
}

// Boom's specials on a linedef of the level: its special and its tag (999,
// which no sector of Freedoom's levels has, so that 242 moves no floor).
void set_special(std::vector<Lump>& level, std::size_t linedef, int special) {
  std::string& data = level.at(2).data;  // LINEDEFS
  const std::size_t at = 14 * linedef;
  if (at + 14 > data.size()) throw std::runtime_error("no such linedef");
  data.replace(at + 6, 4, le16(special) + le16(999));
}

// A linedef's right (0) or left (1) sidedef.
std::size_t sidedef_of(const std::vector<Lump>& level, std::size_t linedef, int side) {
  return static_cast<std::size_t>(u16_at(level.at(2).data, 14 * linedef + 10 + 2 * static_cast<std::size_t>(side)));
}

// The first linedef from `from` on, one-sided or two-sided, with a middle
// texture on its right side, whose sidedefs no other linedef names.
std::size_t lone_linedef(const std::vector<Lump>& level, bool two_sided, std::size_t from = 0) {
  const std::string& data = level.at(2).data;
  const std::size_t count = data.size() / 14;
  std::vector<int> uses(level.at(3).data.size() / 30 + 1, 0);
  for (std::size_t l = 0; l < count; ++l)
    for (int side = 0; side < 2; ++side) {
      const std::size_t s = sidedef_of(level, l, side);
      if (s < uses.size()) ++uses[s];
    }
  for (std::size_t l = from; l < count; ++l) {
    const std::size_t right = sidedef_of(level, l, 0), left = sidedef_of(level, l, 1);
    if (right >= uses.size() || uses[right] != 1 || (left != 0xFFFF) != two_sided) continue;
    if (two_sided && (left >= uses.size() || uses[left] != 1)) continue;
    if (!two_sided && level.at(3).data[30 * right + 20] == '-') continue;
    return l;
  }
  throw std::runtime_error("no lone linedef");
}

// MAP01 with a special on a lone linedef whose sidedef on that side names
// upper, lower and normal (an empty name is left as it is).
std::vector<Lump> special_names(const Wad& iwad, int special, bool back, const std::string& upper,
                                const std::string& lower, const std::string& normal) {
  std::vector<Lump> level = iwad.level("MAP01");
  const std::size_t linedef = lone_linedef(level, back);
  set_special(level, linedef, special);
  const std::size_t sidedef = sidedef_of(level, linedef, back ? 1 : 0);
  const std::string names[3] = {upper, lower, normal};
  for (int part = 0; part < 3; ++part)
    if (!names[part].empty()) set_sidedef_texture(level, sidedef, part, names[part]);
  return level;
}

// A DOOM-format level in Hexen's format: 16-byte linedefs (no special, no
// arguments), 20-byte things, and a BEHAVIOR lump with no scripts.
std::vector<Lump> hexen_level(std::vector<Lump> level) {
  const std::string& doom_things = level.at(1).data;
  std::string hexen_things;
  for (std::size_t at = 0; at + 10 <= doom_things.size(); at += 10) {
    const int flags = u16_at(doom_things, at + 8);
    // skills and ambush as they are; every class; single player unless
    // DOOM's multiplayer-only bit asks for cooperative and deathmatch alone
    const int modes = (flags & 16) ? 0x600 : 0x700;
    hexen_things += le16(0) + doom_things.substr(at, 4) + le16(0) + doom_things.substr(at + 4, 4) +
                    le16((flags & 15) | 0xE0 | modes) + std::string(6, '\0');
  }
  const std::string& doom_lines = level.at(2).data;
  std::string hexen_lines;
  for (std::size_t at = 0; at + 14 <= doom_lines.size(); at += 14)
    hexen_lines += doom_lines.substr(at, 4) + le16(u16_at(doom_lines, at + 4) & 0x1FF) +
                   std::string(6, '\0') + doom_lines.substr(at + 10, 4);
  level.at(1).data = hexen_things;
  level.at(2).data = hexen_lines;
  // ACS object: magic, directory offset; the directory: no scripts, no strings
  level.push_back({"BEHAVIOR", std::string("ACS\0", 4) + le32(8) + le32(0) + le32(0)});
  return level;
}

// A small UDMF level: one square room with a player start.
std::vector<Lump> udmf_level(const std::string& marker) {
  std::string text = "namespace = \"doom\";\n";
  const int xs[] = {0, 256, 256, 0}, ys[] = {0, 0, 256, 256};
  for (int i = 0; i < 4; ++i)
    text += "vertex { x = " + std::to_string(xs[i]) + ".0; y = " + std::to_string(ys[i]) +
            ".0; }\n";
  for (int i = 0; i < 4; ++i)
    text += "linedef { v1 = " + std::to_string(i) + "; v2 = " + std::to_string((i + 1) % 4) +
            "; sidefront = " + std::to_string(i) + "; blocking = true; }\n";
  for (int i = 0; i < 4; ++i) text += "sidedef { sector = 0; texturemiddle = \"STARTAN3\"; }\n";
  text += "sector { heightfloor = 0; heightceiling = 128; texturefloor = \"FLOOR4_8\"; "
          "textureceiling = \"CEIL3_5\"; lightlevel = 160; }\n";
  text += "thing { x = 128.0; y = 128.0; angle = 90; type = 1; skill1 = true; skill2 = true; "
          "skill3 = true; skill4 = true; skill5 = true; single = true; }\n";
  return {{marker, ""}, {"TEXTMAP", text}, {"ENDMAP", ""}};
}

// Boom's ANIMATED lump: for each animation its type (0 flat, 1 texture), the
// last frame's name and the first's (9 bytes each), the speed; type 255 ends it.
struct AnimatedRecord {
  int type;
  std::string last, first;
};

std::string animated_bytes(const std::vector<AnimatedRecord>& records) {
  std::string s;
  for (const AnimatedRecord& r : records)
    s += static_cast<char>(r.type) + name8(r.last) + '\0' + name8(r.first) + '\0' + le32(8);
  return s + static_cast<char>(255) + std::string(22, '\0');
}

// Boom's SWITCHES lump: both textures' names (9 bytes each) and the class of
// each pair (1 shareware, 2 registered, 3 DOOM II); class 0 ends it.
std::string switches_bytes(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string s;
  for (const auto& pair : pairs) s += name8(pair.first) + '\0' + name8(pair.second) + '\0' + le16(1);
  return s + std::string(18, '\0') + le16(0);
}

// A level block's lumps by their places after the marker, as level() gives them.
enum LevelLump : std::size_t {
  things_lump = 1, linedefs_lump, sidedefs_lump, vertexes_lump, segs_lump, ssectors_lump,
  nodes_lump, sectors_lump, reject_lump, blockmap_lump
};

// The level with its lumps in another order: the names of the lumps as they are to stand.
std::vector<Lump> reordered(const std::vector<Lump>& level, const std::vector<std::string>& names) {
  std::vector<Lump> lumps = {level.front()};
  for (const std::string& name : names) {
    bool found = false;
    for (std::size_t i = 1; i < level.size() && !found; ++i)
      if (level[i].name == name) {
        lumps.push_back(level[i]);
        found = true;
      }
    if (!found) throw std::runtime_error("no lump " + name + " in the level");
  }
  return lumps;
}

// The 16-bit field at the offset of record n of the lump.
void set_u16(std::string& lump, std::size_t record_size, std::size_t n, std::size_t offset, int value) {
  const std::size_t at = record_size * n + offset;
  if (at + 2 > lump.size()) throw std::runtime_error("no such record");
  lump.replace(at, 2, le16(value));
}

// The level's things without those of the type.
std::string things_without(const std::string& things, int type) {
  std::string kept;
  for (std::size_t at = 0; at + 10 <= things.size(); at += 10)
    if (u16_at(things, at + 6) != type) kept += things.substr(at, 10);
  return kept;
}

// The first thing of the type, as its record.
std::string thing_of(const std::string& things, int type) {
  for (std::size_t at = 0; at + 10 <= things.size(); at += 10)
    if (u16_at(things, at + 6) == type) return things.substr(at, 10);
  throw std::runtime_error("no thing of type " + std::to_string(type));
}

// A thing of the type at the player 1 start, with the flags.
std::string thing_at_start(const std::string& things, int type, int flags) {
  const std::string start = thing_of(things, 1);
  return start.substr(0, 6) + le16(type) + le16(flags);
}

// The first seg on a one-sided linedef.
std::size_t one_sided_seg(const std::vector<Lump>& level) {
  const std::string& segs = level.at(segs_lump).data;
  const std::string& lines = level.at(linedefs_lump).data;
  for (std::size_t at = 0; at + 12 <= segs.size(); at += 12) {
    const std::size_t line = static_cast<std::size_t>(u16_at(segs, at + 6));
    if (u16_at(lines, 14 * line + 12) == 0xFFFF) return at / 12;
  }
  throw std::runtime_error("no seg on a one-sided linedef");
}

struct Iwads {
  Wad doom1, doom2;
};

// freedoom2's MAP01 with the change made.
std::vector<Lump> map01(const Iwads& i, const std::function<void(std::vector<Lump>&)>& change) {
  std::vector<Lump> level = i.doom2.level("MAP01");
  change(level);
  return level;
}

// MAP01 without the lump of that name; the patch WAD ends with it.
std::vector<Lump> map01_without(const Iwads& i, const std::string& name) {
  std::vector<Lump> level;
  for (const Lump& lump : i.doom2.level("MAP01"))
    if (lump.name != name) level.push_back(lump);
  return level;
}

// MAP01 with one more thing, of the type and flags, at the player 1 start.
std::vector<Lump> map01_thing(const Iwads& i, int type, int flags) {
  return map01(i, [type, flags](std::vector<Lump>& l) {
    std::string& t = l.at(things_lump).data;
    t += thing_at_start(t, type, flags);
  });
}

// A case: its patch WAD's name, and how its lumps are made from the IWADs.
struct Case {
  std::string name;
  std::function<std::vector<Lump>(const Iwads&)> build;
};

// The one of TEXTURE1 and TEXTURE2 that defines the texture, without it.
std::vector<Lump> textures_without(const Wad& iwad, const std::string& texture) {
  for (const char* lump : {"TEXTURE1", "TEXTURE2"}) {
    const std::vector<TextureRecord> records = read_textures(iwad.lump(lump));
    for (const TextureRecord& record : records)
      if (record.name == texture) return {{lump, texture_bytes(without(records, texture))}};
  }
  throw std::runtime_error("no texture " + texture);
}

// TEXTURE1 with MYTEX001 at its end, whose one patch is a new PNAMES name
// MYPATCH1; the level MAP01 uses MYTEX001 on one wall when used is set.
std::vector<Lump> new_patch(const Wad& iwad, bool used, bool patch_lump) {
  std::vector<std::string> pnames = read_pnames(iwad.lump("PNAMES"));
  pnames.push_back("MYPATCH1");
  std::vector<TextureRecord> textures = read_textures(iwad.lump("TEXTURE1"));
  textures.push_back(one_patch_texture("MYTEX001", static_cast<int>(pnames.size() - 1)));
  std::vector<Lump> lumps = {{"PNAMES", pnames_bytes(pnames)},
                             {"TEXTURE1", texture_bytes(textures)}};
  // The new patch's picture: a copy of the first patch of PNAMES, 64 wide.
  if (patch_lump) lumps.push_back({"MYPATCH1", iwad.lump(pnames.front())});
  if (used) {
    std::vector<Lump> level = iwad.level("MAP01");
    set_sidedef_texture(level, first_middle_texture(level), 2, "MYTEX001");
    lumps = lumps + level;
  }
  return lumps;
}

// TEXTURE1 with MYTEX001 at its end, whose one patch is a new PNAMES name
// MYPATCH1 of the lump given; MAP01 uses MYTEX001 on one wall when used is set.
std::vector<Lump> new_patch_lump(const Wad& iwad, bool used, const std::string& patch) {
  std::vector<Lump> lumps = new_patch(iwad, used, false);
  lumps.insert(lumps.begin() + 2, {"MYPATCH1", patch});
  return lumps;
}

// TEXTURE2 of one texture MYTEX002, 128 wide: of no patch, or of one patch
// 64 wide (the first of PNAMES, which must be that wide) that leaves its right
// half bare; MAP01 uses it on one wall when used is set.
std::vector<Lump> hole_texture(const Wad& iwad, bool used, bool half) {
  std::string record = name8("MYTEX002") + le32(0) + le16(128) + le16(128) + le32(0);
  if (half) record += le16(1) + le16(0) + le16(0) + le16(0) + le16(1) + le16(0);
  else record += le16(0);
  std::vector<Lump> lumps = {{"TEXTURE2", texture_bytes({{"MYTEX002", record}})}};
  if (used) {
    std::vector<Lump> level = iwad.level("MAP01");
    set_sidedef_texture(level, first_middle_texture(level), 2, "MYTEX002");
    lumps = lumps + level;
  }
  return lumps;
}

std::string a_flat(const Wad& iwad) { return iwad.lump("FLOOR4_8"); }

// A level of the IWAD under the marker given, one middle texture renamed to a
// name that no texture has.
std::vector<Lump> renamed_texture(const Wad& iwad, const std::string& from,
                                  const std::string& to, const std::string& texture) {
  std::vector<Lump> level = iwad.level(from);
  level.front().name = to;
  set_sidedef_texture(level, first_middle_texture(level), 2, texture);
  return level;
}

// The patch WAD that the engine test packs: MAP01 with a wall of a new
// texture of a new patch and a floor of a new flat, which Boom's ANIMATED
// turns through two more; MAP02 with a wall of a new texture of the IWAD's
// first patch; a texture, a patch and a flat that no level uses; its flats
// between FF_START and FF_END, which the original executables do not see;
// and a lump of its own.
std::vector<Lump> pack_source(const Wad& iwad) {
  std::vector<std::string> pnames = read_pnames(iwad.lump("PNAMES"));
  const std::string picture = iwad.lump(pnames.front());
  pnames.push_back("MYPATCH1");
  pnames.push_back("UNUSEDP1");
  const int mine = static_cast<int>(pnames.size() - 2), unused = mine + 1;
  std::vector<TextureRecord> textures = read_textures(iwad.lump("TEXTURE1"));
  textures.push_back(one_patch_texture("MYTEX001", mine));
  textures.push_back(one_patch_texture("MYTEX002", 0));
  textures.push_back(one_patch_texture("UNUSED01", unused));
  std::vector<Lump> map01 = iwad.level("MAP01");
  set_sidedef_texture(map01, first_middle_texture(map01), 2, "MYTEX001");
  set_sector_floor(map01, 0, "MYFLAT01");
  std::vector<Lump> map02 = iwad.level("MAP02");
  set_sidedef_texture(map02, first_middle_texture(map02), 2, "MYTEX002");
  const std::string flat = a_flat(iwad);
  return std::vector<Lump>{{"FF_START", ""},
                           {"MYFLAT01", flat},
                           {"MYFLAT02", flat},
                           {"MYFLAT03", flat},
                           {"UNUSEDF1", flat},
                           {"FF_END", ""},
                           {"TEXTURE1", texture_bytes(textures)},
                           {"PNAMES", pnames_bytes(pnames)},
                           {"MYPATCH1", picture},
                           {"UNUSEDP1", picture},
                           {"ANIMATED", animated_bytes({{0, "MYFLAT03", "MYFLAT01"}})},
                           {"MYINFO", "packed by the engine test\n"}} +
         map01 + map02;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      // Patches
      {"missing_patch", [](const Iwads& i) { return new_patch(i.doom2, false, false); }},
      {"missing_patch_used", [](const Iwads& i) { return new_patch(i.doom2, true, false); }},
      {"new_patch", [](const Iwads& i) { return new_patch(i.doom2, true, true); }},
      {"pnames_one",
       [](const Iwads& i) {
         const std::vector<std::string> names = read_pnames(i.doom2.lump("PNAMES"));
         return std::vector<Lump>{{"PNAMES", pnames_bytes({names.front()})}};
       }},
      // Skies
      {"no_sky3", [](const Iwads& i) { return textures_without(i.doom2, "SKY3"); }},
      {"no_sky1", [](const Iwads& i) { return textures_without(i.doom2, "SKY1"); }},
      {"no_sky2", [](const Iwads& i) { return textures_without(i.doom2, "SKY2"); }},
      {"no_sky4_doom1", [](const Iwads& i) { return textures_without(i.doom1, "SKY4"); }},
      // Switches
      {"no_sw2brcom", [](const Iwads& i) { return textures_without(i.doom2, "SW2BRCOM"); }},
      {"no_sw1blue_doom1", [](const Iwads& i) { return textures_without(i.doom1, "SW1BLUE"); }},
      // Texture animations
      {"no_blodgr4", [](const Iwads& i) { return textures_without(i.doom2, "BLODGR4"); }},
      {"no_blodgr1", [](const Iwads& i) { return textures_without(i.doom2, "BLODGR1"); }},
      {"blodgr4_first",
       [](const Iwads& i) {
         std::vector<TextureRecord> textures = read_textures(i.doom2.lump("TEXTURE1"));
         const TextureRecord last = textures[index_of(textures, "BLODGR4")];
         textures = without(textures, "BLODGR4");
         textures.insert(textures.begin() + static_cast<std::ptrdiff_t>(index_of(textures, "BLODGR1")),
                         last);
         return std::vector<Lump>{{"TEXTURE1", texture_bytes(textures)}};
       }},
      // Boom's own lumps: ANIMATED with a last frame that is no texture or
      // flat, or one that comes before the first; SWITCHES with a pair of no
      // textures
      {"animated_no_last",
       [](const Iwads&) {
         return std::vector<Lump>{{"ANIMATED", animated_bytes({{1, "NOANIM04", "ASHWALL2"}})}};
       }},
      {"animated_flat_no_last",
       [](const Iwads&) {
         return std::vector<Lump>{{"ANIMATED", animated_bytes({{0, "NOFLAT04", "FLOOR4_8"}})}};
       }},
      {"animated_bad_cycle",
       [](const Iwads&) {
         return std::vector<Lump>{{"ANIMATED", animated_bytes({{1, "ASHWALL2", "ASHWALL4"}})}};
       }},
      // Any type byte but 0 and the end's 255 makes a texture cycle.
      {"animated_type3_no_last",
       [](const Iwads&) {
         return std::vector<Lump>{{"ANIMATED", animated_bytes({{3, "NOANIM04", "ASHWALL2"}})}};
       }},
      {"switches_no_textures",
       [](const Iwads&) {
         return std::vector<Lump>{{"SWITCHES", switches_bytes({{"NOSWIT1", "NOSWIT2"}})}};
       }},
      // Flats
      {"own_f_start",
       [](const Iwads&) { return flat_lumps({}, "F_START", "F_END"); }},
      {"own_f_start_flat",
       [](const Iwads& i) {
         std::vector<Lump> lumps = {{"F_START", ""}, {"MYFLAT01", a_flat(i.doom2)}, {"F_END", ""}};
         return lumps;
       }},
      {"own_ff_start_flat",
       [](const Iwads& i) {
         return std::vector<Lump>{{"FF_START", ""}, {"MYFLAT01", a_flat(i.doom2)}, {"FF_END", ""}};
       }},
      {"own_ff_start_flat_used",
       [](const Iwads& i) {
         std::vector<Lump> level = i.doom2.level("MAP01");
         set_sector_floor(level, 0, "MYFLAT01");
         return std::vector<Lump>{{"FF_START", ""}, {"MYFLAT01", a_flat(i.doom2)}, {"FF_END", ""}} +
                level;
       }},
      {"nukage1_ff",
       [](const Iwads& i) {
         return std::vector<Lump>{{"FF_START", ""}, {"NUKAGE1", i.doom2.lump("NUKAGE1")},
                                  {"FF_END", ""}};
       }},
      {"nukage_all_ff",
       [](const Iwads& i) {
         return std::vector<Lump>{{"FF_START", ""},
                                  {"NUKAGE1", i.doom2.lump("NUKAGE1")},
                                  {"NUKAGE2", i.doom2.lump("NUKAGE2")},
                                  {"NUKAGE3", i.doom2.lump("NUKAGE3")},
                                  {"FF_END", ""}};
       }},
      // Levels
      {"unknown_flat",
       [](const Iwads& i) {
         std::vector<Lump> level = i.doom2.level("MAP01");
         set_sector_floor(level, 0, "NOFLAT");
         return level;
       }},
      {"unknown_texture",
       [](const Iwads& i) { return renamed_texture(i.doom2, "MAP01", "MAP01", "NOTEX001"); }},
      {"map33", [](const Iwads& i) { return renamed_texture(i.doom2, "MAP01", "MAP33", "NOTEX033"); }},
      {"hexen_map01",
       [](const Iwads& i) {
         return hexen_level(renamed_texture(i.doom2, "MAP01", "MAP01", "NOTEX001"));
       }},
      {"hexen_map01_clean", [](const Iwads& i) { return hexen_level(i.doom2.level("MAP01")); }},
      // The families. Boom's specials 242 and 260 name colormaps and
      // translucency maps on the front sidedef in place of textures.
      {"watermap_242",
       [](const Iwads& i) { return special_names(i.doom2, 242, false, "WATERMAP", "WATERMAP", "WATERMAP"); }},
      {"watermap_242_back",
       [](const Iwads& i) { return special_names(i.doom2, 242, true, "WATERMAP", "WATERMAP", "WATERMAP"); }},
      {"colormaps_242",
       [](const Iwads& i) {
         return std::vector<Lump>{{"C_START", ""}, {"MYMAP", i.doom2.lump("COLORMAP")}, {"C_END", ""}} +
                special_names(i.doom2, 242, false, "COLORMAP", "MYMAP", "watermap");
       }},
      {"watermap_242_shared",
       [](const Iwads& i) {
         // A 242 linedef's front sidedef, also the front of a later linedef
         // of no special.
         std::vector<Lump> level = special_names(i.doom2, 242, false, "WATERMAP", "WATERMAP", "WATERMAP");
         const std::size_t linedef = lone_linedef(level, false);
         const std::size_t other = lone_linedef(level, false, linedef + 1);
         level.at(2).data.replace(14 * other + 10, 2, le16(static_cast<int>(sidedef_of(level, linedef, 0))));
         return level;
       }},
      {"tranmap_260",
       [](const Iwads& i) {
         std::vector<Lump> level = special_names(i.doom2, 260, false, "", "", "TRANMAP");
         // A second linedef names a lump of 65536 bytes.
         const std::size_t other = lone_linedef(level, false, lone_linedef(level, false) + 1);
         set_special(level, other, 260);
         set_sidedef_texture(level, sidedef_of(level, other, 0), 2, "MYTRAN");
         return std::vector<Lump>{{"MYTRAN", std::string(65536, '\0')}} + level;
       }},
      {"not_tranmap_260",
       [](const Iwads& i) {
         return std::vector<Lump>{{"MYTRAN", std::string(100, '\0')}} +
                special_names(i.doom2, 260, false, "", "", "MYTRAN");
       }},
      {"colormap_open",
       [](const Iwads& i) { return std::vector<Lump>{{"C_START", ""}, {"MYMAP", i.doom2.lump("COLORMAP")}}; }},
      // Flat ranges left open, and one that F_END ends
      {"ff_start_open", [](const Iwads& i) { return std::vector<Lump>{{"FF_START", ""}, {"MYFLAT01", a_flat(i.doom2)}}; }},
      {"f_start_open", [](const Iwads& i) { return std::vector<Lump>{{"F_START", ""}, {"MYFLAT01", a_flat(i.doom2)}}; }},
      {"ff_start_f_end",
       [](const Iwads& i) {
         return std::vector<Lump>{{"FF_START", ""}, {"MYFLAT01", a_flat(i.doom2)}, {"F_END", ""}};
       }},
      // The last frame of a flat animation in a patch WAD's flats: the
      // frames run from the main WAD's flats through the patch WAD's.
      {"fwater4_ff",
       [](const Iwads& i) {
         return std::vector<Lump>{{"FF_START", ""}, {"FWATER4", i.doom2.lump("FWATER4")}, {"FF_END", ""}};
       }},
      {"nukage3_ff",
       [](const Iwads& i) {
         return std::vector<Lump>{{"FF_START", ""}, {"NUKAGE3", i.doom2.lump("NUKAGE3")}, {"FF_END", ""}};
       }},
      // Crispy Doom's ANIMATED: the first frame missing, and one frame
      // for both ends; an empty SWITCHES
      {"animated_no_first",
       [](const Iwads&) {
         return std::vector<Lump>{{"ANIMATED", animated_bytes({{1, "ASHWALL3", "NOANIM01"}})}};
       }},
      {"animated_one_frame",
       [](const Iwads&) {
         return std::vector<Lump>{{"ANIMATED", animated_bytes({{1, "ASHWALL3", "ASHWALL3"}})}};
       }},
      {"switches_empty", [](const Iwads&) { return std::vector<Lump>{{"SWITCHES", ""}}; }},
      // A damaged TEXTURE1 before the one that Chocolate Doom reads
      {"texture1_damaged_before",
       [](const Iwads& i) {
         return std::vector<Lump>{{"TEXTURE1", le32(1000) + le32(0)}, {"TEXTURE1", i.doom2.lump("TEXTURE1")}};
       }},

      // The level that loads: its lumps by their places after the marker
      {"lumps_out_of_order",
       [](const Iwads& i) {
         return reordered(i.doom2.level("MAP01"),
                          {"THINGS", "LINEDEFS", "VERTEXES", "SIDEDEFS", "SEGS", "SSECTORS",
                           "NODES", "SECTORS", "REJECT", "BLOCKMAP"});
       }},
      {"no_things_lump", [](const Iwads& i) { return map01_without(i, "THINGS"); }},
      {"no_reject_at_end", [](const Iwads& i) { return map01_without(i, "REJECT"); }},
      {"no_blockmap_at_end", [](const Iwads& i) { return map01_without(i, "BLOCKMAP"); }},
      {"no_blockmap_map02",
       [](const Iwads& i) { return map01_without(i, "BLOCKMAP") + i.doom2.level("MAP02"); }},
      {"lower_case_lumps",
       [](const Iwads& i) {
         std::vector<Lump> level = i.doom2.level("MAP01");
         for (Lump& lump : level)
           for (char& c : lump.name)
             if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
         return level;
       }},
      {"renamed_sidedefs",
       [](const Iwads& i) {
         return map01(i, [](std::vector<Lump>& l) { l.at(sidedefs_lump).name = "SIDEDEFX"; });
       }},
      {"odd_size_extra_lump",
       [](const Iwads& i) {
         return map01(i, [](std::vector<Lump>& l) {
           l.at(sidedefs_lump).data += "x";
           l.push_back({"MYLUMP", "hello"});
         });
       }},
      {"empty_segs",
       [](const Iwads& i) {
         return map01(i, [](std::vector<Lump>& l) { l.at(segs_lump).data.clear(); });
       }},
      {"empty_nodes",
       [](const Iwads& i) {
         return map01(i, [](std::vector<Lump>& l) { l.at(nodes_lump).data.clear(); });
       }},
      // Things
      {"no_player1",
       [](const Iwads& i) {
         return map01(i, [](std::vector<Lump>& l) {
           std::string& t = l.at(things_lump).data;
           t = things_without(t, 1);
         });
       }},
      {"no_things",
       [](const Iwads& i) {
         return map01(i, [](std::vector<Lump>& l) { l.at(things_lump).data.clear(); });
       }},
      {"player1_no_skill",
       [](const Iwads& i) {
         return map01(i, [](std::vector<Lump>& l) {
           std::string& t = l.at(things_lump).data;
           t = things_without(t, 1) + thing_at_start(t, 1, 0);
         });
       }},
      {"unknown_thing", [](const Iwads& i) { return map01_thing(i, 9999, 7); }},
      {"unknown_thing_no_skill", [](const Iwads& i) { return map01_thing(i, 9999, 0); }},
      {"unknown_thing_netgame", [](const Iwads& i) { return map01_thing(i, 9999, 7 | 16); }},
      {"unknown_thing_easy", [](const Iwads& i) { return map01_thing(i, 9999, 1); }},
      {"pusher_thing", [](const Iwads& i) { return map01_thing(i, 5001, 7); }},
      // Segs, subsectors and nodes
      {"seg_no_linedef",
       [](const Iwads& i) {
         return map01(i, [](std::vector<Lump>& l) { set_u16(l.at(segs_lump).data, 12, 0, 6, 65535); });
       }},
      {"seg_back_one_sided",
       [](const Iwads& i) {
         return map01(i, [](std::vector<Lump>& l) {
           set_u16(l.at(segs_lump).data, 12, one_sided_seg(l), 8, 1);
         });
       }},
      {"subsector_past_segs",
       [](const Iwads& i) {
         return map01(i, [](std::vector<Lump>& l) {
           set_u16(l.at(ssectors_lump).data, 4, 0, 2, 30000);
         });
       }},
      {"subsector_no_segs",
       [](const Iwads& i) {
         return map01(i, [](std::vector<Lump>& l) { set_u16(l.at(ssectors_lump).data, 4, 0, 0, 0); });
       }},
      {"node_past_nodes",
       [](const Iwads& i) {
         return map01(i, [](std::vector<Lump>& l) {
           const std::size_t nodes = l.at(nodes_lump).data.size() / 28;
           set_u16(l.at(nodes_lump).data, 28, nodes - 1, 24, static_cast<int>(nodes));
         });
       }},
      {"node_past_subsectors",
       [](const Iwads& i) {
         return map01(i, [](std::vector<Lump>& l) {
           const std::size_t nodes = l.at(nodes_lump).data.size() / 28;
           const int subsectors = static_cast<int>(l.at(ssectors_lump).data.size() / 4);
           set_u16(l.at(nodes_lump).data, 28, nodes - 1, 24, 0x8000 | subsectors);
         });
       }},
      // Patches too short to be pictures; texture columns that no patch covers
      {"patch_empty_used", [](const Iwads& i) { return new_patch_lump(i.doom2, true, ""); }},
      {"iwad_patch_empty",
       [](const Iwads& i) {
         return std::vector<Lump>{{read_pnames(i.doom2.lump("PNAMES")).front(), ""}};
       }},
      {"patch_short_header", [](const Iwads& i) { return new_patch_lump(i.doom2, false, "abcde"); }},
      {"texture2_no_patch", [](const Iwads& i) { return hole_texture(i.doom2, true, false); }},
      {"texture2_half_bare", [](const Iwads& i) { return hole_texture(i.doom2, false, true); }},
      // Sidedefs that no linedef uses; PNAMES
      // A sidedef that a linedef uses, whose sector does not exist
      {"sidedef_no_sector",
       [](const Iwads& i) {
         return map01(i, [](std::vector<Lump>& l) { set_u16(l.at(sidedefs_lump).data, 30, 0, 28, 5000); });
       }},
      {"orphan_no_sector",
       [](const Iwads& i) {
         return map01(i, [](std::vector<Lump>& l) {
           l.at(sidedefs_lump).data += sidedefs({{0, 0, "-", "-", "-", 5000}});
         });
       }},
      {"orphan_unknown_tex",
       [](const Iwads& i) {
         return map01(i, [](std::vector<Lump>& l) {
           l.at(sidedefs_lump).data += sidedefs({{0, 0, "-", "-", "NOTEXORP", 0}});
         });
       }},
      {"pnames_past_lump",
       [](const Iwads& i) {
         std::string pnames = i.doom2.lump("PNAMES");
         pnames.replace(0, 4, le32(static_cast<std::int64_t>(read_pnames(pnames).size()) + 50));
         return std::vector<Lump>{{"PNAMES", pnames}};
       }},
      {"udmf_map01",
       [](const Iwads& i) {
         return udmf_level("MAP01") + renamed_texture(i.doom2, "MAP02", "MAP02", "NOTEX002");
       }},
      // A patch WAD for karvel-pack to pack, and the flat layout of its packs
      // under other lumps: five of them ahead of FF_START, in the one flat
      // range of the original executables
      {"pack_source", [](const Iwads& i) { return pack_source(i.doom2); }},
      {"flats_after_lumps",
       [](const Iwads& i) {
         std::vector<Lump> lumps = {{"TEXTURE1", i.doom2.lump("TEXTURE1")},
                                    {"PNAMES", i.doom2.lump("PNAMES")},
                                    {"MYINFO1", "one"},
                                    {"MYINFO2", std::string(20000, 'x')},
                                    {"MYINFO3", ""},
                                    {"FF_START", ""},
                                    {"MYFLAT01", a_flat(i.doom2)},
                                    {"F_END", ""}};
         std::vector<Lump> level = i.doom2.level("MAP01");
         set_sector_floor(level, 0, "MYFLAT01");
         return lumps + level;
       }},
  };
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_engine_fixtures IWAD_DIRECTORY OUTPUT_DIRECTORY\n");
    return 2;
  }
  try {
    const std::filesystem::path iwads_dir = argv[1], out = argv[2];
    const Iwads iwads{Wad((iwads_dir / "freedoom1.wad").string()),
                      Wad((iwads_dir / "freedoom2.wad").string())};
    std::filesystem::create_directories(out);
    for (const Case& c : cases()) write_wad(out / (c.name + ".wad"), "PWAD", c.build(iwads));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_engine_fixtures: %s\n", e.what());
    return 1;
  }
  return 0;
}
