// TarvexEditor, the plug-in's editor window: the view the edit controller
// hands to the host, its open/close life, the table that binds controls to
// parameter ids, the state the window's areas share, and the members the edit
// controller and the editor link use. Each area of the window has its own
// section below.
#pragma once

#include "plugin/pluginlink.h"
#include "platform/gui/ccontrol.h"
#include "platform/gui/cframe.h"
#include "platform/gui/ctextedit.h"
#include "platform/gui/cvstguitimer.h"
#include "platform/gui/dragdrop.h"
#include "platform/gui/fileselector.h"
#include "platform/gui/vst3editor.h"
#include "platform/vst3/vst3_abi.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace Steinberg::Vst {
class TarvexController;
}
namespace VSTGUI {
class COptionMenu;
class CTextLabel;
class CViewContainer;
}
class Button;
class FxView;
class HoverButton;
class Keyboard;
class Knob;
class LCDDisplay;
class Oscilloscope;
class PushButton;
class SimpleDisplay;
class Switch2;
class TouchDisplay;
class RandomFlagContainer;
class SettingsView2;
// Used by the menus and file dialogs.
namespace VSTGUI {
class COptionMenu;
class CNewFileSelector;
}

// The plug-in's editor window: the IPlugView the controller hands to the host.
// `open` builds the frame with every page and control, `close` takes it down.
// The editor is the listener of every control that reports by tag: a change
// of a control that shows a parameter becomes an edit of that parameter, and
// its edit gestures travel to the processor as "beginedit"/"endedit".
class TarvexEditor : public Steinberg::Vst::VSTGUIEditor,
                     public VSTGUI::IControlListener,
                     public VSTGUI::IMouseObserver,
                     public VSTGUI::IDropTarget,
                     public VSTGUI::ITextEditListener {
public:
    // The window at 100 % zoom.
    static constexpr int32_t kDefaultWidth = 660;
    static constexpr int32_t kDefaultHeight = 440;
    // The view rectangle the controller gives the host: the layout's size,
    // so that the window at 100 % shows the layout and nothing else.
    static constexpr int32_t kViewHeight = kDefaultHeight;
    static constexpr int32_t kControlTableSize = 136;

    // Builds the editor object without opening a window; it reaches the
    // plug-in through `link` (the inert link when null).
    TarvexEditor(std::unique_ptr<PluginLink> link, const Steinberg::ViewRect& rect);
    // The same, linked through the VST3 controller.
    TarvexEditor(Steinberg::Vst::TarvexController* controller, const Steinberg::ViewRect& rect);
    ~TarvexEditor() override;

    TarvexEditor(const TarvexEditor&) = delete;
    TarvexEditor& operator=(const TarvexEditor&) = delete;

    // A new editor view for the controller (one reference, the caller's).
    static Steinberg::IPlugView* createView(Steinberg::Vst::TarvexController* controller,
                                            const Steinberg::ViewRect& rect);

    // Builds the frame and the whole window in the host's `parent` window;
    // false (nothing left behind) when the frame cannot open there.
    bool PLUGIN_API open(void* parent, const VSTGUI::PlatformType& platformType) override;
    // Takes the window down and stores the window size and the settings;
    // a second call does nothing.
    void PLUGIN_API close() override;
    // The idle timer's tick: parameter changes from other threads, the
    // refresh, then the frame's redraw.
    VSTGUI::CMessageResult notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message) override;

    // Parameter changes that reach the editor on a thread other than the UI
    // thread are only recorded here (lock-free) and shown by
    // `applyDeferredParameterChanges`, which the UI thread calls every tick.
    bool isUiThread() const { return std::this_thread::get_id() == uiThread; }
    void deferParameterChange(int32_t id);
    void applyDeferredParameterChanges();

    // Refreshes the step grid from a "PatternData" block (2,608 bytes).
    virtual void updateStepGrid(const uint8_t* block);
    // Refreshes the sequencer view from an "UpdateSequencer" snapshot (4,216 bytes).
    virtual void updateSequencerView(const void* payload, uint32_t size);
    // A skin name announced by the processor.
    virtual void onSkinNameUpdate(std::string skinName);
    // Shows a parameter's new normalised value on its control.
    virtual void updateControlFromParameter(int32_t id, double value);
    // The on/off buttons' threshold follows the plug-in's (lower in NKS
    // mode, which may be switched on while the editor is open); a button
    // whose threshold changed shows its value again.
    void refreshButtonThresholds();

    // A bank file chosen or dropped by the user: the processor imports it
    // and reports the values it changed as the editor's edits.
    void requestBankImport(const std::string& path);

    // A note played on the on-screen keyboard: "midiFromUI" {status, note,
    // velocity, 0} to the processor (144 note on, 128 note off).
    void sendMidiFromUI(int32_t status, int32_t note, int32_t velocity);

    // The random-target mask chosen on the settings page: "SetRandomFlags"
    // to the processor.
    void sendRandomFlags(int32_t mask);

    // Drag-out of a pattern slot (0..31): ask the processor for the slot's
    // name, have it write the slot as a MIDI file ("mid") or as the own
    // pattern file ("tvk3") into the user's private drag folder, and return
    // the file's path; empty when the slot is out of range or the folder
    // cannot be had safely.
    std::string makeDragMidiFile(int32_t slot);
    std::string makeDragPatternFile(int32_t slot);

    // Settings page actions.
    // Hides the settings overlay.
    void hideSettingsView();
    // Opens the online user manual in the desktop's browser.
    void openUserManual();
    // "RESET TO FACTORY SETTINGS": editor size, MIDI settings, random mask
    // and default skin back to their factory values.
    virtual void resetSettings();
    // "SET USER PRESET PATH": a folder selector whose result reaches `notify`.
    virtual void chooseSamplesFolder();

    // Stores the settings page's MIDI and random settings and the random
    // mask as the user's defaults (every editor close).
    void setSettingsAsDefaut();
    // Stores the editor size (hidden-table entry 0) as the setting "size".
    void writeCurrentSize();

    // Skins: the installed skin names ("Default" first), the folder of a
    // skin (ends in "/"), the folder of the current skin, and the default
    // skin kept in the settings store.
    virtual std::vector<std::string> listSkins() const;
    virtual std::string skinFolderOf(const std::string& name) const;
    std::string getSkinFolder() const { return skinFolderOf(skinName.empty() ? std::string("Default") : skinName); }
    virtual std::string readCurrentAssetsName() const;
    virtual void writeCurrentAssetsName(const std::string& name);
    // Sets the current skin. With `check` the name is taken only when it is
    // an installed skin; otherwise the stored default skin is taken.
    void selectSkin(const std::string& name, bool check);
    std::string getSkinName() const { return skinName; }
    // When the chosen skin has no usable background (neither the user's nor
    // the module's copy exists), one line on the window's face says so.
    void showMissingSkinNotice();

    // The one control of the hidden settings table (the view-size drop-down, tag 0).
    void registerHiddenControl(VSTGUI::CControl* control);
    VSTGUI::CControl* getHiddenControl() const { return hiddenControl; }

    // IControlListener: a control reporting by tag.
    void valueChanged(VSTGUI::CControl* control) override;
    void controlBeginEdit(VSTGUI::CControl* control) override;
    void controlEndEdit(VSTGUI::CControl* control) override;

    // Binds a control to the parameter id of its tag (0..135), so that it is
    // refreshed from that parameter and its gestures reach the processor.
    // Other tags are not stored.
    void registerControl(VSTGUI::CControl* control);
    VSTGUI::CControl* getControl(int32_t id) const;
    // Forgets `control` wherever it is registered (it is going away).
    void forgetControl(VSTGUI::CControl* control);
    // Forgets every control (the window closes).
    void clearControls()
    {
        controlTable.fill(nullptr);
        hiddenControl = nullptr;
    }

    // The automation lane a parameter id belongs to, or -1.
    static int32_t laneOfParameter(int32_t id);

    // The host's edit gestures, counted per parameter id (0..135): the host
    // hears the first begin and the end that closes the last one.
    void beginHostGesture(int32_t id);
    void endHostGesture(int32_t id);
    // Ends every gesture still open towards the host (the window closes).
    void endOpenHostGestures();
    bool hostGestureOpen(int32_t id) const;
    // An edit of a parameter by the user: inside its open gesture, or
    // wrapped in a gesture of its own when none is open.
    void editParameter(int32_t id, double value);

    // ------------------------------------------------------------------
    // Window building: the main container and every view of the main window
    // (mainwindow.cpp, toppanel.cpp, pages.cpp, waveforms.cpp).

    // Loads the skin's bitmaps and builds the whole window into a new main
    // container (`mainView`), in drawing order; `open` adds it to the frame.
    void buildMainWindow();
    VSTGUI::CViewContainer* getMainView() const { return mainView; }

    // A bitmap of the skin set loaded for the window being built, by base
    // name ("knob_cutoff", "accent3", ...); nullptr outside the set or once
    // the build is over. Area builders take their own reference.
    VSTGUI::CBitmap* skinBitmap(const std::string& baseName) const;

    struct WaveDisplayEntry;  // one wave of the waveform menu (below)

    // The 32 wave names and samples, read from the module's wave table.
    void loadWaveNames();
    // The hidden pop-up of the 32 waves (tag 16420) in the main container.
    void createWaveformMenu();
    // A new 32 x 32 picture of a wave (the caller holds its one reference).
    static VSTGUI::CBitmap* drawWaveIcon(const WaveDisplayEntry& entry);
    // Asks the processor for the wave the oscilloscope shows ("UpdateWaveform").
    void requestWaveform();
    // Has the processor load a WAV file into the current wave slot.
    void sendImportWavetable(const std::string& path);

    // The wave name of a wave index, "" outside 0..31.
    static const char* waveName(int32_t index);

    // Views of the main window the refresh and the skin reload reach; all
    // null until built, and only valid while the window is open.
    Knob* volumeKnob = nullptr;
    Knob* driveKnob = nullptr;
    Knob* dryKnob = nullptr;
    Knob* delayVolumeKnob = nullptr;
    Knob* delayTimeKnob = nullptr;
    Knob* delayFeedbackKnob = nullptr;
    Knob* delayFilterKnob = nullptr;
    Knob* tuneKnob = nullptr;
    Knob* cutoffKnob = nullptr;
    Knob* resonanceKnob = nullptr;
    Knob* envModKnob = nullptr;
    Knob* decayKnob = nullptr;
    Knob* accentKnob = nullptr;
    Knob* gateKnob = nullptr;
    Knob* grooveKnob = nullptr;
    Knob* subOscKnob = nullptr;
    TouchDisplay* patternNameDisplay = nullptr;
    Button* reverseButton = nullptr;
    PushButton* playButton = nullptr;
    PushButton* stopButton = nullptr;
    Button* recordButton = nullptr;
    PushButton* changeSpeedButton = nullptr;
    Button* recallButton = nullptr;  // tag 81, not in the control table
    Switch2* syncTypeSwitch = nullptr;
    LCDDisplay* tempoDisplay = nullptr;
    PushButton* settingsButton = nullptr;
    PushButton* selectOnLight = nullptr;   // sequencer plays, no change waiting
    PushButton* selectOffLight = nullptr;  // a chosen pattern waits for its sync point
    Button* distortionButton = nullptr;
    Switch2* distortionLabel = nullptr;
    VSTGUI::COptionMenu* distortionTypeMenu = nullptr;
    Button* delayButton = nullptr;
    Button* pingPongButton = nullptr;
    Button* delaySyncButton = nullptr;
    HoverButton* waveformStepper = nullptr;
    VSTGUI::COptionMenu* waveformMenu = nullptr;
    VSTGUI::COptionMenu* displayModeMenu = nullptr;  // hidden, follows parameter 87
    Switch2* noteParamSwitch = nullptr;
    VSTGUI::COptionMenu* patternSyncMenu = nullptr;
    SimpleDisplay* valueReadout = nullptr;
    VSTGUI::SharedPointer<VSTGUI::CVSTGUITimer> readoutTimer;
    Button* fxEditButton = nullptr;
    FxView* fxView = nullptr;
    std::array<VSTGUI::CTextLabel*, 15> laneMarkers{};  // by automation lane

    // Forgets every view pointer above (the window closes) and stops the
    // readout timer.
    void forgetWindowViews();

