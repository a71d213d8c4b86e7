// The state through the built module, as a host saves and restores it.
#include "state_support.h"

#include "engine/stepcount.h"
#include "plugin/paramtable.h"
#include "support/host_phases.h"
#include "support/plugin_fixture.h"

#include <functional>

namespace tvk3::test {
namespace {

class ModuleState : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    plugin_ = loadPlugin();
    ASSERT_NE(plugin_, nullptr);
    // A stopped transport: the written play state does not depend on which
    // instance has processed blocks.
    plugin_->transport().playing = false;
  }
  void TearDown() override {
    plugin_.reset();
    StateTest::TearDown();
  }
  std::vector<uint8_t> stateOf(testhost::Plugin& p) {
    std::vector<uint8> bytes;
    std::string error;
    EXPECT_TRUE(p.getState(bytes, error)) << error;
    return bytes;
  }
  std::unique_ptr<testhost::Plugin> plugin_;
};

TEST_F(ModuleState, AFreshInstanceSavesWhatAFreshEngineWrites) {
  const std::vector<uint8_t> saved = stateOf(*plugin_);
  EXPECT_EQ(saved.size(), kFreshChunkBytes);
  EXPECT_EQ(saved, chunkOf(*engine()));
}

TEST_F(ModuleState, EditsSurviveSaveAndLoadByteForByte) {
  // Steps, lane points and the skin name are set on an engine of our own (the
  // commands that edit them come with the command receiver) and handed to the
  // module as a state; the parameter is automated by the host.
  auto e = engine();
  e->bank->getPattern(0)->setNote(44, 5);
  e->bank->getPattern(0)->setAccent(1, 5);
  e->patternLanes[0].lanes[3].points[12].value = 0.9;
  e->patternLanes[0].lanes[3].empty = 0;
  e->patternLanes[0].lanes[3].active = 1;
  e->liveLanes.lanes[1].points[0].value = 0.3;
  e->skinName = "Nocturnel";
  const std::vector<uint8_t> edited = chunkOf(*e);

  std::string error;
  ASSERT_TRUE(plugin_->setState(edited, error)) << error;
  EXPECT_EQ(stateOf(*plugin_), edited);

  std::string startError;
  ASSERT_TRUE(plugin_->startProcessing({}, startError)) << startError;
  plugin_->automate(3, 0.8);
  ASSERT_EQ(plugin_->processBlock(512), kResultOk);
  const std::vector<uint8_t> saved = stateOf(*plugin_);
  EXPECT_EQ(getF32(saved, 8 + 4 * 3), 0.8f);
  EXPECT_EQ(saved.size(), edited.size());

  auto other = loadPlugin();
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(other->setState(saved, error)) << error;
  EXPECT_EQ(stateOf(*other), saved);

  // What the module wrote reads back into an engine of our own the same way.
  auto f = engine();
  ASSERT_EQ(load(*f, saved), 1);
  EXPECT_EQ(f->bank->getPattern(0)->steps[5].note, 44);
  EXPECT_EQ(f->patternLanes[0].lanes[3].points[12].value, 0.9);
  EXPECT_EQ(f->params[3], 0.8f);
  EXPECT_EQ(f->skinName, "Nocturnel");
  EXPECT_EQ(chunkOf(*f), saved);
}

TEST_F(ModuleState, PatternLanesLoadedIntoOneInstanceStayItsOwn) {
  // Instances that were only created share the lanes of the patterns they do
  // not play until they are changed: lanes loaded into one, before and after
  // activation, never show in another.
  auto other = loadPlugin();
  ASSERT_NE(other, nullptr);
  other->transport().playing = false;
  const std::vector<uint8_t> fresh = chunkOf(*engine());
  auto e = engine();
  e->patternLanes[7].lanes[2].points[3].value = 0.25;
  e->patternLanes[7].lanes[2].empty = 0;
  e->patternLanes[7].lanes[2].active = 1;
  e->patternLanes[31].lanes[14].points[31].value = 0.75;
  e->patternLanes[31].lanes[14].empty = 0;
  const std::vector<uint8_t> edited = chunkOf(*e);
  ASSERT_NE(edited, fresh);

  std::string error;
  ASSERT_TRUE(plugin_->setState(edited, error)) << error;
  EXPECT_EQ(stateOf(*plugin_), edited);
  EXPECT_EQ(stateOf(*other), fresh);

  // No status timer runs between the blocks: a tick (of either instance, one
  // thread serves both) hands the host's tempo to every pattern's values,
  // which is no change of the lanes this compares.
  for (testhost::Plugin* p : {plugin_.get(), other.get()}) {
    p->setIdleBetweenBlocks(false);
    ASSERT_TRUE(p->startProcessing({}, error)) << error;
    ASSERT_EQ(p->processBlock(512), kResultOk);
  }
  EXPECT_EQ(stateOf(*plugin_), edited);
  EXPECT_EQ(stateOf(*other), fresh);
  // A third instance made afterwards starts fresh as well.
  auto third = loadPlugin();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(stateOf(*third), fresh);
}

TEST_F(ModuleState, ADamagedStateIsRefusedAndChangesNothing) {
  auto e = engine();
  e->bank->getPattern(0)->setNote(1, 0);
  std::vector<uint8_t> chunk = chunkOf(*e);
  const std::vector<uint8_t> before = stateOf(*plugin_);
  std::string error;
  chunk.resize(chunk.size() - 100);
  EXPECT_FALSE(plugin_->setState(chunk, error));
  chunk.resize(7);
  EXPECT_FALSE(plugin_->setState(chunk, error));
  EXPECT_FALSE(plugin_->setState({}, error));
  EXPECT_EQ(stateOf(*plugin_), before);
}

