// Runs code with the debug output switched on (TVK3_DEBUG=1) and returns what
// it wrote to standard output and to the debug output (standard error).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tvk3::test {

struct CapturedOutput {
  std::string out;    // standard output
  std::string debug;  // the debug output
};

template <class Run>
CapturedOutput captureDebugOutput(Run run) {
  const char* old = std::getenv("TVK3_DEBUG");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("TVK3_DEBUG", "1", 1);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  run();
  CapturedOutput c;
  c.debug = ::testing::internal::GetCapturedStderr();
  c.out = ::testing::internal::GetCapturedStdout();
  if (saved)
    ::setenv("TVK3_DEBUG", saved->c_str(), 1);
  else
    ::unsetenv("TVK3_DEBUG");
  return c;
}

}  // namespace tvk3::test
