// The create functions of the two classes the factory registers.
#include "plugin/controller.h"
#include "plugin/ids.h"
#include "plugin/processor.h"

namespace Steinberg {
namespace Vst {

FUnknown* createProcessorInstance(void* context) { return Tarvex::createInstance(context); }
FUnknown* createControllerInstance(void* context) { return TarvexController::createInstance(context); }

} // namespace Vst
} // namespace Steinberg
