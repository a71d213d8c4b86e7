// Writing a strip so that any of its frames decodes without the rows above
// it: the rows are compressed in groups (whole frames), every group on its
// own, starting a chunk of pixel data of its own, with its first row filtered
// without the row above; a "frIX" chunk before the pixel data gives the rows
// per group, the number of groups and where each group starts in the
// compressed stream (32-bit big-endian numbers). Other readers skip the
// chunk and read the file as any PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvk3::skin {

// Re-encodes `png` (a PNG file's bytes, 8-bit RGB or RGBA, not interlaced)
// into `out` with groups of `rowsPerGroup` rows (the last group may be
// shorter), keeping every sample; false (and `out` untouched) when the
// picture is of another kind or shorter than one group.
bool groupRows(const std::vector<unsigned char>& png, uint32_t rowsPerGroup, std::vector<unsigned char>& out);

}  // namespace tvk3::skin
