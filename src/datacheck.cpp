// The checks of what the engine builds at start from the texture data.
#include "datacheck.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "findings.h"
#include "gamedata.h"
#include "gamerules.h"
#include "levelcheck.h"
#include "options.h"
#include "storage.h"
#include "texdefs.h"

// The first column of the texture that none of its patches covers, and how
// many there are; the patches are pictures.
struct BareColumns {
  std::int64_t first = -1;
  std::int64_t count = 0;
};
static BareColumns bare_columns(const TextureDef& def) {
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  for (std::uint32_t p = 0; p < def.patch_count; ++p) {
    const std::int64_t x = texture_patch_x[def.first_patch + p];
    const std::size_t number = static_cast<std::size_t>(texture_patch_numbers[def.first_patch + p]);
    spans.push_back({x, x + patch_picture(number).width});
  }
  std::sort(spans.begin(), spans.end());
  BareColumns bare;
  std::int64_t covered = 0;  // the columns below it are covered
  const auto uncover = [&bare](std::int64_t from, std::int64_t to) {
    if (to <= from) return;
    if (bare.first < 0) bare.first = from;
    bare.count += to - from;
  };
  for (const auto& span : spans) {
    if (span.second <= span.first) continue;
    uncover(covered, span.first < def.width ? span.first : def.width);
    if (span.second > covered) covered = span.second;
  }
  uncover(covered, def.width);
  return bare;
}

// Each texture's patches: a number that PNAMES has, a lump of the name it
// gives, and one long enough to be a picture; the engine builds every
// texture at start, used or not. The original executables say so of a
// texture with a column that no patch covers, and draw it wrong.
static void check_patches() {
  if (texture_lumps[0] == nullptr)
    add_finding({"missing-lump", "lump", -1, 0, nullptr, "TEXTURE1"}, "TEXTURE1: missing lump");
  if (pnames_lump == nullptr) {
    add_finding({"missing-lump", "lump", -1, 0, nullptr, "PNAMES\0\0"}, "PNAMES: missing lump");
    return;
  }
  const std::size_t count = patch_names.size() / 8;
  const char* const lump_names[2] = {"TEXTURE1", "TEXTURE2"};
  for (const TextureDef& def : texture_defs) {
    set_finding_file(texture_lumps[def.lump]->file->path);
    char texture[36];
    quoted_name(def.name, texture);
    bool pictures = true;
    for (std::uint32_t p = 0; p < def.patch_count; ++p) {
      const std::int16_t number = texture_patch_numbers[def.first_patch + p];
      char patch[36], position[24], detail[160];
      std::snprintf(position, sizeof position, "patch %u", static_cast<unsigned>(p));
      if (number < 0 || static_cast<std::size_t>(number) >= count) {
        std::snprintf(detail, sizeof detail, "%s %s: patch number %d, PNAMES has %u",
                      lump_names[def.lump], texture, number, static_cast<unsigned>(count));
        add_finding({"missing-patch-number", "texture", def.number_in_lump, 0, position, nullptr,
                     detail},
                    "%s texture %u %s %s: patch number %d does not exist (PNAMES has %u)",
                    lump_names[def.lump], static_cast<unsigned>(def.number_in_lump), texture,
                    position, number, static_cast<unsigned>(count));
        pictures = false;
        continue;
      }
      const char* name = &patch_names[static_cast<std::size_t>(number) * 8];
      const PatchPicture& picture = patch_picture(static_cast<std::size_t>(number));
      if (picture.lump == nullptr) {
        std::snprintf(detail, sizeof detail, "%s %s", lump_names[def.lump], texture);
        add_finding({"unknown-patch", "texture", def.number_in_lump, 0, position, name, detail},
                    "%s texture %u %s %s: unknown patch %s", lump_names[def.lump],
                    static_cast<unsigned>(def.number_in_lump), texture, position,
                    quoted_name(name, patch));
        pictures = false;
        continue;
      }
      char size[96];
      if (picture.size < picture_header_bytes)
        std::snprintf(size, sizeof size, "%d bytes, less than its %d-byte header",
                      static_cast<int>(picture.size), static_cast<int>(picture_header_bytes));
      else if (picture.size < picture_table_end(picture.width))
        std::snprintf(size, sizeof size, "%d bytes, where its table of %d columns ends at byte %d",
                      static_cast<int>(picture.size), static_cast<int>(picture.width),
                      static_cast<int>(picture_table_end(picture.width)));
      else
        continue;
      std::snprintf(detail, sizeof detail, "%s %s, %s", lump_names[def.lump], texture, size);
      // The file of the patch that is too short.
      set_finding_file(picture.lump->file->path);
      add_finding({"short-patch", "texture", def.number_in_lump, 0, position, name, detail},
                  "%s texture %u %s %s: patch too short to be a picture %s (%s)",
                  lump_names[def.lump], static_cast<unsigned>(def.number_in_lump), texture,
                  position, quoted_name(name, patch), size);
      set_finding_file(texture_lumps[def.lump]->file->path);
      pictures = false;
    }
    if (!pictures || game_engine != Engine::vanilla) continue;
    const BareColumns bare = bare_columns(def);
    if (bare.first < 0) continue;
    char position[24], detail[96];
    std::snprintf(position, sizeof position, "column %u", static_cast<unsigned>(bare.first));
    std::snprintf(detail, sizeof detail, "%s, %u of %u columns", lump_names[def.lump],
                  static_cast<unsigned>(bare.count), static_cast<unsigned>(def.width));
    add_finding({"column-without-patch", "texture", def.number_in_lump, 0, position, def.name,
                 detail},
                "%s texture %u %s %s: column without a patch (%u of %u columns)",
                lump_names[def.lump], static_cast<unsigned>(def.number_in_lump), texture, position,
                static_cast<unsigned>(bare.count), static_cast<unsigned>(def.width));
  }
}

