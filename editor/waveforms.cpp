// The 32 oscillator waves as the editor shows them: their names, their
// pictures in the waveform pop-up menu, and the two wave messages (the
// oscilloscope's wave view and the import of a WAV file as a wave).
#include "editor/tarvexeditor.h"

#include "engine/voice/wavetable.h"
#include "platform/gui/cgraphicspath.h"
#include "platform/gui/coffscreencontext.h"
#include "platform/gui/coptionmenu.h"
#include "platform/gui/cviewcontainer.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace VSTGUI;

namespace {

constexpr int32_t kWaveformMenuTag = 16420;
// The normalized value of this parameter picks the checked entry of the waveform menu.
constexpr int32_t kParamWaveform = 45;
constexpr int32_t kWaveCount = 32;

const char* const kWaveNames[kWaveCount] = {
    "QV2 SAW",    "QV2 SQUARE",   "TB SAW",       "TB SQUARE",  "SOFT SAW",     "TB SQUARE2",  "FILTSAW",
    "HARDBASS",   "BASS X",       "FILTSQUARE",   "SIN SQUARE", "PURE SQUARE",  "BELL SAW",    "NOIZ SQUARE",
    "WOOD SAW",   "ROCKET",       "SAW SQUARE",   "BASE69",     "PULSAW",       "SCIFI SQUARE", "WHISTLE",
    "BROKEN",     "ALIEN",        "CHIP SQUARE",  "TRACKER",    "ROUNDSQUARE",  "SAW IN A CAN", "SPRING",
    "CHASE",      "OGGY SAW",     "TECH SQUARE",  "TRANCER",
};

// Compilation stops if the engine's wave count or wave length changes. The icon sampling below
// relies on 1024 samples per wave.
static_assert(tvk3::voice::kWaveCount == kWaveCount && tvk3::voice::kWaveLength == 1024,
              "the wave entries hold the engine's waves");

} // namespace

const char* TarvexEditor::waveName(int32_t index)
{
    // Any index outside 0 to 31 gives an empty name instead of reading past the table.
    return index >= 0 && index < kWaveCount ? kWaveNames[index] : "";
}

void TarvexEditor::loadWaveNames()
{
    // The same reader the engine fills its wave slots with. All or nothing:
    // without a whole table the entries stay as they are.
    std::vector<float> samples(static_cast<size_t>(kWaveCount) * tvk3::voice::kWaveLength);
    // Wave i lands at offset i x 1024 in the scratch vector. The first failed read returns before
    // the second loop touches any entry.
    for (int32_t i = 0; i < kWaveCount; ++i)
        if (!tvk3::voice::readWavetableWave(i, samples.data() + i * tvk3::voice::kWaveLength))
            return;
    for (int32_t i = 0; i < kWaveCount; ++i) {
        WaveDisplayEntry& entry = waveEntries[static_cast<size_t>(i)];
        entry.waveIndex = i;
        entry.name = kWaveNames[i];
        std::copy_n(samples.data() + i * tvk3::voice::kWaveLength, tvk3::voice::kWaveLength, entry.samples);
    }
}

// Returns a 32 x 32 icon of the wave drawn on black. The bitmap carries a reference that the
// caller drops with forget(), and the result is null when no offscreen context can be made.
CBitmap* TarvexEditor::drawWaveIcon(const WaveDisplayEntry& entry)
{
    auto context = COffscreenContext::create(CPoint(32, 32), 1.0);
    if (!context)
        return nullptr;
    context->beginDraw();
    context->setFillColor(CColor(0, 0, 0, 255));
    context->drawRect(CRect(0, 0, 32, 32), kDrawFilled);
    context->setDrawMode(kAntiAliasing);
    auto path = owned(context->createGraphicsPath());
    if (path) {
        // One point per pixel column, every 32nd sample: y = 16 + 12 x sample,
        // downward.
        path->beginSubpath(CPoint(0, 16));
        for (int32_t x = 0; x < 32; ++x) {
            // x runs from 0 to 31, so the index runs 0, 32, ... 992 and the modulo never wraps.
            const float sample = entry.samples[(x * 32) % 1024];
            // Sample 1 maps to y 28, sample -0.5 to y 10 and sample 0 to the middle line, 16.
            // trunc rounds toward zero.
            path->addLine(CPoint(x, std::trunc(sample * 32.f * 0.5f * 0.75f + 16.f)));
        }
        context->setFrameColor(CColor(0, 255, 0, 255));
        context->setLineWidth(1.0);
        context->drawGraphicsPath(path, CDrawContext::kPathStroked);
    }
    context->endDraw();
    CBitmap* bitmap = context->getBitmap();
    // The bitmap belongs to the context, which goes away on return. This extra reference keeps the
    // bitmap alive for the caller.
    if (bitmap)
        bitmap->remember();
    return bitmap;
}

void TarvexEditor::createWaveformMenu()
{
    waveformMenu = new COptionMenu(CRect(0, 0, 200, 2), this, kWaveformMenuTag, nullptr, nullptr, 0);
    waveformMenu->setStyle(kCheckStyle);
    waveformMenu->setTransparency(true);
    // Sixteen rows per column lay the 32 entries out in two columns.
    waveformMenu->setNbItemsPerColumn(16);
    for (const WaveDisplayEntry& entry : waveEntries) {
        CBitmap* icon = drawWaveIcon(entry);
        waveformMenu->addEntry(new CMenuItem(entry.name.c_str(), nullptr, 0, icon));
        // The menu item keeps its own reference to the icon, so the one from drawWaveIcon is
        // dropped here. A null icon leaves an entry with only its name.
        if (icon)
            icon->forget();
    }
    waveformMenu->setValueNormalized(static_cast<float>(pluginLink.getParameter(kParamWaveform)));
    waveformMenu->checkEntry(waveformMenu->getCurrentIndex(), true);
    waveformMenu->setVisible(false);
    mainView->addView(waveformMenu);
}

void TarvexEditor::requestWaveform()
{
    pluginLink.sendFloatMessage("getwaveform", 1.0f);
}

void TarvexEditor::sendImportWavetable(const std::string& path)
{
    // The path's bytes are sent without a trailing zero, so the receiver has only the length to
    // find where the text ends.
    pluginLink.sendBinaryMessage("ImportWavtable", path.data(), static_cast<uint32_t>(path.size()));
}
