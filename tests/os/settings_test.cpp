#include "platform/os/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "os/os_test_util.h"
#include "support/debug_capture.h"
#include "platform/os/paths.h"

namespace tvk3::os {
namespace {

using testing::ScopedEnv;

constexpr const char* kKeyPath = "SOFTWARE\\Sorvell\\Tvk3\\settings";

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::makeScratchFolder("settings");
    env_.set("TVK3_CONFIG_DIR", folder_);
    Settings::reset();
    storePath_ = Settings::storeFilePath();
  }
  void TearDown() override { Settings::reset(); }

  SettingsKey create() {
    SettingsKey key;
    EXPECT_EQ(Settings::createKey(Hive::CurrentUser, kKeyPath, key), SettingsStatus::Ok);
    return key;
  }
  // Reads a value as a string of bytes, with its type.
  static std::optional<std::pair<ValueType, std::string>> read(const char* name) {
    SettingsKey key;
    if (Settings::openKey(Hive::CurrentUser, "Software\\Sorvell\\Tvk3\\settings", key) !=
        SettingsStatus::Ok)
      return std::nullopt;
    char buf[64];
    uint32_t size = sizeof buf;
    ValueType type = ValueType::None;
    if (key.queryValue(name, &type, buf, &size) != SettingsStatus::Ok) return std::nullopt;
    return std::make_pair(type, std::string(buf, size));
  }

  ScopedEnv env_;
  std::string folder_, storePath_;
};

TEST_F(SettingsTest, StoreLivesUnderTheConfiguredFolder) {
  EXPECT_EQ(storePath_, folder_ + "/Sorvell/Tvk3/settings.store");
}

// Every value type round-trips, in memory and through the file (after the
// cache is dropped, as a new process would see it).
TEST_F(SettingsTest, ValuesRoundTripInBothBackends) {
  const double size = 0.75;
  const uint32_t flags = 0x7ff;
  std::string binaryWithZeros("\x00\x01\xff\n\r \x00", 7);
  struct Case {
    const char* name;
    ValueType type;
    std::string bytes;
  } cases[] = {
      {"size", ValueType::Binary, std::string(reinterpret_cast<const char*>(&size), 8)},
      {"randomflags", ValueType::Binary, std::string(reinterpret_cast<const char*>(&flags), 4)},
      {"dword", ValueType::Dword, std::string(reinterpret_cast<const char*>(&flags), 4)},
      {"currentassetsname", ValueType::String, std::string("Dark skin\0", 10)},
      {"raw", ValueType::Binary, binaryWithZeros},
      {"empty", ValueType::Binary, ""},
  };
  for (bool memory : {true, false}) {
    SCOPED_TRACE(memory ? "memory" : "file");
    if (memory) Settings::useMemoryBackend();
    SettingsKey key = create();
    for (const Case& c : cases)
      ASSERT_EQ(key.setValue(c.name, c.type, c.bytes.data(), uint32_t(c.bytes.size())),
                SettingsStatus::Ok);
    if (!memory) Settings::reset();  // forget the cache: read back from the file
    for (const Case& c : cases) {
      auto got = read(c.name);
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(got->first, c.type) << c.name;
      EXPECT_EQ(got->second, c.bytes) << c.name;
    }
    Settings::reset();
  }
  // The memory backend never touched the file; the file backend wrote it.
  EXPECT_TRUE(isFile(storePath_));
}

TEST_F(SettingsTest, TypedSettersStoreTheExpectedBytes) {
  SettingsKey key = create();
  ASSERT_EQ(key.setString("userpresetpath", "/home/u/Patterns"), SettingsStatus::Ok);
  ASSERT_EQ(key.setDword("count", 0x01020304u), SettingsStatus::Ok);
  EXPECT_EQ(read("userpresetpath")->second, std::string("/home/u/Patterns\0", 17));
  auto count = read("count");
  EXPECT_EQ(count->first, ValueType::Dword);
  uint32_t v = 0;
  std::memcpy(&v, count->second.data(), 4);
  EXPECT_EQ(v, 0x01020304u);
}

