// The VST3 bundle's Tvk3.so loaded by its VST2 entry through the VST2 test
// host: exports, identity, the parameters as the controller describes them,
// host notes and the sequencer, the chunk round trip, the render against the
// VST3 test host's, and Ardour's scanners on both sides of the module.
#include "support/plugin_fixture.h"
#include "platform/vst3/strings.h"
#include "tools/vst2host/vst2plugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <chrono>

namespace tvk3::test {
namespace {

using vst2host::HostOptions;
using vst2host::Vst2Plugin;

std::string modulePath() { return bundlePath() + "/Contents/x86_64-linux/Tvk3.so"; }

std::unique_ptr<Vst2Plugin> loadWrapped(const HostOptions& options = {}) {
  std::string error;
  auto p = Vst2Plugin::load(modulePath(), options, error);
  EXPECT_TRUE(p) << error;
  return p;
}

// Normalised value of a sync type (0 Host Sync, 1 Internal, 2 MIDI In, 3 Arp).
float syncTypeValue(int type) { return std::min(float(type) / 3.0f + 0.01f, 1.0f); }
constexpr int32_t kSyncTypeParam = 26;

std::vector<float> renderVst2(Vst2Plugin& p, int64_t frames) {
  std::vector<float> out;
  p.render(frames, [&](const float* l, const float* r, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      out.push_back(l[i]);
      out.push_back(r[i]);
    }
  });
  return out;
}

double rms(const std::vector<float>& v) {
  double sum = 0;
  for (float x : v) sum += double(x) * x;
  return v.empty() ? 0.0 : std::sqrt(sum / double(v.size()));
}

TEST(Vst2Wrap, ExportsAllEntriesAndRefusesAHostWithoutVersion) {
  void* handle = dlopen(modulePath().c_str(), RTLD_LOCAL | RTLD_LAZY);
  ASSERT_NE(handle, nullptr) << dlerror();
  for (const char* name : {"VSTPluginMain", "main", "MAIN", "GetPluginFactory", "ModuleEntry", "ModuleExit"})
    EXPECT_NE(dlsym(handle, name), nullptr) << name;
  auto mainEntry = reinterpret_cast<vst2::EntryProc>(dlsym(handle, "main"));
  EXPECT_EQ(mainEntry(reinterpret_cast<vst2::HostCallback>(uintptr_t(1))), nullptr);
  EXPECT_EQ(reinterpret_cast<vst2::EntryProc>(dlsym(handle, "VSTPluginMain"))(nullptr), nullptr);
  dlclose(handle);

  HostOptions noVersion;
  noVersion.version = 0;
  std::string error;
  EXPECT_EQ(Vst2Plugin::load(modulePath(), noVersion, error), nullptr);
}

TEST(Vst2Wrap, Identity) {
  auto p = loadWrapped();
  ASSERT_TRUE(p);
  ASSERT_FALSE(p->calls().empty());
  EXPECT_EQ(p->calls().front().opcode, vst2::audioMasterVersion);
  const vst2::AEffect* e = p->effect();
  EXPECT_EQ(e->magic, vst2::kEffectMagic);
  EXPECT_EQ(e->uniqueID, 0x74766B33);  // 'tvk3'
  EXPECT_EQ(e->numParams, 136);
  EXPECT_EQ(e->numInputs, 0);
  EXPECT_EQ(e->numOutputs, 2);
  EXPECT_EQ(e->flags & (vst2::kFlagsCanReplacing | vst2::kFlagsProgramChunks | vst2::kFlagsIsSynth),
            vst2::kFlagsCanReplacing | vst2::kFlagsProgramChunks | vst2::kFlagsIsSynth);
  p->dispatch(vst2::effOpen);
  EXPECT_EQ(p->effectName(), "Tvk3");
  EXPECT_EQ(p->vendorString(), "Sorvell");
  EXPECT_EQ(p->dispatch(vst2::effGetPlugCategory), vst2::kPlugCategSynth);
  EXPECT_EQ(p->canDo("receiveVstMidiEvent"), 1);
  EXPECT_EQ(p->canDo("sendVstMidiEvent"), 1);
  // The editor flag follows whether the controller makes a view.
  auto v3 = loadPlugin();
  ASSERT_TRUE(v3);
  IPlugView* view = v3->controller()->createView("editor");
  EXPECT_EQ((e->flags & vst2::kFlagsHasEditor) != 0, view != nullptr);
  vst2::ERect* rect = nullptr;
  EXPECT_EQ(p->dispatch(vst2::effEditGetRect, 0, 0, &rect), view ? 1 : 0);
  if (view) view->release();
}

// Every parameter's name, label and display text are the controller's, and a
// value set by the host is read back and shown.
TEST(Vst2Wrap, ParametersAreTheControllersParameters) {
  auto p = loadWrapped();
  auto v3 = loadPlugin();
  ASSERT_TRUE(p && v3);
  ASSERT_EQ(p->numParams(), 136);
  ASSERT_LE(v3->parameterCount(), p->numParams());
  IEditController* c = v3->controller();
  // The host's index of a parameter is its id.
  for (int32_t k = 0; k < v3->parameterCount(); ++k) {
    ParameterInfo info{};
    ASSERT_TRUE(v3->parameterInfo(k, info));
    ASSERT_LT(info.id, 136u);
    const int32_t i = int32_t(info.id);
    // As far as the ABI's 8-byte buffers hold them; the whole title comes
    // through the parameter properties.
    EXPECT_EQ(p->parameterName(i), toUtf8(info.title).substr(0, 7)) << i;
    EXPECT_EQ(p->parameterLabel(i), toUtf8(info.units).substr(0, 7)) << i;
    vst2::VstParameterProperties properties{};
    ASSERT_EQ(p->dispatch(vst2::effGetParameterProperties, i, 0, &properties), 1);
    EXPECT_EQ(std::string(properties.label), toUtf8(info.title).substr(0, 63)) << i;
    EXPECT_EQ(p->canBeAutomated(i), (info.flags & ParameterInfo::kCanAutomate) != 0) << i;
    for (float value : {0.0f, 0.37f, 1.0f}) {
      p->setParameter(i, value);
      c->setParamNormalized(info.id, value);
      EXPECT_NEAR(p->getParameter(i), c->getParamNormalized(info.id), 1e-6) << i;
      String128 shown{};
      c->getParamStringByValue(info.id, c->getParamNormalized(info.id), shown);
      EXPECT_EQ(p->parameterDisplay(i), toUtf8(shown).substr(0, 7)) << i << " at " << value;
    }
  }
  // Out of range: nothing, and no crash.
  EXPECT_EQ(p->parameterName(136), "");
  EXPECT_EQ(p->getParameter(-1), 0.0f);
}

TEST(Vst2Wrap, HostNotesSoundInMidiInMode) {
  auto p = loadWrapped();
  ASSERT_TRUE(p);
  p->transport().playing = false;
  p->start(48000, 512);
  p->setParameter(kSyncTypeParam, syncTypeValue(2));
  EXPECT_LT(rms(renderVst2(*p, 4096)), 1e-4);
  p->noteOn(10, 48, 100);
  EXPECT_GT(rms(renderVst2(*p, 24000)), 0.01);
  p->noteOff(0, 48);
  renderVst2(*p, 48000);
  EXPECT_LT(rms(renderVst2(*p, 4096)), 1e-3);
}

TEST(Vst2Wrap, SequencerSoundsAndSendsItsNotesToTheHost) {
  auto p = loadWrapped();
  ASSERT_TRUE(p);
  p->start(44100, 512);
  p->setParameter(kSyncTypeParam, syncTypeValue(0));
  EXPECT_GT(rms(renderVst2(*p, 88200)), 0.01);
  const auto& midi = p->midiOut();
  ASSERT_FALSE(midi.empty());
  EXPECT_TRUE(std::any_of(midi.begin(), midi.end(), [](const auto& m) { return (m.bytes[0] & 0xF0) == 0x90; }));
  for (const auto& m : midi) {
    EXPECT_TRUE((m.bytes[0] & 0xF0) == 0x90 || (m.bytes[0] & 0xF0) == 0x80);
    EXPECT_LT(m.bytes[1], 128);
    EXPECT_GE(m.deltaFrames, 0);
    EXPECT_LT(m.deltaFrames, 512);
  }
}

// Suspend and resume at another rate and block size keep it rendering.
TEST(Vst2Wrap, ResumeAtAnotherRateAndBlockSize) {
  auto p = loadWrapped();
  ASSERT_TRUE(p);
  p->start(44100, 512);
  p->setParameter(kSyncTypeParam, syncTypeValue(0));
  EXPECT_GT(rms(renderVst2(*p, 44100)), 0.01);
  p->suspend();
  p->dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 96000.0f);
  p->dispatch(vst2::effSetBlockSize, 0, 64);
  p->resume();
  std::vector<float> out;
  for (int i = 0; i < 1500; ++i) {
    p->processBlock(64);
    out.insert(out.end(), p->output(0), p->output(0) + 64);
  }
  EXPECT_GT(rms(out), 0.01);
}

