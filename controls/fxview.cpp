/*
 * Builds the effect-rack panel and keeps it in step with the effect-type parameters. For each slot
 * the constructor makes a type menu, an arrow icon and a bypass box, puts them with that slot's
 * eight effect pages into a slot container, and gives the three containers to a TabView. The menus
 * report to this FxView, which forwards each change to the editor's listener before it swaps the
 * visible page, re-greys menu entries and re-registers the shown page's controls. The last two
 * steps read the parameters back, so the forward must come first. Without an editor every value
 * reads 0 and nothing is registered or paged.
 */
#include "controls/fxview.h"

#include "controls/fxcontainers.h"
#include "editor/tarvexeditor.h"
#include "platform/gui/coffscreencontext.h"

#include <cmath>

using namespace VSTGUI;

// The index of a name is the effect type: menu entries are added in this order, so entry index,
// type and the makePage switch all agree.
const char* const FxView::kEffectNames[kTypes] = {"NO FX",     "REVERB",      "ECHOVERB",   "SYNTHVERB",
                                                  "ST CHORUS", "MONO CHORUS", "4BAND-FUZZ", "FLANGER"};

namespace {

const CColor kMenuColor(0, 174, 239, 255);
// One colour per slot, used both for the slot's background and for its tab's fill, so a tab
// matches its page.
const CColor kSlotColors[FxView::kSlots] = {CColor(32, 32, 32, 255), CColor(51, 51, 51, 255),
                                            CColor(60, 60, 60, 255)};
// The order in which a slot's pages are added to it.
constexpr int32_t kPageOrder[FxView::kTypes] = {0, 3, 2, 1, 4, 5, 7, 6};

CFontRef bypassFont()
{
    // Lives until the module unloads.
    static CFontDesc font("Tahoma", 13, kNormalFace);
    return &font;
}

// Takes the colour by value, so the caller's colour is unchanged. Menus use alpha 96 for their
// background under a frame of the full colour.
CColor withAlpha(CColor c, uint8_t alpha)
{
    c.alpha = alpha;
    return c;
}

// A small downward arrow on a transparent 20 x 20 bitmap.
SharedPointer<CBitmap> makeArrowIcon()
{
    // If no offscreen context can be made, this returns null and the arrow labels get no icon. The
    // triangle's apex at (10, 14) points down.
    auto context = COffscreenContext::create(CPoint(20, 20), 1.);
    if (!context)
        return nullptr;
    context->beginDraw();
    context->clearRect(CRect(0, 0, 20, 20));
    context->setDrawMode(kAntiAliasing);
    context->setFillColor(CColor(180, 180, 180, 255));
    context->drawPolygon({CPoint(3, 6), CPoint(10, 14), CPoint(17, 6)}, kDrawFilled);
    context->endDraw();
    return context->getBitmap();
}

// The page of effect `type` for a slot, in the slot container's coordinates.
CView* makePage(int32_t type, IControlListener* listener)
{
    // Both page sizes are 450 wide. The four-knob rect starts 44 points further right, about half
    // the 92-point pitch. A five-knob row spans x 20 to 442 and a four-knob row 20 to 350, so both
    // rows centre near x 314 in the slot.
    const CRect fiveKnobs(84, 60, 534, 140);
    const CRect fourKnobs(128, 60, 578, 140);
    const CColor clear(255, 255, 255, 0);
    CViewContainer* page = nullptr;
    switch (type) {
    case 1: page = new Reverb3Container(fiveKnobs, listener); break;
    case 2: page = new Reverb2Container(fourKnobs, listener); break;
    case 3: page = new Reverb1Container(fourKnobs, listener); break;
    case 4: page = new Chorus4Container(fiveKnobs, listener); break;
    case 5: page = new Chorus3Container(fiveKnobs, listener); break;
    case 6: page = new QuadrafuzzContainer(fourKnobs, listener); break;
    case 7: page = new FlangerContainer(fiveKnobs, listener); break;
    // Type 0 (NO FX), and any type outside 1..7, gets an empty container.
    default: page = new CViewContainer(fiveKnobs); break;
    }
    // The empty pages (NO FX and the mono chorus) are marked transparent. Knob pages get a white
    // background with alpha 0.
    if (type == 0 || type == 5)
        page->setTransparency(true);
    else
        page->setBackgroundColor(clear);
    return page;
}

} // namespace

void FxSlotMenu::setValue(float val)
{
    // A NaN or infinite value leaves the current selection as it is.
    if (!std::isfinite(val))
        return;
    COptionMenu::setValue(std::round(val));
}

