// A reader of the JSON objects that karvel-check writes a line each: flat
// objects of strings, integers and nulls, read as RFC 8259 has them, so that
// the tests take its JSON apart as a script's reader would.
#ifndef KARVEL_TESTS_JSON_READER_H
#define KARVEL_TESTS_JSON_READER_H

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>

// One JSON value of a flat object: a string (its code points below 256 as
// bytes), a number or null.
struct Value {
  bool null = false;
  std::string text;  // a string's bytes, or a number as written
};
using Object = std::map<std::string, Value>;

// A JSON object of strings, integers and nulls, as RFC 8259 writes them;
// throws on anything else.
class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : s_(text) {}
  Object object() {
    Object o;
    expect('{');
    skip_space();
    if (peek() == '}') {
      ++i_;
    } else {
      for (;;) {
        skip_space();
        const std::string key = string();
        skip_space();
        expect(':');
        skip_space();
        if (o.count(key) != 0) throw std::runtime_error("key twice: " + key);
        o[key] = value();
        skip_space();
        if (peek() == ',') {
          ++i_;
          continue;
        }
        expect('}');
        break;
      }
    }
    skip_space();
    if (i_ != s_.size()) throw std::runtime_error("text after the object");
    return o;
  }

 private:
  char peek() const {
    if (i_ >= s_.size()) throw std::runtime_error("unexpected end");
    return s_[i_];
  }
  void expect(char c) {
    if (peek() != c) throw std::runtime_error(std::string("expected ") + c + " at " + std::to_string(i_));
    ++i_;
  }
  void skip_space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  Value value() {
    Value v;
    if (peek() == '"') {
      v.text = string();
    } else if (s_.compare(i_, 4, "null") == 0) {
      i_ += 4;
      v.null = true;
    } else {
      const std::size_t start = i_;
      if (peek() == '-') ++i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      if (i_ == start) throw std::runtime_error("no value at " + std::to_string(i_));
      v.text = s_.substr(start, i_ - start);
    }
    return v;
  }
  std::string string() {
    expect('"');
    std::string out;
    for (;;) {
      const unsigned char c = static_cast<unsigned char>(peek());
      ++i_;
      if (c == '"') return out;
      if (c < 0x20) throw std::runtime_error("control byte in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      const char e = peek();
      ++i_;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          const unsigned long code = std::stoul(s_.substr(i_, 4), nullptr, 16);
          i_ += 4;
          if (code > 0xFF) throw std::runtime_error("a code point past one byte");
          out += static_cast<char>(code);
          break;
        }
        default: throw std::runtime_error("bad escape");
      }
    }
  }
  const std::string& s_;
  std::size_t i_ = 0;
};

#endif
