// The shared table of command expectations (tests/receivers) against the
// VST3 processor's receiver: commands as messages, answers as the messages
// the processor sends back.
#include "commands/rig.h"
#include "receivers/command_expectations.h"
#include "support/plugin_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace tvk3::test;
using tvk3::test::receivers::CommandReceiver;
using tvk3::test::receivers::Expectation;

// Adapts the shared receiver interface to a CommandRig. Each send goes to the processor as a
// message, and each answer is read back from the last payload the rig saw under that key.
class ProcessorReceiver : public CommandReceiver {
 public:
  TarvexSynth& engine() override { return rig.engine(); }

  void sendBinary(const char* key, const void* data, size_t size) override {
    // The size is narrowed to uint32 for the rig.
    rig.sendBinary(key, data, uint32(size));
  }
  void sendInt(const char* key, int64_t value) override { rig.sendInt(key, value); }
  void sendFloat(const char* key, float value) override { rig.sendFloat(key, double(value)); }
  void importBank(const std::string& path) override {
    // Bank import uses "ImportBank" as both the message id and the attribute. NKS import goes as a
    // "StringMessage" under the "importnksf" key.
    rig.sendString("ImportBank", "ImportBank", toU16(path));
  }
  void importNksf(const std::string& path) override { rig.sendString("StringMessage", "importnksf", toU16(path)); }

  std::optional<PatternDataBlock> patternData() override { return record<PatternDataBlock>("PatternData"); }
  std::optional<SequencerSnapshot> sequencerView() override { return record<SequencerSnapshot>("UpdateSequencer"); }
  std::optional<int32_t> randomFlags() override { return intAnswer("RandomFlags"); }
  std::optional<int32_t> presetIndex() override { return intAnswer("sendcurrentpresetindex"); }
  std::optional<std::string> patternName() override { return text("setpattername"); }
  std::optional<std::string> skinName() override { return text("setcurskinname"); }
  bool parametersSent() override { return !rig.sent("syncparam").empty(); }
  std::optional<std::vector<int8_t>> waveform() override {
    auto bytes = rig.lastPayload("UpdateWaveform");
    if (!bytes) return std::nullopt;
    return std::vector<int8_t>(bytes->begin(), bytes->end());
  }
  void clearAnswers() override { rig.router.clear(); }
  std::string scratch() override { return scratchDir(); }

 private:
  // Each char becomes one char16_t unit with its value unchanged.
  static std::u16string toU16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
  template <class T>
  std::optional<T> record(const char* key) {
    auto bytes = rig.lastPayload(key);
    // A payload of any size other than sizeof(T) gives nullopt. memcpy copies the bytes as they
    // are, so T's layout must be the one the processor sends.
    if (!bytes || bytes->size() != sizeof(T)) return std::nullopt;
    T r;
    std::memcpy(&r, bytes->data(), sizeof r);
    return r;
  }
  std::optional<int32_t> intAnswer(const char* key) {
    // Only the latest ToController message with that id is read. A missing message and a missing
    // int attribute both give nullopt. The 64-bit value is narrowed to int32_t.
    const auto* m = rig.router.last(Direction::ToController, key);
    if (!m) return std::nullopt;
    const auto v = m->intValue(key);
    return v ? std::optional<int32_t>(int32_t(*v)) : std::nullopt;
  }
  std::optional<std::string> text(const char* key) {
    auto bytes = rig.lastPayload(key);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
  }

  // Each receiver owns its own rig, and the test builds a new receiver for each expectation.
  CommandRig rig;
};

class SharedExpectations : public ::testing::TestWithParam<Expectation> {};

TEST_P(SharedExpectations, ProcessorReceiver) {
  ProcessorReceiver receiver;
  GetParam().run(receiver);
}

// The expectation's name becomes the test's name, so every name must be unique and a valid gtest
// name.
INSTANTIATE_TEST_SUITE_P(Commands, SharedExpectations,
                         ::testing::ValuesIn(tvk3::test::receivers::commandExpectations()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
