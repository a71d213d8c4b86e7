// The editor as a musician uses it, through the built module: the view opened
// offscreen in the test host, clicks at the layout's places, and what reaches
// the processor, the saved state and the picture. The file dialogs run a
// stand-in dialog program on PATH (a script that answers as zenity does).
#include "editor_menus/menus_support.h"

#include "banks/bank_fixtures.h"
#include "engine/stepcount.h"
#include "files/patternfile.h"
#include "files/statechunk.h"
#include "plugin/paramtable.h"
#include "support/host_gestures.h"

#include "platform/gui/vst3editor.h"
#include "platform/vst3/host/eventlist.h"
#include "support/plugin_fixture.h"
#include "support/scoped_env.h"
#include "tools/host/editor_host.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <set>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace tvk3::test;
namespace fs = std::filesystem;

// A picture taken through the offscreen hook (ARGB32 rows).
struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFFu; }
};

int differences(const Shot& a, const Shot& b, int left, int top, int right, int bottom)
{
    int n = 0;
    for (int y = top; y < bottom && y < a.height && y < b.height; ++y)
        for (int x = left; x < right && x < a.width && x < b.width; ++x)
            n += a.at(x, y) != b.at(x, y);
    return n;
}

class UseModule : public PluginFixture {
protected:
    void SetUp() override
    {
        dir = scratchDir();
        data = std::make_unique<ScopedEnv>("TVK3_DATA_DIR", dir + "/data");
        config = std::make_unique<ScopedEnv>("TVK3_CONFIG_DIR", dir + "/config");
        tmp = std::make_unique<ScopedEnv>("TMPDIR", dir);
        // Only the test's dialog program can be found.
        fs::create_directories(dir + "/bin");
        path = std::make_unique<ScopedEnv>("PATH", dir + "/bin");
        desktop = std::make_unique<ScopedEnv>("XDG_CURRENT_DESKTOP", "");
        // The window at 100 %: window pixels are the layout's.
        ASSERT_TRUE(storeEditorSize(0.0));
        const fs::path skin = fs::path(TVK3_BINARY_DIR) / "skin-root/Sorvell/Tvk3/Assets/Default";
        if (fs::exists(skin / "background.png")) {
            fs::create_directories(dir + "/data/Sorvell/Tvk3/Assets");
            fs::copy(skin, dir + "/data/Sorvell/Tvk3/Assets/Default", fs::copy_options::recursive);
        }
        PluginFixture::SetUp();
    }
    void TearDown() override
    {
        closeView();
        // The in-process pair holds itself through its connection.
        local.release();
        PluginFixture::TearDown();
        desktop.reset();
        path.reset();
        tmp.reset();
        config.reset();
        data.reset();
    }

