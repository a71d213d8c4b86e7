// The editor of the built Tvk3NKS.so through the VST2 test host in an X11
// window (Xvfb): it opens in the host's window at the stored size (the zoom
// goes through the host's sizeWindow), its idle calls redraw it from the
// engine, and it opens and closes again and again (the sanitizer build checks
// that nothing leaks).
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

// The window's pixels as one string, to compare two pictures.
std::string picture(EditorWindow& w) {
  std::string bytes;
  for (int y = 0; y < w.height(); y += 4)
    for (int x = 0; x < w.width(); x += 4) {
      int r = 0, g = 0, b = 0;
      w.pixel(x, y, r, g, b);
      bytes += char(r);
      bytes += char(g);
      bytes += char(b);
    }
  return bytes;
}

TEST(Vst2Editor, OpensInTheHostsWindowAtTheStoredSize) {
  auto p = loadWithEditor();
  if (!p) GTEST_SKIP() << "no Xvfb, or the module has no editor";
  EditorWindow w(*p);
  ASSERT_TRUE(w.valid());
  std::string error;
  ASSERT_TRUE(w.open(error)) << error;
  w.idleFor(300);
  EXPECT_GE(w.childCount(), 1);
  // The stored size 1/3 is size step 1: the host is asked for 831 x 554.
  ASSERT_FALSE(p->sizeRequests().empty());
  EXPECT_EQ(p->sizeRequests().back(), std::make_pair(831, 554));
  EXPECT_EQ(w.width(), 831);
  const std::string shot = scratchDir() + "/editor.png";
  EXPECT_TRUE(w.screenshot(shot));

  // A change in the engine shows after the next idle calls.
  const std::string before = picture(w);
  for (int32_t id : {3, 4, 5, 6, 7}) p->setParameter(id, 0.95f);
  p->processBlock(512);
  w.idleFor(300);
  EXPECT_NE(picture(w), before);

  w.close();
  EXPECT_EQ(w.childCount(), 0);
}

TEST(Vst2Editor, TenOpenAndCloseCycles) {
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
