// Shared pieces of the foreign pattern format tests: a fixture with engines
// free of user settings and default pattern, a scratch folder, file helpers
// and the external tools the tests call.
#pragma once

#include "support/scratch_folder.h"
#include "engine/tarvexsynth.h"
#include "fuzz/fuzz_formats.h"
#include "platform/os/settings.h"
#include "support/debug_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tvk3::test {

// Sets a pattern's steps from parallel lists (length = list size).
inline void setSteps(Pattern& p, const std::vector<int32_t>& notes, const std::vector<int32_t>& slides = {},
                     const std::vector<int32_t>& accents = {}) {
  p.length = int32_t(notes.size());
  for (size_t i = 0; i < notes.size(); ++i) {
    p.steps[i].note = notes[i];
    p.steps[i].slide = uint8_t(i < slides.size() ? slides[i] : 0);
    p.steps[i].accent = uint8_t(i < accents.size() ? accents[i] : 0);
    p.steps[i].time = double(i) * 0.25;
  }
}

// Runs a shell command; its standard output and exit status.
inline std::string runCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

class FormatsTest : public ::testing::Test {
 public:
  void SetUp() override {
    tvk3::os::Settings::useMemoryBackend();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = tvk3::test::scratchFolderOf(info).string();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ + "/data");
    // Engines built here find no user default pattern.
    setenv("TVK3_DATA_DIR", (dir_ + "/data").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TVK3_DATA_DIR");
    std::filesystem::remove_all(dir_);
    tvk3::os::Settings::reset();
  }

  static std::unique_ptr<TarvexSynth> engine() { return std::make_unique<TarvexSynth>(); }

  // A path in the test's scratch folder.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  static std::vector<uint8_t> readBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
  }
  static std::string readFileText(const std::string& file) {
    const std::vector<uint8_t> b = readBytes(file);
    return std::string(b.begin(), b.end());
  }
  static void writeBytes(const std::string& file, const void* data, size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
  }
  static void writeText(const std::string& file, const std::string& text) {
    writeBytes(file, text.data(), text.size());
  }

  // Every prefix of `bytes`, and `bytes` with each single byte flipped, fed to
  // a reader entry: none may change the engine without being accepted.
  template <class Feed>
  static void sweep(const std::vector<uint8_t>& bytes, Feed feed) {
    auto e = engine();
    fuzz::FedEngine fed(*e);
    for (size_t n = 0; n <= bytes.size(); ++n)
      ASSERT_NE(feed(fed, bytes.data(), n), fuzz::Outcome::RefusedWithChange) << "prefix " << n;
    for (size_t i = 0; i < bytes.size(); ++i) {
      for (uint8_t mask : {uint8_t(0xff), uint8_t(0x01)}) {
        std::vector<uint8_t> flipped = bytes;
        flipped[i] ^= mask;
        ASSERT_NE(feed(fed, flipped.data(), flipped.size()), fuzz::Outcome::RefusedWithChange)
            << "byte " << i << " ^ " << int(mask);
      }
    }
  }

  std::string dir_;
};

}  // namespace tvk3::test
