// Where the pattern selector's drag-out files go. The processor writes them
// (through a temporary file and a rename); the editor picks the folder and
// the name.
#pragma once

#include <cstdint>
#include <string>

// The file name (without extension) for a dragged pattern: its name as one
// path component, without "/", "\", ":", control characters or leading
// dots, cut to 200 bytes on a character boundary; "pattern N" (N the slot's
// number, 1..32) when nothing is left.
std::string dragFileName(const std::string& patternName, int32_t slot);

// The user's private drag folder under the temporary folder, ending in "/":
// created with mode 0700 when missing. An existing entry is used only when
// it is a real folder (not a link) owned by the user; its mode is then set
// to 0700. Empty when no such folder can be had.
std::string privateDragFolder();
