/*
 * Builds the settings overlay: a title bar with help and quit buttons above a tab view of six
 * pages. Most controls get the editor as listener through bindParameter and start from the
 * plugin's current parameter value, while buttons call editor methods through callbacks. The
 * graphics page lists the skins as rows whose click areas report to this view; the view moves the
 * current and default marks and hands the choice to the editor. On destruction it makes the editor
 * forget every control and pointer it holds into the overlay.
 */
#include "controls/settingsview.h"

#include "controls/button.h"
#include "controls/dropdown.h"
#include "controls/midiassigncontainer.h"
#include "controls/minislider.h"
#include "controls/pushbutton.h"
#include "controls/randomflagcontainer.h"
#include "controls/skinbitmap.h"
#include "controls/spinbox.h"
#include "controls/switch2.h"
#include "controls/tabview.h"
#include "editor/skins.h"
#include "editor/tarvexeditor.h"
#include "editor/textutils.h"
#include "platform/gui/ccheckbox.h"
#include "platform/gui/coptionmenu.h"
#include "platform/gui/cscrollview.h"
#include "platform/gui/ctextlabel.h"

#include <cmath>
#include <functional>

using namespace VSTGUI;

namespace {

// Shown on the about page after a fixed prefix.
const char* const kVersionText = "1.3.0.841";

// Shared descriptions, kept for the life of the module.
CFontRef titleFont()
{
    static CFontDesc f("TAHOMA", 23, kBoldFace);
    return &f;
}
CFontRef skinNameFont()
{
    static CFontDesc f("Tahoma", 22, kBoldFace);
    return &f;
}
CFontRef skinBylineFont()
{
    static CFontDesc f("Tahoma", 14, kBoldFace);
    return &f;
}
CFontRef probabilityFont()
{
    static CFontDesc f("tahoma", 10, kNormalFace);
    return &f;
}
CFontRef aboutFont()
{
    static CFontDesc f("TAHOMA", 20, kBoldFace);
    return &f;
}

// A transparent, left-aligned label with the given inset.
CTextLabel* label(const CRect& r, const char* text, bool inset = true)
{
    auto* l = new CTextLabel(r, text);
    l->setTransparency(true);
    l->setHoriAlign(kLeftText);
    l->setTextInset(inset ? CPoint(2, 0) : CPoint(0, 0));
    return l;
}

// An empty, frameless label used only as a coloured block, for the skin rows' highlights and
// separator lines.
CTextLabel* filledLabel(const CRect& r, const CColor& back, float alpha)
{
    auto* l = new CTextLabel(r, "");
    l->setBackColor(back);
    l->setStyle(kNoFrame);
    l->setAlphaValue(alpha);
    return l;
}

// The colour is taken by value, so the caller's colour is left unchanged.
CColor withAlpha(CColor c, uint8_t alpha)
{
    c.alpha = alpha;
    return c;
}

// Quit and help buttons: normal and pressed images of the suffix style.
PushButton* imageButton(TarvexEditor* editor, const std::string& folder, const std::string& base, CBitmap** normalOut)
{
    // The button starts with an empty rect that the caller sets. The normal image is handed back
    // through normalOut so the caller can size the button from it.
    auto normal = owned<CBitmap>(loadSkinBitmap(folder, base, SkinNameStyle::kSuffix));
    auto pressed = owned<CBitmap>(loadSkinBitmap(folder, base + "_pressed", SkinNameStyle::kSuffix));
    auto* b = new PushButton(CRect(0, 0, 0, 0), editor, 0);
    b->normalBitmap = normal;
    b->pressedBitmap = pressed;
    b->currentBitmap = normal;
    *normalOut = normal;
    return b;
}

} // namespace

