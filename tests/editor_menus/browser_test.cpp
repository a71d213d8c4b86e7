// The pattern browser: folder scans into menus and the flat list, loading a
// browsed file into the current pattern, next/previous, the check mark and
// the user pattern folder.
#include "editor_menus/menus_support.h"

#include "controls/textdisplays.h"
#include "editor/textutils.h"
#include "platform/gui/coptionmenu.h"

#include <unistd.h>

using namespace VSTGUI;
using namespace menutest;

namespace {

// Titles of a menu's entries ("name/" for a submenu).
std::vector<std::string> titles(const COptionMenu* menu)
{
    std::vector<std::string> out;
    for (int32_t i = 0; menu && i < menu->getNbEntries(); ++i) {
        const CMenuItem* item = menu->getEntry(i);
        out.push_back(item->getTitle() + (item->getSubmenu() ? "/" : ""));
    }
    return out;
}

COptionMenu* submenu(const COptionMenu* menu, const std::string& title)
{
    for (int32_t i = 0; menu && i < menu->getNbEntries(); ++i)
        if (menu->getEntry(i)->getTitle() == title)
            return menu->getEntry(i)->getSubmenu();
    return nullptr;
}

// The menu (or submenu) showing the check mark, and its current entry.
void findChecked(COptionMenu* menu, std::vector<std::pair<COptionMenu*, int32_t>>& out)
{
    if (menu->getStyle() & kCheckStyle)
        out.push_back({menu, menu->getCurrentIndex(true)});
    for (int32_t i = 0; i < menu->getNbEntries(); ++i)
        if (COptionMenu* sub = menu->getEntry(i)->getSubmenu())
            findChecked(sub, out);
}

class Browser : public EditorFixture {};

TEST_F(Browser, FoldersBecomeMenusAndAList)
{
    const std::string f = factoryFolder();
    touch(f + "/a.pat");
    touch(f + "/Bass/b.303");
    touch(f + "/Bass/c.txt");
    touch(f + "/Default/userdefault.tvk3");
    touch(f + "/.hidden.pat");
    touch(f + "/x.PAT");
    touch(f + "/__MACOSX/z.pat");
    touch(f + "/.secret/y.pat");
    touch(f + "/my.folder/d.tvk3");
    touch(f + "/Two/Default/e.phptr");
    touch(f + "/Two/Default/g.303");
    // A link back up must not make the scan loop; a linked file counts.
    std::filesystem::create_directory_symlink(f, f + "/Bass/loop");
    std::filesystem::create_symlink(f + "/a.pat", f + "/Bass/linked.pat");
    // Deeper than 16 folders below the scanned one is not entered.
    std::string deep = f + "/Deep";
    for (int i = 0; i < 17; ++i)
        deep += "/d" + std::to_string(i);
    touch(deep + "/far.tvk3");

    editor->buildPatternBrowser();
    editor->addUserPatternMenu();
    editor->rescan();

    COptionMenu* top = editor->getBrowserMenu();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(titles(top), (std::vector<std::string>{"Bass/", "Two/", "a", "my.folder/"}));
    EXPECT_EQ(titles(submenu(top, "Bass")), (std::vector<std::string>{"b", "linked"}));
    // A "Default" folder with more than one pattern is shown.
    EXPECT_EQ(titles(submenu(submenu(top, "Two"), "Default")), (std::vector<std::string>{"e", "g"}));
    auto* b = dynamic_cast<MyMenuItem*>(submenu(top, "Bass")->getEntry(0));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->payload, f + "/Bass/b.303");

    // Files of a folder come before those of its folders.
    EXPECT_EQ(editor->getPatternFileList(),
              (std::vector<std::string>{f + "/a.pat", f + "/Bass/b.303", f + "/Bass/linked.pat",
                                        f + "/Two/Default/e.phptr", f + "/Two/Default/g.303",
                                        f + "/my.folder/d.tvk3"}));
    EXPECT_EQ(editor->currentPresetIndex, -1);
    // No user folder: no "USER" entry.
    EXPECT_EQ(editor->getUserMenu()->getNbEntries(), 0);
}

