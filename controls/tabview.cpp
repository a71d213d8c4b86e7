/*
 * Builds a tab strip whose buttons report to their TabView. A press on a non-current tab sends
 * value 1; valueChanged then shows that tab's page through selectTab. When a parameter id is
 * given, it also writes the tab index, scaled to 0..1, through the editor. Tabs and pages sit in
 * parallel vectors indexed by the tab's tag.
 */
#include "controls/tabview.h"

#include "editor/tarvexeditor.h"

using namespace VSTGUI;

namespace {

CFontRef tabFont()
{
    // Lives until the module unloads; every tab view shares it.
    static CFontDesc font("Tahoma", 9, kNormalFace);
    return &font;
}

} // namespace

TabButton::TabButton(const CRect& size, IControlListener* listener, int32_t tag) : CControl(size, listener, tag) {}

void TabButton::setValue(float x)
{
    // Values outside 0..1 and repeats are ignored; otherwise selected follows the value.
    if (x < 0.f || x > 1.f || x == value)
        return;
    value = x;
    selected = x >= 0.5f;
    setDirty(true);
}

CMouseEventResult TabButton::onMouseDown(CPoint&, const CButtonState& buttons)
{
    // Setting value to 1 here makes TabView's later setValue(1) a no-op, so the flag turns on only
    // when onMouseUp toggles it.
    if (isLeftPress(static_cast<int32_t>(buttons)) && !selected) {
        value = 1.f;
        valueChanged();
        invalid();
    }
    return kMouseEventHandled;
}

CMouseEventResult TabButton::onMouseUp(CPoint&, const CButtonState& buttons)
{
    if (isLeftPress(static_cast<int32_t>(buttons)))
        selected = !selected;
    return kMouseEventHandled;
}

void TabButton::draw(CDrawContext* context)
{
    const CRect r = getViewSize();
    context->setDrawMode(kAntiAliasing);
    context->setLineWidth(2);
    context->setFillColor(fillColor);
    context->drawRect(r, kDrawFilled);
    CColor frameColor = accentColor;
    frameColor.alpha = value >= 0.5f ? 255 : 112;
    context->setFrameColor(frameColor);
    context->drawRect(CRect(r.left + 1, r.top + 1, r.right + 1, r.bottom - 1), kDrawStroked);
    if (font)
        context->setFont(font);
    context->setFontColor(captionColor);
    context->drawString(title, CRect(r.left, r.top - 1, r.right, r.bottom - 1), kCenterText, true);
    setDirty(false);
}

TabView::TabView(const CRect& size, TarvexEditor* editor, int32_t parameterId)
    : CViewContainer(size), font(tabFont()), parameterId(parameterId), editor(editor)
{
}

TabView::~TabView() = default;

TabButton* TabView::getTab(int32_t i) const
{
    return i >= 0 && i < getTabCount() ? tabs[static_cast<size_t>(i)] : nullptr;
}

CView* TabView::getPage(int32_t i) const
{
    return i >= 0 && i < getTabCount() ? pages[static_cast<size_t>(i)] : nullptr;
}

void TabView::addTab(CView* page, const std::string& title)
{
    if (!page)
        return;
    const auto i = static_cast<int32_t>(tabs.size());
    // Neighbouring tabs overlap by two units: with width 64 they start at 0, 62 and 124.
    const double left = i * (tabWidth - 2);
    // For a bottom strip the top is the height less the tab height, truncated, e.g. 101.5 - 20 →
    // 81.
    const double top = stripPosition == 1 ? static_cast<int32_t>(getViewSize().getHeight() - tabHeight) : 0;
    auto* tab = new TabButton(CRect(left, top, left + tabWidth, top + tabHeight), this, i);
    tab->fillColor = CColor(255, 255, 255, 0);
    tab->accentColor = accentColor;
    tab->captionColor = captionColor;
    tab->font = font;
    tab->title = title;
    tab->setDirty(true);
    addView(tab);
    addView(page);
    tabs.push_back(tab);
    pages.push_back(page);
}

void TabView::selectTab(int32_t i)
{
    if (i < 0 || i >= getTabCount() || i == current)
        return;
    for (int32_t j = 0; j < getTabCount(); ++j) {
        // Every other tab gets 0, which clears its selected flag, and its page is hidden.
        tabs[static_cast<size_t>(j)]->setValue(j == i ? 1.f : 0.f);
        pages[static_cast<size_t>(j)]->setVisible(j == i);
    }
    current = i;
}

void TabView::valueChanged(CControl* control)
{
    // Only a report of exactly 1 counts, and only with an editor.
    if (!editor || !control || control->getValue() != 1.f)
        return;
    const int32_t tag = control->getTag();
    selectTab(tag);
    if (parameterId != -1) {
        const int32_t n = getTabCount();
        if (n < 2)
            return;
        // With 3 tabs, tab 1 writes 0.5 and tab 2 writes 1.
        editor->editParameter(parameterId, static_cast<double>(tag) / static_cast<double>(n - 1));
    }
    invalid();
}