SettingsView2::SettingsView2(const CRect& size, TarvexEditor* editor) : CViewContainer(size), editor(editor)
{
    const CCoord W = size.getWidth();
    const CCoord H = size.getHeight();
    setBackgroundColor(CColor(0, 0, 0, 255));
    setAlphaValue(0.92f);
    const std::string folder = editor ? editor->getSkinFolder() : std::string();

    auto* title = new CTextLabel(CRect(0, 0, W, 34), "SETTINGS");
    title->setAlphaValue(0.4f);
    title->setBackColor(CColor(127, 127, 127, 255));
    title->setTransparency(false);
    title->setFont(titleFont());
    title->setHoriAlign(kCenterText);
    addView(title);

    CBitmap* quitImage = nullptr;
    // Quit sits 36 pixels in from the right edge. It takes the size of its image when the image
    // exists and is otherwise a 24x24 box.
    quitButton = imageButton(editor, folder, "quit", &quitImage);
    CRect quitRect(W - 36, 6, W - 12, 30);
    if (!isBitmapMissing(quitImage))
        quitRect = CRect(W - 36, 6, W - 36 + quitImage->getWidth(), 6 + quitImage->getHeight());
    quitButton->setViewSize(quitRect);
    quitButton->setMouseableArea(quitRect);
    quitButton->setClickCallback([](TarvexEditor& e, int32_t) { e.hideSettingsView(); });
    addView(quitButton);

    CBitmap* helpImage = nullptr;
    helpButton = imageButton(editor, folder, "help", &helpImage);
    // Without a help image the rect has zero width and height, so the button neither shows nor
    // takes clicks.
    CRect helpRect(12, 6, 12, 6);
    if (!isBitmapMissing(helpImage))
        helpRect = CRect(12, 6, 12 + helpImage->getWidth(), 6 + helpImage->getHeight());
    helpButton->setViewSize(helpRect);
    helpButton->setMouseableArea(helpRect);
    helpButton->setClickCallback([](TarvexEditor& e, int32_t) { e.openUserManual(); });
    addView(helpButton);

    // The tab view is bound to kSettingsTabParameter and covers everything below the title. Each
    // tab is a sixth of the width plus 1.5, so a width of 672 gives tabs 113.5 pixels wide.
    tabView = new TabView(CRect(0, titleHeight, W, H), editor, kSettingsTabParameter);
    tabView->setBackgroundColor(CColor(48, 48, 48, 255));
    tabView->setAlphaValue(0.9f);
    tabView->accentColor = CColor(255, 255, 255, 255);
    tabView->captionColor = CColor(164, 164, 164, 255);
    // Kept in tabFont so the description stays alive for as long as this view uses it.
    tabFont = owned(new CFontDesc("Tahoma", 12, kNormalFace));
    tabView->font = tabFont;
    tabView->tabWidth = W / 6 + 1.5;
    tabView->tabHeight = titleHeight + 1;
    tabView->stripPosition = 0;
    addView(tabView);

    const CRect pageRect(0, titleHeight, W, H);
    static const char* const kTitles[kPageCount] = {"SOUNDS", "GRAPHICS", "MIDI", "GLOBAL", "RANDOM", "ABOUT"};
    // All six pages are built before any is added, in the order of kTitles. A page's position here
    // is its tab index, which selectTab and getPage rely on.
    CViewContainer* built[kPageCount] = {buildSoundsPage(pageRect), buildGraphicsPage(pageRect),
                                         buildMidiPage(pageRect),   buildGlobalPage(pageRect),
                                         buildRandomPage(pageRect), buildAboutPage(pageRect)};
    for (int32_t i = 0; i < kPageCount; ++i) {
        // Page backgrounds are made fully transparent so the tab view's grey shows through.
        built[i]->setBackgroundColor(CColor(255, 255, 255, 0));
        pages.push_back(built[i]);
        tabView->addTab(built[i], kTitles[i]);
    }
    // The stored tab value is normalized, and 5*v rounded picks the tab, so 0.6 opens tab 3
    // (GLOBAL). Without an editor the first tab opens.
    const double v = editor ? editor->getPluginLink().getParameter(kSettingsTabParameter) : 0.;
    tabView->selectTab(static_cast<int32_t>(std::lround(5 * v)));
}

