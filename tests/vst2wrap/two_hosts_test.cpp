// The two command-line test hosts turn event times and lengths given in
// seconds into the same samples: the same notes rendered through the VST3
// host (Tvk3.vst3) and the VST2 host (the module's VST2 entry, the same
// processor) give the same render, with times whose product with the rate
// lies just below a whole sample (0.7 s x 44100 = 30869.99...).
#include "support/plugin_fixture.h"
#include "tools/host/wavfile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace tvk3::test {
namespace {

std::string tool(const char* name) { return "'" + std::string(TVK3_BINARY_DIR) + "/tools/" + name + "'"; }

testhost::WavData run(const std::string& command, const std::string& wavPath) {
  testhost::WavData wav;
  const int status = std::system((command + " >/dev/null 2>&1 </dev/null").c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  std::string error;
  EXPECT_TRUE(testhost::readWav(wavPath, wav, error)) << error;
  return wav;
}

int64_t firstSound(const testhost::WavData& wav) {
  for (int64_t i = 0; i < wav.frames; ++i)
    if (wav.samples[size_t(i * wav.channels)] != 0.0f) return i;
  return -1;
}

TEST(TwoHosts, PutTheSameNotesAtTheSameSamples) {
  const std::string dir = scratchDir();
  // MIDI In sync type (host notes play the voice), transport stopped; a note
  // from 0.7 s to 1.4 s in 2.3 s.
  const std::string common = " --rate 44100 --block 512 --stop --seconds 2.3 --note-on 0.7:48:100 --note-off 1.4:48";
  const testhost::WavData v3 = run(tool("tvk3-host") + " --bundle '" + bundlePath() + "'" + common +
                                       " --param 26=0.676667 --out '" + dir + "/v3.wav'",
                                   dir + "/v3.wav");
  const testhost::WavData v2 = run(tool("tvk3-vst2-host") + " --plugin '" + bundlePath() +
                                       "/Contents/x86_64-linux/Tvk3.so'" + common + " --param 26=0.676667 --out '" +
                                       dir + "/v2.wav'",
                                   dir + "/v2.wav");
  EXPECT_EQ(v3.frames, 101430);  // 2.3 s
  EXPECT_EQ(v2.frames, v3.frames);
  EXPECT_EQ(firstSound(v3), 30870);
  EXPECT_EQ(firstSound(v2), firstSound(v3));
  ASSERT_EQ(v2.channels, v3.channels);
  // The note-off at the same sample too: the same render throughout.
  const size_t n = std::min(v2.samples.size(), v3.samples.size());
  double worst = 0;
  for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(double(v2.samples[i]) - v3.samples[i]));
  EXPECT_LE(worst, 1e-6);
}

}  // namespace
}  // namespace tvk3::test
