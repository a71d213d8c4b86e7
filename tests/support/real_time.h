// Whether this build runs at real speed. The sanitizers slow every thread
// several times over, so an audio thread there may miss its real time for
// reasons of the build alone: checks that blocks never go silent, and checks
// of how long a call takes, hold only in plain builds. Sanitized builds check
// what the sanitizers check (races, memory), and that results are right.
#pragma once

namespace tvk3::test {

#if defined(TVK3_TSAN) || defined(TVK3_SANITIZE)
inline constexpr bool kTimingIsReal = false;
#else
inline constexpr bool kTimingIsReal = true;
#endif

}  // namespace tvk3::test
