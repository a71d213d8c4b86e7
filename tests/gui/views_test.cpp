// The kit's views: option menus, text fields, check boxes, scroll views,
// drops and tooltips.
#include "gui_test_support.h"

using namespace guitest;

namespace {

class MenuTest : public FrameTest {
protected:
    void SetUp() override
    {
        openFrame(400, 300);
        // The tag 23 is what ClickingAnEntrySelectsItAndReportsItOnce later expects back in
        // listener.lastTag.
        menu = new COptionMenu(CRect(10, 10, 110, 30), &listener, 23);
        frame->addView(menu);
    }
    // Counts the begin, change and end reports of the menu, and keeps the tag of the last change,
    // so each test can check what an action reported.
    CountingListener listener;
    COptionMenu* menu;
};

TEST_F(MenuTest, NormalisedValueRoundsToTheNearestEntry)
{
    for (auto t : {"show waveform", "show scope", "show scope2"})
        menu->addEntry(t);
    // With three entries the maximum is 2, so a normalised value is scaled by 2 before it is
    // rounded to an index.
    EXPECT_EQ(menu->getMax(), 2);
    struct Case {
        float normalised;
        int index;
    };
    // Worked cases: 0.24*2 = 0.48 rounds to 0; 0.26*2 = 0.52 rounds to 1; 0.4999999*2 = 0.9999998
    // still rounds to 1 instead of truncating to 0; 0.74*2 = 1.48 gives 1; 0.76*2 = 1.52 gives 2.
    for (auto c : {Case{0.f, 0}, Case{0.24f, 0}, Case{0.26f, 1}, Case{0.5f, 1}, Case{0.4999999f, 1},
                   Case{0.74f, 1}, Case{0.76f, 2}, Case{1.f, 2}}) {
        menu->setValueNormalized(c.normalised);
        EXPECT_EQ(menu->getCurrentIndex(), c.index) << c.normalised;
    }
    // 32 entries: 5/31 stored as a float still lands on entry 5.
    menu->removeAllEntry();
    for (int i = 0; i < 32; ++i)
        menu->addEntry(("wave " + std::to_string(i)).c_str());
    for (int i = 0; i < 32; ++i) {
        // i/31 held as a float, scaled back by 31, can come out just below i (for example
        // 4.9999995 for 5); only rounding, not truncation, gives index i again.
        menu->setValueNormalized(static_cast<float>(i) / 31.f);
        EXPECT_EQ(menu->getCurrentIndex(), i);
    }
    EXPECT_EQ(menu->getCurrent()->getTitle(), "wave 31");
    EXPECT_EQ(listener.changes, 0); // showing a value never reports
}

TEST_F(MenuTest, SeparatorsAndSubmenus)
{
    menu->addEntry("a");
    menu->addEntry("-");
    menu->addEntry("b");
    auto* sub = new COptionMenu();
    sub->addEntry("deep");
    // Entry 3 carries the submenu; the test drops its own reference right after, and getSubMenu(3)
    // is then compared by pointer only.
    menu->addEntry(sub, "more");
    sub->forget();
    EXPECT_EQ(menu->getNbEntries(), 4);
    EXPECT_TRUE(menu->getEntry(1)->isSeparator());
    EXPECT_EQ(menu->getSubMenu(3), sub);
    // setValue(2) picks "b", which is index 2 when the separator is counted and index 1 when it is
    // not.
    menu->setValue(2);
    EXPECT_EQ(menu->getCurrentIndex(true), 2);
    EXPECT_EQ(menu->getCurrentIndex(false), 1); // the separator is not counted
    // Without separators, index 1 is "b" again, so the index with separators stays 2.
    EXPECT_TRUE(menu->setCurrent(1, false));
    EXPECT_EQ(menu->getCurrentIndex(true), 2);
    // Only four entries exist, so index 9 is refused and the current entry stays.
    EXPECT_FALSE(menu->setCurrent(9));
    menu->setValue(7); // out of range: ignored
    EXPECT_EQ(menu->getCurrentIndex(true), 2);
    // Entry 3 (the submenu entry) becomes the only checked one, and entry 0 stays unchecked.
    EXPECT_TRUE(menu->checkEntryAlone(3));
    EXPECT_TRUE(menu->isCheckEntry(3));
    EXPECT_FALSE(menu->isCheckEntry(0));
}

TEST_F(MenuTest, ClickingAnEntrySelectsItAndReportsItOnce)
{
    for (auto t : {"Free", "1 step", "1 beat", "1 BAR", "AUTO"})
        menu->addEntry(t);
    menu->setStyle(kCheckStyle);
    // (50,20) lies inside the menu rect (10,10)-(110,30).
    window->click({50, 20}); // opens the popup
    ASSERT_TRUE(menu->isPopupOpen());
    // While open, the popup is the frame's modal view, and opening reports one begin.
    EXPECT_EQ(frame->getModalView() != nullptr, true);
    EXPECT_EQ(listener.begins, 1);
    CRect entry = menu->getPopupEntryRect(3);
    ASSERT_FALSE(entry.isEmpty());
    EXPECT_GE(entry.top, 30); // below the menu
    window->click(entry.getCenter());
    EXPECT_FALSE(menu->isPopupOpen());
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(listener.lastTag, 23);
    EXPECT_EQ(menu->getCurrentIndex(), 3);
    // Five entries give a maximum of 4, so entry 3 is 3/4 = 0.75.
    EXPECT_FLOAT_EQ(menu->getValueNormalized(), 0.75f);
    EXPECT_EQ(menu->getLastResult(), 3);
    // The begin from opening is paired with exactly one end after the choice.
    EXPECT_EQ(listener.ends, 1);
}

TEST_F(MenuTest, ClickingOutsideClosesWithoutAChoice)
{
    menu->addEntry("one");
    menu->addEntry("two");
    // The view keeps a reference to a Log on the heap, which the test deletes itself at its end.
    auto* other = new RecordingView(CRect(300, 200, 390, 290), "other", *new Log);
    frame->addView(other);
    ASSERT_TRUE(menu->popup());
    // (350,250) lies inside the other view, away from the popup.
    window->click({350, 250});
    EXPECT_FALSE(menu->isPopupOpen());
    EXPECT_EQ(listener.changes, 0);
    // A popup closed without a choice leaves -1 as the last result.
    EXPECT_EQ(menu->getLastResult(), -1);
    // Even with no choice, each begin is matched by an end.
    EXPECT_EQ(listener.begins, listener.ends);
    for (auto& e : other->log) // the closing click did not reach the view below
        EXPECT_EQ(e.find(":down"), std::string::npos) << e;
    delete &other->log;
}

TEST_F(MenuTest, DisabledEntriesSeparatorsAndTitlesCannotBeChosen)
{
    menu->addEntry("ok");
    menu->addEntry("-");
    // Entry 2 is added with the kDisabled flag.
    menu->addEntry("off", -1, CMenuItem::kDisabled);
    ASSERT_TRUE(menu->popup());
    // Clicks on the disabled entry and then on the separator must leave the popup open with no
    // change reported.
    window->click(menu->getPopupEntryRect(2).getCenter());
    window->click(menu->getPopupEntryRect(1).getCenter());
    EXPECT_TRUE(menu->isPopupOpen());
    EXPECT_EQ(listener.changes, 0);
    // With nothing choosable clicked, Escape is what closes the popup.
    window->pressVirtualKey(VKEY_ESCAPE);
    EXPECT_FALSE(menu->isPopupOpen());
}

TEST_F(MenuTest, ItemsFillColumnsOfTheGivenLength)
{
    // All 32 items share this one 32x32 icon bitmap.
    auto icon = owned(new CBitmap(32, 32));
    for (int i = 0; i < 32; ++i)
        menu->addEntry(new CMenuItem(("w" + std::to_string(i)).c_str(), nullptr, 0, icon));
    // Sixteen per column puts entries 0-15 in the first column and 16-31 in the second.
    menu->setNbItemsPerColumn(16);
    ASSERT_TRUE(menu->popup(frame, CPoint(5, 5)));
    CRect e0 = menu->getPopupEntryRect(0), e15 = menu->getPopupEntryRect(15), e16 = menu->getPopupEntryRect(16),
          e31 = menu->getPopupEntryRect(31);
    EXPECT_EQ(e0.left, e15.left);
    EXPECT_LT(e0.top, e15.top);
    // Entry 16 starts the second column, at or right of the first column's right edge, and its
    // rows line up with the first column's.
    EXPECT_GE(e16.left, e0.right); // second column
    EXPECT_EQ(e16.top, e0.top);
    EXPECT_EQ(e31.top, e15.top);
    // Sixteen rows of 32-pixel icons do not fit a 300-pixel frame: the rows
    // shrink so that the popup stays inside it.
    CRect box = menu->getPopupRect();
    EXPECT_GE(box.top, 0);
    EXPECT_LE(box.bottom, 300);
    // A click in the second column selects by the overall index, 16.
    window->click(e16.getCenter());
    EXPECT_EQ(menu->getCurrentIndex(), 16);
    // With room, the rows fit the icons.
    closeFrame();
    // Reopened 700 pixels tall, the frame has room for sixteen rows of 32-pixel icons.
    openFrame(400, 700);
    auto* big = new COptionMenu(CRect(10, 10, 110, 30), &listener, 1);
    for (int i = 0; i < 32; ++i)
        big->addEntry(new CMenuItem(("w" + std::to_string(i)).c_str(), nullptr, 0, icon));
    big->setNbItemsPerColumn(16);
    frame->addView(big);
    ASSERT_TRUE(big->popup());
    // With room, each row is at least 36 pixels, taller than the 32-pixel icon.
    EXPECT_GE(big->getPopupEntryRect(0).getHeight(), 36);
}

TEST_F(MenuTest, ChoiceInASubmenuIsReportedByTheRootMenu)
{
    menu->addEntry("top");
    auto* sub = new COptionMenu();
    sub->addEntry("x");
    sub->addEntry("y");
    menu->addEntry(sub, "folder");
    sub->forget();
    ASSERT_TRUE(menu->popup(frame, CPoint(5, 5)));
    // Hovering over "folder" (entry 1) is what opens its submenu before the click.
    window->mouseMoved(menu->getPopupEntryRect(1).getCenter()); // opens the submenu
    // The submenu opens to the right of its entry, at the entry's height.
    CRect folder = menu->getPopupEntryRect(1);
    // x is 20 pixels past the folder entry's right edge, and y is one entry height below the
    // entry's centre, which hits the submenu's second item "y" when its rows are as tall as the
    // entry.
    CPoint inSub(folder.right + 20, folder.getCenter().y + folder.getHeight());
    window->click(inSub);
    EXPECT_FALSE(menu->isPopupOpen());
    int32 idx = -2;
    // getLastItemMenu returns the submenu that held the choice and writes the index chosen inside
    // it into idx; the start value -2 shows that it was written.
    EXPECT_EQ(menu->getLastItemMenu(idx), sub);
    EXPECT_EQ(idx, 1);
    // The choice made in the submenu is reported once, to the root menu's listener.
    EXPECT_EQ(listener.changes, 1);
}

TEST_F(MenuTest, RemovingAnOpenMenuClosesItsPopup)
{
    menu->addEntry("one");
    ASSERT_TRUE(menu->popup());
    // Removing the menu while its popup is open must end the modal session and balance begin with
    // end.
    frame->removeView(menu);
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_EQ(listener.begins, listener.ends);
    // A later click must still work once the popup has gone with its menu.
    window->click({50, 50});
}

TEST_F(MenuTest, FrameClosingWithAnOpenPopupIsClean)
{
    menu->addEntry("one");
    ASSERT_TRUE(menu->popup());
    // The test passes if closing the frame with the popup still open completes without failing.
    closeFrame();
}

// The fixture is also the edit's text-edit listener: it counts focus taken and lost, and records
// the text at the moment focus is lost.
class TextEditTest : public FrameTest, public ITextEditListener {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // The edit is not added to the frame here; the modal tests hand it to
        // beginModalViewSession, and the others add it themselves.
        edit = new CTextEdit(CRect(10, 10, 150, 30), &listener, 5, "Default");
        edit->registerTextEditListener(this);
    }
    void onTextEditPlatformControlTookFocus(CTextEdit*) override { ++took; }
    void onTextEditPlatformControlLostFocus(CTextEdit* e) override
    {
        ++lost;
        lastText = e->getText();
        // When focus leaves during a modal session, the handler ends that session and clears it,
        // so the session is ended once and later losses do nothing more.
        if (session) {
            frame->endModalViewSession(*session);
            session.reset();
        }
    }
    CountingListener listener;
    CTextEdit* edit;
    int took{0}, lost{0};
    std::string lastText;
    std::optional<ModalViewSessionID> session;
};

