#include "editor/tarvexeditor.h"

#include "files/bankfile.h"
#include "plugin/controller.h"

#include <algorithm>
#include <vector>

TarvexEditor::TarvexEditor(Steinberg::Vst::TarvexController* controller, const Steinberg::ViewRect& rect)
    : pluginLink(controller), hiddenParamListener(&pluginLink), rect(rect)
{
}

TarvexEditor::~TarvexEditor() = default;

Steinberg::IPlugView* TarvexEditor::createView(Steinberg::Vst::TarvexController*, const Steinberg::ViewRect&)
{
    return nullptr;
}

void TarvexEditor::updateStepGrid(const uint8_t*) {}

void TarvexEditor::updateSequencerView(const void*, uint32_t) {}

void TarvexEditor::onSkinNameUpdate(std::string name)
{
    if (name != skinName && !openFlag)
        skinName = std::move(name);
}

void TarvexEditor::updateControlFromParameter(int32_t, double) {}

void TarvexEditor::requestBankImport(const std::string& path)
{
    if (path.empty())
        return;
    pluginLink.sendBankImport(path);

    std::vector<uint8_t> bytes;
    if (!readBankFile(path, bytes))
        return;
    if (static_cast<int8_t>(bytes[0]) >= 3)
        return;
    // The same reader as the processor's, so the controller shows exactly
    // the values the engine took, and nothing when the engine refused it.
    const std::optional<BankImport> bank = readBankV0to2(bytes.data(), bytes.size(), false);
    if (!bank)
        return;
    for (const auto& [id, value] : bank->params)
        pluginLink.setParameter(id, std::clamp(value, 0.0, 1.0));
}
