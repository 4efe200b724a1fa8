// The usage lists of one level's names, and the whole list file: its text,
// the cut after its first line, and the listing run.
#include "texlist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "console.h"
#include "level.h"
#include "options.h"
#include "outfile.h"
#include "storage.h"
#include "wad.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

TextureUsage* usage_list = nullptr;
std::FILE* list_file = nullptr;

// A list is built in two walks over the level's records. The first finds
// each use's name and counts it; then the names are sorted, once, and the
// nodes made in list order, each with a run of reference slots, one per
// use, the runs in list order too; the second walk places each reference in
// its node's run. So the references of a name lie together, and the printer
// reads nodes and references in one sweep rather than hopping from name to
// name through references appended as they came. The arrays are kept from
// list to list, so that the flat list reuses the wall list's pages.
//
// The names of the first walk, numbered as they were met, with their counts
// of uses; the nodes are made once all of them are known.
static RecordArray<std::uint64_t> name_keys;
static RecordArray<std::int32_t> name_uses;
// Per name number: its node's number in the list, and while the references
// are placed, where its next one goes and the object of its last one; the
// second walk works in these small arrays rather than in the nodes.
static RecordArray<std::uint32_t> node_of_number;
static RecordArray<UsageRef*> next_slot;
static RecordArray<std::int32_t> last_object;
// The nodes, in list order.
static RecordArray<TextureUsage> nodes;
// The reference slots of every node, each node's run after the one before it.
static RecordArray<UsageRef> ref_slots;

constexpr std::uint32_t no_name = 0xFFFFFFFFu;

static std::uint64_t key_of_number(std::uint32_t number) { return name_keys[number]; }

// Every name number by its key, so that a use of a known name needs no walk:
// a damaged SIDEDEFS lump of random names made a walk of the sorted list
// quadratic (about 10^10 compares for 200000 names).
static NameIndex<std::uint32_t, key_of_number, no_name, true> number_of_name;

// Grows the array to at least n records, none of them filled.
template <typename T>
static T* room_for(RecordArray<T>& records, std::size_t n) {
  if (records.size() < n) {
    records.clear();
    records.resize(n);
  }
  return records.data();
}

// The name's references come from the run that its node was given: it
// holds a slot for each use of the name, and no use makes more than one
// reference.
void add_usage_ref(std::uint32_t number, std::int32_t object, std::uint16_t position) {
  UsageRef*& slot = next_slot[number];
  if (last_object[number] == object) {
    slot[-1].positions = static_cast<std::uint16_t>(slot[-1].positions | position);
    return;
  }
  *slot = UsageRef{object, position};
  ++slot;
  last_object[number] = object;
}

// A name not seen before: its number. Out of line, so that the path of a
// known name, which nearly every use takes, stays short.
__attribute__((noinline)) static std::uint32_t add_name(std::uint64_t key) {
  const std::uint32_t number = static_cast<std::uint32_t>(name_keys.size());
  name_keys.push_back(key);
  name_uses.push_back(0);
  number_of_name.insert(key, number);
  return number;
}

std::uint32_t record_texture_use(char* name_field) {
  // The key: the field up to its first NUL, NUL-padded and upper-cased, which
  // goes back into the field.
  const std::uint64_t key = upcased_key(field_key(name_field));
  std::memcpy(name_field, &key, 8);
  std::uint32_t number = number_of_name.find(key);
  if (number == no_name) number = add_name(key);
  ++name_uses[number];
  return number;
}