// The file of the lump that Boom's rules read a table from; none for the
// built-in lists.
static const char* table_file(const char* lump) {
  const DirEntry* entry = game_engine == Engine::boom ? find_last_entry(lump) : nullptr;
  return entry != nullptr ? entry->file->path : nullptr;
}

static void check_switches() {
  if (game_engine == Engine::boom) return;
  for (const SwitchPair& pair : switch_pairs) {
    for (const Name8* name : {&pair.off, &pair.on}) {
      if (texture_defined(upcased_field_key(name->field))) continue;
      char off[36], on[36], missing[36], pair_text[80];
      std::snprintf(pair_text, sizeof pair_text, "%s %s", quoted_name(pair.off.field, off),
                    quoted_name(pair.on.field, on));
      add_finding({"unknown-wall-texture", "switch", -1, 0, nullptr, name->field, pair_text},
                  "switch %s: unknown wall texture %s", pair_text, quoted_name(name->field, missing));
    }
  }
}

// What is wrong with an animation: its last frame not found, a frame that
// lies outside the flats, the last frame not after the first, or, under
// Boom's rules, frames through another file's flats.
enum class AnimationFault : std::uint8_t { unknown, outside, cycle, across };

struct AnimationFinding {
  std::uint64_t first, last;  // the frames' keys
  AnimationFault fault;
};

static void add_animation_finding(const Animation& a, AnimationFault fault, const char* name_field) {
  char first[36], last[36], name[36], frames[80];
  quoted_name(a.first.field, first);
  quoted_name(a.last.field, last);
  std::snprintf(frames, sizeof frames, "%s to %s", first, last);
  quoted_name(name_field, name);
  // Each fault's kind and words, an unknown frame's by its kind.
  static const struct {
    const char* kind;
    const char* words;
  } faults[] = {
      {"unknown-wall-texture", "unknown wall texture"},
      {"unknown-flat", "unknown flat"},
      {"flat-outside-range", "flat outside F_START to F_END"},
      {"bad-animation-cycle", "last frame not after the first"},
      {"animation-across-files", "frames through another file's flats"},
  };
  const std::size_t f = fault == AnimationFault::unknown ? (a.texture ? 0 : 1)
                                                         : static_cast<std::size_t>(fault) + 1;
  add_finding({faults[f].kind, "animation", -1, 0, nullptr, name_field, frames}, "animation %s: %s %s",
              frames, faults[f].words, name);
}

// The flats, as the engine finds them, that the sectors of the levels name,
// in order; read only when an animation needs them.
static std::vector<std::uint32_t> used_flats;
static bool used_flats_read = false;

