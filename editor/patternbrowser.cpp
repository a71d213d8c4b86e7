// The pattern browser: the factory patterns (the application-data pattern
// folder and the patterns the module carries, read as one folder) and the
// user's own pattern folder as nested menus of the browser button, a flat list of the same
// files for the previous/next arrows, and loading a chosen file into the
// current pattern by its extension.
#include "editor/tarvexeditor.h"

#include "controls/pushbutton.h"
#include "controls/settingsview.h"
#include "controls/textdisplays.h"
#include "editor/textutils.h"
#include "files/patternfolders.h"
#include "platform/gui/coptionmenu.h"
#include "platform/os/paths.h"
#include "platform/os/settings.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

using namespace VSTGUI;

namespace {

// Folders deeper than this below the scanned folder are not entered.
constexpr int kMaxFolderDepth = 16;
// Submenus show 32 entries per column; the check style marks the current entry.
constexpr int32_t kSubmenuColumn = 32;
constexpr int32_t kCheckMark = 0x200;
// The browser button: a transparent option menu over the editor background
// (check style, no frame, sunken edges). It draws no text: the name of the
// entry last loaded would otherwise show, clipped, over the box's arrow.
constexpr int32_t kBrowserStyle = 577 | kNoTextStyle;
const CRect kBrowserRect(242, 12, 264, 38);

bool endsWith(const std::string& text, const char* suffix)
{
    const size_t n = std::char_traits<char>::length(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The browsable pattern files, by a case-sensitive test of the path's end.
bool isPatternFile(const std::string& path)
{
    return endsWith(path, ".303") || endsWith(path, ".pat") || endsWith(path, ".phptr") || endsWith(path, ".tvk3");
}

struct FolderEntry {
    std::string name;
    bool folder;
};

// The entries of a folder that a scan looks at, by name: "." and "..",
// hidden entries, "__MACOSX"/"__macosx" folders and links to folders are
// left out (so a scan never loops). Names are kept as the bytes the file
// system gives. Sorted by byte value, so the order does not depend on the
// file system.
std::vector<FolderEntry> folderEntries(const std::string& folder)
{
    std::vector<FolderEntry> entries;
    // Closed also when an exception (out of memory) leaves.
    const std::unique_ptr<DIR, int (*)(DIR*)> open(::opendir(folder.c_str()), ::closedir);
    DIR* dir = open.get();
    if (!dir)
        return entries;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.')
            continue;
        const std::string path = folder + "/" + name;
        bool isFolder = false;
        bool isFile = false;
        if (e->d_type == DT_DIR) {
            isFolder = true;
        } else if (e->d_type == DT_REG) {
            isFile = true;
        } else {
            // A link or an unknown type: never enter a linked folder; a link
            // to a file counts as the file.
            struct stat own {};
            if (::lstat(path.c_str(), &own) != 0)
                continue;
            if (S_ISDIR(own.st_mode)) {
                isFolder = true;
            } else if (S_ISREG(own.st_mode)) {
                isFile = true;
            } else if (S_ISLNK(own.st_mode)) {
                struct stat target {};
                isFile = ::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode);
            }
        }
        if (isFolder && (name == "__MACOSX" || name == "__macosx"))
            continue;
        if (isFolder || isFile)
            entries.push_back({name, isFolder});
    }
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

COptionMenu* makeSubmenu()
{
    auto* menu = new COptionMenu(CRect(0, 0, 0, 0), nullptr, -1, nullptr, nullptr, kCheckMark);
    menu->setNbItemsPerColumn(kSubmenuColumn);
    return menu;
}

// One entry of folders read as one: a pattern file, or a folder name with
// every folder of that name among them, in the order they are read.
struct MergedEntry {
    std::string name;
    bool folder;
    std::vector<std::string> paths;
};

// The entries of `folders` read as one folder, by name: every entry of the
// first folder, then those of each later folder whose name is not there yet
// (a pattern file by its name without extension, so that the first folder's
// file wins over another of that name and any extension); a folder name
// found in several gathers them all. Other files are left out.
std::vector<MergedEntry> mergedEntries(const std::vector<std::string>& folders)
{
    std::vector<MergedEntry> merged;
    std::vector<std::string> earlierTitles;
    for (const std::string& folder : folders) {
        std::vector<std::string> titles;
        for (const FolderEntry& entry : folderEntries(folder)) {
            const std::string path = folder + "/" + entry.name;
            if (entry.folder) {
                auto same = std::find_if(merged.begin(), merged.end(), [&](const MergedEntry& m) {
                    return m.folder && m.name == entry.name;
                });
                if (same != merged.end())
                    same->paths.push_back(path);
                else
                    merged.push_back({entry.name, true, {path}});
            } else if (isPatternFile(path)) {
                std::string title = baseFileName(entry.name);
                if (std::find(earlierTitles.begin(), earlierTitles.end(), title) != earlierTitles.end())
                    continue;
                titles.push_back(std::move(title));
                merged.push_back({entry.name, false, {path}});
            }
        }
        earlierTitles.insert(earlierTitles.end(), titles.begin(), titles.end());
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const MergedEntry& a, const MergedEntry& b) { return a.name < b.name; });
    return merged;
}

// Fills `menu` with the pattern files of `folders` (read as one) and, as
// submenus, their folders that hold any (a "Default" folder with one entry,
// the user default pattern's, is not shown).
void scanPatternFolder(const std::vector<std::string>& folders, COptionMenu* menu, int depth = 0)
{
    for (const MergedEntry& entry : mergedEntries(folders)) {
        if (entry.folder) {
            if (depth >= kMaxFolderDepth)
                continue;
            COptionMenu* sub = makeSubmenu();
            scanPatternFolder(entry.paths, sub, depth + 1);
            const int32_t count = sub->getNbEntries();
            if (count > 1 || (count == 1 && !endsWith(entry.paths.front(), "Default")))
                menu->addEntry(sub, entry.name.c_str());
            sub->forget();
        } else {
            auto* item = new MyMenuItem(baseFileName(entry.name).c_str());
            item->payload = entry.paths.front();
            menu->addEntry(item);
        }
    }
}

// Appends the pattern files of `folders` (read as one) to `list`, then those
// of their folders (the user default pattern is left out).
void scanPatternFolderList(const std::vector<std::string>& folders, std::vector<std::string>& list, int depth = 0)
{
    std::vector<const MergedEntry*> subfolders;
    const std::vector<MergedEntry> entries = mergedEntries(folders);
    for (const MergedEntry& entry : entries) {
        if (entry.folder)
            subfolders.push_back(&entry);
        else if (!endsWith(entry.paths.front(), "userdefault.tvk3"))
            list.push_back(entry.paths.front());
    }
    if (depth >= kMaxFolderDepth)
        return;
    for (const MergedEntry* entry : subfolders)
        scanPatternFolderList(entry->paths, list, depth + 1);
}

// The folders of the browser's top level, read as one: the application-data
// pattern folder, whose files win, then the patterns the module carries.
std::vector<std::string> factoryPatternFolders()
{
    std::vector<std::string> folders;
    if (const auto user = tvk3::os::appDataPath("\\Sorvell\\Tvk3\\Patterns"); user && !user->empty())
        folders.push_back(*user);
    if (const std::string resources = tvk3::os::moduleResourceFolder(); !resources.empty())
        folders.push_back(resources + "/Patterns");
    return folders;
}

void clearCheckMarks(COptionMenu* menu)
{
    menu->setStyle(menu->getStyle() & ~0x280);
    for (int32_t i = 0; i < menu->getNbEntries(); ++i)
        if (COptionMenu* sub = menu->getEntry(i)->getSubmenu())
            clearCheckMarks(sub);
}

// Marks the entry whose payload is `path` as the current entry of the menu
// that holds it; true when found.
bool markPatternEntry(COptionMenu* menu, const std::string& path)
{
    for (int32_t i = 0; i < menu->getNbEntries(); ++i) {
        CMenuItem* item = menu->getEntry(i);
        if (COptionMenu* sub = item->getSubmenu()) {
            if (markPatternEntry(sub, path))
                return true;
            continue;
        }
        if (item->isSeparator())
            continue;
        const auto* file = dynamic_cast<const MyMenuItem*>(item);
        if (file && file->payload == path) {
            menu->setStyle((menu->getStyle() & ~0x80) | kCheckMark);
            menu->setCurrent(i, true);
            return true;
        }
    }
    return false;
}

} // namespace

