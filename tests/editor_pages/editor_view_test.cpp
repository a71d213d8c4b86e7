// The pages with the generated "Default" skin, and the keyboard page of the
// editor view that the built module's controller hands to a host.
#include "editor_pages/pages_fixture.h"

#include "platform/gui/vst3editor.h"
#include "tests/support/scoped_env.h"
#include "tools/host/editor_host.h"

#include <cairo.h>

#include <cstdlib>
#include <filesystem>

using namespace pagestest;

namespace {

namespace fs = std::filesystem;

// The skin the build draws, as an application-data tree.
const std::string kSkinRoot = std::string(TVK3_BINARY_DIR) + "/skin-root";
const std::string kDefaultSkin = kSkinRoot + "/Sorvell/Tvk3/Assets/Default/";

using tvk3::test::ScopedEnv;

} // namespace

TEST(PagesWithTheGeneratedSkin, EveryBitmapLoadsInThreeResolutionsAndDrawsAtEachZoom)
{
    ASSERT_TRUE(fs::is_directory(kDefaultSkin)) << kDefaultSkin;
    PagesEditor editor(nullptr, kDefaultSkin);
    editor.build();

    const struct {
        const char* name;
        CBitmap* bitmap;
    } bitmaps[] = {
        {"select_pavnum", editor.patternSelector->getBitmap()},
        {"background_keyboard", editor.keyboardPage->getBackground()},
        {"whitekey", editor.keyboard->getWhiteKeyBitmap()},
        {"blackkey", editor.keyboard->getBlackKeyBitmap()},
        {"seqparam_screen", editor.seqParamPage->getBackground()},
        {"clearseq", editor.clearLaneButton->normalBitmap},
        {"clearseq_pressed", editor.clearLaneButton->pressedBitmap},
        {"recall", editor.seqRecallButton->normalBitmap},
        {"recall_on", editor.seqRecallButton->onBitmap},
    };
    for (const auto& b : bitmaps) {
        SCOPED_TRACE(b.name);
        ASSERT_NE(b.bitmap, nullptr);
        EXPECT_GT(b.bitmap->getWidth(), 0);
        EXPECT_EQ(b.bitmap->getNumBitmaps(), 3u);
    }
    // The selector's strip holds its 36 frames of the selector's height.
    EXPECT_EQ(editor.patternSelector->frameHeight, 70);
    EXPECT_GT(editor.clearLaneButton->getWidth(), 0);
    EXPECT_GT(editor.seqRecallButton->getWidth(), 0);

    // Both pages shown, at 100 % and at 200 %; the pictures go to the test's folder.
    editor.keyboardPage->setVisible(true);
    editor.seqParamPage->setVisible(true);
    const std::string folder = tvk3::test::scratchDir();
    for (double zoom : {1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        WindowHost host;
        host.show(editor);
        if (zoom != 1.0) {
            ASSERT_TRUE(host.frame->setZoom(zoom));
        }
        host.window->redrawAll();
        const std::string png = folder + "/pages_" + std::to_string(static_cast<int>(zoom * 100)) + ".png";
        ASSERT_TRUE(host.window->savePNG(png));
        cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
        ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_image_surface_get_width(image), static_cast<int>(660 * zoom));
        cairo_surface_destroy(image);
        host.close();
    }
}

