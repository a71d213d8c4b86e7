// The NKS host extension of Tvk3NKS.so through the VST2 test host: the
// vendor-specific queries and their answers, and the pushes the shared 20 ms
// timer makes to the host callback (page map, key switches, set-up complete,
// pattern selection), in order, for every instance.
#include "vst2/nkspagemap.h"
#include "vst2_fixture.h"

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace tvk3::test {
namespace {

constexpr int32_t opcode(char a, char b, int32_t sub) { return int32_t(uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16) | sub; }

constexpr const char* kNksCanDo = "NIMKPIVendorSpecificCallbacks";

HostOptions nksHost() {
  HostOptions o;
  o.canDo.insert(kNksCanDo);
  return o;
}

// One push the plug-in made: its "KI" sub-code, byte count and payload.
struct Push {
  int32_t subCode = 0;
  intptr_t value = 0;
  std::vector<uint8_t> payload;
  bool operator==(const Push&) const = default;
};

std::vector<Push> pushesOf(const Vst2Plugin& p) {
  std::vector<Push> out;
  for (const auto& c : p.calls()) {
    if (c.opcode != vst2::audioMasterVendorSpecific) continue;
    EXPECT_EQ(uint32_t(c.index) >> 16, 0x4B49u) << "a push outside \"KI\"";
    EXPECT_EQ(c.opt, 0.0f);
    out.push_back({c.index & 0xFFFF, c.value, c.payload});
  }
  return out;
}

// The host's idle calls drive the module's shared timer: idles until `done`
// (at most 2 s), or for `ms` when no condition is given.
bool idleUntil(Vst2Plugin& p, const std::function<bool()>& done, int ms = 2000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    p.dispatch(vst2::effIdle);
    if (done && done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return !done;
}

// Idles until the selection of pattern `index` went out (32 selection pushes
// after the last clearCalls).
bool idleUntilSelection(Vst2Plugin& p) {
  return idleUntil(p, [&] {
    int n = 0;
    for (const Push& push : pushesOf(p)) n += push.subCode == 0x13;
    return n >= 32;
  });
}

std::unique_ptr<Vst2Plugin> startNks(const HostOptions& options = nksHost()) {
  auto p = loadVst2(options);
  if (!p) return p;
  p->start(44100.0, 512);
  int32_t reply = -1;
  EXPECT_EQ(p->dispatch(vst2::effVendorSpecific, opcode('N', 'I', 32), 0, &reply), 1);
  EXPECT_EQ(reply, 1);
  return p;
}

Push push(int32_t subCode, std::vector<uint8_t> payload) {
  return {subCode, intptr_t(payload.size()), std::move(payload)};
}

Push keyName(int key) {
  std::vector<uint8_t> payload(130, 0);
  payload[0] = uint8_t(key);
  const std::string name = "Pattern " + std::to_string(key + 1);
  std::copy(name.begin(), name.end(), payload.begin() + 1);
  return push(0x15, payload);
}

std::vector<Push> selectionPushes(int selected) {
  std::vector<Push> out;
  for (int j = 0; j < 32; ++j) out.push_back(push(0x13, {uint8_t(j), uint8_t(j == selected)}));
  return out;
}

TEST(Nks, QueriesAnswerAsTheExtensionDefines) {
  auto p = loadVst2();
  ASSERT_TRUE(p);
  struct Case {
    int32_t opcode;
    intptr_t value;
    bool withPointer;
    intptr_t answer;
    std::vector<uint8_t> written;  // the first bytes at the pointer afterwards
  } cases[] = {
      {opcode('N', 'I', 12), 0, true, 1, {3, 0, 0, 0}},
      {opcode('N', 'I', 13), 0, true, 1, {0, 0, 0, 0}},
      {opcode('N', 'I', 12), 0, false, 0, {}},
      {opcode('N', 'I', 13), 0, false, 0, {}},
      {opcode('N', 'I', 32), 0, false, 0, {}},
      {opcode('N', 'I', 14), 0, true, 0, {0xEE, 0xEE, 0xEE, 0xEE}},
      {opcode('N', 'i', 12), 0, true, 1, {4, 0, 0, 0, 0}},
      {opcode('N', 'i', 13), 0, true, 1, {4, 0, 0, 0, 1}},
      {opcode('N', 'i', 32), 0, true, 1, {4, 0, 0, 0, 1}},
      {opcode('N', 'i', 12), 0, false, 1, {}},
      {opcode('N', 'i', 32), 0, false, 1, {}},
      {opcode('N', 'i', 31), 0, true, 0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {opcode('n', 'i', 13), 3, true, 0, {}},
      {opcode('n', 'i', 13), 4, false, 0, {}},
      {opcode('n', 'i', 12), 4, true, 0, {}},
      {opcode('K', 'I', 0x22), 0, true, 0, {0xEE}},
      {opcode('n', 'I', 12), 0, true, 0, {0xEE}},
      {12, 0, true, 0, {0xEE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.opcode << " value " << c.value);
    uint8_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    EXPECT_EQ(p->dispatch(vst2::effVendorSpecific, c.opcode, c.value, c.withPointer ? buffer : nullptr), c.answer);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + c.written.size()), c.written);
    // Nothing beyond the reply is touched.
    EXPECT_EQ(buffer[8], 0xEE);
  }
}

TEST(Nks, ViewAndVersionQueriesWriteToStandardOutput) {
  auto p = loadVst2();
  ASSERT_TRUE(p);
  struct Case {
    int32_t sub;
    int32_t arg;
    const char* line;
  } cases[] = {
      {13, 2, "Set the plugin to compact view\n"},
      {13, 1, "Set the plugin to big view\n"},
      {13, 0, "Set the plugin to not embedded view\n"},
      {13, 7, "Set the plugin to not embedded view\n"},
      {32, 3, "Current nks version of the host is: 3\n"},
  };
  for (const Case& c : cases) {
    int32_t arg = c.arg;
    testing::internal::CaptureStdout();
    const intptr_t answer = p->dispatch(vst2::effVendorSpecific, opcode('n', 'i', c.sub), 4, &arg);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(answer, 1);
  }
}

// The page map's bytes, read by an independent MessagePack reader (Debian's
// python3-msgpack): four pages of eight slots with the ids, names and
// sections, every item in its shortest form, 994 bytes.
TEST(Nks, PageMapDecodesToFourPagesOfEightSlots) {
  auto p = startNks();
  ASSERT_TRUE(p);
  ASSERT_TRUE(idleUntil(*p, [&] { return !pushesOf(*p).empty(); }));
  const std::vector<Push> pushes = pushesOf(*p);
  ASSERT_EQ(pushes.front().subCode, 0x22);
  const Push& map = pushes.front();
  ASSERT_EQ(map.value, 994);
  ASSERT_EQ(map.payload.size(), 994u);
  EXPECT_TRUE(std::equal(map.payload.begin(), map.payload.end(), nks::NksPageMap.begin()));

  const std::string file = scratchDir() + "/pagemap.msgpack";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(map.payload.data()), 994);
  std::string python;
  for (const char* candidate : {"/usr/bin/python3", "python3"}) {
    const std::string probe = std::string(candidate) + " -c 'import msgpack' 2>/dev/null";
    if (std::system(probe.c_str()) == 0) {
      python = candidate;
      break;
    }
  }
  ASSERT_FALSE(python.empty()) << "no python3 with msgpack (Debian package python3-msgpack)";
  const std::string command = python + " " + TVK3_SOURCE_DIR + "/tests/vst2/nks_pagemap.py " + file + " 2>&1";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << out;
  }

  const std::string empty = "autoname=true vflag=false";
  auto slot = [](bool autoname, int id, const char* name, const char* section = nullptr) {
    std::string s = std::string("autoname=") + (autoname ? "true" : "false") + " id=" + std::to_string(id) +
                    " name=\"" + name + "\"";
    if (section) s += std::string(" section=\"") + section + "\"";
    return s + " vflag=false";
  };
  const std::vector<std::vector<std::string>> pages = {
      {slot(true, 3, "CutOff", "Synthesis"), slot(true, 4, "Resonance"), slot(true, 5, "Env Mod"),
       slot(true, 6, "Decay"), slot(true, 1, "Waveform"), slot(true, 2, "Tuning"), slot(true, 0, "Volume"), empty},
      {slot(true, 7, "Accent", "Seq Params"), slot(true, 8, "Gate"), slot(true, 9, "Groove"), empty, empty, empty,
       empty, empty},
      {slot(false, 22, "On/Off", "Distortion"), slot(false, 24, "Amount"), slot(false, 25, "Para 2"),
       slot(false, 23, "Type"), empty, empty, empty, empty},
      {slot(false, 15, "On/Off", "Delay"), slot(false, 19, "Volume"), slot(false, 18, "Time"),
       slot(false, 20, "Feedback"), slot(false, 21, "Filter"), slot(false, 17, "Ping Pong"), slot(false, 16, "Sync"),
       empty},
  };
  std::string expected = "length 994\ncanonical True\nkeys ni8\n";
  for (size_t pg = 0; pg < pages.size(); ++pg)
    for (size_t s = 0; s < pages[pg].size(); ++s)
      expected += std::to_string(pg + 1) + " " + std::to_string(s + 1) + " " + pages[pg][s] + "\n";
  EXPECT_EQ(out, expected);
}

// The first tick after "NI" 32: page map, the 32 pattern keys (switch,
// colour, name, key by key), the unused keys 32..35 and 96..127 switched off
// and greyed, set-up complete; then the pattern selection.
TEST(Nks, SetUpPushesArriveInOrder) {
  auto p = startNks();
  ASSERT_TRUE(p);
  p->setParameter(16, 0.1f);
  EXPECT_EQ(p->parameterDisplay(16), "Off");  // before the set-up: threshold 0.5
  ASSERT_TRUE(idleUntilSelection(*p));

  std::vector<Push> expected;
  expected.push_back({0x22, 994, std::vector<uint8_t>(nks::NksPageMap.begin(), nks::NksPageMap.end())});
  const uint8_t colours[4] = {0, 1, 10, 6};
  for (int key = 0; key < 32; ++key) {
    expected.push_back(push(0x1B, {uint8_t(key), 1}));
    expected.push_back(push(0x14, {uint8_t(key), colours[key / 8]}));
    expected.push_back(keyName(key));
  }
  for (int key : {32, 33, 34, 35}) {
    expected.push_back(push(0x1B, {uint8_t(key), 0}));
    expected.push_back(push(0x14, {uint8_t(key), 17}));
  }
  for (int key = 96; key < 128; ++key) {
    expected.push_back(push(0x1B, {uint8_t(key), 0}));
    expected.push_back(push(0x14, {uint8_t(key), 17}));
  }
  expected.push_back(push(0x16, {1}));
  for (const Push& s : selectionPushes(0)) expected.push_back(s);

  const std::vector<Push> pushes = pushesOf(*p);
  ASSERT_EQ(pushes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(pushes[i], expected[i]) << "push " << i;
  // Spot checks in the protocol's own words.
  EXPECT_STREQ(reinterpret_cast<const char*>(pushes[3].payload.data() + 1), "Pattern 1");
  EXPECT_STREQ(reinterpret_cast<const char*>(pushes[96].payload.data() + 1), "Pattern 32");

  // In NKS mode the delay sync is on from 0.0625.
  EXPECT_EQ(p->parameterDisplay(16), "On");
}

// Without "NI" 32 only the selection goes out; the set-up runs on the first
// tick after it, once.
TEST(Nks, SetUpRunsOnceAfterNksModeGoesOn) {
  auto p = loadVst2(nksHost());
  ASSERT_TRUE(p);
  p->start(44100.0, 512);
  EXPECT_EQ(p->dispatch(vst2::effVendorSpecific, opcode('N', 'I', 32), 0, nullptr), 0);
  ASSERT_TRUE(idleUntilSelection(*p));
  idleUntil(*p, nullptr, 100);
  EXPECT_EQ(pushesOf(*p), selectionPushes(0));
  p->setParameter(16, 0.1f);
  EXPECT_EQ(p->parameterDisplay(16), "Off");

  p->clearCalls();
  int32_t reply = 0;
  ASSERT_EQ(p->dispatch(vst2::effVendorSpecific, opcode('N', 'I', 32), 0, &reply), 1);
  ASSERT_TRUE(idleUntil(*p, [&] {
    const auto pushes = pushesOf(*p);
    return !pushes.empty() && pushes.back().subCode == 0x16;
  }));
  idleUntil(*p, nullptr, 100);
  const std::vector<Push> setUp = pushesOf(*p);
  ASSERT_EQ(setUp.size(), 1u + 32 * 3 + 36 * 2 + 1);  // no selection: it did not change
  EXPECT_EQ(setUp.front().subCode, 0x22);
  EXPECT_EQ(p->parameterDisplay(16), "On");

  p->clearCalls();
  idleUntil(*p, nullptr, 100);
  EXPECT_TRUE(pushesOf(*p).empty());
}

// Parameter 14 from pattern 3 to pattern 7 pushes 32 selections, the eighth
// selected; an unchanged value pushes nothing. Every index reads back as the
// pattern the value k / 31 selects.
TEST(Nks, PatternSelectionFollowsThePatternTrigger) {
  auto p = startNks();
  ASSERT_TRUE(p);
  ASSERT_TRUE(idleUntilSelection(*p));
  for (int k : {3, 7}) {
    p->clearCalls();
    p->setParameter(14, float(k / 31.0));
    ASSERT_TRUE(idleUntilSelection(*p)) << k;
    EXPECT_EQ(pushesOf(*p), selectionPushes(k));
  }
  EXPECT_EQ(pushesOf(*p)[7].payload, (std::vector<uint8_t>{7, 1}));
  p->clearCalls();
  p->setParameter(14, float(7 / 31.0));
  idleUntil(*p, nullptr, 100);
  EXPECT_TRUE(pushesOf(*p).empty());

  for (int k = 31; k >= 0; --k) {
    if (k == 7) continue;
    p->clearCalls();
    p->setParameter(14, float(k / 31.0));
    ASSERT_TRUE(idleUntilSelection(*p)) << k;
    EXPECT_EQ(pushesOf(*p), selectionPushes(k)) << k;
  }
}

// A host that does not take the callbacks gets no pushes; the set-up still
// counts as done and is not repeated when the host later takes them.
TEST(Nks, HostWithoutTheCallbacksGetsNoPushes) {
  auto p = startNks(HostOptions{});
  ASSERT_TRUE(p);
  ASSERT_TRUE(idleUntil(*p, [&] {
    for (const auto& c : p->calls())
      if (c.opcode == vst2::audioMasterCanDo && c.text == kNksCanDo) return true;
    return false;
  }));
  idleUntil(*p, nullptr, 100);
  EXPECT_EQ(p->callCount(vst2::audioMasterVendorSpecific), 0);
  p->setParameter(16, 0.1f);
  EXPECT_EQ(p->parameterDisplay(16), "On");

  p->options().canDo.insert(kNksCanDo);
  p->clearCalls();
  idleUntil(*p, nullptr, 100);
  EXPECT_EQ(p->callCount(vst2::audioMasterVendorSpecific), 0);
  p->setParameter(14, float(5 / 31.0));
  ASSERT_TRUE(idleUntilSelection(*p));
  EXPECT_EQ(pushesOf(*p), selectionPushes(5));
}

// One timer serves every instance: idle calls through one of them set up both.
TEST(Nks, TheSharedTimerServesEveryInstance) {
  auto a = startNks();
  auto b = startNks();
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(idleUntil(*a, [&] { return pushesOf(*b).size() >= 1u + 32 * 3 + 36 * 2 + 1 + 32; }));
  EXPECT_EQ(pushesOf(*b).front().subCode, 0x22);
  EXPECT_EQ(pushesOf(*a).size(), pushesOf(*b).size());
}

// In NKS mode a change of the distortion type or of the delay sync switch,
// from the host or from a MIDI controller (CC 108 drives the sync switch),
// asks the host to refresh its display: from the UI side's next idle, never
// from the thread that set it. Outside NKS mode it does not.
TEST(Nks, NksParameterChangesUpdateTheHostDisplayFromTheUiSide) {
  auto p = loadVst2(nksHost());
  ASSERT_TRUE(p);
  p->start(44100.0, 512);
  auto displays = [&] { return p->callCount(vst2::audioMasterUpdateDisplay); };
  p->setParameter(23, 3.0f / 7.0f);
  idleUntil(*p, nullptr, 60);
  EXPECT_EQ(displays(), 0);
  int32_t reply = 0;
  ASSERT_EQ(p->dispatch(vst2::effVendorSpecific, opcode('N', 'I', 32), 0, &reply), 1);
  ASSERT_TRUE(idleUntil(*p, nullptr, 60));  // the NKS set-up: threshold 0.0625
  const int32_t before = displays();

  p->setParameter(23, 5.0f / 7.0f);
  EXPECT_EQ(displays(), before) << "asked for at once, on the caller's thread";
  ASSERT_TRUE(idleUntil(*p, [&] { return displays() == before + 1; }));
  p->setParameter(23, 5.0f / 7.0f);
  p->setParameter(22, 1.0f);
  idleUntil(*p, nullptr, 60);
  EXPECT_EQ(displays(), before + 1);

  // CC 108 on the audio thread's block, with MIDI assignment on.
  p->setParameter(40, 1.0f);
  p->setParameter(16, 0.0f);
  p->processBlock(512);
  idleUntil(*p, nullptr, 60);
  p->clearCalls();
  p->queueMidi(0, 0xB0, 108, 127);
  p->processBlock(512);
  EXPECT_EQ(displays(), 0);
  EXPECT_EQ(p->callCount(vst2::audioMasterAutomate), 0) << "the host is told from the UI side";
  ASSERT_TRUE(idleUntil(*p, [&] { return displays() == 1; }));
  ASSERT_TRUE(idleUntil(*p, [&] { return p->callCount(vst2::audioMasterAutomate) >= 1; }));
  EXPECT_EQ(p->automations().back().first, 16);
  EXPECT_NEAR(p->getParameter(16), 1.0f, 1e-6);
  // The controller's edit is a gesture of its own for the host: begin, edit, end.
  std::vector<int32_t> gesture;
  for (const vst2host::HostCall& c : p->calls())
    if (c.index == 16 && (c.opcode == vst2::audioMasterBeginEdit || c.opcode == vst2::audioMasterAutomate ||
                          c.opcode == vst2::audioMasterEndEdit))
      gesture.push_back(c.opcode);
  EXPECT_EQ(gesture, (std::vector<int32_t>{vst2::audioMasterBeginEdit, vst2::audioMasterAutomate,
                                           vst2::audioMasterEndEdit}));
}

}  // namespace
}  // namespace tvk3::test