protected:
    // Area builders, in drawing order.
    void loadMainSkinBitmaps();
    void createMainContainer();
    void buildTopPanel();
    void buildReadout();
    void buildFxRack();
    void buildPatternSyncMenu();
    void buildLaneMarkers();
    // Loads one skin bitmap in every resolution into the build's set.
    VSTGUI::CBitmap* loadIntoSet(const std::string& baseName);

    // The bitmaps the running build holds, by base name.
    std::map<std::string, VSTGUI::SharedPointer<VSTGUI::CBitmap>> buildBitmaps;

public:
    // (end of window building)

    // ------------------------------------------------------------------
    // Step grid and pattern tools (stepgrid.cpp, stepactions.cpp).

    // Adds the 16 step columns and the pattern tools to the main container.
    void buildStepGrid();

    static constexpr int32_t kStepColumns = 16;
    static constexpr int32_t kStepPages = 4;

    // Grid refresh. The grid is never edited and then trusted: every change
    // is a message to the processor, and the grid shows its answer.
    // Marks the column of the playing step (0..63) when it is on the shown page.
    void setPlayPositionLed(int32_t step);
    // "needUpdateDisplay": the processor answers with a "PatternData" block.
    void requestDisplayUpdate();
    // Enables the page buttons the pattern length covers (edit mode), or
    // disables them all (disableAll outside edit mode).
    void updatePageButtons(bool disableAll, int32_t stepCount);
    // Page button `page` (0..3) switched to `value`.
    void onPageButton(int32_t page, float value);
    // "push_edit" switched: edit mode on or off.
    void onEditButton(float value);

    // Step column actions (column 0..15 on the shown page).
    void onNoteboxChanged(int32_t column, int32_t value);
    void onOctaveChanged(int32_t column, int32_t octave);
    void onStepButton(int32_t column, float value);
    void onSlideButton(int32_t column, float value);
    void onAccentButton(int32_t column, float value);
    void onFineTimeFader(class Fader2* fader);
    void onFineTuneFader(Fader2* fader);
    void onPanFader(Fader2* fader);
    // A note box dragged with Ctrl: every note of the shown page moves by
    // `direction` semitones, or none when one would leave the range.
    void shiftNoteGroup(int32_t direction);

    // Pattern tools: one message each, for the target slot (-1 = current).
    void onClearButton();
    void onRandomButton();
    void onRandomNextPattern();
    void onCopyButton();
    void onPasteButton();
    void onTransposeDown();
    void onTransposeUp();
    void onShiftLeft();
    void onShiftRight();
    void onShiftSlideLeft();
    void onShiftSlideRight();
    void onShiftAccentLeft();
    void onShiftAccentRight();
    void onShiftNoteLeft();
    void onShiftNoteRight();
    // Row tools: randomise or reset one field in every step of the pattern.
    void onRandomAccent();
    void onClearAccent();
    void onRandomSlide();
    void onClearSlide();
    void onRandomNote();
    void onClearNote();
    void onRandomOctave();
    void onClearOctave();
    void onRandomStep();
    void onClearStep();
    void onRandomFineTune();
    void onClearFineTune();
    void onRandomFineTime();
    void onClearFineTime();
    void onRandomPan();
    void onClearPan();
    // Transport buttons (internal sync only); bound as click callbacks, which
    // pass the mouse state.
    void onPlayButton(int32_t buttons = 0);
    void onStopButton(int32_t buttons = 0);

    // Senders other areas use.
    // FloatMessage `key` with the value 1.0.
    void sendFloatCommand(const std::string& key);

    // The views of the grid while the window is open (null otherwise).
    // Rows of the row tools, top to bottom.
    enum StepRow : int32_t { kRowAccent, kRowSlide, kRowNote, kRowOctave, kRowStep, kRowFineTune, kRowFineTime,
                             kRowPan, kStepRows };
    std::array<class PushButton*, kStepColumns> accentButtons{};
    std::array<PushButton*, kStepColumns> slideButtons{};
    std::array<class Notebox*, kStepColumns> noteBoxes{};
    std::array<class OctaveBox*, kStepColumns> octaveBoxes{};
    std::array<PushButton*, kStepColumns> stepButtons{};
    std::array<Fader2*, kStepColumns> fineTuneFaders{};
    std::array<Fader2*, kStepColumns> fineTimeFaders{};
    std::array<Fader2*, kStepColumns> panFaders{};
    // What the grid refresh last gave each column's boxes. A rest keeps what
    // its boxes show (a note chosen on the rest) only while they still show
    // that step of that pattern; otherwise they take the step's last note.
    struct ColumnSource {
        const void* box = nullptr;
        int32_t step = -1, note = -1, lastNote = -1;
        bool operator==(const ColumnSource&) const = default;
    };
    std::array<ColumnSource, kStepColumns> columnSources{};
    int32_t gridSourcePattern = -1;
    std::string gridSourceName;
    std::array<PushButton*, kStepPages> pageButtons{};
    std::array<PushButton*, kStepRows> rowRandomButtons{};
    std::array<PushButton*, kStepRows> rowClearButtons{};
    class Switch2* pageIndicator = nullptr;
    PushButton* editButton = nullptr;
    class SpinBox* stepCountBox = nullptr;
    SpinBox* seqSpeedBox = nullptr;
    PushButton* clearButton = nullptr;
    PushButton* randomButton = nullptr;
    PushButton* copyButton = nullptr;
    PushButton* pasteButton = nullptr;
    PushButton* importButton = nullptr;
    PushButton* exportButton = nullptr;
    PushButton* transposeDownButton = nullptr;
    PushButton* transposeUpButton = nullptr;
    PushButton* shiftLeftButton = nullptr;
    PushButton* shiftRightButton = nullptr;
    // Forgets every grid view (their container is going away).
    void forgetStepGrid();