TEST_F(TextEditTest, ModalEditCommitsWithReturn)
{
    session = frame->beginModalViewSession(edit); // focus follows
    EXPECT_EQ(took, 1);
    EXPECT_EQ(frame->getFocusView(), edit);
    // Two backspaces at the end of "Default" leave "Defau", and typing "XY" then gives "DefauXY".
    window->pressVirtualKey(VKEY_BACK);
    window->pressVirtualKey(VKEY_BACK);
    window->typeText("XY");
    EXPECT_EQ(std::string(edit->getText()), "DefauXY");
    // Return commits the text: focus is lost once, the listener sees one change, and the
    // lost-focus handler ends the session.
    window->pressVirtualKey(VKEY_RETURN);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(lastText, "DefauXY");
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_EQ(frame->getNbViews(), 0u); // the session's view went with it
}

TEST_F(TextEditTest, EscapeRestoresTheTextAndReportsNoChange)
{
    session = frame->beginModalViewSession(edit);
    window->typeText("abc");
    window->pressVirtualKey(VKEY_ESCAPE);
    EXPECT_EQ(lost, 1);
    // Escape drops the typed "abc", so the text when focus is lost is "Default" again.
    EXPECT_EQ(lastText, "Default");
    EXPECT_EQ(listener.changes, 0);
}