TEST_F(SettingsTest, KeyAndValueNamesIgnoreCase) {
  SettingsKey key = create();
  ASSERT_EQ(key.setDword("VelThrshld", 1), SettingsStatus::Ok);
  ASSERT_EQ(key.setDword("VELTHRSHLD", 2), SettingsStatus::Ok);  // same value
  SettingsKey other;
  ASSERT_EQ(Settings::openKey(Hive::CurrentUser, "software\\SORVELL\\tvk3\\Settings", other),
            SettingsStatus::Ok);
  uint32_t v = 0, size = 4;
  ASSERT_EQ(other.queryValue("velthrshld", nullptr, &v, &size), SettingsStatus::Ok);
  EXPECT_EQ(v, 2u);
  // Parents exist too; creating an existing key in another spelling is fine.
  SettingsKey parent;
  EXPECT_EQ(Settings::openKey(Hive::CurrentUser, "software\\sorvell", parent), SettingsStatus::Ok);
  EXPECT_EQ(Settings::createKey(Hive::CurrentUser, "Software\\Sorvell\\Tvk3\\SETTINGS", parent),
            SettingsStatus::Ok);
  EXPECT_TRUE(read("VelThrshld"));
}

TEST_F(SettingsTest, SmallBufferIsNeverOverrun) {
  SettingsKey key = create();
  const std::string text(40, 'x');
  ASSERT_EQ(key.setString("name", text), SettingsStatus::Ok);
  char buf[64];
  std::memset(buf, '#', sizeof buf);
  uint32_t size = 8;
  ValueType type = ValueType::None;
  EXPECT_EQ(key.queryValue("name", &type, buf, &size), SettingsStatus::MoreData);
  EXPECT_EQ(size, 41u);
  EXPECT_EQ(type, ValueType::String);
  for (char c : buf) ASSERT_EQ(c, '#');  // not even the first 8 bytes are written
  // Size-only query, then an exact fit.
  size = 0;
  EXPECT_EQ(key.queryValue("name", nullptr, nullptr, &size), SettingsStatus::Ok);
  EXPECT_EQ(size, 41u);
  EXPECT_EQ(key.queryValue("name", nullptr, buf, &size), SettingsStatus::Ok);
  EXPECT_EQ(buf[41], '#');
  // A shorter value than the buffer fills only its own bytes.
  const double preset = 0.5;
  ASSERT_EQ(key.setDword("short", 7), SettingsStatus::Ok);
  double d = preset;
  size = sizeof d;
  EXPECT_EQ(key.queryValue("short", nullptr, &d, &size), SettingsStatus::Ok);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(&d) + 4, reinterpret_cast<const char*>(&preset) + 4, 4), 0);
}

TEST_F(SettingsTest, MissingKeysAndValuesFail) {
  SettingsKey key;
  EXPECT_EQ(Settings::openKey(Hive::CurrentUser, kKeyPath, key), SettingsStatus::NotFound);
  EXPECT_FALSE(key.valid());
  EXPECT_FALSE(isFile(storePath_)) << "reading creates nothing";
  key = create();
  uint32_t size = 4, v = 99;
  EXPECT_EQ(key.queryValue("size", nullptr, &v, &size), SettingsStatus::NotFound);
  EXPECT_EQ(v, 99u);
  EXPECT_EQ(key.deleteValue("size"), SettingsStatus::NotFound);
  ASSERT_EQ(key.setDword("size", 1), SettingsStatus::Ok);
  EXPECT_EQ(key.deleteValue("SIZE"), SettingsStatus::Ok);
  EXPECT_EQ(key.queryValue("size", nullptr, &v, &size), SettingsStatus::NotFound);
  Settings::reset();
  EXPECT_FALSE(read("size")) << "deletion persisted";
  // An invalid handle refuses everything.
  SettingsKey none;
  EXPECT_EQ(none.setDword("x", 1), SettingsStatus::InvalidArgument);
  EXPECT_EQ(none.queryValue("x", nullptr, nullptr, &size), SettingsStatus::InvalidArgument);
}