private:
    // Lets the grid's views tell whether this editor still exists.
    std::shared_ptr<struct StepGridAnchor> stepGridAnchor;
    // Sends one IntMessage for the target slot.
    void sendPatternCommand(const char* key);
    void setStepFlagsDimmed(int32_t column, bool dimmed);
    bool sequencerPlays() const;

public:
    // (end of step grid)

    // ------------------------------------------------------------------
    // Refresh, zoom and value readout (refresh.cpp, zoom.cpp, readout.cpp).

    // The 100 ms refresh: applies the dirty flags raised since the last tick.
    void refreshFromTimer();
    // Applied by the refresh and by open: the keyboard page slides in for
    // sync type "MIDI In" and out otherwise; the sequencer-parameter page
    // follows parameter 46; the FX rack page follows parameter 85.
    void updateSyncTypeView();
    void updateSeqPageView();
    void updateFxEditView();
    // The settings overlay: built hidden on the frame by open (with the
    // random-flags box it holds), shown by the settings button.
    void createSettingsView();
    void showSettingsView();
    // The distortion label's value for a value of parameter 23: the label
    // strip has 7 positions for 8 types (2 and 5 share one, 6 and 7 another).
    static float distortionLabelPosition(double value);

    // Zoom. The window's size steps (660 x 440 to 1320 x 880) and the one an
    // editor size s (0..1) chooses when the editor asks the host (step =
    // int(s x 4), at most 3) and when a host asks the editor (int(s x 3)).
    static Steinberg::ViewRect zoomStepRect(int32_t step);
    static int32_t zoomStepToAsk(double s);
    static int32_t zoomStepToAnswer(double s);
    // Asks the host, through its plug frame, for the window size of s.
    void applyZoom(double s);
    // IPlugView: the size the host asks for, a size the host gives (the
    // frame zooms to it), and the host's proposals kept at 3:2.
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) SMTG_OVERRIDE;
    // True, but under an Ardour-like host (see zoom.cpp).
    Steinberg::tresult PLUGIN_API canResize() SMTG_OVERRIDE;
    // The size logic behind them: the size to report (the stored size for
    // Renoise- and Ableton-like hosts, else the view's rectangle), following a
    // size given for `frame` (a width of 0 or less is ignored), and a proposal
    // kept at 3:2 between 495 x 330 and 1320 x 880.
    Steinberg::tresult reportSize(Steinberg::ViewRect* size) const;
    Steinberg::tresult followSize(VSTGUI::CFrame* frame, Steinberg::ViewRect* newSize);
    static Steinberg::tresult constrainSize(Steinberg::ViewRect* size);

    // The value readout: shows step `step` (0..31) of the selected lane at
    // `value` (0..1) in the lane's unit beside its slider, and hides it again
    // 1.2 s after the last call.
    void formatStepValue(int32_t step, double value);
    // The text formatStepValue shows and the label's width; false when the
    // selected lane shows nothing.
    bool stepValueText(int32_t step, double value, std::string& text, double& width) const;
    // Hides the readout. Its timer's tick reaches `notify` like the idle
    // timer's, and the refresh hides the readout once its time is up.
    void hideValueReadout();
    // The "Change Speed" button: the next of the seven sequencer speeds.
    void onChangeSpeedButton();
    static constexpr uint32_t kReadoutShowMs = 1200;

