/*
 * Implements a popup option-menu control and its popup. COptionMenu owns a list of CMenuItem
 * entries, which may hold submenus, and shows the current entry's title. On click it opens a
 * PopupOverlay over the whole frame in a modal session. The overlay stacks one Level per open
 * menu; it lays out each level in columns fitted to the frame, draws it, and handles hover, press,
 * release and keys. Choosing or dismissing calls close, which ends the session and reports to the
 * root's popupClosed, which stores the choice and calls endEdit to match popup's beginEdit.
 */
#include "platform/gui/coptionmenu.h"

#include "platform/gui/cframe.h"
#include "platform/gui/cgraphicspath.h"
#include "platform/gui/coffscreencontext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VSTGUI {

// ---------------------------------------------------------------------------
// CMenuItem

CMenuItem::CMenuItem(UTF8StringPtr t, UTF8StringPtr key, int32 mods, CBitmap* ic, int32 fl)
    : title(t ? t : ""), keycode(key ? key : ""), keyModifiers(mods), icon(ic), flags(fl)
{
}

// submenu is set in the body; tag and flags keep their defaults.
CMenuItem::CMenuItem(UTF8StringPtr t, COptionMenu* sub, CBitmap* ic) : title(t ? t : ""), icon(ic)
{
    submenu = sub;
}

CMenuItem::CMenuItem(UTF8StringPtr t, int32 tg) : title(t ? t : ""), tag(tg) {}

// The copy refers to the same icon and submenu as the original; only the item's own fields are
// duplicated.
CMenuItem::CMenuItem(const CMenuItem& o)
    : CBaseObject(),
      title(o.title),
      keycode(o.keycode),
      keyModifiers(o.keyModifiers),
      icon(o.icon),
      submenu(o.submenu),
      flags(o.flags),
      tag(o.tag)
{
}

CMenuItem::~CMenuItem() = default;

void CMenuItem::setTitle(UTF8StringPtr t)
{
    // A null title becomes an empty string, as in the constructors.
    title = t ? t : "";
}

void CMenuItem::setSubmenu(COptionMenu* sub)
{
    submenu = sub;
}

void CMenuItem::setKey(UTF8StringPtr key, int32 mods)
{
    keycode = key ? key : "";
    keyModifiers = mods;
}

void CMenuItem::setIcon(CBitmap* ic)
{
    icon = ic;
}

void CMenuItem::setEnabled(bool state)
{
    // Only the kDisabled bit changes; the other flags are kept.
    flags = state ? (flags & ~kDisabled) : (flags | kDisabled);
}

void CMenuItem::setChecked(bool state)
{
    flags = state ? (flags | kChecked) : (flags & ~kChecked);
}

void CMenuItem::setIsTitle(bool state)
{
    flags = state ? (flags | kTitle) : (flags & ~kTitle);
}

void CMenuItem::setIsSeparator(bool state)
{
    flags = state ? (flags | kSeparator) : (flags & ~kSeparator);
}

// ---------------------------------------------------------------------------
// The popup: a view over the whole frame, shown in a modal session. It holds
// one level per open (sub)menu.

class COptionMenu::PopupOverlay : public CView {
public:
    // The overlay is transparent, so the frame stays visible around the menu boxes.
    PopupOverlay(COptionMenu* rootMenu, const CRect& frameRect) : CView(frameRect), root(rootMenu)
    {
        setTransparency(true);
    }

    // Holds one open menu: box is its frame-space rectangle and entries holds one rect per menu
    // entry at the same index. hover is -1 when no entry is highlighted.
    struct Level {
        COptionMenu* menu;
        CRect box;
        std::vector<CRect> entries;
        CCoord rowHeight{18};
        CCoord iconSize{0};
        int32 hover{-1};
    };

    // besideEntry is null for the root level, which is placed at `at`. For a submenu it is the
    // parent entry's rect, which the submenu is placed beside.
    void openLevel(COptionMenu* menu, CPoint at, const CRect* besideEntry)
    {
        Level level;
        level.menu = menu;
        layout(level, at, besideEntry);
        levels.push_back(std::move(level));
        invalid();
    }

