// The step grid: the 16 step columns and the pattern tools under them, and
// their refresh from the processor's "PatternData" block.
//
// The grid shows one page of 16 steps. It is never edited locally and then
// trusted: every action is a message to the processor (stepactions.cpp), and
// the columns are set only from the block the processor sends back.
#include "editor/tarvexeditor.h"

#include "controls/fader.h"
#include "controls/notebox.h"
#include "controls/patternselector.h"
#include "controls/pushbutton.h"
#include "controls/skinbitmap.h"
#include "controls/spinbox.h"
#include "controls/switch2.h"
#include "controls/textdisplays.h"
#include "engine/stepcount.h"
#include "plugin/records.h"
#include "platform/gui/cviewcontainer.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace VSTGUI;

namespace {

constexpr int32_t kParamStepCount = 10;
constexpr int32_t kParamSeqSpeed = 84;
constexpr int32_t kParamReversePattern = 88;
constexpr int32_t kParamPatternTrigger = 14;

const CColor kTransparent(255, 255, 255, 0);
const CColor kWhite(255, 255, 255, 255);
const CColor kSpinBoxGrey(106, 108, 110, 255);

// The grid is not evenly spaced: accent and slide buttons, and the note and
// octave boxes, of the first columns sit two pixels further right.
CCoord accentLeft(int32_t i) { return i <= 4 ? 70 + 32 * i : 68 + 32 * i; }
CCoord boxLeft(int32_t i) { return i <= 1 ? 66 + 32 * i : 64 + 32 * i; }
CCoord columnLeft(int32_t i) { return 62 + 32 * i; }

// One skin bitmap with its 1.5x and 2x files, for a grid built on its own
// (the window's build hands over its loaded set).
SharedPointer<CBitmap> loadGridBitmap(const std::string& folder, const std::string& baseName)
{
    return owned(static_cast<CBitmap*>(loadSkinBitmap(folder, baseName, SkinNameStyle::kInfix)));
}

} // namespace

// Ties the grid's views to the editor that built them: the page buttons share
// their radio group (it lives as long as any of them), and the page indicator
// tells the editor to forget the grid when the window's views go away. The
// editor holds the anchor; a view outliving the editor finds it expired.
struct StepGridAnchor {
    TarvexEditor* editor = nullptr;
};

namespace {

class PageButton : public PushButton {
public:
    PageButton(const CRect& size, TarvexEditor* editor, int32_t id, std::shared_ptr<RadioGroup> group)
        : PushButton(size, editor, id), group(std::move(group))
    {
        setRadioGroup(this->group.get());
    }
    // Leaves the group while it is certainly alive.
    ~PageButton() override { setRadioGroup(nullptr); }

private:
    std::shared_ptr<RadioGroup> group;
};

class PageIndicator : public Switch2 {
public:
    PageIndicator(const CRect& size, std::weak_ptr<StepGridAnchor> anchor)
        : Switch2(size, nullptr, -1, TarvexEditor::kStepPages, Switch2::kVertical), anchor(std::move(anchor))
    {
    }
    ~PageIndicator() override
    {
        if (auto a = anchor.lock(); a && a->editor)
            a->editor->forgetStepGrid();
    }

private:
    std::weak_ptr<StepGridAnchor> anchor;
};

} // namespace

void TarvexEditor::forgetStepGrid()
{
    // The spin boxes show parameters: out of the control table too (only
    // their addresses are compared).
    forgetControl(stepCountBox);
    forgetControl(seqSpeedBox);
    accentButtons.fill(nullptr);
    slideButtons.fill(nullptr);
    noteBoxes.fill(nullptr);
    octaveBoxes.fill(nullptr);
    stepButtons.fill(nullptr);
    fineTuneFaders.fill(nullptr);
    fineTimeFaders.fill(nullptr);
    panFaders.fill(nullptr);
    pageButtons.fill(nullptr);
    rowRandomButtons.fill(nullptr);
    rowClearButtons.fill(nullptr);
    pageIndicator = nullptr;
    editButton = nullptr;
    stepCountBox = nullptr;
    seqSpeedBox = nullptr;
    clearButton = randomButton = copyButton = pasteButton = nullptr;
    importButton = exportButton = nullptr;
    transposeDownButton = transposeUpButton = shiftLeftButton = shiftRightButton = nullptr;
}

