#pragma once
// Where a test keeps its files: a folder named after the test under
// TVK3_TEST_ROOT (else the system's temporary folder), so that tests run side
// by side in several processes never share one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tvk3::test {

// The folder of the test `info`; the root itself without a test.
inline std::filesystem::path scratchFolderOf(const ::testing::TestInfo* info)
{
    const char* root = std::getenv("TVK3_TEST_ROOT");
    std::filesystem::path dir =
        root && *root ? std::filesystem::path(root) : std::filesystem::temp_directory_path() / "tvk3-tests";
    if (info) {
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        dir /= name;
    }
    return dir;
}

} // namespace tvk3::test