    // Closes the popup; `menu` null means no choice.
    void close(COptionMenu* menu, int32 index)
    {
        // endModalViewSession can take this view out of the frame and call removed, so the flag
        // stops a second report.
        if (closing)
            return;
        closing = true;
        // guard keeps the overlay alive and r keeps the root alive while the session ends and
        // popupClosed runs.
        SharedPointer<PopupOverlay> guard(this);
        SharedPointer<COptionMenu> r(root);
        if (sessionID && getFrame())
            getFrame()->endModalViewSession(*sessionID);
        // A report is made only if the root still points at this overlay.
        if (r->overlay == this)
            r->popupClosed(menu, index);
    }

    bool removed(CView* parent) override
    {
        // Taken out of the frame from elsewhere (the frame closed): end quietly.
        if (!closing) {
            closing = true;
            SharedPointer<COptionMenu> r(root);
            if (r->overlay == this)
                r->popupClosed(nullptr, -1);
        }
        return CView::removed(parent);
    }

    void draw(CDrawContext* context) override
    {
        for (const auto& level : levels)
            drawLevel(context, level);
        setDirty(false);
    }

    CMouseEventResult onMouseDown(CPoint& where, const CButtonState&) override
    {
        int32 li, idx;
        // A press outside every box dismisses the popup. A press inside a box but on no entry only
        // counts as a press.
        if (!hit(where, li, idx)) {
            if (!insideAnyBox(where)) {
                close(nullptr, -1);
                return kMouseEventHandled;
            }
            pressed = true;
            return kMouseEventHandled;
        }
        // pressed links the next release to this press; onMouseUp ignores a release that has no
        // matching press.
        pressed = true;
        CMenuItem* item = levels[li].menu->getEntry(idx);
        // A submenu opens on press, and a plain entry is chosen on release.
        if (item && item->getSubmenu() && item->isEnabled())
            openSubmenu(li, idx);
        return kMouseEventHandled;
    }

    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState&) override
    {
        int32 li, idx;
        bool onEntry = hit(where, li, idx);
        if (!onEntry) {
            // Only the deepest level loses its highlight, so the parent entries of open submenus
            // stay marked.
            if (!levels.empty() && levels.back().hover != -1) {
                levels.back().hover = -1;
                invalid();
            }
            return kMouseEventHandled;
        }
        // Leaving a submenu for its parent closes the deeper levels.
        if (static_cast<size_t>(li) + 1 < levels.size()) {
            CMenuItem* item = levels[li].menu->getEntry(idx);
            bool sameParent = levels[li].hover == idx && item && item->getSubmenu();
            if (!sameParent) {
                levels.resize(li + 1);
                invalid();
            }
        }
        if (levels[li].hover != idx) {
            levels[li].hover = idx;
            invalid();
            CMenuItem* item = levels[li].menu->getEntry(idx);
            // A submenu opens by hover only when no deeper level is open from this one.
            if (item && item->getSubmenu() && item->isEnabled() && static_cast<size_t>(li) + 1 == levels.size())
                openSubmenu(li, idx);
        }
        return kMouseEventHandled;
    }

    CMouseEventResult onMouseUp(CPoint& where, const CButtonState&) override
    {
        if (!pressed)
            return kMouseEventHandled; // the release of the press that opened us
        pressed = false;
        int32 li, idx;
        if (!hit(where, li, idx))
            return kMouseEventHandled;
        COptionMenu* menu = levels[li].menu;
        CMenuItem* item = menu->getEntry(idx);
        // Only enabled plain entries complete a choice; submenus open on press or hover.
        if (!item || !item->isEnabled() || item->isSeparator() || item->isTitle() || item->getSubmenu())
            return kMouseEventHandled;
        close(menu, idx);
        return kMouseEventHandled;
    }

    CMouseEventResult onMouseCancel() override
    {
        // The press is dropped, so the next release is ignored.
        pressed = false;
        return kMouseEventHandled;
    }

    int32 onKeyDown(VstKeyCode& key) override
    {
        if (key.virt == VKEY_ESCAPE) {
            close(nullptr, -1);
            // Every key is reported handled (1) while the popup is open.
            return 1;
        }
        if (levels.empty())
            return 1;
        Level& level = levels.back();
        int32 n = level.menu->getNbEntries();
        auto selectable = [&](int32 i) {
            CMenuItem* it = level.menu->getEntry(i);
            return it && it->isEnabled() && !it->isSeparator() && !it->isTitle();
        };
        if (key.virt == VKEY_DOWN || key.virt == VKEY_UP) {
            int32 step = key.virt == VKEY_DOWN ? 1 : -1;
            int32 i = level.hover;
            // Steps through the entries with wrap-around until one is selectable, for at most n
            // steps. Going down from -1 lands on entry 0 first. With no entries the loop does not
            // run, so there is never a modulo by zero.
            for (int32 k = 0; k < n; ++k) {
                i = (i + step + n) % n;
                if (selectable(i))
                    break;
            }
            level.hover = i;
            invalid();
        } else if ((key.virt == VKEY_RETURN || key.virt == VKEY_ENTER) && level.hover >= 0 &&
                   selectable(level.hover)) {
            CMenuItem* it = level.menu->getEntry(level.hover);
            // Enter on a submenu entry opens that submenu instead of choosing it.
            if (it->getSubmenu())
                openSubmenu(static_cast<int32>(levels.size()) - 1, level.hover);
            else
                close(level.menu, level.hover);
        }
        return 1;
    }

    CRect entryRect(int32 index) const
    {
        // Only the root level's entries are reported.
        if (levels.empty() || index < 0 || static_cast<size_t>(index) >= levels[0].entries.size())
            return {};
        return levels[0].entries[index];
    }
    CRect box() const { return levels.empty() ? CRect() : levels[0].box; }

    std::optional<ModalViewSessionID> sessionID;

