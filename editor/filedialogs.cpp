// The import and export selectors, the import requests to the processor and
// the dispatch of chosen or dropped files by their extension.
#include "editor/tarvexeditor.h"

#include "controls/pushbutton.h"

#include "controls/textdisplays.h"
#include "files/importsend.h"
#include "platform/gui/alert.h"
#include "platform/gui/cframe.h"
#include "platform/gui/cviewcontainer.h"
#include "platform/gui/animation.h"
#include "platform/gui/cfont.h"
#include "platform/gui/fileselector.h"
#include "platform/os/debug.h"
#include "plugin/records.h"

using namespace VSTGUI;

namespace {

// A filter entry of the import dialog: the text shown and the extension without a dot.
struct ImportType {
    const char* description;
    const char* extension;
};
// Offered in this order as the import dialog's filters; "b303" is listed here but
// importPatternByExtension does not handle it, so onFileSelectorEnd routes it to
// requestBankImport.
constexpr ImportType kImportTypes[] = {
    {"Tvk3 pattern", "tvk3"},     {"Tarvex pattern", "303"}, {"ABL pattern", "pat"},
    {"Phoscyon pattern", "phptr"}, {"Tarvex bank", "b303"},
};

// A format of the export dialog, chosen by the export menu's entry index.
struct ExportType {
    const char* description;
    const char* extension;
    int ablChoice; // -1: the recorded choice stays
};
// Indexed by the export menu entry; the two "pat" entries differ only in ablChoice, so exporting
// entry 3 records choice 1 before the dialog runs.
constexpr ExportType kExportTypes[] = {
    {"Tvk3 pattern file", "tvk3", -1},   {"Tarvex pattern file", "303", -1}, {"ABL2 pattern file", "pat", 0},
    {"ABL3 pattern file", "pat", 1},     {"Phoscyon pattern file", "phptr", -1},
    {"MIDI pattern file", "mid", -1},    {"Tarvex pattern bank", "b303", -1},
};
// Index of the bank entry, which is also the highest valid index.
constexpr int32_t kBankExportType = 6;

// The notice box, over the middle of the window (layout pixels).
const CRect kNoticeRect(110, 196, 550, 236);

// The text after the last "." of a path (the whole path when it has none).
std::string extensionOf(const std::string& path)
{
    // "/x/a.tvk3" gives "tvk3"; a dot only in a folder name, as in "/x.y/file", gives "y/file",
    // which no dispatch matches; comparisons with the result are case-sensitive.
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

// A pattern name as a proposed file name: the characters a file name cannot
// hold become blanks, as in a renamed pattern.
std::string proposedFileName(std::string name)
{
    // For example "Acid/1:b" becomes "Acid 1 b"; control characters below 0x20 are blanked too,
    // and the length never changes.
    for (char& c : name)
        if (c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '\\' ||
            c == '|' || static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    return name;
}

} // namespace

// True when a dialog program is found; otherwise the user sees a notice and callers create no
// selector.
bool TarvexEditor::dialogProgramAvailable()
{
    if (!FileSelectorPlatform::findDialogProgram().empty())
        return true;
    tvk3::os::debugPrint("TarvexEditor::dialogProgramAvailable > no file dialog program (zenity or kdialog) in PATH\n");
    showNotice(kNoDialogNotice);
    return false;
}

// Does nothing while the window is closed; otherwise it shows one reused box and pushes the hide
// time kNoticeShowMs past now, so a second notice restarts the timer.
void TarvexEditor::showNotice(const std::string& text)
{
    CFrame* frame = getFrame();
    if (!openFlag || !frame)
        return;
    // Made once and shared by every editor of the module.
    static SharedPointer<CFontDesc> font = owned(new CFontDesc("Arial", 14, kBoldFace));
    // Made once per window; forgetWindowViews clears the pointer when the window is rebuilt.
    if (!notice) {
        notice = new SimpleDisplay(kNoticeRect);
        notice->fillColor = CColor(20, 20, 20, 235);
        notice->textColor = CColor(255, 255, 255, 255);
        notice->font = font;
        frame->addView(notice);
    } else {
        // In front of whatever was added since (the settings overlay).
        frame->changeViewZOrder(notice, frame->getNbViews() - 1);
    }
    // The text is prefixed with one blank inside the box.
    notice->text = " " + text;
    notice->setVisible(true);
    notice->invalid();
    noticeHideAtMs = getPlatformTimeMs() + kNoticeShowMs;
}

void TarvexEditor::hideNotice()
{
    // Zero means no hide is pending.
    noticeHideAtMs = 0;
    if (notice && notice->isVisible()) {
        notice->setVisible(false);
        // The whole frame is redrawn so that the views under the box show again.
        if (CFrame* frame = getFrame())
            frame->invalid();
    }
}

// The import button is unlocked and reset before anything else, so it never stays pressed when no
// dialog appears.
void TarvexEditor::openImportDialog()
{
    if (importButton) {
        importButton->setLocked(false);
        importButton->setValue(0.f);
    }
    CNewFileSelector* selector =
        dialogProgramAvailable() ? CNewFileSelector::create(getFrame(), CNewFileSelector::kSelectFile) : nullptr;
    if (!selector) {
        // The slot set by the slot menu or a drop would otherwise be carried by a later import.
        importTargetSlot = -1; // no dialog: nothing waits for the slot
        return;
    }
    // Only one import dialog runs; a running one is cancelled before the new one takes its place.
    if (importSelector && importSelector->isRunning())
        importSelector->cancel();
    importSelector = selector;
    selector->setTitle("Import a pattern");
    selector->setAllowMultiFileSelection(false);
    for (const ImportType& type : kImportTypes)
        selector->addFileExtension(CFileExtension(type.description, type.extension, ""));
    // The result arrives later in `notify`.
    if (!selector->run(this)) {
        importSelector = nullptr;
        importTargetSlot = -1;
    }
    // importSelector is a plain pointer, used only to recognize and cancel this selector; the
    // creation reference is dropped here.
    selector->forget();
}

// Type is the export menu entry; anything outside 0..6 is treated as 0, the Tvk3 format.
void TarvexEditor::openExportDialog(int32_t type)
{
    if (exportButton) {
        exportButton->setLocked(false);
        exportButton->setValue(0.f);
    }
    CNewFileSelector* selector =
        dialogProgramAvailable() ? CNewFileSelector::create(getFrame(), CNewFileSelector::kSelectSaveFile) : nullptr;
    if (!selector) {
        // A slot export from the slot menu set the target slot; without a dialog it is cleared.
        importTargetSlot = -1;
        return;
    }
    if (exportSelector && exportSelector->isRunning())
        exportSelector->cancel();
    exportSelector = selector;
    selector->setTitle("Export a pattern");
    selector->setAllowMultiFileSelection(false);

    // The pattern on screen shows its name in the pattern-name display; a
    // slot's export asked the processor for that slot's name first.
    std::string name = patternName;
    // -1 means no slot was chosen, so the name on screen is proposed; for a slot export,
    // patternName holds the processor's answer.
    if (importTargetSlot == -1 && patternNameDisplay)
        name = patternNameDisplay->getText();
    if (name.empty())
        name = "Default";

    if (type < 0 || type > kBankExportType)
        type = 0;
    const ExportType& format = kExportTypes[type];
    if (format.ablChoice >= 0)
        exportAblChoice = static_cast<uint8_t>(format.ablChoice);
    if (type == kBankExportType)
        name = "bank";
    exportExtension = format.extension;
    selector->addFileExtension(CFileExtension(format.description, format.extension, ""));
    // A name "Acid/1" exported as type 3 is proposed as "Acid 1.pat".
    selector->setDefaultSaveName(proposedFileName(name) + "." + format.extension);
    if (!selector->run(this)) {
        exportSelector = nullptr;
        importTargetSlot = -1;
    }
    selector->forget();
}

// Answers true only for the four selectors this editor started, matched by pointer; each branch
// clears its pointer so a late second end is not handled twice.
bool TarvexEditor::onFileSelectorEnd(CBaseObject* sender)
{
    auto* selector = dynamic_cast<CNewFileSelector*>(sender);
    if (!selector)
        return false;
    // Keeps the selector alive while the branches below run.
    SharedPointer<CNewFileSelector> guard(selector);
    // Anything other than exactly one selected file gives an empty path, which every branch except
    // the folder one ignores.
    const bool oneFile = selector->getNumSelectedFiles() == 1 && selector->getSelectedFile(0);
    const std::string path = oneFile ? selector->getSelectedFile(0) : "";
    if (selector == exportSelector) {
        // The format is the one the dialog offered, whatever the typed name
        // ends in; the processor appends its extension to the path.
        if (!path.empty())
            sendPatternExport(path, exportExtension, exportAblChoice, importTargetSlot);
        // Both the target slot and the pointer are cleared even when the dialog was cancelled.
        importTargetSlot = -1;
        exportSelector = nullptr;
        return true;
    }
    if (selector == importSelector) {
        if (!path.empty()) {
            // Pattern extensions are dispatched first; a "b303" file goes to the bank import, and
            // any other extension is ignored.
            if (!importPatternByExtension(path) && extensionOf(path) == "b303")
                requestBankImport(path);
        }
        importTargetSlot = -1;
        importSelector = nullptr;
        return true;
    }
    if (selector == waveSelector) {
        if (!path.empty())
            sendImportWavetable(path);
        waveSelector = nullptr;
        return true;
    }
    if (selector == userFolderSelector) {
        // Called even with an empty path, so a cancelled dialog is reported too.
        onUserFolderChosen(path);
        userFolderSelector = nullptr;
        return true;
    }
    return false;
}

void TarvexEditor::sendPatternExport(std::string path, std::string extension, int32_t flag, int32_t patternIndex)
{
    // A patternIndex of -1 stands for the pattern on screen, as in openExportDialog.
    const std::vector<uint8_t> request = makePatternExportRequest(patternIndex, flag, path, extension);
    pluginLink.sendBinaryMessage("PatternExport", request.data(), static_cast<uint32_t>(request.size()));
}

void TarvexEditor::showExportFailed(const std::string& path)
{
    tvk3::os::debugPrint("TarvexEditor::showExportFailed > Error can't write %s\n", path.c_str());
    // With no path the alert gives no folder hint.
    const std::string text = path.empty() ? std::string("The pattern could not be exported.")
                                          : "The pattern could not be exported to\n" + path +
                                                "\n\nThe folder may be read-only or full.";
    VSTGUI::showErrorAlert("Tvk3: export failed", text);
}

void TarvexEditor::requestImportPatternFile(const std::string& path)
{
    if (path.empty())
        return;
    // The request carries importTargetSlot, which importDroppedFile sets briefly for a drop.
    const std::vector<uint8_t> request = makeFileImportRequest(importTargetSlot, path);
    pluginLink.sendBinaryMessage("importtvk3file", request.data(), static_cast<uint32_t>(request.size()));
}

void TarvexEditor::requestImport303File(const std::string& path)
{
    if (path.empty())
        return;
    // Same as the Tvk3 request except for the message name.
    const std::vector<uint8_t> request = makeFileImportRequest(importTargetSlot, path);
    pluginLink.sendBinaryMessage("import303file", request.data(), static_cast<uint32_t>(request.size()));
}

void TarvexEditor::importAblFile(const std::string& path)
{
    // The parameter hook sends each value through editParameter instead of the sender's default.
    PatternImportSender sender = patternImportSender(pluginLink);
    // The sound the file carries reaches the host as edits, each in a gesture.
    sender.setParameter = [this](int32_t id, double value) { editParameter(id, value); };
    ::importAblFile(sender, importTargetSlot, path);
}

void TarvexEditor::importPhoscyonFile(const std::string& path)
{
    ::importPhoscyonFile(patternImportSender(pluginLink), importTargetSlot, path);
}

// False for every other extension, including "b303", "nksf" and "fxb", so callers route those
// themselves.
bool TarvexEditor::importPatternByExtension(const std::string& path)
{
    const std::string extension = extensionOf(path);
    if (extension == "tvk3")
        requestImportPatternFile(path);
    else if (extension == "303")
        requestImport303File(path);
    else if (extension == "pat")
        importAblFile(path);
    else if (extension == "phptr")
        importPhoscyonFile(path);
    else
        return false;
    return true;
}

// The drop's slot replaces importTargetSlot only for this call; after a drop on slot 5 during an
// import dialog opened for slot 2, the dialog still imports into slot 2.
void TarvexEditor::importDroppedFile(const std::string& path, int32_t slot)
{
    const int32_t savedTarget = importTargetSlot;
    importTargetSlot = slot;
    if (!importPatternByExtension(path)) {
        const std::string extension = extensionOf(path);
        if (extension == "b303")
            requestBankImport(path);
        else if (extension == "nksf")
            pluginLink.sendStringMessage("importnksf", path);
        else if (extension == "fxb")
            pluginLink.sendStringMessage("importfxb", path);
    }
    importTargetSlot = savedTarget;
}