// Another process's write is seen at the next read, and writes merge instead
// of one process overwriting the other's values with a stale copy.
TEST_F(SettingsTest, ChangesFromAnotherProcessAreSeen) {
  SettingsKey key = create();
  ASSERT_EQ(key.setDword("mine", 1), SettingsStatus::Ok);
  ASSERT_TRUE(read("mine"));  // cache loaded
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    SettingsKey k;
    bool ok = Settings::openKey(Hive::CurrentUser, kKeyPath, k) == SettingsStatus::Ok &&
              k.setDword("theirs", 2) == SettingsStatus::Ok;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(read("theirs"));
  ASSERT_EQ(key.setDword("mine", 3), SettingsStatus::Ok);
  Settings::reset();
  EXPECT_TRUE(read("theirs"));
  EXPECT_EQ(read("mine")->second[0], 3);
}

// A crash after the new contents are written but before they replace the
// store leaves the old file whole; the next write recovers.
TEST_F(SettingsTest, CrashBeforeRenameKeepsTheOldFile) {
  SettingsKey key = create();
  ASSERT_EQ(key.setDword("size", 1), SettingsStatus::Ok);
  const std::string before = testing::readFile(storePath_);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    Settings::setWriteHook([] { _exit(42); });
    key.setDword("size", 2);
    _exit(0);  // not reached when the hook runs
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 42) << "the hook ran in the child";
  EXPECT_TRUE(isFile(storePath_ + ".tmp")) << "a stale temp file is left";
  EXPECT_EQ(testing::readFile(storePath_), before);
  Settings::reset();
  EXPECT_EQ(read("size")->second[0], 1);
  ASSERT_EQ(key.setDword("size", 3), SettingsStatus::Ok);
  EXPECT_FALSE(pathExists(storePath_ + ".tmp"));
  Settings::reset();
  EXPECT_EQ(read("size")->second[0], 3);
}

// What is stored already is not written again (an editor's close sets the
// same values each time); a changed value, type or a key that went is.
TEST_F(SettingsTest, OnlyChangesAreWritten) {
  static int writes = 0;
  SettingsKey key = create();
  ASSERT_EQ(key.setDword("size", 1), SettingsStatus::Ok);
  writes = 0;
  Settings::setWriteHook([] { ++writes; });
  EXPECT_EQ(key.setDword("size", 1), SettingsStatus::Ok);
  create();
  EXPECT_EQ(writes, 0);
  const uint32_t one = 1;
  EXPECT_EQ(key.setBinary("size", &one, sizeof one), SettingsStatus::Ok);  // same bytes, other type
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(key.setDword("size", 2), SettingsStatus::Ok);
  EXPECT_EQ(writes, 2);
  Settings::setWriteHook(nullptr);
  EXPECT_EQ(read("size")->second[0], 2);
  EXPECT_EQ(read("size")->first, ValueType::Dword);
}

TEST_F(SettingsTest, MalformedFileReadsAsEmptyAndIsKeptUntilAWrite) {
  // A valid file to damage: one key, one value.
  SettingsKey key = create();
  ASSERT_EQ(key.setDword("size", 5), SettingsStatus::Ok);
  const std::string valid = testing::readFile(storePath_);
  ASSERT_NE(valid.find("\nE "), std::string::npos);
  std::string badHex = valid;
  badHex[badHex.find("V :") + 3] = 'z';
  const std::string cases[] = {
      "",
      "garbage\n",
      std::string("\x00\xff\x10 binary", 10),
      valid.substr(0, valid.find("\nE ") + 1),  // truncated: closing line lost
      valid.substr(0, valid.size() - 1),        // last line unterminated
      badHex,
      valid + "K :61\n",                        // data after the closing line
      "tvk3-settings 1\nV :61 4 :01000000\nE 0 1\n",  // value outside a key
      "tvk3-settings 1\nK :61\nE 2 0\n",             // wrong counts
      "tvk3-settings 1\nK :615c62\nE 1 0\n",         // key without its parent
  };
  for (const std::string& content : cases) {
    SCOPED_TRACE(::testing::PrintToString(content));
    testing::writeFile(storePath_, content);
    Settings::reset();
    SettingsKey k;
    EXPECT_EQ(Settings::openKey(Hive::CurrentUser, kKeyPath, k), SettingsStatus::NotFound);
    EXPECT_EQ(testing::readFile(storePath_), content) << "reading never rewrites";
  }
}

