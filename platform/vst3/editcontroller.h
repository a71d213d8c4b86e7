// Plug-in side base classes of a VST3 edit controller: parameters and their
// text conversions, the parameter container, EditController (IEditController,
// IEditController2), units and program lists with EditControllerEx1
// (IUnitInfo), and EditorView, the base of an editor bound to its controller.
#pragma once

#include "platform/os/hostcalls.h"
#include "platform/vst3/component.h"
#include "platform/vst3/inlinehandler.h"
#include "platform/vst3/pluginview.h"

#include <atomic>
#include <memory>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace Steinberg {

namespace Vst {

class EditController;

// ---- parameters ---------------------------------------------------------------------

// A parameter with a normalised value in 0..1. Setting a different value tells
// its dependents (changed()); setting the same value tells nobody.
class Parameter : public FObject {
public:
    Parameter();
    explicit Parameter(const ParameterInfo& info);
    Parameter(const TChar* title, ParamID tag, const TChar* units = nullptr, ParamValue defaultValueNormalized = 0.,
              int32 stepCount = 0, int32 flags = ParameterInfo::kCanAutomate, UnitID unitID = kRootUnitId,
              const TChar* shortTitle = nullptr);

    virtual const ParameterInfo& getInfo() const { return info; }
    virtual ParameterInfo& getInfo() { return info; }

    virtual void setUnitID(UnitID id) { info.unitId = id; }
    virtual UnitID getUnitID() { return info.unitId; }

    virtual ParamValue getNormalized() const { return valueNormalized; }
    // Clamps to 0..1 (NaN is refused); returns whether the value changed.
    virtual bool setNormalized(ParamValue v);

    // Text of a normalised value: with one step "On" (above 0.5) or "Off",
    // otherwise the value with `precision` decimals.
    virtual void toString(ParamValue valueNormalized, String128 string) const;
    // Parses a number (or "On"/"Off" for a one-step parameter) into a
    // normalised value, clamped to 0..1. False when the text is not a value.
    virtual bool fromString(const TChar* string, ParamValue& valueNormalized) const;
    virtual ParamValue toPlain(ParamValue valueNormalized) const { return valueNormalized; }
    virtual ParamValue toNormalized(ParamValue plainValue) const { return plainValue; }

    virtual int32 getPrecision() const { return precision; }
    virtual void setPrecision(int32 val) { precision = val < 0 ? 0 : (val > 16 ? 16 : val); }

    OBJ_METHODS(Parameter, FObject)

protected:
    ParameterInfo info{};
    ParamValue valueNormalized = 0.;
    int32 precision = 4;
};

// A parameter over a plain range min..max. With more than one step its plain
// values are whole numbers: normalised = (plain - min) / stepCount.
class RangeParameter : public Parameter {
public:
    RangeParameter(const TChar* title, ParamID tag, const TChar* units = nullptr, ParamValue minPlain = 0.,
                   ParamValue maxPlain = 1., ParamValue defaultValuePlain = 0., int32 stepCount = 0,
                   int32 flags = ParameterInfo::kCanAutomate, UnitID unitID = kRootUnitId,
                   const TChar* shortTitle = nullptr);
    RangeParameter(const ParameterInfo& paramInfo, ParamValue min, ParamValue max);

    virtual ParamValue getMin() const { return minPlain; }
    virtual void setMin(ParamValue value) { minPlain = value; }
    virtual ParamValue getMax() const { return maxPlain; }
    virtual void setMax(ParamValue value) { maxPlain = value; }

    // The plain value: a whole number when stepCount > 1, else with precision.
    void toString(ParamValue valueNormalized, String128 string) const SMTG_OVERRIDE;
    // Parses a plain number, limited to min..max.
    bool fromString(const TChar* string, ParamValue& valueNormalized) const SMTG_OVERRIDE;
    ParamValue toPlain(ParamValue valueNormalized) const SMTG_OVERRIDE;
    ParamValue toNormalized(ParamValue plainValue) const SMTG_OVERRIDE;

    OBJ_METHODS(RangeParameter, Parameter)

protected:
    ParamValue minPlain;
    ParamValue maxPlain;
};

// A parameter choosing one of a list of texts; stepCount = entries - 1.
class StringListParameter : public Parameter {
public:
    StringListParameter(const TChar* title, ParamID tag, const TChar* units = nullptr,
                        int32 flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsList,
                        UnitID unitID = kRootUnitId, const TChar* shortTitle = nullptr);
    explicit StringListParameter(const ParameterInfo& paramInfo);

