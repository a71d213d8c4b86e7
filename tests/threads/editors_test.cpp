// Two instances' editors driven at the same time, each on a thread of its
// own, as a host does that serves each instance on its own UI thread. The
// editors share the module's fonts, decoded pictures and window-system
// set-up; each thread opens its instance's editor, draws it, drags a knob,
// shows the settings page (text in the shared fonts) and closes it, round
// after round, in step with the other. Run under ThreadSanitizer by
// tools/run.sh. No run loop is served and no timer fires: each editor is
// drawn and fed mouse events directly on its own thread.

// The kit's headers before Xlib's (its macros clash with their names).
#include "platform/gui/vst3editor.h"
#include "platform/vst3/host/plugframe.h"

#include "gui_x11/x11_test_support.h"
#include "support/host_phases.h"
#include "threads_support.h"

#include <X11/Xlib.h>

#include <array>
#include <barrier>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using namespace tvk3::test;
namespace testhost = tvk3::testhost;

// A host that drives editors on several threads makes Xlib thread-safe
// before its first Xlib call.
const bool kXlibThreads = XInitThreads() != 0;

constexpr int kRounds = 3;
constexpr ParamID kCutoff = 3;
constexpr int32 kLeftButton = 0x2; // the kit's button bits

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One instance's editor in the host's hands on the calling thread: opened
// offscreen or in `window`, with a run loop of the thread's own in its frame.
class ThreadEditor {
public:
    ThreadEditor(testhost::Plugin& p, host::RunLoop& loop, Window window = 0)
    {
        view_ = owned(p.controller()->createView(ViewType::kEditor));
        if (!view_)
            return;
        frame_ = owned(new host::PlugFrame(&loop));
        view_->setFrame(frame_);
        const tresult attached = window ? view_->attached(reinterpret_cast<void*>(uintptr_t(window)),
                                                          kPlatformTypeX11EmbedWindowID)
                                        : view_->attached(nullptr, kPlatformTypeOffscreen);
        if (attached == kResultOk)
            offscreen_ = FUnknownPtr<IOffscreenEditor>(view_);
        else
            close();
    }
    ~ThreadEditor() { close(); }
    bool open() const { return bool(offscreen_); }
    void close()
    {
        if (!view_)
            return;
        if (offscreen_)
            view_->removed();
        offscreen_ = nullptr;
        view_->setFrame(nullptr);
        view_ = nullptr;
    }
    bool screenshot(const std::string& path) { return offscreen_->saveScreenshot(path.c_str()) == kResultOk; }
    void drag(double x, double y, double toX, double toY)
    {
        offscreen_->injectMouse(IOffscreenEditor::kMouseDown, x, y, kLeftButton);
        offscreen_->injectMouse(IOffscreenEditor::kMouseMoved, (x + toX) / 2, (y + toY) / 2, kLeftButton);
        offscreen_->injectMouse(IOffscreenEditor::kMouseMoved, toX, toY, kLeftButton);
        offscreen_->injectMouse(IOffscreenEditor::kMouseUp, toX, toY, kLeftButton);
    }
    void click(double x, double y) { drag(x, y, x, y); }

private:
    IPtr<IPlugView> view_;
    IPtr<host::PlugFrame> frame_;
    FUnknownPtr<IOffscreenEditor> offscreen_;
};

// Instances loaded at the stored window size of 100 %.
template <size_t N>
std::array<std::unique_ptr<testhost::Plugin>, N> instances()
{
    EXPECT_TRUE(storeEditorSize(0.0));
    std::array<std::unique_ptr<testhost::Plugin>, N> plugins;
    for (auto& p : plugins)
        p = loadInactivePlugin();
    return plugins;
}

// One round of a host's use of the editor: opened, drawn, the cutoff knob
// dragged up, the settings page shown and drawn, closed. The pictures go to
// `prefix` + "main.png" and "settings.png". False when it does not open.
bool driveRound(testhost::Plugin& p, host::RunLoop& loop, const std::string& prefix)
{
    ThreadEditor editor(p, loop);
    if (!editor.open())
        return false;
    editor.screenshot(prefix + "main.png");
    editor.drag(127, 193, 127, 170);
    editor.click(636, 17);
    editor.screenshot(prefix + "settings.png");
    return true;
}