    void openView()
    {
        if (!view) {
            view = owned(controller()->createView("editor"));
            ASSERT_TRUE(view);
            plugFrame = owned(new tvk3::testhost::EditorPlugFrame(&plugin().runLoop()));
            ASSERT_EQ(view->setFrame(plugFrame), kResultOk);
        }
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

    void press(double x, double y, int32 buttons = 0x2)
    {
        offscreen->injectMouse(IOffscreenEditor::kMouseDown, x, y, buttons);
    }
    void click(double x, double y, int32 buttons = 0x2)
    {
        offscreen->injectMouse(IOffscreenEditor::kMouseDown, x, y, buttons);
        offscreen->injectMouse(IOffscreenEditor::kMouseUp, x, y, buttons);
        idle(60);
    }

    Shot shot(const std::string& name)
    {
        Shot s;
        const std::string png = dir + "/" + name + ".png";
        EXPECT_EQ(offscreen->saveScreenshot(png.c_str()), kResultOk);
        cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
        if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
            s.width = cairo_image_surface_get_width(image);
            s.height = cairo_image_surface_get_height(image);
            const int stride = cairo_image_surface_get_stride(image);
            const unsigned char* bytes = cairo_image_surface_get_data(image);
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x)
                    s.pixels.push_back(reinterpret_cast<const uint32_t*>(bytes + y * stride)[x]);
        }
        cairo_surface_destroy(image);
        return s;
    }

    // The stand-in dialog program: writes its arguments, one a line, to
    // "args", waits `seconds`, prints `answer` and exits with `status`.
    void dialogProgram(const std::string& answer, int status = 0, double seconds = 0.05)
    {
        const std::string program = dir + "/bin/zenity";
        std::ofstream f(program);
        f << "#!/bin/sh\n"
          << "printf '%s\\n' \"$@\" > '" << dir << "/args'\n"
          << "echo $$ > '" << dir << "/pid'\n"
          << "/bin/sleep " << seconds << "\n"
          << "/bin/cat '" << dir << "/answer'\n"
          << "exit " << status << "\n";
        f.close();
        std::ofstream(dir + "/answer") << answer << "\n";
        chmod(program.c_str(), 0755);
    }
    std::vector<std::string> dialogArguments() const
    {
        std::ifstream f(dir + "/args");
        std::vector<std::string> lines;
        for (std::string line; std::getline(f, line);)
            lines.push_back(line);
        return lines;
    }
    bool waitFor(const std::function<bool()>& done, int ms = 5000)
    {
        for (int waited = 0; waited < ms; waited += 20) {
            if (done())
                return true;
            idle(20);
        }
        return done();
    }

    // The last IntMessage `key` the controller sent to the processor.
    std::optional<int64> lastInt(const std::string& key)
    {
        const auto* m = messages().last(Direction::ToComponent, key);
        return m ? m->intValue(key) : std::nullopt;
    }

    // Pattern `slot` (-1: the current one) of the module's saved state,
    // read by an engine of this process.
    const Pattern& savedPattern(int32_t slot = -1)
    {
        std::vector<uint8> state;
        std::string error;
        EXPECT_TRUE(plugin().getState(state, error)) << error;
        if (!local.proc) {
            EXPECT_TRUE(local.make());
        }
        TarvexSynth& e = *local.proc->getEngine();
        EXPECT_GT(e.setChunk(state.data(), static_cast<int32_t>(state.size())), 0);
        return *e.bank->getPattern(slot < 0 ? e.currentIndex : slot);
    }
    std::vector<uint8> savedState()
    {
        std::vector<uint8> state;
        std::string error;
        EXPECT_TRUE(plugin().getState(state, error)) << error;
        return state;
    }

    std::string dir;
    std::unique_ptr<ScopedEnv> data, config, tmp, path, desktop;
    IPtr<IPlugView> view;
    IPtr<tvk3::testhost::EditorPlugFrame> plugFrame;
    FUnknownPtr<IOffscreenEditor> offscreen;
    menutest::PluginPair local;
};

// Places in the window at 100 %.
constexpr double kSettingsX = 636, kSettingsY = 17;      // the settings button
constexpr double kRandomNowX = 325, kRandomNowY = 216;   // "RANDOM NOW!" on the RANDOM page
constexpr double kClearX = 638, kClearY = 418;           // the pattern tools
constexpr double kImportX = 328, kImportY = 417;
constexpr double kExportX = 372, kExportY = 417;
constexpr double kSlotX = 20, kSlotY = 100;              // a pattern slot of the selector
constexpr double kMenuRow = 20;                          // rows of its context menu
constexpr double kFxKnobX = 145, kFxKnobY = 337;         // the first knob of the effect rack
constexpr double kSkinRowX = 250, kSkinRowY = 194;       // the first skin row on GRAPHICS
constexpr double kQuitX = 636, kQuitY = 18;              // the settings page's close button
constexpr double kNextPatternX = 80, kArrowY = 23;       // the pattern-name arrow

TEST_F(UseModule, RandomNowRandomisesThePatternOnScreen)
{
    controller()->setParamNormalized(134, 0.8); // the settings page shows RANDOM
    openView();
    const std::vector<uint8> before = savedState();
    click(kSettingsX, kSettingsY);
    messages().clear();
    click(kRandomNowX, kRandomNowY);
    ASSERT_EQ(lastInt("random"), std::optional<int64>(-1));
    process(2);
    idle(50);
    EXPECT_NE(savedState(), before);
}

