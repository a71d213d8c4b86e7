// UTF-16 conversions and bounded copies into fixed-size fields.
#include "platform/vst3/strings.h"

#include <gtest/gtest.h>

using namespace Steinberg;

TEST(Vst3Strings, Utf8RoundTripIncludingSurrogatePairs) {
    const std::string samples[] = {"", "Tvk3", "Grüße", "音色", "\xF0\x9F\x8E\xB9 keys"};
    for (const auto& s : samples)
        EXPECT_EQ(toUtf8(toUtf16(s)), s);
    EXPECT_EQ(toUtf16("\xF0\x9F\x8E\xB9").size(), 2u);
    EXPECT_EQ(toUtf8(static_cast<const char16*>(nullptr)), "");
    EXPECT_EQ(strlen16(nullptr), 0);
    EXPECT_EQ(strlen16(u"abc"), 3);
    EXPECT_EQ(strcmp16(u"abc", u"abc"), 0);
    EXPECT_LT(strcmp16(u"abc", u"abd"), 0);
    EXPECT_GT(strcmp16(u"abc", nullptr), 0);
}

TEST(Vst3Strings, MalformedInputBecomesReplacementCharacters) {
    EXPECT_EQ(toUtf16("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(toUtf16("\xC3"), u"\uFFFD");          // cut sequence
    EXPECT_EQ(toUtf16("\xC0\xAF"), u"\uFFFD\uFFFD"); // overlong
    const char16 lone[] = {u'x', 0xD800, u'y', 0};
    EXPECT_EQ(toUtf8(lone), "x\xEF\xBF\xBDy");
}

TEST(Vst3Strings, String128TruncatesAndTerminates) {
    String128 s;
    for (auto& c : s)
        c = u'#';
    std::u16string long200(200, u'a');
    EXPECT_EQ(copyToString128(s, long200.c_str()), 127);
    EXPECT_EQ(s[126], u'a');
    EXPECT_EQ(s[127], 0);

    // A surrogate pair straddling the limit is dropped whole.
    std::u16string pair(126, u'a');
    pair += u"\U0001F3B9";
    EXPECT_EQ(copyToString128(s, pair.c_str()), 126);
    EXPECT_EQ(s[126], 0);

    EXPECT_EQ(copyToString128(s, std::string_view("Stereo Out")), 10);
    EXPECT_EQ(toUtf8(s), "Stereo Out");
    EXPECT_EQ(copyToString128(s, static_cast<const char16*>(nullptr)), 0);
    EXPECT_EQ(s[0], 0);

    // Byte-sized buffers: 9 bytes hold 4 units and the terminator.
    char16 small[8];
    EXPECT_EQ(copyString16Bytes(small, 9, u"abcdefgh"), 3);
    EXPECT_EQ(std::u16string(small), u"abc");
    EXPECT_EQ(copyString16Bytes(small, 1, u"abc"), 0); // no room even for a terminator
    EXPECT_EQ(copyString16(small, 0, u"abc"), 0);
}

TEST(Vst3Strings, Utf8FieldsTruncateAtCodePointBoundaries) {
    char8 field[8];
    EXPECT_EQ(copyString8(field, 8, "Instrument|Synth"), 7);
    EXPECT_STREQ(field, "Instrum");
    // "abcdeü" is 7 bytes and fits; "abcdefü" needs 8 and loses the ü whole.
    EXPECT_EQ(copyString8(field, 8, "abcde\xC3\xBC"), 7);
    EXPECT_EQ(copyString8(field, 8, "abcdef\xC3\xBC"), 6);
    EXPECT_STREQ(field, "abcdef");
    EXPECT_EQ(copyString8(field, 8, "ab\xE9\x9F\xB3\xE8\x89\xB2"), 5);
    EXPECT_STREQ(field, "ab\xE9\x9F\xB3");
}
