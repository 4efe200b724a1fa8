// What the checked levels need against what the main WAD provides and what
// the patch WADs bring.
#include "ship.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "console.h"
#include "gamedata.h"
#include "gamerules.h"
#include "level.h"
#include "options.h"
#include "storage.h"
#include "texdefs.h"
#include "wad.h"

namespace {

std::uint64_t own_key(std::uint64_t key) { return key; }
// No name has this key: its first byte is a NUL and its second is not.
constexpr std::uint64_t no_key = 0xFF00;

// Names by their upper-cased keys, seeded as every name index, and the keys
// in the order they came, so that those not yet followed are a work list.
class KeySet {
 public:
  // Whether the key was not there.
  bool insert(std::uint64_t key) {
    bool added = false;
    index_.find_or_add(key, [this, key, &added] {
      added = true;
      keys_.push_back(key);
      return key;
    });
    return added;
  }
  bool contains(std::uint64_t key) const { return index_.find(key) != no_key; }
  const std::vector<std::uint64_t>& keys() const { return keys_; }

 private:
  NameIndex<std::uint64_t, own_key, no_key> index_;
  std::vector<std::uint64_t> keys_;
};

// Name keys, each with the keys that come with it (a switch's other
// texture, an animation's last frame), found by the key.
using KeyPair = std::pair<std::uint64_t, std::uint64_t>;
std::uint64_t pair_key(const KeyPair* pair) { return pair->first; }

class KeyPairs {
 public:
  explicit KeyPairs(std::vector<KeyPair> pairs)
      : pairs_(std::move(pairs)), next_(pairs_.size(), none) {
    index_.reserve(pairs_.size());
    // The index keeps each key's first pair; the others follow it.
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
      const KeyPair* const first_pair = index_.insert(pairs_[i].first, &pairs_[i]);
      const std::size_t first = static_cast<std::size_t>(first_pair - pairs_.data());
      if (first == i) continue;
      next_[i] = next_[first];
      next_[first] = i;
    }
  }
  template <typename Use>
  void for_each(std::uint64_t key, Use use) const {
    const KeyPair* const first = index_.find(key);
    if (first == nullptr) return;
    for (std::size_t i = static_cast<std::size_t>(first - pairs_.data()); i != none; i = next_[i])
      use(pairs_[i].second);
  }

 private:
  static constexpr std::size_t none = ~std::size_t{0};
  std::vector<KeyPair> pairs_;
  std::vector<std::size_t> next_;  // the next pair of the same key
  NameIndex<const KeyPair*, pair_key> index_;
};

// Animations as ranges of the engine's numbers of their frames. A range is
// pulled in whole, once, when a number inside it is needed, and each number
// is given once: however the ranges overlap or chain, the work is about the
// ranges and numbers there are, times the log of the ranges.
class Cycles {
 public:
  using Range = std::pair<std::uint32_t, std::uint32_t>;  // first and last frame, first <= last

  Cycles(std::vector<Range> ranges, std::size_t numbers) : ranges_(std::move(ranges)) {
    std::sort(ranges_.begin(), ranges_.end());
    while (leaves_ < ranges_.size()) leaves_ *= 2;
    last_.assign(2 * leaves_, -1);
    for (std::size_t i = 0; i < ranges_.size(); ++i) last_[leaves_ + i] = ranges_[i].second;
    for (std::size_t i = leaves_; i-- > 1;) last_[i] = std::max(last_[2 * i], last_[2 * i + 1]);
    next_.resize(numbers + 1);
    for (std::size_t n = 0; n < next_.size(); ++n) next_[n] = static_cast<std::uint32_t>(n);
  }

  // Calls frame(n) for every number not given yet of each range not yet
  // pulled that holds the number.
  template <typename Frame>
  void pull(std::uint32_t number, Frame frame) {
    const std::size_t begun = static_cast<std::size_t>(
        std::upper_bound(ranges_.begin(), ranges_.end(), Range{number, 0xFFFFFFFFu}) -
        ranges_.begin());
    for (std::size_t i; (i = holding(1, 0, leaves_, begun, number)) != none;) {
      last_[leaves_ + i] = -1;
      for (std::size_t p = (leaves_ + i) / 2; p > 0; p /= 2)
        last_[p] = std::max(last_[2 * p], last_[2 * p + 1]);
      for (std::uint32_t n = next(ranges_[i].first); n <= ranges_[i].second; n = next(n + 1)) {
        next_[n] = n + 1;
        frame(n);
      }
    }
  }

