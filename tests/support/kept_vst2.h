// A VST2 plug-in's block with the events of a kept_cases.h case, as a host's
// audio thread sends it: effProcessEvents, then processReplacing, whatever
// the host said before (not resumed, say).
#pragma once

#include "support/kept_cases.h"
#include "tools/vst2host/vst2plugin.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tvk3::test {

// One block of kKeptFrames with `events`; its peak.
inline double keptHostBlock(vst2host::Vst2Plugin& p, const std::vector<KeptMidi>& events) {
  std::vector<vst2::VstMidiEvent> midi(events.size());
  std::vector<uint8_t> list(sizeof(vst2::VstEvents) + sizeof(void*) * events.size(), 0);
  auto* head = reinterpret_cast<vst2::VstEvents*>(list.data());
  head->numEvents = int32_t(events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    vst2::VstMidiEvent& m = midi[i];
    m.type = vst2::kVstMidiType;
    m.byteSize = int32_t(sizeof m);
    m.deltaFrames = events[i].offset;
    m.midiData[0] = char(events[i].status);
    m.midiData[1] = char(events[i].data1);
    m.midiData[2] = char(events[i].data2);
    head->events[i] = reinterpret_cast<vst2::VstEvent*>(&m);
  }
  p.dispatch(vst2::effProcessEvents, 0, 0, head);
  std::vector<float> left(kKeptFrames, 1e9f), right(kKeptFrames, 1e9f);
  float* outputs[2] = {left.data(), right.data()};
  p.effect()->processReplacing(p.effect(), nullptr, outputs, kKeptFrames);
  double peak = 0.0;
  for (int32_t k = 0; k < kKeptFrames; ++k)
    peak = std::max({peak, double(std::fabs(left[size_t(k)])), double(std::fabs(right[size_t(k)]))});
  return peak;
}

}  // namespace tvk3::test