TEST(Vst2Wrap, ChunkRoundTripGivesTheSameRender) {
  auto a = loadWrapped();
  ASSERT_TRUE(a);
  a->setParameter(3, 0.3f);
  a->setParameter(kSyncTypeParam, syncTypeValue(0));
  a->setParameter(0, 0.8f);
  const std::vector<uint8_t> chunk = a->getChunk();
  ASSERT_GT(chunk.size(), 8u);

  auto b = loadWrapped();
  ASSERT_TRUE(b);
  ASSERT_EQ(b->setChunk(chunk), 1);
  EXPECT_EQ(b->getChunk(), chunk);
  EXPECT_NEAR(b->getParameter(3), 0.3f, 1e-6);
  ASSERT_EQ(a->setChunk(chunk), 1);
  a->start(44100, 512);
  b->start(44100, 512);
  const auto ra = renderVst2(*a, 44100), rb = renderVst2(*b, 44100);
  EXPECT_GT(rms(ra), 0.01);
  EXPECT_EQ(ra, rb);

  // Bad chunks are refused and change nothing.
  std::vector<uint8_t> bad = {'W', '3', 'S', '2', 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3};
  EXPECT_EQ(b->setChunk(bad), 0);
  EXPECT_EQ(b->setChunk({1, 2, 3}), 0);
  EXPECT_EQ(b->dispatch(vst2::effSetChunk, 0, 0, nullptr), 0);
  EXPECT_NEAR(b->getParameter(3), 0.3f, 1e-6);
}

