// Reference renders: the engine as the processor drives it (512-frame stereo
// blocks, the start-up phrase playing from the song start) in a set of states
// covering every distortion type, every slot effect, the delay, lanes playing
// and three sample rates. Each render is compared against statistics taken
// from the engine before its inner loops were optimised:
//  - renders whose code is exact must match bit for bit (a hash of every
//    output sample) as well;
//  - renders that pass through an approximated function may deviate by at
//    most 1e-5 per sample. Mean, RMS and peak of every segment then move by
//    at most 1e-5 too, which is the tolerance used.
//
// Developer modes (environment):
//   TVK3_REFERENCE_PRINT=1     prints the table of reference statistics.
//   TVK3_REFERENCE_DUMP=DIR    writes every render as raw floats into DIR.
//   TVK3_REFERENCE_COMPARE=DIR compares every render sample by sample with
//                              the files in DIR and reports the peak
//                              difference.
#include "engine/tarvexsynth.h"
#include "platform/os/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kBlock = 512;
constexpr double kSeconds = 3.0;
constexpr int kSegments = 8;

struct Setting {
  int32_t id;
  double value;
};

struct RenderCase {
  const char* name;
  double rate;
  std::vector<Setting> settings;
  bool lanes;  // cut-off, env mod and an interpolated decay lane playing
  bool exact;  // no approximated function on the path
};

// One channel: per segment mean, RMS and peak.
struct ChannelStats {
  double mean[kSegments];
  double rms[kSegments];
  double peak[kSegments];
};

struct Reference {
  const char* name;
  uint64_t hash;
  ChannelStats left;
  ChannelStats right;
};

#include "tests/reference/reference_values.inc"

std::vector<Setting> distortion(int type) { return {{22, 1.0}, {23, type / 7.0}, {24, 0.7}, {25, 0.4}}; }
std::vector<Setting> slot(int type) { return {{101, type / 7.0}}; }
std::vector<Setting> costliest() {
  return {{22, 1.0}, {23, 1.0 / 7.0}, {101, 6.0 / 7.0}, {102, 1.0 / 7.0}, {103, 3.0 / 7.0}, {15, 1.0}, {17, 1.0}, {21, 0.25}};
}

const std::vector<RenderCase>& cases() {
  static const std::vector<RenderCase> list = {
      {"default", 44100.0, {}, false, true},
      {"distortion0", 44100.0, distortion(0), false, true},
      {"distortion1", 44100.0, distortion(1), false, true},
      {"distortion2", 44100.0, distortion(2), false, false},
      {"distortion3", 44100.0, distortion(3), false, true},
      {"distortion4", 44100.0, distortion(4), false, true},
      {"distortion5", 44100.0, distortion(5), false, true},
      {"distortion6", 44100.0, distortion(6), false, true},
      {"distortion7", 44100.0, distortion(7), false, true},
      {"slot1", 44100.0, slot(1), false, true},
      {"slot2", 44100.0, slot(2), false, true},
      {"slot3", 44100.0, slot(3), false, true},
      {"slot4", 44100.0, slot(4), false, true},
      {"slot5", 44100.0, slot(5), false, true},
      {"slot6", 44100.0, slot(6), false, true},
      {"slot7", 44100.0, slot(7), false, true},
      {"delay", 44100.0, {{15, 1.0}, {17, 1.0}}, false, true},
      {"lanes", 44100.0, {}, true, true},
      {"rate48k", 48000.0, {}, false, true},
      {"rate96k", 96000.0, {}, false, true},
      {"heaviest", 44100.0,
       {{22, 1.0}, {23, 2.0 / 7.0}, {101, 1.0 / 7.0}, {102, 2.0 / 7.0}, {103, 3.0 / 7.0}, {15, 1.0}}, false,
       false},
      {"heaviest96k", 96000.0,
       {{22, 1.0}, {23, 2.0 / 7.0}, {101, 1.0 / 7.0}, {102, 2.0 / 7.0}, {103, 3.0 / 7.0}, {15, 1.0}}, true,
       false},
      // Clip Inferno, 4BAND-FUZZ, REVERB, SYNTHVERB and the ping-pong delay
      // with its low-pass: the costliest chain.
      {"costliest", 44100.0, costliest(), false, true},
      {"costliest96k", 96000.0, costliest(), true, true},
  };
  return list;
}

