// The editor as the plug-in core sees it: the members and operations the edit
// controller and the editor link use. The editor proper (window, skin, pages,
// controls) builds on this class.
#pragma once

#include "plugin/pluginlink.h"
#include "platform/vst3/vst3_abi.h"

#include <cstdint>
#include <string>

namespace Steinberg::Vst {
class TarvexController;
}
class Keyboard;
class Oscilloscope;
class RandomFlagContainer;

class TarvexEditor {
public:
    // The window at 100 % zoom.
    static constexpr int32_t kDefaultWidth = 660;
    static constexpr int32_t kDefaultHeight = 440;
    static constexpr int32_t kControlTableSize = 136;

    // Builds the editor object without opening a window.
    TarvexEditor(Steinberg::Vst::TarvexController* controller, const Steinberg::ViewRect& rect);
    virtual ~TarvexEditor();

    TarvexEditor(const TarvexEditor&) = delete;
    TarvexEditor& operator=(const TarvexEditor&) = delete;

    // The view the controller hands to the host for the view type "editor";
    // nullptr while no window-backed editor is available.
    static Steinberg::IPlugView* createView(Steinberg::Vst::TarvexController* controller,
                                            const Steinberg::ViewRect& rect);

    // Refreshes the step grid from a "PatternData" block (2,608 bytes).
    virtual void updateStepGrid(const uint8_t* block);
    // Refreshes the sequencer view from an "UpdateSequencer" snapshot (4,216 bytes).
    virtual void updateSequencerView(const void* payload, uint32_t size);
    // A skin name announced by the processor.
    virtual void onSkinNameUpdate(std::string skinName);
    // Shows a parameter's new normalised value on its control.
    virtual void updateControlFromParameter(int32_t id, double value);

    // A bank file chosen or dropped by the user: the processor imports it,
    // and the controller takes the parameters of an old-layout bank from the
    // same file (a version 3 bank reaches the controller through the
    // processor's sync).
    void requestBankImport(const std::string& path);

    PluginLink& getPluginLink() { return pluginLink; }
    HiddenParamListener& getHiddenParamListener() { return hiddenParamListener; }
    ParameterListener& getParameterListener() { return parameterListener; }
    const Steinberg::ViewRect& getRect() const { return rect; }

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

protected:
    PluginLink pluginLink;
    HiddenParamListener hiddenParamListener;
    ParameterListener parameterListener;
    Steinberg::ViewRect rect{0, 0, kDefaultWidth, kDefaultHeight};
};