void TarvexEditor::buildStepGrid()
{
    if (!mainView)
        return;
    forgetStepGrid();
    stepGridAnchor = std::make_shared<StepGridAnchor>();
    stepGridAnchor->editor = this;

    const std::string folder = getSkinFolder();
    auto bitmap = [this, &folder](const std::string& name) -> SharedPointer<CBitmap> {
        if (CBitmap* loaded = skinBitmap(name))
            return loaded;
        return loadGridBitmap(folder, name);
    };
    auto add = [this](CView* view) { mainView->addView(view); };

    // A toggle button of a step column, reporting (column, state).
    auto columnButton = [&](const CRect& r, const std::string& name, int32_t i, int32_t frames,
                            void (TarvexEditor::*action)(int32_t, float)) {
        auto* b = new PushButton(r, this, i);
        b->setBitmap(bitmap(name), frames);
        b->setToggleMode();
        b->setPressCallback(action);
        add(b);
        return b;
    };
    for (int32_t i = 0; i < kStepColumns; ++i)
        slideButtons[i] = columnButton(CRect(accentLeft(i), 266, accentLeft(i) + 20, 284),
                                       "slide" + std::to_string(i + 1), i, 3, &TarvexEditor::onSlideButton);
    for (int32_t i = 0; i < kStepColumns; ++i)
        accentButtons[i] = columnButton(CRect(accentLeft(i), 244, accentLeft(i) + 20, 262),
                                        "accent" + std::to_string(i + 1), i, 3, &TarvexEditor::onAccentButton);
    for (int32_t i = 0; i < kStepColumns; ++i) {
        auto* box = new Notebox(CRect(boxLeft(i), 292, boxLeft(i) + 26, 308), this, i);
        box->setFont(ControlFonts::tahoma14Bold());
        box->setBackColor(kTransparent);
        box->setFrameColor(kTransparent);
        box->setFontColor(kWhite);
        box->setNoteCallback(&TarvexEditor::onNoteboxChanged);
        box->setCtrlDragCallback(&TarvexEditor::shiftNoteGroup);
        add(box);
        noteBoxes[i] = box;
    }
    for (int32_t i = 0; i < kStepColumns; ++i) {
        auto* box = new OctaveBox(CRect(boxLeft(i), 314, boxLeft(i) + 26, 332), this, i);
        box->setFont(ControlFonts::impact12());
        box->setFontColor(kWhite);
        box->setBackColor(kTransparent);
        box->setFrameColor(kTransparent);
        box->setOctaveCallback(&TarvexEditor::onOctaveChanged);
        add(box);
        octaveBoxes[i] = box;
    }
    for (int32_t i = 0; i < kStepColumns; ++i)
        stepButtons[i] = columnButton(CRect(columnLeft(i), 336, columnLeft(i) + 32, 372),
                                      "step" + std::to_string(i + 1), i, 4, &TarvexEditor::onStepButton);

    // The faders' tags are their columns, not parameter ids: they stay out of
    // the control table and report through their change callbacks.
    auto faderRow = [&](std::array<Fader2*, kStepColumns>& row, CCoord top, const char* name,
                        void (TarvexEditor::*action)(Fader2*)) {
        for (int32_t i = 0; i < kStepColumns; ++i) {
            auto* f = new Fader2(CRect(columnLeft(i), top, columnLeft(i) + 32, top + 10), this, i);
            f->setBitmap(bitmap(name + std::to_string(i + 1)), 32);
            f->setChangeCallback(action);
            add(f);
            row[i] = f;
        }
    };
    faderRow(fineTuneFaders, 372, "finetune", &TarvexEditor::onFineTuneFader);
    faderRow(fineTimeFaders, 382, "finetime", &TarvexEditor::onFineTimeFader);
    faderRow(panFaders, 392, "pan", &TarvexEditor::onPanFader);

    // Momentary tool buttons of three sub-images; a plain click acts.
    auto tool = [&](const CRect& r, const char* name, void (TarvexEditor::*click)()) {
        auto* b = new PushButton(r, this, 0);
        b->setBitmap(bitmap(name), 3);
        if (click)
            b->setClickCallback([click](TarvexEditor& e, int32_t) { (e.*click)(); });
        add(b);
        return b;
    };
    clearButton = tool(CRect(628, 408, 648, 428), "clear", &TarvexEditor::onClearButton);
    randomButton = tool(CRect(586, 408, 606, 428), "randomize", &TarvexEditor::onRandomButton);
    randomButton->setShiftClickCallback(&TarvexEditor::onRandomNextPattern);
    randomButton->setRightClickCallback([](TarvexEditor& e, int32_t, CPoint where) {
        if (e.randomButton && e.randomButton->getParentView())
            e.randomButton->getParentView()->localToFrame(where);
        e.popupRandomMenu(where);
    });
    copyButton = tool(CRect(212, 406, 232, 428), "push_copy", &TarvexEditor::onCopyButton);
    pasteButton = tool(CRect(252, 406, 272, 428), "push_paste", &TarvexEditor::onPasteButton);
    importButton = tool(CRect(318, 406, 338, 428), "push_import", &TarvexEditor::openImportDialog);
    exportButton = tool(CRect(362, 406, 382, 428), "push_export", &TarvexEditor::exportOwnPattern);

    auto group = std::make_shared<RadioGroup>();
    const CRect pageRects[kStepPages] = {CRect(16, 406, 36, 428), CRect(36, 406, 54, 428), CRect(54, 406, 72, 428),
                                         CRect(72, 406, 90, 428)};
    for (int32_t p = 0; p < kStepPages; ++p) {
        auto* b = new PageButton(pageRects[p], this, p, group);
        b->setBitmap(bitmap("steps" + std::to_string(p + 1)), 3);
        b->setToggleMode();
        b->setPressCallback(&TarvexEditor::onPageButton);
        add(b);
        pageButtons[p] = b;
    }
    pageButtons[0]->setValue(1.f);

    pageIndicator = new PageIndicator(CRect(18, 428, 92, 438), stepGridAnchor);
    pageIndicator->setBitmap(bitmap("stepper"));
    pageIndicator->disable();
    add(pageIndicator);

    editButton = new PushButton(CRect(94, 406, 116, 428), this, 0);
    editButton->setBitmap(bitmap("push_edit"), 3);
    editButton->setToggleMode();
    editButton->setPressCallback([](TarvexEditor& e, int32_t, float value) { e.onEditButton(value); });
    add(editButton);

    auto spinBox = [&](const CRect& r, int32_t tag, int32_t low, int32_t high, int32_t ctrlValue) {
        auto* box = new SpinBox(r, this, tag);
        box->setFont(ControlFonts::tahoma10());
        box->setMin(low);
        box->setMaxInt(high);
        box->setDefaultInt(ctrlValue);
        box->setBackColor(kTransparent);
        box->setFrameColor(kTransparent);
        box->setArrowColor(kTransparent);
        box->setFontColor(kSpinBoxGrey);
        box->setValue(static_cast<float>(pluginLink.getParameter(tag)));
        registerControl(box);
        add(box);
        return box;
    };
    stepCountBox = spinBox(CRect(130, 409, 162, 425), kParamStepCount, 1, 64, 16);
    seqSpeedBox = spinBox(CRect(168, 409, 200, 425), kParamSeqSpeed, 0, 6, 3);
    seqSpeedBox->setValueNames({"/4", "/2", "/1t", "x1", "x1t", "x2", "x4"});

    transposeDownButton = tool(CRect(510, 406, 530, 428), "push_transpose_down", &TarvexEditor::onTransposeDown);
    transposeUpButton = tool(CRect(532, 406, 552, 428), "push_transpose_up", &TarvexEditor::onTransposeUp);
    shiftLeftButton = tool(CRect(430, 406, 450, 428), "push_stepshift_left", &TarvexEditor::onShiftLeft);
    shiftLeftButton->setShiftClickCallback(&TarvexEditor::onShiftSlideLeft);
    shiftLeftButton->setCtrlClickCallback([](TarvexEditor& e, int32_t) { e.onShiftAccentLeft(); });
    shiftLeftButton->setAltClickCallback([](TarvexEditor& e, int32_t) { e.onShiftNoteLeft(); });
    shiftRightButton = tool(CRect(454, 406, 474, 428), "push_stepshift_right", &TarvexEditor::onShiftRight);
    shiftRightButton->setShiftClickCallback(&TarvexEditor::onShiftSlideRight);
    shiftRightButton->setCtrlClickCallback([](TarvexEditor& e, int32_t) { e.onShiftAccentRight(); });
    shiftRightButton->setAltClickCallback([](TarvexEditor& e, int32_t) { e.onShiftNoteRight(); });

    // Row tools: randomize at x 588 (fader rows 592), clear at x 628 (632).
    struct RowTool {
        StepRow row;
        bool random;
        CRect rect;
        const char* bitmap;
        void (TarvexEditor::*click)();
    };
    const RowTool rowTools[] = {
        {kRowFineTune, false, CRect(632, 374, 644, 384), "clear_finetune", &TarvexEditor::onClearFineTune},
        {kRowFineTime, false, CRect(632, 384, 644, 394), "clear_finetime", &TarvexEditor::onClearFineTime},
        {kRowPan, false, CRect(632, 394, 644, 404), "clear_pan", &TarvexEditor::onClearPan},
        {kRowFineTune, true, CRect(592, 374, 604, 384), "randomize_finetune", &TarvexEditor::onRandomFineTune},
        {kRowFineTime, true, CRect(592, 384, 604, 394), "randomize_finetime", &TarvexEditor::onRandomFineTime},
        {kRowPan, true, CRect(592, 394, 604, 404), "randomize_pan", &TarvexEditor::onRandomPan},
        {kRowAccent, true, CRect(588, 244, 608, 262), "randomize_accent", &TarvexEditor::onRandomAccent},
        {kRowSlide, true, CRect(588, 266, 608, 284), "randomize_slide", &TarvexEditor::onRandomSlide},
        {kRowNote, true, CRect(588, 292, 608, 310), "randomize_note", &TarvexEditor::onRandomNote},
        {kRowOctave, true, CRect(588, 314, 608, 332), "randomize_octave", &TarvexEditor::onRandomOctave},
        {kRowStep, true, CRect(588, 346, 608, 364), "randomize_step", &TarvexEditor::onRandomStep},
        {kRowAccent, false, CRect(628, 244, 648, 262), "clear_accent", &TarvexEditor::onClearAccent},
        {kRowSlide, false, CRect(628, 266, 648, 284), "clear_slide", &TarvexEditor::onClearSlide},
        {kRowNote, false, CRect(628, 292, 648, 310), "clear_note", &TarvexEditor::onClearNote},
        {kRowOctave, false, CRect(628, 314, 648, 332), "clear_octave", &TarvexEditor::onClearOctave},
        {kRowStep, false, CRect(628, 346, 648, 364), "clear_step", &TarvexEditor::onClearStep},
    };
    for (const RowTool& t : rowTools)
        (t.random ? rowRandomButtons : rowClearButtons)[t.row] = tool(t.rect, t.bitmap, t.click);
}

