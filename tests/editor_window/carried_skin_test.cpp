// The skin the module carries, through the built module: with nothing in the
// application-data folder the editor draws the bundle's own Default skin
// exactly as the installed one; a user's skin of another name draws when
// chosen; with no Default skin anywhere the window says so; and a skin of
// oversized pictures opens within its picture budget.
#include "window_support.h"

#include "editor/skins.h"
#include "platform/gui/vst3editor.h"
#include "platform/os/settings.h"
#include "platform/vst3/host/plugframe.h"
#include "support/debug_capture.h"
#include "support/scoped_env.h"

#include <fstream>
#include <iterator>

namespace {

using namespace wintest;
using namespace Steinberg;
using namespace Steinberg::Vst;

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class CarriedSkinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch = tvk3::test::scratchDir();
        dataEnv = std::make_unique<tvk3::test::ScopedEnv>("TVK3_DATA_DIR", (scratch / "data").string());
        configEnv = std::make_unique<tvk3::test::ScopedEnv>("TVK3_CONFIG_DIR", (scratch / "config").string());
        fs::create_directories(assets());
    }
    void TearDown() override
    {
        configEnv.reset();
        dataEnv.reset();
    }

    fs::path assets() const { return scratch / "data/Sorvell/Tvk3/Assets"; }
    void installGeneratedSkin() const
    {
        fs::create_directory_symlink(builtSkinRoot() / "Sorvell/Tvk3/Assets/Default", assets() / "Default");
    }
    // A bundle holding only a copy of the module: it carries no skin.
    std::string bareBundle() const
    {
        const fs::path bundle = scratch / "bare/Tvk3.vst3";
        const fs::path so = "Contents/x86_64-linux/Tvk3.so";
        if (!fs::exists(bundle / so)) {
            fs::create_directories((bundle / so).parent_path());
            fs::copy_file(fs::path(tvk3::test::bundlePath()) / so, bundle / so);
        }
        return bundle.string();
    }

    // Opens the editor of a fresh instance of `bundle` at `width` (660 or
    // 1320) offscreen and returns the bytes of its screenshot (empty when it
    // did not open).
    std::string screenshot(const std::string& bundle, int32 width)
    {
        EXPECT_TRUE(tvk3::test::storeEditorSize(width == 1320 ? 1.0 : 0.0));
        std::string error;
        auto plugin = tvk3::testhost::Plugin::load(bundle, "Tvk3 Test Host", {}, error);
        if (!plugin) {
            ADD_FAILURE() << error;
            return {};
        }
        auto view = Steinberg::owned(plugin->controller()->createView(ViewType::kEditor));
        if (!view)
            return {};
        auto frame = Steinberg::owned(new host::PlugFrame(&plugin->runLoop()));
        view->setFrame(frame);
        EXPECT_EQ(view->attached(nullptr, kPlatformTypeOffscreen), kResultOk);
        plugin->idle(200);
        const fs::path file = scratch / ("shot" + std::to_string(++shots) + ".png");
        FUnknownPtr<IOffscreenEditor> offscreen(view);
        EXPECT_TRUE(offscreen && offscreen->saveScreenshot(file.c_str()) == kResultOk);
        view->removed();
        view->setFrame(nullptr);
        return readFile(file);
    }

    fs::path scratch;
    std::unique_ptr<tvk3::test::ScopedEnv> dataEnv, configEnv;
    int shots = 0;
};

TEST_F(CarriedSkinTest, WithAnEmptyDataFolderTheBundlesSkinDrawsExactlyLikeTheInstalledOne)
{
    for (int32 width : {660, 1320}) {
        SCOPED_TRACE(width);
        const std::string carried = screenshot(tvk3::test::bundlePath(), width);
        installGeneratedSkin();
        const std::string installed = screenshot(bareBundle(), width);
        fs::remove(assets() / "Default");
        ASSERT_FALSE(installed.empty());
        EXPECT_TRUE(carried == installed) << "the carried skin draws otherwise than the installed one";
        // Neither skin anywhere: another picture (placeholders and the notice).
        EXPECT_FALSE(screenshot(bareBundle(), width) == installed);
    }
}

