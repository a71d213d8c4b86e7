/*
 * Tests the path helpers. It covers the order in which environment variables pick the app data and
 * temp folders, the mapping of backslash-separated relative names to native ones with ".."
 * refused, path joining, and recursive folder creation with sorted listings. Each test edits the
 * environment only through ScopedEnv, which restores it at scope exit.
 */
#include "platform/os/paths.h"

#include <gtest/gtest.h>

#include "os/os_test_util.h"

namespace tvk3::os {
namespace {

using testing::ScopedEnv;

TEST(Paths, AppDataFolderFollowsTheEnvironment) {
  ScopedEnv env;
  env.set("TVK3_DATA_DIR", "/d/override/").set("TVK3_TEST_ROOT", "/t").set("XDG_DATA_HOME", "/x");
  env.set("HOME", "/h");
  // TVK3_DATA_DIR wins, with its trailing separator dropped. Next comes TVK3_TEST_ROOT plus
  // "/data", then an absolute XDG_DATA_HOME, then HOME plus "/.local/share".
  EXPECT_EQ(localAppDataFolder(), "/d/override");
  env.set("TVK3_DATA_DIR", std::nullopt);
  EXPECT_EQ(localAppDataFolder(), "/t/data");
  env.set("TVK3_TEST_ROOT", std::nullopt);
  EXPECT_EQ(localAppDataFolder(), "/x");
  env.set("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(localAppDataFolder(), "/h/.local/share");
  EXPECT_EQ(appDataPath("\\Sorvell\\Tvk3\\Patterns\\Default\\"),
            "/h/.local/share/Sorvell/Tvk3/Patterns/Default/");
  // Two ".." components would climb out of the data folder, so the name is refused with nullopt.
  EXPECT_EQ(appDataPath("\\Sorvell\\..\\..\\etc"), std::nullopt);
}

TEST(Paths, TempFolderEndsWithASeparator) {
  ScopedEnv env;
  env.set("TMPDIR", "/var/tmp");
  EXPECT_EQ(tempFolder(), "/var/tmp/");
  env.set("TMPDIR", std::nullopt);
  EXPECT_EQ(tempFolder(), "/tmp/");
  // A TMPDIR that is not absolute is ignored, like an unset one.
  env.set("TMPDIR", "not-absolute");
  EXPECT_EQ(tempFolder(), "/tmp/");
}

TEST(Paths, WindowsRelativeNamesMapToNativeOnes) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"\\Sorvell\\Tvk3\\Assets", "Sorvell/Tvk3/Assets"},
      {"\\Sorvell\\Tvk3\\Patterns\\Default\\", "Sorvell/Tvk3/Patterns/Default/"},
      {"a/b\\\\c\\.\\d", "a/b/c/d"},
      {"", ""},
      {"\\..\\x", std::nullopt},
      {"a\\b\\..", std::nullopt},
      {"a/../b", std::nullopt},
      {"a\\..b\\c..", "a/..b/c.."},  // only a whole ".." component is refused
  };
  // Backslashes and slashes both separate, and empty or "." components vanish, so "a/b\\\\c\\.\\d"
  // gives "a/b/c/d". A trailing separator is kept.
  for (const Case& c : cases) EXPECT_EQ(nativeRelative(c.in), c.out) << c.in;
  EXPECT_EQ(toNativePath("/home/u\\Sorvell\\Tvk3\\Assets/Default/"),
            "/home/u/Sorvell/Tvk3/Assets/Default/");
  // A doubled separator at the join collapses to one, and an empty base returns the name alone.
  EXPECT_EQ(joinPath("/a/", "/b"), "/a/b");
  EXPECT_EQ(joinPath("/", "b"), "/b");
  EXPECT_EQ(joinPath("", "b"), "b");
}

TEST(Paths, FoldersAreCreatedAndListedSorted) {
  const std::string root = testing::makeScratchFolder("paths");
  const std::string deep = root + "/one/two/three";
  ASSERT_TRUE(createFolders(deep));
  EXPECT_TRUE(createFolders(deep));  // already there
  EXPECT_TRUE(isFolder(deep));
  for (const char* f : {"b.tvk3", "A.303", "c.pat"}) testing::writeFile(root + "/" + f, "x");
  ASSERT_TRUE(createFolders(root + "/Zeta"));
  ASSERT_TRUE(createFolders(root + "/alpha"));
  // Listing is by byte order, so uppercase sorts before lowercase, as "Zeta" does before "alpha".
  EXPECT_EQ(listFiles(root), (std::vector<std::string>{"A.303", "b.tvk3", "c.pat"}));
  EXPECT_EQ(listFolders(root), (std::vector<std::string>{"Zeta", "alpha", "one"}));
  EXPECT_TRUE(isFile(root + "/c.pat"));
  EXPECT_FALSE(isFolder(root + "/c.pat"));
  EXPECT_FALSE(pathExists(root + "/missing"));
  EXPECT_TRUE(listFiles(root + "/missing").empty());
  // Creation fails when a file stands where a folder is needed.
  EXPECT_FALSE(createFolders(root + "/c.pat/sub"));  // a file in the way
}

}  // namespace
}  // namespace tvk3::os
