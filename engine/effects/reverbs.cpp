#include "engine/effects/reverbs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

constexpr double kTwoPi = 6.283185307179586;

// x modulo n, into 0..n−1 for any sign of x.
inline int32_t wrap(int64_t x, int32_t n) {
  int64_t r = x % n;
  if (r < 0) r += n;
  return static_cast<int32_t>(r);
}

// The same for an x that is usually within one period below 0..n−1.
inline int32_t wrapNear(int32_t x, int32_t n) {
  if (x < 0) x += n;
  return x >= 0 && x < n ? x : wrap(x, n);
}

// Truncation toward zero, held inside ±2^30 (NaN gives 0).
inline int32_t truncClamped(double x) {
  if (!(x == x)) return 0;
  return static_cast<int32_t>(std::clamp(x, -1073741824.0, 1073741824.0));
}

// The parameter curve shared by the REVERB gains and cutoffs.
inline double curve20(double p) { return (std::pow(20.0, p) - 1.0) / 19.0; }

// Smallest m ≥ n with no divisor in 2..√m (0 and 1 count as such), held at 3
// at least so that no line is too short for its taps.
int32_t nextPrime(int32_t n) {
  int32_t m = std::max(n, 3);
  for (;; ++m) {
    bool prime = true;
    for (int32_t d = 2; static_cast<int64_t>(d) * d <= m; ++d) {
      if (m % d == 0) {
        prime = false;
        break;
      }
    }
    if (prime) return m;
  }
}

int32_t msToPrime(double ms, double rate) {
  return nextPrime(truncClamped(ms * rate / 1000.0));
}

// The C runtime's one-parameter generator used by the REVERB: state × 16807
// (mod 2^32), the lower 31 bits over 2^31.
inline double nextUniform(uint32_t& seed) {
  seed *= 16807u;
  return static_cast<double>(seed & 0x7fffffffu) / 2147483648.0;
}

}  // namespace

// ================================================================== Reverb3

double Reverb3::RandomLfo::step() {
  if (phase >= 1.0) {
    slope = -1.0 / (22188 + static_cast<int32_t>(nextUniform(seed) * 22768));
  } else if (phase <= 0.0) {
    slope = 1.0 / (22188 + static_cast<int32_t>(nextUniform(seed) * 22768));
  }
  phase += slope;
  // One-pole smoothing with unity gain, so the output stays within the
  // phase's 0..1 range.
  output = (phase + 5000.0 * output) / 5001.0;
  return output;
}

void Reverb3::Section::setCutoff(double v, double ratio) {
  if (v == cutoff) return;
  cutoff = v;
  const double f = (v * ratio) * (v * ratio);
  k = 3.6 * f - 1.6 * f * f - 1.0;
  p = (k + 1.0) * 0.5;
}

double Reverb3::Section::step(double in) {
  const double na = (in + in1) * p - k * a;
  const double nb = (na + a1) * p - k * b;
  in1 = in;
  a = na;
  a1 = na;
  b = nb;
  return nb;
}

Reverb3::Reverb3() : wetTarget_(curve20(0.5)) { setup(44100.0); }

