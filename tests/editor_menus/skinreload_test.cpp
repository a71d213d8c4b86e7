// Skin reload in place: switching to a recoloured copy of the skin and back
// gives the first picture again; the processor learns each new name; the
// colours follow the skin's name.
#include "editor_menus/menus_support.h"

#include "controls/button.h"
#include "controls/knob.h"
#include "controls/oscilloscope.h"
#include "controls/patternselector.h"
#include "platform/gui/offscreen_frame.h"
#include "platform/gui/vstgui.h"

#include <cairo.h>

using namespace VSTGUI;
using namespace menutest;

namespace {

// A PNG of w x h of `frames` stacked frames, frame i in `colour` shifted by i.
void writePng(const std::string& path, int w, int h, int frames, CColor colour)
{
    // The skin folders do not exist yet, so the parent folder is made first; without it the PNG
    // write fails.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    // This is the height of one frame. For example, knob_cutoff.png is 320 high with 8 frames,
    // giving 40 each, and select_pavnum.png is 2160 high with 36 frames, giving 60 each.
    const double fh = static_cast<double>(h) / frames;
    for (int i = 0; i < frames; ++i) {
        // Only green moves from frame to frame, by 7 per frame and wrapped at 256. With base green
        // 40, frame 3 is drawn with green 61, so neighbouring frames of a strip never look alike.
        cairo_set_source_rgb(cr, colour.red / 255., ((colour.green + 7 * i) % 256) / 255., colour.blue / 255.);
        cairo_rectangle(cr, 0, i * fh, w, fh);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    // A failed write is reported, but the surface is still destroyed below.
    EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS) << "cannot write a picture";
    cairo_surface_destroy(s);
}

// Writes one skin: a single-frame background in the base colour and three strips whose colours are
// the base's components in rotated orders. Two skins with different bases therefore differ in
// every picture.
void writeSkin(const std::string& folder, CColor base)
{
    writePng(folder + "background.png", 660, 440, 1, base);
    writePng(folder + "knob_cutoff.png", 40, 40 * 8, 8, CColor(base.blue, base.red, base.green));
    writePng(folder + "fxedit.png", 30, 60, 3, CColor(base.green, base.blue, base.red));
    writePng(folder + "select_pavnum.png", 100, 60 * 36, 36, CColor(base.red / 2, base.green, 255));
}

class SkinReload : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Both skins sit side by side under the fixture's data folder: Default in red and
        // Recoloured in blue.
        const std::string assets = root + "data/Sorvell/Tvk3/Assets/";
        writeSkin(assets + "Default/", CColor(200, 40, 40));
        writeSkin(assets + "Recoloured/", CColor(40, 60, 210));

        frame = new CFrame(CRect(0, 0, 660, 440), nullptr);
        ASSERT_TRUE(frame->open(nullptr, PlatformType::kOffscreen));
        // The platform frame is kept so that picture() can redraw it and read back its bitmap.
        window = COffscreenPlatformFrame::of(frame);
        main = new CViewContainer(CRect(0, 0, 660, 440));
        main->remember();
        frame->addView(main);
        editor->setMain(main);
        auto* knob = new Knob(CRect(100, 100, 140, 140), editor.get(), 3);
        auto* button = new Button(CRect(200, 100, 230, 120), editor.get(), 85);
        auto* selector = new PatternSelector(CRect(300, 100, 400, 160), editor.get());
        scope = new Oscilloscope(CRect(450, 300, 600, 400));
        for (CView* v : std::initializer_list<CView*>{knob, button, selector, scope})
            main->addView(v);
        for (CControl* c : std::initializer_list<CControl*>{knob, button, selector})
            editor->registerControl(c);
        // The oscilloscope is handed to the editor so that reloadSkinBitmaps can set its trace
        // colour, which ColoursFollowTheSkinName checks.
        editor->oscilloscope = scope;
        knob->setValue(0.4f);
    }
    void TearDown() override
    {
        // The editor drops its control list and main view before the frame is closed, so it holds
        // no pointers into views that the close takes down.
        if (editor) {
            editor->oscilloscope = nullptr;
            editor->clearControls();
            editor->setMain(nullptr);
        }
        if (frame) {
            frame->close();
            frame->forget();
        }
        EditorFixture::TearDown();
    }

    // Samples every second pixel of the 660 x 440 window, giving 330 x 220 = 72600 colours. The
    // pixel (x, y) lands at index (y / 2) * 330 + x / 2.
    std::vector<CColor> picture()
    {
        window->redrawAll();
        const SharedPointer<IPlatformBitmap> bitmap = window->getBitmap();
        std::vector<CColor> pixels;
        for (int y = 0; y < 440; y += 2)
            for (int x = 0; x < 660; x += 2)
                pixels.push_back(bitmap->getPixel(x, y));
        return pixels;
    }

    CFrame* frame = nullptr;
    COffscreenPlatformFrame* window = nullptr;
    CViewContainer* main = nullptr;
    Oscilloscope* scope = nullptr;
};

