#include "engine/effects/delay.h"

#include "platform/dsp/denormals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Synced delay lengths in beats, by int(time × 7).
constexpr double kSyncBeats[8] = {1.0 / 8, 1.0 / 4, 1.0 / 3, 1.0 / 2, 2.0 / 3, 1.0, 4.0 / 3, 2.0};

// Converts a sample count computed in floating point, clamped into the range
// a line can use (NaN gives 0).
int32_t toLength(double n) {
  if (!(n > 0.0)) return 0;
  if (n > 1 << 30) return 1 << 30;
  return static_cast<int32_t>(n);
}

}  // namespace

// ---------------------------------------------------------------- DelayLine

DelayLine::DelayLine() : buffer_(kSize) {}

void DelayLine::setDelay(int32_t samples) {
  const int32_t t = std::clamp(samples, 0, kSize - 1);
  // Already resting at that delay: nothing to move (a new jump would only
  // crossfade the line onto itself).
  if (t == target_ && t == current_) return;
  target_ = t;
  ideal_ = write_ - t + kSize;
  speed_ = t < current_ ? 1.5 : 0.5;
}


void DelayLine::write(float x) {
  if (buffer_.data() == nullptr) return;
  const int32_t i = writeRamp_.position();
  if (i < writeRamp_.size() - 1) {
    const double w = writeRamp_.table()[i];
    x = static_cast<float>(writeRamp_.copy(0)[i] * (1.0 - w) + x * w);
    writeRamp_.setPosition(i + 1);
  }
  buffer_[write_ & kMask] = x;
  ++write_;
}

void DelayLine::startWriteFadeIn() {
  std::fill_n(writeRamp_.copy(0), writeRamp_.size(), 0.0f);
  writeRamp_.setPosition(0);
}

// Out of line: the fill is rare and kept out of the per-sample loop's code.
[[gnu::noinline]] void DelayLine::clear() {
  // write() does not mark the buffer, so a clear always fills.
  buffer_.markWritten();
  buffer_.clear();
}

void DelayLine::release() { buffer_.release(); }

// ------------------------------------------------------------- LadderFilter


void LadderFilter::reset() {
  px_ = y1_ = y2_ = y3_ = y4_ = 0.0f;
  py1_ = py2_ = py3_ = py4_ = 0.0f;
}

// -------------------------------------------------------------------- Delay

Delay::Delay() : fadeLength_(static_cast<int32_t>(44100 * 0.02)) {
  const float a = static_cast<float>(std::exp(-kTwoPi / (44100.0 * 0.004)));
  feedbackSmoother_.setCoefficient(a);
  volumeSmoother_.setCoefficient(a);
  fadeTable_.resize(static_cast<size_t>(fadeLength_));
  for (int32_t i = 0; i < fadeLength_; ++i)
    fadeTable_[i] = std::sqrt(static_cast<double>(i) / static_cast<double>(fadeLength_));
}

void Delay::clearLines() {
  left_.clear();
  right_.clear();
}

void Delay::setOn(bool on) {
  if (on == on_) return;
  if (!on) {
    fading_ = true;
  } else {
    if (fading_) {
      fading_ = false;
      fadePos_ = 0;
      clearLines();
    }
    left_.startWriteFadeIn();
    right_.startWriteFadeIn();
  }
  on_ = on;
}

void Delay::setSynced(bool synced) {
  synced_ = synced;
  setTime(timeSetting_);
}

void Delay::setTime(float x) {
  int32_t length;
  if (!synced_) {
    length = toLength(static_cast<double>(x) * samplesPerBeat_ * 2.0);
    timeSetting_ = x;
  } else {
    const float scaled = x * 7.0f;
    const int k = scaled >= 7.0f ? 7 : (scaled > 0.0f ? static_cast<int>(scaled) : 0);
    timeSetting_ = static_cast<float>(k) / 7.0f;
    length = toLength(samplesPerBeat_ * kSyncBeats[k]);
  }
  setDelayLength(length);
}

void Delay::setDelayLength(int32_t samples) {
  const int32_t n = std::max(samples, kMinLength);
  if (n == delayLength_) return;
  delayLength_ = n;
  left_.setDelay(n);
  right_.setDelay(n);
}

void Delay::setPingPong(bool on) {
  if (on == pingPong_) return;
  pingPong_ = on;
  if (on_) pingPongRamp_.arm(static_cast<float>(lastLeft_), static_cast<float>(lastRight_));
}

void Delay::setFilter(float x) {
  filterSetting_ = x;
  if (x == 0.5f) {
    filterMode_ = 0;
  } else if (x < 0.5f) {
    filterMode_ = 1;
    lowPassSetting_ = x;
  } else {
    filterMode_ = 2;
    highPassCoef_ = (2.0 * x - 1.0) * 0.051 + 0.0068027;
  }
}

void Delay::setSampleRate(double rate) {
  const float rf = static_cast<float>(rate);
  sampleRate_ = std::isfinite(rf) && std::fabs(rf) < 2e9f ? static_cast<int32_t>(rf) : 0;
  if (tempo_ != 0.0 && rf != 0.0f) samplesPerBeat_ = static_cast<double>(rf) * 60.0 / tempo_;
  const float a = std::exp(-6.2831855f / (rf * 0.008f));
  feedbackSmoother_.setCoefficient(a);
  volumeSmoother_.setCoefficient(a);
  setTime(timeSetting_);
  left_.prepare();
  right_.prepare();
}

