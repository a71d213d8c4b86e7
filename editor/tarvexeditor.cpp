#include "editor/tarvexeditor.h"

#include "plugin/controller.h"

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