private:
    // These are the widths of the check column and arrow column and the height of a separator row.
    static constexpr CCoord kCheckWidth = 18;
    static constexpr CCoord kArrowWidth = 14;
    static constexpr CCoord kSeparatorHeight = 8;

    static bool showsCheck(const COptionMenu* menu, int32 i, const CMenuItem* item)
    {
        // The mark shows for a checked item, or, in kCheckStyle, for the menu's current index.
        return item->isChecked() || ((menu->getStyle() & kCheckStyle) && i == menu->currentIndex);
    }

    void layout(Level& level, CPoint at, const CRect* besideEntry)
    {
        COptionMenu* menu = level.menu;
        CFontRef font = menu->getFont() ? menu->getFont() : kNormalFont;
        // This 1x1 context is used only to measure title widths; if it can't be made, the text
        // width stays 0.
        auto measure = COffscreenContext::create(CPoint(1, 1));
        if (measure)
            measure->setFont(font);
        CCoord iconW = 0, iconH = 0, textW = 0;
        bool anySub = false;
        for (const auto& item : *menu->getItems()) {
            if (item->getIcon()) {
                iconW = std::max(iconW, item->getIcon()->getWidth());
                iconH = std::max(iconH, item->getIcon()->getHeight());
            }
            if (measure)
                textW = std::max(textW, measure->getStringWidth(item->getTitle().c_str()));
            anySub = anySub || item->getSubmenu();
        }
        // The row height is the larger of 18 and the rounded-up font size plus 8, so a 12-point
        // font gives 20. Icons need 4 more: a 32-high icon gives 36.
        level.rowHeight = std::max<CCoord>(18, std::ceil(font->getSize()) + 8);
        if (iconH > 0)
            level.rowHeight = std::max(level.rowHeight, iconH + 4);
        // A column is the check column, the icon column plus a 6-point gap, the text, 12 of
        // padding and the arrow column when any entry has a submenu. For 80-point text with no
        // icons or submenus, that is 18 + 80 + 12 = 110.
        CCoord colW = kCheckWidth + (iconW > 0 ? iconW + 6 : 0) + std::ceil(textW) + 12 + (anySub ? kArrowWidth : 0);
        int32 n = menu->getNbEntries();
        // perColumn at 0 or below puts every entry in one column; it stays at least 1 because
        // place divides by it.
        int32 perColumn = menu->getNbItemsPerColumn() > 0 ? menu->getNbItemsPerColumn() : std::max(n, 1);
        std::vector<CRect> rects(n);
        std::vector<CCoord> columnHeight;
        int32 columns = 1;
        auto place = [&]() {
            // columns is n / perColumn rounded up, so 10 entries at 4 per column give 3 columns of
            // 4, 4 and 2. Offsets start at 1 to leave room for the box border.
            columns = std::max(1, (n + perColumn - 1) / perColumn);
            columnHeight.assign(columns, 0);
            for (int32 i = 0; i < n; ++i) {
                int32 c = i / perColumn;
                CMenuItem* item = menu->getEntry(i);
                CCoord h = item->isSeparator() ? kSeparatorHeight : level.rowHeight;
                rects[i] = CRect(1 + c * colW, 1 + columnHeight[c], 1 + (c + 1) * colW, 1 + columnHeight[c] + h);
                columnHeight[c] += h;
            }
        };
        place();
        // The popup lives inside the frame: when it is too tall, rows (and
        // icons) shrink, and failing that the entries wrap into more columns.
        CCoord maxH = getViewSize().getHeight() - 2;
        // columnHeight always has at least one element, so max_element is valid even with no
        // entries.
        CCoord tallest = *std::max_element(columnHeight.begin(), columnHeight.end());
        if (tallest > maxH) {
            int32 rows = std::min(perColumn, std::max(n, 1));
            CCoord minRow = std::ceil(font->getSize()) + 4;
            // The separator height (tallest minus rows times rowHeight) is kept and the rest is
            // shared by the rows, down to font size plus 4. For example, maxH 298 with 20 rows of
            // 20 gives floor(298 / 20) = 14, raised to 16 for a 12-point font.
            level.rowHeight = std::max(minRow, std::floor((maxH - (tallest - rows * level.rowHeight)) / rows));
            place();
            tallest = *std::max_element(columnHeight.begin(), columnHeight.end());
            if (tallest > maxH) {
                // Continuing that example, the column is still 320 tall, so perColumn becomes 298
                // / 16 truncated to 18, minus 1, which is 17; this gives 2 columns.
                perColumn = std::max<int32>(1, static_cast<int32>(maxH / level.rowHeight) - 1);
                place();
            }
        }
        CCoord boxW = columns * colW + 2;
        CCoord boxH = *std::max_element(columnHeight.begin(), columnHeight.end()) + 2;
        // The icon drawing size is capped at row height minus 4; it is 0 when no item has an icon.
        level.iconSize = std::min(iconH, level.rowHeight - 4);
        CRect area = getViewSize();
        CPoint origin = at;
        if (besideEntry) {
            // A submenu starts at the parent entry's top-right, one point higher. It moves to the
            // entry's left side when it would pass the frame's right edge.
            origin = besideEntry->getTopRight();
            origin.y -= 1;
            if (origin.x + boxW > area.right)
                origin.x = besideEntry->left - boxW;
        }
        if (origin.x + boxW > area.right)
            origin.x = area.right - boxW;
        // If the box overflows the bottom, a submenu moves up to end at the frame bottom, and the
        // root menu opens above its anchor point, though not above the frame top.
        if (origin.y + boxH > area.bottom)
            origin.y = besideEntry ? area.bottom - boxH : std::max(area.top, at.y - boxH - 2);
        if (origin.y + boxH > area.bottom)
            origin.y = area.bottom - boxH;
        // The left and top clamps are applied last, so a box larger than the frame sticks to the
        // top-left.
        origin.x = std::max(origin.x, area.left);
        origin.y = std::max(origin.y, area.top);
        level.box = CRect(origin.x, origin.y, origin.x + boxW, origin.y + boxH);
        // Entry rects were built relative to the box origin and are moved into frame space here.
        for (auto& r : rects)
            r.offset(origin.x, origin.y);
        level.entries = std::move(rects);
    }

    void drawLevel(CDrawContext* context, const Level& level) const
    {
        COptionMenu* menu = level.menu;
        // The clip, colours and mode are restored afterwards so they don't carry into the next
        // level.
        context->saveGlobalState();
        context->setClipRect(level.box);
        context->setDrawMode(kAliasing);
        context->setLineWidth(1);
        context->setFillColor(CColor(245, 245, 245, 255));
        context->setFrameColor(CColor(120, 120, 120, 255));
        context->drawRect(level.box, kDrawFilledAndStroked);
        CFontRef font = menu->getFont() ? menu->getFont() : kNormalFont;
        context->setFont(font);
        CCoord iconW = 0;
        // The icon column width is recomputed the same way as in layout, so the titles line up
        // with the measured columns.
        for (const auto& item : *menu->getItems())
            if (item->getIcon())
                iconW = std::max(iconW, item->getIcon()->getWidth());
        for (int32 i = 0; i < menu->getNbEntries(); ++i) {
            CMenuItem* item = menu->getEntry(i);
            const CRect& r = level.entries[i];
            if (item->isSeparator()) {
                context->setFrameColor(CColor(190, 190, 190, 255));
                // The line runs at the row's middle, floored to a whole coordinate.
                CCoord y = std::floor(r.top + r.getHeight() / 2.);
                context->drawLine({r.left + 4, y}, {r.right - 4, y});
                continue;
            }
            bool enabled = item->isEnabled() && !item->isTitle();
            // Titles and disabled entries are never highlighted.
            bool hovered = i == level.hover && enabled;
            if (hovered) {
                context->setFillColor(CColor(0, 120, 215, 255));
                context->drawRect(r, kDrawFilled);
            }
            CColor textColor = !enabled ? CColor(150, 150, 150, 255) : hovered ? kWhiteCColor : kBlackCColor;
            if (showsCheck(menu, i, item)) {
                context->saveGlobalState();
                context->setDrawMode(kAntiAliasing);
                context->setLineWidth(2);
                context->setFrameColor(textColor);
                CCoord cy = r.top + r.getHeight() / 2.;
                // The check is two strokes relative to the row's left: from (4, cy) down to (7.5,
                // cy + 4), then up to (14, cy - 4).
                context->drawLines({{{r.left + 4, cy}, {r.left + 7.5, cy + 4}}, {{r.left + 7.5, cy + 4}, {r.left + 14, cy - 4}}});
                context->restoreGlobalState();
            }
            CCoord x = r.left + kCheckWidth;
            if (iconW > 0) {
                if (CBitmap* icon = item->getIcon()) {
                    // An icon is drawn at natural size if it fits iconSize, or otherwise scaled by
                    // height. With iconSize 16, a 32x24 icon is drawn 16 high and about 21.3 wide.
                    if (icon->getHeight() <= level.iconSize) {
                        CCoord iy = r.top + std::floor((r.getHeight() - icon->getHeight()) / 2.);
                        context->drawBitmap(icon, CRect(x, iy, x + icon->getWidth(), iy + icon->getHeight()));
                    } else if (level.iconSize > 0) {
                        // Shrunk to fit the rows, keeping its proportions.
                        CCoord h = level.iconSize, w = icon->getWidth() * h / icon->getHeight();
                        CCoord iy = r.top + std::floor((r.getHeight() - h) / 2.);
                        context->drawBitmapScaled(icon, CRect(x, iy, x + w, iy + h));
                    }
                }
                // The full icon column is skipped even for items without an icon, so all titles
                // line up.
                x += iconW + 6;
            }
            context->setFontColor(textColor);
            context->drawString(item->getTitle().c_str(), CRect(x, r.top, r.right - 4, r.bottom), kLeftText, true);
            if (item->getSubmenu()) {
                context->saveGlobalState();
                context->setDrawMode(kAntiAliasing);
                context->setFillColor(textColor);
                CCoord cy = r.top + r.getHeight() / 2.;
                // This is a small filled right-pointing triangle at the row's right edge.
                context->drawPolygon({{r.right - 10, cy - 4}, {r.right - 5, cy}, {r.right - 10, cy + 4}}, kDrawFilled);
                context->restoreGlobalState();
            }
        }
        context->restoreGlobalState();
    }

    bool insideAnyBox(const CPoint& p) const
    {
        for (const auto& l : levels)
            if (l.box.pointInside(p))
                return true;
        return false;
    }

    // The entry under `p`, topmost level first.
    bool hit(const CPoint& p, int32& levelIndex, int32& entry) const
    {
        // The search starts at the deepest level because submenus lie over their parents. A point
        // inside a box but on no entry ends the search without checking lower levels.
        for (int32 li = static_cast<int32>(levels.size()) - 1; li >= 0; --li) {
            const auto& l = levels[li];
            if (!l.box.pointInside(p))
                continue;
            for (size_t i = 0; i < l.entries.size(); ++i) {
                if (l.entries[i].pointInside(p)) {
                    levelIndex = li;
                    entry = static_cast<int32>(i);
                    return true;
                }
            }
            return false;
        }
        return false;
    }

    void openSubmenu(int32 li, int32 idx)
    {
        // Deeper levels are dropped before the new one opens, and hover marks the parent entry.
        levels.resize(li + 1);
        levels[li].hover = idx;
        CMenuItem* item = levels[li].menu->getEntry(idx);
        COptionMenu* sub = item ? item->getSubmenu() : nullptr;
        // For a missing or empty submenu only the highlight changes.
        if (!sub || sub->getNbEntries() == 0) {
            invalid();
            return;
        }
        CRect beside = levels[li].entries[idx];
        openLevel(sub, beside.getTopRight(), &beside);
    }

    // The overlay holds the root menu through a SharedPointer for as long as the overlay exists.
    SharedPointer<COptionMenu> root;
    std::vector<Level> levels;
    bool pressed{false};
    bool closing{false};
};