TEST(EditorsOnTwoThreads, OpenDrawClickAndCloseAtOnceAsEachAlone)
{
    auto plugins = instances<3>();
    for (const auto& p : plugins)
        ASSERT_NE(p, nullptr);
    const double cutoff = plugins[0]->controller()->getParamNormalized(kCutoff);
    const std::string dir = scratchDir();
    auto prefix = [&](const std::string& who, int round) { return dir + "/" + who + "_" + std::to_string(round) + "_"; };
    std::barrier step(2);
    std::array<int, 2> opened{};
    runWithin(kHangSeconds, "two editors driven on two threads", [&] {
        std::array<std::thread, 2> threads;
        for (int t = 0; t < 2; ++t)
            threads[size_t(t)] = std::thread([&, t] {
                IPtr<host::RunLoop> loop = owned(new host::RunLoop);
                for (int round = 0; round < kRounds; ++round) {
                    step.arrive_and_wait();
                    opened[size_t(t)] += driveRound(*plugins[size_t(t)], *loop, prefix(std::to_string(t), round));
                }
                step.arrive_and_drop();
            });
        for (std::thread& t : threads)
            t.join();
    });
    EXPECT_EQ(opened[0], kRounds);
    EXPECT_EQ(opened[1], kRounds);
    // The third instance's editor takes the same steps alone.
    IPtr<host::RunLoop> loop = owned(new host::RunLoop);
    for (int round = 0; round < kRounds; ++round)
        ASSERT_TRUE(driveRound(*plugins[2], *loop, prefix("alone", round)));

    // Each instance took the same edits, and each step looks the same in
    // all three editors.
    const double edited = plugins[2]->controller()->getParamNormalized(kCutoff);
    EXPECT_GT(edited, cutoff);
    EXPECT_EQ(plugins[0]->controller()->getParamNormalized(kCutoff), edited);
    EXPECT_EQ(plugins[1]->controller()->getParamNormalized(kCutoff), edited);
    for (int round = 0; round < kRounds; ++round)
        for (const char* what : {"main.png", "settings.png"}) {
            SCOPED_TRACE(std::string(what) + " in round " + std::to_string(round));
            const std::string alone = fileBytes(prefix("alone", round) + what);
            EXPECT_GT(alone.size(), 10000u);
            for (int t = 0; t < 2; ++t)
                EXPECT_TRUE(alone == fileBytes(prefix(std::to_string(t), round) + what)) << "thread " << t;
        }
}

// In windows of their own: each frame serves the connection of its window
// on the run loop of the thread that opened it, whatever the other thread
// opens meanwhile.
TEST(EditorsOnTwoThreads, EachWindowIsServedByTheRunLoopOfTheThreadThatOpenedIt)
{
    ASSERT_TRUE(kXlibThreads);
    if (!x11test::startServer())
        GTEST_SKIP() << "no Xvfb";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    std::array<Window, 2> windows{};
    for (Window& w : windows) {
        w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 700, 500, 0, 0, 0);
        XMapWindow(display, w);
    }
    XSync(display, False);
    auto plugins = instances<2>();
    ASSERT_NE(plugins[0], nullptr);
    ASSERT_NE(plugins[1], nullptr);
    const double cutoff = plugins[0]->controller()->getParamNormalized(kCutoff);

    const std::string dir = scratchDir();
    std::barrier step(2);
    std::array<std::array<size_t, kRounds>, 2> handlersOpen{}, handlersClosed{};
    runWithin(kHangSeconds, "two editor windows opened on two threads", [&] {
        std::array<std::thread, 2> threads;
        for (int t = 0; t < 2; ++t)
            threads[size_t(t)] = std::thread([&, t] {
                IPtr<host::RunLoop> loop = owned(new host::RunLoop);
                for (int round = 0; round < kRounds; ++round) {
                    step.arrive_and_wait();
                    {
                        ThreadEditor editor(*plugins[size_t(t)], *loop, windows[size_t(t)]);
                        handlersOpen[size_t(t)][size_t(round)] = loop->eventHandlerCount();
                        if (editor.open()) {
                            editor.screenshot(dir + "/window_" + std::to_string(t) + ".png");
                            editor.drag(127, 193, 127, 170);
                        }
                        step.arrive_and_wait(); // both open at once
                    }
                    handlersClosed[size_t(t)][size_t(round)] = loop->eventHandlerCount();
                }
                step.arrive_and_drop();
            });
        for (std::thread& t : threads)
            t.join();
    });
    for (int t = 0; t < 2; ++t)
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE("thread " + std::to_string(t) + ", round " + std::to_string(round));
            EXPECT_EQ(handlersOpen[size_t(t)][size_t(round)], 1u);
            EXPECT_EQ(handlersClosed[size_t(t)][size_t(round)], 0u);
        }
    for (const auto& p : plugins)
        EXPECT_GT(p->controller()->getParamNormalized(kCutoff), cutoff) << "the drag reached each editor";
    for (Window w : windows)
        XDestroyWindow(display, w);
    XCloseDisplay(display);
}

} // namespace
