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

#ifndef TVK3_VST2
class PluginLink {
public:
    explicit PluginLink(Steinberg::Vst::TarvexController* controller = nullptr) : controller(controller) {}

    Steinberg::Vst::TarvexController* getController() const { return controller; }

    // The host application's name, each UTF-16 unit narrowed to its low byte;
    // empty without controller, host context or IHostApplication.
    std::string getHostName() const;

    // Command messages to the processor: a message with the given id and one
    // attribute under `key`. Dropped silently without controller, host message
    // or connected processor.
    void sendBinaryMessage(std::string key, const void* data, uint32_t size) const;
    void sendIntMessage(std::string key, int64_t value) const;
    void sendFloatMessage(std::string key, float value) const;
    // The text travels as UTF-16 converted from UTF-8, whole.
    void sendStringMessage(std::string key, std::string text) const;
    // "ImportBank": asks the processor to import the bank file at `path`.
    void sendBankImport(const std::string& path) const;

    // Hidden-table entry 0; 0 without controller or with an empty table.
    double getEditorSize() const;
    // Stores a hidden-table value (bounded as setHiddenParamValue); storing
    // entry 0 while the controller's editor is open raises its zoom refresh flag.
    bool setHiddenParam(int32_t index, double value) const;

    // The controller's normalised value of a parameter (0 without controller).
    double getParameter(int32_t id) const;
    // Edits a parameter: sets the controller's value and, when the controller
    // accepts it, performs the edit towards the host.
    void setParameter(int32_t id, double value) const;
    // On-threshold of the on/off buttons: always 0.5 in this build (the VST2
    // build lowers it in NKS mode).
    double getDelaySyncThreshold() const { return 0.5; }

private:
    Steinberg::Vst::TarvexController* controller = nullptr;
};
#else
// The VST2 build (vst2/pluginlink.cpp): no controller and no messages. The
// link holds the VST2 plug-in object and turns every call into a direct call
// on it; the typed messages all end in Tarvex::handleEditorMessage.
class Tarvex;

class PluginLink {
public:
    explicit PluginLink(Tarvex* plugin = nullptr) : plugin(plugin) {}
    // This build has no controller: a link made from one serves no plug-in
    // until `bind`.
    explicit PluginLink(Steinberg::Vst::TarvexController*) {}

    // Never a controller in this build (shared editor code asks).
    Steinberg::Vst::TarvexController* getController() const { return nullptr; }
    Tarvex* getPlugin() const { return plugin; }
    void bind(Tarvex* target) { plugin = target; }

    // The host's vendor and product strings joined by a blank (either left
    // out when the host does not answer); empty without a plug-in.
    std::string getHostName() const;

    // Commands to the plug-in's dispatcher (kinds binary, integer, float and
    // string); nothing without a plug-in.
    void sendBinaryMessage(std::string key, const void* data, uint32_t size) const;
    void sendIntMessage(std::string key, int64_t value) const;
    void sendFloatMessage(std::string key, float value) const;
    void sendStringMessage(std::string key, std::string text) const;
    // A bank file to import: "importbank" with the path.
    void sendBankImport(const std::string& path) const;

    // Hidden-table entry 0; 0 without a plug-in or with an empty table.
    double getEditorSize() const;
    // Stores a hidden-table value (bounded as setHiddenParamValue); entry 0
    // with the editor open also raises the editor's zoom flag.
    bool setHiddenParam(int32_t index, double value) const;

    // The plug-in's value of a parameter (0 without a plug-in).
    double getParameter(int32_t id) const;
    // The plug-in's setParameterAutomated (the host is told); false without a plug-in.
    bool setParameter(int32_t id, double value) const;
    // On-threshold of the on/off buttons: 0.0625 in NKS mode, else 0.5.
    double getDelaySyncThreshold() const;

private:
    Tarvex* plugin = nullptr;
};
#endif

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