    virtual void appendString(const TChar* string);
    virtual bool replaceString(int32 index, const TChar* string);
    int32 getStringCount() const { return int32(strings.size()); }
    // The entry text, or nullptr for an index out of range.
    const TChar* getString(int32 index) const;

    // The text of the entry at the value's index ("" without entries).
    void toString(ParamValue valueNormalized, String128 string) const SMTG_OVERRIDE;
    // Matches an entry exactly; false when none matches.
    bool fromString(const TChar* string, ParamValue& valueNormalized) const SMTG_OVERRIDE;
    // The entry index of a normalised value, and back.
    ParamValue toPlain(ParamValue valueNormalized) const SMTG_OVERRIDE;
    ParamValue toNormalized(ParamValue plainValue) const SMTG_OVERRIDE;

    OBJ_METHODS(StringListParameter, Parameter)

protected:
    std::vector<std::u16string> strings;
};

// The parameters of a controller in creation order, owned; lookup by id.
class ParameterContainer {
public:
    ParameterContainer();
    ~ParameterContainer();
    ParameterContainer(const ParameterContainer&) = delete;
    ParameterContainer& operator=(const ParameterContainer&) = delete;

    // Reserves room (kept for source compatibility; sizes are not limited).
    void init(int32 initialSize = 10, int32 resizeDelta = 100);

    // Takes over the caller's reference. A parameter whose id is already
    // present is refused: it is released and nullptr is returned.
    Parameter* addParameter(Parameter* p);
    Parameter* addParameter(const ParameterInfo& info);
    // A plain Parameter; a tag of -1 takes the next free id after the largest.
    Parameter* addParameter(const TChar* title, const TChar* units = nullptr, int32 stepCount = 0,
                            ParamValue defaultValueNormalized = 0., int32 flags = ParameterInfo::kCanAutomate,
                            int32 tag = -1, UnitID unitID = kRootUnitId, const TChar* shortTitle = nullptr);

    Parameter* getParameter(ParamID tag) const;
    Parameter* getParameterByIndex(int32 index) const;
    int32 getParameterCount() const { return int32(params.size()); }
    bool removeParameter(ParamID tag);
    void removeAll();

private:
    std::vector<IPtr<Parameter>> params;
    std::unordered_map<ParamID, Parameter*> byId;
};

// ---- EditController ----------------------------------------------------------------

class EditorView;

class EditController : public ComponentBase, public IEditController, public IEditController2 {
public:
    EditController();
    ~EditController() override;

    // IEditController
    tresult PLUGIN_API setComponentState(IBStream* state) SMTG_OVERRIDE;
    tresult PLUGIN_API setState(IBStream* state) SMTG_OVERRIDE;
    tresult PLUGIN_API getState(IBStream* state) SMTG_OVERRIDE;
    int32 PLUGIN_API getParameterCount() SMTG_OVERRIDE;
    tresult PLUGIN_API getParameterInfo(int32 paramIndex, ParameterInfo& info) SMTG_OVERRIDE;
    tresult PLUGIN_API getParamStringByValue(ParamID tag, ParamValue valueNormalized, String128 string) SMTG_OVERRIDE;
    tresult PLUGIN_API getParamValueByString(ParamID tag, TChar* string, ParamValue& valueNormalized) SMTG_OVERRIDE;
    ParamValue PLUGIN_API normalizedParamToPlain(ParamID tag, ParamValue valueNormalized) SMTG_OVERRIDE;
    ParamValue PLUGIN_API plainParamToNormalized(ParamID tag, ParamValue plainValue) SMTG_OVERRIDE;
    ParamValue PLUGIN_API getParamNormalized(ParamID tag) SMTG_OVERRIDE;
    tresult PLUGIN_API setParamNormalized(ParamID tag, ParamValue value) SMTG_OVERRIDE;
    tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) SMTG_OVERRIDE;
    IPlugView* PLUGIN_API createView(FIDString /*name*/) SMTG_OVERRIDE { return nullptr; }

