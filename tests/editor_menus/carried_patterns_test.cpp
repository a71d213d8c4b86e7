// The factory patterns the plug-in files carry, through the built module: a
// copy of the bundle alone, with an empty application-data folder, steps
// through them with the pattern-name arrows; patterns of the user's pattern
// folder join them in the arrows' list and the browser's menu, each name
// once, the user's file winning over a carried one of the same name. The VST2 plug-in's resources carry the same files.
#include "editor_menus/menus_support.h"

#include "platform/gui/vst3editor.h"
#include "platform/vst3/host/plugframe.h"
#include "support/plugin_fixture.h"
#include "support/scoped_env.h"
#include "tools/host/plugin.h"

#include <functional>
#include <set>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
namespace fs = std::filesystem;

constexpr double kNextPatternX = 80, kArrowY = 23; // the next-pattern arrow at 100 %
constexpr double kBrowserX = 253, kBrowserY = 25;  // the browser's box
constexpr int16 kKeyDown = 14, kKeyReturn = 4;     // the host's virtual key codes

class CarriedPatterns : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch = tvk3::test::scratchDir();
        data = std::make_unique<tvk3::test::ScopedEnv>("TVK3_DATA_DIR", (scratch / "data").string());
        config = std::make_unique<tvk3::test::ScopedEnv>("TVK3_CONFIG_DIR", (scratch / "config").string());
        fs::create_directories(scratch / "data");
        ASSERT_TRUE(tvk3::test::storeEditorSize(0.0));
        // Only the plug-in's own files: the built bundle copied alone (its
        // skin linked, not copied).
        bundle = scratch / "plugins/Tvk3.vst3";
        const fs::path built = tvk3::test::bundlePath();
        for (const char* part : {"Contents/x86_64-linux", "Contents/Resources/Patterns"}) {
            fs::create_directories(bundle / part);
            fs::copy(built / part, bundle / part, fs::copy_options::recursive);
        }
        fs::create_directory_symlink(built / "Contents/Resources/Assets", bundle / "Contents/Resources/Assets");
        ASSERT_TRUE(local.make());
    }
    void TearDown() override
    {
        local.release();
        config.reset();
        data.reset();
    }

    fs::path userPatterns() const { return scratch / "data/Sorvell/Tvk3/Patterns"; }

    // The base names of the pattern files the module carries.
    std::set<std::string> carriedNames(const fs::path& folder) const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().stem().string());
        return names;
    }

    // A pattern file of `length` steps named `name` in the user's folder.
    void writeUserPattern(const std::string& name, int32_t length)
    {
        fs::create_directories(userPatterns());
        Pattern& p = *local.proc->getEngine()->bank->getPattern(0);
        p.name = name;
        p.length = length;
        ASSERT_TRUE(local.proc->getEngine()->savePatternFile((userPatterns() / (name + ".tvk3")).string(), 0));
    }

    struct Loaded {
        std::string name;
        int32_t length;
    };
    // Opens the editor of a fresh instance of the copied bundle and does
    // `act` `times` times: the pattern on screen after each.
    using Act = std::function<void(IPlugView& view, IOffscreenEditor& offscreen, int i)>;
    std::vector<Loaded> drive(int times, const Act& act)
    {
        std::vector<Loaded> loaded;
        std::string error;
        auto plugin = tvk3::testhost::Plugin::load(bundle.string(), "Tvk3 Test Host", {}, error);
        if (!plugin) {
            ADD_FAILURE() << error;
            return loaded;
        }
        auto view = owned(plugin->controller()->createView(ViewType::kEditor));
        if (!view) {
            ADD_FAILURE() << "no editor";
            return loaded;
        }
        auto frame = owned(new host::PlugFrame(&plugin->runLoop()));
        view->setFrame(frame);
        EXPECT_EQ(view->attached(nullptr, kPlatformTypeOffscreen), kResultOk);
        plugin->idle(100);
        FUnknownPtr<IOffscreenEditor> offscreen(view);
        for (int i = 0; offscreen && i < times; ++i) {
            act(*view, *offscreen, i);
            plugin->idle(30);
            std::vector<uint8> state;
            EXPECT_TRUE(plugin->getState(state, error)) << error;
            TarvexSynth& e = *local.proc->getEngine();
            EXPECT_GT(e.setChunk(state.data(), static_cast<int32_t>(state.size())), 0);
            const Pattern& p = *e.bank->getPattern(e.currentIndex);
            loaded.push_back({p.name, p.length});
        }
        view->removed();
        view->setFrame(nullptr);
        return loaded;
    }
    static void click(IOffscreenEditor& offscreen, double x, double y)
    {
        offscreen.injectMouse(IOffscreenEditor::kMouseDown, x, y, 0x2);
        offscreen.injectMouse(IOffscreenEditor::kMouseUp, x, y, 0x2);
    }
    // Presses the next-pattern arrow `presses` times.
    std::vector<Loaded> pressNext(int presses)
    {
        return drive(presses, [](IPlugView&, IOffscreenEditor& offscreen, int) {
            click(offscreen, kNextPatternX, kArrowY);
        });
    }
    // Chooses the entries of the browser's menu one after the other, by
    // the keys: `entries` times, the i-th time the entry i.
    std::vector<Loaded> chooseEachEntry(int entries)
    {
        return drive(entries, [](IPlugView& view, IOffscreenEditor& offscreen, int i) {
            click(offscreen, kBrowserX, kBrowserY);
            for (int k = 0; k <= i; ++k)
                view.onKeyDown(0, kKeyDown, 0);
            view.onKeyDown(0, kKeyReturn, 0);
        });
    }

    // The list the arrows step through, found by pressing through it twice:
    // its names in order, each once, and the second round the same.
    static std::vector<std::string> oneRound(const std::vector<Loaded>& loaded, size_t count)
    {
        std::vector<std::string> names;
        for (size_t i = 0; i < loaded.size(); ++i) {
            if (i < count)
                names.push_back(loaded[i].name);
            else
                EXPECT_EQ(loaded[i].name, loaded[i - count].name) << "press " << i + 1;
        }
        return names;
    }

    fs::path scratch;
    fs::path bundle;
    std::unique_ptr<tvk3::test::ScopedEnv> data, config;
    menutest::PluginPair local;
};

