// Cost of the pattern browser over a large pattern folder: the factory folder
// holds 5,000 pattern files, 2,000 other files and 50 folders of 40 patterns
// each. BM_BrowserBuild builds the browser menu (what opening the window
// does); BM_BrowserList rebuilds the flat list (what choosing a user folder
// does). Target: each under 100 ms, so the window does not stall.
#include "editor/tarvexeditor.h"
#include "platform/gui/coptionmenu.h"
#include "platform/os/settings.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class BrowserEditor : public TarvexEditor {
public:
    BrowserEditor() : TarvexEditor(nullptr, Steinberg::ViewRect(0, 0, 660, 440)) {}
    void rescan()
    {
        patternFiles.clear();
        scanDefaultPatterns();
    }
};

void touch(const std::string& path)
{
    if (std::FILE* f = std::fopen(path.c_str(), "wb"))
        std::fclose(f);
}

// A data folder holding a large factory pattern folder, made once.
const std::string& bigDataFolder()
{
    static const std::string root = [] {
        const std::string base = "/tmp/tvk3-bench-browser-" + std::to_string(::getpid());
        const std::string patterns = base + "/Sorvell/Tvk3/Patterns";
        std::filesystem::create_directories(patterns);
        const char* ext[] = {".tvk3", ".303", ".pat", ".phptr"};
        for (int i = 0; i < 5000; ++i)
            touch(patterns + "/pattern " + std::to_string(i) + ext[i % 4]);
        for (int i = 0; i < 2000; ++i)
            touch(patterns + "/notes " + std::to_string(i) + ".txt");
        for (int d = 0; d < 50; ++d) {
            const std::string folder = patterns + "/Folder " + std::to_string(d);
            std::filesystem::create_directories(folder);
            for (int i = 0; i < 40; ++i)
                touch(folder + "/p" + std::to_string(i) + ".tvk3");
        }
        std::atexit([] { std::filesystem::remove_all("/tmp/tvk3-bench-browser-" + std::to_string(::getpid())); });
        return base;
    }();
    return root;
}

void BM_BrowserBuild(benchmark::State& state)
{
    setenv("TVK3_DATA_DIR", bigDataFolder().c_str(), 1);
    tvk3::os::Settings::useMemoryBackend();
    BrowserEditor editor;
    for (auto _ : state) {
        editor.buildPatternBrowser();
        editor.addUserPatternMenu();
        benchmark::DoNotOptimize(editor.getBrowserMenu()->getNbEntries());
    }
    state.counters["entries"] = editor.getBrowserMenu()->getNbEntries();
    tvk3::os::Settings::reset();
    unsetenv("TVK3_DATA_DIR");
}
BENCHMARK(BM_BrowserBuild)->Unit(benchmark::kMillisecond);

void BM_BrowserList(benchmark::State& state)
{
    setenv("TVK3_DATA_DIR", bigDataFolder().c_str(), 1);
    tvk3::os::Settings::useMemoryBackend();
    BrowserEditor editor;
    for (auto _ : state) {
        editor.rescan();
        benchmark::DoNotOptimize(editor.getPatternFileList().size());
    }
    state.counters["files"] = static_cast<double>(editor.getPatternFileList().size());
    tvk3::os::Settings::reset();
    unsetenv("TVK3_DATA_DIR");
}
BENCHMARK(BM_BrowserList)->Unit(benchmark::kMillisecond);

} // namespace
