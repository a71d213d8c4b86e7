#include "engine/effects/chorusflanger.h"
#include "platform/forksafe.h"

#include "platform/dsp/denormals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

using tvk3::dsp::flushTiny;

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

inline float frac(float x) { return x - std::floor(x); }
}  // namespace

// ================================================================== Chorus4

namespace {
// One sine period over the table, in single precision; built once per
// process (function-local statics are initialised thread-safely) and only
// read.
const std::vector<float>& chorus4Sine() {
  static const std::vector<float> sine = [] {
    std::vector<float> t(Chorus4::kTableSize);
    for (int32_t i = 0; i < Chorus4::kTableSize; ++i) t[i] = std::sin(static_cast<float>(i) * 9.58738e-05f);
    return t;
  }();
  return sine;
}
}  // namespace

Chorus4::Chorus4()
    : sine_(chorus4Sine().data()), lineLeft_(kTableSize), lineRight_(kTableSize) {
  // The lines start zeroed; their pages are first written by prepare in the
  // set-up before processing.
  configure(44100);
}

void Chorus4::init(int32_t sampleRate) {
  lineLeft_.clear();
  lineRight_.clear();
  configure(sampleRate);
}

void Chorus4::configure(int32_t sampleRate) {
  sampleRate_ = sampleRate;
  fs_ = sampleRate < 2 ? 1 : std::min(sampleRate, 192000);
  invFs_ = 1.0f / static_cast<float>(fs_);
  delayScale_ = static_cast<float>(fs_) * 0.5f;
  phase_ = 0.0f;
  const float a = static_cast<float>(std::exp(-kTwoPi / (fs_ * 0.02)));
  for (Smoother* s : {&depthSmoother_, &levelSmoother_, &spreadSmoother_}) {
    s->a = a;
    s->b = 1.0f - a;
    s->state = 0.0f;
  }
}

void Chorus4::setLevel(double p) { level_ = static_cast<float>(p); }
void Chorus4::setDelay(double p) {
  const float f = static_cast<float>(p);
  delay_ = static_cast<float>(f * f * 0.15) + 0.002;
}
void Chorus4::setRate(double p) { rate_ = 10.0f * static_cast<float>(p); }
void Chorus4::setDepth(double p) { depth_ = static_cast<float>(p); }
void Chorus4::setSpread(double p) { spread_ = static_cast<float>(p); }

float Chorus4::lfo(float phase) const {
  const float x = frac(phase) * 65536.0f;
  const float u = std::floor(x);
  const int32_t i = static_cast<int32_t>(u);
  return (x - u) * sine_[(i + 1) & 0xffff] + (u + 1.0f - x) * sine_[i & 0xffff];
}

void Chorus4::process(float* left, float* right, int32_t count) {
  lineLeft_.markWritten();
  lineRight_.markWritten();
  const float step = static_cast<float>(rate_) * invFs_;
  for (int32_t n = 0; n < count; ++n) {
    const float inL = left[n];
    const float inR = right[n];
    const float m = depthSmoother_.step(static_cast<float>(depth_));
    const float g = levelSmoother_.step(static_cast<float>(level_));

    // Tiny inputs enter the lines as 0: products of tiny values with the
    // interpolation weights and the level would be subnormal.
    lineLeft_[write_] = flushTiny(inL);
    phase_ = frac(phase_ + step);
    delaySmooth_ = 0.999f * delaySmooth_ + 0.001f * static_cast<float>(delay_);
    const float v = delaySmooth_;

    float d = (lfo(phase_) * m + 1.0f) * v * delayScale_;
    int32_t i = static_cast<int32_t>(d);
    const float B = ((d - i) * lineLeft_[static_cast<uint16_t>(write_ - i - 1)] +
                     (i + 1 - d) * lineLeft_[static_cast<uint16_t>(write_ - i)]) * g +
                    lineLeft_[write_];

    lineRight_[write_] = flushTiny(inR);
    d = (lfo(phase_ + 0.25f) * m + 1.0f) * v * delayScale_;
    i = static_cast<int32_t>(d);
    const float C = ((d - i) * lineRight_[static_cast<uint16_t>(write_ - i - 1)] +
                     (i + 1 - d) * lineRight_[static_cast<uint16_t>(write_ - i)]) * g +
                    lineRight_[write_];
    ++write_;

    const float s = spreadSmoother_.step(spread_);
    const float S = (1.0f + 1.05f * s) * (B - C);
    const float k = 1.0f - 0.25f * g;
    left[n] = flushTiny((B + C + S) * k * 0.5f);
    right[n] = flushTiny((B + C - S) * k * 0.5f);
  }
  for (Smoother* sm : {&depthSmoother_, &levelSmoother_, &spreadSmoother_}) sm->state = flushTiny(sm->state);
}

// ================================================================== Chorus3