// Lane k of the active set gets the step values f(step) and plays.
void fillLane(TarvexSynth& e, int lane, double (*f)(int), bool interpolate) {
  e.setParameter(47, lane / 14.0, false);
  for (int step = 0; step < 32; ++step) e.setLaneStepValue(step, f(step));
  if (interpolate) e.setSelectedLaneInterpolate(1.0);
}

struct Render {
  std::vector<float> left, right;
};

Render render(const RenderCase& c) {
  tvk3::os::Settings::useMemoryBackend();
  auto e = std::make_unique<TarvexSynth>();
  e->setup(c.rate, kBlock);
  for (const Setting& s : c.settings) e->setParameter(s.id, s.value, false);
  if (c.lanes) {
    fillLane(*e, 2, [](int s) { return (s % 8) / 8.0 + 0.05; }, false);       // cut-off
    fillLane(*e, 3, [](int s) { return s % 2 ? 0.9 : 0.2; }, false);          // env mod
    fillLane(*e, 1, [](int s) { return 0.3 + 0.02 * (s % 16); }, true);       // resonance
  }
  const int64_t total = static_cast<int64_t>(kSeconds * c.rate) / kBlock * kBlock;
  Render r;
  r.left.resize(static_cast<size_t>(total));
  r.right.resize(static_cast<size_t>(total));
  const double samplesPerBeat = c.rate * 60.0 / 120.0;
  for (int64_t pos = 0; pos < total; pos += kBlock) {
    TransportCopy& t = e->transport;
    t.playing = 1;
    t.contextPresent = 1;
    t.tempoValid = 1;
    t.musicPositionValid = 1;
    t.barPositionValid = 1;
    t.tempo = 120.0;
    t.sampleRate = c.rate;
    t.samplesPerBeat = samplesPerBeat;
    t.projectTimeSamples = pos;
    t.continuousTimeSamples = pos;
    t.musicPosition = static_cast<double>(pos) / samplesPerBeat;
    t.barPosition = std::floor(t.musicPosition / 4.0) * 4.0;
    float* ch[2] = {r.left.data() + pos, r.right.data() + pos};
    e->beginAudioBlock();
    e->processBlock(ch, kBlock);
    e->midiOutQueue.writeCount = 0;
  }
  tvk3::os::Settings::reset();
  return r;
}

uint64_t hashOf(const Render& r) {
  uint64_t h = 1469598103934665603ull;
  for (const std::vector<float>* ch : {&r.left, &r.right}) {
    for (float v : *ch) {
      uint32_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      for (int b = 0; b < 4; ++b) {
        h ^= (bits >> (8 * b)) & 0xffu;
        h *= 1099511628211ull;
      }
    }
  }
  return h;
}

ChannelStats statsOf(const std::vector<float>& x) {
  ChannelStats s{};
  const size_t n = x.size();
  for (int k = 0; k < kSegments; ++k) {
    const size_t a = n * k / kSegments, b = n * (k + 1) / kSegments;
    double sum = 0.0, sq = 0.0, peak = 0.0;
    for (size_t i = a; i < b; ++i) {
      sum += x[i];
      sq += static_cast<double>(x[i]) * x[i];
      peak = std::max(peak, static_cast<double>(std::fabs(x[i])));
    }
    s.mean[k] = sum / static_cast<double>(b - a);
    s.rms[k] = std::sqrt(sq / static_cast<double>(b - a));
    s.peak[k] = peak;
  }
  return s;
}

void printRow(const char* label, const double* v) {
  std::printf("   /*%s*/ {", label);
  for (int k = 0; k < kSegments; ++k) std::printf("%s%.10g", k ? ", " : "", v[k]);
  std::printf("},\n");
}

