// Valid states with values no parameter takes written into their parameter
// slots (the slots follow the version and the count, 4 bytes each): seeds of
// the host state targets and cases of the tests that replay them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace tvk3::fuzz {

// A state with one value written into every parameter slot: the bytes of a
// valid state with its 136 floats replaced (the slots follow the version and
// the count, 4 bytes each).
inline std::vector<uint8_t> withEveryParameter(std::vector<uint8_t> state, float value) {
  for (int32_t id = 0; id < 136; ++id) {
    const size_t at = 8 + 4 * size_t(id);
    if (at + 4 > state.size()) break;
    std::memcpy(state.data() + at, &value, sizeof value);
  }
  return state;
}

// As above, for one slot only.
inline std::vector<uint8_t> withParameter(std::vector<uint8_t> state, int32_t id, float value) {
  const size_t at = 8 + 4 * size_t(id);
  if (at + 4 <= state.size()) std::memcpy(state.data() + at, &value, sizeof value);
  return state;
}

}  // namespace tvk3::fuzz