Chorus3::Chorus3() : line_(kLineSize, 0.0f) { setSampleRate(44100.0); }

namespace {

// A Hann-windowed sinc over five taps, 128 fractional positions.
struct Chorus3Interpolation {
  float taps[5][128];
  Chorus3Interpolation() {
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 128; ++j) {
        const double d = j / 128.0 + i - 2.5;
        taps[i][j] =
            std::fabs(d) < 1e-6
                ? 1.0f
                : static_cast<float>((std::cos(kTwoPi * d / 5.0) + 1.0) / 2.0 * std::sin(kPi * d) / (kPi * d));
      }
    }
  }
};

// One LFO period of fixed-point delays: trunc((sin(2πi/length) + 1) · swing
// · 64) − 786432, with the library's sine. The sines come from angle sums
// within blocks (a few 1e-15 off, which moves the values by far less than
// 1e-6); only where a value lies within 1e-6 of an integer, so that the error
// could change its integer part, the library's sine decides: the table is
// the same as with the library's sine everywhere.
void fillChorus3Lfo(int32_t* table, int32_t length, int32_t swing) {
  constexpr int32_t kBlock = 256;
  double sinStep[kBlock], cosStep[kBlock];
  for (int32_t d = 0; d < kBlock; ++d) {
    const double a = kTwoPi * d / length;
    sinStep[d] = std::sin(a);
    cosStep[d] = std::cos(a);
  }
  double v[kBlock];
  for (int32_t base = 0; base < length; base += kBlock) {
    const double a = kTwoPi * base / length;
    const double sinBase = std::sin(a), cosBase = std::cos(a);
    const int32_t count = std::min(kBlock, length - base);
    for (int32_t d = 0; d < count; ++d)
      v[d] = (sinBase * cosStep[d] + cosBase * sinStep[d] + 1.0) * swing * 0.5 * 128.0;
    for (int32_t d = 0; d < count; ++d) {
      int32_t whole = static_cast<int32_t>(v[d]);  // 0 <= v < 2^31
      const double fraction = v[d] - whole;
      if (fraction < 1e-6 || fraction > 1.0 - 1e-6) {
        const double x = kTwoPi * (base + d) / length;
        whole = static_cast<int32_t>((std::sin(x) + 1.0) * swing * 0.5 * 128.0);
      }
      table[base + d] = whole - 786432;
    }
  }
}

// The LFO table is a function of its length and swing alone and is only
// read while playing, so every instance at the same rate shares one. Tables
// once made are kept for the life of the process (one per rate in use).
std::shared_ptr<const std::vector<int32_t>> sharedChorus3Lfo(int32_t length, int32_t swing) {
  struct Entry {
    int32_t length, swing;
    std::shared_ptr<const std::vector<int32_t>> table;
  };
  static ForkSafeMutex mutex{LockRank::kChorusTables};
  static std::vector<Entry> made;
  std::lock_guard<ForkSafeMutex> lock(mutex);
  for (const Entry& e : made)
    if (e.length == length && e.swing == swing) return e.table;
  auto table = std::make_shared<std::vector<int32_t>>(static_cast<size_t>(length));
  fillChorus3Lfo(table->data(), length, swing);
  made.push_back({length, swing, table});
  return table;
}

}  // namespace

void Chorus3::setSampleRate(double rate) {
  if (!(rate > 0.0) || !std::isfinite(rate)) rate = 44100.0;
  rate_ = rate;
  // Built once per process (function-local statics are initialised
  // thread-safely).
  static const Chorus3Interpolation interpolation;
  std::memcpy(interpolation_, interpolation.taps, sizeof interpolation_);
  const double capacity = std::min(rate / kLowestFrequency, static_cast<double>(1 << 22));
  capacity_ = static_cast<int32_t>(std::max(1.0, capacity));
  line_.assign(kLineSize, 0.0f);
  write_ = 0;
  inputA_ = static_cast<float>(std::exp(-kTwoPi / (rate * 0.05)));
  update();
}

void Chorus3::update() {
  length_ = static_cast<int32_t>(std::clamp(rate_ / frequency_, 1.0, static_cast<double>(capacity_)));
  // The deepest tap (swing plus the four older interpolation taps) must stay
  // behind the newest sample in the 2048-sample line.
  swing_ = static_cast<int32_t>(std::min(swingMs_ / 1000.0 * rate_, static_cast<double>(kLineSize - 5)));
  table_ = sharedChorus3Lfo(length_, swing_);
  lfo_ = table_->data();
  for (int32_t v = 0; v < kVoices; ++v)
    position_[v] = static_cast<int32_t>(static_cast<int64_t>(length_) * v / kVoices);
}

void Chorus3::clear() {
  inputGain_ = 0.0f;
  std::fill(line_.begin(), line_.end(), 0.0f);
}

