#pragma once
// Where a test keeps its files: a folder named after the test under
// TVK3_TEST_ROOT (else the build's test-root folder), so that tests run side
// by side in several processes never share one, and nothing of theirs lands
// in the system's temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tvk3::test {

// The folder of the test `info`; the root itself without a test.
inline std::filesystem::path scratchFolderOf(const ::testing::TestInfo* info)
{
    const char* root = std::getenv("TVK3_TEST_ROOT");
    std::filesystem::path dir = root && *root ? std::filesystem::path(root) : std::filesystem::path(TVK3_BINARY_DIR "/test-root");
    if (info) {
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        dir /= name;
    }
    return dir;
}

// The running test's folder (the root outside a test), made when missing;
// files already in it are kept.
inline std::filesystem::path currentScratchFolder()
{
    const std::filesystem::path dir = scratchFolderOf(::testing::UnitTest::GetInstance()->current_test_info());
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

} // namespace tvk3::test
