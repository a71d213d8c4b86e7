// "ImportWavtable" through the built module: the file's first 1,024 samples
// become the wave the processor shows ("UpdateWaveform"); a file that cannot
// be imported changes nothing.
#include "wav_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tvk3::test {
namespace {

using namespace wav;
using tvk3::testhost::RecordedMessage;

class WaveImportModule : public PluginFixture {
 protected:
  void SetUp() override {
    PluginFixture::SetUp();
    dir_ = scratchDir();
  }

  void import(const std::string& path) {
    EXPECT_EQ(plugin().sendBinary(Direction::ToComponent, "ImportWavtable", path.data(), uint32(path.size())),
              kResultOk);
  }

  // The wave the processor shows now, one byte per sample.
  std::vector<uint8_t> waveform() {
    messages().clear();
    plugin().sendFloat(Direction::ToComponent, "getwaveform", 0.0);
    const RecordedMessage* m = messages().last(Direction::ToController, "UpdateWaveform");
    EXPECT_NE(m, nullptr);
    if (m == nullptr) return {};
    auto bytes = m->binaryValue("UpdateWaveform");
    return bytes ? *bytes : std::vector<uint8_t>{};
  }

  // Writes `frames` 16-bit mono samples with sox; returns the WAV's path.
  std::string soxFile(const std::string& name, const std::vector<int16_t>& samples, const char* outArgs = "-t wav") {
    const std::string raw = dir_ + "/" + name + ".raw";
    Bytes bytes;
    for (int16_t s : samples) put16(bytes, uint16_t(s));
    writeFile(raw, bytes);
    const std::string path = dir_ + "/" + name + ".wav";
    EXPECT_TRUE(sox("-r 44100 -e signed -b 16 -c 1", raw, outArgs, path));
    return path;
  }

  std::string dir_;
};

TEST_F(WaveImportModule, ImportShowsTheFilesFirstCycle) {
  // One falling saw per 1,024 samples, then something else: only the first
  // 1,024 of the 2,048 frames count.
  std::vector<int16_t> samples(2048);
  for (int i = 0; i < 2048; ++i) samples[i] = i < 1024 ? int16_t(32767 - 64 * i) : int16_t(-12345);
  const std::string good = soxFile("saw", samples);
  const std::string shortFile = soxFile("short", std::vector<int16_t>(1000, 20000));
  const std::string floatFile = dir_ + "/float.wav";
  ASSERT_TRUE(sox("-r 44100 -e signed -b 16 -c 1", dir_ + "/saw.raw", "-e floating-point -b 32 -t wav", floatFile));

  const std::vector<uint8_t> initial = waveform();
  ASSERT_EQ(initial.size(), 1024u);
  // Nothing that cannot be imported reaches the wave.
  const std::vector<std::string> failing = {dir_ + "/missing.wav", floatFile, shortFile, ""};
  for (const std::string& path : failing) {
    import(path);
    EXPECT_EQ(waveform(), initial) << path;
  }

  import(good);
  const std::vector<uint8_t> shown = waveform();
  ASSERT_EQ(shown.size(), 1024u);
  for (int i = 0; i < 1024; ++i) {
    const int expected = int(std::trunc(float(samples[i]) / 32768.0f * 127.0f));
    ASSERT_EQ(int8_t(shown[i]), expected) << "sample " << i;
  }
  // Blocks run with the imported wave.
  process(4);

  for (const std::string& path : failing) {
    import(path);
    EXPECT_EQ(waveform(), shown) << path;
  }
}

}  // namespace
}  // namespace tvk3::test
