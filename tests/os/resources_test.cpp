/*
 * Checks the embedded resource lookup: the test resource is found under several spellings, holds
 * the source file's bytes followed by a zero byte, and appears in the full list; wrong names or
 * types find nothing.
 */
#include "platform/os/resources.h"

#include <gtest/gtest.h>

#include "os/os_test_util.h"

namespace tvk3::os {
namespace {

TEST(Resources, EmbeddedTestResourceIsFoundWithItsBytes) {
  const std::string expected =
      testing::readFile(std::string(TVK3_SOURCE_DIR) + "/resources/test/hello.txt");
  // An empty file would let the byte comparison pass without finding anything.
  ASSERT_FALSE(expected.empty());
  // Each pair must reach the same resource: case is ignored in name and type, and RCDATA reaches
  // it as DATA does.
  for (auto [name, type] : {std::pair{"TESTDATA", "DATA"}, std::pair{"testdata", "Data"},
                            std::pair{"TestData", "RCDATA"}}) {
    const Resource* r = findResource(name, type);
    ASSERT_NE(r, nullptr) << name << " " << type;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->data), r->size), expected);
    EXPECT_EQ(r->data[r->size], 0) << "a zero byte follows the data";
  }
  bool listed = false;
  for (const Resource& r : allResources()) listed |= std::string_view(r.name) == "TESTDATA";
  EXPECT_TRUE(listed);
}

TEST(Resources, UnknownNameOrTypeFindsNothing) {
  EXPECT_EQ(findResource("TESTDATA", "PNG"), nullptr);
  // A prefix of the name is not a match.
  EXPECT_EQ(findResource("TESTDAT", "DATA"), nullptr);
  EXPECT_EQ(findResource("LOGO.QV.41x41.orange.png", "PNG"), nullptr);
  EXPECT_EQ(findResource("", ""), nullptr);
}

}  // namespace
}  // namespace tvk3::os
