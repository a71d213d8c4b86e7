#include "engine/voice/voicestate.h"

namespace tvk3::voice {

namespace {

std::array<double, 513> makeExp2Table() {
  std::array<double, 513> t{};
  for (int i = 0; i < 513; ++i)
    t[i] = static_cast<double>(std::pow(2.0f, static_cast<float>(i) * 0.03125f - 8.0f));
  return t;
}

}  // namespace

// Built at load time, before any engine exists, and read-only afterwards.
const std::array<double, 513> kExp2Table = makeExp2Table();

}  // namespace tvk3::voice