void Reverb3::setup(double rate) {
  if (!(rate > 0.0) || !std::isfinite(rate)) rate = 44100.0;
  rate_ = rate;
  ratio_ = std::min(1.0, 44100.0 / rate);
  smoothA_ = static_cast<float>(std::exp(-kTwoPi / (rate * 0.03)));
  smoothB_ = 1.0f - smoothA_;

  double len[9];
  for (int k = 0; k < 9; ++k) len[k] = 82.0 / std::pow(2.0, (8.0 - k) / 9.0);
  // Line lengths: the eight combs, then the ten all-passes.
  size_t lengths[18];
  for (int i = 0; i < 4; ++i) {
    const double leftMs = len[i] * (i % 2 == 0 ? 1.008 : 1.0);
    const double rightMs = len[i] * (i % 2 == 1 ? 1.008 : 1.0);
    lengths[i] = static_cast<size_t>(msToPrime(leftMs, rate));
    lengths[4 + i] = static_cast<size_t>(msToPrime(rightMs, rate));
  }
  for (int i = 3; i <= 7; ++i) {
    lengths[8 + i - 3] = static_cast<size_t>(msToPrime(len[i] * 0.105, rate));
    lengths[8 + 5 + i - 3] = static_cast<size_t>(msToPrime(len[i] * 0.1, rate));
  }
  // All of them fresh zeros in one block, each comb twice.
  size_t total = 0;
  for (int k = 0; k < 18; ++k) total += k < 8 ? 2 * lengths[k] : lengths[k];
  lines_.reset(total);
  float* at = lines_.data();
  for (int c = 0; c < 8; ++c) {
    combs_[c] = CombLine{};
    combs_[c].line = std::span<float>(at, lengths[c]);
    at += 2 * lengths[c];
  }
  for (int a = 0; a < 10; ++a) {
    allPasses_[a] = AllPass{};
    allPasses_[a].line = std::span<float>(at, lengths[8 + a]);
    at += lengths[8 + a];
  }
  preDelay_ = 0.0f;
  for (Section& s : sections_) s = Section{};
  applySettings();
}

void Reverb3::applySettings() {
  size_ = 0.99 * (1.0 - (std::pow(20.0, 1.0 - sizeSetting_) - 1.0) / 19.0);
  lowCut_ = curve20(lowCutSetting_);
  highCut_ = curve20(highCutSetting_);
  sections_[0].setCutoff(lowCut_, ratio_);
  sections_[1].setCutoff(highCut_, ratio_);
}

void Reverb3::clear() {
  preDelay_ = 0.0f;
  for (Section& s : sections_) s.clear();
  lines_.clear();
  for (CombLine& c : combs_) c.previous = 0.0f;
}

void Reverb3::setDry(double p) { dryTarget_ = curve20(p); }
void Reverb3::setWet(double p) { wetTarget_ = curve20(p); }
void Reverb3::setSize(double p) {
  sizeSetting_ = p;
  applySettings();
}
void Reverb3::setLowCut(double p) {
  lowCutSetting_ = p;
  applySettings();
}
void Reverb3::setHighCut(double p) {
  highCutSetting_ = p;
  applySettings();
}

double Reverb3::lfoOutput(int comb) const { return combs_[comb].lfo.output; }
int32_t Reverb3::combLength(int comb) const { return static_cast<int32_t>(combs_[comb].line.size()); }
int32_t Reverb3::allPassLength(int stage) const {
  return static_cast<int32_t>(allPasses_[stage].line.size());
}

void Reverb3::processSample(float& left, float& right) {
  lines_.markWritten();
  const float dry = drySmooth_ = smoothA_ * drySmooth_ + smoothB_ * static_cast<float>(dryTarget_);
  const float wet = wetSmooth_ = smoothA_ * wetSmooth_ + smoothB_ * static_cast<float>(wetTarget_);
  const float noise = static_cast<float>(nextUniform(noiseSeed_) * 1e-9);
  const float inL = left + noise;
  const float inR = right + noise;

  // A one-sample pre-delay, then the band-limiting sections.
  const double x = preDelay_;
  preDelay_ = (inL + inR) * 0.25f;
  const double y1 = sections_[0].step(x);
  const double y2 = sections_[1].step(y1);
  const float m = static_cast<float>(y1 - y2);

  const double feedback = 0.954 * size_;
  float sum[2] = {0.0f, 0.0f};
  for (int c = 0; c < 8; ++c) {
    CombLine& comb = combs_[c];
    const int32_t n = static_cast<int32_t>(comb.line.size());
    const double d = 0.012 * comb.lfo.step() + feedback;
    const double D = (n - 2) * d + 1.0;
    int32_t j = static_cast<int32_t>(D);
    if (j > D) --j;  // floor
    const double phi = 1.0 - (D - j);
    const float* line = comb.line.data();
    const float out = static_cast<float>(line[wrapNear(comb.w - j - 1, n)] +
                                         phi * (line[wrapNear(comb.w - j, n)] - comb.previous));
    comb.previous = out;
    comb.line[comb.w] = comb.line.data()[comb.w + n] = static_cast<float>(m + feedback * out);
    if (++comb.w >= n) comb.w = 0;
    // Signs +, −, +, − within each side.
    sum[c / 4] += (c % 2 == 0) ? out : -out;
  }

  for (int side = 0; side < 2; ++side) {
    float v = sum[side];
    for (int s = 0; s < 5; ++s) {
      AllPass& ap = allPasses_[side * 5 + s];
      const float b = ap.line[ap.i];
      ap.line[ap.i] = v + 0.68f * b;
      v = b - 0.68f * ap.line[ap.i];
      if (++ap.i >= static_cast<int32_t>(ap.line.size())) ap.i = 0;
    }
    sum[side] = v;
  }

  const float c1 = static_cast<float>((width_ / 2.0 + 0.5) * wet);
  const float c2 = static_cast<float>((1.0 - width_) / 2.0 * wet);
  left = c1 * sum[0] + c2 * sum[1] + dry * inL;
  right = c1 * sum[1] + c2 * sum[0] + dry * inR;
}