FxView::FxView(const CRect& size, IControlListener* listener)
    : CViewContainer(size), listener(listener), editor(editorBehind(listener))
{
    const CCoord w = size.getWidth();
    const CCoord h = size.getHeight();
    setBackgroundColor(CColor(0, 128, 0, 222));

    // One icon shared by the three arrow labels; it is null if drawing fails.
    SharedPointer<CBitmap> arrowIcon = makeArrowIcon();

    // Arrows are kept here and added to their slot after the menu, so each is drawn over its
    // menu's left end at the same origin (216, 12).
    CTextLabel* arrows[kSlots]{};
    for (int32_t s = 0; s < kSlots; ++s) {
        // Tags 101 to 103. The listener is this view, not the editor, so valueChanged can update
        // the pages.
        auto* menu = new FxSlotMenu(CRect(216, 12, 416, 32), this, kParamFirstType + s);
        menu->setFrameColor(kMenuColor);
        menu->setBackColor(withAlpha(kMenuColor, 96));
        menu->setFrameWidth(1);
        // Adding names in type order makes each entry index equal its type.
        for (const char* name : kEffectNames)
            menu->addEntry(name);
        // The parameter is 0..1 and the menu's normalised range spans its eight entries, so type /
        // 7 selects entry type.
        menu->setValueNormalized(static_cast<float>(parameter(kParamFirstType + s)));
        if (editor)
            editor->registerControl(menu);
        menus[s] = menu;

        auto* arrow = new CTextLabel(CRect(216, 12, 236, 32), "", arrowIcon);
        arrow->setTransparency(true);
        arrows[s] = arrow;
    }

    // Needs all three menus filled, and it runs before any slot container exists.
    updateMenuExclusion();

    for (int32_t s = 0; s < kSlots; ++s) {
        // Tags 104 to 106 go straight to the editor's listener; FxView::valueChanged would ignore
        // them anyway.
        auto* box = new CCheckBox(CRect(430, 11, 490, 31), listener, kParamFirstBypass + s, "bypass");
        box->setCheckMarkColor(CColor(0, 0, 255, 255));
        box->setValue(static_cast<float>(parameter(kParamFirstBypass + s)));
        box->setFont(bypassFont());
        if (editor)
            editor->registerControl(box);
        bypassBoxes[s] = box;
    }

    CViewContainer* slots[kSlots]{};
    for (int32_t s = 0; s < kSlots; ++s) {
        // Children are added as menu, arrow, box, then the pages, so later children draw over
        // earlier ones.
        auto* slot = new CViewContainer(CRect(0, 0, w - 29, h - 47));
        slot->setBackgroundColor(kSlotColors[s]);
        slot->addView(menus[s]);
        slot->addView(arrows[s]);
        slot->addView(bypassBoxes[s]);
        // Without an editor no pages are made and pages[s] stays all null.
        buildSlotPages(slot, s);
        slots[s] = slot;
    }

    tabView = new TabView(CRect(14, 14, w - 15, h - 9), editor, kParamTab);
    tabView->setBackgroundColor(CColor(255, 255, 255, 0));
    tabView->tabWidth = 120;
    tabView->tabHeight = 24;
    addView(tabView);
    const char* titles[kSlots] = {"FX 1", "FX 2", "FX 3"};
    for (int32_t s = 0; s < kSlots; ++s) {
        tabView->addTab(slots[s], titles[s]);
        tabView->getTab(s)->fillColor = kSlotColors[s];
    }
    // The tab parameter maps 0, 0.5 and 1 to tabs 0, 1 and 2; for example round(2 × 0.5) = 1.
    tabView->selectTab(static_cast<int32_t>(std::round(2. * parameter(kParamTab))));

    // Must follow buildSlotPages, because it walks the pages made there.
    registerControls();

    closeMark = new CTextLabel(CRect(w - 28, 16, w - 16, 28), "x");
    closeMark->setFontColor(CColor(0, 0, 0, 255));
    closeMark->setBackColor(CColor(127, 127, 127, 255));
    addView(closeMark);
}

FxView::~FxView() = default;

double FxView::parameter(int32_t id) const
{
    return editor ? editor->getPluginLink().getParameter(id) : 0.;
}

int32_t FxView::slotType(int32_t slot) const
{
    const double v = parameter(kParamFirstType + slot);
    // The negated test catches both negative values and NaN, which map to NO FX.
    if (!(v >= 0.))
        return 0;
    // For example v = 0.43 gives round(3.01) = 3. A value above 1 such as 1.2 gives 8, which is
    // clamped to 7.
    const auto t = static_cast<int32_t>(std::round(7. * v));
    return t > kTypes - 1 ? kTypes - 1 : t;
}

