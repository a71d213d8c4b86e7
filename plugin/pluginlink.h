// The editor's link to the plug-in: PluginLink (host name, command messages to
// the processor, the hidden settings table, parameter reads and edits), the
// hidden settings table itself, and the two listeners that carry changes back:
// HiddenParamListener (the view-size drop-down into the hidden table) and
// ParameterListener (every parameter change into the open editor).
#pragma once

#include "platform/gui/ccontrol.h"
#include "platform/vst3/fobject.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Steinberg::Vst {
class TarvexController;
}
class TarvexEditor;

// Settings that are not VST3 parameters; entry 0 is the editor size (0..1).
struct HiddenParamTable {
    static constexpr int32_t kCapacity = 1;
    // The float nearest to 1/3, widened: size step 1, the window at 831 x 554
    // (0 is the 100 % size, 660 x 440).
    static constexpr double kDefaultEditorSize = static_cast<double>(1.0f / 3.0f);

    int32_t count = 1;
    double values[kCapacity] = {kDefaultEditorSize};
};

// Stores `value` in entry `index` when 0 <= index < count and 0 <= value <= 1;
// otherwise changes nothing and answers false.
bool setHiddenParamValue(HiddenParamTable& table, int32_t index, double value);

// The editor's way to the plug-in. This base is the inert link (no plug-in:
// reads answer 0, edits and messages go nowhere); each deliverable supplies
// its own: ControllerLink below for the VST3 and AAX modules, the VST2
// plug-in object's link in the VST2 library.
class PluginLink {
public:
    PluginLink() = default;
    PluginLink(const PluginLink&) = delete;
    PluginLink& operator=(const PluginLink&) = delete;
    virtual ~PluginLink() = default;

    // The VST3 controller behind the link, if there is one.
    virtual Steinberg::Vst::TarvexController* getController() const { return nullptr; }

    // The host application's name; empty when it cannot be asked.
    virtual std::string getHostName() const { return {}; }

    // Commands to the plug-in (kinds binary, integer, float and string).
    virtual void sendBinaryMessage(std::string /*key*/, const void* /*data*/, uint32_t /*size*/) const {}
    virtual void sendIntMessage(std::string /*key*/, int64_t /*value*/) const {}
    virtual void sendFloatMessage(std::string /*key*/, float /*value*/) const {}
    virtual void sendStringMessage(std::string /*key*/, std::string /*text*/) const {}
    // A bank file to import.
    virtual void sendBankImport(const std::string& /*path*/) const {}

    // Hidden-table entry 0; 0 without a plug-in or with an empty table.
    virtual double getEditorSize() const { return 0.0; }
    // Stores a hidden-table value (bounded as setHiddenParamValue); entry 0
    // with the editor open also raises the editor's zoom flag.
    virtual bool setHiddenParam(int32_t /*index*/, double /*value*/) const { return false; }

    // The plug-in's normalised value of a parameter (0 without a plug-in).
    virtual double getParameter(int32_t /*id*/) const { return 0.0; }
    // Edits a parameter towards the host; false when nothing took it.
    virtual bool setParameter(int32_t /*id*/, double /*value*/) const { return false; }
    // The host's edit gesture of a parameter: opened before its first edit,
    // closed after its last (hosts write automation in touch and latch modes
    // and group an undo step by it). The editor pairs them per id.
    virtual void beginEdit(int32_t /*id*/) const {}
    virtual void endEdit(int32_t /*id*/) const {}
    // On-threshold of the on/off buttons (the VST2 plug-in lowers it in NKS mode).
    virtual double getDelaySyncThreshold() const { return 0.5; }
};

// The link of the VST3 (and AAX) module: through the edit controller and the
// processor-controller connection.
class ControllerLink : public PluginLink {
public:
    explicit ControllerLink(Steinberg::Vst::TarvexController* controller) : controller(controller) {}

    Steinberg::Vst::TarvexController* getController() const override { return controller; }

    // The host application's name, each UTF-16 unit narrowed to its low byte;
    // empty without controller, host context or IHostApplication.
    std::string getHostName() const override;

    // Command messages to the processor: a message with the given id and one
    // attribute under `key`. Dropped silently without controller, host message
    // or connected processor.
    void sendBinaryMessage(std::string key, const void* data, uint32_t size) const override;
    void sendIntMessage(std::string key, int64_t value) const override;
    void sendFloatMessage(std::string key, float value) const override;
    // The text travels as UTF-16 converted from UTF-8, whole.
    void sendStringMessage(std::string key, std::string text) const override;
    // "ImportBank": asks the processor to import the bank file at `path`.
    void sendBankImport(const std::string& path) const override;

    double getEditorSize() const override;
    // Storing entry 0 while the controller's editor is open raises its zoom
    // refresh flag.
    bool setHiddenParam(int32_t index, double value) const override;

    // The controller's normalised value of a parameter.
    double getParameter(int32_t id) const override;
    // Sets the controller's value and, when the controller accepts it,
    // performs the edit towards the host.
    bool setParameter(int32_t id, double value) const override;
    // The controller's component handler: beginEdit / endEdit of the id.
    void beginEdit(int32_t id) const override;
    void endEdit(int32_t id) const override;

private:
    Steinberg::Vst::TarvexController* controller = nullptr;
};

// Listener of the settings page's "VIEW SIZE:" drop-down (tag 0): the chosen
// value goes into the hidden-table entry named by the control's tag.
class HiddenParamListener : public VSTGUI::IControlListener {
public:
    explicit HiddenParamListener(PluginLink* link = nullptr) : link(link) {}

    void valueChanged(VSTGUI::CControl* control) override;

private:
    PluginLink* link = nullptr;
};

// Dependent of every parameter while the editor is open: hands each change of
// a parameter's value to its owner, the editor. Some hosts set parameters from
// their audio or worker threads: such a change is only recorded in the editor,
// which shows it on its next tick on the UI thread.
class ParameterListener : public Steinberg::FObject {
public:
    void PLUGIN_API update(Steinberg::FUnknown* changed, Steinberg::int32 message) SMTG_OVERRIDE;

    void setOwner(TarvexEditor* editor) { owner.store(editor, std::memory_order_release); }
    TarvexEditor* getOwner() const { return owner.load(std::memory_order_acquire); }

private:
    std::atomic<TarvexEditor*> owner{nullptr};
};