void Reverb3::process(float* left, float* right, int32_t count) {
  // processSample over a piece at a time, line by line: each comb and
  // all-pass runs through the piece with its state in registers. Every value
  // is computed as processSample computes it, and the combs are summed in the
  // same order.
  lines_.markWritten();
  constexpr int32_t kPieceLength = 128;
  float dry[kPieceLength], wet[kPieceLength], inL[kPieceLength], inR[kPieceLength], m[kPieceLength];
  float sum[2][kPieceLength];
  for (int32_t start = 0; start < count; start += kPieceLength) {
    const int32_t len = std::min(kPieceLength, count - start);
    for (int32_t i = 0; i < len; ++i) {
      dry[i] = drySmooth_ = smoothA_ * drySmooth_ + smoothB_ * static_cast<float>(dryTarget_);
      wet[i] = wetSmooth_ = smoothA_ * wetSmooth_ + smoothB_ * static_cast<float>(wetTarget_);
      const float noise = static_cast<float>(nextUniform(noiseSeed_) * 1e-9);
      inL[i] = left[start + i] + noise;
      inR[i] = right[start + i] + noise;
      const double x = preDelay_;
      preDelay_ = (inL[i] + inR[i]) * 0.25f;
      const double y1 = sections_[0].step(x);
      const double y2 = sections_[1].step(y1);
      m[i] = static_cast<float>(y1 - y2);
    }

    const double feedback = 0.954 * size_;
    // Comb c adds its output to its side's sum with the sign +, −, +, −; the
    // first comb of a side starts the sum from 0.
    auto runComb = [&](int c, auto first, auto add) {
      CombLine& comb = combs_[c];
      float* line = comb.line.data();
      const int32_t n = static_cast<int32_t>(comb.line.size());
      RandomLfo lfo = comb.lfo;
      int32_t w = comb.w;
      float previous = comb.previous;
      float* acc = sum[c / 4];
      // D > 0 for every setting (the LFO stays within 0..1 but for a step
      // below 0, the feedback is not negative), so truncation is the floor;
      // j < n, so w − j − 1 + n reads within the line and its copy (a state
      // off that range wraps in full). Pieces end where the write index wraps.
      for (int32_t i = 0; i < len;) {
        const int32_t end = i + std::min(len - i, n - w);
        for (; i < end; ++i, ++w) {
          const double d = 0.012 * lfo.step() + feedback;
          const double D = (n - 2) * d + 1.0;
          const int32_t j = static_cast<int32_t>(D);
          const double phi = 1.0 - (D - j);
          int32_t r = w - j - 1 + n;
          if (static_cast<uint32_t>(r) >= static_cast<uint32_t>(2 * n - 1)) r = wrap(static_cast<int64_t>(w) - j - 1, n);
          const float out = static_cast<float>(line[r] + phi * (line[r + 1] - previous));
          previous = out;
          line[w] = line[w + n] = static_cast<float>(m[i] + feedback * out);
          const float signedOut = decltype(add)::value ? out : -out;
          if constexpr (decltype(first)::value)
            acc[i] = 0.0f + signedOut;
          else
            acc[i] += signedOut;
        }
        if (w >= n) w = 0;
      }
      comb.lfo = lfo;
      comb.w = w;
      comb.previous = previous;
    };
    using Yes = std::true_type;
    using No = std::false_type;
    for (int side = 0; side < 2; ++side) {
      runComb(4 * side, Yes{}, Yes{});
      runComb(4 * side + 1, No{}, No{});
      runComb(4 * side + 2, No{}, Yes{});
      runComb(4 * side + 3, No{}, No{});
    }

    for (int side = 0; side < 2; ++side) {
      float* v = sum[side];
      for (int st = 0; st < 5; ++st) {
        AllPass& ap = allPasses_[side * 5 + st];
        float* line = ap.line.data();
        const int32_t n = static_cast<int32_t>(ap.line.size());
        int32_t idx = ap.i;
        for (int32_t i = 0; i < len;) {
          const int32_t end = i + std::min(len - i, n - idx);
          for (; i < end; ++i, ++idx) {
            const float b = line[idx];
            line[idx] = v[i] + 0.68f * b;
            v[i] = b - 0.68f * line[idx];
          }
          if (idx >= n) idx = 0;
        }
        ap.i = idx;
      }
    }

    for (int32_t i = 0; i < len; ++i) {
      const float c1 = static_cast<float>((width_ / 2.0 + 0.5) * wet[i]);
      const float c2 = static_cast<float>((1.0 - width_) / 2.0 * wet[i]);
      left[start + i] = c1 * sum[0][i] + c2 * sum[1][i] + dry[i] * inL[i];
      right[start + i] = c1 * sum[1][i] + c2 * sum[0][i] + dry[i] * inR[i];
    }
  }
}