// ---- refresh from the processor's block -------------------------------------

namespace {

// Sets a flag of a view and redraws it when the flag changed.
template <typename View>
void setDimmed(View* v, bool state)
{
    if (v && v->dimmed != state) {
        v->dimmed = state;
        v->invalid();
    }
}

void setBlank(StepPitchBox* box, bool state)
{
    if (box && box->blank != state) {
        box->blank = state;
        box->invalid();
    }
}

// Shows `value` in a box (clamped to its range) and redraws it when it changed.
void showBoxValue(StepPitchBox* box, int32_t value)
{
    if (!box)
        return;
    const int32_t before = box->value;
    box->setValue(value);
    if (box->value != before)
        box->invalid();
}

} // namespace

void TarvexEditor::updateStepGrid(const uint8_t* data)
{
    if (!openFlag || !data || !stepButtons[0])
        return;
    // The block is read through a copy; its name is read to its first zero
    // within the name field.
    PatternDataBlock block;
    std::memcpy(&block, data, sizeof block);
    const int32_t count = std::clamp(block.stepCount, 0, PatternDataBlock::kSteps);
    int32_t pos = block.playPosition;
    // A counter past the end wraps onto the pattern; an exact multiple of the
    // length is its last step.
    if (count > 0 && pos > count)
        pos = (pos - 1) % count + 1;

    if (!editMode) {
        const int32_t page = std::clamp((pos - 1) / 16, 0, kStepPages - 1);
        if (page != shownPage) {
            shownPage = page;
            pageButtons[shownPage]->setValue(1.f);
        }
    } else {
        const int32_t last = std::max(0, (count - 1) / 16);
        if (shownPage > last) {
            shownPage = last;
            pageButtons[shownPage]->setValue(1.f);
        }
    }
    shownPage = std::clamp(shownPage, 0, kStepPages - 1);

    const std::string name = block.getName();
    const bool samePattern = block.pattern == gridSourcePattern && name == gridSourceName;
    gridSourcePattern = block.pattern;
    gridSourceName = name;

    for (int32_t i = 0; i < kStepColumns; ++i) {
        const int32_t s = shownPage * kStepColumns + i;
        PushButton* step = stepButtons[i];
        PushButton* slide = slideButtons[i];
        PushButton* accent = accentButtons[i];
        Notebox* note = noteBoxes[i];
        OctaveBox* octave = octaveBoxes[i];
        if (s < count) {
            const PatternStepData& d = block.steps[s];
            step->setDisabled(false);
            slide->setDisabled(false);
            accent->setDisabled(false);
            note->disabled = false;
            octave->disabled = false;
            if (note->blank) {
                note->blank = false;
                note->setDirty();
            }
            if (octave->blank) {
                octave->blank = false;
                octave->setDirty();
            }
            const bool rest = d.note == 0;
            // Byte 6 of a step record: the step's last note (0: not given).
            const int32_t lastNote = d.reserved[0];
            const ColumnSource source{note, s, d.note, lastNote};
            const bool sameSource = samePattern && columnSources[i] == source;
            columnSources[i] = source;
            auto showNote = [&](int32_t value) {
                showBoxValue(note, value);
                // The octave follows the note the box shows, so the two
                // labels always name the same pitch.
                const int32_t o = note->value / 12;
                if (o >= 0 && o <= 4 && o != octave->value) {
                    octave->setValue(o);
                    octave->invalid();
                }
            };
            if (rest) {
                // A rest shows its last note, dimmed; the boxes keep a note
                // chosen on the rest while they show the same step.
                step->setValue(0.f);
                if (!sameSource && lastNote >= 1)
                    showNote(lastNote - 1);
            } else {
                step->setValue(1.f);
                showNote(d.note - 1);
            }
            setDimmed(slide, rest);
            setDimmed(accent, rest);
            setDimmed(note, rest);
            setDimmed(octave, rest);
            slide->setValue(d.slide ? 1.f : 0.f);
            accent->setValue(d.accent ? 1.f : 0.f);
            fineTuneFaders[i]->setValue(static_cast<float>(d.fineTune));
            fineTimeFaders[i]->setValue(static_cast<float>(d.fineTime));
            panFaders[i]->setValue(static_cast<float>(d.pan));
        } else {
            columnSources[i] = ColumnSource{};
            step->setDisabled(true);
            slide->setDisabled(true);
            accent->setDisabled(true);
            note->disabled = true;
            octave->disabled = true;
            step->setValue(0.f);
            slide->setValue(0.f);
            accent->setValue(0.f);
            setBlank(note, true);
            setBlank(octave, true);
            setDimmed(note, false);
            setDimmed(octave, false);
            setDimmed(slide, false);
            setDimmed(accent, false);
            fineTuneFaders[i]->setValue(0.5f);
            fineTimeFaders[i]->setValue(0.5f);
            panFaders[i]->setValue(0.5f);
        }
    }

    int32_t p = std::max(pos - 1, 0);
    if (pluginLink.getParameter(kParamReversePattern) >= 0.5)
        p = count - p - 1;
    setPlayPositionLed(p);

    pageIndicator->setValue(static_cast<float>(shownPage / 3.0));
    stepCountBox->setValue(static_cast<float>(tvk3::stepCountValue(count)));

    if (auto* selector = dynamic_cast<PatternSelector*>(getControl(kParamPatternTrigger)))
        if (selector->changePending && selector->getValue() == static_cast<float>(block.pattern / 31.0))
            selector->changePending = false;

    if (patternNameDisplay ? name != patternNameDisplay->getText() : name != patternName) {
        if (patternNameDisplay)
            patternNameDisplay->setText(name);
        patternName = name;
    }

    if (editMode)
        updatePageButtons(false, count);
}