TEST_F(SkinReload, SwitchingToARecolouredCopyAndBackGivesTheSamePicture)
{
    editor->skinName = "Default";
    editor->reloadSkinBitmaps();
    const auto first = picture();
    EXPECT_EQ(engine().skinName, "Default");
    // Index 10 is pixel (20, 0), which belongs to the background picture, so it shows the skin's
    // base colour exactly.
    EXPECT_TRUE(first[10] == CColor(200, 40, 40, 255));

    editor->skinName = "Recoloured";
    editor->reloadSkinBitmaps();
    const auto second = picture();
    EXPECT_EQ(engine().skinName, "Recoloured");
    EXPECT_TRUE(second[10] == CColor(40, 60, 210, 255));
    // The knob, the button and the selector changed too.
    for (const CPoint p : {CPoint(120, 120), CPoint(215, 110), CPoint(350, 130)}) {
        // For example, (120, 120) maps to 60 * 330 + 60 = 19860, a point inside the knob.
        const size_t i = static_cast<size_t>(p.y / 2) * 330 + static_cast<size_t>(p.x / 2);
        EXPECT_FALSE(first[i] == second[i]) << p.x << "," << p.y;
    }

    editor->skinName = "Default";
    editor->reloadSkinBitmaps();
    // The whole sampled picture must match, so the return to Default must leave nothing of the
    // blue skin on screen.
    EXPECT_TRUE(picture() == first);
}

