// The VST3 module's VST2 entry driven as hosts drive it: blocks of any
// length, an audio thread that renders back to back while the UI side moves
// parameters, saves and loads chunks and idles, the ABI's 8-byte text
// buffers, and a version-3 plug-in chunk that both VST2 builds take alike.
#include "banks/bank_fixtures.h"
#include "support/host_phases.h"
#include "support/plugin_fixture.h"
#include "support/vst2_drive.h"
#include "tools/vst2host/vst2plugin.h"
#include "support/real_time.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace tvk3::test {
namespace {

using vst2host::HostOptions;
using vst2host::SentMidi;
using vst2host::Vst2Plugin;

std::string wrappedPath() { return bundlePath() + "/Contents/x86_64-linux/Tvk3.so"; }
std::string nksPath() { return std::string(TVK3_BINARY_DIR) + "/Tvk3NKS.so"; }

std::unique_ptr<Vst2Plugin> load(const std::string& path) {
  std::string error;
  auto p = Vst2Plugin::load(path, {}, error);
  EXPECT_TRUE(p) << error;
  return p;
}

constexpr int32_t kSyncTypeParam = 26;
float syncTypeValue(int type) { return std::min(float(type) / 3.0f + 0.01f, 1.0f); }

struct Rendered {
  std::vector<float> audio;              // left and right, one after the other per block
  std::vector<std::array<int64_t, 4>> midi;  // absolute sample, status, data1, data2
};

// Two bars of the host-synced sequencer (and a host note in the middle), in
// host blocks of `frames` samples; the plug-in was told blocks of `announced`.
Rendered renderInBlocks(const std::string& path, int32_t announced, int32_t frames) {
  Rendered r;
  auto p = load(path);
  if (!p) return r;
  p->start(44100, announced);
  constexpr int64_t kTotal = 4 * 44100;
  for (int64_t pos = 0; pos < kTotal; pos += frames) {
    const int32_t n = int32_t(std::min<int64_t>(frames, kTotal - pos));
    if (pos <= 50000 && 50000 < pos + n) p->noteOn(int32_t(50000 - pos), 60, 100);
    p->processBlock(n);
    for (int32_t i = 0; i < n; ++i) {
      r.audio.push_back(p->output(0)[i]);
      r.audio.push_back(p->output(1)[i]);
    }
  }
  for (const SentMidi& m : p->midiOut())
    r.midi.push_back({m.blockStart + m.deltaFrames, m.bytes[0], m.bytes[1], m.bytes[2]});
  return r;
}

std::vector<std::array<int64_t, 4>> noteOns(const std::vector<std::array<int64_t, 4>>& midi) {
  std::vector<std::array<int64_t, 4>> out;
  for (const auto& m : midi)
    if ((m[1] & 0xF0) == 0x90 && m[3] > 0) out.push_back(m);
  return out;
}

// Blocks longer than announced are rendered as the announced blocks would
// be, every note out at its sample; blocks of 1 and 7 frames sound, finite,
// with every note, starting on the same samples.
TEST(Vst2WrapDrive, BlocksOfAnyLengthRenderLikeAnnouncedBlocks) {
  constexpr int32_t kAnnounced = 256;
  const Rendered reference = renderInBlocks(wrappedPath(), kAnnounced, kAnnounced);
  ASSERT_GT(reference.midi.size(), 8u);
  ASSERT_EQ(reference.audio.size(), size_t(2 * 4 * 44100));

  const Rendered longBlocks = renderInBlocks(wrappedPath(), kAnnounced, 4 * kAnnounced);
  EXPECT_EQ(longBlocks.audio, reference.audio);
  EXPECT_EQ(longBlocks.midi, reference.midi);

  for (int32_t frames : {1, 7}) {
    SCOPED_TRACE(frames);
    const Rendered small = renderInBlocks(wrappedPath(), kAnnounced, frames);
    ASSERT_EQ(small.audio.size(), reference.audio.size());
    double energy = 0;
    bool finite = true;
    for (float v : small.audio) {
      finite = finite && std::isfinite(v);
      energy += double(v) * v;
    }
    EXPECT_TRUE(finite);
    EXPECT_GT(energy, 1.0);
    // Every note starts on its sample (the sequencer ends a slid-over note
    // at the next block's start, so note-offs follow the block length).
    EXPECT_EQ(noteOns(small.midi), noteOns(reference.midi));
    EXPECT_EQ(small.midi.size(), reference.midi.size());
  }
}

// Blocks back to back on an audio thread (with host automation on it) while
// the UI side moves parameters, saves and loads chunks, reads texts and
// idles: no block goes silent, every sample is finite, the audio thread
// calls the host for nothing but its MIDI output and the time, and the host
// receives every note an instance left alone sends.
TEST(Vst2WrapDrive, AudioThreadKeepsSoundingWhileTheUiSideWorks) {
  auto p = load(wrappedPath());
  ASSERT_TRUE(p);
  p->start(44100, 256);
  p->setParameter(kSyncTypeParam, syncTypeValue(0));
  const std::vector<uint8_t> first = p->getChunk();
  ASSERT_FALSE(first.empty());
  const DriveResult r = driveWithAudioThread(
      *p, 256, driveSeconds(1.5),
      [&](long round) {
        p->setParameter(3, 0.4f + float(round % 50) / 100.0f);
        EXPECT_GE(p->getParameter(3), 0.0f);
        (void)p->parameterDisplay(int32_t(round % 40));
        p->dispatch(vst2::effIdle);
        if (round % 8 == 0) {
          const std::vector<uint8_t> chunk = p->getChunk();
          EXPECT_FALSE(chunk.empty());
          EXPECT_EQ(p->setChunk(round % 16 == 0 ? first : chunk), 1);
        }
      },
      [&](long block) { p->setParameter(5, float(block % 100) / 100.0f); });
  EXPECT_GT(r.blocks, 50);
  EXPECT_GT(r.uiRounds, 8);
  if (kTimingIsReal) {
    // Room for a loaded machine's hiccups (kHiccupSilentBlocks); a step
    // that keeps the engine from the blocks silences tens of them.
    EXPECT_LE(r.silent, kHiccupSilentBlocks) << "of " << r.blocks << " blocks";
  }
  EXPECT_TRUE(r.finite);
  EXPECT_TRUE(onlyAudioThreadCalls(r));

  auto alone = load(wrappedPath());
  ASSERT_TRUE(alone);
  alone->start(44100, 256);
  alone->setParameter(kSyncTypeParam, syncTypeValue(0));
  for (long i = 0; i < r.totalBlocks; ++i) alone->processBlock(256);
  EXPECT_GT(sentNotes(*alone).size(), 16u);
  // A block left silent holds the notes after it back a block: beyond the
  // hiccups allowed above, the notes are the undisturbed render's.
  if (kTimingIsReal) {
    EXPECT_EQ(notesDifferBeyondSilence(sentNotes(*p), sentNotes(*alone), r.silent, 256), "");
  }
}

// A host that automates from its audio thread reads back, right after each
// change, the value it set, while the idle calls bring the controller's
// values to what getParameter answers.
TEST(Vst2WrapDrive, GetParameterAnswersTheHostsLastChangeWhileIdling) {
  auto p = load(wrappedPath());
  ASSERT_TRUE(p);
  p->start(44100, 256);
  std::atomic<bool> done{false};
  std::atomic<long> idles{0};
  long stale = 0;
  std::thread automation([&] {
    for (int i = 0; i < 20000 || idles.load() < 200; ++i) {
      const float value = float(i % 101) / 100.0f;
      p->setParameter(3, value);
      if (p->getParameter(3) != value) ++stale;
    }
    done = true;
  });
  while (!done.load()) {
    p->dispatch(vst2::effIdle);
    ++idles;
  }
  automation.join();
  EXPECT_EQ(stale, 0);
}

// Names, units and value texts fit the ABI's 8-byte buffers in both VST2
// builds, for every index and one outside the table; the full name comes
// through the parameter properties.
TEST(Vst2WrapDrive, ParameterTextsFitTheAbiBuffers) {
  for (const std::string& path : {wrappedPath(), nksPath()}) {
    SCOPED_TRACE(path);
    auto p = load(path);
    ASSERT_TRUE(p);
    for (int32_t index = -1; index <= p->numParams(); ++index) {
      for (int32_t opcode : {vst2::effGetParamLabel, vst2::effGetParamDisplay, vst2::effGetParamName}) {
        char buffer[vst2::kMaxParamStrLen + 24];
        std::memset(buffer, 0x5A, sizeof buffer);
        p->dispatch(opcode, index, 0, buffer);
        for (size_t i = vst2::kMaxParamStrLen; i < sizeof buffer; ++i)
          ASSERT_EQ(buffer[i], 0x5A) << "opcode " << opcode << " index " << index << " wrote past 8 bytes";
      }
    }
    vst2::VstParameterProperties properties{};
    ASSERT_EQ(p->dispatch(vst2::effGetParameterProperties, 3, 0, &properties), 1);
    EXPECT_GT(std::strlen(properties.label), 0u);
    EXPECT_EQ(std::string(properties.label).substr(0, 7), p->parameterName(3).substr(0, 7));
  }
}

// A version-3 plug-in chunk (the payload of an NKS preset) restores the same
// render in the VST2 build and through the VST3 module's VST2 entry.
TEST(Vst2WrapDrive, AVersion3ChunkRestoresTheSameRenderInBothVst2Builds) {
  banktest::PluginChunk c;
  c.params.assign(30, 0.4f);
  c.params[0] = 0.8f;    // volume
  c.params[14] = 0.0f;   // pattern 0
  c.params[kSyncTypeParam] = syncTypeValue(0);
  banktest::ChunkRecord record{0, std::vector<banktest::ChunkStep>(16), "Chunk"};
  for (int i = 0; i < 16; ++i) record.steps[size_t(i)].note = int8_t(10 + i);
  c.records.push_back(record);
  const std::vector<uint8_t> chunk = banktest::bytesOf(c);

  std::vector<std::vector<float>> renders;
  for (const std::string& path : {nksPath(), wrappedPath()}) {
    SCOPED_TRACE(path);
    auto p = load(path);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->setChunk(chunk), 1);
    EXPECT_NEAR(p->getParameter(3), 0.4f, 1e-6);
    p->start(44100, 512);
    std::vector<float> out;
    p->render(44100, [&](const float* l, const float* r, int32_t n) {
      out.insert(out.end(), l, l + n);
      out.insert(out.end(), r, r + n);
    });
    renders.push_back(out);
  }
  double energy = 0;
  for (float v : renders[0]) energy += double(v) * v;
  EXPECT_GT(energy, 1.0);
  EXPECT_EQ(renders[0], renders[1]);
}

}  // namespace
}  // namespace tvk3::test
