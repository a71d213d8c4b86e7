// Step and pattern editing: each action of the step columns and the pattern
// tools becomes one message to the processor. The processor changes its
// pattern and answers with "PatternData", which redraws the grid; the only
// local change is keeping one column's note and octave boxes consistent
// while the user drags them.
#include "editor/tarvexeditor.h"

#include "controls/fader.h"
#include "controls/notebox.h"
#include "controls/pushbutton.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kNoteMax = 59;
constexpr int32_t kOctaveMax = 4;
constexpr int32_t kParamSyncType = 26;

// {int32 step, int32 note}
struct StepNote {
    int32_t step;
    int32_t note;
};
static_assert(sizeof(StepNote) == 8);

// {int32 step, byte state, three bytes 0}
struct StepFlag {
    int32_t step;
    uint8_t state;
    uint8_t zero[3];
};
static_assert(sizeof(StepFlag) == 8);

// {int32 kind, int32 step, float value}; the receiver tells the three apart by key.
struct StepFine {
    int32_t kind;
    int32_t step;
    float value;
};
static_assert(sizeof(StepFine) == 12);

void redrawIfChanged(StepPitchBox* box, int32_t before)
{
    if (box->value != before)
        box->invalid();
}

} // namespace

// ---- senders ---------------------------------------------------------------------

void TarvexEditor::sendFloatCommand(const std::string& key)
{
    pluginLink.sendFloatMessage(key, 1.0f);
}

void TarvexEditor::sendPatternCommand(const char* key)
{
    pluginLink.sendIntMessage(key, importTargetSlot);
}

// ---- step columns ----------------------------------------------------------------

void TarvexEditor::setStepFlagsDimmed(int32_t column, bool dimmed)
{
    auto dim = [dimmed](auto* view) {
        if (view && view->dimmed != dimmed) {
            view->dimmed = dimmed;
            view->invalid();
        }
    };
    dim(noteBoxes[column]);
    dim(octaveBoxes[column]);
    dim(slideButtons[column]);
    dim(accentButtons[column]);
}

void TarvexEditor::onNoteboxChanged(int32_t column, int32_t value)
{
    if (column < 0 || column >= kStepColumns || !noteBoxes[column])
        return;
    const int32_t step = shownPage * kStepColumns + column;
    // A rest keeps its note in the box only, until it is switched on.
    if (stepButtons[column] && stepButtons[column]->isOn()) {
        const StepNote m{step, value + 1};
        pluginLink.sendBinaryMessage("SetNote", &m, sizeof m);
    }
    OctaveBox* octave = octaveBoxes[column];
    const int32_t o = noteBoxes[column]->value / 12;
    if (octave && o != octave->value && o >= 0 && o <= kOctaveMax) {
        octave->setValue(o);
        octave->invalid();
    }
}

void TarvexEditor::onOctaveChanged(int32_t column, int32_t octave)
{
    if (column < 0 || column >= kStepColumns || !noteBoxes[column] || !octaveBoxes[column])
        return;
    Notebox* note = noteBoxes[column];
    const int32_t v = note->value;
    int32_t n = v;
    if (octave < v / 12)
        n = v - 12;
    else if (octave > v / 12)
        n = v + 12;
    if (n < 0 || n > kNoteMax) {
        // The note cannot move there: the octave box goes back to the
        // octave of the note it still shows.
        OctaveBox* box = octaveBoxes[column];
        const int32_t before = box->value;
        box->setValue(v / 12);
        if (box->value != before)
            box->invalid();
        return;
    }
    const int32_t before = note->value;
    note->setValue(n);
    note->blank = false;
    redrawIfChanged(note, before);
    if (stepButtons[column] && stepButtons[column]->isOn()) {
        const StepNote m{shownPage * kStepColumns + column, n + 1};
        pluginLink.sendBinaryMessage("SetNote", &m, sizeof m);
    }
}

void TarvexEditor::onStepButton(int32_t column, float value)
{
    if (column < 0 || column >= kStepColumns)
        return;
    const int32_t step = shownPage * kStepColumns + column;
    if (value == 0.f) {
        setStepFlagsDimmed(column, true);
        const StepNote m{step, 0};
        pluginLink.sendBinaryMessage("SetStep", &m, sizeof m);
        return;
    }
    // A rest switched on again takes the note its box still shows.
    Notebox* note = noteBoxes[column];
    const int32_t n = note ? note->value : 24;
    if (note) {
        note->setValue(n);
        note->blank = false;
    }
    setStepFlagsDimmed(column, false);
    const StepNote m{step, n + 1};
    pluginLink.sendBinaryMessage("SetStep", &m, sizeof m);
}

void TarvexEditor::onSlideButton(int32_t column, float value)
{
    const StepFlag m{shownPage * kStepColumns + column, static_cast<uint8_t>(value != 0.f ? 1 : 0), {0, 0, 0}};
    pluginLink.sendBinaryMessage("SetSlide", &m, sizeof m);
}

void TarvexEditor::onAccentButton(int32_t column, float value)
{
    const StepFlag m{shownPage * kStepColumns + column, static_cast<uint8_t>(value != 0.f ? 1 : 0), {0, 0, 0}};
    pluginLink.sendBinaryMessage("SetAccent", &m, sizeof m);
}

