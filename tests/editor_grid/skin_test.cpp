// The step grid drawn from the generated "Default" skin at 100 % and 200 %:
// each view shows the frame of its bitmap that its state selects, read from
// the resolution that matches the zoom.
#include "editor_grid/grid_rig.h"

#include <cairo.h>

#include <string>

namespace gridtest {
namespace {

class GridSkin : public GridRig, public ::testing::WithParamInterface<double> {
protected:
    void SetUp() override
    {
        frameZoom = GetParam();
        GridRig::SetUp();
    }
    // The generated skin installed as "Default".
    std::string dataDir() const override { return std::string(TVK3_BINARY_DIR) + "/skin-root"; }

    // Pixel (x, y) of a skin file, premultiplied, that is: over black.
    static bool skinPixel(const std::string& file, int x, int y, CColor& out)
    {
        const std::string path = std::string(TVK3_BINARY_DIR) + "/skin-root/Sorvell/Tvk3/Assets/Default/" + file;
        cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
        const bool ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && x < cairo_image_surface_get_width(s) &&
                        y < cairo_image_surface_get_height(s);
        if (ok) {
            const auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
            const uint32_t v = reinterpret_cast<const uint32_t*>(row)[x];
            out = CColor(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24));
        }
        cairo_surface_destroy(s);
        return ok;
    }
};

TEST_P(GridSkin, ViewsShowTheirBitmapFrames)
{
    TarvexEditor& e = ed();
    const double z = GetParam();
    const std::string suffix = z == 1. ? ".png" : "_x2.png";
    current().steps[9].slide = 1;
    e.requestDisplayUpdate();
    struct Case {
        const CView* view;
        const char* bitmap;
        int frame;
    };
    auto frameOf = [](const PushButton* b) { return b->getFrameIndex(); };
    ASSERT_EQ(frameOf(e.stepButtons[0]), 3); // the playing step
    ASSERT_EQ(frameOf(e.slideButtons[9]), 2);
    const Case cases[] = {
        {e.accentButtons[0], "accent1", frameOf(e.accentButtons[0])},
        {e.slideButtons[9], "slide10", 2},
        {e.stepButtons[0], "step1", 3},
        {e.stepButtons[1], "step2", frameOf(e.stepButtons[1])},
        {e.pageButtons[0], "steps1", 2},
        {e.pageButtons[1], "steps2", 0},
        {e.editButton, "push_edit", 0},
        {e.pageIndicator, "stepper", 0},
        {e.clearButton, "clear", 0},
        {e.shiftRightButton, "push_stepshift_right", 0},
        {e.rowRandomButtons[TarvexEditor::kRowPan], "randomize_pan", 0},
        {e.rowClearButtons[TarvexEditor::kRowNote], "clear_note", 0},
    };
    window->redrawAll();
    for (const Case& c : cases) {
        const CRect r = c.view->getViewSize();
        const double w = r.getWidth(), fh = r.getHeight();
        // A point inside the frame, clear of its edges.
        const double bx = std::floor(w / 2) + 0.5, by = std::floor(fh / 2) + 0.5;
        CColor expected;
        ASSERT_TRUE(skinPixel(c.bitmap + suffix, int(bx * z), int((c.frame * fh + by) * z), expected)) << c.bitmap;
        if (expected.alpha != 255)
            continue; // composed over what lies below
        const CColor shown = window->getPixel(int32((r.left + bx) * z), int32((r.top + by) * z));
        EXPECT_TRUE(ctltest::near(shown, expected)) << c.bitmap << " at " << z << ": " << ctltest::text(shown)
                                                    << " instead of " << ctltest::text(expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Zoom, GridSkin, ::testing::Values(1.0, 2.0));

} // namespace
} // namespace gridtest
