// Entry function of the processor's command receiver, shared by the libFuzzer
// target (fuzz/fuzz_commands.cpp) and the test run that replays its seed
// corpus (tests/commands). An input is read as a script of messages with
// arbitrary ids, attribute names and payloads, delivered through `notify`,
// with rendered blocks and timer ticks in between; whatever it holds, every
// block must come out finite.
//
// Script, byte by byte (an input that runs out ends the script):
//   op byte: op % 4 == 0..2 a message, 3 blocks or a timer tick (below)
//   message: id byte (0..4 one of the receiver's five ids, else a text of
//            the length id % 24), attribute count byte (1..3 attributes), then
//            per attribute a type byte (% 4: binary, float, int, string), a
//            key byte (below kCommandKeys.size(): that key, else a text of
//            the length key % 24) and the value: binary a uint16 length and
//            the bytes, float and int 8 raw bytes, string a length byte and
//            the bytes as UTF-16 units.
//   blocks: a count byte (% 5; 0 is one timer tick) and a size byte (the
//           block's sample count, size * 2 + 1).
// Commands that name files to read or write are never sent: the readers have
// their own targets, and a fuzzer must not write files where it pleases.
#pragma once

#include "plugin/processor.h"
#include "platform/vst3/host/hostmessage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tvk3::fuzz {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Every key the receiver knows, in the order the script's key byte picks them.
inline constexpr std::array<const char*, 62> kCommandKeys = {
    "SetStep", "SetNote", "SetSlide", "SetAccent", "SetFineTime", "SetFineTune", "SetPan", "midiFromUI",
    "PatternImport", "needUpdateDisplay", "needUpdateSequencerDisplay", "SetStepValue", "setskinname",
    "getskinname", "changepresetname", "RandomFineTune", "RandomFineTime", "RandomPan", "ClearFineTune",
    "ClearFineTime", "ClearPan", "RandomNote", "ClearNote", "ClearStep", "ClearSlide", "ClearAccent",
    "ClearOctave", "RandomSlide", "RandomAccent", "RandomOctave", "RandomStep", "play", "stop", "setwaveform",
    "getwaveform", "setpresonus", "seqinterpolate", "SetRandomFlags", "GetRandomFlags", "clear", "clearparam",
    "clearautom", "copy", "paste", "random", "clearall", "randomall", "transposedown", "transposeup",
    "shiftleft", "shiftright", "shiftnoteleft", "savecurrentpresetindex", "clearcurrentautomation",
    "clearautomation", "clearallautomation", "setseqspeed", "beginedit", "endedit", "randomnextpattern",
    "randomlogo", "getpattername",
};

// Keys whose payload names a file to read or write.
inline bool isFileCommand(std::string_view key) {
  for (const char* k : {"PatternExport", "ImportBank", "importnksf", "import303file", "importtvk3file",
                        "ImportWavtable"})
    if (key == k) return true;
  return false;
}

// A processor set up and active, with the buffers of one block.
class CommandTarget {
 public:
  static constexpr int32 kMaxBlock = 512;

  CommandTarget() {
    proc = owned(new Tarvex());
    proc->initialize(nullptr);
    ProcessSetup setup{kRealtime, kSample32, kMaxBlock, 44100.0};
    proc->setupProcessing(setup);
    proc->setActive(true);
    ptrs[0] = left.data();
    ptrs[1] = right.data();
    bus.numChannels = 2;
    bus.channelBuffers32 = ptrs;
    context.state = ProcessContext::kTempoValid | ProcessContext::kPlaying;
    context.sampleRate = 44100.0;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
  }
  ~CommandTarget() {
    proc->setActive(false);
    proc->terminate();
  }

  // One block of `frames` samples; false when an output sample is not finite.
  bool render(int32 frames) {
    frames = std::clamp(frames, int32(1), kMaxBlock);
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numOutputs = 1;
    data.outputs = &bus;
    data.processContext = &context;
    proc->process(data);
    context.projectTimeSamples += frames;
    context.projectTimeMusic += frames * context.tempo / (60.0 * 44100.0);
    for (int32 i = 0; i < frames; ++i)
      if (!std::isfinite(left[size_t(i)]) || !std::isfinite(right[size_t(i)])) return false;
    return true;
  }

  IPtr<Tarvex> proc;
  std::array<float, kMaxBlock> left{}, right{};
  float* ptrs[2] = {};
  AudioBusBuffers bus{};
  ProcessContext context{};
};

// Reads the script's bytes; past the end every read gives zeros.
class ScriptReader {
 public:
  ScriptReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return pos_ >= size_; }
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  void bytes(void* out, size_t n) {
    auto* o = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < n; ++i) o[i] = byte();
  }
  std::string text(size_t n) {
    n = std::min(n, size_ - std::min(pos_, size_));
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// One attribute of the script added to `list`.
inline void addScriptAttribute(ScriptReader& in, IAttributeList& list) {
  const uint8_t type = in.byte() % 4;
  const uint8_t k = in.byte();
  const std::string key = k < kCommandKeys.size() ? std::string(kCommandKeys[k]) : in.text(k % 24);
  // A key with a zero byte would be cut short by the list.
  const std::string name = key.substr(0, key.find('\0'));
  const bool send = !isFileCommand(name);
  switch (type) {
    case 0: {
      const size_t n = size_t(in.byte()) | size_t(in.byte()) << 8;
      const std::string payload = in.text(n);
      if (send) list.setBinary(name.c_str(), payload.data(), uint32(payload.size()));
      break;
    }
    case 1: {
      double v = 0.0;
      in.bytes(&v, sizeof v);
      if (send) list.setFloat(name.c_str(), v);
      break;
    }
    case 2: {
      int64 v = 0;
      in.bytes(&v, sizeof v);
      if (send) list.setInt(name.c_str(), v);
      break;
    }
    default: {
      const std::string raw = in.text(in.byte());
      std::u16string text;
      for (size_t i = 0; i + 1 < raw.size(); i += 2)
        text.push_back(char16_t(uint8_t(raw[i]) | uint16_t(uint8_t(raw[i + 1])) << 8));
      if (send) list.setString(name.c_str(), reinterpret_cast<const TChar*>(text.c_str()));
      break;
    }
  }
}

// Runs one script against `target`; false when a rendered block was not finite.
inline bool feedCommandScript(CommandTarget& target, const uint8_t* data, size_t size) {
  static constexpr const char* kIds[] = {"BinaryMessage", "FloatMessage", "IntMessage", "StringMessage",
                                         "ImportBank"};
  ScriptReader in(data, size);
  bool finite = true;
  while (!in.done()) {
    const uint8_t op = in.byte();
    if (op % 4 == 3) {
      const int blocks = in.byte() % 5;
      const int32 frames = int32(in.byte()) * 2 + 1;
      if (blocks == 0) target.proc->onTimer(nullptr);
      for (int b = 0; b < blocks; ++b) finite = target.render(frames) && finite;
      continue;
    }
    const uint8_t idByte = in.byte();
    const std::string id = idByte < 5 ? std::string(kIds[idByte]) : in.text(idByte % 24);
    IPtr<host::HostMessage> message = owned(new host::HostMessage());
    message->setMessageID(id.substr(0, id.find('\0')).c_str());
    const int attributes = in.byte() % 3 + 1;
    for (int a = 0; a < attributes; ++a) addScriptAttribute(in, *message->getAttributes());
    target.proc->notify(message);
  }
  for (int b = 0; b < 4; ++b) finite = target.render(CommandTarget::kMaxBlock) && finite;
  return finite;
}

}  // namespace tvk3::fuzz