void TarvexEditor::onFineTimeFader(Fader2* fader)
{
    if (!fader)
        return;
    const StepFine m{1, shownPage * kStepColumns + fader->getTag(), fader->getValue()};
    pluginLink.sendBinaryMessage("SetFineTime", &m, sizeof m);
}

void TarvexEditor::onFineTuneFader(Fader2* fader)
{
    if (!fader)
        return;
    const StepFine m{0, shownPage * kStepColumns + fader->getTag(), fader->getValue()};
    pluginLink.sendBinaryMessage("SetFineTune", &m, sizeof m);
}

void TarvexEditor::onPanFader(Fader2* fader)
{
    if (!fader)
        return;
    const StepFine m{2, shownPage * kStepColumns + fader->getTag(), fader->getValue()};
    pluginLink.sendBinaryMessage("SetPan", &m, sizeof m);
}

void TarvexEditor::shiftNoteGroup(int32_t direction)
{
    // The steps of the shown page that the pattern holds: the boxes up to
    // the first disabled one.
    int32_t k = 0;
    while (k < kStepColumns && noteBoxes[k] && !noteBoxes[k]->disabled)
        ++k;
    if (k == 0)
        return;
    int32_t lo = kNoteMax, hi = 0;
    for (int32_t j = 0; j < k; ++j) {
        lo = std::min(lo, noteBoxes[j]->value);
        hi = std::max(hi, noteBoxes[j]->value);
    }
    if (lo + direction < 0 || hi + direction > kNoteMax)
        return;
    // The boxes keep their values: the processor's answer redraws them.
    for (int32_t j = 0; j < k; ++j)
        onNoteboxChanged(j, noteBoxes[j]->value + direction);
}

// ---- pattern tools ---------------------------------------------------------------

void TarvexEditor::onClearButton() { sendPatternCommand("clear"); }
void TarvexEditor::onRandomButton() { sendPatternCommand("random"); }
void TarvexEditor::onRandomNextPattern() { pluginLink.sendIntMessage("randomnextpattern", 1); }
void TarvexEditor::onCopyButton() { sendPatternCommand("copy"); }
void TarvexEditor::onPasteButton() { sendPatternCommand("paste"); }
void TarvexEditor::onTransposeDown() { sendPatternCommand("transposedown"); }
void TarvexEditor::onTransposeUp() { sendPatternCommand("transposeup"); }
void TarvexEditor::onShiftLeft() { sendPatternCommand("shiftleft"); }
void TarvexEditor::onShiftRight() { sendPatternCommand("shiftright"); }
void TarvexEditor::onShiftSlideLeft() { sendPatternCommand("shiftslideleft"); }
void TarvexEditor::onShiftSlideRight() { sendPatternCommand("shiftslideright"); }
void TarvexEditor::onShiftAccentLeft() { sendPatternCommand("shiftaccentleft"); }
void TarvexEditor::onShiftAccentRight() { sendPatternCommand("shiftaccentright"); }
void TarvexEditor::onShiftNoteLeft() { sendPatternCommand("shiftnoteleft"); }
void TarvexEditor::onShiftNoteRight() { sendPatternCommand("shiftnoteright"); }

void TarvexEditor::onRandomAccent() { sendFloatCommand("RandomAccent"); }
void TarvexEditor::onClearAccent() { sendFloatCommand("ClearAccent"); }
void TarvexEditor::onRandomSlide() { sendFloatCommand("RandomSlide"); }
void TarvexEditor::onClearSlide() { sendFloatCommand("ClearSlide"); }
void TarvexEditor::onRandomNote() { sendFloatCommand("RandomNote"); }
void TarvexEditor::onClearNote() { sendFloatCommand("ClearNote"); }
void TarvexEditor::onRandomOctave() { sendFloatCommand("RandomOctave"); }
void TarvexEditor::onClearOctave() { sendFloatCommand("ClearOctave"); }
void TarvexEditor::onRandomStep() { sendFloatCommand("RandomStep"); }
void TarvexEditor::onClearStep() { sendFloatCommand("ClearStep"); }
void TarvexEditor::onRandomFineTune() { sendFloatCommand("RandomFineTune"); }
void TarvexEditor::onClearFineTune() { sendFloatCommand("ClearFineTune"); }
void TarvexEditor::onRandomFineTime() { sendFloatCommand("RandomFineTime"); }
void TarvexEditor::onClearFineTime() { sendFloatCommand("ClearFineTime"); }
void TarvexEditor::onRandomPan() { sendFloatCommand("RandomPan"); }
void TarvexEditor::onClearPan() { sendFloatCommand("ClearPan"); }

// ---- transport -------------------------------------------------------------------

namespace {
// The internal sequencer runs only in sync type Internal (1 of 0..3).
bool internalSync(const PluginLink& link)
{
    return static_cast<int32_t>(link.getParameter(kParamSyncType) * 3) == 1;
}
} // namespace

void TarvexEditor::onPlayButton(int32_t)
{
    if (!internalSync(pluginLink))
        return;
    sendFloatCommand("play");
    if (playButton)
        playButton->setValue(1.f);
    // The shown page follows the playing step from now on.
    if (!editMode)
        for (PushButton* b : pageButtons)
            if (b)
                b->setDisabled(true);
}

void TarvexEditor::onStopButton(int32_t)
{
    if (!internalSync(pluginLink))
        return;
    sendFloatCommand("stop");
    if (playButton)
        playButton->setValue(0.f);
}
