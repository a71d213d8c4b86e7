/*
 * Builds a read-only chart of twenty labelled controller numbers. Each row of the fixed kRows
 * table gets a text label and a disabled SpinBox, laid out in two columns of ten. The container
 * keeps plain pointers to the boxes for getSpinBox, and the views themselves are added to the
 * container.
 */
#include "controls/midiassigncontainer.h"

#include "controls/spinbox.h"
#include "platform/gui/ctextlabel.h"

using namespace VSTGUI;

const std::array<MidiAssignContainer::Row, MidiAssignContainer::kRowCount> MidiAssignContainer::kRows = {{
    {"VOLUME", 7},         {"TUNE", 20},          {"CUTOFF", 21},         {"RESONANCE", 22},
    {"MOD. ENV.", 23},     {"DECAY", 24},         {"ACCENT", 25},         {"GATE", 26},
    {"GROOVE", 27},        {"WAVEFORM", 28},      {"DISTO ON/OFF", 29},   {"DISTO PARAM1", 30},
    {"DISTO PARAM2", 31},  {"DELAY ON/OFF", 102}, {"DELAY VOL", 103},     {"DLY TIME", 104},
    {"DLY FEEDBACK", 105}, {"DLY FILTER", 106},   {"DLY PING PONG", 107}, {"DLY SYNC", 108},
}};

MidiAssignContainer::MidiAssignContainer(const CRect& size) : CViewContainer(size)
{
    setTransparency(true);
    for (int32_t i = 0; i < kRowCount; ++i) {
        CRect labelRect, boxRect;
        // Rows 0..9 fill the left column and rows 10..19 the right, at a 20-pixel pitch. Row 12,
        // for example, is the right column's third row, with its box at 262..310 and y 42..62.
        if (i < 10) {
            labelRect = CRect(2, 20 * i, 182, 20 * i + 24);
            boxRect = CRect(100, 20 * i, 148, 20 * i + 20);
        } else {
            const int32_t j = i - 10;
            labelRect = CRect(164, 2 + 20 * j, 344, 26 + 20 * j);
            boxRect = CRect(262, 2 + 20 * j, 310, 22 + 20 * j);
        }
        const Row& row = kRows[static_cast<size_t>(i)];
        auto* label = new CTextLabel(labelRect, row.label);
        label->setTransparency(true);
        label->setHoriAlign(kLeftText);
        addView(label);

        auto* box = new SpinBox(boxRect, nullptr, 0);
        box->setMin(0);
        // On a 0..128 scale, controller 7 is stored as 7/128.
        box->setMaxInt(128);
        // Shown while the box is still enabled; a disabled box ignores setValue.
        box->setValue(static_cast<float>(row.controller) / 128.f);
        box->setFontColor(CColor(0, 0, 255, 255));
        box->setEnabled(false);
        spinBoxes[static_cast<size_t>(i)] = box;
        addView(box);
    }
}

MidiAssignContainer::~MidiAssignContainer() = default;
