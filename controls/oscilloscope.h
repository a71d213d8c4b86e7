// The small display of the main panel that shows the output signal or the
// oscillator's wave, in one of three display modes:
//  - scope (0): a scrolling envelope, one column per 88 incoming samples,
//    each column the minimum and maximum of its samples, drawn as bars or,
//    with smoothing, as a symmetric outline;
//  - waveform (1): the 1024-sample wave written by the controller, drawn as
//    a line that repeats every 64 pixels;
//  - scope2 (2): the latest samples held in a 2048-entry ring, drawn as a
//    line across the view.
// The controller feeds it the processor's signed 8-bit scope bytes through
// addSamples and writes the wave into `waveform`; the editor sets
// `displayMode` from the display-mode menu. It never reports anything.
#pragma once

#include "controls/controlbase.h"

#include "platform/gui/cview.h"

#include <cstdint>
#include <vector>

class Oscilloscope : public VSTGUI::CView {
public:
    static constexpr int32_t kWaveformSize = 1024;
    static constexpr int32_t kRingSize = 2048;
    static constexpr int32_t kColumnCapacity = 1600;
    static constexpr int32_t kSamplesPerColumn = 88;

    enum DisplayMode : int32_t { kScope = 0, kWaveform = 1, kScope2 = 2 };

    explicit Oscilloscope(const VSTGUI::CRect& size);
    Oscilloscope(const Oscilloscope& other);
    ~Oscilloscope() override;

    // Takes `count` signed 8-bit samples: into the ring (scope2 mode only) and
    // into the columns (always), then redraws.
    virtual void addSamples(const int8_t* samples, int32_t count);

    // Trace style from a normalised value: by int(2x), 0 or 1 plain bars,
    // 2 smoothed outline; both restart the columns at the left edge. Other
    // values change nothing.
    void setMode(float x);

    // The trace colour (the name matches the text displays' setter, which
    // the skin code calls on both).
    void setTextColor(const VSTGUI::CColor& c) { traceColor = c; }
    const VSTGUI::CColor& getTraceColor() const { return traceColor; }

    // CView
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CView* newCopy() const override { return new Oscilloscope(*this); }

    // Read by the tests and the editor.
    int32_t getWriteColumn() const { return writeColumn; }
    int32_t getColumnWidth() const { return columnWidth; }
    bool isSmoothing() const { return smoothing; }
    int32_t getSampleCount() const { return sampleCount; }
    float getColumnMinimum() const { return columnMinimum; }
    float getColumnMaximum() const { return columnMaximum; }
    float getMinimum(int32_t column) const { return minima[static_cast<size_t>(column)]; }
    float getMaximum(int32_t column) const { return maxima[static_cast<size_t>(column)]; }
    float getRing(int32_t index) const { return ring[index]; }
    int32_t getRingIndex() const { return ringIndex; }

    // Written directly by the editor (display mode) and the controller (wave).
    int32_t displayMode{kScope};
    float waveform[kWaveformSize] = {};

private:
    // Stores the finished column and starts the next one.
    void finishColumn();
    // The columns that fit the view now, limited to the capacity.
    int32_t visibleColumns() const;
    void drawScope(VSTGUI::CDrawContext* context, int32_t x0, int32_t W, int32_t H) const;
    void drawLine(VSTGUI::CDrawContext* context, int32_t x0, int32_t W, int32_t H) const;

    float columnMaximum{0.f};
    float columnMinimum{0.f};
    std::vector<float> minima;
    std::vector<float> maxima;
    int32_t writeColumn{0};
    int32_t samplesPerColumn{kSamplesPerColumn};
    int32_t sampleCount{0};
    int32_t columnWidth{9};
    VSTGUI::CColor traceColor{12, 255, 4, 255};
    bool smoothing{false};
    float minK;
    float minOneMinusK;
    float smoothedMinimum{0.f};
    float maxK;
    float maxOneMinusK;
    float smoothedMaximum{0.f};
    float ring[kRingSize] = {};
    int32_t ringIndex{0};
};