// Makes the nodes in ascending name order, sorted once now that every name
// is known, and links them into the list; with references, gives each node
// its run of reference slots.
static void link_usage_list(std::size_t uses, bool references) {
  const std::size_t count = name_keys.size();
  std::vector<std::pair<std::uint64_t, std::uint32_t>> order;
  order.reserve(count);
  for (std::uint32_t n = 0; n < count; ++n) order.emplace_back(order_key(name_keys[n]), n);
  std::sort(order.begin(), order.end());
  TextureUsage* node = room_for(nodes, count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t n = order[i].second;
    TextureUsage* const following = i + 1 < count ? &node[i + 1] : nullptr;
    node[i] = TextureUsage{{}, name_uses[n], following, nullptr, nullptr};
    std::memcpy(node[i].name, &name_keys[n], 8);
  }
  usage_list = count > 0 ? node : nullptr;
  if (!references) return;
  std::uint32_t* const node_number = room_for(node_of_number, count);
  UsageRef** const next = room_for(next_slot, count);
  std::int32_t* const last = room_for(last_object, count);
  UsageRef* slot = room_for(ref_slots, uses);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t n = order[i].second;
    node_number[n] = static_cast<std::uint32_t>(i);
    node[i].first_ref = slot;
    next[n] = slot;
    last[n] = -1;  // no object's number
    slot += name_uses[n];
  }
}

// Both walks visit the same fields in the same order: walk(use) calls
// use(object, field, position) for each field that the list records. The
// references are made only for a list that prints them, so a plain list
// takes one walk.
//
// Between the walks a field holds its name's number in its bytes 1 to 4:
// the name is in name_keys by then, and nothing reads the field's text
// again; its first byte stays, so the same fields are "-". This spares the
// pages of an array of numbers, one per use, which a large level would take.
template <typename Walk>
static void build_usage_list(Walk walk) {
  if (!settings.verbose) {
    walk([](std::int32_t, char* field, std::uint16_t) { record_texture_use(field); });
    link_usage_list(0, false);
    return;
  }
  std::size_t uses = 0;
  walk([&](std::int32_t, char* field, std::uint16_t) {
    const std::uint32_t number = record_texture_use(field);
    std::memcpy(field + 1, &number, sizeof number);
    ++uses;
  });
  link_usage_list(uses, true);
  walk([](std::int32_t object, char* field, std::uint16_t position) {
    std::uint32_t number;
    std::memcpy(&number, field + 1, sizeof number);
    add_usage_ref(number, object, position);
  });
  // Every name has a use, so every run holds a reference.
  for (std::uint32_t n = 0; n < name_keys.size(); ++n)
    nodes[node_of_number[n]].last_ref = next_slot[n] - 1;
}

void index_wall_textures() {
  build_usage_list([](auto use) {
    std::uint32_t codes[3 * wall_field_block];
    const std::size_t count = level.sidedefs.size();
    for (std::size_t first = 0; first < count; first += wall_field_block) {
      const std::size_t n = named_wall_fields(first, codes);
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t position = codes[k] & 3;
        use(static_cast<std::int32_t>(codes[k] >> 2), wall_field(codes[k]),
            static_cast<std::uint16_t>(POS_UPPER << position));
      }
    }
  });
}

void index_flats() {
  build_usage_list([](auto use) {
    const std::int32_t count = static_cast<std::int32_t>(level.sectors.size());
    for (std::int32_t i = 0; i < count; ++i) {
      Sector& sector = level.sectors[static_cast<std::size_t>(i)];
      use(i, sector.floor_flat, POS_FLOOR);
      use(i, sector.ceiling_flat, POS_CEILING);
    }
  });
}

void free_usage_list() {
  usage_list = nullptr;
  number_of_name.clear();
  name_keys.clear();
  name_uses.clear();
}

// The answer of find_linedef_of_sidedef for every sidedef number, while a
// +vl list is printed: a scan of the linedefs per reference took 1.2 s on a
// level of 60000 sidedefs and 30000 linedefs.
static RecordArray<std::int32_t> linedef_of_sidedef;

static std::int32_t scan_linedefs(std::uint16_t s) {
  const std::int32_t count = static_cast<std::int32_t>(level.linedefs.size());
  for (std::int32_t i = 0; i < count; ++i) {
    const LineDef& line = level.linedefs[static_cast<std::size_t>(i)];
    if (static_cast<std::uint16_t>(line.right_sidedef) == s) return i + 1;
    if (static_cast<std::uint16_t>(line.left_sidedef) == s) return ~i;
  }
  return 0;
}