// ================================================================== Reverb2

CCombFilter::~CCombFilter() = default;
CAllPass::~CAllPass() = default;
CLowpass::~CLowpass() = default;

void CAllPass::clear() {
  left.clear();
  right.clear();
  lastLeft = lastRight = 0.0f;
}

Reverb2::Reverb2() { setSampleRate(44100); }

Reverb2::~Reverb2() = default;

void Reverb2::setSampleRate(int32_t rate) {
  if (rate <= 0) rate = 44100;
  rate_ = rate;
  ratio_ = rate / 44100.0;
  const float a = static_cast<float>(std::exp(-kTwoPi / (rate * 0.04)));
  for (Smoother* s : {&dry_, &wet_, &gain_}) {
    s->a = a;
    s->b = 1.0f - a;
  }

  // Sizes are whole multiples of 256 samples, at least 256.
  auto roundSize = [](int64_t n) { return static_cast<int32_t>(std::max<int64_t>(256, (n / 256) * 256)); };
  echo_.size = roundSize(static_cast<int64_t>(0.75 * rate) + 3);
  echo_.left.reset(static_cast<size_t>(echo_.size));
  echo_.right.reset(static_cast<size_t>(echo_.size));
  echo_.write = echo_.tapLeft = echo_.tapRight = 0;
  for (int32_t k = 0; k < kStages; ++k) {
    CAllPass& s = stages_[k];
    s.size = roundSize(static_cast<int64_t>(ratio_ * 640.0 * (k + 1) + k * k) + 3);
    s.left.reset(static_cast<size_t>(s.size));
    s.right.reset(static_cast<size_t>(s.size));
    s.write = s.readLeft = s.readRight = 0;
    s.lastLeft = s.lastRight = 0.0f;
  }
  for (CLowpass& lp : lowpass_) lp.state = 0.0;
  for (int32_t i = 0; i < kSettings; ++i) setParameter(i, settings_[i]);
}

void Reverb2::clear() {
  echo_.left.clear();
  echo_.right.clear();
  for (CAllPass& s : stages_) s.clear();
  for (CLowpass& lp : lowpass_) lp.state = 0.0;
}