// A chunk of the VST2 build (Tvk3NKS.so, same unique id) loads here and
// the other way round: a host project keeps its sound across the two.
TEST(Vst2Wrap, ChunksAreTheVst2BuildsChunks) {
  std::string error;
  auto nks = Vst2Plugin::load(std::string(TVK3_BINARY_DIR) + "/Tvk3NKS.so", {}, error);
  ASSERT_TRUE(nks) << error;
  auto p = loadWrapped();
  ASSERT_TRUE(p);
  nks->setParameter(3, 0.3f);
  nks->setParameter(kSyncTypeParam, syncTypeValue(2));
  ASSERT_EQ(p->setChunk(nks->getChunk()), 1);
  EXPECT_NEAR(p->getParameter(3), 0.3f, 1e-6);
  EXPECT_NEAR(p->getParameter(kSyncTypeParam), syncTypeValue(2), 1e-6);
  p->setParameter(4, 0.7f);
  ASSERT_EQ(nks->setChunk(p->getChunk()), 1);
  EXPECT_NEAR(nks->getParameter(4), 0.7f, 1e-6);
  EXPECT_NEAR(nks->getParameter(3), 0.3f, 1e-6);
}

// The same notes through the VST2 entry and through the VST3 test host.
TEST(Vst2Wrap, RenderEqualsTheVst3HostsRender) {
  constexpr double kRate = 44100;
  constexpr int32_t kBlock = 512;
  constexpr int64_t kFrames = 44100;
  struct Note {
    int64_t at;
    int pitch;
    int velocity;  // 0: note off
  };
  const Note notes[] = {{600, 48, 100}, {9000, 48, 0}, {9100, 55, 64}, {20000, 60, 127}, {30000, 60, 0}};

  auto p = loadWrapped();
  ASSERT_TRUE(p);
  p->transport().playing = false;
  p->start(kRate, kBlock);
  p->setParameter(kSyncTypeParam, syncTypeValue(2));
  std::vector<float> v2;
  for (int64_t pos = 0; pos < kFrames; pos += kBlock) {
    for (const Note& n : notes)
      if (n.at >= pos && n.at < pos + kBlock) {
        if (n.velocity)
          p->noteOn(int32_t(n.at - pos), n.pitch, n.velocity);
        else
          p->noteOff(int32_t(n.at - pos), n.pitch);
      }
    p->processBlock(kBlock);
    v2.insert(v2.end(), p->output(0), p->output(0) + kBlock);
    v2.insert(v2.end(), p->output(1), p->output(1) + kBlock);
  }

  auto v3 = loadPlugin();
  ASSERT_TRUE(v3);
  v3->transport().playing = false;
  std::string error;
  ASSERT_TRUE(v3->startProcessing({kRate, kBlock}, error)) << error;
  v3->scheduleParameter(0, kSyncTypeParam, syncTypeValue(2));
  for (const Note& n : notes) {
    if (n.velocity)
      v3->scheduleNoteOn(n.at, int16(n.pitch), float(n.velocity) / 127.0f);
    else
      v3->scheduleNoteOff(n.at, int16(n.pitch));
  }
  std::vector<float> r3;
  for (int64_t pos = 0; pos < kFrames; pos += kBlock) {
    ASSERT_EQ(v3->processBlock(kBlock), kResultOk);
    r3.insert(r3.end(), v3->output(0), v3->output(0) + kBlock);
    r3.insert(r3.end(), v3->output(1), v3->output(1) + kBlock);
  }
  ASSERT_EQ(v2.size(), r3.size());
  EXPECT_GT(rms(v2), 0.01);
  double worst = 0;
  for (size_t i = 0; i < v2.size(); ++i) worst = std::max(worst, std::abs(double(v2[i]) - r3[i]));
  EXPECT_LE(worst, 1e-6);
}