void TarvexEditor::buildPatternBrowser()
{
    MenuViews::hold(menus.browser,
                    new COptionMenu(kBrowserRect, this, 0, nullptr, nullptr, kBrowserStyle));
    menus.browser->setTransparency(true);
    // The user menu belongs to this browser: it is made anew with it.
    MenuViews::hold(menus.user, nullptr);
    userMenuAdded = false;
    scanPatternFolder(factoryPatternFolders(), menus.browser);
    if (mainView) {
        menus.browser->remember();
        mainView->addView(menus.browser);
    }
}

void TarvexEditor::addUserPatternMenu()
{
    if (!menus.browser)
        return;
    MenuViews::hold(menus.user, makeSubmenu());
    const std::string folder = readUserPresetPath();
    if (!folder.empty())
        scanPatternFolder({folder}, menus.user);
    if (menus.user->getNbEntries() > 0) {
        menus.browser->addEntry(menus.user, "USER");
        userMenuAdded = true;
    }
}

void TarvexEditor::scanDefaultPatterns()
{
    currentPresetIndex = -1;
    scanPatternFolderList(factoryPatternFolders(), patternFiles);
    const std::string user = readUserPresetPath();
    if (!user.empty())
        scanPatternFolderList({user}, patternFiles);
}

void TarvexEditor::nextPatternFile()
{
    if (patternFiles.empty())
        return;
    int32_t index = currentPresetIndex + 1;
    if (index < 0 || index >= static_cast<int32_t>(patternFiles.size()))
        index = 0;
    currentPresetIndex = index;
    const std::string path = patternFiles[static_cast<size_t>(index)];
    loadPatternFileByExtension(path);
    checkPatternMenuEntry(menus.browser, path);
}