void Reverb2::prepare() {
  echo_.left.prepare();
  echo_.right.prepare();
  for (CAllPass& s : stages_) {
    s.left.prepare();
    s.right.prepare();
  }
}

int32_t Reverb2::parameter(int32_t index) const {
  return index >= 0 && index < kSettings ? settings_[index] : 0;
}

void Reverb2::setParameter(int32_t index, int32_t value) {
  if (index < 0 || index >= kSettings) return;
  if (index == 7) value = std::clamp(value, 0, kStages);
  settings_[index] = value;
  switch (index) {
    case 0:
    case 1: {
      const int64_t left = std::min<int64_t>(echo_.size, truncClamped(settings_[0] * ratio_));
      const int64_t right = std::min<int64_t>(echo_.size, truncClamped(settings_[1] * ratio_));
      echo_.tapLeft = wrap(echo_.write - left, echo_.size);
      echo_.tapRight = wrap(echo_.tapLeft - right, echo_.size);
      break;
    }
    case 2:
      setDelay(value);
      break;
    case 4: {
      const double c = value / 22050.0 * 44100.0 / rate_;
      // Above 1 the one-pole overshoots (rings, or diverges past 2).
      lowpass_[0].target = lowpass_[1].target = std::clamp(c, 0.01, 1.0);
      break;
    }
    case 7:
      for (int32_t k = active_; k < value; ++k) stages_[k].clear();
      active_ = value;
      break;
    default:
      break;  // 3, 5 and 6 are read through their smoothers
  }
}

void Reverb2::setDelay(int32_t spacing) {
  const int64_t x = truncClamped(spacing * ratio_);
  for (int32_t k = 0; k < kStages; ++k) {
    CAllPass& s = stages_[k];
    const int64_t d = std::min<int64_t>(s.size, (k + 1) * x + k * k);
    s.readLeft = wrap(s.write - d, s.size);
    s.readRight = wrap(s.readLeft - std::min<int64_t>(s.size, static_cast<int64_t>(1.3 * k)), s.size);
  }
}

namespace {
// An integer setting from a normalised value; −1 (only from values outside
// 0..1) means "not passed".
inline void passSetting(Reverb2& r, int32_t index, double x) {
  const int32_t v = truncClamped(x);
  if (v != -1) r.setParameter(index, v);
}
}  // namespace

void Reverb2::setDry(double p) { passSetting(*this, 5, 256.0f * static_cast<float>(p)); }
void Reverb2::setWet(double p) { passSetting(*this, 6, 256.0f * static_cast<float>(p)); }
void Reverb2::setSize(double p) {
  passSetting(*this, 3, static_cast<float>(1023.0f * static_cast<float>(p)) * 0.992 + 1.0);
}
void Reverb2::setFilter(double p) { passSetting(*this, 4, (1.0 - p) * 22049.0 + 1.0); }