// What an instance renders and saves when a host loads `state` on it while
// it processes and then, with `set`, sets the CutOff to 0.9; the blocks on
// `audio` (a thread of the host's own) or, without it, on this thread, as
// hosts that run everything on one thread do (pedalboard, DawDreamer).
struct LoadSetRender {
  std::vector<float> sound;
  float savedCutoff = -1.0f;
};

LoadSetRender loadSetRender(const std::vector<uint8_t>& state, bool set, CallThread* audio) {
  LoadSetRender r;
  auto p = loadPlugin();
  if (!p) return r;
  auto onAudio = [&](const std::function<void()>& call) { audio ? audio->run(call) : call(); };
  std::string error;
  EXPECT_TRUE(p->startProcessing({}, error)) << error;
  onAudio([&] { EXPECT_EQ(p->processBlocks(4), kResultOk); });
  EXPECT_TRUE(p->setState(state, error)) << error;
  if (set) p->automate(tvk3::kParamCutoff, 0.9);
  onAudio([&] {
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(p->processBlock(512), kResultOk);
      for (int32 ch = 0; ch < p->outputChannels(); ++ch)
        r.sound.insert(r.sound.end(), p->output(ch), p->output(ch) + p->lastBlockSize());
    }
  });
  std::vector<uint8> saved;
  EXPECT_TRUE(p->getState(saved, error)) << error;
  if (saved.size() > 8 + 4 * 3) std::memcpy(&r.savedCutoff, &saved[8 + 4 * 3], 4);
  return r;
}

// A state loaded while the instance processes, then a parameter set: the
// set value is heard from the next block on and saved, with the host's calls
// on one thread and with its blocks on an audio thread of their own.
TEST_F(ModuleState, AValueSetRightAfterALoadIsHeardAndSaved) {
  auto e = engine();
  e->setParameter(tvk3::kParamCutoff, 0.2, false);
  const std::vector<uint8_t> state = chunkOf(*e);
  e->setParameter(tvk3::kParamCutoff, 0.9, false);
  const std::vector<uint8_t> stateWithSet = chunkOf(*e);

  const LoadSetRender reference = loadSetRender(stateWithSet, false, nullptr);
  const LoadSetRender without = loadSetRender(state, false, nullptr);
  ASSERT_FALSE(reference.sound.empty());
  ASSERT_NE(reference.sound, without.sound) << "the CutOff is not heard";
  CallThread audio;
  for (CallThread* thread : {static_cast<CallThread*>(nullptr), &audio}) {
    SCOPED_TRACE(thread ? "blocks on an audio thread" : "one thread");
    const LoadSetRender r = loadSetRender(state, true, thread);
    EXPECT_TRUE(r.sound == reference.sound) << "the value set after the load is not what is heard";
    EXPECT_EQ(r.savedCutoff, 0.9f);
  }
}

// A state of an older head holds (steps - 1) / 64 for "Nb Step": loaded, it
// gives the same step counts, the host reads and the state saves the value
// of each count, (steps - 1) / 63, and the render is the same bit for bit.
TEST_F(ModuleState, AnOlderStepCountValueLoadsAsTheValueOfItsCount) {
  auto e = engine();
  const int32_t current = e->currentIndex;
  const int32_t other = (current + 5) % 32;
  e->bank->getPattern(current)->length = 24;
  e->bank->getPattern(other)->length = 12;
  std::vector<uint8_t> older = chunkOf(*e);
  std::vector<uint8_t> newer = older;
  auto writeSteps = [&](std::vector<uint8_t>& state, double (*value)(int32_t)) {
    auto f = engine();
    EXPECT_EQ(load(*f, state), 1);
    f->params[10] = float(value(24));
    f->patternParams[size_t(current)][10] = float(value(24));
    f->patternParams[size_t(other)][10] = float(value(12));
    state = chunkOf(*f);
  };
  writeSteps(older, [](int32_t steps) { return (steps - 1) / 64.0; });
  writeSteps(newer, [](int32_t steps) { return (steps - 1) / 63.0; });
  ASSERT_NE(older, newer);

  std::string error;
  ASSERT_TRUE(plugin_->setState(older, error)) << error;
  EXPECT_EQ(plugin_->controller()->getParamNormalized(tvk3::kParamNbStep), double(float(23 / 63.0)));
  // The state saved: the current count's value and the other pattern's.
  auto f = engine();
  ASSERT_EQ(load(*f, stateOf(*plugin_)), 1);
  EXPECT_EQ(f->params[10], float(23 / 63.0));
  EXPECT_EQ(f->patternParams[size_t(current)][10], float(23 / 63.0));
  EXPECT_EQ(f->patternParams[size_t(other)][10], float(11 / 63.0));
  EXPECT_EQ(tvk3::stepCountOf(f->patternParams[size_t(other)][10]), 12);
  EXPECT_EQ(f->bank->getPattern(current)->length, 24);

  const LoadSetRender fromOlder = loadSetRender(older, false, nullptr);
  const LoadSetRender fromNewer = loadSetRender(newer, false, nullptr);
  ASSERT_FALSE(fromOlder.sound.empty());
  EXPECT_TRUE(fromOlder.sound == fromNewer.sound);
}

}  // namespace
}  // namespace tvk3::test