// Closing the window while a slot's dialog is open ends that dialog: the
// next window's pattern tools act on the pattern on screen again.
TEST_F(UseModule, ClosingDuringASlotsDialogLeavesTheToolsOnThePatternOnScreen)
{
    dialogProgram("/nowhere/never.tvk3", 0, 30);
    openView();
    // Right-click a slot; its menu's "export" (row 8) asks for the slot's name.
    click(kSlotX, kSlotY, 0x8);
    messages().clear();
    click(kSlotX + 50, kSlotY + 1 + 8 * kMenuRow + kMenuRow / 2);
    const std::optional<int64> slot = lastInt("getpattername");
    ASSERT_TRUE(slot);
    ASSERT_GE(*slot, 0);
    ASSERT_TRUE(waitFor([&] { return fs::exists(dir + "/pid"); }));

    // The host takes the view down and attaches the same view again.
    ASSERT_EQ(view->removed(), kResultOk);
    openView();
    messages().clear();
    click(kClearX, kClearY);
    EXPECT_EQ(lastInt("clear"), std::optional<int64>(-1));
    // The dialog program went with the window.
    std::ifstream pidFile(dir + "/pid");
    pid_t pid = 0;
    pidFile >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_NE(kill(pid, 0), 0);
}

// Import and export through the dialog program, which gets its arguments as
// they are: a path with blanks, quotes and "$(...)" runs no shell.
TEST_F(UseModule, ImportAndExportGoThroughTheDialogProgram)
{
    const std::string folder = dir + "/it's $(touch pwned) `id`";
    fs::create_directories(folder);
    ASSERT_TRUE(local.make());
    {
        Pattern& p = *local.proc->getEngine()->bank->getPattern(0);
        p.length = 11;
        p.steps[0].note = 37;
        p.steps[3].accent = 1;
        ASSERT_TRUE(local.proc->getEngine()->savePatternFile(folder + "/in.tvk3", 0));
    }
    openView();

    dialogProgram(folder + "/in.tvk3");
    click(kImportX, kImportY);
    ASSERT_TRUE(waitFor([&] { return savedPattern().length == 11; }));
    EXPECT_EQ(savedPattern().steps[0].note, 37);
    EXPECT_EQ(savedPattern().steps[3].accent, 1);
    const auto importArgs = dialogArguments();
    ASSERT_FALSE(importArgs.empty());
    EXPECT_EQ(importArgs[0], "--file-selection");

    dialogProgram(folder + "/out.tvk3");
    click(kExportX, kExportY);
    ASSERT_TRUE(waitFor([&] { return fs::exists(folder + "/out.tvk3"); }));
    const auto exportArgs = dialogArguments();
    EXPECT_NE(std::find(exportArgs.begin(), exportArgs.end(), "--save"), exportArgs.end());
    std::ifstream out(folder + "/out.tvk3", std::ios::binary);
    std::string magic(8, '\0');
    out.read(magic.data(), 8);
    EXPECT_EQ(magic, "tvk3patt");

    EXPECT_FALSE(fs::exists(folder + "/pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(dir + "/pwned"));
}

// An old bank (version 1: no "Nb Step" value) whose pattern has 8 steps,
// imported with the editor while 16 or 32 steps play: the host is told the
// new length as an edit inside a gesture, as for the editor's other loads,
// and reads it; the state holds it. The bank's sound comes inside gestures
// too, each value once.
TEST_F(UseModule, AnOldBankTellsTheHostItsLengthInsideAGesture)
{
    openView();
    const int32_t slot = [&] {
        savedPattern();
        return local.proc->getEngine()->currentIndex;
    }();
    banktest::OldBank bank;
    bank.params.assign(8, 0.25f);
    bank.records.push_back({int8_t(slot), std::vector<banktest::OldStep>(8), "eight"});
    const std::string path = dir + "/eight.b303";
    const std::vector<uint8_t> bytes = banktest::bytesOf(bank);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    for (int32_t playing : {16, 32}) {
        SCOPED_TRACE(playing);
        plugin().automate(tvk3::kParamNbStep, tvk3::stepCountValue(playing));
        process(2);
        ASSERT_EQ(savedPattern().length, playing);
        handler().clearHistory();
        dialogProgram(path);
        click(kImportX, kImportY);
        ASSERT_TRUE(waitFor([&] { return savedPattern().length == 8; }));
        std::vector<std::string> record;
        std::map<ParamID, int> told;
        double length = -1.0;
        for (const auto& e : handler().edits()) {
            const std::string id = std::to_string(e.id);
            using Kind = decltype(e.kind);
            if (e.kind == Kind::Begin) {
                record.push_back("begin " + id);
            } else if (e.kind == Kind::End) {
                record.push_back("end " + id);
            } else {
                record.push_back("edit " + id);
                ++told[e.id];
                if (e.id == tvk3::kParamNbStep)
                    length = e.value;
            }
        }
        EXPECT_EQ(gestureFaults(record), std::vector<std::string>{}) << ::testing::PrintToString(record);
        EXPECT_EQ(length, double(float(tvk3::stepCountValue(8))));
        for (const auto& [id, count] : told)
            EXPECT_EQ(count, 1) << "parameter " << id;
        EXPECT_EQ(controller()->getParamNormalized(tvk3::kParamNbStep), double(float(tvk3::stepCountValue(8))));
        process(2);
        EXPECT_EQ(savedPattern().length, 8);
    }
}

// A bank file that holds a whole state (what the "b303" export writes),
// imported with the editor: the host is told every parameter the load
// changed, each once inside a gesture with its new value, and no other; it
// reads them, and a save after blocks ran holds the imported state. The
// host's own setState tells it nothing; a malformed file changes nothing and
// tells nothing.
TEST_F(UseModule, AWholeStateTellsTheHostEveryValueItChanges)
{
    openView();
    // Blocks run: the transport values (30..32), which no load sets, are the
    // same in every state below.
    process(2);
    const std::vector<uint8> playing = savedState();
    const std::map<ParamID, double> sound = {
        {3, 0.71}, {4, 0.27}, {tvk3::kParamNbStep, tvk3::stepCountValue(8)}, {45, 17.0 / 31.0}};
    for (const auto& [id, value] : sound)
        plugin().automate(id, value);
    process(2);
    const std::vector<uint8> imported = savedState();
    StateChunk from, to;
    ASSERT_TRUE(from.read(playing.data(), playing.size(), false));
    ASSERT_TRUE(to.read(imported.data(), imported.size(), false));
    std::set<ParamID> changed;
    for (ParamID id = 0; id < ParamID(to.paramCount); ++id)
        if (from.params[id] != to.params[id] && id != tvk3::kParamHostPlaying &&
            id != tvk3::kParamInternalPlaying && id != tvk3::kParamHostTempo)
            changed.insert(id);
    for (const auto& [id, value] : sound)
        ASSERT_TRUE(changed.count(id)) << id;

    std::string error;
    handler().clearHistory();
    ASSERT_TRUE(plugin().setState(playing, error)) << error;
    EXPECT_TRUE(handler().edits().empty()) << "the host's own load";
    process(2);
    ASSERT_EQ(savedState(), playing);

    // The editor's import of `bytes` as a ".b303" file; false when the
    // command never came.
    auto importFile = [&](const std::vector<uint8>& bytes, const std::string& name) {
        const std::string file = dir + "/" + name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        handler().clearHistory();
        messages().clear();
        dialogProgram(file);
        click(kImportX, kImportY);
        return waitFor([&] { return messages().count(Direction::ToComponent, "ImportBank") > 0; });
    };
    std::vector<uint8> tooManyPatterns = imported;
    const int32_t patterns = 99;
    std::memcpy(tooManyPatterns.data() + 8 + 4 * size_t(to.paramCount), &patterns, 4);
    const std::pair<std::string, std::vector<uint8>> malformed[] = {
        {"cut.b303", std::vector<uint8>(imported.begin(), imported.begin() + imported.size() / 2)},
        {"patterns.b303", tooManyPatterns},
    };
    for (const auto& [name, bytes] : malformed) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(importFile(bytes, name));
        EXPECT_TRUE(handler().edits().empty());
        EXPECT_EQ(savedState(), playing);
    }

    ASSERT_TRUE(importFile(imported, "state.b303"));
    std::vector<std::string> record;
    std::map<ParamID, double> told;
    std::map<ParamID, int> times;
    for (const auto& e : handler().edits()) {
        const std::string id = std::to_string(e.id);
        using Kind = decltype(e.kind);
        if (e.kind == Kind::Begin) {
            record.push_back("begin " + id);
        } else if (e.kind == Kind::End) {
            record.push_back("end " + id);
        } else {
            record.push_back("edit " + id);
            told[e.id] = e.value;
            ++times[e.id];
        }
    }
    EXPECT_EQ(gestureFaults(record), std::vector<std::string>{}) << ::testing::PrintToString(record);
    std::set<ParamID> toldIds;
    for (const auto& [id, value] : told) {
        toldIds.insert(id);
        EXPECT_EQ(value, double(to.params[id])) << "parameter " << id;
        EXPECT_EQ(times[id], 1) << "parameter " << id;
        EXPECT_EQ(controller()->getParamNormalized(id), value) << "parameter " << id;
    }
    EXPECT_EQ(toldIds, changed);
    process(2);
    EXPECT_EQ(savedState(), imported);
}

// Without a dialog program the window says what to install instead of
// doing nothing; the pattern tools are not left on another slot.
TEST_F(UseModule, WithoutADialogProgramTheWindowSaysSo)
{
    openView();
    const Shot before = shot("before");
    click(kImportX, kImportY);
    const Shot after = shot("after");
    // The notice box over the middle of the window.
    EXPECT_GT(differences(before, after, 110, 196, 550, 236), 440 * 40 / 2);
    int light = 0;
    for (int y = 196; y < 236; ++y)
        for (int x = 110; x < 550; ++x)
            light += (after.at(x, y) & 0xFF) > 200;
    EXPECT_GT(light, 100); // its text

    // A slot's export without a program: Clear still clears the pattern on screen.
    click(kSlotX, kSlotY, 0x8);
    click(kSlotX + 50, kSlotY + 1 + 8 * kMenuRow + kMenuRow / 2);
    messages().clear();
    click(kClearX, kClearY);
    EXPECT_EQ(lastInt("clear"), std::optional<int64>(-1));
}

// A drag on an effect knob that the window's closing cuts off still ends
// its edit gesture: every "beginedit" has its "endedit".
TEST_F(UseModule, ACutOffKnobDragEndsItsGesture)
{
    controller()->setParamNormalized(85, 1.0);       // the effect rack shows
    controller()->setParamNormalized(86, 0.0);       // its first slot
    controller()->setParamNormalized(101, 1. / 7.);  // holding a reverb: five knobs
    openView();
    messages().clear();
    press(kFxKnobX, kFxKnobY);
    for (double y = kFxKnobY - 2; y > kFxKnobY - 20; y -= 4)
        offscreen->injectMouse(IOffscreenEditor::kMouseMoved, kFxKnobX, y, 0x2);
    closeView();

    std::map<int64, int> open;
    int begun = 0;
    for (const auto& m : messages().messages()) {
        if (m.direction != Direction::ToComponent)
            continue;
        if (auto v = m.intValue("beginedit"))
            ++open[*v], ++begun;
        if (auto v = m.intValue("endedit"))
            --open[*v];
    }
    EXPECT_EQ(begun, 1);
    for (const auto& [tag, count] : open)
        EXPECT_EQ(count, 0) << "parameter " << tag;
}

// Keys shown pressed when the keyboard page slides away are not pressed
// when it comes back.
TEST_F(UseModule, TheKeyboardPageComesBackWithNoKeyHeld)
{
    // Sync type "MIDI In", for the processor and the window: the keyboard shows.
    auto syncType = [&](double value) {
        controller()->setParamNormalized(26, value);
        plugin().scheduleParameter(plugin().samplePosition(), 26, value);
        process(1);
    };
    syncType(0.75);
    openView();
    idle(300);
    const Shot empty = shot("keys-empty");

    plugin().scheduleNoteOn(plugin().samplePosition(), 48, 1.f);
    process(1);
    idle(100);
    const Shot held = shot("keys-held");
    ASSERT_GT(differences(empty, held, 0, 236, 660, 440), 50) << "the note is shown on the keyboard";

    syncType(0.0);
    idle(400);
    syncType(0.75);
    idle(400);
    EXPECT_EQ(differences(empty, shot("keys-back"), 0, 236, 660, 440), 0);
}

// Reloading the skin the window shows changes nothing on the screen, the
// sequencer page's recall button included.
TEST_F(UseModule, ReloadingTheSameSkinChangesNoPixel)
{
    controller()->setParamNormalized(46, 1.0);  // the sequencer-parameter page
    controller()->setParamNormalized(134, 0.2); // the settings page shows GRAPHICS
    openView();
    idle(300);
    const Shot before = shot("skin-before");
    click(kSettingsX, kSettingsY);
    click(kSkinRowX, kSkinRowY); // "Default", the skin shown
    click(kQuitX, kQuitY);
    idle(300);
    const Shot after = shot("skin-after");
    EXPECT_EQ(differences(before, after, 0, 236, 660, 440), 0);
}

// The factory patterns copied into the user's pattern folder (as an
// earlier install did) beside the carried ones: the pattern-name arrows load
// each of them into the pattern on screen.
TEST_F(UseModule, TheFactoryPatternsAreThereOnAFreshInstall)
{
    const fs::path factory = fs::path(TVK3_BINARY_DIR) / "factory-patterns";
    ASSERT_TRUE(fs::exists(factory));
    // The instance reads the folder when its editor is made.
    const fs::path patterns = fs::path(dir) / "data/Sorvell/Tvk3/Patterns";
    fs::create_directories(patterns);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(factory)) {
        fs::copy(entry.path(), patterns / entry.path().filename());
        names.push_back(entry.path().stem().string());
    }
    ASSERT_GE(names.size(), 5u);
    openView();
    std::set<std::string> loaded;
    for (size_t i = 0; i < names.size(); ++i) {
        click(kNextPatternX, kArrowY);
        loaded.insert(savedPattern().name);
    }
    EXPECT_EQ(loaded, std::set<std::string>(names.begin(), names.end()));
}

