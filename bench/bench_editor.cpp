// Opening and closing the editor through the built module, as a host does:
// the view created by the controller, attached (offscreen) and drawn once,
// then removed. The Default skin is installed in a scratch application-data
// folder. Measured: the first editor of a freshly loaded module (a copy of
// the module file, so that nothing of an earlier case is cached), a further
// editor of the same instance, and the editor of a second instance, each at
// 100 % (660 pixels wide) and 200 % (1320). Counters: the heap memory in use
// that the open editor adds (heapMB: malloc'd bytes, which pictures are,
// counted whether or not the allocator reuses memory freed earlier), the
// growth of the resident set (rssMB; small when freed memory is reused) and
// the process's CPU time per open (openCpuMs).
//
// Process-wide libraries (fontconfig, cairo) are started by one warm-up
// editor of another copy of the module before anything is measured, as they
// are in a host that draws its own windows.
//
// TVK3_BENCH_BUNDLE and TVK3_BENCH_SKIN_ROOT name another bundle and skin
// root (an older build's, to compare).
#include "platform/gui/vst3editor.h"
#include "platform/os/settings.h"
#include "platform/vst3/host/plugframe.h"
#include "tools/host/plugin.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace tvk3;
using namespace Steinberg;
using namespace Steinberg::Vst;

fs::path fromEnv(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

fs::path scratchRoot()
{
    static const fs::path root = [] {
        char name[] = "/tmp/tvk3-bench-editor-XXXXXX";
        const char* made = mkdtemp(name);
        fs::path p = made ? made : "/tmp/tvk3-bench-editor";
        fs::create_directories(p / "data/Sorvell/Tvk3/Assets");
        fs::create_directory_symlink(fromEnv("TVK3_BENCH_SKIN_ROOT", TVK3_SKIN_ROOT) / "Sorvell/Tvk3/Assets/Default",
                                     p / "data/Sorvell/Tvk3/Assets/Default");
        setenv("TVK3_DATA_DIR", (p / "data").c_str(), 1);
        setenv("TVK3_CONFIG_DIR", (p / "config").c_str(), 1);
        // The module copies take some 30 MB each: the folder goes at exit
        // (named by a copy that outlives the static it is made from).
        static const fs::path* const doomed = new fs::path(p);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(*doomed, ec);
        });
        return p;
    }();
    return root;
}

// The editor size the next editor opens at (0: 100 %, 1: 200 %).
void storeEditorSize(double size)
{
    os::Settings::reset();
    os::SettingsKey key;
    if (os::Settings::createKey(os::Hive::CurrentUser, "Software\\Sorvell\\Tvk3\\settings", key) ==
        os::SettingsStatus::Ok)
        key.setBinary("size", &size, sizeof size);
}

// A bundle of its own holding a copy of the module file: loading it gives a
// module with nothing cached.
std::string freshBundle()
{
    static int count = 0;
    const fs::path bundle = scratchRoot() / ("copy" + std::to_string(++count)) / "Tvk3.vst3";
    const fs::path so = "Contents/x86_64-linux/Tvk3.so";
    fs::create_directories((bundle / so).parent_path());
    fs::copy_file(fromEnv("TVK3_BENCH_BUNDLE", TVK3_BUNDLE_DIR) / so, bundle / so);
    return bundle.string();
}

std::unique_ptr<testhost::Plugin> loadInstance(const std::string& bundle)
{
    std::string error;
    auto plugin = testhost::Plugin::load(bundle, "Tvk3 Bench Host", {}, error);
    if (!plugin)
        std::fprintf(stderr, "cannot load %s: %s\n", bundle.c_str(), error.c_str());
    return plugin;
}

std::unique_ptr<testhost::Plugin> addInstance(const testhost::Plugin& first)
{
    std::string error;
    auto plugin = testhost::Plugin::create(first.sharedModule(), IPtr<host::HostApplication>(&first.hostApplication()),
                                           IPtr<host::RunLoop>(&first.runLoop()), {}, error);
    if (!plugin)
        std::fprintf(stderr, "cannot create a second instance: %s\n", error.c_str());
    return plugin;
}

double residentMB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double heapMB()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// An open editor view; closed and released by the destructor.
struct OpenEditor {
    IPtr<IPlugView> view;
    IPtr<host::PlugFrame> frame;

    explicit OpenEditor(testhost::Plugin& plugin)
    {
        view = owned(plugin.controller()->createView(ViewType::kEditor));
        if (!view)
            return;
        frame = owned(new host::PlugFrame(&plugin.runLoop()));
        view->setFrame(frame);
        if (view->attached(nullptr, kPlatformTypeOffscreen) != kResultOk) {
            view->setFrame(nullptr);
            view = nullptr;
            return;
        }
        // A pointer moved outside the window makes the frame paint it all.
        if (FUnknownPtr<IOffscreenEditor> offscreen(view); offscreen)
            offscreen->injectMouse(IOffscreenEditor::kMouseMoved, -10, -10, 0);
    }
    ~OpenEditor()
    {
        if (!view)
            return;
        view->removed();
        view->setFrame(nullptr);
    }
};

void warmUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    scratchRoot();
    storeEditorSize(0.0);
    auto plugin = loadInstance(freshBundle());
    if (plugin)
        OpenEditor editor(*plugin);
}

enum class Case { kFirst, kSameInstance, kOtherInstance };

// One open of the case's editor per iteration, timed; memory and CPU time of
// the open reported as averages over the iterations.
void editorOpen(benchmark::State& state, Case which)
{
    warmUp();
    const double size = state.range(0) == 200 ? 1.0 : 0.0;
    storeEditorSize(size);
    double addedMB = 0, heapAddedMB = 0, cpuMs = 0;
    int opens = 0;
    std::unique_ptr<testhost::Plugin> first, second;
    if (which != Case::kFirst) {
        // The module has drawn its editor once before what is measured.
        first = loadInstance(freshBundle());
        if (!first) {
            state.SkipWithError("cannot load the module");
            return;
        }
        { OpenEditor earlier(*first); }
        if (which == Case::kOtherInstance && !(second = addInstance(*first))) {
            state.SkipWithError("cannot create a second instance");
            return;
        }
    }
    for (auto _ : state) {
        if (which == Case::kFirst) {
            state.PauseTiming();
            second.reset();
            first = loadInstance(freshBundle());
            if (!first) {
                state.SkipWithError("cannot load the module");
                return;
            }
            state.ResumeTiming();
        }
        testhost::Plugin& plugin = which == Case::kOtherInstance ? *second : *first;
        const double before = residentMB();
        const double heapBefore = heapMB();
        const double cpuBefore = processCpuMs();
        {
            OpenEditor editor(plugin);
            if (!editor.view) {
                state.SkipWithError("the editor did not open");
                return;
            }
            cpuMs += processCpuMs() - cpuBefore;
            addedMB += residentMB() - before;
            heapAddedMB += heapMB() - heapBefore;
            ++opens;
        }
    }
    state.counters["heapMB"] = opens ? heapAddedMB / opens : 0;
    state.counters["rssMB"] = opens ? addedMB / opens : 0;
    state.counters["openCpuMs"] = opens ? cpuMs / opens : 0;
}

} // namespace

BENCHMARK_CAPTURE(editorOpen, first, Case::kFirst)->Arg(100)->Arg(200)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(editorOpen, sameInstance, Case::kSameInstance)
    ->Arg(100)
    ->Arg(200)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(editorOpen, otherInstance, Case::kOtherInstance)
    ->Arg(100)
    ->Arg(200)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