std::int32_t find_linedef_of_sidedef(std::int32_t sidedef) {
  // Sidedef numbers are unsigned 16-bit in the linedefs; 65535 means none.
  if (sidedef < 0 || sidedef >= 0xFFFF) return 0;
  if (static_cast<std::size_t>(sidedef) < linedef_of_sidedef.size())
    return linedef_of_sidedef[static_cast<std::size_t>(sidedef)];
  return scan_linedefs(static_cast<std::uint16_t>(sidedef));
}

// The text of a list block is put together here and written to the list
// file in pieces of 64 KiB, rather than a call of the C library for every
// number, letter and tab. Each piece of a line below needs at most
// line_room bytes.
static char out_buffer[65536];
constexpr std::size_t line_room = 64;

// Writes out the buffer up to end.
static void out_flush(const char* end) {
  const std::size_t used = static_cast<std::size_t>(end - out_buffer);
  if (used > 0) std::fwrite(out_buffer, 1, used, list_file);
}

// Where the next piece goes: p, the end of the text so far, unless the
// buffer has to be written out first to leave room bytes.
static char* out_room(char* p, std::size_t room = line_room) {
  if (p + room <= out_buffer + sizeof out_buffer) return p;
  out_flush(p);
  return out_buffer;
}

// Writes the number as printf's "%<width>d" does: any number, any width.
static char* put_number(char* p, std::int32_t value, int width) {
  char text[24];
  const int n = std::snprintf(text, sizeof text, "%*d", width, value);
  std::memcpy(p, text, static_cast<std::size_t>(n));
  return p + n;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "list text is put together in registers: a little-endian host is required"
#endif

// The numbers from 0 to 9999 as "%4d" prints them, each as four bytes in
// one word, the first character in the lowest byte: made when the program is
// compiled, so a run pays only for the pages it reads.
struct FourColumns {
  std::uint32_t text[10000];
  constexpr FourColumns() : text() {
    for (unsigned v = 0; v < 10000; ++v) {
      unsigned rest = v;
      for (int column = 3; column >= 0; --column) {
        const unsigned c = rest == 0 && column < 3 ? ' ' : '0' + rest % 10;
        text[v] |= static_cast<std::uint32_t>(c) << (8 * column);
        rest /= 10;
      }
    }
  }
};
static constexpr FourColumns four_columns{};

// The same for the list's widths, 4 and 5, and its numbers, 0 to 99999: the
// last four columns from the table, zero-padded under a fifth digit (a blank,
// 0x20, or 0x30 is '0'), put together in a register and stored at once, 8
// bytes wide (the room for each piece allows for that), without a branch on
// the number's length, which is as good as random on a large level. A +vl
// list is mostly numbers.
template <int width>
static inline __attribute__((always_inline)) char* put_number(char* p, std::int32_t value) {
  static_assert(width == 4 || width == 5, "these widths take four digits and one more");
  if (value < 0 || value > 99999) return put_number(p, value, width);
  const unsigned v = static_cast<unsigned>(value);
  const unsigned high = v / 10000;
  const std::uint32_t four = four_columns.text[v - high * 10000];
  const std::uint64_t lead = high != 0 ? '0' + high : ' ';
  const std::uint32_t pad = high != 0 ? 0x30303030u : 0;
  std::uint64_t text = lead | std::uint64_t{four | pad} << 8;
  if (width == 5) {
    std::memcpy(p, &text, 8);
    return p + 5;
  }
  const unsigned short_form = high == 0;  // four columns hold it
  text >>= 8 * short_form;
  std::memcpy(p, &text, 8);
  return p + 5 - short_form;
}

template <std::size_t N>
static char* put_text(char* p, const char (&text)[N]) {
  std::memcpy(p, text, N - 1);
  return p + N - 1;
}

// The letters of a reference's positions, in the order U, L, N, F, C: three
// bytes of a table for the wall positions, two for the flat ones, and the
// count of letters each gives, without a branch on each position.
static char* put_letters(char* p, std::uint16_t positions) {
  static const char walls[8][4] = {"", "U", "L", "UL", "N", "UN", "LN", "ULN"};
  static const char wall_count[8] = {0, 1, 1, 2, 1, 2, 2, 3};
  static const char flats[4][4] = {"", "F", "C", "FC"};
  static const char flat_count[4] = {0, 1, 1, 2};
  const unsigned w = positions & 7u;
  const unsigned f = (positions >> 4) & 3u;
  std::memcpy(p, walls[w], 3);
  p += wall_count[w];
  std::memcpy(p, flats[f], 2);
  return p + flat_count[f];
}

// The linedef part of a reference from find_linedef_of_sidedef's answer.
static char* put_linedef(char* p, std::int32_t r) {
  if (r == 0) return put_text(p, "=   ?-?");
  *p++ = '=';
  p = put_number<4>(p, r > 0 ? r - 1 : ~r);
  p[0] = '-';
  p[1] = r > 0 ? '1' : '2';
  return p + 2;
}

// A name's references, a line at a time: eight to a line, four with their
// linedefs. A tab goes before each reference and each linedef part, but for
// one right after a reference that shows all of U, L and N.
template <bool linedefs>
static char* write_references(char* p, const TextureUsage* node) {
  constexpr std::ptrdiff_t per_line = linedefs ? 4 : 8;
  const UsageRef* ref = node->first_ref;
  const UsageRef* const last = node->last_ref;
  bool tab = true;
  for (;;) {
    const std::ptrdiff_t left = last - ref + 1;
    const UsageRef* const line_end = ref + (left < per_line ? left : per_line);
    p = out_room(p, per_line * line_room);
    for (; ref != line_end; ++ref) {
      if (tab) *p++ = '\t';
      *p++ = ' ';
      p = put_letters(put_number<4>(p, ref->object), ref->positions);
      tab = ref->positions != (POS_UPPER | POS_LOWER | POS_NORMAL);
      if (linedefs) {
        if (tab) *p++ = '\t';
        p = put_linedef(p, find_linedef_of_sidedef(ref->object));
        tab = true;
      }
    }
    if (ref > last) return p;
    p = put_text(p, "\n\t");
    tab = true;
  }
}

void print_usage_list() {
  const bool linedefs = settings.verbose_linedefs != 0;
  std::int32_t total = 0;
  char* p = out_buffer;
  for (const TextureUsage* node = usage_list; node != nullptr; node = node->next) {
    total += node->count;
    p = put_number<5>(out_room(p), node->count);
    *p++ = ' ';
    std::memcpy(p, node->name, 8);
    p += field_length(node->name);
    if (settings.verbose && node->first_ref != nullptr)
      p = linedefs ? write_references<true>(p, node) : write_references<false>(p, node);
    p = out_room(p);
    *p++ = '\n';
  }
  p = put_text(out_room(p), "-----\n");
  p = put_number<5>(p, total);
  *p++ = '\n';
  out_flush(p);
}

static const char* edition_name() {
  switch (game_edition) {
    case 0: return "# Shareware DOOM";
    case 1: return "# Registered DOOM";
    case 4: return "# Ultimate DOOM";
    case 16: return "# Shareware Heretic";
    case 17: return "# Registered Heretic";
    case 20: return "# Heretic: SotSR";
    default: return nullptr;
  }
}

void write_level_lists(std::int16_t episode, std::int16_t mission) {
  load_level(episode, mission);
  if (settings.verbose_linedefs && settings.list_texts && level_in_hexen_format()) {
    char marker[16];
    level_marker_name(episode, mission, marker);
    print_caution("Warning: level %s is in Hexen's format (it has a BEHAVIOR lump): its linedefs "
                  "are read as DOOM stores them, so the list's linedef numbers are wrong.\n",
                  marker);
  }
  const char* name = settings.user_level_name != nullptr ? settings.user_level_name : level.title;
  if (game_edition == 2) {
    std::fprintf(list_file, "# DOOM ][  Textures list for level MAP%02d: %s\n\n", mission, name);
  } else {
    std::fputs(edition_name(), list_file);
    std::fprintf(list_file, "  Textures list for level E%dM%d: %s\n\n", episode, mission, name);
  }
  if (settings.list_texts) {
    index_wall_textures();
    std::fputs("Wall Textures\n=============\n\n", list_file);
    // What the scan gives, for the level's sidedefs, the only numbers that
    // references hold.
    if (settings.verbose_linedefs) map_sidedefs_to_linedefs(linedef_of_sidedef);
    print_usage_list();
    RecordArray<std::int32_t>().swap(linedef_of_sidedef);
    std::fputc('\n', list_file);
    free_usage_list();
  }
  if (settings.list_flats) {
    index_flats();
    std::fputs("Flats\n=====\n\n", list_file);
    settings.verbose_linedefs = 0;
    print_usage_list();
    std::fputc('\n', list_file);
    free_usage_list();
  }
  free_level();
}

static void write_first_line() {
  std::fprintf(list_file, "# KARVEL: Quarnel, ver %s\n", app_version);
}

#ifdef _WIN32
static void drop_old_list(const char*) {}
#else
// Cuts the list file after its first line, which the caller has written.
// Only a regular file has an end to cut: a device or a pipe is written as it
// is. A failed write is not reported here: the stream's error stays set, and
// the run ends with its own error first or with the write error at the
// close. What cannot be cut is emptied through a truncating open, so that no
// old list outlasts the run: an open of the file itself, through its
// descriptor, since the path may name another file by now.
static void drop_old_list(const char* path) {
  const bool flushed = std::fflush(list_file) == 0;
  const int fd = ::fileno(list_file);
  struct stat status;
  if (::fstat(fd, &status) == 0 && !S_ISREG(status.st_mode)) return;
  const off_t written = flushed ? ::lseek(fd, 0, SEEK_CUR) : 0;
  if (written >= 0 && ::fstat(fd, &status) == 0 &&
      (status.st_size <= written || ::ftruncate(fd, written) == 0))
    return;
  char itself[32];
  std::snprintf(itself, sizeof itself, "/proc/self/fd/%d", fd);
  std::FILE* emptied = std::fopen(itself, "w");
  if (emptied == nullptr) fatal_error("error writing to \"%s\"", path);
  std::fclose(list_file);
  list_file = emptied;
  write_first_line();
}
#endif

void write_textures_list() {
  if (settings.verbose_linedefs) settings.verbose = 1;
  validate_level_number(settings.episode, settings.mission);
  const char* path = settings.textures_list_file;
  if (path == nullptr) fatal_error("Textures file name argument missing");
  if (!settings.list_texts && !settings.list_flats) fatal_error("All Texture lists disabled");

  if (game_edition == 2)
    print_message("\nOutputting Textures list of level MAP%02d to \"%s\".\n", settings.mission, path);
  else
    print_message("\nOutputting Textures list of level E%dM%d to \"%s\".\n", settings.episode,
                settings.mission, path);
  if (names_an_input(path)) fatal_error("output file \"%s\" would overwrite a WAD file", path);

  list_file = open_output_file(path);
  if (list_file == nullptr) fatal_error("error opening output file \"%s\"", path);
  write_first_line();
  drop_old_list(path);
  write_level_lists(settings.episode, settings.mission);
  std::fputs("# End of file.\n", list_file);

  std::FILE* file = list_file;
  list_file = nullptr;
  const bool write_failed = std::fflush(file) != 0 || std::ferror(file) != 0;
  if (std::fclose(file) != 0 || write_failed) fatal_error("error writing to \"%s\"", path);
}
