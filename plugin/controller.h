// The VST3 edit controller: owns the parameter table, answers the host's
// parameter, MIDI-mapping and view requests, and is the controller end of the
// processor-controller connection (status messages in, command messages out
// through the editor's PluginLink).
#pragma once

#include "platform/vst3/editcontroller.h"
#include "plugin/pluginlink.h"

#include <string>

class TarvexEditor;

namespace Steinberg {
namespace Vst {

class TarvexController : public EditControllerEx1, public IMidiMapping, public IMidiLearn {
public:
    // Binary payload sizes of the processor's status messages.
    static constexpr uint32 kPatternDataSize = 2608;
    static constexpr uint32 kSequencerSnapshotSize = 4216;
    static constexpr uint32 kControllerParamsMinSize = 136 * sizeof(double);
    static constexpr uint32 kSyncParamSize = 136 * sizeof(float);
    static constexpr uint32 kOutParamSize = 2 * sizeof(double);
    static constexpr uint32 kMidiNoteRecordSize = 16;
    static constexpr uint32 kAudioDataMaxSize = 16383;

    TarvexController() = default;
    ~TarvexController() override;

    // Factory create function: a new controller as its IEditController.
    static FUnknown* createInstance(void* context);

    // IPluginBase
    tresult PLUGIN_API initialize(FUnknown* context) SMTG_OVERRIDE;
    tresult PLUGIN_API terminate() SMTG_OVERRIDE;

    // IEditController
    tresult PLUGIN_API setComponentState(IBStream* state) SMTG_OVERRIDE;
    tresult PLUGIN_API getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                             String128 string) SMTG_OVERRIDE;
    tresult PLUGIN_API getParamValueByString(ParamID id, TChar* string,
                                             ParamValue& valueNormalized) SMTG_OVERRIDE;
    tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) SMTG_OVERRIDE;
    // A new handler is asked to read every value (with the next component
    // state or processor message): the host learns the start-up values,
    // which differ from some defaults.
    tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) SMTG_OVERRIDE;
    IPlugView* PLUGIN_API createView(FIDString name) SMTG_OVERRIDE;

    // IConnectionPoint
    tresult PLUGIN_API notify(IMessage* message) SMTG_OVERRIDE;
    tresult receiveText(const char8* text) SMTG_OVERRIDE;

    // IMidiMapping
    tresult PLUGIN_API getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber midiControllerNumber,
                                                   ParamID& id) SMTG_OVERRIDE;
    // IMidiLearn
    tresult PLUGIN_API onLiveMIDIControllerInput(int32, int16, CtrlNumber) SMTG_OVERRIDE { return kResultFalse; }

    // The editor registers itself while it is open (nullptr clears).
    void setEditor(TarvexEditor* newEditor) { editor = newEditor; }
    TarvexEditor* getEditor() const { return editor; }

    HiddenParamTable& getHiddenParamTable() { return hiddenParams; }
    const HiddenParamTable& getHiddenParamTable() const { return hiddenParams; }
    // The host name learnt by initialize.
    const std::string& getHostName() const { return hostName; }
    bool isPreSonus() const { return preSonusHost; }
    // Asks the host context for its name now (low byte of each UTF-16 unit);
    // empty without host context or IHostApplication.
    std::string queryHostName() const;

    OBJ_METHODS(TarvexController, EditControllerEx1)
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) SMTG_OVERRIDE;
    REFCOUNT_METHODS(EditControllerEx1)

private:
    // The work of initialize and setComponentState, which answer a refusal
    // when it throws.
    tresult setUp(FUnknown* context);
    tresult takeComponentState(IBStream* state);
    void buildParameters();
    void readSettings();
    tresult handleMessage(IMessage* message);
    tresult handleBinaryMessage(IAttributeList* attributes, bool& handled);
    void handleTextKeys(IAttributeList* attributes);
    void handleIntMessage(IAttributeList* attributes);
    bool editorOpen() const;
    void sendPreSonusAnswer(double value);
    // Sets a value the processor reports; true when it changed a value the
    // host may write (read-only values never go back to the processor).
    bool takeProcessorValue(int32 id, double value);
    // Asks the host to read every value again (kParamValuesChanged).
    void announceNewValues();

    TarvexEditor* editor = nullptr;
    HiddenParamTable hiddenParams;
    std::string hostName;
    bool preSonusHost = false;
    // A handler was set and has not yet been asked to read every value.
    bool valuesUnannounced = false;
};

} // namespace Vst
} // namespace Steinberg
