// Numbers in the text pattern formats (ABL text, Phoscyon XML), read and
// written the same way whatever locale the host has set for the process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The leading decimal integer of a text, read as the C runtime's "%d"/atoi
// would (leading white space, an optional sign, digits), saturated to the
// int32 range instead of overflowing; 0 when the text starts with no integer.
// `found` (optional) tells whether digits were read.
int32_t parseLeadingInt(std::string_view text, bool* found = nullptr);

// The leading decimal number of a text, read as atof would in the "C" locale
// (leading white space, sign, digits with '.', exponent, "inf", "nan");
// 0 when the text starts with no number.
double parseLeadingDouble(std::string_view text);

// "%f" in the "C" locale: fixed notation with six decimals.
std::string formatFixed6(double value);
