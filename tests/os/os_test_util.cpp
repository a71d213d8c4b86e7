/*
 * Implements the test helpers: a uniquely named empty folder under the running test's scratch
 * folder, and whole-file reads and writes in binary mode.
 */
#include "support/scratch_folder.h"
#include "os/os_test_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/os/paths.h"

namespace tvk3::os::testing {

std::string makeScratchFolder(const std::string& label) {
  const std::string base = tvk3::test::currentScratchFolder().string();
  EXPECT_TRUE(isFolder(base));
  std::string pattern = joinPath(base, label + ".XXXXXX");
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
  // pattern.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  EXPECT_NE(mkdtemp(buf.data()), nullptr) << pattern;
  return buf.data();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& data) {
  // trunc replaces any earlier content of the file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

}  // namespace tvk3::os::testing