// The browser's box right of the pattern name keeps its own picture while
// the name arrows load patterns, short names and one that fills the name's
// whole width, at 100 % and 200 %.
TEST_F(UseModule, TheBrowserBoxKeepsItsPictureWhileTheArrowsLoadPatterns)
{
    const fs::path patterns = fs::path(dir) / "data/Sorvell/Tvk3/Patterns";
    fs::create_directories(patterns);
    ASSERT_TRUE(local.make());
    const std::string longName = "WAREHOUSE WOBBLE MAXIMUM";
    const std::vector<std::string> names = {"Acid Rise", "Squelch", longName};
    const std::set<std::string> sorted(names.begin(), names.end());
    for (const std::string& name : names) {
        local.proc->getEngine()->bank->getPattern(0)->name = name;
        ASSERT_TRUE(local.proc->getEngine()->savePatternFile((patterns / (name + ".tvk3")).string(), 0));
    }
    // The window at each size: opened, and resized as a host does.
    auto openAt = [&](int zoom) {
        openView();
        ViewRect size(0, 0, 660 * zoom, 440 * zoom);
        view->checkSizeConstraint(&size);
        view->onSize(&size);
        idle(200);
    };
    std::map<int, Shot> fresh;
    for (int zoom : {1, 2}) {
        openAt(zoom);
        fresh[zoom] = shot("fresh-" + std::to_string(zoom));
        ASSERT_EQ(fresh[zoom].width, 660 * zoom);
        closeView();
    }
    for (int zoom : {1, 2}) {
        SCOPED_TRACE(zoom);
        openAt(zoom);
        const Shot& before = fresh[zoom];
        const std::string tag = std::to_string(zoom);
        // Through the whole list (the module's own patterns come with these).
        std::set<std::string> loaded;
        for (int i = 0; i < 30 && !std::includes(loaded.begin(), loaded.end(), sorted.begin(), sorted.end()); ++i) {
            click(kNextPatternX * zoom, kArrowY * zoom);
            process(2); // the processor reports the new name
            idle(100);
            loaded.insert(savedPattern().name);
            const Shot after = shot("after-" + tag + "-" + std::to_string(i));
            SCOPED_TRACE(savedPattern().name);
            // The name changed on screen; the box, (242, 12) to (264, 38), did not.
            EXPECT_GT(differences(before, after, 88 * zoom, 12 * zoom, 242 * zoom, 32 * zoom), 0);
            EXPECT_EQ(differences(before, after, 242 * zoom, 12 * zoom, 264 * zoom, 38 * zoom), 0);
        }
        EXPECT_TRUE(std::includes(loaded.begin(), loaded.end(), sorted.begin(), sorted.end()));
        // A click elsewhere and a redraw leave it alone too.
        click(20 * zoom, 300 * zoom);
        EXPECT_EQ(differences(before, shot("elsewhere-" + tag), 242 * zoom, 12 * zoom, 264 * zoom, 38 * zoom), 0);
        closeView();
    }
}

