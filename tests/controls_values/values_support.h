// Helpers for the value-control tests: strip bitmaps drawn in memory, the
// fake run-loop clock, and readers of the editor's call log.
#pragma once

#include "controls/controls_support.h"
#include "gui/gui_test_support.h"
#include "platform/gui/coffscreencontext.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace valtest {

using namespace VSTGUI;
using ctltest::frameColor;
using guitest::FakeClock;
using Log = std::vector<std::string>;

// A strip of `frames` frames of `cell` x `cell` points, stacked vertically or
// side by side; frame i is filled with frameColor(i).
inline SharedPointer<CBitmap> makeStrip(CCoord w, CCoord h, int frames, bool vertical = true)
{
    auto context = COffscreenContext::create(CPoint(w, h));
    context->beginDraw();
    for (int i = 0; i < frames; ++i) {
        context->setFillColor(frameColor(i));
        if (vertical)
            context->drawRect(CRect(0, i * h / frames, w, (i + 1) * h / frames), kDrawFilled);
        else
            context->drawRect(CRect(i * w / frames, 0, (i + 1) * w / frames, h), kDrawFilled);
    }
    context->endDraw();
    return context->getBitmap();
}

// The values of the "change <tag>=<value>" entries of `log` for `tag`.
inline std::vector<double> changesOf(const Log& log, int tag)
{
    std::vector<double> values;
    const std::string prefix = "change " + std::to_string(tag) + "=";
    for (const auto& e : log)
        if (e.rfind(prefix, 0) == 0)
            values.push_back(std::atof(e.c_str() + prefix.size()));
    return values;
}

inline int countOf(const Log& log, const std::string& entry)
{
    int n = 0;
    for (const auto& e : log)
        n += e == entry;
    return n;
}

} // namespace valtest
