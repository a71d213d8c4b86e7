// The AAX deliverable's description accessor, exported for the wrapper.
#include "aax/aaxdescription.h"
#include "plugin/paramtable.h"

namespace {
// This module's controllers build the AAX table (more parameters visible and
// automatable); set while the module loads, before any factory call.
[[maybe_unused]] const bool aaxTableChosen = (tvk3::setAaxParamTable(true), true);
}  // namespace

extern "C" __attribute__((visibility("default"))) const tvk3::aax::AAXEffectDescription* getAAXDescription() {
  return tvk3::aax::getAAXDescription();
}