protected:
    // When the shown readout goes away (kit clock, ms); 0 while hidden.
    uint64_t readoutHideAtMs = 0;

public:

    // (end of refresh)

    // ------------------------------------------------------------------
    // Pattern selector, keyboard and sequencer-parameter pages
    // (patternpages.cpp, seqpage.cpp).

    // The pattern selector in the top-left corner (control 14).
    void createPatternSelector();
    // The keyboard page over the lower half: the on-screen piano, shown
    // only while the sync type is MIDI In.
    void createKeyboardPage();
    // The sequencer-parameter page (hidden until parameter 46 slides it in)
    // and the shape menu of the automation lanes.
    void createSeqParamPage();

    // Asks the processor for a full "UpdateSequencer" snapshot.
    void requestSequencerDisplayUpdate();
    // The clear button: reset the selected lane (click) or all 15 (Shift-click).
    void onClearCurrentAutomation();
    void onClearAllAutomation();
    // A choice in the shape menu (tag 16419): writes a shape, the inverse,
    // the reverse or the clipboard into the selected lane, clears it, or
    // copies it to the clipboard.
    void applyAutomationShape(VSTGUI::CControl* menu);

    // Accent colours of the page by skin name.
    static VSTGUI::CColor laneSliderColor(const std::string& skin);
    static VSTGUI::CColor laneMenuColor(const std::string& skin);

    static constexpr int32_t kLaneSteps = 32;
    static constexpr int32_t kStepSliderTag = 49;  // slider i has tag 49 + i
    static constexpr int32_t kSpeedMenuTag = 48;
    static constexpr int32_t kInterpolateTag = 0x8000;
    static constexpr int32_t kShapeMenuTag = 16419;

    // Views of these pages, owned by the view tree while the window is open.
    class PatternSelector* patternSelector = nullptr;
    VSTGUI::CViewContainer* keyboardPage = nullptr;
    VSTGUI::CViewContainer* seqParamPage = nullptr;
    class SliderContainer* sliderContainer = nullptr;
    std::array<class Slider*, kLaneSteps> stepSliders{};
    VSTGUI::COptionMenu* laneMenu = nullptr;     // tag 47
    VSTGUI::COptionMenu* speedMenu = nullptr;    // tag 48
    VSTGUI::COptionMenu* shapeMenu = nullptr;    // tag 16419, in the main view
    VSTGUI::CControl* interpolateBox = nullptr;  // CCheckBox, tag 0x8000
    VSTGUI::CControl* autoSelectBox = nullptr;   // CCheckBox, tag 82
    class Button* seqRecallButton = nullptr;     // tag 81
    class PushButton* clearLaneButton = nullptr;
    // The lane the page shows, and the lane clipboard of the shape menu.
    int32_t shownLane = 0;
    std::array<double, kLaneSteps> laneClipboard{};
    bool laneClipboardEmpty = true;

    // (end of pages)

    // ------------------------------------------------------------------
    // Menus, drop target, pattern browser, file dialogs and skin reload
    // (menus.cpp, patternbrowser.cpp, filedialogs.cpp, skinreload.cpp).

    // Pattern browser (patternbrowser.cpp): the factory and the user pattern
    // folders as nested menus, and a flat list of the same files for the
    // previous/next arrows.
    void buildPatternBrowser();
    void addUserPatternMenu();
    // Rebuilds the flat file list (appends; the caller empties it first) and
    // sets the browser file index to -1.
    void scanDefaultPatterns();
    void nextPatternFile();
    void previousPatternFile();
    // Loads one file into the current pattern by its extension.
    void loadPatternFileByExtension(const std::string& path);
    // Checks the entry whose payload is `path` in the (sub)menu that holds it.
    void checkPatternMenuEntry(VSTGUI::COptionMenu* menu, const std::string& path);
    // The settings page's "SET CURRENT PATTERN AS DEFAULT".
    void saveUserDefaultPattern();
    // The user pattern folder chosen in the folder selector: stored, shown
    // on the settings page and scanned into the list and the "USER" menu.
    void onUserFolderChosen(const std::string& folder);
    VSTGUI::COptionMenu* getBrowserMenu() const { return menus.browser; }
    VSTGUI::COptionMenu* getUserMenu() const { return menus.user; }
    const std::vector<std::string>& getPatternFileList() const { return patternFiles; }

    // File dialogs and imports (filedialogs.cpp).
    void openImportDialog();
    // Export types: 0 own pattern, 1 ".303", 2 ABL2, 3 ABL3, 4 Phoscyon,
    // 5 MIDI, 6 bank; any other is 0.
    void openExportDialog(int32_t type);
    void exportOwnPattern() { openExportDialog(0); }
    // "PatternExport": the processor writes pattern `patternIndex` (-1 =
    // current) to `path` in the format named by `extension`; `flag` is the
    // ABL choice (the processor writes ABL3).
    void sendPatternExport(std::string path, std::string extension, int32_t flag, int32_t patternIndex);
    // Tells the user that an export wrote no file (`path`: the file aimed at).
    void showExportFailed(const std::string& path);
    void requestImportPatternFile(const std::string& path);
    void requestImport303File(const std::string& path);
    void importAblFile(const std::string& path);
    void importPhoscyonFile(const std::string& path);
    // A file dropped on pattern slot `slot` (-1 = the current pattern).
    void importDroppedFile(const std::string& path, int32_t slot);
    // Imports an own, ".303", ABL or Phoscyon pattern file by its extension
    // into the import target; false for any other extension.
    bool importPatternByExtension(const std::string& path);
    // The end of one of the editor's file selectors (import, export, wave
    // file, user folder), from `notify`; false for any other sender.
    bool onFileSelectorEnd(VSTGUI::CBaseObject* sender);
    // True when a file dialog program can be run; otherwise the window
    // tells the user which one to install.
    bool dialogProgramAvailable();
    // A message in front of the whole window for a few seconds (the refresh
    // hides it), and its early end.
    void showNotice(const std::string& text);
    void hideNotice();
    static constexpr const char* kNoDialogNotice = "No file dialog: install zenity (or kdialog)";
    static constexpr uint32_t kNoticeShowMs = 5000;
    SimpleDisplay* notice = nullptr;  // on the frame once shown, while the window is open

    // Menus and special controls (menus.cpp). `valueChanged` calls this
    // first: it handles the browser menu, the pattern slot menus, the
    // editor's menus, the "interpolate" box and the step-value sliders and
    // answers true; false for every control that shows a parameter.
    bool dispatchMenuChange(VSTGUI::CControl* control);
    void onBrowserMenuChosen(VSTGUI::COptionMenu* menu);
    void onPatternSlotMenu(int32_t slot, int32_t entry);
    void onRandomMenu(VSTGUI::CControl* menu);
    void onWaveformMenu(VSTGUI::CControl* menu);
    void onAutomationMenu(VSTGUI::COptionMenu* menu);
    // The "randomize" button's right click: the random menu at `where`
    // (frame coordinates), created on first use.
    void popupRandomMenu(const VSTGUI::CPoint& where);
    // "getskinname" with the current skin name; "getcurrentpresetindex" 1.
    void requestSkinName();
    void requestCurrentPresetIndex();
    // The in-place rename of the current pattern over the pattern-name display.
    void beginPresetRename();
    VSTGUI::CTextEdit* getRenameEdit() const { return menus.rename; }

    // Mouse observer of the frame: sees every press first (context menus).
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CFrame* frame, const VSTGUI::CPoint& where,
                                          const VSTGUI::CButtonState& buttons) override;
    // Drop target of the main container: files dropped on the window.
    VSTGUI::DragOperation onDragEnter(VSTGUI::DragEventData data) override;
    VSTGUI::DragOperation onDragMove(VSTGUI::DragEventData data) override;
    void onDragLeave(VSTGUI::DragEventData data) override;
    bool onDrop(VSTGUI::DragEventData data) override;
    // The in-place preset-name edit.
    void onTextEditPlatformControlTookFocus(VSTGUI::CTextEdit*) override {}
    void onTextEditPlatformControlLostFocus(VSTGUI::CTextEdit* textEdit) override;

    // Skin reload (skinreload.cpp): hands the current skin's bitmaps and
    // colours to the views that exist, then redraws the window.
    void reloadSkinBitmaps();

