/*
 * Tests that debug output reaches stderr only when TVK3_DEBUG enables it, and that the desktop
 * opener starts xdg-open only for web URLs and existing local files, passing exactly one argument.
 * The Opener fixture puts a script named xdg-open first on PATH. That script writes each argument
 * it gets, in brackets, to a file, and the tests read that record back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "os/os_test_util.h"
#include "platform/os/debug.h"
#include "platform/os/opener.h"
#include "platform/os/paths.h"

namespace tvk3::os {
namespace {

using testing::ScopedEnv;

TEST(Debug, PrintsOnlyWhenEnabled) {
  struct Case {
    std::optional<std::string> env;
    bool printed;
  } cases[] = {{std::nullopt, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
  for (const Case& c : cases) {
    ScopedEnv env;
    env.set("TVK3_DEBUG", c.env);
    ::testing::internal::CaptureStderr();
    debugPrint("Tvk3Editor::writeCurrentSize > %s %d\n", "Error", 7);
    debugText("plain\n");
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, c.printed ? "Tvk3Editor::writeCurrentSize > Error 7\nplain\n" : "")
        << c.env.value_or("(unset)");
  }
}

class Opener : public ::testing::Test {
 protected:
  // A stand-in xdg-open that records its arguments.
  void SetUp() override {
    folder_ = testing::makeScratchFolder("opener");
    log_ = folder_ + "/args";
    const std::string script = folder_ + "/xdg-open";
    // The script writes to a ".part" file and then renames it, so the record appears only once it
    // is complete.
    testing::writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"" + log_ +
                                   ".part\"\nmv \"" + log_ + ".part\" \"" + log_ + "\"\n");
    chmod(script.c_str(), 0755);
    // The scratch folder comes first in PATH so the script is found before any system xdg-open.
    env_.set("PATH", folder_ + ":/usr/bin:/bin");
  }
  // The stand-in runs detached: wait for its record (bounded).
  std::string waitForArgs() {
    // The wait is bounded at 500 × 10 ms = 5 s, and then whatever file exists is read.
    for (int i = 0; i < 500 && !isFile(log_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return testing::readFile(log_);
  }
  ScopedEnv env_;
  std::string folder_, log_;
};

TEST_F(Opener, RefusesAnythingButWebUrlsAndExistingFiles) {
  for (const char* bad : {"", "ftp://example.com/x", "file:///etc/passwd", "javascript:alert(1)",
                          "http://", "https://example.com/a b", "https://x/\n--help",
                          "-h", "/no/such/file.pdf", "mailto:a@b.c"})
    EXPECT_FALSE(openWithDesktop(bad)) << bad;
  // No record means the script never ran for any refused input.
  EXPECT_FALSE(pathExists(log_)) << "nothing was started";
}

TEST_F(Opener, StartsTheDesktopOpenerWithOneArgument) {
  // The "&" and "$(x)" must come through unchanged as one argument, which shows that no shell
  // splits or expands the URL.
  ASSERT_TRUE(openWithDesktop("https://example.com/manual.pdf?a=1&b=$(x)"));
  EXPECT_EQ(waitForArgs(), "[https://example.com/manual.pdf?a=1&b=$(x)]\n");
  // Removing the old record keeps the next wait from reading it.
  unlink(log_.c_str());
  // A relative local file is passed as its absolute path.
  testing::writeFile(folder_ + "/-n ; x.pdf", "%PDF");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(folder_.c_str()), 0);
  const bool started = openWithDesktop("-n ; x.pdf");
  // The working folder is restored before the assert, so a failure does not leave it changed.
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_TRUE(started);
  EXPECT_EQ(waitForArgs(), "[" + folder_ + "/-n ; x.pdf]\n");
}

}  // namespace
}  // namespace tvk3::os
