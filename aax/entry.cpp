// The AAX deliverable's description accessor, exported for the wrapper.
#include "aax/aaxdescription.h"

extern "C" __attribute__((visibility("default"))) const tvk3::aax::AAXEffectDescription* getAAXDescription() {
  return tvk3::aax::getAAXDescription();
}
