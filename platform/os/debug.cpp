#include "platform/os/debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tvk3::os {

bool debugEnabled() {
  const char* v = std::getenv("TVK3_DEBUG");
  return v && *v && std::strcmp(v, "0") != 0;
}

void debugPrint(const char* fmt, ...) {
  if (!fmt || !debugEnabled()) return;
  va_list args;
  va_start(args, fmt);
  std::vfprintf(stderr, fmt, args);
  va_end(args);
  std::fflush(stderr);
}

void debugText(const char* text) {
  if (!text || !debugEnabled()) return;
  std::fputs(text, stderr);
  std::fflush(stderr);
}

}  // namespace tvk3::os
