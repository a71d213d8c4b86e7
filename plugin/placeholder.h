// Stand-in processor and controller classes for building and testing the
// module without the real ones: the processor has the instrument's buses and
// renders silence, the controller has no parameters. createProcessorInstance
// and createControllerInstance (plugin/ids.h) choose which classes the factory
// registers.
#pragma once

#include "platform/vst3/component.h"
#include "platform/vst3/editcontroller.h"

namespace Steinberg {
namespace Vst {

class PlaceholderProcessor : public AudioEffect {
public:
    PlaceholderProcessor();

    tresult PLUGIN_API initialize(FUnknown* context) SMTG_OVERRIDE;
    tresult PLUGIN_API setProcessing(TBool state) SMTG_OVERRIDE;
    tresult PLUGIN_API process(ProcessData& data) SMTG_OVERRIDE;
    tresult PLUGIN_API setState(IBStream* state) SMTG_OVERRIDE;
    tresult PLUGIN_API getState(IBStream* state) SMTG_OVERRIDE;

    static FUnknown* createInstance(void* context);
};

class PlaceholderController : public EditControllerEx1 {
public:
    static FUnknown* createInstance(void* context);
};

} // namespace Vst
} // namespace Steinberg