// A rest shows what the pattern holds for it, not what the step showed in
// the pattern before: "Squelch Eight" (step 6 a rest) chosen from the
// browser's menu after the fresh pattern and after "Acid Rise" (step 6 a D#
// two octaves down) shows the same boxes for step 6; switched on, the rest
// takes the note it shows, the same both times.
TEST_F(UseModule, ARestShowsTheSameAfterAnyEarlierPattern)
{
    openView();
    // The browser's menu: its rows, in name order, 20 pixels apart.
    auto choose = [&](int row) {
        click(253, 25);
        click(300, 48 + 20 * row);
        process(2);
        idle(100);
    };
    constexpr int kAcidRise = 0, kSquelchEight = 4;
    constexpr int kRest = 5;  // step 6
    auto restBoxes = [&](const std::string& name) {
        const Shot s = shot(name);
        std::vector<uint32_t> out;
        for (int y = 288; y < 334; ++y)
            for (int x = 62 + 32 * kRest + 2; x < 62 + 32 * kRest + 30; ++x)
                out.push_back(s.at(x, y));
        return out;
    };
    choose(kSquelchEight);
    ASSERT_EQ(savedPattern().name, "Squelch Eight");
    ASSERT_EQ(savedPattern().steps[kRest].note, 0);
    const std::vector<uint32_t> afterFresh = restBoxes("after-fresh");
    choose(kAcidRise);
    ASSERT_EQ(savedPattern().name, "Acid Rise");
    ASSERT_NE(savedPattern().steps[kRest].note, 0);
    choose(kSquelchEight);
    ASSERT_EQ(savedPattern().name, "Squelch Eight");
    EXPECT_EQ(restBoxes("after-acid-rise"), afterFresh);

    // Switched on, the rest takes the note its boxes show: the step's last
    // note, as a fresh load of the file gives it.
    click(62 + 32 * kRest + 16, 354);
    process(2);
    idle(100);
    EXPECT_EQ(savedPattern().steps[kRest].note, PatternStep{}.lastNote);
}

