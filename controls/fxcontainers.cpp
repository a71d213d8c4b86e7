/*
 * Builds the knob pages of the effect rack. Each effect class hands a table of parameter tags and
 * a table of captions to FxKnobPage::buildRow, which lays out one knob per tag at a fixed 92-point
 * pitch, with a caption under each knob. Knob values are read through the editor found behind the
 * listener, so the constructor must look it up before buildRow runs. Chorus3Container builds no
 * row and only keeps the editor.
 */
#include "controls/fxcontainers.h"

#include "editor/tarvexeditor.h"
#include "platform/gui/ctextlabel.h"

#include <iterator>

using namespace VSTGUI;

// Knobs are 54 points square with 38 points between them; for i = 2 the rect is (204, 0, 258, 54).
CRect FxKnobPage::knobRect(int32_t i)
{
    return CRect(20 + 92 * i, 0, 74 + 92 * i, 54);
}

CRect FxKnobPage::captionRect(int32_t i)
{
    // Centred under the knob, as wide as the knob pitch allows, so that the
    // longest caption ("MID LO DRIVE") is drawn whole.
    return CRect(2 + 92 * i, 60, 90 + 92 * i, 76);
}

// editor may come back null; buildRow then starts every knob at 0.
FxKnobPage::FxKnobPage(const CRect& size, IControlListener* listener)
    : CViewContainer(size), listener(listener), editor(editorBehind(listener))
{
}

// tags and captions must each hold at least count entries. All knobs are added before any caption,
// so the child list holds the knobs first. The arc colour set here is a default that
// FxView::setAccentColor overwrites for a skin.
void FxKnobPage::buildRow(const int32_t* tags, const char* const* captions, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        auto* knob = new Knob2(knobRect(i), listener, tags[i]);
        knob->setValue(editor ? static_cast<float>(editor->getPluginLink().getParameter(tags[i])) : 0.f);
        knob->arcColor = CColor(0, 174, 239, 255);
        knob->textColor = CColor(190, 190, 190, 255);
        addView(knob);
    }
    for (int32_t i = 0; i < count; ++i) {
        auto* caption = new CTextLabel(captionRect(i), captions[i]);
        caption->setTransparency(true);
        addView(caption);
    }
}

namespace {

// Takes the length from the array type at compile time, so a row's knob count always follows its
// tag table.
template <size_t N>
constexpr int32_t count(const int32_t (&)[N])
{
    return static_cast<int32_t>(N);
}

// Tags 107 to 133 run without gaps across the five effects. The two verb pages share one
// four-entry caption table, which matches their four tags each.
constexpr int32_t kReverbTags[] = {107, 108, 109, 110, 111};
constexpr const char* kReverbCaptions[] = {"DRY", "WET", "ROOM SIZE", "LO CUT", "HI CUT"};
constexpr int32_t kEchoverbTags[] = {112, 113, 114, 115};
constexpr int32_t kSynthverbTags[] = {116, 117, 118, 119};
constexpr const char* kVerbCaptions[] = {"DRY", "WET", "ROOM SIZE", "ABSORPTION"};
constexpr int32_t kChorusTags[] = {120, 121, 122, 123, 124};
constexpr const char* kChorusCaptions[] = {"LEVEL", "DELAY", "RATE", "DEPTH", "SPREAD"};
constexpr int32_t kFuzzTags[] = {125, 126, 127, 128};
constexpr const char* kFuzzCaptions[] = {"LOW DRIVE", "MID LO DRIVE", "MID HI DRIVE", "HIGH DRIVE"};
constexpr int32_t kFlangerTags[] = {129, 130, 131, 132, 133};
constexpr const char* kFlangerCaptions[] = {"DRY/WET", "DELAY", "RATE", "DEPTH", "FEEDBACK"};

} // namespace

Reverb3Container::Reverb3Container(const CRect& size, IControlListener* listener) : FxKnobPage(size, listener)
{
    buildRow(kReverbTags, kReverbCaptions, count(kReverbTags));
}
Reverb3Container::~Reverb3Container() = default;

Reverb2Container::Reverb2Container(const CRect& size, IControlListener* listener) : FxKnobPage(size, listener)
{
    buildRow(kEchoverbTags, kVerbCaptions, count(kEchoverbTags));
}
Reverb2Container::~Reverb2Container() = default;

Reverb1Container::Reverb1Container(const CRect& size, IControlListener* listener) : FxKnobPage(size, listener)
{
    buildRow(kSynthverbTags, kVerbCaptions, count(kSynthverbTags));
}
Reverb1Container::~Reverb1Container() = default;

Chorus4Container::Chorus4Container(const CRect& size, IControlListener* listener) : FxKnobPage(size, listener)
{
    buildRow(kChorusTags, kChorusCaptions, count(kChorusTags));
}
Chorus4Container::~Chorus4Container() = default;

// Not an FxKnobPage: the mono chorus page adds no children and only keeps the editor for
// getEditor.
Chorus3Container::Chorus3Container(const CRect& size, IControlListener* listener)
    : CViewContainer(size), editor(editorBehind(listener))
{
}
Chorus3Container::~Chorus3Container() = default;

QuadrafuzzContainer::QuadrafuzzContainer(const CRect& size, IControlListener* listener)
    : FxKnobPage(size, listener)
{
    buildRow(kFuzzTags, kFuzzCaptions, count(kFuzzTags));
}
QuadrafuzzContainer::~QuadrafuzzContainer() = default;

FlangerContainer::FlangerContainer(const CRect& size, IControlListener* listener) : FxKnobPage(size, listener)
{
    buildRow(kFlangerTags, kFlangerCaptions, count(kFlangerTags));
}
FlangerContainer::~FlangerContainer() = default;