    // IEditController2
    tresult PLUGIN_API setKnobMode(KnobMode mode) SMTG_OVERRIDE;
    tresult PLUGIN_API openHelp(TBool /*onlyCheck*/) SMTG_OVERRIDE { return kResultFalse; }
    tresult PLUGIN_API openAboutBox(TBool /*onlyCheck*/) SMTG_OVERRIDE { return kResultFalse; }

    // The processor's thread follows the controller's.
    bool leadsUiThread() const override { return true; }

    // IPluginBase
    tresult PLUGIN_API initialize(FUnknown* context) SMTG_OVERRIDE;
    // Releases the parameters and the component handlers, then the base's terminate.
    tresult PLUGIN_API terminate() SMTG_OVERRIDE;

    // Edit gestures, forwarded to the host's component handler (kResultFalse without one).
    virtual tresult beginEdit(ParamID tag);
    virtual tresult performEdit(ParamID tag, ParamValue valueNormalized);
    virtual tresult endEdit(ParamID tag);
    virtual tresult startGroupEdit();
    virtual tresult finishGroupEdit();

    // Editor bookkeeping, called by EditorView.
    virtual void editorDestroyed(EditorView* editor);
    virtual void editorAttached(EditorView* editor);
    virtual void editorRemoved(EditorView* editor);

    virtual Parameter* getParameterObject(ParamID tag) { return parameters.getParameter(tag); }
    virtual tresult getParameterInfoByTag(ParamID tag, ParameterInfo& info);

    tresult setDirty(TBool state);
    tresult requestOpenEditor(FIDString name = ViewType::kEditor);

    // The host's handler (for comparisons: another thread may replace it).
    IComponentHandler* getComponentHandler() const {
        const std::shared_ptr<HandlerCalls> calls = handlerCalls_.load();
        return calls ? calls->handler.get() : nullptr;
    }
    // Editors currently attached to a host window.
    const std::vector<EditorView*>& getAttachedEditors() const { return attachedEditors; }

    static KnobMode getHostKnobMode() { return hostKnobMode; }
    static void setHostKnobMode(KnobMode mode) { hostKnobMode = mode; }

    OBJ_METHODS(EditController, ComponentBase)
    DEFINE_INTERFACES
    DEF_INTERFACE(IEditController)
    DEF_INTERFACE(IEditController2)
    END_DEFINE_INTERFACES(ComponentBase)
    REFCOUNT_METHODS(ComponentBase)

protected:
    // Tells the host's handler `flags` (kResultFalse without one).
    tresult restartComponent(int32 flags);

    ParameterContainer parameters;
    std::vector<EditorView*> attachedEditors;

    static KnobMode hostKnobMode;

private:
    // The host's component handler as the controller's calls reach it,
    // replaced whole when the host sets another: its calls pass the gate
    // (platform/os/hostcalls.h), which the replacement and terminate close.
    struct HandlerCalls : hostcalls::Gate {
        IPtr<IComponentHandler> handler;
        IPtr<IComponentHandler2> handler2;
        bool inlineCalls = false; // an IInlineComponentHandler
    };
    std::atomic<std::shared_ptr<HandlerCalls>> handlerCalls_;
    // Closes the calls to the handler set before (the later handler wins).
    void replaceHandler(std::shared_ptr<HandlerCalls> calls);
    // `call(calls)` on the handler's calls now, or (inside the plug-in's own
    // work, to the host's handler) queued for when that is done, answering
    // kResultOk then; `none` without a handler. A queued call is the host's
    // call alone: it touches nothing of the controller.
    template <class F>
    tresult toHandler(tresult none, F&& call);
};

// ---- units and program lists ---------------------------------------------------------

class Unit : public FObject {
public:
    Unit(const TChar* name, UnitID unitId, UnitID parentUnitId = kRootUnitId,
         ProgramListID programListId = kNoProgramListId);
    explicit Unit(const UnitInfo& info);

    virtual const UnitInfo& getInfo() const { return info; }
    UnitID getID() const { return info.id; }
    void setID(UnitID newID) { info.id = newID; }
    const TChar* getName() const { return info.name; }
    void setName(const TChar* newName);
    ProgramListID getProgramListID() const { return info.programListId; }
    void setProgramListID(ProgramListID newID) { info.programListId = newID; }