// The factory set as the generator wrote it: acid lines with slides,
// accents and rests, of several lengths and sequencer speeds.
TEST(FactoryPatterns, ShowTheInstrument)
{
    const fs::path factory = fs::path(TVK3_BINARY_DIR) / "factory-patterns";
    std::set<int32_t> lengths;
    std::set<float> speeds;
    int slides = 0, accents = 0, rests = 0, files = 0;
    for (const auto& entry : fs::directory_iterator(factory)) {
        SCOPED_TRACE(entry.path().string());
        ++files;
        const std::unique_ptr<PatternBlock> block = TarvexSynth::readPatternFile(entry.path().string());
        ASSERT_TRUE(block);
        EXPECT_EQ(block->name, entry.path().stem().string());
        lengths.insert(block->stepCount);
        ASSERT_GT(block->paramCount, 84);
        speeds.insert(block->params[84]);
        for (int32_t i = 0; i < block->stepCount; ++i) {
            const StepRecord& s = block->steps[static_cast<size_t>(i)];
            slides += s.slide;
            accents += s.accent;
            rests += s.note == 0;
            EXPECT_LE(s.note, 60);
        }
    }
    EXPECT_GE(files, 5);
    EXPECT_GE(lengths.size(), 4u);
    EXPECT_GE(speeds.size(), 3u);
    EXPECT_GE(slides, 10);
    EXPECT_GE(accents, 10);
    EXPECT_GE(rests, 5);
}