// ---------------------------------------------------------------------------
// COptionMenu

COptionMenu::COptionMenu(const CRect& s, IControlListener* l, int32 t, CBitmap* bg, CBitmap* bgClick, int32 st)
    : CParamDisplay(s, bg, st), bgWhenClick(bgClick)
{
    listener = l;
    tag = t;
    vmin = 0;
    // The range stays 0..0 until entries are added; updateRange adjusts it.
    vmax = 0;
    value = 0;
    setWantsFocus(false);
}

COptionMenu::COptionMenu() : COptionMenu(CRect(0, 0, 0, 0), nullptr, -1) {}

// Items are copied into new CMenuItem objects but share their submenus; the overlay is not copied,
// so the copy starts closed.
COptionMenu::COptionMenu(const COptionMenu& o)
    : CParamDisplay(o),
      currentIndex(o.currentIndex),
      nbItemsPerColumn(o.nbItemsPerColumn),
      bgWhenClick(o.bgWhenClick)
{
    for (const auto& item : o.menuItems)
        menuItems.push_back(owned(new CMenuItem(*item)));
}

COptionMenu::~COptionMenu()
{
    // Clearing the session id means a later close on the overlay no longer ends the modal session.
    if (overlay)
        overlay->sessionID.reset();
}

void COptionMenu::updateRange()
{
    vmin = 0;
    // Five entries give the range 0..4, and no entries give 0..0.
    vmax = static_cast<float>(std::max(0, getNbEntries() - 1));
}

