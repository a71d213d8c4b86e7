// The column of eleven check boxes that choose what the random generator
// changes. Box i shows bit i of the random-target mask; a click changes that
// bit and hands the new mask to the editor through the flags callback.
#pragma once

#include "controls/controlbase.h"
#include "platform/gui/ccheckbox.h"
#include "platform/gui/cviewcontainer.h"

#include <array>
#include <cstdint>

class RandomFlagContainer : public VSTGUI::CViewContainer, public VSTGUI::IControlListener {
public:
    static constexpr int32_t kBoxCount = 11;
    // Captions of bits 0..10.
    static const std::array<const char*, kBoxCount> kCaptions;

    RandomFlagContainer(const VSTGUI::CRect& size, TarvexEditor* owner);
    ~RandomFlagContainer() override;

    using FlagsCallback = EditorCallback<int32_t>;
    void setFlagsCallback(FlagsCallback cb) { flagsCallback = std::move(cb); }

    // Checks box i when bit i of `mask` is set (shows only, reports nothing)
    // and keeps the whole mask, bits above 10 included.
    virtual void setFlags(int32_t mask);
    int32_t getFlags() const { return flags; }

    VSTGUI::CCheckBox* getBox(int32_t bit) const
    {
        return bit >= 0 && bit < kBoxCount ? boxes[static_cast<size_t>(bit)] : nullptr;
    }

    // A box was clicked: its bit follows the box and the callback gets the mask.
    void valueChanged(VSTGUI::CControl* control) override;

protected:
    std::array<VSTGUI::CCheckBox*, kBoxCount> boxes{};
    int32_t flags = 0;
    FlagsCallback flagsCallback;
    TarvexEditor* owner = nullptr;
};