// The effect rack's "bypass" is drawn whole at 100 % and 200 %: no text
// pixel in the last column of its box, where a clipped word ends.
TEST_F(UseModule, TheBypassLabelIsWholeAtOneAndTwoTimes)
{
    controller()->setParamNormalized(85, 1.0); // the effect rack shows
    openView();
    for (int zoom : {1, 2}) {
        SCOPED_TRACE(zoom);
        ViewRect size(0, 0, 660 * zoom, 440 * zoom);
        view->checkSizeConstraint(&size);
        view->onSize(&size); // false when the size does not change
        idle(200);
        const Shot s = shot("rack-" + std::to_string(zoom));
        ASSERT_EQ(s.width, 660 * zoom);
        // The first slot's bypass box, (444, 261) to (504, 281) at 100 %.
        int text = 0, edge = 0;
        for (int y = 261 * zoom; y < 281 * zoom; ++y) {
            for (int x = 462 * zoom; x < 504 * zoom; ++x) {
                const uint32_t p = s.at(x, y);
                const bool light = ((p >> 16) & 0xFF) > 120 && ((p >> 8) & 0xFF) > 120 && (p & 0xFF) > 120;
                text += light;
                edge += light && x == 504 * zoom - 1; // the box's last column
            }
        }
        EXPECT_GT(text, 30 * zoom * zoom);
        EXPECT_EQ(edge, 0);
    }
}

