// Whole-file reads and writes for the program's own file formats (UI thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads the first `maxBytes` bytes (or fewer) of a regular file into `out`;
// memory follows the file's real size. False when the path is empty, holds a
// zero byte, is not a regular file or cannot be read; a FIFO or device is
// refused without blocking.
bool readFileHead(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out);

// Writes `bytes` as the whole content of `path`: into a new file beside it,
// then renamed over it, so the old content stays whole until the new one is
// complete. An existing file keeps its permission bits. False (and the old
// file untouched) when any step fails, and for a path that is empty, holds a
// zero byte, ends in '/' or names something other than a regular file.
bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes);
