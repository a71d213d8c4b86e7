// The kit's VST2 editor base in a host's X11 window (Xvfb): the view's size
// as the host's rectangle, open in the parent window, idle calls that serve
// the kit's timers and X11 events, resizes through the host's sizeWindow
// (and none when the host refuses), and repeated open and close.
#include "editor/tarvexeditor.h"
#include "platform/gui/vst3editor.h"
#include "platform/vst2/aeffguieditor.h"
#include "vst2/editorwindow.h"
#include "vst2_fixture.h"

// Last: Xlib's macros clash with the kit's names.
#include "gui_x11/test_views.h"
#include "gui_x11/x11_test_support.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using namespace VSTGUI;

class TestView : public Steinberg::Vst::VSTGUIEditor {
 public:
  explicit TestView(Steinberg::ViewRect* size) : VSTGUIEditor(nullptr, size) {}
  bool PLUGIN_API open(void* parent, const PlatformType& type) override {
    frame = new CFrame(CRect(0, 0, rect.getWidth(), rect.getHeight()), this);
    views = x11test::addTestViews(frame);
    ++opens;
    return frame->open(parent, type);
  }
  void PLUGIN_API close() override {
    if (frame) x11test::closeFrame(frame);
    frame = nullptr;
    ++closes;
  }
  CMessageResult notify(CBaseObject* sender, IdStringPtr message) override {
    if (message && std::strcmp(message, CVSTGUITimer::kMsgTimer) == 0) ++ticks;
    return VSTGUIEditor::notify(sender, message);
  }
  x11test::TestViews views;
  int opens = 0, closes = 0, ticks = 0;
};

// A plug-in with a host callback that answers sizeWindow as told.
class SizingEffect : public vst2::AudioEffectX {
 public:
  SizingEffect() : AudioEffectX(&host, 1, 1) { current() = this; }
  ~SizingEffect() override { current() = nullptr; }
  void processReplacing(float**, float**, int32_t) override {}

  static SizingEffect*& current() {
    static SizingEffect* effect = nullptr;
    return effect;
  }
  static intptr_t host(vst2::AEffect*, int32_t opcode, int32_t index, intptr_t value, void*, float) {
    SizingEffect* e = current();
    if (!e || opcode != vst2::audioMasterSizeWindow) return opcode == vst2::audioMasterVersion ? 2400 : 0;
    e->asked.emplace_back(index, int32_t(value));
    return e->accept ? 1 : 0;
  }
  bool accept = true;
  std::vector<std::pair<int32_t, int32_t>> asked;
};

int childCount(Display* d, Window w) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return -1;
  if (children) XFree(children);
  return int(n);
}

TEST(Vst2EditorBase, ShowsAKitViewInTheHostsWindow) {
  if (!x11test::startServer()) GTEST_SKIP() << "no Xvfb";
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 800, 600, 0, 0, 0);
  XMapWindow(d, parent);
  XSync(d, False);

  SizingEffect effect;
  Steinberg::ViewRect size(0, 0, 200, 120);
  auto* view = new TestView(&size);
  {
    vst2::AEffGUIEditor editor(&effect, view);
    view->release();  // the editor holds it now
    vst2::ERect* rect = nullptr;
    ASSERT_TRUE(editor.getRect(&rect));
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 200);
    EXPECT_EQ(rect->bottom - rect->top, 120);
    EXPECT_FALSE(editor.getRect(nullptr));
    EXPECT_FALSE(editor.open(nullptr, nullptr));

    ASSERT_TRUE(editor.open(reinterpret_cast<void*>(uintptr_t(parent)), nullptr));
    XSync(d, False);
    EXPECT_EQ(childCount(d, parent), 1);
    // The host's idle calls serve the kit's timers (the editor's refresh).
    for (int i = 0; i < 40 && view->ticks < 2; ++i) {
      editor.idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(view->ticks, 2);

    // A resize the view asks for goes to the host; a refusal changes nothing.
    ASSERT_TRUE(view->requestResize(Steinberg::ViewRect(0, 0, 300, 180)));
    ASSERT_EQ(effect.asked.size(), 1u);
    EXPECT_EQ(effect.asked[0], std::make_pair(300, 180));
    ASSERT_TRUE(editor.getRect(&rect));
    EXPECT_EQ(rect->right, 300);
    effect.accept = false;
    EXPECT_FALSE(view->requestResize(Steinberg::ViewRect(0, 0, 400, 240)));
    ASSERT_TRUE(editor.getRect(&rect));
    EXPECT_EQ(rect->right, 300);
    EXPECT_EQ(editor.acceptedResizes(), 1);

    editor.close();
    XSync(d, False);
    EXPECT_EQ(childCount(d, parent), 0);
    EXPECT_EQ(view->closes, 1);

    // Ten more open and close cycles; the last stays open for the destructor.
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(editor.open(reinterpret_cast<void*>(uintptr_t(parent)), nullptr));
      editor.idle();
      if (i < 9) editor.close();
    }
    EXPECT_EQ(view->opens, 11);
    view->addRef();
  }
  XSync(d, False);
  EXPECT_EQ(childCount(d, parent), 0);
  EXPECT_EQ(view->closes, 11);
  view->release();
  XDestroyWindow(d, parent);
  XCloseDisplay(d);
}

