// The editor of the built Tvk3NKS.so through the VST2 test host in an X11
// window (Xvfb): it opens in the host's window, its idle calls serve it while
// the host renders and changes parameters, and it opens and closes again and again (the sanitizer build
// checks that nothing leaks). Settings go to a folder of the test.
// The plug-in's headers before Xlib's, whose macros clash with the kit's names.
#include "vst2_fixture.h"
#include "controls/button.h"
#include "editor/tarvexeditor.h"
#include "vst2/editorwindow.h"
#include "tools/vst2host/editorwindow.h"
#include "gui_x11/x11_test_support.h"

namespace tvk3::test {
namespace {

using vst2host::EditorWindow;

// The built module with an editor, started, under Xvfb (the test is skipped
// without them), and its host window; settings go to the test's folder.
class Vst2EditorInWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x11test::startServer()) GTEST_SKIP() << "no Xvfb";
    p = loadVst2();
    if (!p || !(p->effect()->flags & vst2::kFlagsHasEditor)) GTEST_SKIP() << "the module has no editor";
    p->start(44100, 512);
    w = std::make_unique<EditorWindow>(*p);
    ASSERT_TRUE(w->valid());
  }
  // Opens the editor and lets it settle.
  void open() {
    std::string error;
    ASSERT_TRUE(w->open(error)) << error;
    w->idleFor(300);
  }

  const std::string dir = scratchDir();
  ScopedEnv config{"TVK3_CONFIG_DIR", dir};
  std::unique_ptr<Vst2Plugin> p;
  std::unique_ptr<EditorWindow> w;
};

TEST_F(Vst2EditorInWindow, OpensInTheHostsWindowAndIdles) {
  open();
  EXPECT_GE(w->childCount(), 1);
  // The default stored size (1/3, size step 1): the host is asked for
  // 831 x 554 at once.
  EXPECT_EQ(w->width(), 831);
  EXPECT_EQ(w->height(), 554);
  EXPECT_TRUE(w->screenshot(dir + "/editor.png"));

  // Host changes and rendered blocks between idle calls: the idle refresh
  // takes them while the window stays up.
  for (int32_t id : {3, 4, 5, 6, 7}) p->setParameter(id, 0.95f);
  for (int i = 0; i < 10; ++i) {
    p->processBlock(512);
    w->idleFor(30);
  }
  EXPECT_GE(w->childCount(), 1);

  w->close();
  EXPECT_EQ(w->childCount(), 0);
}

TEST_F(Vst2EditorInWindow, TenOpenAndCloseCycles) {
  for (int i = 0; i < 10; ++i) {
    std::string error;
    ASSERT_TRUE(w->open(error)) << "cycle " << i << ": " << error;
    p->processBlock(512);
    w->idleFor(60);
    EXPECT_GE(w->childCount(), 1);
    w->close();
    EXPECT_EQ(w->childCount(), 0);
  }
  // Closed with the editor open: the plug-in takes it down.
  std::string error;
  ASSERT_TRUE(w->open(error)) << error;
  w->idleFor(60);
  p->close();
  EXPECT_EQ(w->childCount(), 0);
}

// The engine's current pattern of `p` as its saved state carries it, read
// through a second instance made in this process.
struct PatternReadBack {
  std::unique_ptr<Vst2Plugin> reader;
  const Pattern* read(Vst2Plugin& p) {
    reader = createInProcess();
    if (!reader) return nullptr;
    reader->start(44100, 512);
    if (reader->setChunk(p.getChunk()) == 0) return nullptr;
    TarvexSynth& e = *objectOf(*reader).getEngine();
    return e.bank->getPattern(e.currentIndex);
  }
};

// The layout is made for 660 pixels wide; the window shows it at its zoom.
struct WindowScale {
  double s;
  int x(double layoutX) const { return int(layoutX * s + 0.5); }
  int y(double layoutY) const { return int(layoutY * s + 0.5); }
};

TEST_F(Vst2EditorInWindow, AClickOnAStepEditsThePattern) {
  p->transport().playing = false;
  open();
  const WindowScale at{w->width() / 660.0};

  PatternReadBack before;
  const Pattern* start = before.read(*p);
  ASSERT_NE(start, nullptr);
  const int32_t note5 = start->steps[5].note;
  const uint8_t accent3 = start->steps[3].accent;

  // Step button of column 5 (a note becomes a rest, a rest a note), accent
  // button of column 3.
  ASSERT_TRUE(w->click(at.x(62 + 32 * 5 + 16), at.y(354))) << "no XTest";
  ASSERT_TRUE(w->click(at.x(70 + 32 * 3 + 10), at.y(253)));
  p->processBlock(512);
  w->idleFor(100);

  PatternReadBack after;
  const Pattern* edited = after.read(*p);
  ASSERT_NE(edited, nullptr);
  if (note5 != 0)
    EXPECT_EQ(edited->steps[5].note, 0);
  else
    EXPECT_NE(edited->steps[5].note, 0);
  EXPECT_EQ(edited->steps[3].accent, accent3 ? 0 : 1);
  EXPECT_EQ(edited->steps[4].note, start->steps[4].note) << "nothing else changed";
  w->close();
}

