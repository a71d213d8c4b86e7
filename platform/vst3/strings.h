// UTF-16 text helpers for the VST3 layer: conversion to and from UTF-8 and
// bounded copies into the fixed-size string fields of the interface structs.
#pragma once

#include "platform/vst3/vst3_abi.h"

#include <string>
#include <string_view>

#ifndef STR16
#define STR16(x) u##x
#endif
#ifndef USTRING
#define USTRING(x) u##x
#endif

namespace Steinberg {

// Length in code units up to the terminator; 0 for nullptr.
int32 strlen16(const char16* s);
// Compares two terminated UTF-16 strings (nullptr counts as empty).
int32 strcmp16(const char16* a, const char16* b);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD. nullptr gives "".
std::string toUtf8(const char16* s);
std::string toUtf8(std::u16string_view s);
// UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string toUtf16(std::string_view utf8);

// Copies `src` into `dst`, which holds `capacity` code units including the
// terminator: truncates (never splitting a surrogate pair) and always
// terminates when capacity > 0. Returns the number of units copied.
int32 copyString16(char16* dst, int32 capacity, std::u16string_view src);
int32 copyString16(char16* dst, int32 capacity, const char16* src);
// The same with UTF-8 input.
int32 copyString16(char16* dst, int32 capacity, std::string_view utf8);
// The same for a buffer given by its size in bytes (as IAttributeList::getString does).
int32 copyString16Bytes(char16* dst, uint32 sizeInBytes, std::u16string_view src);

// Into a String128 (127 units and the terminator).
inline int32 copyToString128(String128 dst, std::u16string_view src) { return copyString16(dst, 128, src); }
inline int32 copyToString128(String128 dst, const char16* src) { return copyString16(dst, 128, src); }
inline int32 copyToString128(String128 dst, std::string_view utf8) { return copyString16(dst, 128, utf8); }

// Copies UTF-8 text into a char buffer of `capacity` bytes including the
// terminator, truncating at a code point boundary. Returns the bytes copied.
int32 copyString8(char8* dst, int32 capacity, std::string_view src);

namespace Vst {
namespace StringConvert {
inline std::u16string convert(std::string_view utf8) { return toUtf16(utf8); }
inline std::string convert(const char16* s) { return toUtf8(s); }
inline std::string convert(std::u16string_view s) { return toUtf8(s); }
// Copies UTF-8 text into a UTF-16 buffer of `capacity` units.
inline bool convert(std::string_view utf8, char16* dst, int32 capacity) {
    if (!dst || capacity <= 0)
        return false;
    copyString16(dst, capacity, utf8);
    return true;
}
} // namespace StringConvert
} // namespace Vst

} // namespace Steinberg