protected:
    // Every view under the main container, depth first (empty without one).
    std::vector<VSTGUI::CView*> mainViewTree() const;

    // The menus this part of the editor made, each held by one reference
    // of the editor besides the main container's (so a menu made before the
    // window exists, or kept across a close, stays valid).
    struct MenuViews {
        VSTGUI::COptionMenu* browser = nullptr;
        VSTGUI::COptionMenu* user = nullptr;
        VSTGUI::COptionMenu* random = nullptr;
        VSTGUI::COptionMenu* automation = nullptr;
        // The rename edit while a rename runs (also held by its modal session).
        VSTGUI::CTextEdit* rename = nullptr;
        MenuViews() = default;
        MenuViews(const MenuViews&) = delete;
        MenuViews& operator=(const MenuViews&) = delete;
        ~MenuViews();
        // Replaces `slot` by `menu`, whose creation reference it takes over.
        static void hold(VSTGUI::COptionMenu*& slot, VSTGUI::COptionMenu* menu);
    } menus;
    bool userMenuAdded = false;
    std::vector<std::string> patternFiles;

    // What the export dialog offered, for its result: the extension and the
    // ABL choice (0 ABL2, 1 ABL3).
    std::string exportExtension = "tvk3";
    uint8_t exportAblChoice = 0;

    VSTGUI::ModalViewSessionID renameSession = 0;
    // When the shown notice goes away (kit clock, ms); 0 while hidden.
    uint64_t noticeHideAtMs = 0;