CMenuItem* COptionMenu::addEntry(CMenuItem* item, int32 index)
{
    if (!item)
        return nullptr;
    // owned adopts the caller's reference, so the menu becomes the item's owner.
    auto p = owned(item);
    // Any out-of-range index, including -1, appends.
    if (index < 0 || index >= getNbEntries())
        menuItems.push_back(p);
    else
        menuItems.insert(menuItems.begin() + index, p);
    updateRange();
    return item;
}

CMenuItem* COptionMenu::addEntry(COptionMenu* submenu, UTF8StringPtr title)
{
    // The cast picks the submenu constructor rather than the one taking a key string.
    auto* item = new CMenuItem(title, static_cast<COptionMenu*>(nullptr));
    item->setSubmenu(submenu);
    return addEntry(item);
}

CMenuItem* COptionMenu::addEntry(UTF8StringPtr title, int32 index, int32 itemFlags)
{
    // The title "-" adds a separator instead of a normal entry.
    if (title && std::strcmp(title, "-") == 0)
        return addSeparator(index);
    return addEntry(new CMenuItem(title, nullptr, 0, nullptr, itemFlags), index);
}

CMenuItem* COptionMenu::addSeparator(int32 index)
{
    return addEntry(new CMenuItemSeparator(), index);
}

bool COptionMenu::removeEntry(int32 index)
{
    if (index < 0 || index >= getNbEntries())
        return false;
    menuItems.erase(menuItems.begin() + index);
    // The current index is pulled back to the last entry, or to -1 when the menu is empty.
    if (currentIndex >= getNbEntries())
        currentIndex = getNbEntries() - 1;
    updateRange();
    return true;
}