 private:
  static constexpr std::size_t none = ~std::size_t{0};
  // The first range below begun, under the node that covers ranges lo to
  // hi, that ends at or after the number.
  std::size_t holding(std::size_t node, std::size_t lo, std::size_t hi, std::size_t begun,
                      std::uint32_t number) const {
    if (lo >= begun || last_[node] < std::int64_t{number}) return none;
    if (hi - lo == 1) return lo;
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::size_t left = holding(2 * node, lo, mid, begun, number);
    return left != none ? left : holding(2 * node + 1, mid, hi, begun, number);
  }
  // The first number from n on that has not been given.
  std::uint32_t next(std::uint32_t n) {
    while (next_[n] != n) {
      next_[n] = next_[next_[n]];
      n = next_[n];
    }
    return n;
  }

  std::vector<Range> ranges_;  // in the order of their first frames
  std::size_t leaves_ = 1;
  // A tree of the ranges' last frames, each node the largest of those below
  // it; -1 for a range pulled.
  std::vector<std::int64_t> last_;
  std::vector<std::uint32_t> next_;  // towards the next number not given
};

std::uint64_t entry_key(std::uint32_t n) { return upcased_field_key(game_directory[n].lump->name); }

std::int64_t get_le16(const unsigned char* p) {
  return static_cast<std::int16_t>(p[0] | p[1] << 8);
}
std::int64_t get_le32(const unsigned char* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) |
                                   static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 |
                                   static_cast<std::uint32_t>(p[3]) << 24);
}

// The lump whole.
void read_whole(const DirEntry* entry, std::vector<unsigned char>& bytes) {
  bytes.clear();
  if (entry->lump->size > 0) read_lump_records(entry, entry->lump->size, bytes);
}

// What the engine draws of a texture: its width and height and each patch's
// place and name, as bytes to compare; a patch number that the names do not
// hold stands as itself. The record and its patches lie inside the lump.
std::string texture_shape(const unsigned char* record, const std::vector<char>& patch_name_list) {
  std::string shape(reinterpret_cast<const char*>(record + 12), 4);
  const std::int64_t patches = get_le16(record + 20);
  const std::size_t count = patch_name_list.size() / 8;
  for (std::int64_t p = 0; p < patches; ++p) {
    const unsigned char* patch = record + 22 + 10 * p;
    shape.append(reinterpret_cast<const char*>(patch), 4);
    const std::int64_t number = get_le16(patch + 4);
    std::uint64_t key = no_key | static_cast<std::uint64_t>(number & 0xFFFF) << 16;
    if (number >= 0 && static_cast<std::size_t>(number) < count)
      key = upcased_field_key(&patch_name_list[static_cast<std::size_t>(number) * 8]);
    shape.append(reinterpret_cast<const char*>(&key), sizeof key);
  }
  return shape;
}

using Shapes = std::vector<std::pair<std::uint64_t, std::string>>;

// Every texture of the TEXTURE1 or TEXTURE2 lump, its key and shape in the
// lump's order; ends the program when the lump is damaged.
void read_shapes(const DirEntry* entry, const char* lump_name,
                 const std::vector<char>& patch_name_list, Shapes& shapes) {
  std::vector<unsigned char> bytes;
  read_whole(entry, bytes);
  std::vector<std::uint64_t> keys;
  char problem[160];
  if (!read_texture_names(bytes.data(), entry->lump->size, keys, problem))
    fatal_error("damaged %s lump in \"%s\": %s", lump_name, entry->file->path, problem);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::int64_t offset = get_le32(bytes.data() + 4 + 4 * i);
    shapes.emplace_back(keys[i], texture_shape(bytes.data() + offset, patch_name_list));
  }
}

// What the main WAD provides, from its own entries alone, whatever the patch
// WADs replace: the textures that its TEXTURE1 and TEXTURE2 define (the last
// lump of each name in it), each with its shape; its flats.
struct MainData {
  std::uint32_t entries = 0;  // they lead the game directory
  KeySet textures, flats;
  Shapes shapes;  // sorted
};

