// What a VST2 host hears from both VST2 files (Tvk3NKS.so and the VST3
// bundle's VST2 entry), loaded through the VST2 test host: the editor's edit
// gestures (opcode 43, audioMasterAutomate, opcode 44) for mouse input in its
// window (a private Xvfb server, XTest), the parameter properties on a record
// the host did not clear, and the indexed program name.
#include "support/host_gestures.h"
#include "support/plugin_fixture.h"
#include "support/vst2_files.h"
#include "support/scoped_env.h"
#include "support/scratch_folder.h"
#include "tools/vst2host/editorwindow.h"
#include "tools/vst2host/vst2plugin.h"

// Last: Xlib's macros clash with the kit's names.
#include "gui_x11/x11_test_support.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tvk3::test {
namespace {

using vst2host::EditorWindow;
using vst2host::Vst2Plugin;


// The gestures and automation the host received, each run of automation of
// one index as one entry: "begin 3", "edit 3", "end 3".
std::vector<std::string> hostGestures(const Vst2Plugin& p) {
  std::vector<std::string> out;
  for (const auto& c : p.calls()) {
    const std::string index = std::to_string(c.index);
    if (c.opcode == vst2::audioMasterBeginEdit) {
      out.push_back("begin " + index);
    } else if (c.opcode == vst2::audioMasterEndEdit) {
      out.push_back("end " + index);
    } else if (c.opcode == vst2::audioMasterAutomate && (out.empty() || out.back() != "edit " + index)) {
      out.push_back("edit " + index);
    }
  }
  return out;
}

class Vst2FileTest : public ::testing::TestWithParam<Vst2File> {
 public:
  void SetUp() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    std::string error;
    p = Vst2Plugin::load(GetParam().path(), {}, error);
    ASSERT_TRUE(p) << error;
    p->start(44100, 512);
  }

  const std::string dir = scratchFolderOf(::testing::UnitTest::GetInstance()->current_test_info()).string();
  ScopedEnv config{"TVK3_CONFIG_DIR", dir};
  std::unique_ptr<Vst2Plugin> p;
};

// ---- edit gestures ----------------------------------------------------------------------

class Vst2Gestures : public Vst2FileTest {
 public:
  void SetUp() override {
    if (!x11test::startServer()) GTEST_SKIP() << "no Xvfb";
    Vst2FileTest::SetUp();
    if (HasFatalFailure()) return;
    openEditor();
  }
  void openEditor() {
    p->transport().playing = false;
    // No lane selection on the side of a lane parameter's gesture.
    p->setParameter(82, 0.0f);
    w = std::make_unique<EditorWindow>(*p);
    ASSERT_TRUE(w->valid());
    std::string error;
    ASSERT_TRUE(w->open(error)) << error;
    w->idleFor(300);
    scale = w->width() / 660.0;
  }
  // A fresh instance whose editor opens at the stored window size (0 for
  // 100 %, 1 for 200 %).
  void reloadAt(double size) {
    w.reset();
    p.reset();
    ASSERT_TRUE(storeEditorSize(size));
    std::string error;
    p = Vst2Plugin::load(GetParam().path(), {}, error);
    ASSERT_TRUE(p) << error;
    p->start(44100, 512);
    openEditor();
  }
  void TearDown() override {
    w.reset();
    p.reset();
  }
  // Window pixels of a point of the layout at 100 %.
  int x(double v) const { return int(v * scale + 0.5); }
  int y(double v) const { return int(v * scale + 0.5); }
  void click(double px, double py) {
    ASSERT_TRUE(w->press(x(px), y(py))) << "no XTest";
    ASSERT_TRUE(w->release(x(px), y(py)));
  }
  void drag(double px, double py, double dx, double dy) {
    ASSERT_TRUE(w->press(x(px), y(py))) << "no XTest";
    for (int i = 1; i <= 4; ++i) ASSERT_TRUE(w->moveTo(x(px + dx * i / 4), y(py + dy * i / 4)));
    ASSERT_TRUE(w->release(x(px + dx), y(py + dy)));
  }

  std::unique_ptr<EditorWindow> w;
  double scale = 1.0;
};