void TarvexEditor::previousPatternFile()
{
    if (patternFiles.empty())
        return;
    int32_t index = currentPresetIndex - 1;
    if (index < 0 || index >= static_cast<int32_t>(patternFiles.size()))
        index = static_cast<int32_t>(patternFiles.size()) - 1;
    currentPresetIndex = index;
    const std::string path = patternFiles[static_cast<size_t>(index)];
    loadPatternFileByExtension(path);
    checkPatternMenuEntry(menus.browser, path);
}

void TarvexEditor::loadPatternFileByExtension(const std::string& path)
{
    // A browsed file always goes to the pattern on screen.
    const int32_t savedTarget = importTargetSlot;
    importTargetSlot = -1;
    importPatternByExtension(path);
    importTargetSlot = savedTarget;
}

void TarvexEditor::checkPatternMenuEntry(COptionMenu* menu, const std::string& path)
{
    if (!menu)
        return;
    // Every menu loses its mark first, so that only the menu that holds the
    // file shows one, also when it lies before a menu marked earlier.
    clearCheckMarks(menu);
    markPatternEntry(menu, path);
}

void TarvexEditor::onBrowserMenuChosen(COptionMenu* menu)
{
    if (!menu)
        return;
    int32_t index = -1;
    COptionMenu* chosenIn = menu->getLastItemMenu(index);
    CMenuItem* item = chosenIn ? chosenIn->getEntry(index) : nullptr;
    const auto* file = dynamic_cast<const MyMenuItem*>(item);
    if (!file || file->payload.empty())
        return;
    const std::string path = file->payload;
    loadPatternFileByExtension(path);
    const auto at = std::find(patternFiles.begin(), patternFiles.end(), path);
    if (at != patternFiles.end())
        currentPresetIndex = static_cast<int32_t>(at - patternFiles.begin());
    checkPatternMenuEntry(menus.browser, path);
}

void TarvexEditor::saveUserDefaultPattern()
{
    const std::string path = userDefaultPatternPath();
    if (path.empty())
        return;
    // The own pattern file of the current pattern; named "userdefault", the
    // pattern keeps its own name.
    sendPatternExport(path, "tvk3", 0, -1);
}

void TarvexEditor::onUserFolderChosen(const std::string& folder)
{
    if (folder.empty())
        return;
    using namespace tvk3::os;
    SettingsKey key;
    if (Settings::createKey(Hive::CurrentUser, kSettingsKeyPath, key) == SettingsStatus::Ok)
        key.setString("userpresetpath", folder);
    if (settingsView)
        if (CView* button = settingsView->getPresetPathButton())
            button->setTooltipText(folder.c_str());

    // The list is rebuilt from this folder even when it could not be stored.
    patternFiles.clear();
    currentPresetIndex = -1;
    scanPatternFolderList(factoryPatternFolders(), patternFiles);
    scanPatternFolderList({folder}, patternFiles);
    if (!menus.browser)
        return;
    if (!menus.user)
        MenuViews::hold(menus.user, makeSubmenu());
    menus.user->removeAllEntry();
    scanPatternFolder({folder}, menus.user);
    if (!userMenuAdded) {
        menus.browser->addEntry(menus.user, "USER");
        userMenuAdded = true;
    }
}
