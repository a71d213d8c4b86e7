// Both VST2 files (Tvk3NKS.so and the VST3 module's VST2 entry) with one
// allocation of a host's call failing: for every n, the call's n-th
// allocation throws std::bad_alloc. Nothing is thrown into the host: the
// call answers as refused (0) and changes nothing, or completes; the
// instance keeps working (a load succeeds, blocks sound on the audio thread,
// another thread's calls get in). Each try follows a load, so the call
// finds none of the room a load leaves used made again yet.
#include "alloc/alloc_failure.h"
#include "alloc/paused_host.h"
#include "banks/bank_fixtures.h"
#include "support/vst2_builds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace tvk3::test {
namespace {

using allocfail::armedTry;
using allocfail::onOtherThread;
using allocfail::Try;
using vst2host::Vst2Plugin;

// Blocks on an audio thread of their own that sound: none does while the
// engine was left held.
long soundingBlocks(Vst2Plugin& p, int blocks) {
  long sounding = 0;
  onOtherThread("processReplacing", [&] {
    for (int b = 0; b < blocks; ++b) {
      p.processBlock(256);
      bool any = false;
      for (int32_t i = 0; i < 256; ++i) any = any || p.output(0)[i] != 0.0f || p.output(1)[i] != 0.0f;
      sounding += any ? 1 : 0;
    }
  });
  return sounding;
}

// A whole state loads the parameters that are not kept through a load
// (tvk3::keptThroughStateLoad); the states here agree on those, so a load
// leaves exactly the state it loads.
constexpr int32_t kChangedParams[] = {0, 3, 5, 20};

// A version-3 plug-in chunk (the payload of an NKS preset): parameters 0..29
// (those kept through a load as a fresh instance has them), one pattern and
// the random flags.
std::vector<uint8_t> pluginChunk(Vst2Plugin& fresh) {
  banktest::PluginChunk c;
  c.params.assign(30, 0.4f);
  for (int32_t kept : {1, 13, 28, 29}) c.params[size_t(kept)] = fresh.getParameter(kept);
  c.params[14] = 0.0f;
  c.params[kSyncTypeParam] = 0.01f;
  banktest::ChunkRecord record{0, std::vector<banktest::ChunkStep>(16), "Failing"};
  for (int i = 0; i < 16; ++i) record.steps[size_t(i)].note = int8_t(12 + i);
  c.records.push_back(record);
  return banktest::bytesOf(c);
}

// A whole state of the same file, other than a fresh instance's.
std::vector<uint8_t> otherState(Vst2Plugin& fresh) {
  for (int32_t id : kChangedParams) fresh.setParameter(id, 0.3f);
  fresh.processBlock(256);
  return fresh.getChunk();
}

// A host's call that may allocate: `call` on the UI thread (the host's
// other calls come before it there).
// What is checked of the state after a failed try: all of it, or (an idle
// call runs the instance's timers, which echo the host's tempo into the
// state) only that the value the host set before the call is saved.
constexpr int32_t kWholeState = -1;

struct FailingCall {
  const char* name;
  std::function<intptr_t(Vst2Plugin&)> call;
  // The state a completed call leaves (null: the state it found).
  const std::vector<uint8_t>* loads = nullptr;
  // A refused call answers 0 (false: it answers 0 anyway).
  bool answersRefusal = false;
  // kWholeState, or the parameter whose value the call must not lose.
  int32_t keeps = kWholeState;
};

// A parameter's value in a saved state (after the version and the count).
float savedValue(const std::vector<uint8_t>& state, int32_t id) {
  float v = -1.0f;
  if (state.size() >= 8 + 4 * size_t(id + 1)) std::memcpy(&v, state.data() + 8 + 4 * id, sizeof v);
  return v;
}

intptr_t dispatch(Vst2Plugin& p, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt = 0.0f) {
  return p.effect()->dispatcher(p.effect(), opcode, index, value, ptr, opt);
}

intptr_t setChunk(Vst2Plugin& p, const std::vector<uint8_t>& bytes) {
  return dispatch(p, vst2::effSetChunk, 0, intptr_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
}

// The states of one build: a whole state other than a fresh instance's, a
// plug-in chunk, and the whole state with the chunk loaded over it.
struct States {
  std::vector<uint8_t> state, chunk3, loaded3;
};

constexpr int32_t kSetParam = 3;
constexpr float kSetValue = 0.25f;

States statesOf(const Build& b) {
  States s;
  auto fresh = started(b.path, 256);
  if (!fresh) return s;
  s.chunk3 = pluginChunk(*fresh);
  s.state = otherState(*fresh);
  auto other = startedWithPausedHost(b.path);
  if (!other) return s;
  other->processBlock(256);
  if (setChunk(*other, s.state) == 1 && setChunk(*other, s.chunk3) == 1) s.loaded3 = other->getChunk();
  return s;
}

// Blocks ran in each instance: the parameters that show the transport (kept
// through a load) agree.
std::unique_ptr<Vst2Plugin> instanceFor(const Build& b) {
  auto p = startedWithPausedHost(b.path);
  if (p) p->processBlock(256);
  return p;
}

// Tries `attempt(n)` on `p` (an instance of `b`) for n = 1, 2, ... until the
// call makes fewer than n allocations; after each failed one the state is
// `before` (refused) or `*loads` (completed). A completed load leaves what no
// state holds (the steps beyond a pattern's length), so the next try starts
// on a new instance. Then the instance loads `state`, answers another
// thread and sounds.
template <class Attempt>
void failEachAllocation(const Build& b, std::unique_ptr<Vst2Plugin>& p, const std::vector<uint8_t>& before,
                        const std::vector<uint8_t>* loads, bool answersRefusal, int32_t keeps,
                        const std::vector<uint8_t>& state, Attempt&& attempt) {
  long n = 1;
  for (; n <= 2000; ++n) {
    const Try t = attempt(n);
    ASSERT_FALSE(t.thrown) << "allocation " << n << ": an exception left the call";
    if (!t.failed) break;
    const std::vector<uint8_t> after = p->getChunk();
    if (keeps != kWholeState) {
      ASSERT_EQ(savedValue(after, keeps), kSetValue) << "allocation " << n << " failed: the value set was lost";
    } else if ((answersRefusal && t.answer == 0) || !loads) {
      ASSERT_EQ(after, before) << "allocation " << n << " failed: answered " << t.answer << ", and the state changed";
    } else {
      ASSERT_EQ(after, *loads) << "allocation " << n << " failed: answered " << t.answer
                               << ", and the state is not the one loaded";
      p = instanceFor(b);
      ASSERT_TRUE(p);
    }
  }
  EXPECT_LE(n, 2000) << "the call allocated without end";
  ASSERT_EQ(setChunk(*p, state), 1);
  if (keeps == kWholeState) {
    EXPECT_EQ(p->getChunk(), state);
  }
  onOtherThread("effGetChunk", [&] { EXPECT_FALSE(p->getChunk().empty()); });
  EXPECT_GT(soundingBlocks(*p, 64), 0);
}

TEST(Vst2FailedAllocation, NoExceptionLeavesTheHostsCallAndARefusedCallChangesNothing) {
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    const States s = statesOf(b);
    ASSERT_FALSE(s.loaded3.empty());
    std::vector<char> name(64, 'n');
    name.back() = 0;
    void* got = nullptr;
    const std::vector<FailingCall> calls = {
        {"effSetChunk (a whole state)", [&](Vst2Plugin& p) { return setChunk(p, s.state); }, &s.state, true},
        {"effSetChunk (a plug-in chunk)", [&](Vst2Plugin& p) { return setChunk(p, s.chunk3); }, &s.loaded3, true},
        {"effGetChunk", [&](Vst2Plugin& p) { return dispatch(p, vst2::effGetChunk, 0, 0, &got); }, nullptr, true},
        {"effSetProgramName", [&](Vst2Plugin& p) { return dispatch(p, vst2::effSetProgramName, 0, 0, name.data()); }},
        {"effGetProgramName", [&](Vst2Plugin& p) { return dispatch(p, vst2::effGetProgramName, 0, 0, name.data()); }},
        {"effMainsChanged off and on",
         [&](Vst2Plugin& p) {
           dispatch(p, vst2::effMainsChanged, 0, 0, nullptr);
           return dispatch(p, vst2::effMainsChanged, 0, 1, nullptr);
         }},
        {"effSetSampleRate 48000 and back",
         [&](Vst2Plugin& p) {
           dispatch(p, vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
           return dispatch(p, vst2::effSetSampleRate, 0, 0, nullptr, float(kRate));
         }},
        // The idle calls hand the value on: it is not lost.
        {"setParameter, then effIdle and effEditIdle",
         [&](Vst2Plugin& p) {
           p.effect()->setParameter(p.effect(), kSetParam, kSetValue);
           dispatch(p, vst2::effIdle, 0, 0, nullptr);
           return dispatch(p, vst2::effEditIdle, 0, 0, nullptr);
         },
         nullptr, false, kSetParam},
    };
    for (const FailingCall& c : calls) {
      SCOPED_TRACE(c.name);
      auto p = instanceFor(b);
      ASSERT_TRUE(p);
      // A state of its own before the call (a completed load shows), loaded
      // again before each try.
      const std::vector<uint8_t>& start = c.loads == &s.state ? s.loaded3 : s.state;
      ASSERT_EQ(setChunk(*p, start), 1);
      const std::vector<uint8_t> before = p->getChunk();
      failEachAllocation(b, p, before, c.loads, c.answersRefusal, c.keeps, s.state, [&](long n) {
        EXPECT_EQ(setChunk(*p, start), 1);
        return armedTry(n, [&] { return c.call(*p); });
      });
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// A host that loads a state from inside a block (it answers the block's
// time request with effSetChunk), right after another such load.
TEST(Vst2FailedAllocation, AStateLoadedFromInsideABlockIsLoadedWholeOrRefused) {
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    const States s = statesOf(b);
    ASSERT_FALSE(s.loaded3.empty());
    for (const auto& [payload, start, loads] :
         {std::tuple{&s.state, &s.loaded3, &s.state}, std::tuple{&s.chunk3, &s.state, &s.loaded3}}) {
      SCOPED_TRACE(payload == &s.state ? "a whole state" : "a plug-in chunk");
      auto p = instanceFor(b);
      ASSERT_TRUE(p);
      ASSERT_EQ(setChunk(*p, *start), 1);
      const std::vector<uint8_t> before = p->getChunk();
      failEachAllocation(b, p, before, loads, true, kWholeState, s.state, [&](long n) {
        Try t;
        p->onGetTime = [&] {
          // The plug-in's calls, made from inside the host's answer.
          const int paused = std::exchange(allocfail::paused, 0);
          EXPECT_EQ(setChunk(*p, *start), 1);
          t = armedTry(n, [&] { return setChunk(*p, *payload); });
          allocfail::paused = paused;
        };
        p->processBlock(256);
        p->onGetTime = nullptr;
        return t;
      });
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace tvk3::test