// No menu leaves anything on the panel: after a choice in a knob's context
// menu and in the random menu, and after a menu closed without a choice, the
// window around the click point shows what it showed before, at 100 % and
// 200 %.
TEST_F(UseModule, NoMenuLeavesAnythingOnThePanel)
{
    controller()->setParamNormalized(82, 0.0); // no lane selection on the side
    openView();
    // Places at 100 %: the right click that opens the menu, then the click
    // that chooses an entry or, outside the menu, closes it.
    struct Case {
        const char* what;
        double x, y, chooseX, chooseY;
    };
    const Case cases[] = {
        // The cutoff knob's menu opens at the click point, rows of 20 from
        // one pixel below: "clear automation" (an empty lane stays empty).
        {"knob menu: clear automation", 127, 193, 157, 193 + 1 + 20 + 10},
        // The random button's menu, 7 rows moved up to y 274: "random" (runs
        // nothing).
        {"random menu: random", 596, 418, 620, 274 + 1 + 10},
        {"knob menu closed without a choice", 127, 193, 3, 437},
        {"wave menu closed without a choice", 600, 190, 3, 437},
    };
    for (int zoom : {1, 2}) {
        ViewRect size(0, 0, 660 * zoom, 440 * zoom);
        view->checkSizeConstraint(&size);
        view->onSize(&size); // false when the size does not change
        idle(300);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(zoom * 100) + " %");
            const Shot before = shot("menu-before-" + std::to_string(zoom));
            ASSERT_EQ(before.width, 660 * zoom);
            click(c.x * zoom, c.y * zoom, 0x8);
            click(c.chooseX * zoom, c.chooseY * zoom);
            idle(200);
            const Shot after = shot("menu-after-" + std::to_string(zoom));
            // From a little above the click point to a little below it, as
            // wide as the widest menu.
            const int left = int(c.x - 4) * zoom, top = int(c.y - 4) * zoom;
            EXPECT_EQ(differences(before, after, left, top, left + 210 * zoom, top + 10 * zoom), 0);
        }
    }
}

} // namespace