public:
    // (end of menus)

    PluginLink& getPluginLink() { return pluginLink; }
    HiddenParamListener& getHiddenParamListener() { return hiddenParamListener; }
    ParameterListener& getParameterListener() { return parameterListener; }
    // The window's layout rectangle at 100 % zoom {0, 0, 660, 440}.
    const Steinberg::ViewRect& getEditorRect() const { return editorRect; }

    // State the plug-in core reads and writes directly.
    uint8_t openFlag = 0;         // set while the window is open
    uint8_t zoomRefreshFlag = 0;  // the next refresh applies the stored editor size
    std::string patternName;      // the last pattern name the processor sent
    std::string skinName;         // the current skin ("" = default skin)
    int32_t currentPresetIndex = 0;
    int32_t importTargetSlot = -1;  // pattern an import goes to; -1 = current pattern
    Oscilloscope* oscilloscope = nullptr;  // may be absent
    Keyboard* keyboard = nullptr;          // may be absent
    RandomFlagContainer* randomFlagContainer = nullptr;
    SettingsView2* settingsView = nullptr;  // the settings overlay while the window is open
    uint8_t skinReloadFlag = 0;             // the next refresh reloads the skin
    // Further dirty flags, raised by the handlers and cleared by the refresh.
    bool syncTypeDirty = false;
    bool seqPageDirty = false;
    bool fxEditDirty = false;
    bool fxSlotDirty = false;
    bool scaleDirty = false;
    int32_t shownPage = 0;  // step page 0..3
    bool editMode = false;

    // One wave of the waveform menu: its samples, shown name and wave index.
    struct WaveDisplayEntry {
        float samples[1024] = {};
        std::string name;
        int32_t waveIndex = 0;
    };
    std::array<WaveDisplayEntry, 32> waveEntries;

    // The editor's file selectors while they run (their results reach `notify`).
    VSTGUI::SharedPointer<VSTGUI::CNewFileSelector> exportSelector;
    VSTGUI::SharedPointer<VSTGUI::CNewFileSelector> importSelector;
    VSTGUI::SharedPointer<VSTGUI::CNewFileSelector> waveSelector;
    VSTGUI::SharedPointer<VSTGUI::CNewFileSelector> userFolderSelector;