bool COptionMenu::removeAllEntry()
{
    menuItems.clear();
    currentIndex = -1;
    updateRange();
    value = 0;
    return true;
}

CMenuItem* COptionMenu::getEntry(int32 index) const
{
    if (index < 0 || index >= getNbEntries())
        return nullptr;
    return menuItems[index];
}

COptionMenu* COptionMenu::getSubMenu(int32 index) const
{
    CMenuItem* item = getEntry(index);
    return item ? item->getSubmenu() : nullptr;
}

int32 COptionMenu::getCurrentIndex(bool countSeparator) const
{
    // When separators are not counted, the index is the position among non-separator entries. With
    // entries A, -, B and current 2, the result is 1.
    if (countSeparator || currentIndex < 0)
        return currentIndex;
    int32 separators = 0;
    for (int32 i = 0; i < currentIndex && i < getNbEntries(); ++i)
        if (menuItems[i]->isSeparator())
            ++separators;
    return currentIndex - separators;
}

CMenuItem* COptionMenu::getCurrent() const
{
    return getEntry(currentIndex);
}

bool COptionMenu::setCurrent(int32 index, bool countSeparator)
{
    int32 raw = index;
    if (!countSeparator) {
        raw = -1;
        // k counts non-separator entries. Index 1 in A, -, B maps to raw index 2; an index not
        // found leaves raw at -1 and returns false.
        for (int32 i = 0, k = 0; i < getNbEntries(); ++i) {
            if (menuItems[i]->isSeparator())
                continue;
            if (k++ == index) {
                raw = i;
                break;
            }
        }
    }
    if (raw < 0 || raw >= getNbEntries())
        return false;
    currentIndex = raw;
    // The base setValue is called directly, so COptionMenu::setValue's rounding and range checks
    // are bypassed.
    CParamDisplay::setValue(static_cast<float>(raw));
    setDirty(true);
    return true;
}