TEST_F(SkinReload, ColoursFollowTheSkinName)
{
    // The name is compared by its exact spelling: "Nocturnel" and "nocturnel" give different trace
    // colours, while "Fluxcollective" and "Default" share one.
    const struct {
        const char* name;
        CColor scope;
    } cases[] = {
        {"Nocturnel", CColor(230, 48, 32, 255)},
        {"Fluxcollective", CColor(13, 247, 157, 255)},
        {"Default", CColor(13, 247, 157, 255)},
        {"nocturnel", CColor(26, 148, 255, 255)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor->skinName = c.name;
        editor->reloadSkinBitmaps(); // a missing skin folder loads nothing, and no harm
        EXPECT_TRUE(scope->getTraceColor() == c.scope);
        EXPECT_EQ(engine().skinName, c.name);
    }
}

// The whole main window built from the generated "Default" skin and from a
// copy of its 1x pictures with their colours inverted.
class FullWindowReload : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The skin is taken from the build tree, where the build generated it.
        const std::filesystem::path built =
            std::filesystem::path(TVK3_BINARY_DIR) / "skin-root/Sorvell/Tvk3/Assets/Default";
        // Without the generated background the whole test is skipped, not failed.
        if (!std::filesystem::exists(built / "background.png"))
            GTEST_SKIP() << "the generated skin is not built";
        const std::string assets = root + "data/Sorvell/Tvk3/Assets/";
        std::filesystem::create_directories(assets + "Default");
        std::filesystem::copy(built, assets + "Default", std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(assets + "Recoloured");
        // Only the 1x pictures are inverted into Recoloured; every file, scaled ones included, was
        // already copied into Default above.
        for (const auto& entry : std::filesystem::directory_iterator(built)) {
            const std::string name = entry.path().filename().string();
            // The window is drawn at 100 %: the 1x pictures are enough.
            if (name.find("_x1.5.") != std::string::npos || name.find("_x2.") != std::string::npos ||
                name.find("_1.5x.") != std::string::npos || name.find("_2x.") != std::string::npos)
                continue;
            cairo_surface_t* s = cairo_image_surface_create_from_png(entry.path().c_str());
            cairo_t* cr = cairo_create(s);
            // Drawing white with the DIFFERENCE operator turns each channel c into 255 - c, so 200
            // becomes 55.
            cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_mask_surface(cr, s, 0, 0); // keep the alpha
            cairo_destroy(cr);
            // The inverted picture keeps its file name, so the Recoloured skin offers the same
            // names as Default.
            EXPECT_EQ(cairo_surface_write_to_png(s, (assets + "Recoloured/" + name).c_str()), CAIRO_STATUS_SUCCESS) << "cannot write a picture";
            cairo_surface_destroy(s);
        }
    }
    void TearDown() override
    {
        // Each frame is closed and forgotten before its editor lets go of its main view.
        for (auto& [e, f] : windows) {
            f->close();
            f->forget();
            e->releaseMain();
        }
        windows.clear();
        fresh.reset();
        EditorFixture::TearDown();
    }

    // Builds the window of `editor` with `skin` into an offscreen frame.
    COffscreenPlatformFrame* show(TestEditor& e, const std::string& skin)
    {
        e.skinName = skin;
        e.buildMainWindow();
        // The frame is one row taller than the sampled area and painted black, so any uncovered
        // spot shows the same colour in every window.
        auto* frame = new CFrame(CRect(0, 0, 660, 441), nullptr);
        frame->setBackgroundColor(CColor(0, 0, 0, 255));
        frame->addView(e.getMainView());
        EXPECT_TRUE(frame->open(nullptr, PlatformType::kOffscreen));
        // The pair is recorded so that TearDown can close the frame and release the editor's main
        // view.
        windows.push_back({&e, frame});
        e.openFlag = 1;
        return COffscreenPlatformFrame::of(frame);
    }
    static std::vector<CColor> picture(COffscreenPlatformFrame* window)
    {
        window->redrawAll();
        const SharedPointer<IPlatformBitmap> bitmap = window->getBitmap();
        std::vector<CColor> pixels;
        // Every pixel of odd rows and columns: no view is that thin.
        for (int y = 1; y < 440; y += 2)
            for (int x = 1; x < 660; x += 2)
                pixels.push_back(bitmap->getPixel(x, y));
        return pixels;
    }
    static int differences(const std::vector<CColor>& a, const std::vector<CColor>& b)
    {
        int n = 0;
        // Only the common length is compared. Each mismatched sample adds one.
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            n += !(a[i] == b[i]);
        return n;
    }

    std::vector<std::pair<TestEditor*, CFrame*>> windows;
    std::unique_ptr<TestEditor> fresh;
};

TEST_F(FullWindowReload, ASkinChangeReloadsThePicturesInPlace)
{
    COffscreenPlatformFrame* window = show(*editor, "Default");
    const auto first = picture(window);

    editor->skinName = "Recoloured";
    editor->reloadSkinBitmaps();
    const auto recoloured = picture(window);
    // More than half of the 330 * 220 = 72600 samples, that is over 36300, must change colour
    // after the switch.
    EXPECT_GT(differences(first, recoloured), 330 * 220 / 2);

    // The same as a window built with that skin from the start.
    fresh = std::make_unique<TestEditor>(ctrl.get(), Steinberg::ViewRect(0, 0, 660, 441));
    const auto built = picture(show(*fresh, "Recoloured"));
    EXPECT_EQ(differences(recoloured, built), 0);

    editor->skinName = "Default";
    editor->reloadSkinBitmaps();
    // Switching back must restore every sample, and the processor must have learned the name
    // "Default" again.
    EXPECT_EQ(differences(first, picture(window)), 0);
    EXPECT_EQ(engine().skinName, "Default");
}

} // namespace