void Reverb2::process(float* left, float* right, int32_t count) {
  // In pieces, stage by stage: each all-pass runs through the piece with its
  // indices in registers. Every value is computed as in a sample-by-sample
  // loop.
  echo_.left.markWritten();
  echo_.right.markWritten();
  for (int32_t k = 0; k < active_; ++k) {
    stages_[k].left.markWritten();
    stages_[k].right.markWritten();
  }
  constexpr int32_t kPieceLength = 128;
  float h[kPieceLength], l[kPieceLength], c[kPieceLength];
  float dry[kPieceLength], wet[kPieceLength];
  const int32_t size = echo_.size;
  float* echoL = echo_.left.data();
  float* echoR = echo_.right.data();
  // The smoothers in locals: the line stores cannot then touch them.
  Smoother drySmoother = dry_, wetSmoother = wet_, gainSmoother = gain_;
  const float dryTarget = static_cast<float>(settings_[5]);
  const float wetTarget = static_cast<float>(settings_[6]);
  const float gainTarget = static_cast<float>(settings_[3]);
  for (int32_t start = 0; start < count; start += kPieceLength) {
    const int32_t n = std::min(kPieceLength, count - start);
    const float* inL = left + start;
    const float* inR = right + start;
    for (int32_t i = 0; i < n; ++i) {
      dry[i] = drySmoother.step(dryTarget);
      wet[i] = wetSmoother.step(wetTarget);
      const float g = gainSmoother.step(gainTarget);
      c[i] = g * 0.0009765f;

      echoL[echo_.write] = inL[i];
      echoR[echo_.write] = inR[i];
      if (++echo_.write >= size) echo_.write = 0;
      if (++echo_.tapLeft >= size) echo_.tapLeft = 0;
      if (++echo_.tapRight >= size) echo_.tapRight = 0;
      h[i] = echoL[echo_.tapLeft];
      l[i] = echoR[echo_.tapRight];
    }

    for (int32_t k = 0; k < active_; ++k) {
      CAllPass& s = stages_[k];
      float* sl = s.left.data();
      float* sr = s.right.data();
      const int32_t ss = s.size;
      int32_t w = s.write, rl = s.readLeft, rr = s.readRight;
      for (int32_t i = 0; i < n;) {
        // Up to the first index's wrap without wrap tests.
        const int32_t end = i + std::min({n - i, ss - w, ss - rl, ss - rr});
        for (; i < end; ++i, ++w, ++rl, ++rr) {
          const float t = sl[rl] - c[i] * h[i];
          sl[w] = h[i] + c[i] * t;
          const float v = sr[rr] - c[i] * l[i];
          sr[w] = l[i] + c[i] * v;
          h[i] = t;
          l[i] = v;
        }
        if (w >= ss) w = 0;
        if (rl >= ss) rl = 0;
        if (rr >= ss) rr = 0;
      }
      s.write = w;
      s.readLeft = rl;
      s.readRight = rr;
      if (n > 0) {
        s.lastLeft = h[n - 1];
        s.lastRight = l[n - 1];
      }
    }

    for (int32_t i = 0; i < n; ++i) {
      const float yL = lowpass_[0].step(h[i]);
      const float yR = lowpass_[1].step(l[i]);
      const float dl = inL[i];
      const float dr = inR[i];
      left[start + i] = wet[i] / 256.0f * yL + dry[i] / 256.0f * dl;
      right[start + i] = wet[i] / 256.0f * yR + dry[i] / 256.0f * dr;
    }
  }
  dry_ = drySmoother;
  wet_ = wetSmoother;
  gain_ = gainSmoother;
}

// ================================================================== Reverb1

namespace {
constexpr int32_t kCombLengths[2][Reverb1::kCombs] = {
    {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617},
    {1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640}};
constexpr int32_t kAllPassLengths[2][Reverb1::kAllPasses] = {{556, 441, 341, 225},
                                                             {579, 464, 364, 248}};

// Flushes a value whose exponent bits are all zero (zero or denormal) to 0.
inline float undenormalise(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & 0x7f800000u) == 0 ? 0.0f : x;
}
}  // namespace

Reverb1::Reverb1() {
  // Every line fresh zeros in one block.
  size_t total = 0;
  for (int side = 0; side < 2; ++side) {
    for (int c = 0; c < kCombs; ++c) total += kCombLengths[side][c];
    for (int a = 0; a < kAllPasses; ++a) total += kAllPassLengths[side][a];
  }
  lines_.reset(total);
  float* at = lines_.data();
  for (int side = 0; side < 2; ++side) {
    for (int c = 0; c < kCombs; ++c) {
      combs_[side][c].line = std::span<float>(at, kCombLengths[side][c]);
      at += kCombLengths[side][c];
    }
    for (int a = 0; a < kAllPasses; ++a) {
      allPasses_[side][a].line = std::span<float>(at, kAllPassLengths[side][a]);
      at += kAllPassLengths[side][a];
    }
  }
  update();
}

void Reverb1::mute() {
  lines_.clear();
  for (auto& side : combs_)
    for (Comb& c : side) c.store = 0.0f;
}