TEST_F(Browser, NextPreviousAndMenuChoicesLoadIntoTheCurrentPattern)
{
    const std::string f = factoryFolder();
    std::filesystem::create_directories(f + "/Sub");
    mark(20, "First", 30);
    ASSERT_TRUE(engine().savePatternFile(f + "/1 first.tvk3", 20));
    mark(21, "Second", 35);
    ASSERT_TRUE(engine().export303File(f + "/2 second.303", 21));
    mark(22, "Third", 40);
    ASSERT_TRUE(engine().exportAbl3File(f + "/Sub/3 third.pat", 22));
    mark(23, "Fourth", 45);
    ASSERT_TRUE(engine().exportPhoscyonFile(f + "/Sub/4 fourth.phptr", 23));

    // Nothing to step through yet (the editor was made before the files).
    EXPECT_TRUE(editor->getPatternFileList().empty());
    editor->nextPatternFile();
    editor->previousPatternFile();
    EXPECT_EQ(editor->currentPresetIndex, -1);

    editor->buildPatternBrowser();
    editor->addUserPatternMenu();
    editor->rescan();
    ASSERT_EQ(editor->getPatternFileList().size(), 4u);
    // A browsed file goes to the pattern on screen even while a slot is the
    // import target.
    editor->importTargetSlot = 9;
    engine().currentIndex = 2;
    const int32_t firstNotes[] = {30, 35, 40, 45};

    editor->nextPatternFile(); // from -1: the first
    EXPECT_EQ(editor->currentPresetIndex, 0);
    EXPECT_EQ(current().steps[0].note, firstNotes[0]);
    EXPECT_EQ(editor->importTargetSlot, 9);
    EXPECT_EQ(pattern(9).steps[0].note, 25);
    for (int k = 1; k < 4; ++k) {
        editor->nextPatternFile();
        EXPECT_EQ(editor->currentPresetIndex, k);
        EXPECT_EQ(current().steps[0].note, firstNotes[k]) << k;
        EXPECT_EQ(current().steps[1].accent, 1) << k;
    }
    editor->nextPatternFile(); // wraps to the first
    EXPECT_EQ(editor->currentPresetIndex, 0);
    editor->previousPatternFile(); // wraps to the last
    EXPECT_EQ(editor->currentPresetIndex, 3);
    EXPECT_EQ(current().steps[0].note, 45);

    // Only the submenu that holds the file shows the check mark.
    std::vector<std::pair<COptionMenu*, int32_t>> checked;
    findChecked(editor->getBrowserMenu(), checked);
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0].first, submenu(editor->getBrowserMenu(), "Sub"));
    EXPECT_EQ(checked[0].second, 1);

    // Choosing "2 second" in the menu, then next: the file after it.
    COptionMenu* top = editor->getBrowserMenu();
    const int32_t second = 1; // "1 first", "2 second", then the "Sub" submenu
    ASSERT_EQ(top->getEntry(second)->getTitle(), "2 second");
    top->setValue(static_cast<float>(second));
    top->popupClosed(top, second);
    EXPECT_EQ(editor->currentPresetIndex, 1);
    EXPECT_EQ(current().steps[0].note, 35);
    checked.clear();
    findChecked(top, checked);
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0], std::make_pair(top, second));
    editor->nextPatternFile();
    EXPECT_EQ(current().steps[0].note, 40);
}

TEST_F(Browser, UserFolderIsStoredAndAddedOnce)
{
    const std::string user = root + "mine";
    std::filesystem::create_directories(user);
    touch(factoryFolder() + "/f.pat");
    editor->buildPatternBrowser();
    editor->addUserPatternMenu();
    editor->rescan();
    EXPECT_EQ(titles(editor->getBrowserMenu()), std::vector<std::string>{"f"});

    touch(user + "/u1.tvk3");
    touch(user + "/Sub/u2.303");
    // The settings page's folder selector.
    FileSelectorTesting::setScriptedResult({user});
    editor->chooseSamplesFolder();
    ASSERT_TRUE(pumpUntil([&] { return !editor->userFolderSelector; }));
    EXPECT_EQ(readUserPresetPath(), user);
    EXPECT_EQ(titles(editor->getBrowserMenu()), (std::vector<std::string>{"f", "USER/"}));
    EXPECT_EQ(titles(editor->getUserMenu()), (std::vector<std::string>{"Sub/", "u1"}));
    EXPECT_EQ(editor->getPatternFileList(),
              (std::vector<std::string>{factoryFolder() + "/f.pat", user + "/u1.tvk3", user + "/Sub/u2.303"}));

    // A second choice replaces the user entries; still one "USER".
    const std::string other = root + "other";
    touch(other + "/o.pat");
    editor->onUserFolderChosen(other);
    EXPECT_EQ(titles(editor->getBrowserMenu()), (std::vector<std::string>{"f", "USER/"}));
    EXPECT_EQ(titles(editor->getUserMenu()), std::vector<std::string>{"o"});
    EXPECT_EQ(editor->getPatternFileList().size(), 2u);
    // An empty choice changes nothing.
    editor->onUserFolderChosen("");
    EXPECT_EQ(readUserPresetPath(), other);

    // The next browser (the window reopened) has the user menu from the start.
    editor->buildPatternBrowser();
    editor->addUserPatternMenu();
    EXPECT_EQ(titles(editor->getBrowserMenu()), (std::vector<std::string>{"f", "USER/"}));
}

TEST_F(Browser, DefaultPatternIsSavedIntoItsFolderOnly)
{
    mark(engine().currentIndex, "My Default", 33);
    const std::string folder = root + "data/Sorvell/Tvk3/Patterns/Default/";
    editor->saveUserDefaultPattern(); // the folder does not exist: nothing
    EXPECT_FALSE(std::filesystem::exists(folder));
    std::filesystem::create_directories(folder);
    editor->saveUserDefaultPattern();
    ASSERT_TRUE(std::filesystem::exists(folder + "userdefault.tvk3"));
    ASSERT_TRUE(engine().loadPatternFile(folder + "userdefault.tvk3", 30));
    EXPECT_EQ(pattern(30).steps[0].note, 33);
    EXPECT_EQ(pattern(30).name, "My Default");
}

} // namespace
