// The VST3 module through its interfaces, as a host calls them, with one
// allocation of a call failing: for every n, the call's n-th allocation
// throws std::bad_alloc (the host objects the plug-in asks for, messages and
// streams, fail as well). Nothing is thrown into the host: the call answers
// or refuses, the processor's state is the one before or the one loaded, and
// the instance works on (a load, another thread's save, blocks that sound).
#include "alloc/alloc_failure.h"
#include "platform/vst3/streams.h"
#include "support/plugin_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tvk3::test {
namespace {

using allocfail::armedTry;
using allocfail::onOtherThread;
using allocfail::Try;

std::vector<uint8> stateOf(testhost::Plugin& p) {
  std::vector<uint8> bytes;
  std::string error;
  EXPECT_TRUE(p.getState(bytes, error)) << error;
  return bytes;
}

// Started, with blocks run (the values that show the transport agree).
std::unique_ptr<testhost::Plugin> started() {
  testhost::PluginOptions options;
  options.recordMessages = false;
  auto p = loadPlugin("Tvk3 Test Host", options);
  if (!p) return p;
  std::string error;
  EXPECT_TRUE(p->startProcessing({}, error)) << error;
  p->processBlocks(2);
  return p;
}

bool sounds(testhost::Plugin& p, int blocks) {
  for (int b = 0; b < blocks; ++b) {
    p.processBlock(512);
    for (int32 ch = 0; ch < 2; ++ch)
      for (int32 i = 0; i < 512; ++i)
        if (p.output(ch)[i] != 0.0f) return true;
  }
  return false;
}

TEST(Vst3FailedAllocation, NoExceptionLeavesTheInterfacesAndARefusedCallChangesNothing) {
  // A state other than a fresh instance's, its internal sequencer playing.
  std::vector<uint8> state;
  {
    auto other = started();
    ASSERT_TRUE(other);
    other->automate(26, 0.01);
    for (ParamID id : {0u, 3u, 5u, 20u}) other->automate(id, 0.3);
    other->processBlocks(1);
    state = stateOf(*other);
  }
  auto p = started();
  ASSERT_TRUE(p);
  const std::vector<uint8> before = stateOf(*p);
  ASSERT_NE(before, state);
  FUnknownPtr<IConnectionPoint> component(p->component());
  ASSERT_TRUE(component);

  // What the processor's state is after a call: as before, `state` when
  // the call completed (a load), or whatever a completed command made.
  enum class After { Before, Loaded, Either };
  struct Call {
    const char* name;
    std::function<tresult()> call;
    After after = After::Before;
  };
  IPtr<MemoryStream> stream;
  IPtr<IMessage> message;
  String128 text{};
  const std::vector<Call> calls = {
      {"IComponent::setState", [&] { return p->component()->setState(stream); }, After::Loaded},
      {"IComponent::getState", [&] { return p->component()->getState(stream); }},
      {"IEditController::setComponentState", [&] { return p->controller()->setComponentState(stream); }},
      {"IComponent::setActive off and on",
       [&] {
         p->processor()->setProcessing(false);
         p->component()->setActive(false);
         const tresult r = p->component()->setActive(true);
         p->processor()->setProcessing(true);
         return r;
       }},
      {"IConnectionPoint::notify (a random pattern)", [&] { return component->notify(message); }, After::Either},
      {"IEditController::createView",
       [&] {
         IPlugView* view = p->controller()->createView(ViewType::kEditor);
         if (view) view->release();
         return view ? kResultOk : kResultFalse;
       }},
      {"IEditController::getParamStringByValue", [&] { return p->controller()->getParamStringByValue(18, 0.5, text); }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    long n = 1;
    for (; n <= 5000; ++n) {
      // Made by the host before the call.
      stream = owned(new MemoryStream(state.data(), TSize(state.size())));
      message = p->makeMessage("IntMessage");
      ASSERT_TRUE(message);
      message->getAttributes()->setInt("random", -1);
      const Try t = armedTry(n, c.call);
      ASSERT_FALSE(t.thrown) << "allocation " << n << ": an exception left the call";
      if (!t.failed) break;
      const std::vector<uint8> after = stateOf(*p);
      if (c.after == After::Loaded && t.answer == kResultOk) {
        ASSERT_EQ(after, state) << "allocation " << n << " failed: loaded, and the state is not the one loaded";
      } else if (c.after != After::Either) {
        ASSERT_EQ(after, before) << "allocation " << n << " failed: answered " << t.answer << ", and the state changed";
      }
      if (after != before) {
        std::string error;
        ASSERT_TRUE(p->setState(before, error)) << error;
        ASSERT_EQ(stateOf(*p), before);
      }
    }
    EXPECT_LE(n, 5000) << "the call allocated without end";
    std::string error;
    ASSERT_TRUE(p->setState(before, error)) << error;
  }
  std::string error;
  ASSERT_TRUE(p->setState(state, error)) << error;
  EXPECT_EQ(stateOf(*p), state);
  onOtherThread("IComponent::getState", [&] { EXPECT_FALSE(stateOf(*p).empty()); });
  EXPECT_TRUE(sounds(*p, 64));
}

}  // namespace
}  // namespace tvk3::test