void Reverb1::update() {
  wet1_ = wet_ * (width_ / 2.0f + 0.5f);
  wet2_ = wet_ * ((1.0f - width_) / 2.0f);
  feedback_ = roomSize_;
  damp1_ = damping_;
  damp2_ = 1.0f - damping_;
}

void Reverb1::setDry(double p) { dry_ = 2.0f * static_cast<float>(0.5 * p); }
void Reverb1::setWet(double p) {
  wet_ = 3.0f * static_cast<float>(p * 0.33333334f);
  update();
}
void Reverb1::setRoomSize(double p) {
  roomSize_ = 0.28f * static_cast<float>(p) + 0.7f;
  update();
}
void Reverb1::setDamping(double p) {
  damping_ = 0.4f * static_cast<float>(p);
  update();
}

void Reverb1::process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                      int32_t count) {
  // In pieces, comb by comb and all-pass by all-pass: each line runs through
  // the piece with its state in registers. Every value is computed as in a
  // sample-by-sample loop, and the combs are summed in the same order.
  lines_.markWritten();
  constexpr int32_t kPieceLength = 128;
  float input[kPieceLength];
  float acc[2][kPieceLength];
  for (int32_t start = 0; start < count; start += kPieceLength) {
    const int32_t n = std::min(kPieceLength, count - start);
    for (int32_t i = 0; i < n; ++i) input[i] = (inLeft[start + i] + inRight[start + i]) * gain_;
    for (int side = 0; side < 2; ++side) {
      float* a = acc[side];
      // Four combs at a time, each sample's outputs added in comb order (the
      // first four to 0), up to the first line's end without wrap tests.
      const float d1 = damp1_, d2 = damp2_, fb = feedback_;
      for (int32_t q = 0; q < kCombs; q += 4) {
        Comb* quad = &combs_[side][q];
        float* line[4];
        int32_t size[4], idx[4];
        float store[4];
        for (int k = 0; k < 4; ++k) {
          line[k] = quad[k].line.data();
          size[k] = static_cast<int32_t>(quad[k].line.size());
          idx[k] = quad[k].i;
          store[k] = quad[k].store;
        }
        for (int32_t i = 0; i < n;) {
          int32_t end = n;
          for (int k = 0; k < 4; ++k) end = std::min(end, i + size[k] - idx[k]);
          for (; i < end; ++i) {
            float sum = q == 0 ? 0.0f : a[i];
            for (int k = 0; k < 4; ++k) {
              const float y = line[k][idx[k]];
              store[k] = undenormalise(y * d2 + store[k] * d1);
              line[k][idx[k]] = input[i] + store[k] * fb;
              sum += y;
              ++idx[k];
            }
            a[i] = sum;
          }
          for (int k = 0; k < 4; ++k)
            if (idx[k] >= size[k]) idx[k] = 0;
        }
        for (int k = 0; k < 4; ++k) {
          quad[k].i = idx[k];
          quad[k].store = store[k];
        }
      }
      for (AllPass& ap : allPasses_[side]) {
        float* line = ap.line.data();
        const int32_t size = static_cast<int32_t>(ap.line.size());
        int32_t idx = ap.i;
        for (int32_t i = 0; i < n;) {
          const int32_t end = i + std::min(n - i, size - idx);
          for (; i < end; ++i, ++idx) {
            const float b = line[idx];
            const float y = b - a[i];
            line[idx] = a[i] + b * 0.5f;
            a[i] = y;
          }
          if (idx >= size) idx = 0;
        }
        ap.i = idx;
      }
    }
    for (int32_t i = 0; i < n; ++i) {
      // Both inputs are read before either output is written (in place).
      const float inL = inLeft[start + i];
      const float inR = inRight[start + i];
      const float l = acc[0][i] * wet1_ + acc[1][i] * wet2_ + inL * dry_;
      const float r = acc[1][i] * wet1_ + acc[0][i] * wet2_ + inR * dry_;
      outLeft[start + i] = l;
      outRight[start + i] = r;
    }
  }
}
