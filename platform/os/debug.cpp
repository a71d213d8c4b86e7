/*
 * Reads TVK3_DEBUG from the environment on every call, without caching, and flushes stderr after
 * each write so the text appears at once.
 */
#include "platform/os/debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tvk3::os {

bool debugEnabled() {
  const char* v = std::getenv("TVK3_DEBUG");
  // Unset, empty and "0" disable output; any other value, such as "00", enables it.
  return v && *v && std::strcmp(v, "0") != 0;
}

void debugPrintV(const char* fmt, va_list args) {
  if (!fmt || !debugEnabled()) return;
  std::vfprintf(stderr, fmt, args);
  std::fflush(stderr);
}

void debugPrint(const char* fmt, ...) {
  if (!fmt || !debugEnabled()) return;
  va_list args;
  va_start(args, fmt);
  debugPrintV(fmt, args);
  va_end(args);
}

void debugText(const char* text) {
  if (!text || !debugEnabled()) return;
  std::fputs(text, stderr);
  std::fflush(stderr);
}

}  // namespace tvk3::os
