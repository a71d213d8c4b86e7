/*
 * Collects incoming 8-bit samples into columns of minimum and maximum, scrolls them through two
 * arrays sized to the view, and draws either those columns or one line from the wave table or the
 * sample ring. addSamples feeds the running column and, in scope2 mode, the ring. finishColumn
 * closes a column after samplesPerColumn samples, optionally through a one-pole smoother. draw
 * picks the renderer from displayMode, and setMode restarts the columns at the left edge.
 */
#include "controls/oscilloscope.h"

#include "platform/gui/cgraphicspath.h"

#include <algorithm>
#include <cmath>

using namespace VSTGUI;

namespace {

// Smoothing coefficient of the outline: e^-0.4383872449398041 in single
// precision.
const float kSmoothing = static_cast<float>(std::exp(-0.4383872449398041));

} // namespace

Oscilloscope::Oscilloscope(const CRect& size)
    : CView(size),
      minima(kColumnCapacity, 0.f),
      maxima(kColumnCapacity, 0.f),
      minK(kSmoothing),
      minOneMinusK(1.f - kSmoothing),
      maxK(kSmoothing),
      maxOneMinusK(1.f - kSmoothing)
{
}

Oscilloscope::Oscilloscope(const Oscilloscope& other) = default;

Oscilloscope::~Oscilloscope() = default;

int32_t Oscilloscope::visibleColumns() const
{
    if (columnWidth <= 0)
        return 0;
    // Example: a 200-pixel view holds 22 columns at the default width of 9, or 200 columns once
    // setMode sets the width to 1.
    const int32_t fit = static_cast<int32_t>(getWidth() / columnWidth);
    return std::clamp(fit, 0, kColumnCapacity);
}

void Oscilloscope::finishColumn()
{
    const int32_t d = visibleColumns();
    if (d > 0) {
        // Once the view is full, everything shifts one column left and the newest column goes at
        // the right edge. With d = 22, columns 1..21 move to 0..20 and the new one lands at 21.
        // This also catches a write position left beyond a view that has shrunk.
        if (writeColumn >= d) {
            std::copy(minima.begin() + 1, minima.begin() + d, minima.begin());
            std::copy(maxima.begin() + 1, maxima.begin() + d, maxima.begin());
            writeColumn = d - 1;
        }
        float low = columnMinimum;
        float high = columnMaximum;
        if (smoothing) {
            // A one-pole filter per edge: new = (1 - k) x column + k x previous, so each column
            // moves the outline only part of the way.
            smoothedMinimum = minOneMinusK * columnMinimum + minK * smoothedMinimum;
            smoothedMaximum = maxOneMinusK * columnMaximum + maxK * smoothedMaximum;
            low = smoothedMinimum;
            high = smoothedMaximum;
        }
        minima[static_cast<size_t>(writeColumn)] = low;
        maxima[static_cast<size_t>(writeColumn)] = high;
        ++writeColumn;
    } else {
        // No column fits (a view narrower than one column): nothing is kept.
        writeColumn = 0;
    }
    // Both extremes restart at 0, so every stored column spans zero: its minimum is at most 0 and
    // its maximum at least 0.
    columnMinimum = 0.f;
    columnMaximum = 0.f;
    sampleCount = 0;
}

void Oscilloscope::addSamples(const int8_t* samples, int32_t count)
{
    if (samples && count > 0) {
        if (displayMode == kScope2) {
            if (count <= kRingSize) {
                for (int32_t i = 0; i < count; ++i) {
                    if (ringIndex >= kRingSize || ringIndex < 0)
                        ringIndex = 0;
                    ring[ringIndex++] = samples[i] / 127.f;
                }
            } else {
                // A long block is spread over the whole ring; the write index stays.
                for (int32_t i = 0; i < kRingSize; ++i)
                    ring[i] = samples[(static_cast<int64_t>(i) * count) / kRingSize] / 127.f;
            }
        }
        for (int32_t i = 0; i < count; ++i) {
            // A full column is closed only when the next sample arrives, so its last samples stay
            // pending until more come in.
            if (sampleCount >= samplesPerColumn)
                finishColumn();
            // Scales by 1/128, so -128 maps to -1 and 127 to just under 1.
            const float v = samples[i] * 0.0078125f;
            if (v > columnMaximum)
                columnMaximum = v;
            if (v < columnMinimum)
                columnMinimum = v;
            ++sampleCount;
        }
    }
    invalid();
}

