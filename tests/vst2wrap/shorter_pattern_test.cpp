// "Nb Step" lowered below the playing step through both VST2 plug-in files
// (the VST3 bundle's Tvk3.so by its VST2 entry, and Tvk3NKS.so): the MIDI
// output carries one note-on per sample at most, no note is left sounding,
// and the next step inside the new length starts on the beat. (The default
// pattern slides between equal notes, which sends a second note-on of the
// sounding note: a note counts as ended by its last event.)
#include "support/plugin_fixture.h"
#include "tools/vst2host/vst2plugin.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace tvk3::test {
namespace {

using vst2host::Vst2Plugin;

constexpr double kStep = 5512.5;  // 120 BPM, 44.1 kHz
constexpr int32_t kPhrase[16] = {13, 13, 13, 13, 16, 16, 13, 13, 13, 25, 13, 13, 13, 13, 14, 14};

struct Lowering {
  int32_t steps;
  double atStep;
  int32_t block;
};

class ShorterPatternVst2 : public ::testing::TestWithParam<std::string> {};

TEST_P(ShorterPatternVst2, LoweredStepCountSendsOneNoteAtATimeAndLeavesNoneSounding) {
  const std::string path = GetParam() == "Tvk3NKS" ? std::string(TVK3_BINARY_DIR) + "/Tvk3NKS.so"
                                                   : bundlePath() + "/Contents/x86_64-linux/Tvk3.so";
  for (const Lowering& c : {Lowering{8, 10.9, 512}, Lowering{8, 15.8, 1}, Lowering{4, 13.3, 100}}) {
    SCOPED_TRACE(std::to_string(c.steps) + " steps at step " + std::to_string(c.atStep));
    std::string error;
    auto p = Vst2Plugin::load(path, {}, error);
    ASSERT_TRUE(p) << error;
    p->start(44100.0, c.block);
    while (double(p->samplesProcessed()) < c.atStep * kStep) p->processBlock(c.block);
    const int64_t change = p->samplesProcessed();
    p->setParameter(10, float((c.steps - 0.5) / 64.0));
    while (double(p->samplesProcessed()) < (c.atStep + 2 * c.steps) * kStep) p->processBlock(c.block);
    p->transport().playing = false;
    const int64_t stop = p->samplesProcessed();
    while (p->samplesProcessed() < stop + 8192) p->processBlock(c.block);

    std::map<int64_t, int> onsAt;
    std::map<int, bool> sounding;
    std::vector<std::pair<int64_t, int>> onsAfter;
    // In time order; at one sample, in the order sent.
    struct Note {
      int64_t time;
      bool on;
      int note;
    };
    std::vector<Note> notes;
    for (const auto& m : p->midiOut())
      notes.push_back({m.blockStart + m.deltaFrames, m.bytes[0] == 0x90 && m.bytes[2] != 0, m.bytes[1]});
    std::stable_sort(notes.begin(), notes.end(), [](const Note& x, const Note& y) { return x.time < y.time; });
    for (const Note& m : notes) {
      if (m.on) {
        EXPECT_EQ(++onsAt[m.time], 1) << "note-ons at sample " << m.time;
        if (m.time >= change) onsAfter.emplace_back(m.time, m.note);
      }
      sounding[m.note] = m.on;
    }
    for (const auto& [note, on] : sounding) EXPECT_FALSE(on) << "note " << note << " left sounding";

    // The first note after the change: the next step of the new length, on the beat.
    const int64_t next = int64_t(std::floor(double(change) / kStep)) + 1;
    ASSERT_FALSE(onsAfter.empty());
    EXPECT_NEAR(double(onsAfter[0].first), std::ceil(double(next) * kStep), 1.0);
    EXPECT_EQ(onsAfter[0].second, kPhrase[next % c.steps] + 35);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ShorterPatternVst2, ::testing::Values("Tvk3", "Tvk3NKS"));

}  // namespace
}  // namespace tvk3::test