TEST_F(CarriedSkinTest, WithoutADefaultSkinAnywhereTheWindowAndTheDebugOutputSaySo)
{
    std::string shot;
    const auto captured = tvk3::test::captureDebugOutput([&] { shot = screenshot(bareBundle(), 660); });
    EXPECT_NE(captured.debug.find("TarvexEditor::open > Skin \"Default\" not found"), std::string::npos)
        << captured.debug;
    // The notice: light text on the top line of the window.
    const fs::path file = scratch / "notice.png";
    std::ofstream(file, std::ios::binary) << shot;
    auto picture = getPlatformFactory().createBitmapFromPath(file.c_str());
    ASSERT_TRUE(picture);
    int light = 0;
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 660; ++x)
            if (picture->getPixel(x, y).red > 160)
                ++light;
    EXPECT_GT(light, 100);

    // With the bundle's own skin nothing is said.
    const auto quiet = tvk3::test::captureDebugOutput([&] { screenshot(tvk3::test::bundlePath(), 660); });
    EXPECT_EQ(quiet.debug.find("not found"), std::string::npos) << quiet.debug;
}

TEST_F(CarriedSkinTest, AUserSkinOfAnotherNameDrawsWhenChosenBesideTheCarriedOne)
{
    writeSolidSkin(assets() / "Mine", {{"background", 77}});
    // Chosen as the default skin, the module draws it: its background colour
    // fills much of the window.
    tvk3::os::Settings::reset(); // the store of this test's folder
    tvk3::editor::writeCurrentAssetsName("Mine");
    const fs::path file = scratch / "mine.png";
    std::ofstream(file, std::ios::binary) << screenshot(tvk3::test::bundlePath(), 660);
    auto picture = getPlatformFactory().createBitmapFromPath(file.c_str());
    ASSERT_TRUE(picture);
    const CColor background = solidColor(77, 0, 0);
    int count = 0;
    for (int y = 0; y < 440; y += 2)
        for (int x = 0; x < 660; x += 2)
            if (picture->getPixel(x, y) == background)
                ++count;
    EXPECT_GT(count, 50);
}

TEST_F(CarriedSkinTest, ASkinOfOversizedPicturesOpensDecodingOnlyTheRowsItDraws)
{
    // A solid skin whose background and main-page knobs are 5000 x 5000
    // pictures (95 MB each decoded whole, more than the skin's budget
    // together): only the rows the window shows are decoded, so all of them
    // draw and none is refused.
    const fs::path skin = assets() / "Default";
    writeSolidSkin(skin, {});
    {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 5000, 5000);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 0.2, 0.4, 0.6);
        cairo_paint(cr);
        cairo_destroy(cr);
        ASSERT_EQ(cairo_surface_write_to_png(s, (scratch / "big.png").c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(s);
    }
    const char* big[] = {"background.png", "knob_volume.png", "knob_tune.png", "knob_cutoff.png", "knob_res.png"};
    for (const char* name : big)
        fs::copy_file(scratch / "big.png", skin / name, fs::copy_options::overwrite_existing);

    std::string shot;
    const auto captured = tvk3::test::captureDebugOutput([&] { shot = screenshot(bareBundle(), 660); });
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(captured.debug.find("over the skin's picture budget"), std::string::npos) << captured.debug;
    EXPECT_EQ(captured.debug.find("cannot decode"), std::string::npos) << captured.debug;
    const std::string file = (scratch / "big-shot.png").string();
    std::ofstream(file, std::ios::binary) << shot;
    auto picture = getPlatformFactory().createBitmapFromPath(file.c_str());
    ASSERT_TRUE(picture);
    // The background's colour, and each knob's over its own square.
    const CColor blue(51, 102, 153, 255);
    EXPECT_EQ(picture->getPixel(2, 438), blue);
    for (auto [x, y] : {std::pair{30, 20}, {67, 192}, {127, 192}, {187, 192}})
        EXPECT_EQ(picture->getPixel(x, y), blue) << x << "," << y;
}

} // namespace