TEST_F(CarriedPatterns, AnEmptyDataFolderStepsThroughTheCarriedPatterns)
{
    const std::set<std::string> carried = carriedNames(bundle / "Contents/Resources/Patterns");
    ASSERT_GE(carried.size(), 5u);
    const std::vector<std::string> round = oneRound(pressNext(int(carried.size()) * 2), carried.size());
    EXPECT_EQ(std::set<std::string>(round.begin(), round.end()), carried);
    EXPECT_EQ(round.size(), carried.size());
    // Nothing was installed for them.
    EXPECT_FALSE(fs::exists(userPatterns()));
}

TEST_F(CarriedPatterns, TheUsersPatternsJoinThemEachNameOnce)
{
    const std::set<std::string> carried = carriedNames(bundle / "Contents/Resources/Patterns");
    ASSERT_TRUE(carried.count("Acid Rise"));
    writeUserPattern("My Line", 7);
    // The user's own "Acid Rise" replaces the carried one.
    writeUserPattern("Acid Rise", 5);
    std::set<std::string> all = carried;
    all.insert("My Line");

    const std::vector<Loaded> loaded = pressNext(int(all.size()) * 2);
    const std::vector<std::string> round = oneRound(loaded, all.size());
    EXPECT_EQ(std::set<std::string>(round.begin(), round.end()), all);
    EXPECT_EQ(round.size(), all.size());
    // The browser's menu lists the same, each once: its entries one after
    // the other, then one more press wraps to the first.
    const std::vector<Loaded> chosen = chooseEachEntry(int(all.size()) + 1);
    const std::vector<std::string> entries = oneRound(chosen, all.size());
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), all);
    for (const std::vector<Loaded>* list : {&loaded, &chosen}) {
        for (const Loaded& l : *list) {
            if (l.name == "Acid Rise")
                EXPECT_EQ(l.length, 5) << "the user's file";
            if (l.name == "My Line")
                EXPECT_EQ(l.length, 7);
        }
    }
}

// The VST2 plug-in's folder and the AAX build's carry the bundle's patterns.
TEST(CarriedPatternFiles, EveryPluginFileCarriesTheSamePatterns)
{
    const fs::path build(TVK3_BINARY_DIR);
    auto files = [](const fs::path& folder) {
        std::set<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            names.insert(it->path().filename().string());
        return names;
    };
    const std::set<std::string> generated = files(build / "factory-patterns");
    ASSERT_GE(generated.size(), 5u);
    EXPECT_EQ(files(fs::path(tvk3::test::bundlePath()) / "Contents/Resources/Patterns"), generated);
    EXPECT_EQ(files(build / "Tvk3NKS.resources/Patterns"), generated);
    EXPECT_EQ(files(build / "Tvk3AAX.resources/Patterns"), generated);
}

} // namespace