// The view-size drop-down of the settings page's GRAPHICS tab: the chosen
// size goes to the host as sizeWindow and the window and the editor follow.
TEST_F(Vst2EditorInWindow, ViewSizeResizesThroughTheHost) {
  open();

  // The settings button, then the GRAPHICS tab; the overlay stays up.
  {
    const WindowScale at{w->width() / 660.0};
    ASSERT_TRUE(w->click(at.x(636), at.y(17))) << "no XTest";
    ASSERT_TRUE(w->click(at.x(165), at.y(48)));
  }
  // The drop-down's box, then its row (1 "100%" .. 4 "200%"); the rows are
  // 24 pixels high below the box at page y 20.
  auto choose = [&](int row) {
    const WindowScale at{w->width() / 660.0};
    ASSERT_TRUE(w->click(at.x(330), at.y(96)));
    ASSERT_TRUE(w->click(at.x(330), at.y(84 + 24 * row + 12)));
    w->idleFor(200);
  };
  choose(4);
  ASSERT_FALSE(p->sizeRequests().empty());
  EXPECT_EQ(p->sizeRequests().back(), std::make_pair(1320, 880));
  EXPECT_EQ(w->width(), 1320);
  EXPECT_EQ(w->height(), 880);
  int cw = 0, ch = 0;
  ASSERT_TRUE(w->childSize(cw, ch));
  EXPECT_EQ(cw, 1320);
  EXPECT_EQ(ch, 880);
  EXPECT_TRUE(w->screenshot(dir + "/200.png"));

  choose(1);
  EXPECT_EQ(p->sizeRequests().back(), std::make_pair(660, 440));
  ASSERT_TRUE(w->childSize(cw, ch));
  EXPECT_EQ(cw, 660);
  EXPECT_EQ(ch, 440);

  // A host that refuses keeps its size, and so does the editor.
  p->onSizeWindow = nullptr;
  p->options().acceptSizeWindow = false;
  choose(2);
  EXPECT_EQ(p->sizeRequests().back(), std::make_pair(831, 554));
  ASSERT_TRUE(w->childSize(cw, ch));
  EXPECT_EQ(cw, 660);
  EXPECT_EQ(ch, 440);
  w->close();
}

}  // namespace
}  // namespace tvk3::test

namespace tvk3::test {
namespace {

constexpr int32_t nksOpcode(char a, char b, int32_t sub) {
  return int32_t(uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16) | sub;
}

// NKS mode switched on while the editor is open: the on/off buttons take the
// lower threshold, and a value between the two shows them on.
TEST(Vst2EditorThreshold, OnOffButtonsFollowNksModeSwitchedOnWhileOpen) {
  if (!x11test::startServer()) GTEST_SKIP() << "no Xvfb";
  const std::string dir = scratchDir();
  ScopedEnv config{"TVK3_CONFIG_DIR", dir};
  auto p = createInProcess();
  ASSERT_TRUE(p);
  p->start(44100, 512);
  auto* window = static_cast<TarvexEditorWindow*>(objectOf(*p).getEditor());
  ASSERT_TRUE(window);
  EditorWindow w(*p);
  ASSERT_TRUE(w.valid());
  std::string error;
  ASSERT_TRUE(w.open(error)) << error;
  w.idleFor(200);
  TarvexEditor* editor = window->editor();
  ASSERT_TRUE(editor && editor->distortionButton);
  p->setParameter(22, 0.25f);  // distortion on/off, between the two thresholds
  w.idleFor(100);
  EXPECT_EQ(editor->distortionButton->getThreshold(), 0.5);
  EXPECT_FALSE(editor->distortionButton->isOn());

  int32_t reply = 0;
  ASSERT_EQ(p->dispatch(vst2::effVendorSpecific, nksOpcode('N', 'I', 32), 0, &reply), 1);
  w.idleFor(300);
  for (Button* b : {editor->recordButton, editor->distortionButton, editor->delayButton, editor->pingPongButton,
                    editor->delaySyncButton}) {
    ASSERT_TRUE(b);
    EXPECT_LT(b->getThreshold(), 0.25);
  }
  EXPECT_TRUE(editor->distortionButton->isOn());
  w.close();
}

}  // namespace
}  // namespace tvk3::test
