// Text helpers shared by the controller, the editor and the file readers.
#include "editor/textutils.h"

#include "platform/os/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tvk3::os::Hive;
using tvk3::os::Settings;
using tvk3::os::SettingsKey;
using tvk3::os::SettingsStatus;

TEST(TextUtils, ContainsNoCase)
{
    struct Case {
        const char* text;
        const char* needle;
        bool found;
    };
    // An empty needle matches any text, including empty text. Case folding is ASCII only: bytes
    // above 127 must match exactly, so the upper and lower accented forms differ.
    const Case cases[] = {
        {"my PRESONUS host", "PreSonus", true},
        {"", "", true},
        {"anything", "", true},
        {"", "a", false},
        {"Studio One", "PreSonus", false},
        {"PreSonu", "PreSonus", false},         // needle longer than what is left
        {"xxPRESONUs", "presonus", true},       // match at the very end
        {"presonus", "PreSonus", true},
        {"\xC9t\xE9", "\xC9T\xC9", false},      // bytes above 127 do not trip toupper
        {"\xC9t\xE9", "\xC9t\xE9", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(containsNoCase(c.text, c.needle), c.found) << c.text << " / " << c.needle;
}

TEST(TextUtils, HostTests)
{
    // Each host test is a case-insensitive substring check, and an empty name matches none of
    // them. Renoise is also recognised by its plugin server process name.
    EXPECT_TRUE(isPreSonusHost("presonus studio one"));
    EXPECT_TRUE(isAbletonHost("ABLETON Live 11"));
    EXPECT_TRUE(isAbletonHost("Ableton Live"));
    EXPECT_TRUE(isRenoiseHost("Renoise"));
    EXPECT_TRUE(isRenoiseHost("audiopluginserver64.exe"));
    EXPECT_FALSE(isPreSonusHost(""));
    EXPECT_FALSE(isAbletonHost(""));
    EXPECT_FALSE(isRenoiseHost(""));
    EXPECT_FALSE(isAbletonHost("Bitwig Studio"));
}

TEST(TextUtils, TrimAndRemoveBlanks)
{
    // Only spaces are trimmed, and tabs, CR and LF stay, so "\tx\r\n" comes back unchanged.
    EXPECT_EQ(trimBlanks("  a b\t "), "a b\t");
    EXPECT_EQ(trimBlanks("\tx\r\n"), "\tx\r\n");
    EXPECT_EQ(trimBlanks("    "), "");
    EXPECT_EQ(trimBlanks(""), "");
    EXPECT_EQ(trimBlanks("abc"), "abc");
    // Every space is removed, including inner ones, but the tab is kept.
    EXPECT_EQ(removeBlanks(" a b  c\td "), "abc\td");
    EXPECT_EQ(removeBlanks("   "), "");
}

TEST(TextUtils, SplitString)
{
    using V = std::vector<std::string>;
    // Empty fields from leading, doubled or trailing separators are dropped, so ":::" yields no
    // parts.
    EXPECT_EQ(splitString("::a::b:", ':'), (V{"a", "b"}));
    EXPECT_EQ(splitString("note 1  2", ' '), (V{"note", "1", "2"}));
    EXPECT_EQ(splitString("", ':'), V{});
    EXPECT_EQ(splitString(":::", ':'), V{});
    EXPECT_EQ(splitString("abc", ':'), (V{"abc"}));
}

TEST(TextUtils, BaseFileName)
{
    // The name after the last '/' or '\' is taken and cut at its last dot, so "my.pat.tvk3" gives
    // "my.pat". Dots in folders are ignored, and ".hidden" gives an empty name.
    EXPECT_EQ(baseFileName("C:\\p\\my.pat.tvk3"), "my.pat");
    EXPECT_EQ(baseFileName("/home/u/patterns/acid.303"), "acid");
    EXPECT_EQ(baseFileName("noext"), "noext");
    EXPECT_EQ(baseFileName("dir.v2/noext"), "noext");  // a dot in a folder name stays out
    EXPECT_EQ(baseFileName(".hidden"), "");
    EXPECT_EQ(baseFileName("a/b\\c.d"), "c");
    EXPECT_EQ(baseFileName(""), "");
}

class UserPresetPath : public ::testing::Test {
protected:
    // Each test runs on an in-memory settings store that is reset afterwards, so stored values do
    // not carry over between tests.
    void SetUp() override { Settings::useMemoryBackend(); }
    void TearDown() override { Settings::reset(); }
    // Creates or opens the settings key under the current user, and checks that this succeeds.
    SettingsKey key()
    {
        SettingsKey k;
        EXPECT_EQ(Settings::createKey(Hive::CurrentUser, kSettingsKeyPath, k), SettingsStatus::Ok);
        return k;
    }
};

TEST_F(UserPresetPath, MissingKeyOrValueIsEmpty)
{
    // The result is empty both with no key and with a key that has no value.
    EXPECT_EQ(readUserPresetPath(), "");
    key();
    EXPECT_EQ(readUserPresetPath(), "");
}

TEST_F(UserPresetPath, ReadsTextUpToZeroAndWithinValue)
{
    key().setString("userpresetpath", "/home/u/\xC3\xA9t\xC3\xA9 patterns");
    EXPECT_EQ(readUserPresetPath(), "/home/u/\xC3\xA9t\xC3\xA9 patterns");

    // A value without terminator stops at its own size.
    key().setBinary("userpresetpath", "/abc", 4);
    EXPECT_EQ(readUserPresetPath(), "/abc");

    // An embedded zero ends the text.
    key().setBinary("userpresetpath", "/ab\0cd", 6);
    EXPECT_EQ(readUserPresetPath(), "/ab");

    // Exactly 2,048 bytes without terminator are taken whole; longer is refused.
    std::string full(2048, 'x');
    key().setBinary("userpresetpath", full.data(), 2048);
    EXPECT_EQ(readUserPresetPath(), full);
    std::string tooLong(3000, 'y');
    key().setBinary("userpresetpath", tooLong.data(), 3000);
    EXPECT_EQ(readUserPresetPath(), "");
}
