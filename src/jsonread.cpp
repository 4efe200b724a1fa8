// The reader of one flat JSON object.
#include "jsonread.h"

#include <cstdint>
#include <cstdio>

namespace {

// Appends the code as one to four bytes: the lead byte's high bits tell the length, and each byte
// after it carries six bits, highest first. 0x20AC has two such bytes and becomes E2 82 AC.
// Surrogates and codes above 0x10FFFF are not refused here; string keeps them out.
void put_utf8(std::string& text, std::uint32_t code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
    return;
  }
  static const std::uint32_t lead[4] = {0, 0xC0, 0xE0, 0xF0};
  const int more = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
  text += static_cast<char>(lead[more] | code >> (6 * more));
  for (int i = more - 1; i >= 0; --i) text += static_cast<char>(0x80 | (code >> (6 * i) & 0x3F));
}

// A cursor over the bytes from start to end. The parsing methods leave p where the trouble was
// noticed and return false through fail, so the caller can turn p into a position.
struct Reader {
  const unsigned char* p;
  const unsigned char* end;
  const unsigned char* start;
  const char* fault = nullptr;  // what is wrong, at p

  bool fail(const char* what) {
    fault = what;
    return false;
  }
  bool at_end() const { return p == end; }
  void skip_space() {
    while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  }
  // Sets no fault when the byte is another, so optional parts can be tried with it.
  bool take(unsigned char c) {
    if (p == end || *p != c) return false;
    ++p;
    return true;
  }