TEST_F(SettingsTest, FileThatCannotBeParsedIsNeverReplaced) {
  const std::string damaged = "tvk3-settings 1\nK :zz\n";
  ASSERT_TRUE(createFolders(storePath_.substr(0, storePath_.rfind('/'))));
  testing::writeFile(storePath_, damaged);
  ASSERT_EQ(testing::readFile(storePath_), damaged);
  Settings::reset();
  const tvk3::test::CapturedOutput said = tvk3::test::captureDebugOutput([&] {
    SettingsKey key;
    EXPECT_EQ(Settings::createKey(Hive::CurrentUser, kKeyPath, key), SettingsStatus::Failed);
    SettingsKey root;
    ASSERT_EQ(Settings::openKey(Hive::CurrentUser, "", root), SettingsStatus::Ok);
    EXPECT_EQ(root.setDword("fresh", 1), SettingsStatus::Failed);
  });
  EXPECT_EQ(testing::readFile(storePath_), damaged);
  EXPECT_FALSE(read("fresh"));  // the defaults, in memory
  EXPECT_NE(said.debug.find(storePath_), std::string::npos) << said.debug;
  EXPECT_NE(said.debug.find("cannot be read"), std::string::npos) << said.debug;

  // Once the user mends the file, writes go on.
  testing::writeFile(storePath_, "");
  ASSERT_EQ(create().setDword("fresh", 1), SettingsStatus::Ok);
  Settings::reset();
  EXPECT_TRUE(read("fresh"));
}

TEST_F(SettingsTest, WritesGoThroughSymbolicLinksToTheirTarget) {
  const std::string elsewhere = testing::makeScratchFolder("settings-elsewhere");
  struct Case {
    const char* name;
    std::string link;  // what the store path points to
  };
  const Case cases[] = {
      {"absolute", elsewhere + "/synced.store"},
      {"relative", "../settings-target.store"},
      {"dangling", elsewhere + "/not-yet.store"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(storePath_.c_str());
    ASSERT_TRUE(createFolders(storePath_.substr(0, storePath_.rfind('/'))));
    ASSERT_EQ(::symlink(c.link.c_str(), storePath_.c_str()), 0);
    Settings::reset();
    ASSERT_EQ(create().setDword("size", 7), SettingsStatus::Ok);
    ASSERT_EQ(create().setDword("size", 8), SettingsStatus::Ok);
    struct stat st {};
    ASSERT_EQ(::lstat(storePath_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
    Settings::reset();
    const auto v = read("size");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->second, std::string("\x08\0\0\0", 4));
    const std::string target = c.link[0] == '/' ? c.link : storePath_.substr(0, storePath_.rfind('/') + 1) + c.link;
    EXPECT_NE(testing::readFile(target).find("tvk3-settings"), std::string::npos);
  }
}

TEST_F(SettingsTest, UnusableFolderFailsCleanly) {
  testing::writeFile(folder_ + "/file", "x");
  ScopedEnv env;
  env.set("TVK3_CONFIG_DIR", folder_ + "/file");  // a file where a folder must be
  SettingsKey key;
  EXPECT_EQ(Settings::createKey(Hive::CurrentUser, kKeyPath, key), SettingsStatus::Failed);
  EXPECT_FALSE(key.valid());
  EXPECT_EQ(Settings::openKey(Hive::CurrentUser, kKeyPath, key), SettingsStatus::NotFound);
}

}  // namespace
}  // namespace tvk3::os
