/*
 * Square-root crossfade from a frozen copy to the live signal. rebuild sizes the table and copies
 * and parks the position at the end; arm fills the copies and rewinds to 0; apply blends and
 * advances the position, so one fade spans blocks.
 */
#include "engine/crossfaderamp.h"

#include <cmath>

CrossfadeRamp::CrossfadeRamp() { rebuild(); }

void CrossfadeRamp::rebuild() {
  // At the default 44,100 Hz and 10 ms, n = floor(441.0) = 441, entry i = sqrt(i / 441).
  double n = std::floor(lengthMs_ * rate_ / 1000.0);
  if (!(n > 0.0)) n = 0.0;              // also catches NaN
  if (n > 1 << 24) n = 1 << 24;         // no fade needs more than minutes
  size_ = static_cast<int32_t>(n);
  table_.assign(static_cast<size_t>(size_), 0.0);
  for (int32_t i = 0; i < size_; ++i)
    table_[i] = std::sqrt(static_cast<double>(i) / static_cast<double>(size_));
  copyLeft_.assign(static_cast<size_t>(size_), 0.0f);
  copyRight_.assign(static_cast<size_t>(size_), 0.0f);
  position_ = size_;
}

void CrossfadeRamp::release() {
  table_ = {};
  copyLeft_ = {};
  copyRight_ = {};
  size_ = 0;
  position_ = 0;
}

void CrossfadeRamp::arm(float left, float right) {
  if (size_ <= 0) return;
  const float stepLeft = left / static_cast<float>(size_);
  const float stepRight = right / static_cast<float>(size_);
  float l = left;
  float r = right;
  for (int32_t k = 0; k < size_; ++k) {
    copyLeft_[k] = l;
    copyRight_[k] = r;
    l -= stepLeft;
    r -= stepRight;
  }
  position_ = 0;
}

void CrossfadeRamp::apply(float* left, float* right, int32_t count) {
  int32_t k = position_;
  // Stops at size − 1, so the last table entry is never mixed; a block longer than the fade keeps
  // its remaining samples unchanged.
  for (int32_t i = 0; i < count && k < size_ - 1; ++i, ++k) {
    const double w = table_[k];
    const double l = left[i];
    const double r = right[i];
    const float outLeft = static_cast<float>(copyLeft_[k] * (1.0 - w) + l * w);
    const float outRight = static_cast<float>(copyRight_[k] * (1.0 - w) + r * w);
    left[i] = outLeft;
    right[i] = outRight;
  }
  position_ = k;
}