static bool levels_use_flats(const std::vector<const GameLevel*>& levels, std::int64_t first,
                             std::int64_t last) {
  if (!used_flats_read) {
    // The levels are read first: an error there leaves out only what follows.
    flush_findings();
    used_flats = flats_of_levels(levels);
    used_flats_read = true;
  }
  const auto at = std::lower_bound(used_flats.begin(), used_flats.end(),
                                   static_cast<std::uint32_t>(first));
  return at != used_flats.end() && *at <= last;
}

// The first frame that the engine finds starts an animation; its last frame
// must then be found too, and come after it, or the engine stops. Returns
// the findings made.
static std::vector<AnimationFinding> check_animations(const std::vector<const GameLevel*>& levels) {
  std::vector<AnimationFinding> made;
  const auto add = [&made](const Animation& a, AnimationFault fault, const char* name) {
    add_animation_finding(a, fault, name);
    made.push_back({upcased_field_key(a.first.field), upcased_field_key(a.last.field), fault});
  };
  for (const Animation& a : animations) {
    if (a.texture ? !settings.list_texts : !settings.list_flats) continue;
    const std::uint64_t first_key = upcased_field_key(a.first.field);
    const std::uint64_t last_key = upcased_field_key(a.last.field);
    std::int64_t first_number, last_number;
    if (a.texture) {
      first_number = texture_number(first_key);
      if (first_number < 0) continue;
      last_number = texture_number(last_key);
    } else {
      first_number = find_game_flat(first_key);
      if (first_number < 0) continue;
      last_number = find_game_flat(last_key);
    }
    if (last_number < 0) {
      add(a, AnimationFault::unknown, a.last.field);
      continue;
    }
    if (last_number <= first_number) {
      add(a, AnimationFault::cycle, a.last.field);
      continue;
    }
    if (a.texture) continue;
    // Frames outside the flats are drawn from the wrong data.
    if (!flat_in_range(first_number) || !flat_in_range(last_number)) {
      add(a, AnimationFault::outside, flat_in_range(first_number) ? a.last.field : a.first.field);
      continue;
    }
    // Woof crashes when it draws a flat of such an animation.
    const auto file = [](std::int64_t n) { return game_directory[static_cast<std::size_t>(n)].file; };
    if (game_engine == Engine::boom && file(first_number) != file(last_number) &&
        levels_use_flats(levels, first_number, last_number)) {
      set_finding_file(file(last_number)->path);
      add(a, AnimationFault::across, a.last.field);
      set_finding_file(table_file("ANIMATED"));
    }
  }
  std::vector<std::uint32_t>().swap(used_flats);
  used_flats_read = false;
  return made;
}

// Crispy Doom's animations, as it numbers textures and flats: it logs a bad
// cycle where the last frame is not found or comes before the first, and
// runs on. What the built-in rules already found is not found twice.
static void check_merged_animations(const std::vector<AnimationFinding>& made) {
  const DirEntry* animated = find_last_entry("ANIMATED");
  set_finding_file(animated != nullptr ? animated->file->path : nullptr);
  for (const Animation& a : merged_animations) {
    if (a.texture ? !settings.list_texts : !settings.list_flats) continue;
    const std::uint64_t first_key = upcased_field_key(a.first.field);
    const std::uint64_t last_key = upcased_field_key(a.last.field);
    const auto number = [&a](std::uint64_t key) {
      return a.texture ? merged_texture_number(key) : find_marked_flat(key);
    };
    const std::int64_t first_number = number(first_key);
    if (first_number < 0) continue;
    const std::int64_t last_number = number(last_key);
    const AnimationFault fault = last_number < 0 ? AnimationFault::unknown : AnimationFault::cycle;
    if (last_number >= first_number) continue;
    bool found = false;
    for (const AnimationFinding& m : made)
      found |= m.first == first_key && m.last == last_key && m.fault == fault;
    if (!found) add_animation_finding(a, fault, a.last.field);
  }
}