protected:
    std::unique_ptr<PluginLink> ownedLink;  // never null
    PluginLink& pluginLink;
    HiddenParamListener hiddenParamListener;
    ParameterListener parameterListener;
    Steinberg::ViewRect editorRect{0, 0, kDefaultWidth, kDefaultHeight};
    std::array<VSTGUI::CControl*, kControlTableSize> controlTable{};
    VSTGUI::CControl* hiddenControl = nullptr;
    // The main container, from `buildMainWindow` until the window closes;
    // owned by the frame once added to it (the editor releases one that
    // never reached a frame when it is destroyed).
    VSTGUI::CViewContainer* mainView = nullptr;

private:
    // Whether `control` is the one registered for its tag.
    bool showsParameter(VSTGUI::CControl* control) const;
    // The listener on (or off) every parameter the controller has.
    void attachParameterListener();
    void detachParameterListener();
    // Takes the frame down: observers off, frame closed and released.
    void releaseFrame();
    // open's work; and what it leaves when the window does not open.
    bool openWindow(void* parent, const VSTGUI::PlatformType& platformType);
    void abandonOpening();

    // The thread that runs the editor (the one that created and opened it).
    std::thread::id uiThread;
    // Open host gestures per parameter id (UI thread only).
    std::array<uint16_t, kControlTableSize> hostGestures{};
    // Parameter ids changed on another thread, not shown yet.
    std::array<std::atomic<uint8_t>, kControlTableSize> deferredChanges{};
    std::atomic<bool> anyDeferredChange{false};
};
