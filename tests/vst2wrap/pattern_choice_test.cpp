// A pattern chosen or loaded in the editor of both VST2 files (Tvk3NKS.so and
// the VST3 bundle's VST2 entry), loaded through the VST2 test host, while the
// host runs no blocks: the chosen slot shows its pattern at once and keeps it,
// a pattern file keeps its own length in the engine, in the value the host
// reads and in the saved state, and the program name is the pattern's; the
// host is told the length inside a gesture.
#include "banks/bank_fixtures.h"
#include "engine/stepcount.h"
#include "engine/tarvexsynth.h"
#include "files/patternfile.h"
#include "files/statechunk.h"
#include "support/host_gestures.h"
#include "support/plugin_fixture.h"
#include "support/vst2_files.h"
#include "support/scoped_env.h"
#include "support/scratch_folder.h"
#include "tools/vst2host/editorwindow.h"
#include "tools/vst2host/vst2plugin.h"

// Last: Xlib's macros clash with the kit's names.
#include "gui_x11/x11_test_support.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tvk3::test {
namespace {

namespace fs = std::filesystem;
using vst2host::EditorWindow;
using vst2host::Vst2Plugin;


// The step count a "Nb Step" value gives (the engine's reading of parameter 10).
int32_t stepsOf(float value) { return std::min(int32_t(64.0f * value), 63) + 1; }

// Places in the window at 100 %.
constexpr double kSlot2X = 40, kSlot2Y = 106;         // pattern 2 in the selector
constexpr double kPasteX = 262, kPasteY = 417;        // the pattern tools' paste
constexpr double kNextPatternX = 80, kArrowY = 23;    // the pattern-name arrow
constexpr double kImportX = 328, kImportY = 417;      // the pattern tools' import

class PatternChoice : public ::testing::TestWithParam<Vst2File> {
 public:
  void SetUp() override {
    if (!x11test::startServer()) GTEST_SKIP() << "no Xvfb";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    std::string error;
    p = Vst2Plugin::load(GetParam().path(), {}, error);
    ASSERT_TRUE(p) << error;
    // Started, but no block comes until a test runs one.
    p->start(44100, 512);
    p->transport().playing = false;
    w = std::make_unique<EditorWindow>(*p);
    ASSERT_TRUE(w->valid());
    ASSERT_TRUE(w->open(error)) << error;
    w->idleFor(300);
    scale = w->width() / 660.0;
  }
  void TearDown() override {
    w.reset();
    p.reset();
  }

  int at(double v) const { return int(v * scale + 0.5); }
  void click(double px, double py) {
    ASSERT_TRUE(w->press(at(px), at(py))) << "no XTest";
    ASSERT_TRUE(w->release(at(px), at(py)));
  }
  // Sampled pixels of a region given at 100 %.
  std::vector<int> pixels(int left, int top, int right, int bottom) {
    std::vector<int> out;
    for (int py = top; py < bottom; py += 2)
      for (int px = left; px < right; px += 2) {
        int r = 0, g = 0, b = 0;
        EXPECT_TRUE(w->pixel(at(px), at(py), r, g, b));
        out.push_back(r << 16 | g << 8 | b);
      }
    return out;
  }
  std::vector<int> nameArea() { return pixels(88, 12, 240, 32); }
  std::vector<int> selectorArea() { return pixels(6, 95, 100, 142); }
  // Serves the editor until `done`; the deadline only ends a hang.
  bool waitFor(const std::function<bool()>& done) {
    for (int waited = 0; waited < 10000 && !done(); waited += 20) w->idleFor(20);
    return done();
  }
  void runBlocks(int n) {
    for (int i = 0; i < n; ++i) {
      p->processBlock(512);
      w->idleFor(20);
    }
  }

  // The state the host saves, as the plug-in's own reader reads it (the
  // VST2 entry puts "W3S2" and the processor state's size before it when
  // the controller keeps a state of its own).
  StateChunk savedState() {
    StateChunk chunk;
    EXPECT_TRUE(readSavedChunk(p->getChunk(), chunk));
    return chunk;
  }
  static int32_t slotOf(const StateChunk& s) { return int32_t(std::clamp(s.params[14], 0.0f, 1.0f) * 31.0f); }