void Oscilloscope::setMode(float x)
{
    const float twice = 2.f * x;
    // Accepts x in (-0.5, 1.5), since NaN fails both comparisons and is ignored. Truncation toward
    // zero then gives 0 for x = 0.25 or -0.3, 1 for 0.5 and 2 (smoothing) for 1.2.
    if (!(twice > -1.f && twice < 3.f))
        return;
    const auto style = static_cast<int32_t>(twice);
    columnWidth = 1;
    smoothing = style == 2;
    writeColumn = 0;
}

void Oscilloscope::drawScope(CDrawContext* context, int32_t x0, int32_t W, int32_t H) const
{
    const CCoord T = size.top;
    const int32_t c = H / 2;
    const int32_t columns = std::min({writeColumn, W, kColumnCapacity});
    if (columns <= 0)
        return;
    if (!smoothing) {
        context->setFillColor(traceColor);
        for (int32_t i = 0; i < columns; ++i) {
            const CCoord x = x0 + i;
            const auto high = static_cast<int32_t>(maxima[static_cast<size_t>(i)] * H * 0.5f + 1.f);
            // Example with H = 40: a maximum of 0.5 gives a bar 11 pixels down from the centre,
            // and a minimum of -0.25 a bar 5 pixels up. normalize flips that upward rect, whose
            // bottom lies above its top.
            const auto low = static_cast<int32_t>(minima[static_cast<size_t>(i)] * H * 0.5f);
            // Positive values reach downwards, negative ones upwards.
            CRect down(x, T + c, x + 1, T + c + high);
            CRect up(x, T + c, x + 1, T + c + low);
            context->drawRect(down.normalize(), kDrawFilled);
            context->drawRect(up.normalize(), kDrawFilled);
        }
        return;
    }
    auto upper = owned(context->createGraphicsPath());
    auto lower = owned(context->createGraphicsPath());
    if (!upper || !lower)
        return;
    const CPoint start(x0, T + H * 0.5);
    upper->beginSubpath(start);
    lower->beginSubpath(start);
    context->setFrameColor(CColor(traceColor.red, traceColor.green, traceColor.blue, 64));
    for (int32_t i = 0; i < columns; ++i) {
        // The smoothed outline comes from the minima alone, mirrored about the centre line: a
        // faint vertical stroke per column plus the two edge paths.
        const auto a = static_cast<int32_t>(minima[static_cast<size_t>(i)] * H * 0.5f);
        const CPoint first(x0 + i, T + c - a);
        const CPoint second(x0 + i, T + c + a);
        context->drawLine(first, second);
        upper->addLine(first);
        lower->addLine(second);
    }
    context->setFrameColor(traceColor);
    context->drawGraphicsPath(upper, CDrawContext::kPathStroked);
    context->drawGraphicsPath(lower, CDrawContext::kPathStroked);
}

void Oscilloscope::drawLine(CDrawContext* context, int32_t x0, int32_t W, int32_t H) const
{
    const CCoord T = size.top;
    auto path = owned(context->createGraphicsPath());
    if (!path)
        return;
    path->beginSubpath(CPoint(x0, T + H * 0.5));
    for (int32_t i = 0; i < W; ++i) {
        CCoord y;
        if (displayMode == kWaveform) {
            // Sixteen table entries per pixel, so the 1024-entry wave spans 64 pixels and then
            // repeats, at three quarters of half the height.
            const float w = waveform[(16 * i) % kWaveformSize];
            y = T + static_cast<int32_t>(H / 2. - H * w * 0.5 * 0.75);
        } else {
            // Stretches or squeezes the ring to the width: with W = 256, every eighth entry is
            // drawn.
            const float r = ring[(static_cast<int64_t>(i) * kRingSize) / W];
            y = T + static_cast<float>(H / 2) - static_cast<float>(H) * r * 0.5f;
        }
        path->addLine(CPoint(x0 + i, y));
    }
    context->setFrameColor(traceColor);
    context->setLineWidth(2);
    context->drawGraphicsPath(path, CDrawContext::kPathStroked);
}

void Oscilloscope::draw(CDrawContext* context)
{
    const auto x0 = static_cast<int32_t>(size.left);
    const auto W = static_cast<int32_t>(size.getWidth());
    const auto H = static_cast<int32_t>(size.getHeight());

    context->setFillColor(CColor(0, 0, 0, 255));
    context->drawRect(size, kDrawFilled);
    context->setDrawMode(kAntiAliasing);
    context->setLineWidth(1);
    if (displayMode == kScope)
        drawScope(context, x0, W, H);
    else if ((displayMode == kWaveform || displayMode == kScope2) && W > 0)
        drawLine(context, x0, W, H);
    setDirty(false);
}