TEST_F(TextEditTest, ClickOutsideCommits)
{
    session = frame->beginModalViewSession(edit);
    window->typeText("!");
    // (180,80) lies outside the edit at (10,10)-(150,30).
    window->click({180, 80});
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(lastText, "Default!");
    EXPECT_EQ(frame->getModalView(), nullptr);
}

TEST_F(TextEditTest, CaretKeysAndUtf8)
{
    frame->addView(edit);
    // (20,20) lies inside the edit.
    window->click({20, 20}); // takes the focus
    EXPECT_EQ(took, 1);
    window->pressVirtualKey(VKEY_HOME);
    VstKeyCode e;
    e.character = 0xE9; // é, two bytes in UTF-8
    // Trace: Home puts the caret before "D", é is inserted giving "éDefault", Right steps over
    // "D", and Delete removes "e", giving "éDfault".
    window->keyDown(e);
    window->pressVirtualKey(VKEY_RIGHT);
    window->pressVirtualKey(VKEY_DELETE);
    EXPECT_EQ(std::string(edit->getText()), "\xC3\xA9" "Dfault");
    // Two Lefts step back over "D" and then over the whole two-byte é, to the start.
    window->pressVirtualKey(VKEY_LEFT);
    window->pressVirtualKey(VKEY_LEFT);
    window->pressVirtualKey(VKEY_BACK); // nothing before the caret
    // Right steps over é as one character, so the next Back has both bytes before it.
    window->pressVirtualKey(VKEY_RIGHT);
    window->pressVirtualKey(VKEY_BACK); // removes both bytes of é
    EXPECT_EQ(std::string(edit->getText()), "Dfault");
    // Clearing the frame's focus view ends editing and fires the lost-focus handler once.
    frame->setFocusView(nullptr);
    EXPECT_EQ(lost, 1);
}

