// The MIDI output of each plug-in file in time order within each block, as
// hosts take it (a host drops an event listed after a later one): the
// factory pattern "Double Time Run", whose slides defer note-offs to the
// middle of the next block, for 10 s through the VST3 module, Tvk3NKS.so and
// the VST3 module's VST2 entry. The events are those the engine queued, none
// lost or changed: the same multiset as the engine's queue, driven alike.
#include "sequencer/engine_rig.h"
#include "support/plugin_fixture.h"
#include "support/vst2_builds.h"
#include "tools/host/plugin.h"
#include "tools/vst2host/vst2plugin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace tvk3::test {
namespace {

constexpr int64_t kTotal = 10 * 44100;

// time (absolute sample), status, note, velocity
using Midi = std::array<int64_t, 4>;

struct Output {
  std::vector<std::vector<Midi>> blocks;  // the events of each host block, as listed
  std::vector<Midi> all() const {
    std::vector<Midi> r;
    for (const auto& b : blocks) r.insert(r.end(), b.begin(), b.end());
    return r;
  }
};

// The state of a fresh instance with "Double Time Run" loaded into the
// current slot, as a pattern file loads it.
std::vector<uint8_t> doubleTimeRunState() {
  EngineRig rig;
  const std::string file = std::string(TVK3_BINARY_DIR) + "/factory-patterns/Double Time Run.tvk3";
  EXPECT_TRUE(rig.e().loadPatternFile(file, -1)) << file;
  const uint8_t* bytes = nullptr;
  const int32_t size = rig.e().getChunk(&bytes);
  EXPECT_GT(size, 0);
  return size > 0 ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
}

// The engine driven as the processors drive it, its queue read as queued.
std::vector<Midi> engineQueue(const std::vector<uint8_t>& state, int32_t announced, int32_t block) {
  EngineRig rig(44100.0, announced);
  rig.left.resize(size_t(std::max(announced, block)));
  rig.right.resize(rig.left.size());
  EXPECT_GT(rig.e().setChunk(state.data(), int32_t(state.size())), 0);
  rig.run(kTotal, block);
  std::vector<Midi> r;
  for (const SeqMidi& m : rig.midi) r.push_back({m.time, m.status, m.note, m.velocity});
  return r;
}

Output vst3Output(const std::vector<uint8_t>& state, int32_t block) {
  Output out;
  auto p = loadPlugin();
  if (!p) return out;
  std::string error;
  EXPECT_TRUE(p->setState(state, error)) << error;
  testhost::ProcessConfig config;
  config.maxBlockSize = block;
  EXPECT_TRUE(p->startProcessing(config, error)) << error;
  for (int64_t done = 0; done < kTotal; done += block) {
    const size_t before = p->midiOut().size();
    EXPECT_EQ(p->processBlock(int32_t(std::min<int64_t>(block, kTotal - done))), kResultOk);
    std::vector<Midi>& listed = out.blocks.emplace_back();
    for (size_t i = before; i < p->midiOut().size(); ++i) {
      const testhost::MidiOutEvent& m = p->midiOut()[i];
      if (m.event.type == Event::kNoteOnEvent)
        listed.push_back({m.sampleTime, 0x90, m.event.noteOn.pitch, std::lround(m.event.noteOn.velocity * 127.0f)});
      else if (m.event.type == Event::kNoteOffEvent)
        listed.push_back({m.sampleTime, 0x80, m.event.noteOff.pitch, std::lround(m.event.noteOff.velocity * 127.0f)});
    }
  }
  return out;
}

// Host blocks of `block` samples; the plug-in was told blocks of `announced`.
Output vst2Output(const std::string& path, const std::vector<uint8_t>& state, int32_t announced, int32_t block) {
  Output out;
  auto p = loaded(path);
  if (!p) return out;
  p->start(kRate, announced);
  EXPECT_EQ(p->setChunk(state), 1);
  for (int64_t done = 0; done < kTotal; done += block) {
    const size_t before = p->midiOut().size();
    p->processBlock(int32_t(std::min<int64_t>(block, kTotal - done)));
    std::vector<Midi>& listed = out.blocks.emplace_back();
    for (size_t i = before; i < p->midiOut().size(); ++i) {
      const vst2host::SentMidi& m = p->midiOut()[i];
      EXPECT_EQ(m.blockStart, done);
      listed.push_back({m.blockStart + m.deltaFrames, m.bytes[0], m.bytes[1], m.bytes[2]});
    }
  }
  return out;
}

bool inTimeOrder(const std::vector<Midi>& events) {
  return std::is_sorted(events.begin(), events.end(), [](const Midi& a, const Midi& b) { return a[0] < b[0]; });
}

std::vector<Midi> asMultiset(std::vector<Midi> events) {
  std::sort(events.begin(), events.end());
  return events;
}

// Every block's list in time order, the same events as the engine queued,
// and each note's on and off alternating in the order listed (a note-off
// moved to its note's next start stays before that note-on).
void expectInTimeOrder(const Output& out, const std::vector<Midi>& queued) {
  for (size_t b = 0; b < out.blocks.size(); ++b) EXPECT_TRUE(inTimeOrder(out.blocks[b])) << "block " << b;
  const std::vector<Midi> all = out.all();
  EXPECT_TRUE(inTimeOrder(all));
  const std::vector<Midi> listed = asMultiset(all), expected = asMultiset(queued);
  std::vector<Midi> extra, missing;
  std::set_difference(listed.begin(), listed.end(), expected.begin(), expected.end(), std::back_inserter(extra));
  std::set_difference(expected.begin(), expected.end(), listed.begin(), listed.end(), std::back_inserter(missing));
  EXPECT_TRUE(extra.empty() && missing.empty())
      << extra.size() << " listed but not queued, first at " << (extra.empty() ? -1 : extra[0][0]) << "; "
      << missing.size() << " queued but not listed, first at " << (missing.empty() ? -1 : missing[0][0]);
  std::map<int64_t, bool> sounding;
  for (const Midi& m : all) {
    const bool on = m[1] == 0x90;
    EXPECT_NE(sounding[m[2]], on) << "note " << m[2] << (on ? " on" : " off") << " at " << m[0];
    sounding[m[2]] = on;
  }
}

class MidiOutOrder : public ::testing::TestWithParam<int32_t> {
 protected:
  static void SetUpTestSuite() { state_ = new std::vector<uint8_t>(doubleTimeRunState()); }
  static void TearDownTestSuite() {
    delete state_;
    state_ = nullptr;
  }
  static const std::vector<uint8_t>& state() { return *state_; }
  static std::vector<uint8_t>* state_;
};
std::vector<uint8_t>* MidiOutOrder::state_ = nullptr;

// Blocks of the announced size, up to the largest the VST2 test host takes.
TEST_P(MidiOutOrder, EveryFileListsEachBlocksEventsInTimeOrder) {
  const int32_t block = GetParam();
  ASSERT_FALSE(state().empty());
  const std::vector<Midi> queued = engineQueue(state(), block, block);
  ASSERT_GT(queued.size(), 200u);
  if (block >= 4096) EXPECT_FALSE(inTimeOrder(queued)) << "the fixture no longer queues out of order";
  {
    SCOPED_TRACE("Tvk3.vst3");
    expectInTimeOrder(vst3Output(state(), block), queued);
  }
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    expectInTimeOrder(vst2Output(b.path, state(), block, block), queued);
  }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, MidiOutOrder, ::testing::Values(512, 1024, 4096, 8192, 65536),
                         [](const auto& info) { return std::to_string(info.param); });

// Host blocks four times the announced size: Tvk3NKS.so renders them in
// pieces inside the engine, the VST2 entry in pieces of the VST3 processor;
// both list the whole block's events in time order.
TEST(MidiOutOrderLongBlocks, BlocksLongerThanAnnouncedListTheirEventsInTimeOrder) {
  constexpr int32_t kAnnounced = 1024, kBlock = 4096;
  const std::vector<uint8_t> state = doubleTimeRunState();
  ASSERT_FALSE(state.empty());
  const std::vector<Midi> queued = engineQueue(state, kAnnounced, kBlock);
  ASSERT_GT(queued.size(), 200u);
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    expectInTimeOrder(vst2Output(b.path, state, kAnnounced, kBlock), queued);
  }
}

}  // namespace
}  // namespace tvk3::test