// Visits every descendant, recursing into containers, so controls nested in pages, the scroll view
// and the skin list are forgotten too. The editor's random flag container is detached when it is
// found among them.
SettingsView2::~SettingsView2()
{
    if (!editor)
        return;
    // The editor must not keep pointers into views released with the overlay.
    if (editor->settingsView == this)
        editor->settingsView = nullptr;
    std::function<void(CView*)> forget = [&](CView* v) {
        if (CControl* c = v->asControl())
            editor->forgetControl(c);
        if (v == editor->randomFlagContainer)
            editor->randomFlagContainer = nullptr;
        if (CViewContainer* inner = v->asViewContainer())
            inner->forEachChild(forget);
    };
    forEachChild(forget);
}

// A negative or too-large page number gives null.
CViewContainer* SettingsView2::getPage(int32_t page) const
{
    return page >= 0 && page < static_cast<int32_t>(pages.size()) ? pages[static_cast<size_t>(page)] : nullptr;
}

// Without an editor the control stays unbound and keeps its initial value. The parameter is read
// by the control's tag, so the tag must be a parameter id. With normalized set, the value goes
// through setValueNormalized and is mapped onto the control's min..max instead of being used as it
// is.
void SettingsView2::bindParameter(CControl* control, bool normalized)
{
    if (!editor)
        return;
    control->setListener(editor);
    editor->registerControl(control);
    const float v = static_cast<float>(editor->getPluginLink().getParameter(control->getTag()));
    if (normalized)
        control->setValueNormalized(v);
    else
        control->setValue(v);
}

namespace {

// Created without a listener; the caller attaches the editor through bindParameter.
CCheckBox* checkBox(const CRect& r, int32_t tag, const char* caption, const char* tooltip = nullptr)
{
    auto* b = new CCheckBox(r, nullptr, tag, caption);
    b->setCheckMarkColor(CColor(0, 0, 255, 255));
    b->setFontColor(CColor(255, 255, 255, 255));
    if (tooltip)
        b->setTooltipText(tooltip);
    return b;
}

} // namespace

CViewContainer* SettingsView2::buildSoundsPage(const CRect& r)
{
    auto* page = new CViewContainer(r);
    // Controls passed to add are bound and placed, while labels are only placed. Every tag given
    // here is a parameter id.
    auto add = [&](CControl* c) {
        bindParameter(c);
        page->addView(c);
    };
    add(checkBox(CRect(24, 8, 180, 38), 34, "LEGACY SOUND", "Enable this to sounds like Tarvex V1"));
    add(checkBox(CRect(24, 30, 180, 60), 39, "CUTOFF RAISE", "Enable cutoff rising on accented note when played fast"));
    add(checkBox(CRect(24, 52, 180, 82), 90, "RETRIG OSC", "Retrigger oscillators on each step"));
    page->addView(label(CRect(24, 96, 184, 116), "SUB-OSC WAVEFORM", false));
    add(new Switch2(CRect(24, 120, 36, 160), nullptr, 43, 2, Switch2::kVertical));
    page->addView(label(CRect(44, 120, 144, 140), "SINUS (POST)", false));
    page->addView(label(CRect(44, 140, 144, 160), "SQUARE (PRE)", false));
    add(checkBox(CRect(24, 180, 210, 210), 135, "REMOVE DC OFFSET (SUB)", "DC Offset killer for Sub osc sin"));
    page->addView(label(CRect(24, 220, 144, 240), "CUTOFF CHANGES", false));
    page->addView(label(CRect(154, 220, 186, 236), "tight", false));
    // Bound like the other controls, the slider also forwards each change to the editor's
    // valueChanged through its change callback.
    auto* slider = new MiniSlider(CRect(194, 220, 274, 236), nullptr, 89);
    add(slider);
    slider->setChangeCallback([](TarvexEditor& e, CControl* c) { e.valueChanged(c); });
    page->addView(label(CRect(288, 220, 328, 236), "smooth", false));
    return page;
}

