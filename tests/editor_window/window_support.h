// The main window built by an editor on a real controller, shown in an
// offscreen frame, with the skin taken from an application-data root of the
// test's choosing: the generated "Default" skin, a skin of solid colours that
// tell which bitmap, frame and file a pixel came from, or none at all.
#pragma once

#include "controller/controller_fixture.h"
#include "controls/skinbitmap.h"
#include "platform/gui/offscreen_frame.h"
#include "platform/gui/vstgui.h"
#include "support/plugin_fixture.h"
#include "tools/skingen/skin_manifest.h"

#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace wintest {

using namespace VSTGUI;
namespace fs = std::filesystem;

// Solid-colour skin: every frame of bitmap `id` in the file of resolution
// `file` (0: 1x, 1: 1.5x, 2: 2x) is filled with (frame, 60 + 60 x file, id).
inline CColor solidColor(int id, int frame, int file)
{
    return CColor(static_cast<uint8>(frame), static_cast<uint8>(60 + 60 * file), static_cast<uint8>(id), 255);
}

// Writes the manifest's bitmaps into `folder` as solid colours, giving the
// bitmaps of `ids` their id (others get id 0), and skipping `left out` names.
inline void writeSolidSkin(const fs::path& folder, const std::map<std::string, int>& ids,
                           const std::set<std::string>& leftOut = {})
{
    using namespace tvk3::skin;
    fs::create_directories(folder);
    for (const SkinBitmap& b : skinManifest()) {
        if (leftOut.count(b.name))
            continue;
        const auto found = ids.find(b.name);
        const int id = found == ids.end() ? 0 : found->second;
        for (int r = 0; r < resolutionCount(b); ++r) {
            const int w = scaledPixels(b.width(), r);
            const int h = scaledPixels(b.height(), r);
            cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
            cairo_t* cr = cairo_create(s);
            const double fw = b.strip == Strip::Horizontal ? double(w) / b.frames : w;
            const double fh = b.strip == Strip::Vertical ? double(h) / b.frames : h;
            for (int f = 0; f < b.frames; ++f) {
                const CColor c = solidColor(id, f, r);
                cairo_set_source_rgb(cr, c.red / 255., c.green / 255., c.blue / 255.);
                const double x = b.strip == Strip::Horizontal ? f * fw : 0;
                const double y = b.strip == Strip::Vertical ? f * fh : 0;
                cairo_rectangle(cr, x, y, fw, fh);
                cairo_fill(cr);
            }
            cairo_destroy(cr);
            EXPECT_EQ(cairo_surface_write_to_png(s, (folder / skinFileName(b, r)).c_str()), CAIRO_STATUS_SUCCESS) << "cannot write a picture";
            cairo_surface_destroy(s);
        }
    }
}

// The generated "Default" skin of the build.
inline fs::path builtSkinRoot()
{
    return fs::path(TVK3_BINARY_DIR) / "skin-root";
}

// Where the tests leave their pictures.
inline fs::path pictureDir()
{
    const fs::path dir = fs::path(TVK3_BINARY_DIR) / "editor_window";
    fs::create_directories(dir);
    return dir;
}

// An editor whose window is built into a frame of the test's own (the
// editor's `open` would choose the skin itself).
class WindowEditor : public TarvexEditor {
public:
    using TarvexEditor::TarvexEditor;
    // The frame that held the main container is gone.
    void mainViewReleased()
    {
        forgetWindowViews();
        mainView = nullptr;
    }
};

class WindowTest : public ctrltest::ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        if (const char* old = std::getenv("TVK3_DATA_DIR"))
            savedDataDir = old;
        init();
    }
    void TearDown() override
    {
        closeWindow();
        if (savedDataDir.empty())
            unsetenv("TVK3_DATA_DIR");
        else
            setenv("TVK3_DATA_DIR", savedDataDir.c_str(), 1);
        ControllerTest::TearDown();
    }

    // Skins come from this application-data root.
    void useDataRoot(const fs::path& root) { setenv("TVK3_DATA_DIR", root.c_str(), 1); }
    // A scratch root whose Assets folder holds a skin of that name (returned).
    fs::path scratchSkin(const std::string& name)
    {
        const fs::path root = fs::path(tvk3::test::scratchDir()) / "data";
        useDataRoot(root);
        return root / "Sorvell/Tvk3/Assets" / name;
    }

    // Builds the window with that skin and shows it in an offscreen frame.
    TarvexEditor& openWindow(const std::string& skin = "Default", double zoom = 1.)
    {
        closeWindow();
        window = std::make_unique<WindowEditor>(controller.get(), Steinberg::ViewRect(0, 0, 660, 441));
        window->skinName = skin;
        window->buildMainWindow();
        frame = new CFrame(CRect(0, 0, 660, 441), nullptr);
        frame->setBackgroundColor(CColor(0, 0, 0, 255));
        if (window->getMainView())
            frame->addView(window->getMainView());
        EXPECT_TRUE(frame->open(nullptr, PlatformType::kOffscreen));
        screen = COffscreenPlatformFrame::of(frame);
        if (zoom != 1.) {
            EXPECT_TRUE(frame->setZoom(zoom));
        }
        zoomFactor = zoom;
        return *window;
    }
    void closeWindow()
    {
        if (frame) {
            frame->close();
            frame->forget();
            frame = nullptr;
            screen = nullptr;
            if (window)
                window->mainViewReleased();
        }
        window.reset();
    }

    // The window pixel under layout point (x, y), repainted.
    CColor pixelAt(double x, double y)
    {
        screen->redrawAll();
        return screen->getPixel(static_cast<int32>(x * zoomFactor), static_cast<int32>(y * zoomFactor));
    }
    // A click at layout point (x, y).
    void clickAt(double x, double y, CButtonState buttons = kLButton)
    {
        screen->click(CPoint(x * zoomFactor, y * zoomFactor), buttons);
    }
    // The topmost mouse-enabled view of the main container at (x, y).
    CView* viewAt(double x, double y) const
    {
        return window->getMainView()->getViewAt(CPoint(x, y), GetViewOptions().mouseEnabled());
    }
    // Position of `view` among the main container's children, -1 when absent.
    int indexOf(const CView* view) const
    {
        CViewContainer* main = window->getMainView();
        for (uint32 i = 0; i < main->getNbViews(); ++i)
            if (main->getView(i) == view)
                return static_cast<int>(i);
        return -1;
    }

    std::unique_ptr<WindowEditor> window;
    CFrame* frame{nullptr};
    COffscreenPlatformFrame* screen{nullptr};
    double zoomFactor{1.};
    std::string savedDataDir;
};

} // namespace wintest
