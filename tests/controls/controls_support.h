// Helpers for the control tests: a temporary skin folder whose PNG files are
// drawn with cairo at test time, an offscreen frame at a chosen zoom, and an
// editor that records the calls the controls make into it.
#pragma once

#include "controls/controlbase.h"
#include "controls/skinbitmap.h"
#include "editor/tarvexeditor.h"
#include "platform/gui/offscreen_frame.h"
#include "platform/gui/vstgui.h"
#include "support/scratch_folder.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace ctltest {

using namespace VSTGUI;

// Colour of frame `frame` in the file of resolution `scaleIndex` (0: 1x,
// 1: 1.5x, 2: 2x): the red channel tells the frame, the green one the file.
inline CColor frameColor(int frame, int scaleIndex = 0)
{
    return CColor(static_cast<uint8>(40 + 50 * frame), static_cast<uint8>(scaleIndex * 100), 200, 255);
}

// A folder in the running test's scratch folder, removed with its files.
class SkinFolder {
public:
    SkinFolder()
    {
        std::string pattern = (tvk3::test::currentScratchFolder() / "skin_XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (char* made = mkdtemp(buf.data()))
            dir = std::string(made) + "/";
    }
    ~SkinFolder()
    {
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
    SkinFolder(const SkinFolder&) = delete;
    SkinFolder& operator=(const SkinFolder&) = delete;

    const std::string& path() const { return dir; }

    // A PNG of w x h pixels holding `frames` vertically stacked frames, each
    // filled with frameColor(i, scaleIndex).
    void writeStrip(const std::string& name, int w, int h, int frames = 1, int scaleIndex = 0) const
    {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(s);
        const double fh = static_cast<double>(h) / frames;
        for (int i = 0; i < frames; ++i) {
            CColor c = frameColor(i, scaleIndex);
            cairo_set_source_rgba(cr, c.red / 255., c.green / 255., c.blue / 255., 1);
            cairo_rectangle(cr, 0, i * fh, w, fh);
            cairo_fill(cr);
        }
        cairo_destroy(cr);
        EXPECT_EQ(cairo_surface_write_to_png(s, (dir + name).c_str()), CAIRO_STATUS_SUCCESS) << "cannot write a picture";
        cairo_surface_destroy(s);
    }

    // A strip bitmap's three files (1x of w x h points per frame, and exact
    // 1.5x and 2x variants) for a base name and naming style.
    void writeSkinStrip(const std::string& base, SkinNameStyle style, int w, int frameHeight, int frames) const
    {
        const SkinFileNames names = skinFileNames(base, style);
        const double scales[3] = {1, 1.5, 2};
        for (int i = 0; i < names.count; ++i)
            writeStrip(names.files[i], static_cast<int>(w * scales[i]),
                       static_cast<int>(frameHeight * frames * scales[i]), frames, i);
    }

    void writeBytes(const std::string& name, const std::vector<unsigned char>& bytes) const
    {
        FILE* f = std::fopen((dir + name).c_str(), "wb");
        if (!f)
            return;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

private:
    std::string dir;
};

// An editor that records what the controls call on it.
class RecordingEditor : public TarvexEditor {
public:
    RecordingEditor() : TarvexEditor(nullptr, Steinberg::ViewRect(0, 0, kDefaultWidth, kDefaultHeight)) {}

    void valueChanged(CControl* c) override { log.push_back("change " + tagValue(c)); }
    void controlBeginEdit(CControl* c) override { log.push_back("begin " + std::to_string(c->getTag())); }
    void controlEndEdit(CControl* c) override { log.push_back("end " + std::to_string(c->getTag())); }

    static std::string num(double v)
    {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", v);
        return buf;
    }
    static std::string tagValue(CControl* c) { return std::to_string(c->getTag()) + "=" + num(c->getValue()); }

    std::vector<std::string> log;
};

inline RecordingEditor& rec(TarvexEditor& e)
{
    return static_cast<RecordingEditor&>(e);
}

// An offscreen frame of w x h layout points, black, at a zoom.
class ControlFrameTest : public ::testing::Test {
protected:
    void TearDown() override { closeFrame(); }

    void openFrame(CCoord w, CCoord h, double zoom = 1.)
    {
        closeFrame();
        frame = new CFrame(CRect(0, 0, w, h), nullptr);
        frame->setBackgroundColor(kBlackCColor);
        ASSERT_TRUE(frame->open(nullptr, PlatformType::kOffscreen));
        window = COffscreenPlatformFrame::of(frame);
        ASSERT_NE(window, nullptr);
        if (zoom != 1.) {
            ASSERT_TRUE(frame->setZoom(zoom));
        }
        zoomFactor = zoom;
    }
    void closeFrame()
    {
        if (!frame)
            return;
        frame->close();
        frame->forget();
        frame = nullptr;
        window = nullptr;
    }
    // The window pixel under layout point (x, y).
    CColor pixelAt(double x, double y)
    {
        window->redrawAll();
        return window->getPixel(static_cast<int32>(x * zoomFactor), static_cast<int32>(y * zoomFactor));
    }
    // Layout point -> window point for injected events.
    CPoint win(double x, double y) const { return CPoint(x * zoomFactor, y * zoomFactor); }

    CFrame* frame{nullptr};
    COffscreenPlatformFrame* window{nullptr};
    double zoomFactor{1.};
};

inline bool near(const CColor& a, const CColor& b, int tolerance = 3)
{
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
}

inline std::string text(const CColor& c)
{
    return "(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + "," +
           std::to_string(c.alpha) + ")";
}

// `top` composed over the opaque colour `bottom`.
inline CColor over(const CColor& top, const CColor& bottom)
{
    auto ch = [&](uint8 t, uint8 b) { return static_cast<uint8>((t * top.alpha + b * (255 - top.alpha) + 127) / 255); };
    return CColor(ch(top.red, bottom.red), ch(top.green, bottom.green), ch(top.blue, bottom.blue), 255);
}

// `c` over opaque black, as the window shows it.
inline CColor overBlack(const CColor& c)
{
    auto ch = [&](uint8 v) { return static_cast<uint8>((v * c.alpha + 127) / 255); };
    return CColor(ch(c.red), ch(c.green), ch(c.blue), 255);
}

} // namespace ctltest