// The plug-in object's own editor in a host window: its idle call runs the
// refresh from the engine first, and a size the editor asks for (as its zoom
// does) reaches the host's sizeWindow; a host that refuses keeps the size.
TEST(Vst2EditorWindow, IdleRefreshesAndResizesGoThroughTheHost) {
  if (!x11test::startServer()) GTEST_SKIP() << "no Xvfb";
  tvk3::test::ScopedEnv config("TVK3_CONFIG_DIR", tvk3::test::scratchDir());
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1400, 900, 0, 0, 0);
  XMapWindow(d, parent);
  XSync(d, False);
  {
    auto p = tvk3::test::createInProcess();
    ASSERT_TRUE(p);
    p->start(44100, 512);
    Tarvex& t = tvk3::test::objectOf(*p);
    auto* window = dynamic_cast<TarvexEditorWindow*>(t.getEditor());
    ASSERT_NE(window, nullptr);
    TarvexEditor* editor = t.getTarvexEditor();
    ASSERT_EQ(window->editor(), editor);
    vst2::ERect* rect = nullptr;
    ASSERT_EQ(p->dispatch(vst2::effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right, 660);
    EXPECT_EQ(rect->bottom, 440);
    ASSERT_EQ(p->dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(parent))), 1);
    EXPECT_EQ(editor->openFlag, 1);
    XSync(d, False);
    EXPECT_EQ(childCount(d, parent), 1);

    // The idle call takes the engine's flags.
    t.getEngine()->patternDataDue = 1;
    p->dispatch(vst2::effEditIdle);
    EXPECT_EQ(t.getEngine()->patternDataDue.load(), 0);

    p->clearCalls();
    ASSERT_TRUE(editor->requestResize(Steinberg::ViewRect(0, 0, 831, 554)));
    ASSERT_FALSE(p->sizeRequests().empty());
    EXPECT_EQ(p->sizeRequests().back(), std::make_pair(831, 554));
    ASSERT_EQ(p->dispatch(vst2::effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right, 831);
    EXPECT_EQ(rect->bottom, 554);
    p->options().acceptSizeWindow = false;
    EXPECT_FALSE(editor->requestResize(Steinberg::ViewRect(0, 0, 1320, 880)));
    ASSERT_EQ(p->dispatch(vst2::effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right, 831);

    p->dispatch(vst2::effEditClose);
    EXPECT_EQ(editor->openFlag, 0);
    XSync(d, False);
    EXPECT_EQ(childCount(d, parent), 0);
    // Closed with its editor open: the editor goes before the engine.
    ASSERT_EQ(p->dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(parent))), 1);
    p->dispatch(vst2::effEditIdle);
    p->close();
    XSync(d, False);
    EXPECT_EQ(childCount(d, parent), 0);
  }
  XDestroyWindow(d, parent);
  XCloseDisplay(d);
}

}  // namespace