  // Four hex digits of a \u escape.
  bool hex4(std::uint32_t& code) {
    code = 0;
    for (int i = 0; i < 4; ++i, ++p) {
      if (p == end) return fail("an escape cut short");
      const unsigned char c = *p;
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return fail("a bad \\u escape");
      code = code << 4 | static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  // One UTF-8 sequence from p on, its shortest form only, no surrogates.
  bool utf8(std::uint32_t& code) {
    // The caller has made sure that p is not at the end. Lead bytes C0 and C1 could only spell
    // codes below 0x80, and those from F5 on only codes above 0x10FFFF.
    const unsigned char c = *p;
    int more;
    std::uint32_t least;
    if (c < 0x80) {
      code = c;
      ++p;
      return true;
    }
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1, code = c & 0x1F, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2, code = c & 0x0F, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3, code = c & 0x07, least = 0x10000;
    } else {
      return fail("bytes that are not UTF-8");
    }
    ++p;
    for (int i = 0; i < more; ++i, ++p) {
      if (p == end || (*p & 0xC0) != 0x80) return fail("bytes that are not UTF-8");
      code = code << 6 | (*p & 0x3F);
    }
    // E0 80 80 comes to 0, below its least of 0x800, and ED A0 80 to the surrogate 0xD800; both
    // are refused.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return fail("bytes that are not UTF-8");
    return true;
  }

  // The text holds one byte per character while every code is at most 0xFF, so U+00E9 is the
  // single byte E9; the first larger code turns it all into UTF-8 and sets wide. It appends to v,
  // which must come in empty and not wide.
  bool string(JsonValue& v) {
    v.type = JsonType::string;
    if (!take('"')) return fail("no string");
    for (;;) {
      if (p == end) return fail("a string not closed");
      const unsigned char c = *p;
      std::uint32_t code;
      if (c == '"') {
        ++p;
        return true;
      }
      if (c < 0x20) return fail("a control byte in a string");
      if (c != '\\') {
        if (!utf8(code)) return false;
      } else {
        ++p;
        if (p == end) return fail("an escape cut short");
        const unsigned char e = *p++;
        switch (e) {
          case '"': case '\\': case '/': code = e; break;
          case 'b': code = '\b'; break;
          case 'f': code = '\f'; break;
          case 'n': code = '\n'; break;
          case 'r': code = '\r'; break;
          case 't': code = '\t'; break;
          case 'u': {
            // p is past the u, so this is the backslash, where a lone surrogate is reported.
            const unsigned char* escape = p - 2;
            if (!hex4(code)) return false;
            if (code >= 0xD800 && code <= 0xDFFF) {
              // A high surrogate and a low one after it make one character.
              std::uint32_t low = 0;
              if (code >= 0xDC00 || !take('\\') || !take('u') || !hex4(low) || low < 0xDC00 ||
                  low > 0xDFFF) {
                p = escape;
                return fail("a lone surrogate");
              }
              // Each half gives ten bits: D83D and DE00 make 0x10000 + 0xF400 + 0x200 = 0x1F600.
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            break;
          }
          default:
            --p;
            return fail("a bad escape");
        }
      }
      if (code > 0xFF && !v.wide) {
        // From here on the text is the string's UTF-8.
        const std::string narrow = std::move(v.text);
        v.text.clear();
        // The cast keeps a byte such as E9 from becoming a negative char and then a huge code.
        for (const char b : narrow) put_utf8(v.text, static_cast<unsigned char>(b));
        v.wide = true;
      }
      if (v.wide) put_utf8(v.text, code);
      else v.text += static_cast<char>(code);
    }
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  bool number(JsonValue& v) {
    v.type = JsonType::number;
    const unsigned char* first = p;
    const auto digits = [this] {
      const unsigned char* from = p;
      while (p != end && *p >= '0' && *p <= '9') ++p;
      return p != from;
    };
    take('-');
    // Nothing may follow a leading zero but a point or an exponent: in 01 the number ends after
    // the 0, and object then fails at the 1.
    if (take('0')) {
    } else if (!digits()) {
      return fail("a bad number");
    }
    // Judged by the spelling, not the value: 1.0 and 1e3 are no integers, -0 is one. The range is
    // not checked; the text is kept as written.
    v.integer = true;
    if (take('.')) {
      v.integer = false;
      if (!digits()) return fail("a bad number");
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
      ++p;
      v.integer = false;
      if (!take('+')) take('-');
      if (!digits()) return fail("a bad number");
    }
    v.text.assign(reinterpret_cast<const char*>(first), static_cast<std::size_t>(p - first));
    return true;
  }

  // Looks ahead without moving p; the caller steps over the word.
  bool word(const char* w) {
    for (const unsigned char* q = p; *w != '\0'; ++q, ++w)
      if (q == end || *q != static_cast<unsigned char>(*w)) return false;
    return true;
  }

  bool value(JsonValue& v) {
    if (p == end) return fail("no value");
    if (*p == '"') return string(v);
    if (*p == '-' || (*p >= '0' && *p <= '9')) return number(v);
    if (word("null")) {
      p += 4;
      v.type = JsonType::null;
      return true;
    }
    return fail("a value that is not a string, a number or null");
  }

  bool object(std::vector<JsonMember>& members) {
    skip_space();
    if (!take('{')) return fail("no JSON object");
    skip_space();
    if (take('}')) return true;
    for (;;) {
      skip_space();
      if (p == end || *p != '"') return fail("no key");
      const unsigned char* key_at = p;
      JsonMember m;
      JsonValue key;
      if (!string(key)) return false;
      m.key = std::move(key.text);
      m.wide_key = key.wide;
      for (const JsonMember& other : members) {
        // The flag must match too: narrow U+00C4 U+0080 and wide U+0100 are both stored as the
        // bytes C4 80, yet are different keys.
        if (other.wide_key == m.wide_key && other.key == m.key) {
          p = key_at;
          return fail("a key given twice");
        }
      }
      skip_space();
      if (!take(':')) return fail("no ':' after a key");
      skip_space();
      if (!value(m.value)) return false;
      members.push_back(std::move(m));
      skip_space();
      // The next round demands a key, so a comma before the closing brace fails.
      if (take(',')) continue;
      if (take('}')) return true;
      return fail("no ',' or '}' after a value");
    }
  }
};

}  // namespace

bool read_json_object(const char* bytes, std::size_t length, std::vector<JsonMember>& members,
                      char (&problem)[96]) {
  // After a failure the members read before the fault remain here.
  members.clear();
  const unsigned char* first = reinterpret_cast<const unsigned char*>(bytes);
  Reader r{first, first + length, first};
  if (r.object(members)) {
    r.skip_space();
    if (r.at_end()) return true;
    r.fault = "text after the object";
  }
  // The position counts from 1; problem is written only on failure.
  std::snprintf(problem, sizeof problem, "%s at byte %u", r.fault,
                static_cast<unsigned>(r.p - r.start + 1));
  return false;
}