void Delay::setTempo(double bpm, double rate) {
  if (bpm != 0.0 && rate != 0.0) {
    samplesPerBeat_ = rate * 60.0 / bpm;
    sampleRate_ = std::isfinite(rate) && std::fabs(rate) < 2e9 ? static_cast<int32_t>(rate) : 0;
    tempo_ = bpm;
  }
  setTime(timeSetting_);
}

void Delay::process(float** buffers, int32_t count, int32_t channels) {
  if (!on_ && !fading_) return;
  float* outL = buffers[0];
  float* outR = channels >= 2 ? buffers[1] : buffers[0];
  const bool stereo = channels >= 2;

  if (filterMode_ == 2 && feedback_ > 0.975f) feedback_ = 0.975f;
  if (filterMode_ == 0 && feedback_ > 0.85f) feedback_ = 0.85f;

  const double panStep = sampleRate_ > 0 ? 100.0 / sampleRate_ : 1.0;
  const float cutoff = std::max(0.1f, lowPassSetting_) * std::max(0.1f, lowPassSetting_);

  // The smoothers and the low-passes in locals: the line and output stores
  // cannot then touch them. Handed back at every way out of the loop.
  Smoother feedbackSmoother = feedbackSmoother_, volumeSmoother = volumeSmoother_;
  LadderFilter ladder0 = ladder_[0], ladder1 = ladder_[1];
  auto handBack = [&] {
    feedbackSmoother_ = feedbackSmoother;
    volumeSmoother_ = volumeSmoother;
    ladder_[0] = ladder0;
    ladder_[1] = ladder1;
  };

  for (int32_t i = 0; i < count; ++i) {
    // Both inputs are read before anything is written: on a mono bus the two
    // pointers are the same buffer.
    float L = outL[i];
    float R = stereo ? outR[i] : L;

    const float fb = feedbackSmoother.step(feedback_);
    const float a = left_.read();
    const float b = right_.read();
    float t = a * fb + L;
    float m = b * fb + R;

    if (filterMode_ == 2) {
      double x = t;
      double y = m;
      for (int s = 0; s < 3; ++s) {
        highPass_[0][s] += highPassCoef_ * (x - highPass_[0][s]);
        x -= highPass_[0][s];
        highPass_[1][s] += highPassCoef_ * (y - highPass_[1][s]);
        y -= highPass_[1][s];
      }
      t = static_cast<float>(std::clamp(x, -1.0, 1.0));
      m = static_cast<float>(std::clamp(y, -1.0, 1.0));
    } else if (filterMode_ == 1) {
      t = ladder0.step(t, cutoff, 0.1f);
      m = ladder1.step(m, cutoff, 0.1f);
    }

    // Tiny values leave the loop: scaled by the feedback they would round
    // back to themselves and circulate as subnormals for ever.
    left_.write(tvk3::dsp::flushTiny(t));
    right_.write(tvk3::dsp::flushTiny(m));

    float vol = volumeSmoother.step(volume_);
    if (fading_ && !on_) {
      if (fadePos_ >= fadeLength_) {
        fading_ = false;
        fadePos_ = 0;
        clearLines();
        handBack();
        return;
      }
      vol *= static_cast<float>(1.0 - fadeTable_[fadePos_]);
      ++fadePos_;
    }

    if (left_.writeIndex() % delayLength_ == 0) {
      pingPongSide_ = !pingPongSide_;
      panFade_ = 1.0;
    }

    if (stereo && pingPong_) {
      const float echo = a * vol;
      const float near = static_cast<float>(echo * (1.0 - panFade_));
      const float far = static_cast<float>(echo * panFade_);
      if (pingPongSide_) {
        L += near;
        R += far;
      } else {
        L += far;
        R += near;
      }
    } else if (stereo) {
      L += a * vol;
      R += b * vol;
    } else {
      L += a * vol;
    }

    panFade_ = std::max(0.0, panFade_ - panStep);
    lastLeft_ = L;
    lastRight_ = R;

    // The ping-pong switch's de-click fade; a mono output has no ping-pong,
    // so there the fade runs out unheard.
    const int32_t k = pingPongRamp_.position();
    if (k < pingPongRamp_.size() - 1) {
      if (stereo) {
        const double w = pingPongRamp_.table()[k];
        L = static_cast<float>(pingPongRamp_.copy(0)[k] * (1.0 - w) + L * w);
        R = static_cast<float>(pingPongRamp_.copy(1)[k] * (1.0 - w) + R * w);
      }
      pingPongRamp_.setPosition(k + 1);
    }

    // Echoes of a tail scaled by a volume that is itself fading out could
    // still be subnormal.
    outL[i] = tvk3::dsp::flushTiny(L);
    if (stereo) outR[i] = tvk3::dsp::flushTiny(R);
  }
  handBack();
  flushStates();
}

// States that decay toward 0 are set to 0 once they are tiny.
void Delay::flushStates() {
  for (auto& channel : highPass_)
    for (double& s : channel) s = tvk3::dsp::flushTiny(s);
  feedbackSmoother_.state = tvk3::dsp::flushTiny(feedbackSmoother_.state);
  volumeSmoother_.state = tvk3::dsp::flushTiny(volumeSmoother_.state);
}

void Delay::release() {
  left_.release();
  right_.release();
  on_ = false;
  fading_ = false;
}