MainData read_main_data(const WadFile* main) {
  MainData m;
  while (m.entries < game_directory.size() && game_directory[m.entries].file == main) ++m.entries;
  if (settings.list_texts) {
    const DirEntry* lumps[3] = {};  // TEXTURE1, TEXTURE2, PNAMES
    const std::uint64_t names[3] = {name_key("TEXTURE1"), name_key("TEXTURE2"), name_key("PNAMES")};
    for (std::uint32_t n = 0; n < m.entries; ++n) {
      const std::uint64_t key = entry_key(n);
      for (int k = 0; k < 3; ++k)
        if (key == names[k]) lumps[k] = &game_directory[n];
    }
    // Its PNAMES as far as it goes, for the shapes alone.
    std::vector<char> patch_name_list;
    if (lumps[2] != nullptr) {
      std::vector<unsigned char> bytes;
      read_whole(lumps[2], bytes);
      const std::int64_t count = bytes.size() < 4 ? 0 : get_le32(bytes.data());
      const std::int64_t held = (static_cast<std::int64_t>(bytes.size()) - 4) / 8;
      if (count > 0)
        patch_name_list.assign(bytes.begin() + 4, bytes.begin() + 4 + 8 * std::min(count, held));
    }
    static const char* const lump_names[2] = {"TEXTURE1", "TEXTURE2"};
    for (int l = 0; l < 2; ++l)
      if (lumps[l] != nullptr) read_shapes(lumps[l], lump_names[l], patch_name_list, m.shapes);
    for (const auto& shape : m.shapes) m.textures.insert(shape.first);
    std::sort(m.shapes.begin(), m.shapes.end());
  }
  if (settings.list_flats)
    for (std::uint32_t n : flat_entries(main)) m.flats.insert(entry_key(n));
  return m;
}

// For each texture of the engine's, whether it is the main WAD's: one of the
// main WAD's own lumps, or a patch WAD's definition that the main WAD has
// too, the same name with the same size and patches.
std::vector<bool> main_definitions(const MainData& main, const WadFile* main_wad) {
  std::vector<bool> of_main(texture_defs.size(), false);
  static const char* const lump_names[2] = {"TEXTURE1", "TEXTURE2"};
  for (std::uint8_t l = 0; l < 2; ++l) {
    if (texture_lumps[l] == nullptr) continue;
    const bool own = texture_lumps[l]->file == main_wad;
    Shapes shapes;
    if (!own) read_shapes(texture_lumps[l], lump_names[l], patch_names, shapes);
    for (std::size_t i = 0; i < texture_defs.size(); ++i) {
      const TextureDef& def = texture_defs[i];
      if (def.lump != l) continue;
      of_main[i] = own || (def.number_in_lump < shapes.size() &&
                           std::binary_search(main.shapes.begin(), main.shapes.end(),
                                              shapes[def.number_in_lump]));
    }
  }
  return of_main;
}

// The PNAMES names that the engine's textures use.
void add_texture_patches(KeySet& patches) {
  const std::size_t count = patch_names.size() / 8;
  for (std::int16_t number : texture_patch_numbers)
    if (number >= 0 && static_cast<std::size_t>(number) < count)
      patches.insert(upcased_field_key(&patch_names[static_cast<std::size_t>(number) * 8]));
}

// A namespace marker: a name that ends in _START or _END (F_START, P1_END,
// FF_START, S_END).
bool is_marker(std::uint64_t key) {
  char name[8];
  std::memcpy(name, &key, sizeof name);
  const int n = field_length(name);
  return (n >= 6 && std::memcmp(name + n - 6, "_START", 6) == 0) ||
         (n >= 4 && std::memcmp(name + n - 4, "_END", 4) == 0);
}

// The lumps of a level, after its marker.
bool is_level_lump(std::uint64_t key) {
  static const std::uint64_t names[] = {
      name_key("THINGS"),  name_key("LINEDEFS"), name_key("SIDEDEFS"), name_key("VERTEXES"),
      name_key("SEGS"),    name_key("SSECTORS"), name_key("NODES"),    name_key("SECTORS"),
      name_key("REJECT"),  name_key("BLOCKMAP"), name_key("BEHAVIOR"), name_key("SCRIPTS"),
      name_key("TEXTMAP"), name_key("ZNODES"),   name_key("DIALOGUE"), name_key("ENDMAP")};
  return std::find(std::begin(names), std::end(names), key) != std::end(names);
}