// The sky textures that the engine asks for when the checked levels start,
// each reported once, with the first level that asks for it.
static void check_skies(const std::vector<const GameLevel*>& levels) {
  struct Need {
    const char* sky;
    const GameLevel* first;
    int more;
  };
  std::vector<Need> needs;
  const auto need = [&needs](const char* sky, const GameLevel* l) {
    for (Need& n : needs)
      if (std::strcmp(n.sky, sky) == 0) {
        ++n.more;
        return;
      }
    needs.push_back({sky, l, 0});
  };
  bool new_game = false;
  for (const GameLevel* l : levels) {
    // A level that is not read is not started.
    if (game_level_format(*l) == LevelFormat::udmf) continue;
    new_game |= starts_new_game_sky(*l);
    const char* sky = level_sky(*l);
    // The new game's look-up of SKY3 stands for every level that wants it.
    if (sky != nullptr && !(starts_new_game_sky(*l) && std::strcmp(sky, "SKY3") == 0)) need(sky, l);
  }
  char name[36];
  if (new_game && !texture_defined(name_key("SKY3")))
    add_finding({"unknown-wall-texture", "sky", -1, 0, nullptr, "SKY3\0\0\0\0", "a new game"},
                "sky of a new game: unknown wall texture %s", quoted_name("SKY3\0\0\0\0", name));
  for (const Need& n : needs) {
    if (texture_defined(name_key(n.sky))) continue;
    Name8 sky = name8(n.sky);
    char levels_text[48];
    if (n.more == 0) std::snprintf(levels_text, sizeof levels_text, "%s", n.first->name);
    else
      std::snprintf(levels_text, sizeof levels_text, "%s and %d more %s", n.first->name, n.more,
                    n.more == 1 ? "level" : "levels");
    add_finding({"unknown-wall-texture", "sky", -1, 0, nullptr, sky.field, levels_text},
                "sky of %s: unknown wall texture %s", levels_text, quoted_name(sky.field, name));
  }
}

// Boom's ports stop at start on a range that its file leaves open: a
// finding for each such start marker, in the marker's file.
static void add_open_ranges(const std::vector<std::uint32_t>& starts, const char* kind,
                            const char* object, const char* ends) {
  for (std::uint32_t n : starts) {
    const char* marker = game_directory[n].lump->name;
    char name[36], detail[48];
    std::snprintf(detail, sizeof detail, "no %s after it", ends);
    set_finding_file(game_directory[n].file->path);
    add_finding({kind, object, -1, 0, nullptr, marker, detail}, "%s: no %s after %s", object, ends,
                quoted_name(marker, name));
  }
  set_finding_file(nullptr);
}

// The flats that the engine looks up at start: the range that the original
// executables see, and the sky's flat.
static void check_flat_range() {
  if (game_engine == Engine::vanilla) {
    if (vanilla_flat_range.start < 0)
      add_finding({"flat-range", "flat range", -1, 0, nullptr, nullptr, "no F_START lump"},
                  "flat range: no F_START lump");
    if (vanilla_flat_range.end < 0)
      add_finding({"flat-range", "flat range", -1, 0, nullptr, nullptr, "no F_END lump"},
                  "flat range: no F_END lump");
    if (vanilla_flat_range.start >= 0 && vanilla_flat_range.end >= 0 &&
        vanilla_flat_range.end < vanilla_flat_range.start)
      add_finding({"flat-range", "flat range", -1, 0, nullptr, nullptr,
                   "the last F_END comes before the last F_START"},
                  "flat range: the last F_END comes before the last F_START");
  }
  add_open_ranges(open_flat_ranges, "flat-range", "flat range", "F_END or FF_END");
  const Verdict sky = flat_key_verdict(name_key("F_SKY1"));
  char name[36];
  if (sky != NAME_KNOWN)
    add_finding({flat_kind(sky), "sky flat", -1, 0, nullptr, "F_SKY1\0\0"}, "sky flat: %s %s",
                flat_problem(sky), quoted_name("F_SKY1\0\0", name));
}

static void check_colormap_ranges() {
  add_open_ranges(open_colormap_ranges, "colormap-range", "colormap range", "C_END");
}

void check_game_data(const std::vector<const GameLevel*>& levels) {
  set_finding_level("");
  // Boom's tables are read whole first, so that a damaged one ends the run
  // before any finding.
  read_game_tables();
  // The file of each finding's lump: a texture's (check_patches), a table's.
  if (settings.list_texts) {
    check_patches();
    set_finding_file(table_file("SWITCHES"));
    check_switches();
    check_colormap_ranges();
  }
  set_finding_file(nullptr);
  if (settings.list_flats) check_flat_range();
  set_finding_file(table_file("ANIMATED"));
  check_merged_animations(check_animations(levels));
  set_finding_file(nullptr);
  if (settings.list_texts) check_skies(levels);
  release_game_tables();
  flush_findings();
}
