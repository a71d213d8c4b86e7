// Linked into every test program (not into the support library): before any
// test runs, the process gets settings and data folders of its own, so that
// test processes run side by side (ctest -j) never share the settings file
// the editor writes when it closes, nor the user data folder. A folder set
// in the environment beforehand is kept, and tests that point the variables
// elsewhere for themselves still do. The folders go when the process ends.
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

const PrivateRoots privateRoots;

} // namespace
