// "SET USER PRESET PATH" as a musician uses it, through the built module: the
// real zenity opens on a private Xvfb server, xdotool types a folder whose
// name has blanks into the dialog's location field and presses Return, and
// the folder is then stored and read by the pattern-name arrows, also by the
// next instance. Skipped where Xvfb, zenity or xdotool is missing.
#include "editor_menus/menus_support.h"

#include "editor/textutils.h"
#include "gui_x11/x11_test_support.h"
#include "support/plugin_fixture.h"
#include "support/scoped_env.h"
#include "tools/host/editor_host.h"

#include <cstdio>

namespace {

using namespace tvk3::test;
namespace fs = std::filesystem;

bool installed(const char* program)
{
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a command and returns what it printed (its first line).
std::string firstLine(const std::string& command)
{
    std::string out;
    if (FILE* f = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        if (fgets(buffer, sizeof buffer, f))
            out = buffer;
        pclose(f);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Places in the window at 100 %.
constexpr double kSettingsX = 636, kSettingsY = 17; // the settings button
constexpr double kBrowseX = 30, kBrowseY = 334;     // "SET USER PRESET PATH" on GLOBAL
constexpr double kQuitX = 636, kQuitY = 18;         // the settings page's close button
constexpr double kNextPatternX = 80, kArrowY = 23;  // the pattern-name arrow

class UserFolderDialog : public PluginFixture {
protected:
    void SetUp() override
    {
        if (!installed("zenity") || !installed("xdotool"))
            GTEST_SKIP() << "zenity and xdotool are needed (Debian packages zenity, xdotool)";
        if (!x11test::startServer())
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        dir = scratchDir();
        fs::create_directories(dir + "/home");
        env.emplace_back(std::make_unique<ScopedEnv>("TVK3_DATA_DIR", dir + "/data"));
        env.emplace_back(std::make_unique<ScopedEnv>("TVK3_CONFIG_DIR", dir + "/config"));
        env.emplace_back(std::make_unique<ScopedEnv>("TMPDIR", dir));
        // The dialog starts in the home folder and writes its recent files
        // and settings there: the test's own.
        for (const auto& [name, value] :
             {std::pair<const char*, std::string>{"HOME", dir + "/home"},
              {"XDG_CONFIG_HOME", dir + "/home/.config"},
              {"XDG_DATA_HOME", dir + "/home/.local/share"},
              {"XDG_CACHE_HOME", dir + "/home/.cache"},
              {"GSETTINGS_BACKEND", "memory"},
              {"NO_AT_BRIDGE", "1"},
              {"XDG_CURRENT_DESKTOP", ""}})
            env.emplace_back(std::make_unique<ScopedEnv>(name, value));
        ASSERT_TRUE(storeEditorSize(0.0));
        PluginFixture::SetUp();
    }
    void TearDown() override
    {
        closeView();
        local.release();
        PluginFixture::TearDown();
        env.clear();
    }

    void openView()
    {
        view = owned(controller()->createView("editor"));
        ASSERT_TRUE(view);
        plugFrame = owned(new tvk3::testhost::EditorPlugFrame(&plugin().runLoop()));
        ASSERT_EQ(view->setFrame(plugFrame), kResultOk);
        ASSERT_EQ(view->attached(nullptr, kPlatformTypeOffscreen), kResultOk);
        offscreen = FUnknownPtr<IOffscreenEditor>(view);
        ASSERT_TRUE(offscreen);
        idle(150);
    }
    void closeView()
    {
        if (!view)
            return;
        view->removed();
        view->setFrame(nullptr);
        view = nullptr;
        offscreen = nullptr;
    }
    void click(double x, double y)
    {
        offscreen->injectMouse(IOffscreenEditor::kMouseDown, x, y, 0x2);
        offscreen->injectMouse(IOffscreenEditor::kMouseUp, x, y, 0x2);
        idle(60);
    }
    // Serves the plug-in's run loop until `done` holds; the deadline only
    // stops a hang.
    bool waitFor(const std::function<bool()>& done, int seconds = 120)
    {
        for (int waited = 0; waited < seconds * 1000; waited += 100) {
            if (done())
                return true;
            idle(100);
        }
        return done();
    }

    // The current pattern of the module's saved state.
    const Pattern& savedPattern()
    {
        std::vector<uint8> state;
        std::string error;
        EXPECT_TRUE(plugin().getState(state, error)) << error;
        TarvexSynth& e = *local.proc->getEngine();
        EXPECT_GT(e.setChunk(state.data(), static_cast<int32_t>(state.size())), 0);
        return *e.bank->getPattern(e.currentIndex);
    }
    // Steps the pattern-name arrow until the pattern on screen is the user's
    // (11 steps, notes 37 and 14 on steps 1 and 5); false after 40 steps
    // without it (more than the list holds).
    bool arrowsReachTheUserPattern()
    {
        for (int i = 0; i < 40; ++i) {
            click(kNextPatternX, kArrowY);
            const Pattern& p = savedPattern();
            if (p.length == 11 && p.steps[0].note == 37 && p.steps[4].note == 14)
                return true;
        }
        return false;
    }

    // The X server's screen, kept beside the test's files to look at a failure.
    void saveScreen(const std::string& name)
    {
        if (Display* d = XOpenDisplay(nullptr)) {
            x11test::savePicture(x11test::grab(d, DefaultRootWindow(d)), dir + "/" + name + ".png");
            XCloseDisplay(d);
        }
    }

    std::string dir;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    IPtr<IPlugView> view;
    IPtr<tvk3::testhost::EditorPlugFrame> plugFrame;
    FUnknownPtr<IOffscreenEditor> offscreen;
    menutest::PluginPair local;
};

TEST_F(UserFolderDialog, TheChosenFolderIsStoredAndReadByTheArrows)
{
    const std::string folder = dir + "/My Bass Lines";
    fs::create_directories(folder);
    ASSERT_TRUE(local.make());
    {
        Pattern& p = *local.proc->getEngine()->bank->getPattern(0);
        p.length = 11;
        p.steps[0].note = 37;
        p.steps[4].note = 14;
        ASSERT_TRUE(local.proc->getEngine()->savePatternFile(folder + "/Deep Line.tvk3", 0));
    }

    controller()->setParamNormalized(134, 0.6); // the settings page shows GLOBAL
    openView();
    ASSERT_FALSE(arrowsReachTheUserPattern());
    click(kSettingsX, kSettingsY);
    click(kBrowseX, kBrowseY);

    std::string window;
    ASSERT_TRUE(waitFor([&] {
        window = firstLine("xdotool search --onlyvisible --name '^Select Samples Folder$'");
        return !window.empty();
    })) << "the folder dialog did not open";
    // The location field (ctrl+L), the folder typed, Return.
    // ("type" takes the rest of its command line as the text.)
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + window + " key ctrl+l").c_str()), 0);
    ASSERT_EQ(std::system(("xdotool type --delay 20 " + quoted(folder)).c_str()), 0);
    ASSERT_EQ(std::system("xdotool key Return"), 0);
    const bool stored = waitFor([] { return !readUserPresetPath().empty(); });
    if (!stored)
        saveScreen("no-folder-stored");
    ASSERT_TRUE(stored) << "no folder was stored";
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(readUserPresetPath(), folder, ec)) << readUserPresetPath();
    EXPECT_TRUE(waitFor([] { return firstLine("xdotool search --onlyvisible --name '^Select Samples Folder$'").empty(); }));

    click(kQuitX, kQuitY);
    EXPECT_TRUE(arrowsReachTheUserPattern());

    // The next instance's browser reads the stored folder.
    closeView();
    plugin_.reset();
    plugin_ = loadPlugin(hostName(), pluginOptions());
    ASSERT_TRUE(plugin_);
    openView();
    EXPECT_TRUE(arrowsReachTheUserPattern());
}

} // namespace