void TarvexEditor::setPlayPositionLed(int32_t step)
{
    const int32_t column = step >= 0 ? step % kStepColumns : -1;
    const bool onShownPage = step >= 0 && shownPage * kStepColumns + column == step;
    for (int32_t i = 0; i < kStepColumns; ++i) {
        PushButton* b = stepButtons[i];
        if (!b)
            continue;
        const bool mark = onShownPage && i == column;
        if (b->highlight != mark) {
            b->highlight = mark;
            b->invalid();
        }
    }
}

void TarvexEditor::requestDisplayUpdate()
{
    const uint8_t zero = 0;
    pluginLink.sendBinaryMessage("needUpdateDisplay", &zero, 1);
}

void TarvexEditor::updatePageButtons(bool disableAll, int32_t stepCount)
{
    if (disableAll) {
        if (!editMode)
            for (PushButton* b : pageButtons)
                if (b)
                    b->setDisabled(true);
        return;
    }
    int32_t last = 0;
    if (stepCount > 0)
        last = stepCount - 1;
    else
        last = tvk3::stepCountOf(pluginLink.getParameter(kParamStepCount)) - 1;
    last = std::max(last, 0);
    const int32_t pages = std::min(last / 16 + 1, kStepPages);
    for (int32_t p = 0; p < kStepPages; ++p)
        if (pageButtons[p])
            pageButtons[p]->setDisabled(p >= pages);
}

bool TarvexEditor::sequencerPlays() const
{
    // Exact products, as the sync-type parameter stores thirds.
    const double syncType = pluginLink.getParameter(26) * 3;
    return (syncType == 0 && pluginLink.getParameter(30) == 1.0) ||
           (syncType == 1 && pluginLink.getParameter(31) == 1.0);
}

void TarvexEditor::onPageButton(int32_t page, float value)
{
    if (value == 0.f || page < 0 || page >= kStepPages)
        return;
    if (!editMode && sequencerPlays()) {
        // The shown page follows the playing step: the press is refused and
        // the button of the page on screen is lit again.
        if (pageButtons[shownPage])
            pageButtons[shownPage]->setValue(1.f);
        return;
    }
    shownPage = page;
    requestDisplayUpdate();
}

void TarvexEditor::onEditButton(float value)
{
    editMode = value != 0.f;
    updatePageButtons(!editMode, 0);
}
