// The plug-in object's imports (NKS presets and VST2 banks, asked for by the
// editor), its instance registry and shared timer, the parameter values it
// records for the editor, and the bank export. Made in this process: a host
// cannot reach these calls.
#include "support/scratch_folder.h"
#include "vst2_fixture.h"

#include "files/bankfile.h"
#include "platform/vst2/timerservice.h"
#include "fuzz/fuzz_banks.h"
#include "tests/support/seed_corpus.h"
#include "vst2/instanceregistry.h"
#include "files/patternfile.h"
#include "plugin/records.h"
#include "tests/support/host_gestures.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace tvk3::test {
namespace {

std::string scratch(const std::string& name) {
  return (currentScratchFolder() / name).string();
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void put32le(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void put32be(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}
void putTag(std::vector<uint8_t>& b, const char* tag) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(tag[i]));
}

// An NKS preset: `before` chunks of odd size, then "PCHK" (version word and
// `payload`), optionally followed by one more chunk.
std::vector<uint8_t> nksf(const std::vector<uint8_t>& payload, int before, uint32_t version = 1,
                          bool trailing = false) {
  std::vector<uint8_t> b;
  putTag(b, "RIFF");
  put32le(b, 0);
  putTag(b, "NIKS");
  for (int i = 0; i < before; ++i) {
    putTag(b, i % 2 ? "PLID" : "NISI");
    put32le(b, 5);
    b.insert(b.end(), 6, uint8_t('x'));  // 5 bytes and the pad byte
  }
  putTag(b, "PCHK");
  put32le(b, uint32_t(payload.size() + 4));
  put32le(b, version);
  b.insert(b.end(), payload.begin(), payload.end());
  if (trailing) {
    putTag(b, "META");
    put32le(b, 2);
    b.insert(b.end(), 2, 0);
  }
  return b;
}

// A VST2 bank file of the opaque-chunk kind.
std::vector<uint8_t> fxb(const std::vector<uint8_t>& chunk, const char* format = "FBCh", const char* id = "wyd3",
                         int64_t declared = -1) {
  std::vector<uint8_t> b;
  putTag(b, "CcnK");
  put32be(b, uint32_t(chunk.size() + 152));
  putTag(b, format);
  put32be(b, 2);
  putTag(b, id);
  put32be(b, 1);
  put32be(b, 1);
  b.insert(b.end(), 128, 0);
  put32be(b, uint32_t(declared >= 0 ? declared : int64_t(chunk.size())));
  b.insert(b.end(), chunk.begin(), chunk.end());
  return b;
}

// The chunk of an instance whose sound was changed, and the values it holds.
struct EditedChunk {
  std::vector<uint8_t> bytes;
  float cutoff = 0.71f;
  float resonance = 0.27f;
};

EditedChunk editedChunk() {
  EditedChunk c;
  auto p = createInProcess();
  p->setParameter(3, c.cutoff);
  p->setParameter(4, c.resonance);
  c.bytes = p->getChunk();
  return c;
}

// The host's record of gestures and automation ("begin 10", "edit 10",
// "end 10", a run of automation of one index as one entry) and the last value
// told for each index.
std::vector<std::string> gestureRecord(const Vst2Plugin& p, std::map<int32_t, float>& told) {
  std::vector<std::string> out;
  for (const auto& c : p.calls()) {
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
}

// Imports one file into a fresh instance: true when it took the chunk.
bool imports(const std::vector<uint8_t>& file, bool asNksf) {
  static int n = 0;
  const std::string path = scratch("import-" + std::to_string(++n) + (asNksf ? ".nksf" : ".fxb"));
  writeFile(path, file);
  auto p = createInProcess();
  Tarvex& t = objectOf(*p);
  const float before = p->getParameter(3);
  const std::vector<uint8_t> chunkBefore = p->getChunk();
  p->clearCalls();
  if (asNksf) {
    t.importNksfPreset(path);
  } else {
    t.importFxbBank(path);
  }
  const bool changed = p->getParameter(3) != before;
  const int32_t displays = p->callCount(vst2::audioMasterUpdateDisplay);
  EXPECT_EQ(displays, changed ? 1 : 0);
  if (!changed) {
    EXPECT_EQ(p->getChunk(), chunkBefore);
  }
  // Every value goes to the editor after an accepted chunk.
  float v = 0;
  if (changed) {
    for (int32_t id = 0; id < 136; ++id) EXPECT_TRUE(t.takeEditorParameter(id, v)) << id;
  }
  // The host is told each value the import changed (the chunk's sound)
  // inside a gesture, and reads it; a refused file tells it nothing.
  std::map<int32_t, float> told;
  const std::vector<std::string> record = gestureRecord(*p, told);
  EXPECT_EQ(gestureFaults(record), std::vector<std::string>{}) << ::testing::PrintToString(record);
  if (changed) {
    EXPECT_EQ(told, (std::map<int32_t, float>{{3, p->getParameter(3)}, {4, p->getParameter(4)}}));
  } else {
    EXPECT_EQ(record, std::vector<std::string>{});
  }
  return changed;
}

TEST(Vst2Imports, NksfPresets) {
  const EditedChunk c = editedChunk();
  EXPECT_TRUE(imports(nksf(c.bytes, 2), true));  // third chunk, after two of odd size
  EXPECT_TRUE(imports(nksf(c.bytes, 3), true));  // fourth
  EXPECT_FALSE(imports(nksf(c.bytes, 4), true)); // fifth: not searched
  EXPECT_FALSE(imports(nksf(c.bytes, 0, 2), true));  // version word 2
  EXPECT_TRUE(imports(nksf(c.bytes, 1, 1, true), true));  // not the last chunk
  std::vector<uint8_t> notRiff = nksf(c.bytes, 0);
  std::memcpy(notRiff.data() + 8, "NIKZ", 4);
  EXPECT_FALSE(imports(notRiff, true));
  std::vector<uint8_t> cut = nksf(c.bytes, 0);
  cut.resize(cut.size() - 10);
  EXPECT_FALSE(imports(cut, true));

  auto p = createInProcess();
  Tarvex& t = objectOf(*p);
  const std::string path = scratch("edited.nksf");
  writeFile(path, nksf(c.bytes, 2));
  t.importNksfPreset(path);
  EXPECT_FLOAT_EQ(p->getParameter(3), c.cutoff);
  EXPECT_FLOAT_EQ(p->getParameter(4), c.resonance);
  t.importNksfPreset("");
  t.importNksfPreset(scratch("missing.nksf"));
}

TEST(Vst2Imports, FxbBanks) {
  const EditedChunk c = editedChunk();
  EXPECT_TRUE(imports(fxb(c.bytes), false));
  EXPECT_FALSE(imports(fxb(c.bytes, "FxCk"), false));  // a single program
  EXPECT_FALSE(imports(fxb(c.bytes, "FBCh", "tvk3"), false));
  EXPECT_FALSE(imports(fxb({}), false));  // empty chunk
  std::vector<uint8_t> longest = c.bytes;
  longest.resize(0x40000, 0);  // the state reader ignores what follows its end
  EXPECT_TRUE(imports(fxb(longest), false));
  std::vector<uint8_t> tooLong = c.bytes;
  tooLong.resize(0x40001, 0);
  EXPECT_FALSE(imports(fxb(tooLong), false));
  EXPECT_FALSE(imports(fxb(c.bytes, "FBCh", "wyd3", int64_t(c.bytes.size()) + 1), false));  // short read
  std::vector<uint8_t> header = fxb(c.bytes);
  header.resize(100);
  EXPECT_FALSE(imports(header, false));
}

// The seed corpora of the two readers' fuzz targets: valid seeds import.
TEST(Vst2Imports, SeedCorpora) {
  replaySeedCorpus("nksf", fuzz::feedNksfPreset);
  replaySeedCorpus("fxb", fuzz::feedFxbBank);
}

TEST(Vst2Registry, FreedSlotsAreReusedAndTheTimerFollowsTheLiveInstances) {
  auto a = createInProcess();
  auto b = createInProcess();
  auto c = createInProcess();
  const int32_t slotB = objectOf(*b).getRegistryIndex();
  ASSERT_GE(slotB, 0);
  EXPECT_NE(objectOf(*a).getRegistryIndex(), slotB);
  EXPECT_EQ(InstanceRegistry::at(slotB), &objectOf(*b));
  b.reset();
  EXPECT_EQ(InstanceRegistry::at(slotB), nullptr);
  auto d = createInProcess();
  EXPECT_EQ(objectOf(*d).getRegistryIndex(), slotB);

  EXPECT_EQ(InstanceRegistry::timerId(), 0u);
  a->start(44100, 256);
  const uintptr_t timer = InstanceRegistry::timerId();
  EXPECT_NE(timer, 0u);
  c->start(44100, 256);
  EXPECT_EQ(InstanceRegistry::timerId(), timer);  // one timer for all
  a.reset();
  c.reset();
  EXPECT_EQ(InstanceRegistry::timerId(), timer);
  d.reset();
  EXPECT_EQ(InstanceRegistry::timerId(), 0u);
  EXPECT_EQ(InstanceRegistry::liveCount(), 0);

  // A new instance resumed starts it again; the host's idle drives it.
  auto e = createInProcess();
  e->start(44100, 256);
  EXPECT_NE(InstanceRegistry::timerId(), 0u);
  EXPECT_EQ(vst2::TimerService::count(), 1);
  e->dispatch(vst2::effIdle);
  e.reset();
  EXPECT_EQ(vst2::TimerService::count(), 0);
}

TEST(Vst2Registry, InstancesMadeOneAfterAnotherShareOneSlot) {
  // A slot per instance ever made would run out in a long session.
  auto host = [](vst2::AEffect*, int32_t op, int32_t, intptr_t, void*, float) -> intptr_t {
    return op == vst2::audioMasterVersion ? 2400 : 0;
  };
  int32_t first = -2;
  for (int i = 0; i < 4; ++i) {
    vst2::AEffect* e = createTarvexEffect(host);
    ASSERT_NE(e, nullptr);
    const int32_t slot = static_cast<Tarvex*>(e->object)->getRegistryIndex();
    if (i == 0) first = slot;
    EXPECT_GE(slot, 0);
    EXPECT_EQ(slot, first) << i;
    e->dispatcher(e, vst2::effClose, 0, 0, nullptr, 0.0f);
  }
}

TEST(Vst2Timer, FiresWhenDueAndNotAfterBeingKilled) {
  static int fired = 0;
  fired = 0;
  const uintptr_t id = vst2::TimerService::setTimer(20, [](uintptr_t, uint64_t) { ++fired; });
  const uint64_t now = vst2::TimerService::nowMs();
  vst2::TimerService::tick(now);  // not due yet (unless the clock moved 20 ms)
  const int early = fired;
  vst2::TimerService::tick(now + 25);
  EXPECT_EQ(fired, early + 1);
  vst2::TimerService::tick(now + 30);  // next due at now + 45
  EXPECT_EQ(fired, early + 1);
  vst2::TimerService::tick(now + 45);
  EXPECT_EQ(fired, early + 2);
  EXPECT_TRUE(vst2::TimerService::killTimer(id));
  EXPECT_FALSE(vst2::TimerService::killTimer(id));
  vst2::TimerService::tick(now + 1000);
  EXPECT_EQ(fired, early + 2);
}

TEST(Vst2Editor, ParameterChangesAreRecordedForTheEditorNotPassedOn) {
  auto p = createInProcess();
  Tarvex& t = objectOf(*p);
  float v = 0;
  for (int32_t id = 0; id < 136; ++id) t.takeEditorParameter(id, v);  // whatever construction left
  p->setParameter(5, 0.25f);
  p->setParameter(5, 0.75f);
  p->setParameter(7, std::nanf(""));
  p->setParameter(-3, 0.5f);
  EXPECT_TRUE(t.takeEditorParameter(5, v));
  EXPECT_FLOAT_EQ(v, 0.75f);  // the latest value
  EXPECT_FALSE(t.takeEditorParameter(5, v));
  EXPECT_FALSE(t.takeEditorParameter(7, v));
  EXPECT_FALSE(t.takeEditorParameter(-3, v));
  EXPECT_FALSE(t.takeEditorParameter(136, v));

  t.refreshEditorParameters(true);
  for (int32_t id = 0; id < 136; ++id) EXPECT_EQ(t.takeEditorParameter(id, v), id <= 25) << id;
}

TEST(Vst2Editor, EditorSizeComesFromTheSettings) {
  auto p = createInProcess();
  EXPECT_DOUBLE_EQ(objectOf(*p).hiddenParams().values[0], double(1.0f / 3.0f));
  EXPECT_EQ(objectOf(*p).getDelaySyncThreshold(), 0.5);
}

TEST(Vst2Host, PreSonusHostIsDetectedByItsVendorString) {
  HostOptions presonus;
  presonus.vendor = "PreSonus";
  auto p = createInProcess(presonus);
  EXPECT_EQ(objectOf(*p).getEngine()->presonusHost, 1);
  HostOptions other;
  other.vendor = "PreSonusX";
  auto q = createInProcess(other);
  EXPECT_EQ(objectOf(*q).getEngine()->presonusHost, 0);
}

TEST(Vst2BankExport, WritesTheLayoutTheBankReaderTakes) {
  auto p = createInProcess();
  TarvexSynth& e = *objectOf(*p).getEngine();
  p->setParameter(3, 0.375f);
  p->setParameter(35, 0.25f);
  p->setParameter(41, 0.5f);
  p->setParameter(16, 0.75f);
  e.randomFlags = 0x155;
  e.bank->getPattern(4)->name = "exported";
  const std::string path = scratch("export.b303");
  // As the editor asks for it: the host's values reach the engine first.
  const std::vector<uint8_t> request = makePatternExportRequest(-1, 0, path, "b303");
  objectOf(*p).handleEditorMessage(Tarvex::kBinaryMessage, int64_t(request.size()), request.data(), "PatternExport",
                                   0.0f);
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(e.exportBankFile(""));

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(readBankFile(path, bytes));
  // version, 29 + 8 doubles, flags, count, then 32 patterns
  ASSERT_GT(bytes.size(), 8u + 37 * 8 + 8);
  const std::optional<BankImport> bank = readBankV3(bytes.data(), bytes.size());
  ASSERT_TRUE(bank);
  EXPECT_EQ(bank->randomFlags, 0x155);
  EXPECT_EQ(bank->patterns.size(), 32u);
  EXPECT_EQ(bank->patterns[4].name, "exported");
  double delaySync = -1;
  for (const auto& [id, value] : bank->params) {
    if (id == 16) delaySync = value;
    // (the reader takes parameter 1, the old wave switch, as wave 45)
    EXPECT_TRUE(id <= 28 || (id >= 34 && id <= 41) || id == 45) << id;
  }
  EXPECT_EQ(delaySync, 1.0);

  auto q = createInProcess();
  TarvexSynth& f = *objectOf(*q).getEngine();
  ASSERT_TRUE(f.importBankFile(path));
  EXPECT_FLOAT_EQ(f.getParameter(3), 0.375f);
  EXPECT_FLOAT_EQ(f.getParameter(35), 0.25f);
  EXPECT_FLOAT_EQ(f.getParameter(41), 0.5f);
  EXPECT_EQ(f.randomFlags, 0x155);
  EXPECT_EQ(f.bank->getPattern(4)->name, "exported");
}

// The editor's loads and pattern tools tell the host every value they
// change, each inside a gesture: the length ("Nb Step", 10) of every factory
// pattern file and of an imported pattern block, where the host held another
// length, and the sound "clear params" puts back. The host reads each value
// it was told at once.
TEST(Vst2EditorEdits, LoadsAndPatternToolsTellTheHostInsideGestures) {
  auto p = createInProcess();
  ASSERT_TRUE(p);
  Tarvex& t = objectOf(*p);
  auto stepsOf = [](float v) { return std::min(int32_t(64.0f * v), 63) + 1; };
  struct Case {
    std::string what;
    std::function<void()> act;
    int32_t id;
    int32_t steps;  // for id 10: the length told
  };
  std::vector<Case> cases;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(TVK3_BINARY_DIR) / "factory-patterns")) {
    const std::unique_ptr<PatternBlock> block = TarvexSynth::readPatternFile(entry.path().string());
    ASSERT_TRUE(block) << entry.path();
    const std::vector<uint8_t> request = makeFileImportRequest(-1, entry.path().string());
    cases.push_back({block->name, [&t, request] {
                       t.handleEditorMessage(Tarvex::kBinaryMessage, int64_t(request.size()), request.data(),
                                             "importtvk3file", 0.0f);
                     },
                     10, block->stepCount});
  }
  ASSERT_EQ(cases.size(), 6u);
  cases.push_back({"pattern block", [&t] {
                     PatternDataBlock block;
                     block.pattern = -1;
                     block.stepCount = 5;
                     block.setName("five");
                     t.handleEditorMessage(Tarvex::kBinaryMessage, sizeof block, &block, "PatternImport", 0.0f);
                   },
                   10, 5});
  cases.push_back({"clear params", [&t] { t.handleEditorMessage(Tarvex::kIntMessage, -1, nullptr, "clearparam", 0.0f); },
                   3, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The host holds another value than the one the action brings.
    p->setParameter(10, 1.0f);
    p->setParameter(3, 0.9f);
    p->clearCalls();
    c.act();
    std::map<int32_t, float> told;
    const std::vector<std::string> record = gestureRecord(*p, told);
    EXPECT_EQ(gestureFaults(record), std::vector<std::string>{}) << ::testing::PrintToString(record);
    ASSERT_TRUE(told.count(c.id)) << ::testing::PrintToString(record);
    if (c.id == 10) EXPECT_EQ(stepsOf(told[10]), c.steps);
    for (const auto& [id, value] : told) EXPECT_EQ(p->getParameter(id), value) << "index " << id;
  }
}

}  // namespace
}  // namespace tvk3::test
