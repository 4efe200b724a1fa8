// The reader of one flat JSON object alone: what it takes, as RFC 8259 has
// it, and what it refuses, with the byte where it stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jsonread.h"

namespace {

// The members as "key=VALUE" a piece: s:TEXT for a string (w:TEXT when a
// character is past U+00FF), n:TEXT or i:TEXT for a number (i: an integer),
// null; or "! PROBLEM" when the text is refused.
std::string read(const std::string& text) {
  std::vector<JsonMember> members;
  char problem[96];
  if (!read_json_object(text.data(), text.size(), members, problem)) return std::string("! ") + problem;
  std::string out;
  for (const JsonMember& m : members) {
    if (!out.empty()) out += " ";
    out += (m.wide_key ? "w:" : "") + m.key + "=";
    switch (m.value.type) {
      case JsonType::null: out += "null"; break;
      case JsonType::string: out += (m.value.wide ? "w:" : "s:") + m.value.text; break;
      case JsonType::number: out += (m.value.integer ? "i:" : "n:") + m.value.text; break;
    }
  }
  return out;
}

TEST(JsonRead, TakesTheObjectsOfRfc8259) {
  struct Case {
    std::string text, members;
  };
  const std::vector<Case> cases = {
      {"{}", ""},
      {" \t\r\n{ } \r\n", ""},
      {"{\"level\":\"MAP01\",\"number\":12,\"name\":null}", "level=s:MAP01 number=i:12 name=null"},
      {"{ \"a\" : -0 , \"b\":1.5e+3,\"c\":0.25,\"d\":2E-2 }", "a=i:-0 b=n:1.5e+3 c=n:0.25 d=n:2E-2"},
      // Escapes: a code point below U+0100 is one byte, as karvel-check
      // writes a name's bytes.
      {"{\"n\":\"a\\\"b\\\\c\\/\\b\\f\\n\\r\\t\\u0080\\u00ff\\u0001\"}",
       "n=s:a\"b\\c/\b\f\n\r\t\x80\xff\x01"},
      // UTF-8 as written by a tool that re-encodes the file: the same bytes.
      {"{\"n\":\"\xC2\x80\xC3\xBF\"}", "n=s:\x80\xff"},
      // Past U+00FF: the string's UTF-8, marked wide.
      {"{\"n\":\"a\\u0100\xE2\x82\xAC\\ud83d\\ude00\"}", "n=w:a\xC4\x80\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"{\"\\u0100\":1,\"\xC4\x80x\":2}", "w:\xC4\x80=i:1 w:\xC4\x80x=i:2"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.members, read(c.text)) << c.text;
}

TEST(JsonRead, RefusesAnythingElseAndSaysWhere) {
  struct Case {
    std::string text, problem;
  };
  const std::vector<Case> cases = {
      {"", "! no JSON object at byte 1"},
      {"   ", "! no JSON object at byte 4"},
      {"[1]", "! no JSON object at byte 1"},
      {"{\"a\":1}{}", "! text after the object at byte 8"},
      {"{\"a\":1} x", "! text after the object at byte 9"},
      {"{\"a\":1", "! no ',' or '}' after a value at byte 7"},
      {"{\"a\":1,}", "! no key at byte 8"},
      {"{a:1}", "! no key at byte 2"},
      {"{\"a\" 1}", "! no ':' after a key at byte 6"},
      {"{\"a\":}", "! a value that is not a string, a number or null at byte 6"},
      {"{\"a\":", "! no value at byte 6"},
      {"{\"a\":[1]}", "! a value that is not a string, a number or null at byte 6"},
      {"{\"a\":{}}", "! a value that is not a string, a number or null at byte 6"},
      {"{\"a\":true}", "! a value that is not a string, a number or null at byte 6"},
      {"{\"a\":nul}", "! a value that is not a string, a number or null at byte 6"},
      {"{\"a\":1,\"a\":2}", "! a key given twice at byte 8"},
      {"{\"a\":01}", "! no ',' or '}' after a value at byte 7"},
      {"{\"a\":-}", "! a bad number at byte 7"},
      {"{\"a\":1.}", "! a bad number at byte 8"},
      {"{\"a\":1e}", "! a bad number at byte 8"},
      {"{\"a\":+1}", "! a value that is not a string, a number or null at byte 6"},
      {"{\"a\":\"x", "! a string not closed at byte 8"},
      {std::string("{\"a\":\"\x01\"}"), "! a control byte in a string at byte 7"},
      {"{\"a\":\"\\x41\"}", "! a bad escape at byte 8"},
      {"{\"a\":\"\\u12\"}", "! a bad \\u escape at byte 11"},
      {"{\"a\":\"\\udc00\"}", "! a lone surrogate at byte 7"},
      {"{\"a\":\"\\ud800x\"}", "! a lone surrogate at byte 7"},
      {"{\"a\":\"\\ud800\\u0041\"}", "! a lone surrogate at byte 7"},
      {"{\"a\":\"\x80\"}", "! bytes that are not UTF-8 at byte 7"},
      {"{\"a\":\"\xC0\x80\"}", "! bytes that are not UTF-8 at byte 7"},
      {"{\"a\":\"\xE0\x80\x80\"}", "! bytes that are not UTF-8 at byte 10"},
      {"{\"a\":\"\xED\xA0\x80\"}", "! bytes that are not UTF-8 at byte 10"},
      {"{\"a\":\"\xC3\"}", "! bytes that are not UTF-8 at byte 8"},
      {std::string("{\"a\":1}\0", 8), "! text after the object at byte 8"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.problem, read(c.text)) << c.text;
}

// Every cut of a finding's line and every byte of it set to each value end
// in an object or a problem at a byte inside the text, never past it.
TEST(JsonRead, EveryCutAndFlipEndsInAnObjectOrAProblem) {
  const std::string line =
      "{\"level\":\"MAP01\",\"kind\":\"unknown-wall-texture\",\"number\":12,\"name\":\"a\\\"\\u00C9\\ud83d\\ude00\","
      "\"x1\":-32768,\"f\":1.5e-3,\"detail\":null}";
  std::vector<JsonMember> members;
  char problem[96];
  const auto judge = [&](const std::string& text) {
    if (read_json_object(text.data(), text.size(), members, problem)) return;
    const std::string said(problem);
    const std::size_t at = said.rfind(" at byte ");
    ASSERT_NE(std::string::npos, at) << said;
    EXPECT_LE(std::stoul(said.substr(at + 9)), text.size() + 1) << said;
  };
  for (std::size_t n = 0; n <= line.size(); ++n) judge(line.substr(0, n));
  for (std::size_t i = 0; i < line.size(); ++i)
    for (int b = 0; b < 256; ++b) {
      std::string flipped = line;
      flipped[i] = static_cast<char>(b);
      judge(flipped);
    }
  EXPECT_TRUE(read_json_object(line.data(), line.size(), members, problem)) << problem;
}

}  // namespace
