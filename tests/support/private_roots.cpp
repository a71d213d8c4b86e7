// Linked into every test program (not into the support library): before any
// test runs, the process gets settings and data folders of its own, so that
// test processes run side by side (ctest -j) never share the settings file
// the editor writes when it closes, nor the user data folder. A folder set
// in the environment beforehand is kept, and tests that point the variables
// elsewhere for themselves still do. The folders go when the process ends.
// The temporary folder ($TMPDIR, which the module's drag files, the dialog
// programs and std::filesystem::temp_directory_path use) is always the
// process's own: nothing a test makes lands in the system's temporary folder.
//
// A test's scratch folder (scratchDir) goes when the test passes: some tests
// copy the whole skin, and a suite run several times over (three builds in
// CI) would otherwise leave gigabytes behind. A failing test keeps its files.
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

class PrivateRoots {
public:
    PrivateRoots()
    {
        const char* testRoot = std::getenv("TVK3_TEST_ROOT");
        const fs::path parent =
            fs::path(testRoot && *testRoot ? testRoot : TVK3_BINARY_DIR "/test-root") / "processes";
        std::error_code ec;
        fs::create_directories(parent, ec);
        std::string pattern = (parent / "run-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        root_ = pattern;
        useIfUnset("TVK3_CONFIG_DIR", root_ / "config");
        useIfUnset("TVK3_DATA_DIR", root_ / "data");
        const fs::path tmp = root_ / "tmp";
        fs::create_directories(tmp, ec);
        setenv("TMPDIR", tmp.c_str(), 1);
    }
    ~PrivateRoots()
    {
        std::error_code ec;
        if (!root_.empty())
            fs::remove_all(root_, ec);
    }
    PrivateRoots(const PrivateRoots&) = delete;
    PrivateRoots& operator=(const PrivateRoots&) = delete;

private:
    static void useIfUnset(const char* name, const fs::path& folder)
    {
        const char* value = std::getenv(name);
        if (value && *value)
            return;
        std::error_code ec;
        fs::create_directories(folder, ec);
        setenv(name, folder.c_str(), 1);
    }

    fs::path root_;
};

class ScratchCleaner : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        if (!info.result() || !info.result()->Passed())
            return;
        std::error_code ec;
        fs::remove_all(tvk3::test::scratchFolderOf(&info), ec);
    }
};

const PrivateRoots privateRoots;

// Listeners appended before InitGoogleTest are kept; the list owns it.
const bool scratchCleanerAdded = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ScratchCleaner);
    return true;
}();

} // namespace
