// The MIDI chart of the settings page: the twenty controls that answer MIDI
// continuous controllers, each with its controller number in a disabled spin
// box (a chart only: no listener, no tag, no mouse).
#pragma once

#include "platform/gui/cviewcontainer.h"
#include "platform/gui/ccontrol.h"

#include <array>
#include <cstdint>

class SpinBox;

class MidiAssignContainer : public VSTGUI::CViewContainer, public VSTGUI::IControlListener {
public:
    struct Row {
        const char* label;
        int32_t controller;
    };
    static constexpr int32_t kRowCount = 20;
    static const std::array<Row, kRowCount> kRows;

    explicit MidiAssignContainer(const VSTGUI::CRect& size);
    ~MidiAssignContainer() override;

    void valueChanged(VSTGUI::CControl*) override {}

    SpinBox* getSpinBox(int32_t row) const
    {
        return row >= 0 && row < kRowCount ? spinBoxes[static_cast<size_t>(row)] : nullptr;
    }

private:
    std::array<SpinBox*, kRowCount> spinBoxes{};
};