void Chorus3::process(float* left, float* right, int32_t count) {
  const float a = inputA_;
  for (int32_t n = 0; n < count; ++n) {
    inputGain_ = 0.85f * (1.0f - a) + a * inputGain_;
    line_[write_] = flushTiny(inputGain_ * left[n]);
    float sum = 0.0f;
    for (int32_t v = 0; v < kVoices; ++v) {
      const int32_t q = write_ * 128 - lfo_[position_[v]];
      const int32_t l = q / 128;
      const float* t = &interpolation_[0][q & 127];
      float y = 0.0f;
      for (int32_t i = 0; i < 5; ++i) y += line_[(l - i) & (kLineSize - 1)] * t[i * 128];
      sum += y;
      if (++position_[v] >= length_) position_[v] = 0;
    }
    const float out = flushTiny(gain_ * sum);
    left[n] = out;
    right[n] = out;
    write_ = (write_ + 1) & (kLineSize - 1);
  }
}

// ================================================================== Flanger

Flanger::Flanger() { setup(44100.0); }

void Flanger::setup(double rate) {
  if (!(rate > 0.0) || !std::isfinite(rate)) rate = 44100.0;
  rate_ = rate;
  const float a = static_cast<float>(std::exp(-kTwoPi / (rate * 0.04)));
  for (Smoother* s : {&increment_, &sweep_, &minDelay_, &feedback_, &dry_, &wet_}) {
    s->a = a;
    s->b = 1.0f - a;
    s->state = 0.0f;
  }
  lineLeft_.assign(kLineSize, 0.0f);
  lineRight_.assign(kLineSize, 0.0f);
  write_ = 0;
  phase_ = 0.0f;
  tapLeft_ = tapRight_ = 0.0f;
  update();
}

void Flanger::update() {
  const double c = std::pow(10.0, 3.0 * rateSetting_ - 2.0);
  increment_.target = static_cast<float>(2.0 * c / rate_);
  if (rateSetting_ < 0.01f) {
    increment_.target = 0.0f;
    phase_ = 0.0f;
  }
  const float b = 0.725f * delaySetting_ + 0.275f;
  const float maxDelay = 2000.0f * b * b;
  minDelay_.target = maxDelay - maxDelay * depth_;
  sweep_.target = maxDelay * depth_;
  dry_.target = 1.0f - dryWet_;
  wet_.target = 0.82f * dryWet_;
  feedback_.target = ((1.0f - feedbackSetting_) * 0.5f) * 1.9f - 0.95f;
}

void Flanger::setDryWet(double p) {
  dryWet_ = static_cast<float>(p);
  update();
}
void Flanger::setDelay(double p) {
  delaySetting_ = static_cast<float>(p);
  update();
}
void Flanger::setRate(double p) {
  rateSetting_ = static_cast<float>(p);
  update();
}
void Flanger::setDepth(double p) {
  depth_ = static_cast<float>(p);
  update();
}
void Flanger::setFeedback(double p) {
  feedbackSetting_ = static_cast<float>(p);
  update();
}

void Flanger::process(float* left, float* right, int32_t count) {
  constexpr int32_t mask = kLineSize - 1;
  float* lineL = lineLeft_.data();
  float* lineR = lineRight_.data();
  for (int32_t n = 0; n < count; ++n) {
    const float inL = left[n];
    const float inR = right[n];
    const float inc = increment_.step();
    const float sweep = sweep_.step();
    const float minDelay = minDelay_.step();
    const float fb = feedback_.step();
    const float dry = dry_.step();
    const float wet = wet_.step();

    phase_ += inc;
    if (phase_ > 1.0f) phase_ -= 2.0f;

    const int32_t i = (write_ - 1) & mask;  // the write index runs downwards
    write_ = i;
    lineL[i] = flushTiny(fb * tapLeft_ + inL);
    lineR[i] = flushTiny(fb * tapRight_ + inR);

    const float delay = (1.0f - phase_ * phase_) * sweep + minDelay;
    const int32_t whole = static_cast<int32_t>(delay);
    const float f = delay - static_cast<float>(whole);
    const int32_t j = (i + whole) & mask;
    const int32_t j1 = (j + 1) & mask;
    tapLeft_ = lineL[j] + (lineL[j1] - lineL[j]) * f;
    tapRight_ = lineR[j] + (lineR[j1] - lineR[j]) * f;

    left[n] = flushTiny(dry * inL - wet * tapLeft_);
    right[n] = flushTiny(dry * inR - wet * tapRight_);
  }
  for (Smoother* sm : {&increment_, &sweep_, &minDelay_, &feedback_, &dry_, &wet_}) sm->state = flushTiny(sm->state);
  // Feedback tails that have died away are flushed, each channel on its own.
  if (std::fabs(tapLeft_) <= 1e-10f) tapLeft_ = 0.0f;
  if (std::fabs(tapRight_) <= 1e-10f) tapRight_ = 0.0f;
}