CViewContainer* SettingsView2::buildGraphicsPage(const CRect& r)
{
    const CCoord W = getWidth();
    auto* page = new CViewContainer(r);
    page->addView(label(CRect(220, 20, 300, 44), "VIEW SIZE:"));
    page->addView(label(CRect(20, 70, 120, 94), "SELECT SKIN:"));
    page->addView(label(CRect(546, 70, 646, 94), "DEFAULT SKIN:"));

    // The scroll view shows 256 pixels of the list, which is placed inside it and grows with each
    // skin row.
    auto* scroll = new CScrollView(CRect(0, 100, W - 1, 356), CRect(0, 0, W - 1, 256), CScrollView::kVerticalScrollbar, 16);
    scroll->setScrollbarWidth(12);
    scroll->setTransparency(true);
    if (CScrollbar* bar = scroll->getVerticalScrollbar()) {
        bar->setFrameColor(CColor(255, 255, 255, 200));
        bar->setScrollerColor(CColor(255, 255, 255, 200));
        bar->setBackgroundColor(CColor(255, 255, 255, 0));
    }

    const std::vector<std::string> names = editor ? editor->listSkins() : std::vector<std::string>();
    const std::string folder = editor ? editor->getSkinFolder() : std::string();
    auto check = owned<CBitmap>(loadSkinBitmap(folder, "checkbox", SkinNameStyle::kInfix));
    const std::string current = editor ? editor->skinName : std::string();
    // With no stored default name, a skin literally named Default gets the default mark.
    std::string defaultName = editor ? editor->readCurrentAssetsName() : std::string();
    if (defaultName.empty())
        defaultName = "Default";

    auto* list = new CViewContainer(CRect(0, 0, 0, 0));
    CCoord listBottom = 0;
    list->setTransparency(true);
    for (const std::string& name : names) {
        if (!editor)
            break;
        auto background = owned<CBitmap>(loadSkinBitmap(editor->skinFolderOf(name), "background.png"));
        // Thumbnails are a quarter of the background size, so a 640x480 background gives a 160x120
        // thumbnail and a 140-pixel row. A skin whose quarter width is 0 or less gets no row and
        // no tag.
        const CCoord w4 = std::floor(background->getWidth() / 4);
        const CCoord h4 = std::floor(background->getHeight() / 4);
        if (w4 <= 0)
            continue;
        // Each row starts where the previous one ended, so rows of skins
        // with backgrounds of different sizes never overlap.
        const CCoord pitch = h4 + 20, y0 = listBottom, y1 = y0 + pitch;
        listBottom = y1;
        // The list is resized after every row so that it always covers all the rows built so far.
        list->setViewSize(CRect(0, 0, W, y1));
        list->setMouseableArea(CRect(0, 0, W, y1));
        const bool isCurrent = name == current;

        // Every row gets a highlight block, but it is shown only for the current skin;
        // showCurrentRow switches it later.
        auto* highlight = filledLabel(CRect(0, y0, 520, y1), CColor(76, 76, 76, 220), 1.f);
        highlight->setVisible(isCurrent);
        list->addView(highlight);

        auto* thumb = new Button(CRect(10, y0 + 10, 10 + w4, y0 + 10 + h4), nullptr, 0);
        thumb->normalBitmap = background;
        thumb->pressedBitmap = background;
        thumb->currentBitmap = background;
        thumb->setAlphaValue(isCurrent ? 1.f : 0.5f);
        list->addView(thumb);

        auto* nameLabel = label(CRect(192, y0 + 16, 552, y0 + 56), name.c_str(), false);
        nameLabel->setFont(skinNameFont());
        nameLabel->setAlphaValue(isCurrent ? 1.f : 0.5f);
        list->addView(nameLabel);

        auto* byline = label(CRect(192, y0 + 50, 552, y0 + 90), "By Sorvell", false);
        byline->setFont(skinBylineFont());
        byline->setFontColor(CColor(200, 200, 200, 255));
        byline->setAlphaValue(isCurrent ? 1.f : 0.5f);
        list->addView(byline);

        // Without a check image the mark is zero-sized.
        const CCoord cw = check ? check->getWidth() : 0, ch = check ? check->getHeight() : 0;
        auto* mark = new CTextLabel(CRect(560, y0 + 36, 560 + cw, y0 + 36 + ch), "");
        mark->setTransparency(true);
        mark->setBackground(check);
        mark->setVisible(name == defaultName);
        list->addView(mark);

        // A 4-pixel white line closes each row. A 2-pixel line at x 520 separates the skin column
        // from the default column; it runs from the list top and is added again with each row.
        list->addView(filledLabel(CRect(0, y1 - 4, W, y1), CColor(255, 255, 255, 255), 0.8f));
        list->addView(filledLabel(CRect(520, 0, 522, y1), CColor(255, 255, 255, 255), 0.9f));

        // The tag carries the row index as an offset from skinRowTagBase. The two areas split the
        // row at x 500, and valueChanged treats a value of 0 as choosing the skin and any other
        // value as setting the default.
        auto* area = new ClicAreaControl(CRect(0, y0, W, y1), this,
                                         skinRowTagBase + static_cast<int32_t>(rowSkins.size()));
        area->addArea(CRect(0, y0, 500, y1));
        area->addArea(CRect(500, y0, W, y1));
        list->addView(area);

        // All six row vectors grow together, one entry per row, so one index addresses the same
        // row in each; showCurrentRow and showDefaultRow rely on this.
        defaultMarks.push_back(mark);
        rowHighlights.push_back(highlight);
        nameLabels.push_back(nameLabel);
        bylineLabels.push_back(byline);
        thumbnails.push_back(thumb);
        rowSkins.push_back(name);
    }
    scroll->addView(list);
    page->addView(scroll);

    // The view size menu is not bound through bindParameter. It reports to the editor's
    // hidden-parameter listener, starts from the plugin's editor size and is registered as a
    // hidden control.
    auto* size = new DropDown(CRect(300, 20, 360, 44), editor ? &editor->getHiddenParamListener() : nullptr, 0);
    for (const char* item : {"100%", "125%", "150%", "200%"})
        size->addItem(item);
    size->setMouseOffset(titleHeight);
    if (editor) {
        size->setValue(static_cast<float>(editor->getPluginLink().getEditorSize()));
        editor->registerHiddenControl(size);
    }
    page->addView(size);
    return page;
}

