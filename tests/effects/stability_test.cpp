// Every effect, set up as the engine does at 11,025 and 44,100 Hz, survives
// ten seconds of full-scale noise with default, maximum and minimum settings
// and stays finite and bounded; on a mono bus (left and right the same
// buffer) each unit gives what its right output gives for equal inputs; and
// the REVERB stays bounded over twenty minutes.
#include "engine/effects/chorusflanger.h"
#include "engine/effects/delay.h"
#include "engine/effects/quadrafuzz.h"
#include "engine/effects/reverbs.h"
#include "fx_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Process = std::function<void(float* left, float* right, int32_t count)>;

// Builds a unit for a rate with every parameter at `p` (or at its default
// when p < 0) and returns its per-block call as the engine's rack makes it.
using Factory = std::function<Process(double rate, double p)>;

double pick(double p, double def) { return p < 0.0 ? def : p; }

struct Unit {
  std::string name;
  Factory make;
};

std::vector<Unit> units() {
  std::vector<Unit> u;
  u.push_back({"Reverb3", [](double rate, double p) -> Process {
                 auto r = std::make_shared<Reverb3>();
                 r->setup(rate);
                 r->setDry(pick(p, 1.0));
                 r->setWet(pick(p, 0.5));
                 r->setSize(pick(p, 0.66));
                 r->setLowCut(pick(p, 0.85));
                 r->setHighCut(pick(p, 0.15));
                 r->clear();
                 return [r](float* l, float* rr, int32_t n) { r->process(l, rr, n); };
               }});
  u.push_back({"Reverb2", [](double rate, double p) -> Process {
                 auto r = std::make_shared<Reverb2>();
                 r->setSampleRate(static_cast<int32_t>(rate));
                 r->setDry(pick(p, 1.0));
                 r->setWet(pick(p, 0.5));
                 r->setSize(pick(p, 0.9765625));
                 r->setFilter(pick(p, 0.68));
                 r->clear();
                 return [r](float* l, float* rr, int32_t n) { r->process(l, rr, n); };
               }});
  u.push_back({"Reverb1", [](double, double p) -> Process {
                 auto r = std::make_shared<Reverb1>();
                 r->mute();
                 r->setDry(pick(p, 0.5));
                 r->setWet(pick(p, 0.2));
                 r->setRoomSize(pick(p, 0.5));
                 r->setDamping(pick(p, 0.5));
                 return [r](float* l, float* rr, int32_t n) { r->process(l, rr, n); };
               }});
  u.push_back({"Chorus4", [](double rate, double p) -> Process {
                 auto c = std::make_shared<Chorus4>();
                 c->setLevel(pick(p, 0.7));
                 c->setDelay(pick(p, 0.4));
                 c->setRate(pick(p, 0.3));
                 c->setDepth(pick(p, 0.12));
                 c->setSpread(pick(p, 0.0));
                 c->init(static_cast<int32_t>(rate));
                 return [c](float* l, float* rr, int32_t n) { c->process(l, rr, n); };
               }});
  u.push_back({"Chorus3", [](double rate, double) -> Process {
                 auto c = std::make_shared<Chorus3>();
                 c->setSampleRate(rate);
                 c->setSampleRate(rate);
                 c->clear();
                 return [c](float* l, float* rr, int32_t n) { c->process(l, rr, n); };
               }});
  u.push_back({"Flanger", [](double rate, double p) -> Process {
                 auto f = std::make_shared<Flanger>();
                 f->setup(rate);
                 f->setDryWet(pick(p, 0.47));
                 f->setDelay(pick(p, 0.1));
                 f->setRate(pick(p, 0.2));
                 f->setDepth(pick(p, 0.9));
                 f->setFeedback(pick(p, 0.75));
                 return [f](float* l, float* rr, int32_t n) { f->process(l, rr, n); };
               }});
  u.push_back({"Quadrafuzz", [](double, double p) -> Process {
                 auto q = std::make_shared<Quadrafuzz>();
                 const double def[4] = {0.6, 0.6, 0.4, 0.6};
                 for (int b = 0; b < 4; ++b) q->setDrive(b, pick(p, def[b]));
                 return [q](float* l, float* rr, int32_t n) {
                   q->process8x(l, n);
                   if (rr != l) std::copy(l, l + n, rr);
                 };
               }});
  // The delay in each filter mode, feedback at the given value.
  for (double filter : {0.5, 0.1, 0.9}) {
    u.push_back({"Delay filter " + std::to_string(filter), [filter](double rate, double p) -> Process {
                   auto d = std::make_shared<Delay>();
                   d->setSampleRate(rate);
                   d->setTempo(120.0, rate);
                   d->setSynced(pick(p, 1.0) >= 0.5);
                   d->setPingPong(pick(p, 0.0) >= 0.5);
                   d->setTime(static_cast<float>(pick(p, 0.5)));
                   d->setVolume(static_cast<float>(pick(p, 0.3)));
                   d->setFeedback(static_cast<float>(pick(p, 0.3)));
                   d->setFilter(static_cast<float>(filter));
                   d->setOn(true);
                   return [d](float* l, float* rr, int32_t n) {
                     float* ch[2] = {l, rr};
                     d->process(ch, n, 2);
                   };
                 }});
  }
  return u;
}

