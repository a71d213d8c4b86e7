// CNewFileSelector: the kit's asynchronous file dialog (open a file, save a
// file, choose a folder). On Linux it runs the desktop's dialog program
// (zenity or kdialog) as a child process and reads the chosen paths from its
// output without blocking the UI thread: a kit timer on the host's run loop
// polls the pipe. When it ends, the delegate hears
// notify(selector, "CNewFileSelector Select End Message"). With no dialog
// program installed it ends with no file chosen.
#pragma once

#include "platform/gui/vstguibase.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Steinberg {
class Timer;
}

namespace VSTGUI {

class CFrame;

class CFileExtension {
public:
    CFileExtension(std::string description, std::string extension, std::string mimeType = {}, int32 macType = 0,
                   std::string uti = {});

    const std::string& getDescription() const { return description; }
    const std::string& getExtension() const { return extension; }
    const std::string& getMimeType() const { return mimeType; }
    int32 getMacType() const { return macType; }
    const std::string& getUTI() const { return uti; }
    bool operator==(const CFileExtension& other) const;

private:
    std::string description;
    std::string extension;
    std::string mimeType;
    int32 macType;
    std::string uti;
};

class CNewFileSelector : public CBaseObject {
public:
    enum Style {
        kSelectFile,      // open one or more existing files
        kSelectSaveFile,  // choose a file name to save to
        kSelectDirectory, // choose a folder
    };
    using CallbackFunc = std::function<void(CNewFileSelector*)>;

    static constexpr IdStringPtr kSelectEndMessage = "CNewFileSelector Select End Message";

    // A new selector (one reference, the caller's). `parent` may be null.
    static CNewFileSelector* create(CFrame* parent = nullptr, Style style = kSelectFile);

    // Starts the dialog; the delegate (kept alive until then) is notified with
    // kSelectEndMessage when it ends. False when it is already running.
    bool run(CBaseObject* delegate);
    bool run(CallbackFunc&& callback);
    // Ends a running dialog at once with no file chosen (no notification).
    void cancel();
    bool isRunning() const { return running; }

    void setTitle(const std::string& title) { this->title = title; }
    void setInitialDirectory(const std::string& dir) { initialDirectory = dir; }
    void setDefaultSaveName(const std::string& name) { defaultSaveName = name; }
    void setDefaultExtension(const CFileExtension& ext) { defaultExtension = ext; }
    void setAllowMultiFileSelection(bool state) { allowMultiSelection = state; }
    void addFileExtension(const CFileExtension& ext) { extensions.push_back(ext); }
    void addFileExtension(CFileExtension&& ext) { extensions.push_back(std::move(ext)); }

    Style getStyle() const { return style; }
    CFrame* getParentFrame() const { return frame; }
    const std::string& getTitle() const { return title; }
    const std::string& getInitialDirectory() const { return initialDirectory; }
    const std::string& getDefaultSaveName() const { return defaultSaveName; }
    const std::optional<CFileExtension>& getDefaultExtension() const { return defaultExtension; }
    bool getAllowMultiFileSelection() const { return allowMultiSelection; }
    const std::vector<CFileExtension>& getFileExtensions() const { return extensions; }

    // The result, valid after the end message.
    uint32 getNumSelectedFiles() const { return uint32(result.size()); }
    UTF8StringPtr getSelectedFile(uint32 index) const;

    // Called by the poll timer.
    void poll();

protected:
    CNewFileSelector(CFrame* frame, Style style);
    ~CNewFileSelector() override;

private:
    bool start();
    bool startProgram();
    void finish(std::vector<std::string> files);
    void stopProgram();

    CFrame* frame;
    Style style;
    std::string title;
    std::string initialDirectory;
    std::string defaultSaveName;
    std::optional<CFileExtension> defaultExtension;
    bool allowMultiSelection{false};
    std::vector<CFileExtension> extensions;
    std::vector<std::string> result;

    bool running{false};
    CBaseObject* delegate{nullptr};
    CallbackFunc callback;
    Steinberg::Timer* timer{nullptr};
    struct TimerBridge;
    TimerBridge* bridge{nullptr};

    // The dialog program while it runs.
    pid_t child{-1};
    int pipeFd{-1};
    bool outputClosed{false};
    std::string output;
    std::optional<std::vector<std::string>> scripted;
};

// How the Linux selector talks to the dialog programs (exposed for tests).
namespace FileSelectorPlatform {

// The dialog program to use: the absolute path of "zenity" or "kdialog" found in
// the absolute directories of $PATH (kdialog first on a KDE desktop); empty when
// neither is installed.
std::string findDialogProgram();

// The argument vector (without the program itself) that asks `program`
// ("zenity" or "kdialog", by file name) for what `selector` describes.
std::vector<std::string> dialogArguments(const std::string& program, const CNewFileSelector& selector);

// The chosen paths from the program's output (one per line; only absolute
// paths count; a single-selection dialog yields at most one).
std::vector<std::string> parseDialogOutput(const std::string& output, bool multiple);

// Starts `program` with `args` as they stand (no shell): input from /dev/null,
// output to `outputFd` (/dev/null when -1), errors to /dev/null, no signal
// blocked and the usual signals at their defaults (hosts change both); in a
// process group of its own when `ownGroup`. The child's pid, or -1.
pid_t spawnDialogProgram(const std::string& program, const std::vector<std::string>& args, int outputFd,
                         bool ownGroup);

} // namespace FileSelectorPlatform

// Test hook: while a script is set, selectors start no program and end (on the
// next timer tick, like a real dialog) with the scripted paths; an empty list
// is a cancelled dialog. The selector that ran last is described by
// `lastRun`.
namespace FileSelectorTesting {
void setScriptedResult(std::vector<std::string> paths);
void clearScriptedResult();
struct RunInfo {
    CNewFileSelector::Style style{CNewFileSelector::kSelectFile};
    std::string title;
    std::string initialDirectory;
    std::string defaultSaveName;
    std::vector<CFileExtension> extensions;
    bool multiple{false};
    std::string program;                // the dialog program started (empty when scripted or none)
    std::vector<std::string> arguments; // its arguments
};
// Information on the last selector started (runCount() counts them).
RunInfo lastRun();
int runCount();
} // namespace FileSelectorTesting

} // namespace VSTGUI