bool COptionMenu::checkEntry(int32 index, bool state)
{
    CMenuItem* item = getEntry(index);
    if (!item || item->isSeparator())
        return false;
    item->setChecked(state);
    return true;
}

bool COptionMenu::checkEntryAlone(int32 index)
{
    if (index < 0 || index >= getNbEntries())
        return false;
    for (int32 i = 0; i < getNbEntries(); ++i)
        menuItems[i]->setChecked(i == index);
    return true;
}

bool COptionMenu::isCheckEntry(int32 index) const
{
    CMenuItem* item = getEntry(index);
    return item && item->isChecked();
}

COptionMenu* COptionMenu::getLastItemMenu(int32& idxInMenu) const
{
    // idxInMenu is -1 when the last popup ended with no choice.
    idxInMenu = lastMenu ? lastResult : -1;
    return lastMenu;
}

void COptionMenu::setValue(float val)
{
    // The entry nearest to the value; values outside the entries are ignored.
    if (!std::isfinite(val))
        return;
    // The value is rounded to the nearest index: 1.4 gives 1 and 1.5 gives 2.
    long idx = std::lround(val);
    if (idx < 0 || idx >= getNbEntries())
        return;
    currentIndex = static_cast<int32>(idx);
    CParamDisplay::setValue(val);
    setDirty(true);
}

