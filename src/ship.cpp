// What the checked levels need against what the main WAD provides and what
// the patch WADs bring.
#include "ship.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

#include "console.h"
#include "gamedata.h"
#include "gamerules.h"
#include "level.h"
#include "options.h"
#include "storage.h"
#include "texdefs.h"
#include "wad.h"

namespace {

// Names by their upper-cased keys.
using KeySet = std::unordered_set<std::uint64_t>;

struct Needs {
  KeySet textures, flats;
  KeySet patches;           // of every needed texture
  KeySet patches_to_ship;   // of the needed textures that a patch WAD defines
};

std::uint64_t entry_key(std::uint32_t n) { return upcased_field_key(game_directory[n].lump->name); }

// The names that the loaded level gives its walls and sectors.
void add_level_names(Needs& needs) {
  if (settings.list_texts) {
    for (std::uint32_t s = 0; s < level.sidedefs.size(); ++s) {
      const SideDef& side = level.sidedefs[s];
      const char* const fields[3] = {side.upper_texture, side.lower_texture, side.normal_texture};
      // A colormap or translucency map that a special names is no texture.
      for (std::uint32_t p = 0; p < 3; ++p)
        if (fields[p][0] != '-' && !names_other_lump(s, p))
          needs.textures.insert(upcased_field_key(fields[p]));
    }
  }
  if (settings.list_flats) {
    for (const Sector& sector : level.sectors) {
      needs.flats.insert(upcased_field_key(sector.floor_flat));
      needs.flats.insert(upcased_field_key(sector.ceiling_flat));
    }
  }
}

// Whether the engine's texture number n is that of a needed texture.
bool texture_needed(const Needs& needs, std::int64_t n) {
  const std::uint64_t key = upcased_field_key(texture_defs[static_cast<std::size_t>(n)].name);
  return needs.textures.count(key) != 0 && texture_number(key) == n;
}

// Adds what the needed names bring with them until nothing more comes: the
// other texture of a switch, every frame of an animation that a needed name
// is a frame of. Returns whether anything was added.
bool add_partners(Needs& needs) {
  bool added = false;
  const auto add = [&added](KeySet& set, std::uint64_t key) { added |= set.insert(key).second; };
  if (settings.list_texts) {
    for (const SwitchPair& pair : switch_pairs) {
      const std::uint64_t off = upcased_field_key(pair.off.field);
      const std::uint64_t on = upcased_field_key(pair.on.field);
      if (needs.textures.count(off) != 0) add(needs.textures, on);
      if (needs.textures.count(on) != 0) add(needs.textures, off);
    }
  }
  for (const Animation& a : animations) {
    if (a.texture ? !settings.list_texts : !settings.list_flats) continue;
    const std::uint64_t first_key = upcased_field_key(a.first.field);
    const std::uint64_t last_key = upcased_field_key(a.last.field);
    if (a.texture) {
      // The frames are the engine's texture numbers from the first's to the
      // last's; an animation whose first frame it does not find is none.
      const std::int64_t first = texture_number(first_key);
      const std::int64_t last = texture_number(last_key);
      if (first < 0 || last <= first) continue;
      bool used = false;
      for (std::int64_t n = first; n <= last && !used; ++n) used = texture_needed(needs, n);
      if (!used) continue;
      for (std::int64_t n = first; n <= last; ++n)
        add(needs.textures, upcased_field_key(texture_defs[static_cast<std::size_t>(n)].name));
    } else {
      const std::vector<std::uint32_t> frames =
          flats_between(find_game_flat(first_key), find_game_flat(last_key));
      bool used = false;
      for (std::uint32_t n : frames) {
        const std::uint64_t key = entry_key(n);
        used |= needs.flats.count(key) != 0 && find_game_flat(key) == n;
      }
      if (!used) continue;
      for (std::uint32_t n : frames) add(needs.flats, entry_key(n));
    }
  }
  return added;
}

// The patches of the needed textures, as the engine's definitions give them.
void add_patches(Needs& needs, const WadFile* main) {
  const std::size_t count = patch_names.size() / 8;
  for (std::uint64_t key : needs.textures) {
    const std::int64_t n = texture_number(key);
    if (n < 0) continue;
    const TextureDef& def = texture_defs[static_cast<std::size_t>(n)];
    const bool of_patch = texture_lumps[def.lump]->file != main;
    for (std::uint32_t p = 0; p < def.patch_count; ++p) {
      const std::int16_t number = texture_patch_numbers[def.first_patch + p];
      if (number < 0 || static_cast<std::size_t>(number) >= count) continue;
      const std::uint64_t patch = upcased_field_key(&patch_names[static_cast<std::size_t>(number) * 8]);
      needs.patches.insert(patch);
      if (of_patch) needs.patches_to_ship.insert(patch);
    }
  }
}

// What the checked levels need, the engine's start included.
// Returns how many levels it read.
std::int64_t gather_needs(Needs& needs, const std::vector<const GameLevel*>& levels,
                          const WadFile* main) {
  std::int64_t read = 0;
  for (const GameLevel* l : levels) {
    if (load_game_level(*l) == LevelFormat::udmf) {
      print_warning("Warning: level %s is a UDMF level (TEXTMAP), which is not read; not checked.\n",
                    l->name);
    } else {
      add_level_names(needs);
      ++read;
    }
    clear_level();
  }
  if (settings.list_texts) {
    bool new_game = false;
    for (const GameLevel* l : levels) {
      if (const char* sky = level_sky(*l)) needs.textures.insert(name_key(sky));
      new_game |= starts_new_game_sky(*l);
    }
    if (new_game) needs.textures.insert(name_key("SKY3"));
    // The original executables look up every switch of the game's classes
    // at start, used or not.
    if (game_engine == Engine::vanilla)
      for (const SwitchPair& pair : switch_pairs) {
        needs.textures.insert(upcased_field_key(pair.off.field));
        needs.textures.insert(upcased_field_key(pair.on.field));
      }
  }
  // The engine looks up the sky's flat at start.
  if (settings.list_flats) needs.flats.insert(name_key("F_SKY1"));
  while (add_partners(needs)) {
  }
  if (settings.list_texts) add_patches(needs, main);
  return read;
}

// The main WAD's entries: the first of the game directory's, up to the first
// of another file.
std::uint32_t main_entry_count(const WadFile* main) {
  std::uint32_t n = 0;
  while (n < game_directory.size() && game_directory[n].file == main) ++n;
  return n;
}

// The textures that the main WAD's own TEXTURE1 and TEXTURE2 define, the last
// lump of each name in it, whether or not a patch WAD's replaces it.
void add_main_textures(KeySet& textures, std::uint32_t main_count) {
  static const char* const lump_names[2] = {"TEXTURE1", "TEXTURE2"};
  for (const char* lump_name : lump_names) {
    const std::uint64_t wanted = name_key(lump_name);
    std::uint32_t n = main_count;
    while (n > 0 && entry_key(n - 1) != wanted) --n;
    if (n == 0) continue;
    const DirEntry* entry = &game_directory[n - 1];
    std::vector<unsigned char> bytes;
    if (entry->lump->size > 0) read_lump_records(entry, entry->lump->size, bytes);
    std::vector<std::uint64_t> keys;
    char problem[160];
    if (!read_texture_names(bytes.data(), entry->lump->size, keys, problem))
      fatal_error("damaged %s lump in \"%s\": %s", lump_name, entry->file->path, problem);
    textures.insert(keys.begin(), keys.end());
  }
}

// The name's bytes as the form writes them. Text: a byte that would break
// the line or its two words is \xNN. Tsv, as the findings' fields: a quote
// or a backslash after a backslash, a byte that is not printable ASCII
// \xNN. Json: a string's contents, each byte outside printable ASCII the
// code point of its value.
void put_name(std::string& out, const char* name, ShipForm form) {
  static const char hex[] = "0123456789ABCDEF";
  for (int i = 0; i < 8 && name[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool printable = c >= 0x20 && c <= 0x7E;
    if (form == ShipForm::text ? c == ' ' || c == '\\' || !printable : !printable) {
      out += form == ShipForm::json ? "\\u00" : "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      if (form != ShipForm::text && (c == '"' || c == '\\')) out += '\\';
      out += static_cast<char>(c);
    }
  }
}

// The keys in the order of their names' bytes.
std::vector<std::uint64_t> sorted(const KeySet& names) {
  std::vector<std::uint64_t> keys(names.begin(), names.end());
  std::sort(keys.begin(), keys.end(),
            [](std::uint64_t a, std::uint64_t b) { return order_key(a) < order_key(b); });
  return keys;
}

// One line for each name of the kind, in their order.
std::int64_t add_lines(std::string& out, const char* kind, const std::vector<std::uint64_t>& keys,
                       ShipForm form) {
  for (std::uint64_t key : keys) {
    char name[8];
    std::memcpy(name, &key, sizeof name);
    if (form == ShipForm::json) {
      out += "{\"kind\":\"";
      out += kind;
      out += "\",\"name\":\"";
      put_name(out, name, form);
      out += "\"}\n";
    } else {
      out += kind;
      out += form == ShipForm::tsv ? '\t' : ' ';
      put_name(out, name, form);
      out += '\n';
    }
  }
  return static_cast<std::int64_t>(keys.size());
}

// The names of the set that the other does not hold.
KeySet minus(const KeySet& a, const KeySet& b) {
  KeySet kept;
  for (std::uint64_t key : a)
    if (b.count(key) == 0) kept.insert(key);
  return kept;
}

}  // namespace

ShipLists gather_ship_lists(bool unused, const std::vector<const GameLevel*>& levels) {
  read_game_tables();
  const WadFile* main = game_directory.empty() ? nullptr : game_directory[0].file;
  const std::uint32_t main_count = main_entry_count(main);
  Needs needs;
  ShipLists lists;
  lists.levels_read = gather_needs(needs, levels, main);
  release_game_tables();

  // Of each kind: what is listed, and what it is set against.
  KeySet textures, flats, patches;
  if (!unused) {
    if (settings.list_texts) {
      KeySet own;
      add_main_textures(own, main_count);
      textures = minus(needs.textures, own);
      KeySet lumps;
      for (std::uint32_t n = 0; n < main_count; ++n) lumps.insert(entry_key(n));
      patches = minus(needs.patches_to_ship, lumps);
    }
    if (settings.list_flats) {
      KeySet own;
      for (std::uint32_t n : flat_entries(main)) own.insert(entry_key(n));
      flats = minus(needs.flats, own);
    }
  } else {
    if (settings.list_texts) {
      // A definition that the main WAD's own lumps hold alike is the main
      // WAD's; texture 0 stands for no texture, and goes with any TEXTURE1.
      TextureLumps engine_lumps, main_lumps;
      read_engine_texture_lumps(engine_lumps);
      read_main_texture_lumps(main_lumps);
      const std::vector<std::uint8_t> main_alike = textures_as_main_defines(engine_lumps, main_lumps);
      KeySet brought;
      for (std::size_t n = has_texture_zero ? 1 : 0; n < texture_defs.size(); ++n) {
        const TextureDef& def = texture_defs[n];
        if (texture_lumps[def.lump]->file != main && !main_alike[n])
          brought.insert(upcased_field_key(def.name));
      }
      textures = minus(brought, needs.textures);
      KeySet named;
      for (std::size_t i = 0; i + 8 <= patch_names.size(); i += 8)
        named.insert(upcased_field_key(&patch_names[i]));
      KeySet lumps;
      for (std::uint32_t n = main_count; n < game_directory.size(); ++n)
        if (named.count(entry_key(n)) != 0) lumps.insert(entry_key(n));
      // The engine builds texture 0 with its patches as any other.
      KeySet used = needs.patches;
      if (has_texture_zero) {
        const TextureDef& zero = texture_defs[0];
        for (std::uint32_t p = 0; p < zero.patch_count; ++p) {
          const std::int16_t number = texture_patch_numbers[zero.first_patch + p];
          if (number >= 0 && static_cast<std::size_t>(number) < patch_names.size() / 8)
            used.insert(upcased_field_key(&patch_names[static_cast<std::size_t>(number) * 8]));
        }
      }
      patches = minus(lumps, used);
    }
    if (settings.list_flats) {
      KeySet brought;
      for (std::uint32_t n : flat_entries())
        if (n >= main_count) brought.insert(entry_key(n));
      flats = minus(brought, needs.flats);
    }
  }
  lists.flats = sorted(flats);
  lists.patches = sorted(patches);
  lists.textures = sorted(textures);
  lists.needed_flats = sorted(needs.flats);
  lists.needed_patches = sorted(needs.patches);
  lists.needed_textures = sorted(needs.textures);
  return lists;
}

std::int64_t list_ship(const ShipRequest& request, const std::vector<const GameLevel*>& levels,
                       bool& unread) {
  const bool unused = request.unused;
  const ShipLists lists = gather_ship_lists(unused, levels);
  unread = lists.levels_read < static_cast<std::int64_t>(levels.size());
  std::string out;
  std::int64_t lines = add_lines(out, "flat", lists.flats, request.form);
  lines += add_lines(out, "patch", lists.patches, request.form);
  lines += add_lines(out, "texture", lists.textures, request.form);
  if (!out.empty()) write_out(stdout, out.data(), out.size());
  check_standard_output();
  if (request.summary) {
    // The list is all out first, or the run ends on the failed write.
    if (std::fflush(stdout) != 0) fatal_error("error writing to standard output");
    check_standard_output();
    // "3 levels checked: 4 to ship (1 flat, 1 patch, 2 textures)"
    const std::int64_t read = lists.levels_read;
    char line[256];
    int n = std::snprintf(line, sizeof line, "%u %s checked: %u %s", static_cast<unsigned>(read),
                          read == 1 ? "level" : "levels", static_cast<unsigned>(lines),
                          unused ? "unused" : "to ship");
    const struct {
      std::size_t count;
      const char *one, *more;
    } kinds[] = {{lists.flats.size(), "flat", "flats"},
                 {lists.patches.size(), "patch", "patches"},
                 {lists.textures.size(), "texture", "textures"}};
    const char* separator = " (";
    for (const auto& k : kinds) {
      if (k.count == 0) continue;
      n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%s%u %s", separator,
                         static_cast<unsigned>(k.count), k.count == 1 ? k.one : k.more);
      separator = ", ";
    }
    print_out(warning_out, "%s%s\n", line, lines > 0 ? ")" : "");
  }
  return lines;
}