    OBJ_METHODS(Unit, FObject)

protected:
    UnitInfo info{};
};

// A named list of programs (names only).
class ProgramList : public FObject {
public:
    ProgramList(const TChar* name, ProgramListID listId, UnitID unitId);

    const ProgramListInfo& getInfo() const { return info; }
    ProgramListID getID() const { return info.id; }
    UnitID getUnitID() const { return unitId; }
    // Appends a program; returns its index.
    virtual int32 addProgram(const TChar* name);
    virtual tresult getProgramName(int32 programIndex, String128 name);
    virtual tresult setProgramName(int32 programIndex, const TChar* name);
    int32 getCount() const { return int32(programNames.size()); }

    OBJ_METHODS(ProgramList, FObject)

protected:
    ProgramListInfo info{};
    UnitID unitId;
    std::vector<std::u16string> programNames;
};

class EditControllerEx1 : public EditController, public IUnitInfo {
public:
    EditControllerEx1();
    ~EditControllerEx1() override;

    // Takes over the caller's reference.
    bool addUnit(Unit* unit);
    // Takes over the caller's reference; false for a list id already present.
    bool addProgramList(ProgramList* list);
    ProgramList* getProgramList(ProgramListID listId) const;

    // Releases units and program lists, then the base's terminate.
    tresult PLUGIN_API terminate() SMTG_OVERRIDE;

    // IUnitInfo
    int32 PLUGIN_API getUnitCount() SMTG_OVERRIDE { return int32(units.size()); }
    tresult PLUGIN_API getUnitInfo(int32 unitIndex, UnitInfo& info) SMTG_OVERRIDE;
    int32 PLUGIN_API getProgramListCount() SMTG_OVERRIDE { return int32(programLists.size()); }
    tresult PLUGIN_API getProgramListInfo(int32 listIndex, ProgramListInfo& info) SMTG_OVERRIDE;
    tresult PLUGIN_API getProgramName(ProgramListID listId, int32 programIndex, String128 name) SMTG_OVERRIDE;
    tresult PLUGIN_API getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                      String128 attributeValue) SMTG_OVERRIDE;
    tresult PLUGIN_API hasProgramPitchNames(ProgramListID listId, int32 programIndex) SMTG_OVERRIDE;
    tresult PLUGIN_API getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                           String128 name) SMTG_OVERRIDE;
    UnitID PLUGIN_API getSelectedUnit() SMTG_OVERRIDE { return selectedUnit; }
    tresult PLUGIN_API selectUnit(UnitID unitId) SMTG_OVERRIDE {
        selectedUnit = unitId;
        return kResultTrue;
    }
    tresult PLUGIN_API getUnitByBus(MediaType, BusDirection, int32, int32, UnitID&) SMTG_OVERRIDE {
        return kResultFalse;
    }
    tresult PLUGIN_API setUnitProgramData(int32, int32, IBStream*) SMTG_OVERRIDE { return kResultFalse; }

    virtual tresult setProgramName(ProgramListID listId, int32 programIndex, const String128 name);
    // Tells the host (IUnitHandler) about the selected unit; no host interface here.
    virtual tresult notifyUnitSelection() { return kResultFalse; }

    OBJ_METHODS(EditControllerEx1, EditController)
    DEFINE_INTERFACES
    DEF_INTERFACE(IUnitInfo)
    END_DEFINE_INTERFACES(EditController)
    REFCOUNT_METHODS(EditController)

protected:
    std::vector<IPtr<Unit>> units;
    std::vector<IPtr<ProgramList>> programLists;
    std::map<ProgramListID, size_t> programIndexMap;
    UnitID selectedUnit = kRootUnitId;
};

// ---- EditorView -----------------------------------------------------------------------

// A plug-in view bound to its controller (holding a reference to it): tells the
// controller when it is attached to or removed from a host window and when it
// is destroyed.
class EditorView : public CPluginView {
public:
    explicit EditorView(EditController* controller, ViewRect* size = nullptr);
    ~EditorView() override;

    EditController* getController() const { return controller; }

    void attachedToParent() SMTG_OVERRIDE;
    void removedFromParent() SMTG_OVERRIDE;

    OBJ_METHODS(EditorView, CPluginView)

protected:
    IPtr<EditController> controller;
};

} // namespace Vst
} // namespace Steinberg