// A knob drag, a fader drag, a button click and a switch press each give
// the host one begin, the automation and one end for the parameter's
// index; a fader of the step grid (no parameter) gives none.
TEST_P(Vst2Gestures, EveryKindOfControlFramesItsAutomationInOneGesture) {
  // The sync type switch (index 26, four positions from y 2 to 52): a
  // position other than the current one.
  const bool atInternal = std::lround(p->getParameter(26) * 3) == 1;
  const double switchY = 2 + 12.5 * (atInternal ? 2 : 1) + 6;
  struct Case {
    const char* what;
    std::function<void(Vst2Gestures&)> act;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"knob drag", [](Vst2Gestures& t) { t.drag(127, 193, 0, -20); }, {"begin 3", "edit 3", "end 3"}},
      {"button click", [](Vst2Gestures& t) { t.click(329, 84); }, {"begin 15", "edit 15", "end 15"}},
      {"switch press", [switchY](Vst2Gestures& t) { t.click(506, switchY); }, {"begin 26", "edit 26", "end 26"}},
      {"step fader drag (no parameter)", [](Vst2Gestures& t) { t.drag(70, 377, 20, 0); }, {}},
      {"fader drag on the settings page",
       [](Vst2Gestures& t) {
         t.click(636, 17);  // the settings button; the SOUNDS page shows
         t.p->clearCalls();
         t.drag(200, 294, 50, 0);  // "CUTOFF CHANGES" (index 89)
       },
       {"begin 89", "edit 89", "end 89"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p->clearCalls();
    c.act(*this);
    w->idleFor(40);
    EXPECT_EQ(hostGestures(*p), c.expected);
  }
}

// Every other way the editor edits a parameter (context menus, the FX page's
// close mark, the step sliders, the settings page, the editor's own opening,
// a pattern chosen by a host note) gives the host each automation inside a
// gesture of its index.
TEST_P(Vst2Gestures, EveryEditOutsideAControlComesInsideAGesture) {
  using Step = EditPath::Step;
  const bool viaController = std::string(GetParam().name) == "Tvk3Vst3Module";
  for (const EditPath& path : editPathsOutsideControls()) {
    SCOPED_TRACE(path.what);
    for (const auto& [id, value] : path.hostValues) p->setParameter(id, float(value));
    w->idleFor(400);  // pages slide to their places
    auto play = [this](const std::vector<Step>& steps) {
      for (const Step& s : steps) {
        switch (s.kind) {
          case Step::kClick:
            click(s.x, s.y);
            break;
          case Step::kRightClick:
            ASSERT_TRUE(w->rightClick(x(s.x), y(s.y))) << "no XTest";
            break;
          case Step::kDrag:
            drag(s.x, s.y, s.dx, s.dy);
            break;
          case Step::kReopen: {
            w->close();
            std::string error;
            ASSERT_TRUE(w->open(error)) << error;
            break;
          }
          case Step::kHostNote:
            p->noteOn(0, int32_t(s.x), 100);
            p->processBlock(p->blockSize());
            break;
        }
        w->idleFor(60);
      }
    };
    play(path.prepare);
    p->clearCalls();
    play(path.act);
    w->idleFor(100);
    const std::vector<std::string> record = hostGestures(*p);
    EXPECT_EQ(gestureFaults(record), std::vector<std::string>{}) << ::testing::PrintToString(record);
    const std::set<int> edited = editedIds(record);
    if (viaController || !path.viaController) {
      for (int id : path.edits)
        EXPECT_TRUE(edited.count(id)) << "no edit of " << id << " in " << ::testing::PrintToString(record);
    }
    // The host reads what it was last told, also once a block has taken the
    // edits in (the random menu's edit of 29 runs nothing a second time).
    std::map<int, float> told;
    for (const auto& c : p->calls())
      if (c.opcode == vst2::audioMasterAutomate) told[c.index] = c.opt;
    p->processBlock(p->blockSize());
    w->idleFor(40);
    for (int id : path.edits) {
      if (told.count(id)) {
        EXPECT_EQ(p->getParameter(id), told[id]) << "index " << id;
      }
    }
    // Back to the main window for the next path.
    w->close();
    std::string error;
    ASSERT_TRUE(w->open(error)) << error;
    w->idleFor(100);
  }
}

// The editor closed by the host in the middle of a drag ends the gesture.
TEST_P(Vst2Gestures, AnEditorClosedMidDragEndsItsGesture) {
  p->clearCalls();
  ASSERT_TRUE(w->press(x(127), y(193))) << "no XTest";
  ASSERT_TRUE(w->moveTo(x(127), y(180)));
  w->close();
  ASSERT_TRUE(w->release(x(127), y(180)));
  EXPECT_EQ(hostGestures(*p), (std::vector<std::string>{"begin 3", "edit 3", "end 3"}));
}

// A host that runs no blocks while its editor is open: a pattern chosen with
// the name arrow shows its name and its steps at once, as they show once
// blocks ran (the knobs alone following was the fault).
TEST_P(Vst2Gestures, APatternChosenWhileNoBlocksRunShowsItsNameAndSteps) {
  // Sampled pixels of the pattern name and of the accent, slide, note and
  // octave rows of the step grid (layout places at 100 %).
  struct Picture {
    std::vector<int> name, grid;
  };
  auto sample = [&](std::vector<int>& out, int left, int top, int right, int bottom) {
    for (int py = top; py < bottom; py += 3)
      for (int px = left; px < right; px += 3) {
        int r = 0, g = 0, b = 0;
        ASSERT_TRUE(w->pixel(x(px), y(py), r, g, b));
        out.push_back(r << 16 | g << 8 | b);
      }
  };
  auto picture = [&] {
    Picture pic;
    sample(pic.name, 88, 12, 240, 32);
    sample(pic.grid, 62, 245, 574, 332);
    return pic;
  };
  const Picture before = picture();
  click(80, 23);  // the next-pattern arrow: the first pattern of the list
  // The editor's idle calls redraw the name and the grid; the deadline only
  // ends a hang (a name or grid that never follows).
  Picture loaded = picture();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((loaded.name == before.name || loaded.grid == before.grid) && std::chrono::steady_clock::now() < deadline) {
    w->idleFor(40);
    loaded = picture();
  }
  EXPECT_NE(loaded.name, before.name) << "the name shows the loaded pattern";
  EXPECT_NE(loaded.grid, before.grid) << "the grid shows the loaded pattern";
  for (int i = 0; i < 8; ++i) {
    p->processBlock(512);
    w->idleFor(30);
  }
  const Picture afterBlocks = picture();
  EXPECT_EQ(loaded.name, afterBlocks.name);
  EXPECT_EQ(loaded.grid, afterBlocks.grid);
}

// No menu leaves anything on the panel: after a choice in a knob's context
// menu and in the random menu, and after a menu closed without a choice, the
// window around the click point shows what it showed before, at 100 % and
// 200 %.
TEST_P(Vst2Gestures, NoMenuLeavesAnythingOnThePanel) {
  // Places at 100 %: the right click that opens the menu, then the click
  // that chooses an entry or, outside the menu, closes it.
  struct Case {
    const char* what;
    double x, y, chooseX, chooseY;
  };
  const Case cases[] = {
      // The cutoff knob's menu opens at the click point, rows of 20 from one
      // pixel below: "clear automation" (an empty lane stays empty).
      {"knob menu: clear automation", 127, 193, 157, 193 + 1 + 20 + 10},
      // The random button's menu, 7 rows moved up to y 274: "random" (runs
      // nothing).
      {"random menu: random", 596, 418, 620, 274 + 1 + 10},
      {"knob menu closed without a choice", 127, 193, 3, 437},
      {"wave menu closed without a choice", 600, 190, 3, 437},
  };
  // The window's pixels from a little above the click point to a little
  // below it, as wide as the widest menu.
  auto strip = [&](const Case& c) {
    std::vector<int> out;
    for (int py = y(c.y - 4); py < y(c.y + 6); ++py)
      for (int px = x(c.x - 4); px < x(c.x + 206) && px < w->width(); ++px) {
        int r = 0, g = 0, b = 0;
        EXPECT_TRUE(w->pixel(px, py, r, g, b));
        out.push_back(r << 16 | g << 8 | b);
      }
    return out;
  };
  for (double size : {0.0, 1.0}) {
    reloadAt(size);
    if (HasFatalFailure()) return;
    ASSERT_EQ(w->width(), size == 0.0 ? 660 : 1320);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(w->width() * 100 / 660) + " %");
      const std::vector<int> before = strip(c);
      ASSERT_TRUE(w->rightClick(x(c.x), y(c.y))) << "no XTest";
      w->idleFor(100);
      click(c.chooseX, c.chooseY);
      w->idleFor(200);
      const std::vector<int> after = strip(c);
      ASSERT_EQ(after.size(), before.size());
      size_t changed = 0;
      for (size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
      EXPECT_EQ(changed, 0u);
    }
  }
}