void COptionMenu::setBackgroundWhenClick(CBitmap* bitmap)
{
    bgWhenClick = bitmap;
}

void COptionMenu::draw(CDrawContext* context)
{
    if (style & kNoDrawStyle) {
        setDirty(false);
        return;
    }
    // The click bitmap is used only while the popup is open.
    drawBack(context, popupOpen && bgWhenClick ? bgWhenClick.get() : nullptr);
    if (CMenuItem* item = getCurrent())
        drawPlatformText(context, item->getTitle());
    setDirty(false);
}

CMouseEventResult COptionMenu::onMouseDown(CPoint&, const CButtonState& buttons)
{
    // Moves and the release of this press aren't requested, and the overlay ignores a release
    // without its own press.
    if (buttons & (kLButton | kRButton | kApple)) {
        popup();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    return kMouseEventNotHandled;
}

bool COptionMenu::popup()
{
    if (!frame || !isAttached())
        return false;
    // The popup anchors at the control's bottom-left, converted to frame coordinates.
    CPoint at(size.left, size.bottom);
    if (CView* parent = getParentView())
        parent->localToFrame(at);
    return popup(frame, at);
}

bool COptionMenu::popup(CFrame* f, const CPoint& frameLocation)
{
    // A popup that is already open or a menu with no entries refuses to open.
    if (!f || !f->isOpen() || popupOpen || getNbEntries() == 0)
        return false;
    SharedPointer<COptionMenu> guard(this);
    // The overlay is sized to the frame's layout size, and layout fits the popup inside it.
    auto* o = new PopupOverlay(this, f->getLayoutSize());
    o->openLevel(this, frameLocation, nullptr);
    overlay = o;
    popupOpen = true;
    lastResult = -1;
    lastMenu = nullptr;
    o->sessionID = f->beginModalViewSession(o); // the frame takes our reference
    // An empty optional means the frame refused the session.
    if (!o->sessionID) {
        overlay = nullptr;
        popupOpen = false;
        // If the frame never attached the overlay, this call drops the overlay's only reference.
        if (!o->isAttached())
            o->forget();
        return false;
    }
    // This beginEdit is matched by the endEdit in popupClosed.
    beginEdit();
    invalid();
    return true;
}

CRect COptionMenu::getPopupEntryRect(int32 index) const
{
    return overlay ? overlay->entryRect(index) : CRect();
}

CRect COptionMenu::getPopupRect() const
{
    return overlay ? overlay->box() : CRect();
}

void COptionMenu::closePopup()
{
    if (overlay)
        overlay->close(nullptr, -1);
}

void COptionMenu::popupClosed(COptionMenu* chosenMenu, int32 chosenIndex)
{
    // guard keeps the menu alive while valueChanged runs listener code.
    SharedPointer<COptionMenu> guard(this);
    overlay = nullptr;
    popupOpen = false;
    invalid();
    if (chosenMenu && chosenIndex >= 0) {
        lastMenu = chosenMenu;
        lastResult = chosenIndex;
        // The value goes to the menu that was chosen, which may be a submenu, while valueChanged
        // is called on this root. getLastItemMenu then reports which menu and which entry were
        // chosen.
        chosenMenu->setValue(static_cast<float>(chosenIndex));
        valueChanged();
    } else {
        lastMenu = nullptr;
        lastResult = -1;
    }
    endEdit();
}

bool COptionMenu::removed(CView* parent)
{
    // An open popup is closed with no choice before the control leaves its parent.
    closePopup();
    return CParamDisplay::removed(parent);
}

} // namespace VSTGUI