// Which entries of the game directory are flats that a list may name: those
// between their own file's flat markers (F_START or FF_START to the next
// F_END or FF_END), but no marker, no level's marker or lump, no TEXTURE1,
// TEXTURE2 or PNAMES, and no patch that a texture uses. An engine may number
// other entries among its flats (the original executables, everything from
// the last F_START to the last F_END), but none of them is a flat to ship or
// to drop.
std::vector<bool> find_flat_lumps(const KeySet& texture_patches) {
  static const std::uint64_t starts[2] = {name_key("F_START"), name_key("FF_START")};
  static const std::uint64_t ends[2] = {name_key("F_END"), name_key("FF_END")};
  static const std::uint64_t data[3] = {name_key("TEXTURE1"), name_key("TEXTURE2"),
                                        name_key("PNAMES")};
  std::vector<bool> flat(game_directory.size(), false);
  const WadFile* file = nullptr;
  bool inside = false, in_level = false;
  for (std::uint32_t n = 0; n < game_directory.size(); ++n) {
    if (game_directory[n].file != file) {
      file = game_directory[n].file;
      inside = in_level = false;
    }
    const std::uint64_t key = entry_key(n);
    if (is_level_marker_name(game_directory[n].lump->name)) {
      in_level = true;
      continue;
    }
    if (in_level) {
      in_level = is_level_lump(key);
      if (in_level) continue;
    }
    if (key == starts[0] || key == starts[1]) inside = true;
    else if (key == ends[0] || key == ends[1]) inside = false;
    else
      flat[n] = inside && !is_marker(key) && key != data[0] && key != data[1] && key != data[2] &&
                !texture_patches.contains(key);
  }
  return flat;
}

struct Needs {
  KeySet textures, flats;
  KeySet patches;           // of every needed texture
  KeySet patches_to_ship;   // of the needed textures that are a patch WAD's own
};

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

// Adds what the needed names of one kind bring with them until nothing
// more comes: the partners given (a switch's other texture); the last frame
// of an animation of the kind whose first frame the engine will find (one
// that the main WAD provides, or that ships), which it looks up at start;
// and every frame, as frame(n) gives it, of an animation of which a needed
// name, as the engine numbers it, is a frame. range_of gives an animation's
// frames, number_of the engine's number of a name, -1 for none.
template <typename RangeOf, typename NumberOf, typename Frame>
void add_partners(KeySet& names, const KeySet& provided, bool texture,
                  std::vector<KeyPair> partners, std::size_t numbers, RangeOf range_of,
                  NumberOf number_of, Frame frame) {
  std::vector<Cycles::Range> ranges;
  for (const Animation& a : animations) {
    if (a.texture != texture) continue;
    const std::uint64_t first_key = upcased_field_key(a.first.field);
    const std::uint64_t last_key = upcased_field_key(a.last.field);
    partners.emplace_back(first_key, last_key);
    if (provided.contains(first_key)) names.insert(last_key);
    Cycles::Range range;
    if (range_of(first_key, last_key, range)) ranges.push_back(range);
  }
  const KeyPairs partners_of(std::move(partners));
  Cycles cycles(std::move(ranges), numbers);
  const auto add = [&names](std::uint64_t key) { names.insert(key); };
  for (std::size_t done = 0; done < names.keys().size(); ++done) {
    const std::uint64_t key = names.keys()[done];
    partners_of.for_each(key, add);
    const std::int64_t n = number_of(key);
    if (n >= 0) cycles.pull(static_cast<std::uint32_t>(n), frame);
  }
}

