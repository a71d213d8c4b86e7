// Teardown with one allocation failing, in all three files: for every n, the
// n-th allocation of one teardown call fails, until the call completes
// without a failure. The host lives through it (nothing is thrown out of the
// call, no destructor ends the process, no lock is left held) and goes on
// tearing down as hosts do, with no timer of the plug-in left on its run
// loop.
#include "alloc/alloc_failure.h"
#include "alloc/paused_host.h"
#include "gui_x11/x11_test_support.h"
#include "platform/vst3/host/componenthandler.h"
#include "platform/vst3/host/hostapplication.h"
#include "platform/vst3/host/plugframe.h"
#include "platform/vst3/host/runloop.h"
#include "support/plugin_fixture.h"
#include "support/vst2_builds.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <string>
#include <vector>

namespace tvk3::test {
namespace {

using allocfail::armedTry;
using allocfail::Try;
using vst2host::Vst2Plugin;

constexpr long kMaxTries = 3000;

// For n = 1, 2, ...: `tryOnce(n)` makes a fresh instance, tears it down with
// the n-th allocation of one call failing, and ends the teardown as a host
// would; until the call completes without a failure. (Under LeakSanitizer
// the failed teardowns leak nothing either.)
void failEachAllocation(const std::function<Try(long)>& tryOnce) {
  long n = 1;
  for (; n <= kMaxTries; ++n) {
    const Try t = tryOnce(n);
    ASSERT_FALSE(t.thrown) << "allocation " << n << ": an exception left the call";
    if (!t.failed) break;
  }
  EXPECT_LE(n, kMaxTries) << "the call allocated without end";
}

// A window of the test's own X server that editors open in (0: none).
Window hostWindow() {
  static Window window = [] {
    if (!x11test::startServer()) return Window(0);
    Display* d = XOpenDisplay(nullptr);
    if (!d) return Window(0);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1400, 1000, 0, 0, 0);
    XMapWindow(d, w);
    XSync(d, False);
    return w;  // the connection stays open with the window
  }();
  return window;
}

// ---- both VST2 files --------------------------------------------------------------------

struct Vst2Teardown {
  const char* name;
  bool editorOpen;
  // The call tried with an allocation failing; the host ends the rest.
  std::function<intptr_t(Vst2Plugin&)> call;
};

TEST(TeardownFailedAllocation, Vst2CloseAndEditorCloseLeaveTheHostRunning) {
  const std::vector<Vst2Teardown> teardowns = {
      {"effClose after effMainsChanged(0)", false,
       [](Vst2Plugin& p) {
         p.close();
         return 1;
       }},
      {"effClose with the editor open", true,
       [](Vst2Plugin& p) {
         p.close();
         return 1;
       }},
      {"effEditClose", true, [](Vst2Plugin& p) { return p.dispatch(vst2::effEditClose); }},
  };
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    for (const Vst2Teardown& c : teardowns) {
      SCOPED_TRACE(c.name);
      if (c.editorOpen && !hostWindow()) {
        ADD_FAILURE() << "no X server for the editor";
        continue;
      }
      failEachAllocation([&](long n) {
        auto p = startedWithPausedHost(b.path);
        if (!p) return Try{};
        p->processBlock(256);
        if (c.editorOpen) {
          EXPECT_EQ(p->dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(hostWindow()))), 1);
          for (int i = 0; i < 3; ++i) p->dispatch(vst2::effEditIdle);
        }
        p->suspend();
        const Try t = armedTry(n, [&] { return c.call(*p); });
        // The host goes on: its idle call, and the editor opened and closed
        // again when it is still there, then the effect closes.
        if (p->isOpen()) {
          p->dispatch(vst2::effEditIdle);
          if (c.editorOpen) {
            EXPECT_EQ(p->dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(hostWindow()))), 1);
            p->dispatch(vst2::effEditIdle);
            p->dispatch(vst2::effEditClose);
          }
          p->close();
        }
        return t;
      });
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// ---- the VST3 module ----------------------------------------------------------------------

using namespace Steinberg;
using namespace Steinberg::Vst;

// The VST3 module as a host holds it: opened, its factory, a processor and
// a controller set up, connected and processing, and an editor view shown
// in a window of the host.
struct Vst3Instance {
  void* module = nullptr;
  IPluginFactory* factory = nullptr;
  IComponent* component = nullptr;
  IAudioProcessor* processor = nullptr;
  IEditController* controller = nullptr;
  IConnectionPoint* componentPoint = nullptr;
  IConnectionPoint* controllerPoint = nullptr;
  IPlugView* view = nullptr;
  IPtr<host::RunLoop> runLoop = owned(new host::RunLoop);
  IPtr<host::HostApplication> hostApp = owned(new host::HostApplication);
  IPtr<host::ComponentHandler> handler = owned(new host::ComponentHandler);
  IPtr<host::PlugFrame> frame;

  template <class T>
  T* symbol(const char* name) const {
    return reinterpret_cast<T*>(dlsym(module, name));
  }
  template <class I>
  I* query(FUnknown* from) const {
    void* obj = nullptr;
    return from && from->queryInterface(I::iid, &obj) == kResultOk ? static_cast<I*>(obj) : nullptr;
  }