// The host opens the controller's editor view while the sequencer follows
// MIDI In: the keyboard page is there at once and its keys play the voice.
TEST_F(PagesModule, TheOpenedEditorsKeyboardPlaysThroughTheProcessor)
{
    const std::string folder = tvk3::test::scratchDir();
    ScopedEnv config("TVK3_CONFIG_DIR", folder);
    ScopedEnv data("TVK3_DATA_DIR", kSkinRoot);
    startProcessing();
    plugin().automate(26, 2.0 / 3.0);
    process(2);

    Steinberg::IPtr<Steinberg::IPlugView> view = Steinberg::owned(controller()->createView("editor"));
    ASSERT_TRUE(view);
    Steinberg::IPtr<tvk3::testhost::EditorPlugFrame> plugFrame =
        Steinberg::owned(new tvk3::testhost::EditorPlugFrame(&plugin().runLoop()));
    ASSERT_EQ(view->setFrame(plugFrame), Steinberg::kResultOk);
    ASSERT_EQ(view->attached(nullptr, Steinberg::kPlatformTypeOffscreen), Steinberg::kResultOk);
    Steinberg::FUnknownPtr<Steinberg::IOffscreenEditor> offscreen(view);
    ASSERT_TRUE(offscreen);
    process(2);
    idle(120);

    // The first C of the keyboard, low on the key (window pixels at 100 %).
    const double x = 10 + 9, y = 236 + 36 + 140;
    ASSERT_EQ(offscreen->injectMouse(Steinberg::IOffscreenEditor::kMouseDown, x, y, 0x2), Steinberg::kResultOk);
    ASSERT_EQ(sent("midiFromUI").size(), 1u);
    int32_t on[4];
    std::memcpy(on, sent("midiFromUI")[0]->binaryValue("midiFromUI")->data(), 16);
    EXPECT_EQ(on[0], 144);
    EXPECT_EQ(on[1], 36);
    float peak = 0.f;
    for (int b = 0; b < 8; ++b) {
        process(1);
        for (int32 k = 0; k < plugin().lastBlockSize(); ++k)
            peak = std::max(peak, std::fabs(plugin().output(0)[k]));
    }
    EXPECT_GT(peak, 0.01f);
    EXPECT_EQ(offscreen->saveScreenshot((folder + "/keyboard.png").c_str()), Steinberg::kResultOk);

    ASSERT_EQ(offscreen->injectMouse(Steinberg::IOffscreenEditor::kMouseUp, x, y, 0x2), Steinberg::kResultOk);
    ASSERT_EQ(sent("midiFromUI").size(), 2u);
    int32_t off[4];
    std::memcpy(off, sent("midiFromUI")[1]->binaryValue("midiFromUI")->data(), 16);
    EXPECT_EQ(off[0], 128);
    EXPECT_EQ(off[1], 36);

    ASSERT_EQ(view->removed(), Steinberg::kResultOk);
    view->setFrame(nullptr);
}

// In the whole window the selector takes its clicks (nothing covers it).
TEST_F(PagesModule, TheOpenedEditorsSelectorChoosesAPattern)
{
    const std::string folder = tvk3::test::scratchDir();
    ScopedEnv config("TVK3_CONFIG_DIR", folder);
    ScopedEnv data("TVK3_DATA_DIR", kSkinRoot);
    controller()->setParamNormalized(14, 12.0 / 31.0);

    Steinberg::IPtr<Steinberg::IPlugView> view = Steinberg::owned(controller()->createView("editor"));
    ASSERT_TRUE(view);
    Steinberg::IPtr<tvk3::testhost::EditorPlugFrame> plugFrame =
        Steinberg::owned(new tvk3::testhost::EditorPlugFrame(&plugin().runLoop()));
    ASSERT_EQ(view->setFrame(plugFrame), Steinberg::kResultOk);
    ASSERT_EQ(view->attached(nullptr, Steinberg::kPlatformTypeOffscreen), Steinberg::kResultOk);
    Steinberg::FUnknownPtr<Steinberg::IOffscreenEditor> offscreen(view);
    ASSERT_TRUE(offscreen);
    idle(120);

    // Pattern 12 shows page 1; row 1, column 2 of that page is pattern 10.
    const double x = 6 + 2.5 * 23.5, y = 72 + 1.5 * 70.0 / 3.0;
    offscreen->injectMouse(Steinberg::IOffscreenEditor::kMouseDown, x, y, 0x2);
    offscreen->injectMouse(Steinberg::IOffscreenEditor::kMouseUp, x, y, 0x2);
    EXPECT_FLOAT_EQ(static_cast<float>(controller()->getParamNormalized(14)), 10.f / 31.f);

    ASSERT_EQ(view->removed(), Steinberg::kResultOk);
    view->setFrame(nullptr);
}
