// The state through the built module, as a host saves and restores it.
#include "state_support.h"

#include "support/plugin_fixture.h"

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

  for (testhost::Plugin* p : {plugin_.get(), other.get()}) {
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

}  // namespace
}  // namespace tvk3::test
