// Decaying tails through the delay, the choruses and the flanger on their
// own, without the flush-to-zero mode the processor sets: the units flush
// tiny values themselves, so no output sample is ever subnormal and the
// delay's feedback loop falls silent instead of circulating a subnormal.
#include "engine/effects/chorusflanger.h"
#include "engine/effects/delay.h"
#include "platform/dsp/denormals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Process = std::function<void(float*, float*, int32_t)>;

struct TailCount {
  int64_t subnormal = 0;
  int64_t nonZeroAtEnd = 0;
};

// A tone whose level falls through the whole float range (into subnormals
// and on to 0) over its first 12 s, then `seconds` of silence; the last
// second must be silent.
TailCount runTail(const Process& process, double seconds) {
  constexpr int32_t kBlock = 512;
  const int64_t total = static_cast<int64_t>(seconds * 44100.0);
  std::vector<float> l(kBlock), r(kBlock);
  TailCount c;
  for (int64_t done = 0; done < total; done += kBlock) {
    for (int32_t i = 0; i < kBlock; ++i) {
      const double n = static_cast<double>(done + i);
      l[i] = r[i] = static_cast<float>(0.5 * std::sin(n * 0.05) * std::exp(-n / 4000.0));
    }
    process(l.data(), r.data(), kBlock);
    for (int32_t i = 0; i < kBlock; ++i) {
      for (float x : {l[i], r[i]}) {
        c.subnormal += std::fpclassify(x) == FP_SUBNORMAL;
        c.nonZeroAtEnd += done >= total - 44100 && x != 0.0f;
      }
    }
  }
  return c;
}

TEST(EffectTails, EndInZerosWithoutTheFlushMode) {
  auto delay = std::make_unique<Delay>();
  delay->setVolume(0.8f);
  delay->setFeedback(0.7f);
  delay->setFilter(0.5f);
  delay->setSampleRate(44100.0);
  delay->setOn(true);
  auto chorus4 = std::make_unique<Chorus4>();
  chorus4->init(44100);
  auto chorus3 = std::make_unique<Chorus3>();
  auto flanger = std::make_unique<Flanger>();

  const struct {
    const char* name;
    Process process;
    double seconds;
  } units[] = {
      {"delay", [&](float* l, float* r, int32_t n) { float* ch[2] = {l, r}; delay->process(ch, n, 2); }, 120.0},
      {"ST CHORUS", [&](float* l, float* r, int32_t n) { chorus4->process(l, r, n); }, 20.0},
      {"MONO CHORUS", [&](float* l, float* r, int32_t n) { chorus3->process(l, r, n); }, 20.0},
      {"FLANGER", [&](float* l, float* r, int32_t n) { flanger->process(l, r, n); }, 20.0},
  };
  for (const auto& u : units) {
    SCOPED_TRACE(u.name);
    const TailCount c = runTail(u.process, u.seconds);
    EXPECT_EQ(c.subnormal, 0);
    EXPECT_EQ(c.nonZeroAtEnd, 0);
  }
}

// The processor's flush mode holds inside the scope and is undone after it.
TEST(EffectTails, FlushModeLastsForItsScope) {
  volatile float tiny = 1e-30f;
  volatile float scale = 1e-10f;
  EXPECT_EQ(std::fpclassify(tiny * scale), FP_SUBNORMAL);
  {
    const tvk3::dsp::ScopedFlushDenormals flush;
#if defined(__x86_64__) || defined(__aarch64__)
    EXPECT_EQ(tiny * scale, 0.0f);
#endif
  }
  EXPECT_EQ(std::fpclassify(tiny * scale), FP_SUBNORMAL);
}

}  // namespace