// The textures' partners: a switch's textures each bring the other, and an
// animation's frames are the engine's texture numbers from the first's to
// the last's; one whose first frame it does not find, or whose last comes
// before it, has none.
void add_texture_partners(KeySet& textures, const KeySet& provided) {
  std::vector<KeyPair> partners;
  for (const SwitchPair& pair : switch_pairs) {
    const std::uint64_t off = upcased_field_key(pair.off.field);
    const std::uint64_t on = upcased_field_key(pair.on.field);
    partners.emplace_back(off, on);
    partners.emplace_back(on, off);
  }
  add_partners(
      textures, provided, true, std::move(partners), texture_defs.size(),
      [](std::uint64_t first_key, std::uint64_t last_key, Cycles::Range& range) {
        const std::int64_t first = texture_number(first_key);
        const std::int64_t last = texture_number(last_key);
        range = {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)};
        return first >= 0 && last > first;
      },
      texture_number,
      [&textures](std::uint32_t n) { textures.insert(upcased_field_key(texture_defs[n].name)); });
}

// The flats' partners: an animation's frames are the flats that the engine
// numbers from the first's entry to the last's; a frame that is no flat lump
// is not named.
void add_flat_partners(KeySet& flats, const KeySet& provided, const std::vector<bool>& flat_lumps) {
  const std::vector<std::uint32_t> numbered = flat_entries();
  const auto from = [&numbered](std::int64_t entry) {
    return std::lower_bound(numbered.begin(), numbered.end(), static_cast<std::uint32_t>(entry));
  };
  add_partners(
      flats, provided, false, {}, numbered.size(),
      [&](std::uint64_t first_key, std::uint64_t last_key, Cycles::Range& range) {
        const std::int64_t first = find_game_flat(first_key);
        const std::int64_t last = find_game_flat(last_key);
        if (first < 0 || last <= first) return false;
        const auto begin = from(first);
        const auto end = std::upper_bound(begin, numbered.end(), static_cast<std::uint32_t>(last));
        range = {static_cast<std::uint32_t>(begin - numbered.begin()),
                 static_cast<std::uint32_t>(end - numbered.begin() - 1)};
        return begin < end;
      },
      // The place among them of the entry that the engine takes for the flat.
      [&](std::uint64_t key) -> std::int64_t {
        const std::int64_t entry = find_game_flat(key);
        if (entry < 0) return -1;
        const auto at = from(entry);
        return at != numbered.end() && *at == entry ? at - numbered.begin() : -1;
      },
      [&](std::uint32_t n) {
        if (flat_lumps[numbered[n]]) flats.insert(entry_key(numbered[n]));
      });
}

// The patches of the needed textures, as the engine's definitions give them;
// those of a patch WAD's own definitions are to ship.
void add_patches(Needs& needs, const std::vector<bool>& of_main) {
  const std::size_t count = patch_names.size() / 8;
  for (std::uint64_t key : needs.textures.keys()) {
    const std::int64_t n = texture_number(key);
    if (n < 0) continue;
    const TextureDef& def = texture_defs[static_cast<std::size_t>(n)];
    const bool own = !of_main[static_cast<std::size_t>(n)];
    for (std::uint32_t p = 0; p < def.patch_count; ++p) {
      const std::int16_t number = texture_patch_numbers[def.first_patch + p];
      if (number < 0 || static_cast<std::size_t>(number) >= count) continue;
      const std::uint64_t patch =
          upcased_field_key(&patch_names[static_cast<std::size_t>(number) * 8]);
      needs.patches.insert(patch);
      if (own) needs.patches_to_ship.insert(patch);
    }
  }
}

