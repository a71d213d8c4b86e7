// Shared pieces of the state and pattern file tests: a fixture that gives
// engines without user settings or default pattern, and helpers that build
// state chunks by hand.
#pragma once

#include "support/scratch_folder.h"
#include "engine/tarvexsynth.h"
#include "files/bytes.h"
#include "fuzz/fuzz_targets.h"
#include "platform/os/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tvk3::test {

// Sizes of what a fresh engine writes.
constexpr size_t kFreshChunkBytes = 168837;
constexpr size_t kLaneRecordBytes = 275;
constexpr size_t kLiveLanesOffset = kFreshChunkBytes - 1 - 15 * kLaneRecordBytes - 4;  // the lane count
constexpr size_t kFirstBlockOffset = 556;

class StateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tvk3::os::Settings::useMemoryBackend();
    // Engines built here find no default pattern unless a test puts one.
    dataDir_ = (tvk3::test::scratchFolderOf(::testing::UnitTest::GetInstance()->current_test_info()) / "data")
                   .string();
    std::filesystem::remove_all(dataDir_);
    setenv("TVK3_DATA_DIR", dataDir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TVK3_DATA_DIR");
    std::filesystem::remove_all(dataDir_);
    tvk3::os::Settings::reset();
  }

  static std::unique_ptr<TarvexSynth> engine() { return std::make_unique<TarvexSynth>(); }

  static std::vector<uint8_t> chunkOf(TarvexSynth& e) {
    const uint8_t* data = nullptr;
    const int32_t size = e.getChunk(&data);
    return size > 0 ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
  }
  static int32_t load(TarvexSynth& e, const std::vector<uint8_t>& bytes) {
    return e.setChunk(bytes.data(), int32_t(bytes.size()));
  }

  // A chunk holding `patterns` blocks (bank slots 0.. of `source`), the
  // parameters 0..n-1 of `source` and its live lanes, without skin name
  // (the stream then ends right after the live lanes).
  static std::vector<uint8_t> chunkWith(TarvexSynth& source, int32_t n, int32_t patterns) {
    const std::vector<uint8_t> full = chunkOf(source);
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.i32(1);
    w.i32(n);
    w.bytes(full.data() + 8, 4 * size_t(n));
    w.i32(patterns);
    for (int32_t i = 0; i < patterns; ++i) source.writePatternBlock(out, i, std::string());
    const size_t skin = 1 + std::min<size_t>(source.skinName.size(), 127);
    const size_t lanes = full.size() - skin - 15 * kLaneRecordBytes - 4;
    out.insert(out.end(), full.begin() + long(lanes), full.end() - long(skin));
    return out;
  }

  static void putI32(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); }
  static void putF32(std::vector<uint8_t>& b, size_t at, float v) { std::memcpy(&b[at], &v, 4); }
  static float getF32(const std::vector<uint8_t>& b, size_t at) {
    float v;
    std::memcpy(&v, &b[at], 4);
    return v;
  }

  std::string dataDir_;
};

}  // namespace tvk3::test