CView* FxView::getPage(int32_t slot, int32_t type) const
{
    if (slot < 0 || slot >= kSlots || type < 0 || type >= kTypes)
        return nullptr;
    // Can still be null when the slot's pages were never built.
    return pages[slot][type];
}

FxSlotMenu* FxView::getMenu(int32_t slot) const
{
    return slot >= 0 && slot < kSlots ? menus[slot] : nullptr;
}

CCheckBox* FxView::getBypassBox(int32_t slot) const
{
    return slot >= 0 && slot < kSlots ? bypassBoxes[slot] : nullptr;
}

void FxView::buildSlotPages(CViewContainer* slotContainer, int32_t slot)
{
    if (!editor || !slotContainer || slot < 0 || slot >= kSlots)
        return;
    // Pages are added in kPageOrder but stored by type, so lookups by type do not depend on the
    // add order.
    for (int32_t type : kPageOrder) {
        CView* page = makePage(type, listener);
        slotContainer->addView(page);
        pages[slot][type] = page;
    }
    const int32_t shown = slotType(slot);
    for (int32_t type = 0; type < kTypes; ++type)
        pages[slot][type]->setVisible(type == shown);
}

void FxView::updateMenuExclusion()
{
    int32_t types[kSlots];
    // Types come from the parameters, not from the menus' own selections.
    for (int32_t s = 0; s < kSlots; ++s)
        types[s] = slotType(s);
    for (int32_t k = 0; k < kSlots; ++k) {
        if (!menus[k])
            continue;
        for (int32_t j = 0; j < menus[k]->getNbEntries(); ++j)
            menus[k]->getEntry(j)->setEnabled(true);
        // For example, with slot types {1, 0, 6}, menu 0 greys entry 6, menu 1 greys entries 1 and
        // 6, and menu 2 greys entry 1. Type 0 is skipped, so NO FX stays enabled everywhere.
        for (int32_t m = 0; m < kSlots; ++m) {
            if (m == k || types[m] == 0)
                continue;
            if (CMenuItem* entry = menus[k]->getEntry(types[m]))
                entry->setEnabled(false);
        }
    }
}

void FxView::registerControls()
{
    if (!editor)
        return;
    for (int32_t s = 0; s < kSlots; ++s) {
        const int32_t t = slotType(s);
        // Only the shown page of each slot is registered; NO FX pages have no controls.
        if (t == 0 || !pages[s][t])
            continue;
        CViewContainer* page = pages[s][t]->asViewContainer();
        if (!page)
            continue;
        // Walks direct children only. Tag -1 marks a control with no parameter, and tags at or
        // above kControlTableSize fall outside the editor's table.
        page->forEachChild([this](CView* child) {
            CControl* c = child->asControl();
            if (c && c->getTag() != -1 && c->getTag() < TarvexEditor::kControlTableSize)
                editor->registerControl(c);
        });
    }
}

void FxView::setAccentColor(const CColor& c)
{
    // Hidden pages are recoloured too, so a page looks right when it is shown later. Only Knob2
    // children change.
    for (auto& slotPages : pages)
        for (CView* page : slotPages) {
            CViewContainer* container = page ? page->asViewContainer() : nullptr;
            if (!container)
                continue;
            container->forEachChild([&c](CView* child) {
                if (auto* knob = dynamic_cast<Knob2*>(child))
                    knob->arcColor = c;
            });
        }
    if (tabView) {
        tabView->accentColor = c;
        for (int32_t i = 0; i < tabView->getTabCount(); ++i)
            tabView->getTab(i)->accentColor = c;
    }
    for (FxSlotMenu* menu : menus) {
        menu->setFrameColor(c);
        menu->setBackColor(withAlpha(c, 96));
    }
}

void FxView::valueChanged(CControl* control)
{
    if (!control)
        return;
    const int32_t tag = control->getTag();
    // Only the three menu tags are handled; any other control is ignored.
    if (tag < kParamFirstType || tag >= kParamFirstType + kSlots)
        return;
    // The editor writes the new type parameter here. slotType, used by updateMenuExclusion and
    // registerControls below, reads that parameter, so this must run first.
    if (listener)
        listener->valueChanged(control);
    const int32_t slot = tag - kParamFirstType;
    for (CView* page : pages[slot])
        if (page)
            page->setVisible(false);
    // The menu's index is the type; getPage rejects indices outside 0..7.
    const int32_t shown = menus[slot]->getCurrentIndex();
    if (CView* page = getPage(slot, shown))
        page->setVisible(true);
    updateMenuExclusion();
    registerControls();
}