CViewContainer* SettingsView2::buildMidiPage(const CRect& r)
{
    auto* page = new CViewContainer(r);
    // Each spin box gets integer limits before it is bound, so the starting value read from the
    // plugin lands inside them; tag 36, for example, is limited to -24..24.
    auto spin = [&](const CRect& rc, int32_t tag, int32_t lo, int32_t hi) {
        auto* s = new SpinBox(rc, nullptr, tag);
        s->setMin(lo);
        s->setMaxInt(hi);
        s->setFontColor(CColor(0, 0, 255, 255));
        bindParameter(s);
        page->addView(s);
    };
    page->addView(label(CRect(24, 20, 196, 50), "MIDI IN SETTINGS"));
    page->addView(label(CRect(24, 60, 166, 80), "VELOCITY THRESHOLD"));
    spin(CRect(170, 60, 226, 80), 35, 10, 117);
    page->addView(label(CRect(24, 86, 166, 106), "SLIDE TIME"));
    auto* slide = new MiniSlider(CRect(170, 86, 226, 106), nullptr, 12);
    bindParameter(slide);
    slide->setChangeCallback([](TarvexEditor& e, CControl* c) { e.valueChanged(c); });
    page->addView(slide);
    page->addView(label(CRect(24, 110, 166, 130), "PITCHBEND RANGE"));
    spin(CRect(170, 110, 226, 130), 41, 0, 12);
    page->addView(label(CRect(24, 168, 216, 198), "MIDI OUT SETTINGS"));
    page->addView(label(CRect(24, 210, 170, 234), "MIDI OUT TRANSPOSE"));
    spin(CRect(170, 210, 226, 230), 36, -24, 24);
    page->addView(label(CRect(24, 236, 170, 260), "ACCENT VELOCITY"));
    spin(CRect(170, 236, 226, 256), 37, 0, 127);
    page->addView(label(CRect(24, 262, 170, 286), "NO ACCENT VELOCITY"));
    spin(CRect(170, 262, 226, 282), 38, 0, 127);
    auto* noTrigger = checkBox(CRect(24, 320, 184, 340), 91, "NO MIDI PATTERN TRIGGER");
    bindParameter(noTrigger);
    page->addView(noTrigger);
    page->addView(label(CRect(320, 20, 490, 50), "MIDI CHART"));
    auto* cc = checkBox(CRect(320, 46, 476, 76), 40, "ACTIVATE MIDI CC");
    bindParameter(cc);
    page->addView(cc);
    // The MIDI assignment grid is added without binding and with no listener given here.
    page->addView(new MidiAssignContainer(CRect(320, 80, 640, 400)));
    return page;
}