TEST_F(FrameTest, CheckBoxTogglesOnReleaseInsideAndReportsOnce)
{
    CountingListener l;
    auto* box = new CCheckBox(CRect(2, 20, 158, 40), &l, 4, "bypass");
    box->setCheckMarkColor(kBlueCColor);
    frame->addView(box);
    // (10,30) lies inside the box rect (2,20)-(158,40); one click must give one begin, one change
    // and one end.
    window->click({10, 30});
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(l.changes, 1);
    EXPECT_EQ(l.begins, 1);
    EXPECT_EQ(l.ends, 1);
    // Drawn with its check mark.
    CRect r = box->getBoxRect();
    bool blue = false;
    // The scan passes if any pixel in the box rect is strongly blue with little red, which is the
    // check-mark colour set above.
    for (int y = static_cast<int>(r.top); y < r.bottom; ++y)
        for (int x = static_cast<int>(r.left); x < r.right; ++x)
            blue |= window->getPixel(x, y).blue > 200 && window->getPixel(x, y).red < 80;
    EXPECT_TRUE(blue);
    // Released outside: no change.
    window->mouseDown({10, 30});
    // The press starts inside the box, but the release at (180,80) is outside it, so the state
    // must not change.
    window->mouseMoved({180, 80}, kLButton);
    window->mouseUp({180, 80});
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(l.changes, 1);
    // A full click inside toggles the box back, giving value 0.
    window->click({10, 30});
    EXPECT_FALSE(box->isChecked());
    EXPECT_FLOAT_EQ(box->getValue(), 0);
}