// The command-line host plays the same input through XTest and prints what
// it received, in order.
TEST_P(Vst2FileTest, TheCommandLineHostPrintsTheGesturesItReceives) {
  const char* display = x11test::startServer();
  if (!display) GTEST_SKIP() << "no Xvfb";
  // Without stored settings the editor opens at 831 x 554: the cutoff
  // knob's centre (127, 193 at 100 %) lies at 160, 243.
  const std::string command = "'" + std::string(TVK3_BINARY_DIR) + "/tools/tvk3-vst2-host' --plugin '" +
                              GetParam().path() +
                              "' --bars 0 --gestures --mouse 'down 160 243, move 160 233, up 160 223,"
                              " down 160 243, move 160 230, close' 2>&1";
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    EXPECT_EQ(pclose(f), 0) << out;
  }
  EXPECT_NE(out.find("editor: 831 x 554"), std::string::npos) << out;
  std::vector<std::string> cutoff;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line == "gesture: begin 3" || line == "gesture: end 3")
      cutoff.push_back(line.substr(9));
    else if (line.rfind("gesture: edit 3 ", 0) == 0 && (cutoff.empty() || cutoff.back() != "edit 3"))
      cutoff.push_back("edit 3");
  }
  EXPECT_EQ(cutoff, (std::vector<std::string>{"begin 3", "edit 3", "end 3", "begin 3", "edit 3", "end 3"})) << out;
}