  bool setUp(bool withView) {
#ifdef TVK3_SANITIZE
    constexpr int keepMapped = RTLD_NODELETE;  // as the test host opens modules there
#else
    constexpr int keepMapped = 0;
#endif
    const std::string path = bundlePath() + "/Contents/x86_64-linux/Tvk3.so";
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | keepMapped);
    if (!module || !symbol<bool(void*)>("ModuleEntry")(module)) return false;
    factory = symbol<IPluginFactory*()>("GetPluginFactory")();
    if (!factory) return false;
    hostApp->setRunLoop(runLoop);
    PClassInfo info{};
    void* obj = nullptr;
    for (int32 i = 0; i < factory->countClasses(); ++i)
      if (factory->getClassInfo(i, &info) == kResultOk && std::string(info.category) == "Audio Module Class")
        factory->createInstance(reinterpret_cast<FIDString>(info.cid), reinterpret_cast<FIDString>(IComponent::iid),
                                &obj);
    component = static_cast<IComponent*>(obj);
    if (!component || component->initialize(static_cast<IHostApplication*>(hostApp.get())) != kResultOk) return false;
    processor = query<IAudioProcessor>(component);
    TUID controllerCid{};
    obj = nullptr;
    if (!processor || component->getControllerClassId(controllerCid) != kResultOk ||
        factory->createInstance(reinterpret_cast<FIDString>(controllerCid),
                                reinterpret_cast<FIDString>(IEditController::iid), &obj) != kResultOk || !obj)
      return false;
    controller = static_cast<IEditController*>(obj);
    if (controller->initialize(static_cast<IHostApplication*>(hostApp.get())) != kResultOk) return false;
    controller->setComponentHandler(handler);
    componentPoint = query<IConnectionPoint>(component);
    controllerPoint = query<IConnectionPoint>(controller);
    if (!componentPoint || !controllerPoint) return false;
    componentPoint->connect(controllerPoint);
    controllerPoint->connect(componentPoint);
    ProcessSetup setup{kRealtime, kSample32, 512, 44100.0};
    if (processor->setupProcessing(setup) != kResultOk || component->setActive(true) != kResultOk) return false;
    processor->setProcessing(true);
    if (withView) {
      view = controller->createView(ViewType::kEditor);
      if (!view) return false;
      frame = owned(new host::PlugFrame(runLoop));
      view->setFrame(frame);
      if (view->attached(reinterpret_cast<void*>(uintptr_t(hostWindow())), kPlatformTypeX11EmbedWindowID) !=
          kResultOk)
        return false;
    }
    runLoop->runFor(30);
    return true;
  }
};

struct Vst3Step {
  const char* name;
  bool needsView;
  std::function<void(Vst3Instance&)> run;
};

// The host's teardown, step by step in its order.
const std::vector<Vst3Step>& vst3Teardown() {
  static const std::vector<Vst3Step> steps = {
      {"IPlugView::removed", true, [](Vst3Instance& i) { i.view->removed(); }},
      {"the view's last release", true,
       [](Vst3Instance& i) {
         i.view->setFrame(nullptr);
         i.view->release();
         i.view = nullptr;
       }},
      {"setProcessing(false) and setActive(false)", false,
       [](Vst3Instance& i) {
         i.processor->setProcessing(false);
         i.component->setActive(false);
       }},
      {"IConnectionPoint::disconnect", false,
       [](Vst3Instance& i) {
         i.componentPoint->disconnect(i.controllerPoint);
         i.controllerPoint->disconnect(i.componentPoint);
         i.componentPoint->release();
         i.controllerPoint->release();
       }},
      {"IEditController::terminate", false, [](Vst3Instance& i) { i.controller->terminate(); }},
      {"IComponent::terminate", false, [](Vst3Instance& i) { i.component->terminate(); }},
      {"the controller's last release", false, [](Vst3Instance& i) { i.controller->release(); }},
      {"the processor's last release", false,
       [](Vst3Instance& i) {
         i.processor->release();
         i.component->release();
       }},
      {"the factory's last release", false, [](Vst3Instance& i) { i.factory->release(); }},
      {"ModuleExit", false, [](Vst3Instance& i) { i.symbol<bool()>("ModuleExit")(); }},
      {"the module's unload (dlclose)", false, [](Vst3Instance& i) { dlclose(i.module); }},
  };
  return steps;
}

TEST(TeardownFailedAllocation, Vst3TeardownStepsLeaveTheHostRunning) {
  const bool withView = hostWindow() != 0;
  EXPECT_TRUE(withView) << "no X server for the editor view";
  const auto& steps = vst3Teardown();
  for (size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE(steps[k].name);
    if (steps[k].needsView && !withView) continue;
    failEachAllocation([&](long n) {
      Vst3Instance instance;
      if (!instance.setUp(withView)) {
        ADD_FAILURE() << "the instance was not set up";
        return Try{};
      }
      Try t;
      for (size_t s = 0; s < steps.size(); ++s) {
        if (steps[s].needsView && !withView) continue;
        if (s == k) {
          t = armedTry(n, [&] {
            steps[s].run(instance);
            return 0;
          });
        } else {
          steps[s].run(instance);
        }
        // The host serves its run loop between its calls: no timer of an
        // object gone (or of the module unloaded) is left on it.
        instance.runLoop->runOnce(0);
      }
      return t;
    });
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace tvk3::test
