// The editor of the VST3 bundle's VST2 entry: the controller's view embedded
// in a window of the host (a private Xvfb server), served by the host's idle
// calls, and gone again after the editor closes.
#include "gui_x11/x11_test_support.h"
#include "support/plugin_fixture.h"
#include "tools/vst2host/vst2plugin.h"

#include <chrono>
#include <thread>

namespace tvk3::test {
namespace {

int childCount(Display* d, Window w) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return -1;
  if (children) XFree(children);
  return int(count);
}

TEST(Vst2WrapEditor, OpensInTheHostsWindowAndCloses) {
  {
    auto v3 = loadPlugin();
    ASSERT_TRUE(v3);
    IPlugView* view = v3->controller()->createView("editor");
    if (!view) GTEST_SKIP() << "the controller makes no editor view";
    view->release();
  }
  if (!x11test::startServer()) GTEST_SKIP() << "no Xvfb";
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1200, 900, 0, 0, 0);
  XMapWindow(d, w);
  XSync(d, False);

  std::string error;
  auto p = vst2host::Vst2Plugin::load(bundlePath() + "/Contents/x86_64-linux/Tvk3.so", {}, error);
  ASSERT_TRUE(p) << error;
  p->start(44100, 512);
  vst2::ERect* rect = nullptr;
  ASSERT_EQ(p->dispatch(vst2::effEditGetRect, 0, 0, &rect), 1);
  ASSERT_EQ(p->dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(w))), 1);
  for (int i = 0; i < 20; ++i) {
    p->dispatch(vst2::effEditIdle);
    p->processBlock(512);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  XSync(d, False);
  EXPECT_GE(childCount(d, w), 1);
  p->dispatch(vst2::effEditClose);
  p->dispatch(vst2::effEditIdle);
  XSync(d, False);
  EXPECT_EQ(childCount(d, w), 0);
  // Opened again, then the effect closes with its editor open.
  ASSERT_EQ(p->dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(w))), 1);
  p->dispatch(vst2::effEditIdle);
  p->close();
  XSync(d, False);
  EXPECT_EQ(childCount(d, w), 0);
  XDestroyWindow(d, w);
  XCloseDisplay(d);
}

}  // namespace
}  // namespace tvk3::test