void printStats(const ChannelStats& s) {
  std::printf("  {\n");
  printRow("mean", s.mean);
  printRow("rms", s.rms);
  printRow("peak", s.peak);
  std::printf("  },\n");
}

const Reference* findReference(const std::string& name) {
  for (const Reference& r : kReferences)
    if (name == r.name) return &r;
  return nullptr;
}

void expectNear(const ChannelStats& got, const ChannelStats& want, double tol, const std::string& what) {
  for (int k = 0; k < kSegments; ++k) {
    EXPECT_NEAR(got.mean[k], want.mean[k], tol) << what << " mean, segment " << k;
    EXPECT_NEAR(got.rms[k], want.rms[k], tol) << what << " rms, segment " << k;
    EXPECT_NEAR(got.peak[k], want.peak[k], tol) << what << " peak, segment " << k;
  }
}

class ReferenceRender : public ::testing::TestWithParam<size_t> {};

TEST_P(ReferenceRender, MatchesTheReference) {
  const RenderCase& c = cases()[GetParam()];
  const Render r = render(c);
  const uint64_t hash = hashOf(r);
  const ChannelStats left = statsOf(r.left), right = statsOf(r.right);

  if (const char* dir = std::getenv("TVK3_REFERENCE_DUMP")) {
    std::ofstream f(std::string(dir) + "/" + c.name + ".f32", std::ios::binary);
    f.write(reinterpret_cast<const char*>(r.left.data()), static_cast<std::streamsize>(r.left.size() * 4));
    f.write(reinterpret_cast<const char*>(r.right.data()), static_cast<std::streamsize>(r.right.size() * 4));
  }
  if (const char* dir = std::getenv("TVK3_REFERENCE_COMPARE")) {
    std::ifstream f(std::string(dir) + "/" + c.name + ".f32", std::ios::binary);
    std::vector<float> old(r.left.size() * 2);
    f.read(reinterpret_cast<char*>(old.data()), static_cast<std::streamsize>(old.size() * 4));
    ASSERT_TRUE(f.good()) << "no dump for " << c.name;
    double peak = 0.0;
    size_t at = 0;
    for (size_t i = 0; i < old.size(); ++i) {
      const float v = i < r.left.size() ? r.left[i] : r.right[i - r.left.size()];
      const double d = std::fabs(static_cast<double>(v) - old[i]);
      if (d > peak) {
        peak = d;
        at = i;
      }
    }
    std::printf("%-12s peak difference %.3g (sample %zu)\n", c.name, peak, at);
    EXPECT_LE(peak, c.exact ? 0.0 : 1e-5) << c.name;
  }
  if (std::getenv("TVK3_REFERENCE_PRINT")) {
    std::printf(" {\"%s\", 0x%016llxull,\n", c.name, static_cast<unsigned long long>(hash));
    printStats(left);
    printStats(right);
    std::printf(" },\n");
    return;
  }

  const Reference* ref = findReference(c.name);
  ASSERT_NE(ref, nullptr) << "no reference statistics for " << c.name;
  // Statistics are printed with ten significant digits.
  const double printed = 1e-9;
  expectNear(left, ref->left, c.exact ? printed : 1e-5 + printed, std::string(c.name) + " left");
  expectNear(right, ref->right, c.exact ? printed : 1e-5 + printed, std::string(c.name) + " right");
  if (c.exact) { EXPECT_EQ(hash, ref->hash) << c.name << ": the output is no longer bit for bit the same"; }
}

INSTANTIATE_TEST_SUITE_P(Renders, ReferenceRender, ::testing::Range<size_t>(0, 24),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(cases()[info.param].name);
                         });

// The lanes case must actually move the sound, or it would not test lane
// playback.
TEST(ReferenceRenderCases, LanesChangeTheSound) {
  const Render plain = render(cases()[0]);
  const Render lanes = render(cases()[17]);
  ASSERT_EQ(std::string(cases()[17].name), "lanes");
  EXPECT_NE(hashOf(plain), hashOf(lanes));
}

}  // namespace