// What the checked levels need, the engine's start included.
// Returns how many levels it read.
std::int64_t gather_needs(Needs& needs, const std::vector<const GameLevel*>& levels,
                          const MainData& main, const std::vector<bool>& flat_lumps) {
  std::int64_t read = 0;
  bool new_game = false;
  for (const GameLevel* l : levels) {
    if (load_game_level(*l) == LevelFormat::udmf) {
      print_warning("Warning: level %s is a UDMF level (TEXTMAP), which is not read; not checked.\n",
                    l->name);
    } else {
      add_level_names(needs);
      ++read;
      // A level that is not read asks for nothing, its sky neither.
      if (settings.list_texts) {
        if (const char* sky = level_sky(*l)) needs.textures.insert(name_key(sky));
        new_game |= starts_new_game_sky(*l);
      }
    }
    clear_level();
  }
  if (settings.list_texts) {
    if (new_game) needs.textures.insert(name_key("SKY3"));
    // The original executables look up every switch of the game's classes
    // at start, used or not.
    if (game_engine == Engine::vanilla)
      for (const SwitchPair& pair : switch_pairs) {
        needs.textures.insert(upcased_field_key(pair.off.field));
        needs.textures.insert(upcased_field_key(pair.on.field));
      }
    add_texture_partners(needs.textures, main.textures);
  }
  if (settings.list_flats) {
    // The engine looks up the sky's flat at start.
    needs.flats.insert(name_key("F_SKY1"));
    add_flat_partners(needs.flats, main.flats, flat_lumps);
  }
  return read;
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

// The keys of the set that the other does not hold, in the order of their
// names' bytes.
std::vector<std::uint64_t> sorted_minus(const KeySet& names, const KeySet& dropped) {
  std::vector<std::uint64_t> keys;
  for (std::uint64_t key : names.keys())
    if (!dropped.contains(key)) keys.push_back(key);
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

}  // namespace

ShipLists gather_ship_lists(bool unused, const std::vector<const GameLevel*>& levels) {
  read_game_tables();
  const WadFile* main_wad = main_game_wad();
  const MainData main = read_main_data(main_wad);
  std::vector<bool> of_main;  // per texture of the engine's
  KeySet texture_patches;
  if (settings.list_texts) {
    of_main = main_definitions(main, main_wad);
    add_texture_patches(texture_patches);
  }
  std::vector<bool> flat_lumps;
  if (settings.list_flats) flat_lumps = find_flat_lumps(texture_patches);
  Needs needs;
  ShipLists lists;
  lists.levels_read = gather_needs(needs, levels, main, flat_lumps);
  if (settings.list_texts) add_patches(needs, of_main);
  release_game_tables();
  const KeySet none;
  lists.needed_flats = sorted_minus(needs.flats, none);
  lists.needed_patches = sorted_minus(needs.patches, none);
  lists.needed_textures = sorted_minus(needs.textures, none);

  if (!unused) {
    if (settings.list_texts) {
      lists.textures = sorted_minus(needs.textures, main.textures);
      KeySet lumps;
      for (std::uint32_t n = 0; n < main.entries; ++n) lumps.insert(entry_key(n));
      lists.patches = sorted_minus(needs.patches_to_ship, lumps);
    }
    if (settings.list_flats) lists.flats = sorted_minus(needs.flats, main.flats);
    return lists;
  }
  // What the patch WADs bring: their own texture definitions (never texture
  // 0, which the engine takes for no texture), the lumps that PNAMES names,
  // and their flats.
  if (settings.list_texts) {
    KeySet brought;
    for (std::size_t i = 0; i < texture_defs.size(); ++i) {
      const std::uint64_t key = upcased_field_key(texture_defs[i].name);
      if (!of_main[i] && !(has_texture_zero && key == texture_zero_key)) brought.insert(key);
    }
    lists.textures = sorted_minus(brought, needs.textures);
    KeySet named, lumps;
    for (std::size_t i = 0; i + 8 <= patch_names.size(); i += 8)
      named.insert(upcased_field_key(&patch_names[i]));
    for (std::uint32_t n = main.entries; n < game_directory.size(); ++n)
      if (named.contains(entry_key(n))) lumps.insert(entry_key(n));
    // The engine builds every texture at start, used or not: a patch of a
    // texture that stays (the main WAD's, texture 0, one that a level needs)
    // stays too, even where the lump is a sprite.
    KeySet dropped, kept_patches;
    for (std::uint64_t key : lists.textures) dropped.insert(key);
    const std::size_t names = patch_names.size() / 8;
    for (const TextureDef& def : texture_defs) {
      if (dropped.contains(upcased_field_key(def.name))) continue;
      for (std::uint32_t p = 0; p < def.patch_count; ++p) {
        const std::int16_t number = texture_patch_numbers[def.first_patch + p];
        if (number >= 0 && static_cast<std::size_t>(number) < names)
          kept_patches.insert(upcased_field_key(&patch_names[static_cast<std::size_t>(number) * 8]));
      }
    }
    lists.patches = sorted_minus(lumps, kept_patches);
  }
  if (settings.list_flats) {
    KeySet brought;
    for (std::uint32_t n = main.entries; n < game_directory.size(); ++n)
      if (flat_lumps[n]) brought.insert(entry_key(n));
    lists.flats = sorted_minus(brought, needs.flats);
  }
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
