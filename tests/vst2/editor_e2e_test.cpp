// The editor of the built Tvk3NKS.so through the VST2 test host in an X11
// window (Xvfb): it opens in the host's window, its idle calls serve it while
// the host renders and changes parameters, and it opens and closes again and again (the sanitizer build
// checks that nothing leaks). Settings go to a folder of the test.
// The plug-in's headers before Xlib's, whose macros clash with the kit's names.
#include "vst2_fixture.h"
#include "tools/vst2host/editorwindow.h"
#include "gui_x11/x11_test_support.h"

namespace tvk3::test {
namespace {

using vst2host::EditorWindow;

// The built module with an editor, under Xvfb; null (test skipped) otherwise.
std::unique_ptr<Vst2Plugin> loadWithEditor() {
  if (!x11test::startServer()) return nullptr;
  auto p = loadVst2();
  if (!p || !(p->effect()->flags & vst2::kFlagsHasEditor)) return nullptr;
  p->start(44100, 512);
  return p;
}

TEST(Vst2Editor, OpensInTheHostsWindowAndIdles) {
  ScopedEnv config("TVK3_CONFIG_DIR", scratchDir());
  auto p = loadWithEditor();
  if (!p) GTEST_SKIP() << "no Xvfb, or the module has no editor";
  EditorWindow w(*p);
  ASSERT_TRUE(w.valid());
  std::string error;
  ASSERT_TRUE(w.open(error)) << error;
  w.idleFor(300);
  EXPECT_GE(w.childCount(), 1);
  // The default stored size (1/3, size step 1): the host is asked for
  // 831 x 554 at once.
  EXPECT_EQ(w.width(), 831);
  EXPECT_EQ(w.height(), 554);
  const std::string shot = scratchDir() + "/editor.png";
  EXPECT_TRUE(w.screenshot(shot));

  // Host changes and rendered blocks between idle calls: the idle refresh
  // takes them while the window stays up.
  for (int32_t id : {3, 4, 5, 6, 7}) p->setParameter(id, 0.95f);
  for (int i = 0; i < 10; ++i) {
    p->processBlock(512);
    w.idleFor(30);
  }
  EXPECT_GE(w.childCount(), 1);

  w.close();
  EXPECT_EQ(w.childCount(), 0);
}

TEST(Vst2Editor, TenOpenAndCloseCycles) {
  ScopedEnv config("TVK3_CONFIG_DIR", scratchDir());
  auto p = loadWithEditor();
  if (!p) GTEST_SKIP() << "no Xvfb, or the module has no editor";
  EditorWindow w(*p);
  ASSERT_TRUE(w.valid());
  for (int i = 0; i < 10; ++i) {
    std::string error;
    ASSERT_TRUE(w.open(error)) << "cycle " << i << ": " << error;
    p->processBlock(512);
    w.idleFor(60);
    EXPECT_GE(w.childCount(), 1);
    w.close();
    EXPECT_EQ(w.childCount(), 0);
  }
  // Closed with the editor open: the plug-in takes it down.
  std::string error;
  ASSERT_TRUE(w.open(error)) << error;
  w.idleFor(60);
  p->close();
  EXPECT_EQ(w.childCount(), 0);
}

}  // namespace
}  // namespace tvk3::test
