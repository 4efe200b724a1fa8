// The reader of TEXTURE1 and TEXTURE2 lumps and the name keys, alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "options.h"
#include "texdefs.h"
#include "wad.h"

namespace {

// The outcome of one reader call, kept together so that a test can check the verdict, the keys and
// the message after the lump is gone.
struct Read {
  bool ok;
  std::vector<std::uint64_t> names;
  std::string problem;
};

// Starts from an empty key list, so the result holds only what this lump gave.
Read read(const std::string& lump) {
  Read r;
  // A known text beforehand: a failure that sets no message shows up as "untouched" in the
  // comparison with the expected problem.
  char problem[160] = "untouched";
  r.ok = read_texture_names(reinterpret_cast<const unsigned char*>(lump.data()),
                            static_cast<std::int64_t>(lump.size()), r.names, problem);
  r.problem = problem;
  return r;
}

// Callers spell the names already in upper case, so a reader that left a letter in lower case
// would give a different key.
std::vector<std::uint64_t> keys(const std::vector<std::string>& names) {
  std::vector<std::uint64_t> k;
  for (const std::string& n : names) k.push_back(name_key(n.c_str()));
  return k;
}

// Both overwrite bytes in place, so a patched lump keeps its size and the sizes in the expected
// messages stay true.
void put32(std::string& b, std::size_t at, std::int64_t v) { b.replace(at, 4, le32(v)); }
void put16(std::string& b, std::size_t at, int v) { b.replace(at, 2, le16(v)); }

TEST(TextureNames, EveryNameInLumpOrderUpperCased) {
  const Read r = read(texture_lump({"AASHITTY", "startan3", "BrIcK_1", "ABCDEFGH", "\x80z"}));
  ASSERT_TRUE(r.ok) << r.problem;
  // Only a to z change; the byte 0x80 stays.
  EXPECT_EQ(keys({"AASHITTY", "STARTAN3", "BRICK_1", "ABCDEFGH", "\x80Z"}), r.names);
}

// Calls the reader directly, since read() has no way to pass in a list that already holds keys.
TEST(TextureNames, AppendsToWhatIsThere) {
  Read r;
  r.names = keys({"FIRST"});
  char problem[160];
  const std::string lump = texture_lump({"SECOND"});
  ASSERT_TRUE(read_texture_names(reinterpret_cast<const unsigned char*>(lump.data()),
                                 static_cast<std::int64_t>(lump.size()), r.names, problem));
  EXPECT_EQ(keys({"FIRST", "SECOND"}), r.names);
}

TEST(TextureNames, EdgesThatHold) {
  // No textures at all.
  EXPECT_TRUE(read(le32(0)).ok);
  EXPECT_TRUE(read(le32(0)).names.empty());
  // A record whose patch list ends exactly at the lump's end, records in any
  // order, and two offsets at one record.
  std::string lump = texture_lump({"ONE", "TWO"});
  const std::string one = lump.substr(12, 32), two = lump.substr(44, 32);
  // Three offsets move the first record to 4 + 3 * 4 = 16 and the second to 48, ending at 80. TWO
  // is stored first, so offsets 16, 48, 16 give TWO, ONE, TWO: the offset table sets the order,
  // not the records' places.
  lump = le32(3) + le32(16) + le32(16 + 32) + le32(16) + two + one;
  const Read r = read(lump);
  ASSERT_TRUE(r.ok) << r.problem;
  EXPECT_EQ(keys({"TWO", "ONE", "TWO"}), r.names);
  // A texture of no patches.
  std::string none = texture_lump({"EMPTY"});
  put16(none, 8 + 20, 0);
  // Drops the one 10-byte patch, so the lump ends at 8 + 22 = 30, right after the record's fixed
  // part.
  none.resize(none.size() - 10);
  EXPECT_TRUE(read(none).ok);
}

TEST(TextureNames, DamageIsNamed) {
  // 4 + 2 * 4 + 2 * 32 = 76 bytes: the offsets at 4 and 8, the records at 12 and 44.
  const std::string good = texture_lump({"AASHITTY", "STARTAN3"});
  struct Case {
    std::string what;
    std::string lump;
    std::string problem;
  };
  std::vector<Case> cases;
  // Each case changes its own copy of the good lump, so no damage carries over to the next.
  const auto changed = [&good](auto change) {
    std::string b = good;
    change(b);
    return b;
  };
  cases.push_back({"empty", "", "too short (0 bytes) for its texture count"});
  cases.push_back({"cut in the count", good.substr(0, 3), "too short (3 bytes) for its texture count"});
  cases.push_back({"negative count", changed([](std::string& b) { put32(b, 0, -1); }),
                   "negative texture count (-1)"});
  cases.push_back({"most negative count",
                   changed([](std::string& b) { put32(b, 0, -2147483647 - 1); }),
                   "negative texture count (-2147483648)"});
  // The smallest count that fails: 19 offsets end at 4 + 19 * 4 = 80, while 18 would end exactly
  // at 76.
  cases.push_back({"count past the lump", changed([](std::string& b) { put32(b, 0, 19); }),
                   "a texture count of 19, more than the lump of 76 bytes holds"});
  // 4 + 4 * 2147483647 is 2 to the 33rd, which would wrap to 0 in 32 bits and seem to fit.
  cases.push_back({"largest count", changed([](std::string& b) { put32(b, 0, 0x7FFFFFFF); }),
                   "a texture count of 2147483647, more than the lump of 76 bytes holds"});
  cases.push_back({"cut in the offsets", good.substr(0, 10),
                   "a texture count of 2, more than the lump of 10 bytes holds"});
  cases.push_back({"offset past the lump", changed([](std::string& b) { put32(b, 8, 5000); }),
                   "texture 1 at offset 5000 lies outside the lump of 76 bytes"});
  cases.push_back({"negative offset", changed([](std::string& b) { put32(b, 4, -8); }),
                   "texture 0 at offset -8 lies outside the lump of 76 bytes"});
  // The 22 bytes before the patch list would end at 55 + 22 = 77, one byte too far.
  cases.push_back({"record across the end", changed([](std::string& b) { put32(b, 8, 76 - 21); }),
                   "texture 1 at offset 55 lies outside the lump of 76 bytes"});
  cases.push_back({"cut in the last record", good.substr(0, 60),
                   "texture 1 at offset 44 lies outside the lump of 60 bytes"});
  // Two patches would end at 44 + 22 + 2 * 10 = 86.
  cases.push_back({"patch list past the lump", changed([](std::string& b) { put16(b, 44 + 20, 2); }),
                   "texture 1 at offset 44 has a patch count of 2, more than the lump of 76 bytes holds"});
  cases.push_back({"largest patch count", changed([](std::string& b) { put16(b, 12 + 20, 32767); }),
                   "texture 0 at offset 12 has a patch count of 32767, more than the lump of 76 bytes "
                   "holds"});
  cases.push_back({"negative patch count", changed([](std::string& b) { put16(b, 12 + 20, -1); }),
                   "negative patch count (-1) of texture 0"});
  // The fixed part ends at 66 and fits; the patch needs byte 76, so the message is about the patch
  // count and not the offset.
  cases.push_back({"cut in the last patch", good.substr(0, 75),
                   "texture 1 at offset 44 has a patch count of 1, more than the lump of 75 bytes holds"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Read r = read(c.lump);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(c.problem, r.problem);
  }
}

TEST(NameKeys, UpcasedFieldKeyMatchesUpcaseInPlaceOverTheNameOnly) {
  // Bytes after the first NUL are no part of the name.
  const char field[8] = {'d', 'o', 'O', 'r', '3', '\0', 'x', 'y'};
  EXPECT_EQ(name_key("DOOR3"), upcased_field_key(field));
  // Every byte value in every place, beside its neighbours' extremes.
  for (int place = 0; place < 8; ++place) {
    // Starts at 1 because a zero byte would end the name early, which the field above covers.
    for (int value = 1; value < 256; ++value) {
      // Rebuilt for each value, since the loop body changes it. The ninth byte ends the string for
      // the calls that take no length; the others sit at the edges of a to z, where a carry
      // between neighbouring bytes would show.
      char bytes[9] = {'a', 'z', '@', '{', '\x7F', '\xE1', '`', 'Z', '\0'};
      bytes[place] = static_cast<char>(value);
      // Taken before upcase_in_place changes the bytes; afterwards there would be no lower case
      // left to fold.
      const std::uint64_t key = upcased_field_key(bytes);
      upcase_in_place(bytes);
      EXPECT_EQ(name_key(bytes), key) << "byte " << value << " at " << place;
    }
  }
}

}  // namespace
