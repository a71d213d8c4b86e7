// The pages of the effect rack, one class per effect: a row of 54 x 54 arc
// knobs (tags = the effect's parameter ids) with a caption under each. The
// mono chorus has no parameters and its page is empty.
#pragma once

#include "controls/knob2.h"
#include "platform/gui/cviewcontainer.h"

// Shared construction of a page with a row of knobs.
class FxKnobPage : public VSTGUI::CViewContainer {
public:
    // Knob i sits at (20 + 92i, 0, 74 + 92i, 54); its caption at
    // (6 + 92i, 60, 86 + 92i, 76).
    static VSTGUI::CRect knobRect(int32_t i);
    static VSTGUI::CRect captionRect(int32_t i);

protected:
    FxKnobPage(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener);
    // Adds the knobs (with the parameters' current values), then the captions.
    void buildRow(const int32_t* tags, const char* const* captions, int32_t count);

    VSTGUI::IControlListener* listener;
    TarvexEditor* editor; // borrowed
};

class Reverb3Container : public FxKnobPage {
public:
    Reverb3Container(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener);
    ~Reverb3Container() override;
};

class Reverb2Container : public FxKnobPage {
public:
    Reverb2Container(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener);
    ~Reverb2Container() override;
};

class Reverb1Container : public FxKnobPage {
public:
    Reverb1Container(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener);
    ~Reverb1Container() override;
};

class Chorus4Container : public FxKnobPage {
public:
    Chorus4Container(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener);
    ~Chorus4Container() override;
};

class Chorus3Container : public VSTGUI::CViewContainer {
public:
    Chorus3Container(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener);
    ~Chorus3Container() override;

    TarvexEditor* getEditor() const { return editor; }

private:
    TarvexEditor* editor; // borrowed
};

class QuadrafuzzContainer : public FxKnobPage {
public:
    QuadrafuzzContainer(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener);
    ~QuadrafuzzContainer() override;
};

class FlangerContainer : public FxKnobPage {
public:
    FlangerContainer(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener);
    ~FlangerContainer() override;
};
