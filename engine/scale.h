// A musical scale for random note generation: a name and the semitone offsets
// of its degrees from the root.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Scale {
  std::string name;
  std::vector<int32_t> offsets;
};