struct RunResult {
  bool finite = true;
  float peak = 0.0f;
};

RunResult runNoise(const Process& process, double rate, double seconds) {
  const int32_t frames = static_cast<int32_t>(rate * seconds);
  std::vector<float> l(512), r(512);
  fxtest::Noise noise(99);
  RunResult res;
  for (int32_t done = 0; done < frames; done += 512) {
    const int32_t n = std::min(512, frames - done);
    noise.fill(l.data(), n);
    noise.fill(r.data(), n);
    process(l.data(), r.data(), n);
    for (int32_t i = 0; i < n; ++i) {
      if (!std::isfinite(l[i]) || !std::isfinite(r[i])) res.finite = false;
      res.peak = std::max({res.peak, std::fabs(l[i]), std::fabs(r[i])});
    }
  }
  return res;
}

}  // namespace

class EffectStability : public ::testing::TestWithParam<double> {};

TEST_P(EffectStability, TenSecondsOfFullScaleNoise) {
  const double rate = GetParam();
  for (const Unit& u : units()) {
    for (double p : {-1.0, 1.0, 0.0}) {
      SCOPED_TRACE(u.name + " p=" + std::to_string(p));
      const RunResult res = runNoise(u.make(rate, p), rate, 10.0);
      EXPECT_TRUE(res.finite);
      EXPECT_LT(res.peak, 100.0f);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, EffectStability, ::testing::Values(11025.0, 44100.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return "hz" + std::to_string(static_cast<int>(info.param));
                         });

// On a mono bus both pointers are the same buffer: the result must be what
// the right output gives for equal left and right inputs (each unit reads
// both inputs before it writes).
TEST(EffectMonoBus, AliasedPointersMatchEqualInputs) {
  for (const Unit& u : units()) {
    SCOPED_TRACE(u.name);
    Process mono = u.make(44100.0, -1.0);
    Process stereo = u.make(44100.0, -1.0);
    fxtest::Noise noise(7);
    std::vector<float> m(512), l(512), r(512);
    for (int block = 0; block < 200; ++block) {
      noise.fill(m.data(), 512);
      l = m;
      r = m;
      mono(m.data(), m.data(), 512);
      stereo(l.data(), r.data(), 512);
      ASSERT_EQ(m, r) << "block " << block;
    }
  }
}

// The delay's own mono path (one channel) hears the left line only, like the
// left output of a stereo delay without ping-pong.
TEST(EffectMonoBus, DelayMonoPathMatchesTheLeftOutput) {
  auto a = std::make_unique<Delay>();
  auto b = std::make_unique<Delay>();
  for (Delay* d : {a.get(), b.get()}) {
    d->setTime(0.1f);
    d->setVolume(0.7f);
    d->setFeedback(0.6f);
    d->setFilter(0.3f);
    d->setOn(true);
  }
  fxtest::Noise noise(3);
  std::vector<float> m(512), l(512), r(512);
  for (int block = 0; block < 200; ++block) {
    noise.fill(m.data(), 512);
    l = m;
    r = m;
    float* mc[1] = {m.data()};
    float* sc[2] = {l.data(), r.data()};
    a->process(mc, 512, 1);
    b->process(sc, 512, 2);
    ASSERT_EQ(m, l) << "block " << block;
  }
}

// Twenty minutes of full-scale noise through the REVERB at 44.1 kHz: the
// modulation stays within its range (so the combs never sweep through their
// lines) and the output stays finite and bounded.
TEST(Reverb3Endurance, TwentyMinutesStayBounded) {
  auto r = std::make_unique<Reverb3>();
  r->setSize(1.0);  // the longest tail
  r->setWet(1.0);
  const double rate = 44100.0;
  const int64_t frames = static_cast<int64_t>(20 * 60 * rate);
  std::vector<float> l(4096), rr(4096);
  fxtest::Noise noise(5);
  float peak = 0.0f;
  bool finite = true;
  double lfoMin = 1.0, lfoMax = 0.0;
  for (int64_t done = 0; done < frames; done += 4096) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(4096, frames - done));
    noise.fill(l.data(), n);
    std::copy(l.begin(), l.begin() + n, rr.begin());
    r->process(l.data(), rr.data(), n);
    float blockPeak = 0.0f;
    for (int32_t i = 0; i < n; ++i) blockPeak = std::max({blockPeak, std::fabs(l[i]), std::fabs(rr[i])});
    if (!std::isfinite(blockPeak)) finite = false;
    peak = std::max(peak, blockPeak);
    for (int c = 0; c < 8; ++c) {
      lfoMin = std::min(lfoMin, r->lfoOutput(c));
      lfoMax = std::max(lfoMax, r->lfoOutput(c));
    }
  }
  EXPECT_TRUE(finite);
  EXPECT_LT(peak, 50.0f);
  EXPECT_GE(lfoMin, -1e-3);
  EXPECT_LE(lfoMax, 1.0 + 1e-3);
}
