/*
 * Implements the VST3 controller side of the editor's link. Each command becomes a message with
 * one attribute, sent to the connected processor; parameter reads and edits go through the
 * controller; and the hidden settings table is bounds-checked before each store. The two listeners
 * feed changes back: the view-size control into the hidden table, and each parameter's change
 * notice into the editor, directly on the UI thread or deferred otherwise.
 */
#include "plugin/pluginlink.h"

#include "editor/tarvexeditor.h"
#include "plugin/controller.h"

#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

bool setHiddenParamValue(HiddenParamTable& table, int32_t index, double value)
{
    // Both count and kCapacity are checked, so a count larger than the array cannot let a store
    // run past it.
    if (index < 0 || index >= table.count || index >= HiddenParamTable::kCapacity)
        return false;
    if (!(value >= 0.0 && value <= 1.0))  // also refuses NaN
        return false;
    table.values[index] = value;
    return true;
}

std::string ControllerLink::getHostName() const
{
    return controller ? controller->queryHostName() : std::string();
}

namespace {

// Builds one command message through the controller, fills its attribute and
// delivers it to the connected processor.
template <typename Fill>
void sendCommand(TarvexController* controller, const char* messageId, Fill&& fill)
{
    if (!controller)
        return;
    // Released however this ends: a host whose attribute list runs out of
    // memory (and throws) does not leak the message.
    const IPtr<IMessage> message = owned(controller->allocateMessage());
    if (!message)
        return;
    message->setMessageID(messageId);
    // Without an attribute list the message is neither filled nor sent, and the IPtr still
    // releases it.
    if (IAttributeList* attributes = message->getAttributes()) {
        fill(attributes);
        controller->sendMessage(message);
    }
}

}  // namespace

void ControllerLink::sendBinaryMessage(std::string key, const void* data, uint32_t size) const
{
    sendCommand(controller, "BinaryMessage",
                [&](IAttributeList* a) { a->setBinary(key.c_str(), data, data ? size : 0); });
}

void ControllerLink::sendIntMessage(std::string key, int64_t value) const
{
    sendCommand(controller, "IntMessage", [&](IAttributeList* a) { a->setInt(key.c_str(), value); });
}

void ControllerLink::sendFloatMessage(std::string key, float value) const
{
    sendCommand(controller, "FloatMessage",
                [&](IAttributeList* a) { a->setFloat(key.c_str(), static_cast<double>(value)); });
}

void ControllerLink::sendStringMessage(std::string key, std::string text) const
{
    // Converted before the message is built; the lambda borrows this buffer for the setString
    // call.
    const std::u16string wide = toUtf16(text);
    sendCommand(controller, "StringMessage",
                [&](IAttributeList* a) { a->setString(key.c_str(), wide.c_str()); });
}

void ControllerLink::sendBankImport(const std::string& path) const
{
    const std::u16string wide = toUtf16(path);
    sendCommand(controller, "ImportBank",
                [&](IAttributeList* a) { a->setString("ImportBank", wide.c_str()); });
}

double ControllerLink::getEditorSize() const
{
    if (!controller)
        return 0.0;
    const HiddenParamTable& table = controller->getHiddenParamTable();
    return table.count > 0 ? table.values[0] : 0.0;
}

bool ControllerLink::setHiddenParam(int32_t index, double value) const
{
    if (!controller)
        return false;
    if (!setHiddenParamValue(controller->getHiddenParamTable(), index, value))
        return false;
    TarvexEditor* editor = controller->getEditor();
    // The flag is raised only while the editor is open; with it closed, the new size is only
    // stored.
    if (index == 0 && editor && editor->openFlag)
        editor->zoomRefreshFlag = 1;
    return true;
}

double ControllerLink::getParameter(int32_t id) const
{
    return controller ? controller->getParamNormalized(static_cast<ParamID>(id)) : 0.0;
}

bool ControllerLink::setParameter(int32_t id, double value) const
{
    if (!controller)
        return false;
    // Only kResultFalse counts as refusal; any other result still performs the edit, which sends
    // the same value to the host.
    if (controller->setParamNormalized(static_cast<ParamID>(id), value) == kResultFalse)
        return false;
    controller->performEdit(static_cast<ParamID>(id), value);
    return true;
}

void ControllerLink::beginEdit(int32_t id) const
{
    if (controller)
        controller->beginEdit(static_cast<ParamID>(id));
}

void ControllerLink::endEdit(int32_t id) const
{
    if (controller)
        controller->endEdit(static_cast<ParamID>(id));
}

void HiddenParamListener::valueChanged(VSTGUI::CControl* control)
{
    // The control's tag is the table index, so with kCapacity 1 only tag 0 is stored and
    // setHiddenParamValue refuses every other tag.
    if (control && link)
        link->setHiddenParam(control->getTag(), static_cast<double>(control->getValue()));
}

void PLUGIN_API ParameterListener::update(FUnknown* changed, int32 message)
{
    // Only value changes are handled; every other dependent message is ignored.
    if (message != IDependent::kChanged)
        return;
    Parameter* parameter = FCast<Parameter>(changed);
    TarvexEditor* editor = getOwner();
    // With no owner set, the notice is dropped.
    if (!parameter || !editor)
        return;
    const auto id = static_cast<int32_t>(parameter->getInfo().id);
    // Controls are touched only on the UI thread; from any other thread only the id is recorded,
    // for the editor to show later.
    if (editor->isUiThread())
        editor->updateControlFromParameter(id, parameter->getNormalized());
    else
        editor->deferParameterChange(id);
}