TEST_F(FrameTest, ScrollViewScrollsItsContentWithWheelAndBar)
{
    // The view is 100x100 with declared content of 99x100 and only a vertical scrollbar.
    auto* scroll = new CScrollView(CRect(0, 0, 100, 100), CRect(0, 0, 99, 100), CScrollView::kVerticalScrollbar, 16);
    scroll->setScrollbarWidth(12);
    auto* list = new CViewContainer(CRect(0, 0, 0, 0));
    list->setViewSize(CRect(0, 0, 88, 300));
    list->setMouseableArea(CRect(0, 0, 88, 300));
    list->addView(new FillView(CRect(0, 0, 88, 100), kRedCColor));
    list->addView(new FillView(CRect(0, 200, 88, 300), kBlueCColor));
    scroll->addView(list);
    frame->addView(scroll);
    // Width 88 is the 100-pixel view minus the 12-pixel scrollbar set above.
    EXPECT_EQ(scroll->getVisibleClientRect(), CRect(0, 0, 88, 100));
    // The scroll area follows the 300-pixel list, not the declared content height of 100.
    EXPECT_EQ(scroll->getScrollArea().getHeight(), 300); // content taller than declared
    EXPECT_TRUE(sameColor(window->getPixel(40, 50), kRedCColor)) << colorText(window->getPixel(40, 50));
    // Five notches down give an offset of 100, which is 20 pixels per notch.
    EXPECT_TRUE(window->wheel({40, 50}, -5)); // down by 5 notches
    EXPECT_EQ(scroll->getScrollOffset().y, 100);
    // The largest offset is 300 - 100 = 200; at 200, the point (40,50) shows content y = 250,
    // inside the blue block at 200-300.
    window->wheel({40, 50}, -50); // clamped at the end
    EXPECT_EQ(scroll->getScrollOffset().y, 200);
    EXPECT_TRUE(sameColor(window->getPixel(40, 50), kBlueCColor));
    // At the end of the range the wheel is not taken, so it returns false.
    EXPECT_FALSE(window->wheel({40, 50}, -1)); // nothing left to scroll
    // Dragging the scroller to the top.
    CRect scroller = scroll->getVerticalScrollbar()->getScrollerRect();
    ASSERT_FALSE(scroller.isEmpty());
    // The scroller sits in the bar to the right of the 88-pixel client area.
    EXPECT_GE(scroller.left, 88);
    window->mouseDown(scroller.getCenter());
    // A 200-pixel drag up is more than the track allows, so the offset clamps at 0 and red shows
    // again.
    window->mouseMoved(scroller.getCenter() - CPoint(0, 200), kLButton);
    window->mouseUp(scroller.getCenter() - CPoint(0, 200));
    EXPECT_EQ(scroll->getScrollOffset().y, 0);
    EXPECT_TRUE(sameColor(window->getPixel(40, 50), kRedCColor));
}

// Logs each drag call with its position in frame coordinates; enter answers Copy and move answers
// Move, so a test can tell which call produced a reply.
struct RecordingDropTarget : IDropTarget {
    DragOperation onDragEnter(DragEventData d) override
    {
        log.push_back("enter@" + pt(d.pos));
        return DragOperation::Copy;
    }
    DragOperation onDragMove(DragEventData d) override
    {
        log.push_back("move@" + pt(d.pos));
        return DragOperation::Move;
    }
    void onDragLeave(DragEventData) override { log.push_back("leave"); }
    bool onDrop(DragEventData d) override
    {
        log.push_back("drop@" + pt(d.pos));
        // Only file-path items are kept; items of other types, such as text, are skipped.
        for (uint32 i = 0; i < d.drag->getCount(); ++i) {
            const void* data;
            IDataPackage::Type type;
            d.drag->getData(i, data, type);
            if (type == IDataPackage::kFilePath)
                paths.push_back(static_cast<const char*>(data));
        }
        return true;
    }
    Log log;
    std::vector<std::string> paths;
};