  const std::string dir = scratchFolderOf(::testing::UnitTest::GetInstance()->current_test_info()).string();
  ScopedEnv config{"TVK3_CONFIG_DIR", dir};
  std::unique_ptr<Vst2Plugin> p;
  std::unique_ptr<EditorWindow> w;
  double scale = 1.0;
};

// Pattern 2 clicked in the selector with no block running: its name and the
// slot show at once, the host's program name and saved state hold it, a
// paste keeps it, and blocks coming later change nothing of it.
TEST_P(PatternChoice, ASlotChosenWithoutBlocksShowsItsPatternAtOnce) {
  ASSERT_EQ(savedState().patterns.size(), 32u);
  const std::string secondName = savedState().patterns[1].name;
  const std::vector<int> nameBefore = nameArea();
  click(kSlot2X, kSlot2Y);
  EXPECT_TRUE(waitFor([&] { return nameArea() != nameBefore; })) << "the name shows pattern 2";
  EXPECT_EQ(p->programName(), secondName);
  EXPECT_EQ(slotOf(savedState()), 1);
  const std::vector<int> name = nameArea(), selector = selectorArea();

  click(kPasteX, kPasteY);
  w->idleFor(300);
  EXPECT_EQ(selectorArea(), selector) << "the paste lights another slot";
  EXPECT_EQ(slotOf(savedState()), 1);

  runBlocks(8);
  EXPECT_EQ(nameArea(), name);
  EXPECT_EQ(selectorArea(), selector);
  EXPECT_EQ(p->programName(), secondName);
}

// Every factory pattern, loaded with the name arrow: its step count, the
// "Nb Step" value the host reads and the saved state agree at once, and
// still after blocks ran; the program name is the pattern's.
TEST_P(PatternChoice, AFactoryPatternKeepsItsLengthAndNamesTheProgram) {
  std::map<std::string, int32_t> lengths;
  for (const auto& entry : fs::directory_iterator(fs::path(TVK3_BINARY_DIR) / "factory-patterns")) {
    const std::unique_ptr<PatternBlock> block = TarvexSynth::readPatternFile(entry.path().string());
    ASSERT_TRUE(block) << entry.path();
    lengths[block->name] = block->stepCount;
  }
  ASSERT_GE(lengths.size(), 5u);
  auto currentName = [&] {
    const StateChunk s = savedState();
    return s.patterns.size() == 32u ? s.patterns[size_t(slotOf(s))].name : std::string();
  };
  std::set<std::string> seen;
  for (size_t i = 0; i < lengths.size(); ++i) {
    const std::string before = currentName();
    click(kNextPatternX, kArrowY);
    ASSERT_TRUE(waitFor([&] { return currentName() != before; })) << "no pattern loaded";
    for (int phase = 0; phase < 2; ++phase) {
      if (phase == 1) runBlocks(6);
      const StateChunk s = savedState();
      ASSERT_EQ(s.patterns.size(), 32u);
      const std::string name = s.patterns[size_t(slotOf(s))].name;
      SCOPED_TRACE(name + (phase ? ", after blocks" : ", before a block"));
      ASSERT_TRUE(lengths.count(name));
      seen.insert(name);
      const int32_t steps = lengths[name];
      EXPECT_EQ(s.patternStepCounts[size_t(slotOf(s))], steps);
      EXPECT_EQ(stepsOf(s.params[10]), steps);
      EXPECT_EQ(stepsOf(p->getParameter(10)), steps);
      EXPECT_EQ(p->programName(), name);
    }
  }
  EXPECT_EQ(seen.size(), lengths.size());
}

// Every factory pattern loaded with the name arrow tells the host its length:
// an edit of "Nb Step" (index 10) inside a gesture of its own, also where the
// host held another length before; the host reads the value it was told
// right after, before any block, and the file's sound comes inside gestures
// too.
TEST_P(PatternChoice, EveryFactoryPatternTellsTheHostItsLengthInsideAGesture) {
  std::map<std::string, int32_t> lengths;
  for (const auto& entry : fs::directory_iterator(fs::path(TVK3_BINARY_DIR) / "factory-patterns")) {
    const std::unique_ptr<PatternBlock> block = TarvexSynth::readPatternFile(entry.path().string());
    ASSERT_TRUE(block) << entry.path();
    lengths[block->name] = block->stepCount;
  }
  ASSERT_EQ(lengths.size(), 6u);
  auto currentName = [&] {
    const StateChunk s = savedState();
    return s.patterns.size() == 32u ? s.patterns[size_t(slotOf(s))].name : std::string();
  };
  std::set<std::string> seen;
  for (size_t i = 0; i < lengths.size(); ++i) {
    // The host holds 64 steps, as Ardour held 16 whatever was loaded.
    p->setParameter(10, 1.0f);
    w->idleFor(60);
    const std::string before = currentName();
    p->clearCalls();
    click(kNextPatternX, kArrowY);
    ASSERT_TRUE(waitFor([&] { return currentName() != before; })) << "no pattern loaded";
    const std::string name = currentName();
    SCOPED_TRACE(name);
    ASSERT_TRUE(lengths.count(name));
    seen.insert(name);
    // The host's record: begin, automation (one entry for a run of one
    // index) and end, and the last value told for 10.
    std::vector<std::string> record;
    bool toldLength = false;
    float length = 0.0f;
    for (const auto& c : p->calls()) {
      const std::string index = std::to_string(c.index);
      if (c.opcode == vst2::audioMasterBeginEdit) {
        record.push_back("begin " + index);
      } else if (c.opcode == vst2::audioMasterEndEdit) {
        record.push_back("end " + index);
      } else if (c.opcode == vst2::audioMasterAutomate) {
        if (record.empty() || record.back() != "edit " + index) record.push_back("edit " + index);
        if (c.index == 10) {
          toldLength = true;
          length = c.opt;
        }
      }
    }
    EXPECT_EQ(gestureFaults(record), std::vector<std::string>{}) << ::testing::PrintToString(record);
    ASSERT_TRUE(toldLength) << ::testing::PrintToString(record);
    EXPECT_EQ(stepsOf(length), lengths[name]);
    EXPECT_EQ(p->getParameter(10), length);
    EXPECT_EQ(stepsOf(savedState().params[10]), lengths[name]);
  }
  EXPECT_EQ(seen.size(), lengths.size());
}

// An old bank (version 1: no "Nb Step" value) whose pattern has 8 steps,
// imported with the editor (its file dialog answered by a stand-in dialog
// program) while 16 or 32 steps play: the host is told the new length as an
// edit inside a gesture and reads it; the saved state holds it.
TEST_P(PatternChoice, AnOldBankTellsTheHostItsLengthInsideAGesture) {
  fs::create_directories(dir + "/bin");
  ScopedEnv path{"PATH", dir + "/bin"};
  ScopedEnv desktop{"XDG_CURRENT_DESKTOP", ""};
  const int32_t slot = slotOf(savedState());
  banktest::OldBank bank;
  bank.params.assign(8, 0.25f);
  bank.records.push_back({int8_t(slot), std::vector<banktest::OldStep>(8), "eight"});
  const std::string file = dir + "/eight.b303";
  const std::vector<uint8_t> bytes = banktest::bytesOf(bank);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  {
    std::ofstream program(dir + "/bin/zenity");
    program << "#!/bin/sh\necho '" << file << "'\n";
  }
  fs::permissions(dir + "/bin/zenity", fs::perms::owner_all);

  for (int32_t playing : {16, 32}) {
    SCOPED_TRACE(playing);
    p->setParameter(10, float(tvk3::stepCountValue(playing)));
    runBlocks(2);
    ASSERT_EQ(savedState().patternStepCounts[size_t(slot)], playing);
    p->clearCalls();
    click(kImportX, kImportY);
    ASSERT_TRUE(waitFor([&] { return savedState().patternStepCounts[size_t(slot)] == 8; })) << "no bank imported";
    std::vector<std::string> record;
    bool toldLength = false;
    float length = 0.0f;
    for (const auto& c : p->calls()) {
      const std::string index = std::to_string(c.index);
      if (c.opcode == vst2::audioMasterBeginEdit) {
        record.push_back("begin " + index);
      } else if (c.opcode == vst2::audioMasterEndEdit) {
        record.push_back("end " + index);
      } else if (c.opcode == vst2::audioMasterAutomate) {
        if (record.empty() || record.back() != "edit " + index) record.push_back("edit " + index);
        if (c.index == 10) {
          toldLength = true;
          length = c.opt;
        }
      }
    }
    EXPECT_EQ(gestureFaults(record), std::vector<std::string>{}) << ::testing::PrintToString(record);
    ASSERT_TRUE(toldLength) << ::testing::PrintToString(record);
    EXPECT_EQ(length, float(tvk3::stepCountValue(8)));
    EXPECT_EQ(p->getParameter(10), length);
    runBlocks(2);
    EXPECT_EQ(savedState().patternStepCounts[size_t(slot)], 8);
    EXPECT_EQ(stepsOf(savedState().params[10]), 8);
  }
}

// The processor's state inside a saved chunk: the VST2 entry puts "W3S2"
// and its size before it when the controller keeps a state of its own.
std::vector<uint8_t> processorState(const std::vector<uint8_t>& saved) {
  if (saved.size() < 8 || std::memcmp(saved.data(), "W3S2", 4) != 0) return saved;
  uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size |= uint32_t(saved[size_t(4 + i)]) << (8 * i);
  return {saved.begin() + 8, saved.begin() + 8 + std::min<size_t>(size, saved.size() - 8)};
}

// A bank file that holds a whole state (the "b303" export of the VST3
// module and its VST2 entry), imported with the editor: the host is told
// every parameter the load changed, each inside a gesture with its new
// value, and no other; it reads them, and a save after blocks ran holds the
// imported state. The host's own effSetChunk tells it nothing; a malformed
// file changes nothing and tells nothing.
TEST_P(PatternChoice, AWholeStateTellsTheHostEveryValueItChanges) {
  fs::create_directories(dir + "/bin");
  ScopedEnv path{"PATH", dir + "/bin"};
  ScopedEnv desktop{"XDG_CURRENT_DESKTOP", ""};
  {
    // Answers with the file named in "answer"; "running" goes when it ends.
    std::ofstream program(dir + "/bin/zenity");
    program << "#!/bin/sh\n/bin/cat '" << dir << "/answer'\n/bin/rm -f '" << dir << "/running'\n";
  }
  fs::permissions(dir + "/bin/zenity", fs::perms::owner_all);

  // Blocks run: the transport values (30..32), which no load sets, are the
  // same in every state below.
  runBlocks(2);
  const std::vector<uint8_t> playing = p->getChunk();
  const std::map<int32_t, float> sound = {
      {3, 0.71f}, {4, 0.27f}, {10, float(tvk3::stepCountValue(8))}, {45, 17.0f / 31.0f}};
  for (const auto& [id, value] : sound) p->setParameter(id, value);
  runBlocks(2);
  const std::vector<uint8_t> imported = processorState(p->getChunk());
  StateChunk from, to;
  ASSERT_TRUE(readSavedChunk(playing, from, false));
  ASSERT_TRUE(to.read(imported.data(), imported.size(), false));
  std::set<int32_t> changed;
  for (int32_t id = 0; id < to.paramCount; ++id)
    if (from.params[size_t(id)] != to.params[size_t(id)] && id != 30 && id != 31 && id != 32) changed.insert(id);
  for (const auto& [id, value] : sound) ASSERT_TRUE(changed.count(id)) << id;

  // The host's record of gestures and automation (a run of automation of one
  // index as one entry) and the last value told for each index.
  std::map<int32_t, float> told;
  auto record = [&] {
    std::vector<std::string> out;
    told.clear();
    for (const auto& c : p->calls()) {
      const std::string index = std::to_string(c.index);
      if (c.opcode == vst2::audioMasterBeginEdit) {
        out.push_back("begin " + index);
      } else if (c.opcode == vst2::audioMasterEndEdit) {
        out.push_back("end " + index);
      } else if (c.opcode == vst2::audioMasterAutomate) {
        if (out.empty() || out.back() != "edit " + index) out.push_back("edit " + index);
        told[c.index] = c.opt;
      }
    }
    return out;
  };
  p->clearCalls();
  ASSERT_EQ(p->setChunk(playing), 1);
  w->idleFor(100);
  EXPECT_EQ(record(), std::vector<std::string>{}) << "the host's own load";
  runBlocks(2);
  ASSERT_EQ(p->getChunk(), playing);

  // The editor's import of `bytes` as a ".b303" file; false when the dialog
  // never ended.
  auto importFile = [&](const std::vector<uint8_t>& bytes, const std::string& name) {
    const std::string file = dir + "/" + name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::ofstream(dir + "/answer") << file << "\n";
    std::ofstream(dir + "/running") << "1";
    p->clearCalls();
    click(kImportX, kImportY);
    const bool ended = waitFor([&] { return !fs::exists(dir + "/running"); });
    // The editor takes the answer at its next idle calls.
    w->idleFor(300);
    return ended;
  };
  std::vector<uint8_t> tooManyPatterns = imported;
  const int32_t patterns = 99;
  std::memcpy(tooManyPatterns.data() + 8 + 4 * size_t(to.paramCount), &patterns, 4);
  const std::pair<std::string, std::vector<uint8_t>> malformed[] = {
      {"cut.b303", std::vector<uint8_t>(imported.begin(), imported.begin() + long(imported.size() / 2))},
      {"patterns.b303", tooManyPatterns},
  };
  for (const auto& [name, bytes] : malformed) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(importFile(bytes, name));
    EXPECT_EQ(record(), std::vector<std::string>{});
    EXPECT_EQ(p->getChunk(), playing);
  }

  ASSERT_TRUE(importFile(imported, "state.b303"));
  const std::vector<std::string> edits = record();
  EXPECT_EQ(gestureFaults(edits), std::vector<std::string>{}) << ::testing::PrintToString(edits);
  std::set<int32_t> toldIds;
  for (const auto& [id, value] : told) {
    toldIds.insert(id);
    EXPECT_EQ(value, to.params[size_t(id)]) << "index " << id;
    EXPECT_EQ(p->getParameter(id), value) << "index " << id;
  }
  EXPECT_EQ(toldIds, changed) << ::testing::PrintToString(edits);
  runBlocks(2);
  EXPECT_EQ(processorState(p->getChunk()), imported);
}

INSTANTIATE_TEST_SUITE_P(BothFiles, PatternChoice, ::testing::ValuesIn(kFiles), fileName);

}  // namespace
}  // namespace tvk3::test