INSTANTIATE_TEST_SUITE_P(BothFiles, Vst2Gestures, ::testing::ValuesIn(kFiles), fileName);
INSTANTIATE_TEST_SUITE_P(BothFiles, Vst2FileTest, ::testing::ValuesIn(kFiles), fileName);

// ---- answers to the host's questions -----------------------------------------------------

using Vst2Answers = Vst2FileTest;

// A host that does not clear the record (0xAA in every byte) still reads
// defined fields: every byte the plug-in answers for is written, and the
// flags hold only the switch flag.
TEST_P(Vst2Answers, ParameterPropertiesFillTheRecordTheHostDidNotClear) {
  ASSERT_GT(p->numParams(), 0);
  int32_t filled = 0;
  for (int32_t i = 0; i < p->numParams(); ++i) {
    SCOPED_TRACE(i);
    vst2::VstParameterProperties props;
    std::memset(&props, 0xAA, sizeof props);
    const intptr_t answered = p->dispatch(vst2::effGetParameterProperties, i, 0, &props);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&props);
    if (!answered) {
      // An index the VST3 controller does not list: refused, the record cleared.
      EXPECT_EQ(std::string(GetParam().name), "Tvk3Vst3Module");
      for (size_t b = 0; b < vst2::kParameterPropertiesCommonSize; ++b) EXPECT_EQ(bytes[b], 0) << "byte " << b;
      continue;
    }
    ++filled;
    const size_t label = offsetof(vst2::VstParameterProperties, label);
    // The label: a name and zeros after it.
    const size_t n = strnlen(props.label, sizeof props.label);
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, sizeof props.label);
    for (size_t b = label + n; b < label + sizeof props.label; ++b) EXPECT_EQ(bytes[b], 0) << "label byte " << b;
    for (size_t b = label + sizeof props.label; b < vst2::kParameterPropertiesCommonSize; ++b)
      if (b < offsetof(vst2::VstParameterProperties, flags) || b >= offsetof(vst2::VstParameterProperties, flags) + 4)
        EXPECT_EQ(bytes[b], 0) << "byte " << b;
    EXPECT_EQ(props.flags & ~vst2::kVstParameterIsSwitch, 0);
    EXPECT_GT(props.stepFloat, 0.f);
    EXPECT_GT(props.smallStepFloat, 0.f);
    EXPECT_GT(props.largeStepFloat, props.stepFloat);
  }
  EXPECT_GT(filled, 100);
  // Out of range: refused.
  vst2::VstParameterProperties props{};
  EXPECT_EQ(p->dispatch(vst2::effGetParameterProperties, p->numParams(), 0, &props), 0);
  EXPECT_EQ(p->dispatch(vst2::effGetParameterProperties, 0, 0, nullptr), 0);
}

// effGetProgramNameIndexed: the current program's name for index 0, as
// effGetProgramName gives it; nothing for other indices or without a buffer.
TEST_P(Vst2Answers, TheIndexedProgramNameIsTheCurrentOne) {
  char text[256];
  std::memset(text, 0xAA, sizeof text);
  EXPECT_EQ(p->dispatch(vst2::effGetProgramNameIndexed, 0, 0, text), 1);
  ASSERT_LT(strnlen(text, sizeof text), size_t(vst2::kMaxProgNameLen) + 1);
  EXPECT_EQ(p->programName(), text);
  EXPECT_EQ(p->dispatch(vst2::effGetProgramNameIndexed, 1, 0, text), 0);
  EXPECT_EQ(p->dispatch(vst2::effGetProgramNameIndexed, 0, 0, nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(BothFiles, Vst2Answers, ::testing::ValuesIn(kFiles), fileName);

}  // namespace
}  // namespace tvk3::test