TEST_F(FrameTest, DropsReachTheContainerWithADropTarget)
{
    RecordingDropTarget target;
    auto* main = new CViewContainer(CRect(0, 0, 200, 100));
    auto* inner = new CViewContainer(CRect(100, 0, 200, 100));
    main->addView(inner);
    // Only the outer container has the drop target; the inner one covers its right half, x
    // 100-200.
    main->setDropTarget(&target);
    frame->addView(main);
    // At zoom 2, window points are halved into frame points: (20,20) becomes (10,10) and (300,40)
    // becomes (150,20).
    frame->setZoom(2);
    auto data = owned(new CDropSource());
    data->addFilePath("/tmp/a.tvk3");
    data->addText("ignored");
    data->addFilePath("/tmp/b.303");
    EXPECT_EQ(window->dragEnter(data, {20, 20}), DragOperation::Copy);
    EXPECT_EQ(window->dragMove(data, {300, 40}), DragOperation::Move); // over the inner container: still main's
    EXPECT_TRUE(window->drop(data, {300, 40}));
    EXPECT_EQ(target.log, (Log{"enter@10,10", "move@150,20", "drop@150,20"}));
    EXPECT_EQ(target.paths, (std::vector<std::string>{"/tmp/a.tvk3", "/tmp/b.303"}));
    EXPECT_EQ(data->getDataType(1), IDataPackage::kText);
    // "/tmp/a.tvk3" has 11 characters, which is the size expected for item 0.
    EXPECT_EQ(data->getDataSize(0), 11u);
    // The package holds only 3 items, so index 7 reports kError.
    EXPECT_EQ(data->getDataType(7), IDataPackage::kError);
}

TEST_F(FrameTest, DragOutGoesThroughTheBackend)
{
    auto* v = new CView(CRect(0, 0, 10, 10));
    frame->addView(v);
    auto source = owned(new CDropSource());
    std::string path = "/tmp/pattern.mid";
    // The size counts the terminating zero: "/tmp/pattern.mid" has 16 characters, plus 1 makes 17.
    source->add(path.c_str(), static_cast<uint32>(path.size() + 1), IDataPackage::kFilePath);
    auto image = owned(new CBitmap(125, 24));
    EXPECT_TRUE(v->doDrag(source, CPoint(0, 0), image));
    // The drag must have reached the window backend exactly once, with the same package and bitmap
    // objects.
    ASSERT_EQ(window->getStartedDrags().size(), 1u);
    EXPECT_EQ(window->getStartedDrags()[0].data.get(), source.get());
    EXPECT_EQ(window->getStartedDrags()[0].bitmap.get(), image.get());
}

TEST_F(FrameTest, TooltipAppearsAfterTheDelayAndHidesOnPress)
{
    frame->enableTooltips(true, 1000);
    auto* v = new FillView(CRect(10, 10, 60, 40), kGreenCColor);
    v->setTooltipText("Play Pattern In Reverse");
    frame->addView(v);
    window->mouseMoved({20, 20});
    // 900 ms is still short of the 1000 ms delay; 200 more makes 1100, which is past it.
    FakeClock::advance(900);
    EXPECT_EQ(frame->getShownTooltip(), "");
    FakeClock::advance(200);
    EXPECT_EQ(frame->getShownTooltip(), "Play Pattern In Reverse");
    EXPECT_EQ(window->getTooltip(), "Play Pattern In Reverse");
    // A press and release hide the shown tooltip.
    window->mouseDown({20, 20});
    window->mouseUp({20, 20});
    EXPECT_EQ(frame->getShownTooltip(), "");
}

TEST_F(FrameTest, TextLabelDrawsItsBackgroundUnlessTransparent)
{
    auto* label = new CTextLabel(CRect(0, 0, 50, 20), "x");
    label->setBackColor(CColor(127, 127, 127, 255));
    label->setStyle(kNoFrame);
    auto* clear = new CTextLabel(CRect(60, 0, 110, 20), "");
    clear->setBackColor(kRedCColor);
    clear->setTransparency(true);
    frame->addView(label);
    frame->addView(clear);
    EXPECT_TRUE(sameColor(window->getPixel(2, 2), CColor(127, 127, 127, 255)));
    // The transparent label does not paint its red back colour, so (62,2) shows black.
    EXPECT_TRUE(sameColor(window->getPixel(62, 2), kBlackCColor));
}

} // namespace
