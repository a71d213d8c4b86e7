// Cutting UTF-8 text to a byte limit: sequences of two, three and four bytes
// across the limit, exact fits, and bytes that are not UTF-8; the copy into a
// fixed buffer writes nothing past it.
#include "platform/utf8cut.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct CutCase {
  const char* what;
  std::string text;
  size_t maxBytes;
  size_t length;
};

TEST(Utf8Cut, NeverEndsInsideACharacter) {
  const std::string e = "\xC3\xA9";              // é, 2 bytes
  const std::string euro = "\xE2\x82\xAC";       // €, 3 bytes
  const std::string keys = "\xF0\x9F\x8E\xB9";   // 🎹, 4 bytes
  const CutCase cases[] = {
      {"shorter than the limit", "abc", 5, 3},
      {"ASCII exact fit", "abcde", 5, 5},
      {"ASCII one over", "abcdef", 5, 5},
      {"limit 0", "abc", 0, 0},
      {"empty", "", 4, 0},
      {"2 bytes across the limit", "abcd" + e, 5, 4},
      {"2 bytes fit exactly", "abcd" + e + "x", 6, 6},
      {"2 bytes right after the limit", "abcde" + e, 5, 5},
      {"3 bytes, 1 inside", "abcd" + euro, 5, 4},
      {"3 bytes, 2 inside", "abc" + euro, 5, 3},
      {"3 bytes fit exactly", "ab" + euro + "x", 5, 5},
      {"4 bytes, 1 inside", "ab" + keys, 3, 2},
      {"4 bytes, 2 inside", "ab" + keys, 4, 2},
      {"4 bytes, 3 inside", "ab" + keys, 5, 2},
      {"4 bytes fit exactly", "ab" + keys + "x", 6, 6},
      {"only multi-byte characters", e + e + e, 5, 4},
      {"the first character does not fit", keys, 3, 0},
      {"text ends inside a sequence past the limit", "abc\xE2\x82", 4, 3},
      // Bytes that do not make a sequence count one by one: cut, never emptied.
      {"stray continuation bytes", "\x80\x80\x80\x80", 2, 2},
      {"invalid lead bytes", "\xFF\xFE\xC0\xC1\xF5", 3, 3},
      {"lead byte followed by ASCII", "ab\xC3XYZ", 3, 3},
      {"3-byte lead broken after one continuation", "a\xE2\x82XYZ", 3, 3},
      {"4-byte lead broken after two continuations", "\xF0\x9F\x8EXYZ", 3, 3},
      {"valid sequence after invalid bytes", "\xFF" + e, 2, 1},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(utf8::cutLength(c.text, c.maxBytes), c.length);
    EXPECT_EQ(utf8::cut(c.text, c.maxBytes), c.text.substr(0, c.length));
  }
}

// A buffer of `size` bytes followed by guard bytes; copyTo writes the cut
// text and its zero inside the buffer and leaves the guard alone.
TEST(Utf8Cut, CopyStaysInsideTheBufferAndTerminates) {
  const struct {
    const char* text;
    size_t size;
    const char* expected;
  } cases[] = {
      {"abcdefghijklmnopqrstuv\xC3\xA9xyz", 24, "abcdefghijklmnopqrstuv"},
      {"abcdefghijklmnopqrstuvw", 24, "abcdefghijklmnopqrstuvw"},
      {"abcdefghijklmnopqrstu\xE2\x82\xAC", 24, "abcdefghijklmnopqrstu"},
      {"abcdefghijklmnopqrst\xE2\x82\xAC", 24, "abcdefghijklmnopqrst\xE2\x82\xAC"},
      {"Resonance", 8, "Resonan"},
      {"R\xC3\xA9sonance", 8, "R\xC3\xA9sona"},
      {"Reson\xC3\xA9", 7, "Reson"},
      {"x", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    for (bool asView : {false, true}) {
      char buffer[64];
      std::memset(buffer, 0x5A, sizeof buffer);
      const size_t n = asView ? utf8::copyTo(buffer, c.size, std::string_view(c.text))
                              : utf8::copyTo(buffer, c.size, c.text);
      EXPECT_EQ(n, std::strlen(c.expected));
      EXPECT_STREQ(buffer, c.expected);
      for (size_t i = c.size; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0x5A) << "byte " << i;
    }
  }
  // The text ends at its first zero; a null text is empty; no room, no write.
  char buffer[8];
  std::memset(buffer, 0x5A, sizeof buffer);
  EXPECT_EQ(utf8::copyTo(buffer, 8, std::string_view("ab\0cd", 5)), 2u);
  EXPECT_STREQ(buffer, "ab");
  EXPECT_EQ(utf8::copyTo(buffer, 8, static_cast<const char*>(nullptr)), 0u);
  EXPECT_STREQ(buffer, "");
  buffer[0] = 0x5A;
  EXPECT_EQ(utf8::copyTo(buffer, 0, "abc"), 0u);
  EXPECT_EQ(buffer[0], 0x5A);
  EXPECT_EQ(utf8::copyTo(nullptr, 8, "abc"), 0u);
}

}  // namespace