CViewContainer* SettingsView2::buildGlobalPage(const CRect& r)
{
    auto* page = new CViewContainer(r);
    const std::string folder = editor ? editor->getSkinFolder() : std::string();
    auto toggle = owned<CBitmap>(loadSkinBitmap(folder, "toggle_blue.png"));
    auto togglePressed = owned<CBitmap>(loadSkinBitmap(folder, "toggle_blue_pressed.png"));
    // Both buttons made by toggleButton share these two images and take their size from the
    // unpressed one.
    const CCoord bw = toggle->getWidth(), bh = toggle->getHeight();
    auto toggleButton = [&](const CRect& rc) {
        auto* b = new PushButton(rc, editor, 0);
        b->normalBitmap = toggle;
        b->pressedBitmap = togglePressed;
        b->currentBitmap = toggle;
        page->addView(b);
        return b;
    };
    auto sw = [&](const CRect& rc, int32_t tag) {
        auto* s = new Switch2(rc, nullptr, tag, 2, Switch2::kHorizontal);
        bindParameter(s);
        page->addView(s);
    };
    page->addView(label(CRect(20, 33, 200, 63), "GLOBAL PARAMETERS"));
    sw(CRect(168, 40, 228, 54), 99);
    page->addView(label(CRect(236, 33, 416, 63), "PARAMETERS PER PATTERN"));
    page->addView(label(CRect(20, 63, 200, 93), "GLOBAL SEQUENCER"));
    sw(CRect(168, 70, 228, 84), 100);
    page->addView(label(CRect(236, 63, 416, 93), "SEQUENCER PER PATTERN"));
    page->addView(label(CRect(44, 166, 270, 196), "RESET TO FACTORY SETTINGS"));
    // These buttons are momentary, and the click callback fires on the press, so the reset or save
    // runs as soon as the mouse goes down without any modifier.
    toggleButton(CRect(20, 170, 20 + bw, 170 + bh))->setClickCallback([](TarvexEditor& e, int32_t) { e.resetSettings(); });
    page->addView(label(CRect(44, 192, 300, 222), "SET CURRENT PATTERN AS DEFAULT"));
    toggleButton(CRect(20, 196, 20 + bw, 196 + bh))
        ->setClickCallback([](TarvexEditor& e, int32_t) { e.saveUserDefaultPattern(); });
    page->addView(label(CRect(44, 256, 230, 286), "SET USER PRESET PATH"));
    presetPathButton = new BrowseButton(CRect(18, 262, 42, 278), editor);
    // The callback runs on the press. The tooltip shows the stored user preset path only when one
    // exists.
    presetPathButton->setClickCallback([](TarvexEditor& e) { e.chooseSamplesFolder(); });
    const std::string presetPath = readUserPresetPath();
    if (!presetPath.empty())
        presetPathButton->setTooltipText(presetPath.c_str());
    page->addView(presetPathButton);
    return page;
}

