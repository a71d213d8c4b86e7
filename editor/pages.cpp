// Views over the step grid that come forward on demand: the value readout,
// the FX edit button with the FX rack page, and the lane markers under the
// controls of the automation lanes.
#include "editor/tarvexeditor.h"
#include "engine/automation.h"

#include "controls/button.h"
#include "controls/fxview.h"
#include "controls/textdisplays.h"
#include "platform/gui/ctextlabel.h"
#include "platform/gui/cviewcontainer.h"

using namespace VSTGUI;

namespace {

constexpr int32_t kParamEditFx = 85;
const CColor kFxPageFallback(40, 40, 40, 255);
const CColor kSkinRed(230, 48, 32, 255);
const CColor kSkinGreen(57, 181, 74, 255);

// Parameter ids of the automation lanes, by lane (the engine's table).
constexpr const auto& kLaneParameters = AutomationSet::kLaneParameters;

} // namespace

void TarvexEditor::buildReadout()
{
    valueReadout = new SimpleDisplay(CRect(0, 0, 150, 24));
    valueReadout->setVisible(false);
    mainView->addView(valueReadout);
    readoutTimer = owned(new CVSTGUITimer(static_cast<CBaseObject*>(this), 100, false));
}

void TarvexEditor::buildFxRack()
{
    fxEditButton = new Button(CRect(580, 54, 602, 78), this, kParamEditFx);
    fxEditButton->setBitmap(skinBitmap("fxedit"));
    fxEditButton->setToggleMode();
    fxEditButton->setValueNormalized(static_cast<float>(pluginLink.getParameter(kParamEditFx)));
    registerControl(fxEditButton);
    mainView->addView(fxEditButton);

    CBitmap* screen = loadIntoSet("seqparam_screen");
    fxView = new FxView(CRect(0, 236, 660, 440), this);
    if (!isBitmapMissing(screen))
        fxView->setBackground(screen);
    else
        fxView->setBackgroundColor(kFxPageFallback);
    if (skinName == "Nocturnel")
        fxView->setAccentColor(kSkinRed);
    else if (skinName == "Fluxcollective")
        fxView->setAccentColor(kSkinGreen);
    fxView->setVisible(false);
    mainView->addView(fxView);
}

void TarvexEditor::buildLaneMarkers()
{
    CBitmap* halo = loadIntoSet("halo_knob");
    for (int32_t lane = 0; lane < 15; ++lane) {
        CControl* control = getControl(kLaneParameters[lane]);
        if (!control)
            continue;
        CRect r = control->getViewSize();
        // The halo sits under the control's lower edge; the volume knob's and
        // the waveform stepper's are nudged to fit their pictures.
        if (lane == 0)
            r.offset(-2, -9);
        else if (lane == 9)
            r.offset(6, 0);
        r.offset(0, 42);
        auto* marker = new CTextLabel(r, nullptr, nullptr, 0);
        marker->setMouseEnabled(false);
        marker->setBackground(halo);
        marker->setVisible(false);
        mainView->addView(marker);
        laneMarkers[static_cast<size_t>(lane)] = marker;
    }
}
