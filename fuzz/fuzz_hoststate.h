// Entry of the VST3 host state target (fuzz/fuzz_hoststate.cpp) and of the
// test that replays its seeds (tests/state): a whole state as a VST3 host
// restores it, into the controller and the processor. Whatever the bytes
// hold, nothing crashes, every controller value stays inside 0..1 and the
// next block renders finite samples. The VST2 side is fuzz/fuzz_vst2chunk.h.
#pragma once

#include "fuzz/fuzz_commands.h"
#include "fuzz/state_values.h"
#include "platform/vst3/streams.h"
#include "plugin/controller.h"

#include <cmath>
#include <cstdint>

namespace tvk3::fuzz {

// The VST3 side of a restored state: the controller's setComponentState,
// then the processor's setState and one rendered block. False when a
// controller value left 0..1 or a sample is not finite.
class HostStateTarget {
 public:
  HostStateTarget() : controller(Steinberg::owned(new Steinberg::Vst::TarvexController())) {
    controller->initialize(nullptr);
  }
  ~HostStateTarget() { controller->terminate(); }

  bool feed(const uint8_t* data, size_t size) {
    using namespace Steinberg;
    auto forController = owned(new MemoryStream(data, TSize(size)));
    controller->setComponentState(forController);
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
      Vst::ParameterInfo info{};
      if (controller->getParameterInfo(i, info) != kResultOk) continue;
      const double v = controller->getParamNormalized(info.id);
      if (!(v >= 0.0 && v <= 1.0)) return false;
    }
    auto forProcessor = owned(new MemoryStream(data, TSize(size)));
    processor.proc->setState(forProcessor);
    return processor.render(64);
  }

  Steinberg::IPtr<Steinberg::Vst::TarvexController> controller;
  CommandTarget processor;
};

}  // namespace tvk3::fuzz