// A parameter the host sets reaches the sound (not only the controller).
TEST(Vst2Wrap, HostParameterChangesReachTheProcessor) {
  auto p = loadWrapped();
  ASSERT_TRUE(p);
  p->start(44100, 512);
  p->setParameter(kSyncTypeParam, syncTypeValue(0));
  EXPECT_GT(rms(renderVst2(*p, 22050)), 0.01);
  p->setParameter(0, 0.0f);  // volume to -inf
  renderVst2(*p, 4096);
  EXPECT_LT(rms(renderVst2(*p, 4096)), 1e-4);
}

// A low key in MIDI-in mode chooses a pattern: the processor tells the
// controller on its timer (served by the host's idle calls), the controller
// performs the edit, and the host hears it as automation of the trigger.
TEST(Vst2Wrap, ControllerEditsReachTheHostAsAutomation) {
  constexpr int32_t kPatternTrigger = 14;
  auto p = loadWrapped();
  ASSERT_TRUE(p);
  p->transport().playing = false;
  p->start(44100, 512);
  p->setParameter(kSyncTypeParam, syncTypeValue(2));
  p->processBlock(512);
  p->noteOn(0, 5, 100);
  p->processBlock(512);
  for (int i = 0; i < 100 && p->automations().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    p->dispatch(vst2::effIdle);
  }
  ASSERT_FALSE(p->automations().empty());
  EXPECT_EQ(p->automations().front().first, kPatternTrigger);
  EXPECT_NEAR(p->automations().front().second, 5.0f / 31.0f, 1e-6);
  EXPECT_NEAR(p->getParameter(kPatternTrigger), 5.0f / 31.0f, 1e-6);
}

// Pitch bend drives its parameter through the controller's MIDI mapping;
// control changes do only while "MIDI Assign" is on.
TEST(Vst2Wrap, MidiControllersDriveTheirMappedParameters) {
  constexpr int32_t kPitchBendParam = 33;
  auto p = loadWrapped();
  ASSERT_TRUE(p);
  p->start(44100, 512);
  p->queueMidi(3, 0xE0, 0x00, 0x60);
  p->processBlock(512);
  p->dispatch(vst2::effIdle);
  EXPECT_NEAR(p->getParameter(kPitchBendParam), double(0x60 << 7) / 16383.0, 1e-6);
  const float cutoff = p->getParameter(3);
  for (int cc = 0; cc < 120; ++cc) p->queueMidi(0, 0xB0, uint8_t(cc), 127);
  p->processBlock(512);
  p->dispatch(vst2::effIdle);
  EXPECT_EQ(p->getParameter(3), cutoff);
}

std::string runCommand(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

// Ardour's VST2 scanner finds the instrument behind the VST3 module's VST2
// entry; its VST3 scanner still sees the VST3 classes.
TEST(Vst2Wrap, ArdourScannersSeeBothSides) {
#ifdef TVK3_SANITIZE
  GTEST_SKIP() << "a sanitizer build cannot be loaded into an uninstrumented host";
#endif
  const std::string dir = "/usr/lib/ardour7/";
  if (!std::filesystem::exists(dir + "ardour-vst-scanner")) GTEST_SKIP() << "Ardour 7 is not installed";
  const std::string home = scratchDir();
  const std::string env = "HOME=" + home + " XDG_CACHE_HOME=" + home + "/cache LD_LIBRARY_PATH=/usr/lib/ardour7 ";
  const std::string vst2 = runCommand(env + dir + "ardour-vst-scanner -v -f " + modulePath() + " 2>&1");
  EXPECT_NE(vst2.find("Tvk3"), std::string::npos) << vst2;
  EXPECT_EQ(vst2.find("rror"), std::string::npos) << vst2;
  const std::string vst3 = runCommand(env + dir + "ardour-vst3-scanner -v -f " + bundlePath() + " 2>&1");
  EXPECT_NE(vst3.find("Tvk3"), std::string::npos) << vst3;
  EXPECT_EQ(vst3.find("rror"), std::string::npos) << vst3;
}

}  // namespace
}  // namespace tvk3::test