CViewContainer* SettingsView2::buildRandomPage(const CRect& r)
{
    auto* page = new CViewContainer(r);
    randomPage = page;
    page->addView(label(CRect(14, 20, 200, 50), "RANDOM ASSIGN"));
    // The flag container belongs to the editor and is only placed on this page. The destructor
    // clears the editor's pointer to it when the overlay goes away.
    if (editor && editor->randomFlagContainer)
        page->addView(editor->randomFlagContainer);

    // Each probability is a small label beside a bound slider 16 pixels high, stacked every 20
    // pixels from y 20. Like the other sliders, it forwards changes to valueChanged.
    auto probability = [&](CCoord y, const char* text, int32_t tag) {
        auto* l = label(CRect(454, y, 528, y + 16), text, false);
        l->setFont(probabilityFont());
        page->addView(l);
        auto* s = new MiniSlider(CRect(530, y, 610, y + 16), nullptr, tag);
        bindParameter(s);
        s->setChangeCallback([](TarvexEditor& e, CControl* c) { e.valueChanged(c); });
        page->addView(s);
    };
    probability(20, "SLIDE PROB", 95);
    probability(40, "ACCENT PROB", 96);
    probability(60, "EMPTY PROB", 97);
    probability(80, "WAVEFORM P", 98);

    const std::string skin = editor ? editor->skinName : std::string();
    // Two named skins get their own accent and every other skin uses the default blue. The menus
    // always take the accent, but ownColour limits the random button's replacement colour to those
    // two skins.
    const bool ownColour = skin == "Nocturnel" || skin == "Fluxcollective";
    const CColor accent = skin == "Nocturnel"        ? CColor(239, 20, 10, 255)
                          : skin == "Fluxcollective" ? CColor(57, 181, 74, 255)
                                                     : CColor(0, 174, 239, 255);
    // Menus are bound with normalized values, so the stored parameter is spread across the entry
    // range. The frame uses the accent opaque and the background uses it at alpha 96.
    auto menu = [&](CCoord y, const char* caption, int32_t tag, std::initializer_list<const char*> entries) {
        page->addView(new CTextLabel(CRect(176, y, 260, y + 24), caption));
        auto* m = new COptionMenu(CRect(260, y, 390, y + 24), nullptr, tag, nullptr, nullptr, kCheckStyle);
        for (const char* e : entries)
            m->addEntry(e);
        m->setFrameWidth(1);
        m->setFrameColor(withAlpha(accent, 255));
        m->setBackColor(withAlpha(accent, 96));
        bindParameter(m, true);
        page->addView(m);
    };
    menu(20, "SCALE", 92,
         {"No Scale!", "Locrian", "Aeolian", "Mixolydian", "Lydian", "Phrygian", "Dorian", "Hungarian minor",
          "Neapolitan minor", "Neapolitan", "Enigmatic", "Arabic", "Blues", "Dominant bebop", "Major bebop",
          "Minor pentatonic", "Major pentatonic", "Diminished", "Whole tone", "Melodic minor", "Harmonic minor",
          "Major"});
    menu(60, "RANGE", 93, {"1", "2", "3", "4", "5"});
    menu(100, "ROOT NOTE", 94, {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"});

    // No bitmap is set, so the button draws its plain look with the white caption; its click
    // callback fires on press.
    auto* now = new PushButton(CRect(260, 140, 390, 164), editor, 0);
    now->offCaption = "RANDOM NOW!";
    now->offCaptionColor = CColor(255, 255, 255, 255);
    if (ownColour)
        now->replacementColor = withAlpha(accent, 255);
    now->setClickCallback([](TarvexEditor& e, int32_t) { e.onRandomButton(); });
    page->addView(now);
    return page;
}

CViewContainer* SettingsView2::buildAboutPage(const CRect& r)
{
    auto* page = new CViewContainer(r);
    auto* manual = label(CRect(20, 220, 240, 260), "Online Manual:", false);
    manual->setFont(aboutFont());
    manual->setFontColor(CColor(255, 255, 255, 255));
    page->addView(manual);
    auto* open = new PushButton(CRect(20, 270, 160, 310), editor, 0);
    open->offCaption = "OPEN MANUAL";
    open->onCaption = "OPEN MANUAL";
    open->offCaptionColor = CColor(255, 255, 255, 255);
    open->onCaptionColor = CColor(0, 0, 255, 255);
    // The strip names a picture the module does not carry: plain look.
    open->setBitmap(nullptr, 2);
    open->setClickCallback([](TarvexEditor& e, int32_t) { e.openUserManual(); });
    page->addView(open);
    // The version label is the fixed prefix followed by kVersionText, centred in the lower right.
    auto* version = new CTextLabel(CRect(490, 340, 670, 380), (std::string("Tvk3 v") + kVersionText).c_str());
    version->setTransparency(true);
    version->setHoriAlign(kCenterText);
    version->setFontColor(CColor(255, 255, 255, 255));
    page->addView(version);
    return page;
}

// Only the given row looks current, with its highlight visible and full alpha; every other row is
// hidden and drawn at half alpha. A row past the end leaves all rows unmarked.
void SettingsView2::showCurrentRow(size_t row)
{
    for (size_t i = 0; i < thumbnails.size(); ++i) {
        const bool on = i == row;
        rowHighlights[i]->setVisible(on);
        const float alpha = on ? 1.f : 0.5f;
        nameLabels[i]->setAlphaValue(alpha);
        bylineLabels[i]->setAlphaValue(alpha);
        thumbnails[i]->setAlphaValue(alpha);
    }
}

// Shows the default check on the given row only; an out-of-range row hides every mark.
void SettingsView2::showDefaultRow(size_t row)
{
    for (size_t i = 0; i < defaultMarks.size(); ++i)
        defaultMarks[i]->setVisible(i == row);
}

// Only the skin rows' click areas reach here, identified by tags from skinRowTagBase on. A value
// of 0 marks the row current and sets skinReloadFlag so the editor reloads with that skin. Any
// other value moves the default mark and stores the name as the default, so tag skinRowTagBase+2
// with value 1 makes rowSkins[2] the default without changing the skin shown.
void SettingsView2::valueChanged(CControl* control)
{
    if (!control || control->getTag() < skinRowTagBase || !editor)
        return;
    const size_t row = static_cast<size_t>(control->getTag() - skinRowTagBase);
    if (row >= rowSkins.size())
        return;
    if (control->getValue() == 0.f) {
        showCurrentRow(row);
        invalid();
        editor->skinName = rowSkins[row];
        editor->skinReloadFlag = 1;
    } else {
        showDefaultRow(row);
        invalid();
        editor->writeCurrentAssetsName(rowSkins[row]);
    }
}

// When the editor's skin is not in the list, row 0 is marked; an empty list marks nothing.
void SettingsView2::markSkinRows(bool alsoDefaultMark)
{
    if (!editor)
        return;
    size_t row = 0;
    for (size_t i = 0; i < rowSkins.size(); ++i)
        if (rowSkins[i] == editor->skinName) {
            row = i;
            break;
        }
    if (row < thumbnails.size()) {
        showCurrentRow(row);
        if (alsoDefaultMark)
            showDefaultRow(row);
    }
    invalid();
}

// Visits only the random page's direct children, which recolours its option menus and the random
// button. Menu backgrounds take alpha 96 as they do when built.
void SettingsView2::setMenuColor(const CColor& color)
{
    if (!randomPage)
        return;
    randomPage->forEachChild([&](CView* v) {
        if (auto* m = dynamic_cast<COptionMenu*>(v)) {
            m->setFrameColor(color);
            m->setBackColor(withAlpha(color, 96));
        } else if (auto* b = dynamic_cast<PushButton*>(v)) {
            b->replacementColor = color;
        }
    });
    randomPage->invalid();
}
