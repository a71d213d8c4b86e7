/*
 * Stacks eleven captioned check boxes at a 20-pixel pitch. Each box is tagged with its bit number
 * and reports to the container itself, which keeps the random-target mask in step with the boxes
 * and passes every change on to the editor.
 */
#include "controls/randomflagcontainer.h"

using namespace VSTGUI;

const std::array<const char*, RandomFlagContainer::kBoxCount> RandomFlagContainer::kCaptions = {
    "NOTES", "SLIDES", "ACCENTS", "FINETUNE", "FINETIME", "PAN", "PARAMETERS", "DISTORTION", "DELAY", "SCALE", "NB STEP"};

RandomFlagContainer::RandomFlagContainer(const CRect& size, TarvexEditor* owner) : CViewContainer(size), owner(owner)
{
    setTransparency(true);
    for (int32_t i = 0; i < kBoxCount; ++i) {
        auto* box = new CCheckBox(CRect(2, 20 * i, 158, 20 * i + 20), this, i, kCaptions[static_cast<size_t>(i)]);
        box->setCheckMarkColor(CColor(0, 0, 255, 255));
        boxes[static_cast<size_t>(i)] = box;
        addView(box);
    }
}

RandomFlagContainer::~RandomFlagContainer() = default;

void RandomFlagContainer::setFlags(int32_t mask)
{
    for (int32_t i = 0; i < kBoxCount; ++i)
        boxes[static_cast<size_t>(i)]->setValue((mask >> i) & 1 ? 1.f : 0.f);
    flags = mask;
    invalid();
}

// Without a callback a click is not even stored in flags, and tags outside 0..10 are ignored. Only
// the clicked bit changes, so high bits kept by setFlags survive: mask 0x803 with box 1 unchecked
// becomes 0x801.
void RandomFlagContainer::valueChanged(CControl* control)
{
    if (!control || !flagsCallback)
        return;
    const int32_t bit = control->getTag();
    if (bit < 0 || bit >= kBoxCount)
        return;
    const uint32_t mask = 1u << bit;
    uint32_t f = static_cast<uint32_t>(flags);
    f = control->getValue() == 0.f ? (f & ~mask) : (f | mask);
    flags = static_cast<int32_t>(f);
    flagsCallback(owner, flags);
}
