// Both VST2 builds: a note the host sends always sounds, also one sent in a
// block the plug-in cannot play yet. Hosts resume an instance on their UI
// thread; one that is busy rendering another instance offline resumes it
// late, after its audio thread sent the instance's first block. Tvk3NKS.so
// plays such a block; the VST3 module's VST2 entry has no active processor
// to give it, and keeps its input for the first block that runs, as the
// processor keeps the input of a block it leaves silent.
#include "support/host_phases.h"
#include "support/vst2_builds.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace tvk3::test {
namespace {

using vst2host::Vst2Plugin;

constexpr float kMidiInSync = 0.676667f;  // host notes play the voice
constexpr int32_t kFrames = 64;
constexpr int32_t kPitchBendParam = 33;

vst2::VstMidiEvent midi(uint8_t status, uint8_t data1, uint8_t data2) {
  vst2::VstMidiEvent m{};
  m.type = vst2::kVstMidiType;
  m.byteSize = int32_t(sizeof m);
  m.midiData[0] = char(status);
  m.midiData[1] = char(data1);
  m.midiData[2] = char(data2);
  return m;
}

// One block of kFrames as the host's audio thread sends it, whatever the
// host said before (Vst2Plugin::processBlock resumes first): effProcessEvents
// with `events` at frame 0, then processReplacing. Whether any sample sounded.
bool hostBlock(Vst2Plugin& p, std::vector<vst2::VstMidiEvent> events = {}) {
  std::vector<uint8_t> list(sizeof(vst2::VstEvents) + sizeof(void*) * events.size(), 0);
  auto* head = reinterpret_cast<vst2::VstEvents*>(list.data());
  head->numEvents = int32_t(events.size());
  for (size_t i = 0; i < events.size(); ++i) head->events[i] = reinterpret_cast<vst2::VstEvent*>(&events[i]);
  p.dispatch(vst2::effProcessEvents, 0, 0, head);
  std::vector<float> left(kFrames, 1e9f), right(kFrames, 1e9f);
  float* outputs[2] = {left.data(), right.data()};
  p.effect()->processReplacing(p.effect(), nullptr, outputs, kFrames);
  for (int32_t k = 0; k < kFrames; ++k)
    if (left[size_t(k)] != 0.0f || right[size_t(k)] != 0.0f) return true;
  return false;
}

// Opened and set up for blocks of kFrames, the MIDI In sync type set, not resumed.
std::unique_ptr<Vst2Plugin> openedForNotes(const std::string& path) {
  auto p = opened(path, kFrames, Sequencer::AsLoaded);
  if (p) p->setParameter(kSyncTypeParam, kMidiInSync);
  return p;
}

// The host's resume: effMainsChanged(1) and effStartProcess.
void resumes(Vst2Plugin& p) {
  p.resume();
  p.dispatch(vst2::effStartProcess);
}

// The host's orders in which the note's block comes before the resume, each
// forced: the block returned before this thread resumes.
struct Order {
  const char* name;
  // Before the note's block: what the host did with the instance.
  void (*before)(Vst2Plugin& p);
};
const Order kOrders[] = {
    {"the first block, sent before the host resumes the instance", [](Vst2Plugin&) {}},
    {"a block sent while the host has suspended the instance",
     [](Vst2Plugin& p) {
       resumes(p);
       for (int i = 0; i < 4; ++i) hostBlock(p);
       p.dispatch(vst2::effStopProcess);
       p.suspend();
     }},
};

// Two instances: B's audio thread sends the note's block (a note at frame 0)
// while the host's UI thread renders A offline; then the UI thread resumes B
// and saves it back to back while B plays blocks of 64 paced in real time.
// The note sounds once B plays.
TEST(Vst2FirstNote, SoundsWhenItsBlockCameBeforeTheResume) {
  for (const Build& b : builds()) {
    for (const Order& order : kOrders) {
      SCOPED_TRACE(b.name + ": " + order.name);
      auto a = started(b.path, kFrames, true, Sequencer::AsLoaded);
      auto p = openedForNotes(b.path);
      ASSERT_TRUE(a && p);
      order.before(*p);
      a->setOffline(true);

      std::atomic<bool> noteSent{false}, resumed{false}, done{false};
      std::vector<uint8_t> sounded;
      std::thread audio([&] {
        sounded.push_back(hostBlock(*p, {midi(0x90, 48, 100)}) ? 1 : 0);
        noteSent = true;
        while (!resumed.load()) std::this_thread::yield();
        const auto period = std::chrono::nanoseconds(int64_t(1e9 * kFrames / kRate));
        PhaseClock::time_point next = PhaseClock::now();
        for (int i = 0; i < 40; ++i) {
          sounded.push_back(hostBlock(*p) ? 1 : 0);
          std::this_thread::sleep_until(next += period);
        }
        done = true;
      });
      for (int i = 0; i < 50; ++i) a->processBlock(kFrames);
      while (!noteSent.load()) std::this_thread::yield();
      resumes(*p);
      resumed = true;
      int saves = 0;
      for (; !done.load(); ++saves) EXPECT_FALSE(p->getChunk().empty());
      audio.join();
      EXPECT_GT(saves, 0);
      EXPECT_NE(std::count(sounded.begin(), sounded.end(), uint8_t(1)), 0) << "B's note never sounded";
    }
  }
}

// The value a MIDI controller set in a block the VST3 module's VST2 entry had
// no processor for reaches the processor once it runs: pitch bend, which
// drives its parameter whatever "MIDI Assign" says, is in the saved state.
TEST(Vst2FirstNote, TheEntryKeepsAControllersValueFromABlockBeforeTheResume) {
  auto p = openedForNotes(bundlePath() + "/Contents/x86_64-linux/Tvk3.so");
  ASSERT_TRUE(p);
  hostBlock(*p, {midi(0xE0, 0x00, 0x60)});  // 0x3000 of 0x3FFF: bent up
  resumes(*p);
  hostBlock(*p);
  const std::vector<uint8_t> chunk = p->getChunk();
  ASSERT_GE(chunk.size(), size_t(8 + 4 * (kPitchBendParam + 1)));
  float bend = 0.0f;
  std::memcpy(&bend, chunk.data() + 8 + 4 * kPitchBendParam, sizeof bend);
  EXPECT_FLOAT_EQ(bend, float(0x3000 / 16383.0));
}

}  // namespace
}  // namespace tvk3::test
