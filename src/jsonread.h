// jsonread: a strict reader of one JSON object of the flat kind that
// karvel-check writes a line each (RFC 8259): members whose values are
// strings, numbers or null, nothing nested. The text comes from files
// that anyone can write: it is read once, front to back, without recursion,
// and a fault is answered, never trusted. It keeps nothing. It calls no
// other module.
#ifndef KARVEL_JSONREAD_H
#define KARVEL_JSONREAD_H

#include <cstddef>
#include <string>
#include <vector>

enum class JsonType : unsigned char { null, string, number };

// One value. A string's characters are held as the bytes of their code
// points when every one is below U+0100 (as karvel-check writes a name's
// bytes); wide says that one is not, and text then holds the string's
// UTF-8. A number is held as written; integer says that it has no fraction
// or exponent.
struct JsonValue {
  JsonType type = JsonType::null;
  std::string text;
  bool wide = false;
  bool integer = false;
};

struct JsonMember {
  std::string key;  // as a string's text
  bool wide_key = false;
  JsonValue value;
};

// Reads the bytes as one object, with JSON's white space around its tokens,
// into members, in their order. Returns false when they are anything else
// (a nested value, a key given twice, bytes that are not UTF-8, a bad escape
// or number, text after the object), with problem saying what and at which
// byte.
bool read_json_object(const char* bytes, std::size_t length, std::vector<JsonMember>& members,
                      char (&problem)[96]);

#endif
