// The pattern selector and the keyboard page.
#include "editor/tarvexeditor.h"

#include "controls/keyboard.h"
#include "controls/patternselector.h"
#include "controls/skinbitmap.h"
#include "platform/gui/cviewcontainer.h"

using namespace VSTGUI;

namespace {

constexpr int32_t kParamPatternTrigger = 14;
constexpr int32_t kParamSyncType = 26;
constexpr int32_t kSyncTypeMidiIn = 2;

const CRect kSelectorRect(6, 72, 100, 142);
const CRect kLowerPageRect(0, 236, 660, 440);
const CRect kKeyboardRect(10, 36, 650, 246);  // in the page
const CColor kKeyboardPageColor(36, 36, 36, 255);

} // namespace

void TarvexEditor::createPatternSelector()
{
    if (!mainView)
        return;
    // An empty bitmap (file missing) still goes to the selector, which then
    // draws its plain grid.
    MyBitmap2* states = loadSkinBitmap(getSkinFolder(), "select_pavnum", SkinNameStyle::kInfix);

    patternSelector = new PatternSelector(kSelectorRect, this);
    if (states) {
        patternSelector->setBitmap(states);
        states->forget();
    }
    // Also shows the page that holds the pattern.
    patternSelector->setValue(static_cast<float>(pluginLink.getParameter(kParamPatternTrigger)));
    registerControl(patternSelector);
    mainView->addView(patternSelector);
}

void TarvexEditor::createKeyboardPage()
{
    if (!mainView)
        return;
    const std::string folder = getSkinFolder();

    keyboardPage = new CViewContainer(kLowerPageRect);
    keyboardPage->setTransparency(false);
    if (MyBitmap2* background = loadSkinBitmap(folder, "background_keyboard", SkinNameStyle::kInfix)) {
        if (background->getWidth() != 0)
            keyboardPage->setBackground(background);
        else
            keyboardPage->setBackgroundColor(kKeyboardPageColor);
        background->forget();
    } else {
        keyboardPage->setBackgroundColor(kKeyboardPageColor);
    }

    // A missing key image makes the keyboard draw its own keys.
    MyBitmap2* whiteKey = loadSkinBitmap(folder, "whitekey", SkinNameStyle::kSuffix);
    MyBitmap2* blackKey = loadSkinBitmap(folder, "blackkey", SkinNameStyle::kSuffix);
    keyboard = new Keyboard(kKeyboardRect, this, 0, this, whiteKey, blackKey);
    keyboard->maxKeyCount = 60;
    if (whiteKey)
        whiteKey->forget();
    if (blackKey)
        blackKey->forget();

    keyboardPage->addView(keyboard);
    mainView->addView(keyboardPage);

    // Shown only while the sequencer follows MIDI In; later changes of the
    // sync type slide it in and out.
    const int32_t syncType = static_cast<int32_t>(pluginLink.getParameter(kParamSyncType) * 3.0);
    keyboardPage->setVisible(pluginLink.getController() != nullptr && syncType == kSyncTypeMidiIn);
}
