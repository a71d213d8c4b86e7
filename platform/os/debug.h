// Diagnostic output for developers (the "to the debugger" lines): written to
// stderr only when the environment variable TVK3_DEBUG is set to something
// other than "" or "0". Not for the audio thread.
#pragma once

#include <cstdarg>

namespace tvk3::os {

bool debugEnabled();

// printf-style; the text is written as given (add "\n" yourself).
void debugPrint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The same with the arguments as a va_list.
void debugPrintV(const char* fmt, va_list args);

// Writes a ready-made text (like OutputDebugStringA).
void debugText(const char* text);

}  // namespace tvk3::os
