#include "files/textnumbers.h"

#include <locale.h>

#include <charconv>
#include <cstdlib>
#include <limits>

namespace {

bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One "C" locale object for the whole process, made on first use.
locale_t cLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

int32_t parseLeadingInt(std::string_view text, bool* found) {
  size_t i = 0;
  while (i < text.size() && isCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  bool digits = false;
  constexpr int64_t kLimit = int64_t{1} << 32;  // beyond either end of int32
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    digits = true;
    if (value < kLimit) value = value * 10 + (text[i] - '0');
  }
  if (found) *found = digits;
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

double parseLeadingDouble(std::string_view text) {
  // strtod needs a terminated text; the pieces read here are short.
  const std::string copy(text);
  const locale_t loc = cLocale();
  if (loc == static_cast<locale_t>(nullptr)) return 0.0;
  char* end = nullptr;
  const double v = strtod_l(copy.c_str(), &end, loc);
  return end == copy.c_str() ? 0.0 : v;
}

std::string formatFixed6(double value) {
  char buf[400];  // the longest double in fixed notation with six decimals fits
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  if (r.ec != std::errc()) return "0.000000";
  return std::string(buf, r.ptr);
}
