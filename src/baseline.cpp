// The baseline: an earlier run's findings, read back and matched.
#include "baseline.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "console.h"
#include "jsonread.h"
#include "wad.h"

// A field's bytes with their length before them, so that no two findings'
// fields run together into one key; 0 for none, 2 for a text that no
// finding can hold (a character past U+00FF).
void FindingKey::add(const char* text, std::size_t length) {
  if (text == nullptr) {
    bytes += '\0';
    return;
  }
  bytes += '\1';
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(length >> shift & 0xFF);
  bytes.append(text, length);
}

void FindingKey::add(const char* text) { add(text, text == nullptr ? 0 : std::strlen(text)); }

void FindingKey::add_number(std::int64_t number) {
  if (number < 0) {
    add(nullptr);
    return;
  }
  char digits[24];
  char* p = digits + sizeof digits;
  do {
    *--p = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  add(p, static_cast<std::size_t>(digits + sizeof digits - p));
}

// The keys of the baseline's lines, sorted, each with how many lines have
// it and no finding took yet. Sorted rather than hashed: the file is
// anyone's, and keys made to collide would turn each look-up into a walk.
static std::vector<std::pair<std::string, std::int64_t>> baseline_keys;
static bool baseline_read = false;

bool have_baseline() { return baseline_read; }

bool take_from_baseline(const FindingKey& key) {
  const auto at = std::lower_bound(
      baseline_keys.begin(), baseline_keys.end(), key.bytes,
      [](const std::pair<std::string, std::int64_t>& k, const std::string& b) { return k.first < b; });
  if (at == baseline_keys.end() || at->first != key.bytes || at->second == 0) return false;
  --at->second;
  return true;
}

std::int64_t baseline_left() {
  std::int64_t left = 0;
  for (const auto& k : baseline_keys) left += k.second;
  return left;
}

static void release_reading();

void release_baseline() {
  std::vector<std::pair<std::string, std::int64_t>>().swap(baseline_keys);
  baseline_read = false;
  release_reading();
}

// A line longer than any that -format json writes, a path of 32767
// characters among its fields, is no finding.
constexpr std::size_t longest_baseline_line = 1 << 20;

// The file being read, and its lines' keys so far, where a failure leaves
// them reachable.
static struct {
  const char* path = nullptr;
  std::unique_ptr<std::FILE, FileCloser> stream;
  std::int64_t line = 0;
  std::string text;  // the line being read
  std::vector<JsonMember> members;
  std::vector<std::string> keys;
} reading;

// "baseline "FILE", line N, is no finding of -format json: WHAT".
[[noreturn]] __attribute__((format(printf, 1, 2))) static void bad_line(const char* format, ...) {
  char what[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(what, sizeof what, format, args);
  va_end(args);
  fatal_error("baseline \"%s\", line %u, is no finding of -format json: %s", reading.path,
              static_cast<unsigned>(reading.line), what);
}

// The line's finding: its seven fields into its key, each checked for its
// type.
static void read_line() {
  ++reading.line;
  char problem[96];
  if (!read_json_object(reading.text.data(), reading.text.size(), reading.members, problem))
    bad_line("%s", problem);
  static const char* const fields[] = {"level", "kind", "object", "number", "side", "position", "name"};
  const JsonValue* values[7] = {};
  for (const JsonMember& m : reading.members) {
    for (int k = 0; k < 7; ++k)
      if (!m.wide_key && m.key == fields[k]) values[k] = &m.value;
  }
  for (int k = 0; k < 7; ++k)
    if (values[k] == nullptr) bad_line("no \"%s\"", fields[k]);
  if (values[1]->type != JsonType::string) bad_line("\"kind\" is not a string");
  // What the run writes as a record of its own is no finding.
  if (!values[1]->wide && values[1]->text == "unread-level") return;
  FindingKey key;
  for (int k = 0; k < 7; ++k) {
    const JsonValue& v = *values[k];
    if (v.type == JsonType::null) {
      key.add(nullptr);
    } else if (k == 3) {
      if (v.type != JsonType::number || !v.integer || v.text[0] == '-' || v.text.size() > 18)
        bad_line("\"number\" is not a number of a finding or null");
      key.add_number(std::strtoll(v.text.c_str(), nullptr, 10));
    } else if (v.type != JsonType::string) {
      bad_line("\"%s\" is not a string or null", fields[k]);
    } else if (v.wide) {
      key.bytes += '\2';
    } else {
      key.add(v.text.data(), v.text.size());
    }
  }
  reading.keys.push_back(std::move(key.bytes));
}

void read_baseline(const char* path) {
  release_baseline();
  reading.path = path;
  reading.line = 0;
  reading.text.clear();
  reading.stream.reset(open_wad_file(path));
  if (!reading.stream) {
    const char* cause = open_failure_text();
    fatal_error("baseline \"%s\" cannot be opened (%s)", path,
                cause != nullptr ? cause : std::strerror(ENOENT));
  }
  static char block[65536];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, reading.stream.get())) > 0;) {
    for (std::size_t from = 0; from < n;) {
      const char* newline = static_cast<const char*>(std::memchr(block + from, '\n', n - from));
      const std::size_t to = newline != nullptr ? static_cast<std::size_t>(newline - block) : n;
      if (reading.text.size() + (to - from) > longest_baseline_line) {
        ++reading.line;
        bad_line("longer than %u bytes", static_cast<unsigned>(longest_baseline_line));
      }
      reading.text.append(block + from, to - from);
      if (newline == nullptr) break;
      from = to + 1;
      read_line();
      reading.text.clear();
    }
  }
  if (std::ferror(reading.stream.get())) fatal_error("error reading from \"%s\"", path);
  // The last line may lack its line end.
  if (!reading.text.empty()) read_line();
  std::sort(reading.keys.begin(), reading.keys.end());
  for (std::string& k : reading.keys) {
    if (!baseline_keys.empty() && baseline_keys.back().first == k) ++baseline_keys.back().second;
    else baseline_keys.emplace_back(std::move(k), 1);
  }
  release_reading();
  baseline_read = true;
}

static void release_reading() {
  reading.stream.reset();
  std::vector<std::string>().swap(reading.keys);
  std::vector<JsonMember>().swap(reading.members);
  std::string().swap(reading.text);
}
