// A pattern made shorter than the playing position while the sequencer
// plays, through the built module as a host drives it: "Nb Step" lowered by
// host automation, and a shorter pattern loaded into the pattern on screen
// as the pattern selector loads it ("importtvk3file"). The sounding note
// ends at once and the sequencer goes on at the next step start of the new
// pattern, on the beat of the steps before; no sample carries more than one
// note-on, every note-on gets its note-off, and the steps passed over leave
// no trace in the sound.
#include "engine/tarvexsynth.h"
#include "files/patternfile.h"
#include "plugin/records.h"
#include "support/plugin_fixture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace tvk3::test {
namespace {

namespace fs = std::filesystem;

constexpr int32 kStartStep = 8;  // playing starts at beat 2: steps 0..7 have not played
constexpr int32 kFirstSteps = 16;

// The pattern playing before the change: 8 different notes, twice over.
int32 firstNote(int32 step) { return 5 + 2 * (step % 8); }

struct Midi {
    int64 time;
    bool on;
    int32 pitch;
};

struct Played {
    int64 change = 0;  // the sample at which the change reached the processor
    std::vector<Midi> midi;
    std::vector<float> left;
};

enum class Change { StepCount, LoadPattern };

struct Case {
    Change change;
    int32 steps;      // the new step count (lowered "Nb Step"); a loaded pattern brings its own
    double atStep;    // the change at the first block at or after this step of the first pattern
    int32 block;
    double rate;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << (c.change == Change::StepCount ? "Nb Step " + std::to_string(c.steps) : std::string("Squelch Eight"))
        << " at step " << c.atStep << ", blocks of " << c.block << " at " << c.rate << " Hz";
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::string factoryFile(const std::string& name) {
    return (fs::path(TVK3_BINARY_DIR) / "factory-patterns" / (name + ".tvk3")).string();
}

// Steps 0..k of a pattern given other notes and an accent: steps the
// sequencer must not play right after the change.
void alterStepsUpTo(PatternDataBlock& b, int32 k) {
    for (int32 i = 0; i <= k; ++i) {
        b.steps[i].note = 50 - i;
        b.steps[i].accent = 1;
    }
}
void alterStepsUpTo(std::vector<uint8_t>& file, int32 k) {
    for (int32 i = 0; i <= k; ++i) {
        file[10 + StepRecord::kBytes * size_t(i)] = uint8_t(50 - i);
        file[10 + StepRecord::kBytes * size_t(i) + 2] = 1;
    }
}

// Plays the first pattern from step 8, changes it at the first block start
// at or after `atStep`, plays on for `after` steps, stops and lets every
// note end. `first` is the 16-step pattern, `loaded` the file loaded at the
// change (when the case loads one).
Played play(const Case& c, const PatternDataBlock& first, const std::string& loaded, double after) {
    Played r;
    std::unique_ptr<testhost::Plugin> p = loadPlugin();
    if (!p)
        return r;
    testhost::ProcessConfig config;
    config.sampleRate = c.rate;
    config.maxBlockSize = c.block;
    std::string error;
    EXPECT_TRUE(p->startProcessing(config, error)) << error;
    EXPECT_EQ(p->sendBinary(Direction::ToComponent, "PatternImport", &first, sizeof first), kResultOk);

    const double step = c.rate / 8.0;  // 120 BPM
    p->transport().locate(kStartStep * 0.25, c.rate);
    p->transport().playing = true;
    auto block = [&] {
        EXPECT_EQ(p->processBlock(c.block), kResultOk);
        r.left.insert(r.left.end(), p->output(0), p->output(0) + p->lastBlockSize());
    };
    while (double(p->samplePosition()) < (c.atStep - kStartStep) * step)
        block();
    r.change = p->samplePosition();
    if (c.change == Change::StepCount) {
        p->automate(10, (c.steps - 0.5) / 64.0);
    } else {
        const std::vector<uint8_t> request = makeFileImportRequest(-1, loaded);
        EXPECT_EQ(p->sendBinary(Direction::ToComponent, "importtvk3file", request.data(), uint32(request.size())),
                  kResultOk);
    }
    while (double(p->samplePosition()) < (c.atStep + after - kStartStep) * step)
        block();
    p->transport().playing = false;
    const int64 stop = p->samplePosition();
    while (p->samplePosition() < stop + 8192)
        block();
    for (const auto& m : p->midiOut()) {
        if (m.event.type == Event::kNoteOnEvent)
            r.midi.push_back({m.sampleTime, true, m.event.noteOn.pitch});
        else if (m.event.type == Event::kNoteOffEvent)
            r.midi.push_back({m.sampleTime, false, m.event.noteOff.pitch});
    }
    // In time order; at one sample, in the order sent.
    std::stable_sort(r.midi.begin(), r.midi.end(), [](const Midi& x, const Midi& y) { return x.time < y.time; });
    p->shutdown();
    return r;
}

class ShorterPattern : public ::testing::TestWithParam<Case> {};

TEST_P(ShorterPattern, EndsTheSoundingNoteAndGoesOnAtTheNextStepInside) {
    const Case c = GetParam();
    const double step = c.rate / 8.0;

    PatternDataBlock first;
    first.pattern = -1;
    first.stepCount = kFirstSteps;
    for (int32 i = 0; i < kFirstSteps; ++i)
        first.steps[i].note = firstNote(i);
    first.setName("First");

    // The notes of the pattern after the change.
    std::vector<int32> notes;
    const std::string squelch = factoryFile("Squelch Eight");
    if (c.change == Change::StepCount) {
        for (int32 i = 0; i < c.steps; ++i)
            notes.push_back(firstNote(i));
    } else {
        const std::unique_ptr<PatternBlock> b = TarvexSynth::readPatternFile(squelch);
        ASSERT_TRUE(b);
        for (int32 i = 0; i < b->stepCount; ++i)
            notes.push_back(b->steps[size_t(i)].note);
    }
    const int32 n = int32(notes.size());
    ASSERT_LT(n, c.atStep);

    const double after = 2.0 * n + 2.0;
    const Played a = play(c, first, squelch, after);
    ASSERT_FALSE(a.left.empty());

    // Where the change found the sequencer: within step k of the new
    // pattern, past its start.
    const double at = kStartStep + double(a.change) / step;
    const int64 slot = int64(std::floor(at));
    const int32 k = int32(std::floor(std::fmod(at, double(n))));
    SCOPED_TRACE("change at step " + std::to_string(at) + ", inside step " + std::to_string(k));
    ASSERT_GT(at - double(slot), 0.01);
    ASSERT_LT(at, double(kFirstSteps)) << "the first pattern has not wrapped";

    // At most one note-on per sample.
    std::map<int64, int> onsAt;
    for (const Midi& m : a.midi) {
        if (m.on && ++onsAt[m.time] > 1)
            ADD_FAILURE() << onsAt[m.time] << " note-ons at sample " << m.time;
    }

    // Every note-on ends before its note starts again, and by the end; at
    // the change the sounding note ends (below 22,050 Hz one frame later,
    // where the first internal sample of a block acts).
    std::map<int32, bool> sounding;
    bool changeSeen = false;
    const int64 changeFrame = a.change + (c.rate < 22050.0 ? 1 : 0);
    for (const Midi& m : a.midi) {
        if (!changeSeen && m.time > changeFrame) {
            changeSeen = true;
            for (const auto& [pitch, on] : sounding)
                EXPECT_FALSE(on) << "note " << pitch << " sounds on after the change";
        }
        if (m.on) {
            EXPECT_FALSE(sounding[m.pitch]) << "note " << m.pitch << " started again at " << m.time;
        }
        sounding[m.pitch] = m.on;
    }
    for (const auto& [pitch, on] : sounding)
        EXPECT_FALSE(on) << "note " << pitch << " never ended";

    // From the change on: the steps after k, on the beat of the steps
    // before the change, and round again.
    std::vector<Midi> expected;
    auto expectStep = [&](int32 s, int64 time) {
        if (notes[size_t(s)] != 0)
            expected.push_back({time, true, notes[size_t(s)] + 35});
    };
    for (int64 m = slot + 1; m <= slot + n + 1; ++m)
        expectStep(int32((k + m - slot) % n), int64(std::ceil(double(m - kStartStep) * step)));
    std::vector<Midi> ons;
    for (const Midi& m : a.midi)
        if (m.on && m.time >= a.change)
            ons.push_back(m);
    ASSERT_GE(ons.size(), expected.size());
    for (size_t e = 0; e < expected.size(); ++e) {
        EXPECT_NEAR(double(ons[e].time), double(expected[e].time), 1.0) << e;
        EXPECT_EQ(ons[e].pitch, expected[e].pitch) << e;
    }

    // The sound: with steps 0..k of the new pattern made different, the
    // output stays the same sample for sample until step 0 comes round, and
    // then differs.
    PatternDataBlock firstB = first;
    std::string loadedB = squelch;
    if (c.change == Change::StepCount) {
        alterStepsUpTo(firstB, k);
    } else {
        std::vector<uint8_t> file = readBytes(squelch);
        ASSERT_GT(file.size(), 10 + StepRecord::kBytes * size_t(n));
        alterStepsUpTo(file, k);
        loadedB = scratchDir() + "/Altered.tvk3";
        std::ofstream(loadedB, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), long(file.size()));
    }
    const Played b = play(c, firstB, loadedB, after);
    ASSERT_EQ(b.change, a.change);
    ASSERT_EQ(b.left.size(), a.left.size());
    const int64 stepZero = int64(std::ceil(double(slot + n - k - kStartStep) * step));
    ASSERT_LT(stepZero + int64(2 * step), int64(a.left.size()));
    int64 firstDifference = -1;
    for (size_t i = 0; i < a.left.size() && firstDifference < 0; ++i)
        if (a.left[i] != b.left[i])
            firstDifference = int64(i);
    EXPECT_GE(firstDifference, stepZero - 1) << "the steps passed over sounded";
    EXPECT_LT(firstDifference, stepZero + int64(step)) << "the altered steps never sounded";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShorterPattern,
    ::testing::Values(Case{Change::StepCount, 8, 10.9, 512, 44100.0}, Case{Change::StepCount, 8, 13.7, 1, 44100.0},
                      Case{Change::StepCount, 8, 15.8, 17, 44100.0}, Case{Change::StepCount, 5, 12.3, 4096, 44100.0},
                      Case{Change::StepCount, 3, 14.2, 333, 44100.0}, Case{Change::StepCount, 8, 9.1, 64, 44100.0},
                      Case{Change::StepCount, 8, 10.2, 256, 16000.0},
                      Case{Change::LoadPattern, 0, 14.1, 512, 44100.0}, Case{Change::LoadPattern, 0, 10.5, 1, 44100.0},
                      Case{Change::LoadPattern, 0, 13.3, 17, 44100.0}, Case{Change::LoadPattern, 0, 14.9, 4096, 44100.0},
                      Case{Change::LoadPattern, 0, 12.8, 256, 16000.0}));

} // namespace
} // namespace tvk3::test
