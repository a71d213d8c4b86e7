// COptionMenu: a control that shows its current entry and, when clicked (or
// through popup()), opens a menu of CMenuItems as an overlay inside the frame.
// The overlay takes the mouse until it closes: clicking an entry selects it
// (the menu's value becomes the entry's index and the listener hears
// valueChanged); clicking outside closes it without a choice.
#pragma once

#include "platform/gui/cparamdisplay.h"

#include <string>
#include <vector>

namespace VSTGUI {

class COptionMenu;

class CMenuItem : public CBaseObject {
public:
    enum Flags : int32 {
        kNoFlags = 0,
        kDisabled = 1 << 0,
        kTitle = 1 << 1,
        kChecked = 1 << 2,
        kSeparator = 1 << 3,
    };

    CMenuItem(UTF8StringPtr title, UTF8StringPtr keycode = nullptr, int32 keyModifiers = 0,
              CBitmap* icon = nullptr, int32 flags = kNoFlags);
    CMenuItem(UTF8StringPtr title, COptionMenu* submenu, CBitmap* icon = nullptr);
    CMenuItem(UTF8StringPtr title, int32 tag);
    CMenuItem(const CMenuItem& item);
    ~CMenuItem() override;

    virtual void setTitle(UTF8StringPtr title);
    const std::string& getTitle() const { return title; }
    virtual void setSubmenu(COptionMenu* submenu);
    COptionMenu* getSubmenu() const { return submenu; }
    virtual void setKey(UTF8StringPtr keyCode, int32 keyModifiers = 0);
    const std::string& getKeycode() const { return keycode; }
    int32 getKeyModifiers() const { return keyModifiers; }
    virtual void setIcon(CBitmap* icon);
    CBitmap* getIcon() const { return icon; }
    void setTag(int32 t) { tag = t; }
    int32 getTag() const { return tag; }

    virtual void setEnabled(bool state = true);
    bool isEnabled() const { return !(flags & kDisabled); }
    virtual void setChecked(bool state = true);
    bool isChecked() const { return flags & kChecked; }
    virtual void setIsTitle(bool state = true);
    bool isTitle() const { return flags & kTitle; }
    virtual void setIsSeparator(bool state = true);
    bool isSeparator() const { return flags & kSeparator; }
    int32 getFlags() const { return flags; }

protected:
    std::string title;
    std::string keycode;
    int32 keyModifiers{0};
    SharedPointer<CBitmap> icon;
    SharedPointer<COptionMenu> submenu;
    int32 flags{kNoFlags};
    int32 tag{-1};
};

class CMenuItemSeparator : public CMenuItem {
public:
    CMenuItemSeparator() : CMenuItem("", nullptr, 0, nullptr, kSeparator) {}
};

using CMenuItemList = std::vector<SharedPointer<CMenuItem>>;

// Style bits of COptionMenu besides the display styles.
enum COptionMenuStyle : int32 {
    kPopupStyle = 1 << 8,          // 0x100
    kCheckStyle = 1 << 9,          // 0x200: the current entry shows a check mark
    kMultipleCheckStyle = 1 << 10, // entries show their own checked flags
};

class COptionMenu : public CParamDisplay {
public:
    COptionMenu(const CRect& size, IControlListener* listener, int32 tag, CBitmap* background = nullptr,
                CBitmap* bgWhenClick = nullptr, int32 style = 0);
    COptionMenu();
    COptionMenu(const COptionMenu& other);
    ~COptionMenu() override;

    // Entries. A title "-" adds a separator. `index` -1 appends; otherwise the
    // entry is inserted before that index. The menu takes the caller's
    // reference to a passed item; a submenu or an icon is remembered (the
    // caller releases its own reference as usual).
    virtual CMenuItem* addEntry(CMenuItem* item, int32 index = -1);
    virtual CMenuItem* addEntry(COptionMenu* submenu, UTF8StringPtr title);
    virtual CMenuItem* addEntry(UTF8StringPtr title, int32 index = -1, int32 itemFlags = CMenuItem::kNoFlags);
    virtual CMenuItem* addSeparator(int32 index = -1);
    virtual bool removeEntry(int32 index);
    virtual bool removeAllEntry();
    CMenuItem* getEntry(int32 index) const;
    COptionMenu* getSubMenu(int32 index) const;
    int32 getNbEntries() const { return static_cast<int32>(menuItems.size()); }
    CMenuItemList* getItems() { return &menuItems; }
    const CMenuItemList* getItems() const { return &menuItems; }

    // The current entry: the value rounded to the nearest index. With
    // countSeparator false, separators before it are not counted.
    int32 getCurrentIndex(bool countSeparator = false) const;
    CMenuItem* getCurrent() const;
    // Makes `index` current (countSeparator false: an index among the
    // non-separator entries). False when out of range.
    bool setCurrent(int32 index, bool countSeparator = true);

    bool checkEntry(int32 index, bool state);
    // Checks `index` and unchecks every other entry.
    bool checkEntryAlone(int32 index);
    bool isCheckEntry(int32 index) const;

    // Lays the popup out in columns of `val` entries (0 or less: one column).
    void setNbItemsPerColumn(int32 val) { nbItemsPerColumn = val; }
    int32 getNbItemsPerColumn() const { return nbItemsPerColumn; }

    // The index chosen last (-1 when the popup closed without a choice) and
    // the (sub)menu it came from.
    int32 getLastResult() const { return lastResult; }
    COptionMenu* getLastItemMenu(int32& idxInMenu) const;

    // Opens the popup below the menu view (inside the frame). Returns false
    // when the menu is not in an open frame or has no entries.
    bool popup();
    // Opens the popup at `frameLocation` (frame coordinates) of `frame`.
    bool popup(CFrame* frame, const CPoint& frameLocation);
    bool isPopupOpen() const { return popupOpen; }
    // Where entry `index` of the open popup lies (frame coordinates; the
    // first level only), empty when closed or for an unknown index.
    CRect getPopupEntryRect(int32 index) const;
    // The open popup's box (frame coordinates), empty when closed.
    CRect getPopupRect() const;
    // Closes an open popup without a choice.
    void closePopup();

    void setValue(float val) override;
    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    bool removed(CView* parent) override;
    CView* newCopy() const override { return new COptionMenu(*this); }

    void setBackgroundWhenClick(CBitmap* bitmap);

    static constexpr IdStringPtr kMsgBeforePopup = "kMsgBeforePopup";

    // Called by the popup overlay.
    void popupClosed(COptionMenu* chosenMenu, int32 chosenIndex);

protected:
    void updateRange();
    CMenuItemList menuItems;
    int32 currentIndex{-1};
    int32 nbItemsPerColumn{-1};
    int32 lastResult{-1};
    COptionMenu* lastMenu{nullptr};
    SharedPointer<CBitmap> bgWhenClick;
    bool popupOpen{false};
    class PopupOverlay;
    friend class PopupOverlay;
    PopupOverlay* overlay{nullptr};
};

} // namespace VSTGUI
