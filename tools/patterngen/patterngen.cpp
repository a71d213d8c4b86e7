// Writes the factory pattern set: acid lines that show the instrument (slides,
// accents, rests, several lengths and sequencer speeds), each saved by the
// engine's own pattern writer as an own pattern file ("tvk3").
//
//   tvk3_patterngen <folder>
//
// Steps are written as text: a note name with its octave ("c2", "d#3"),
// followed by "a" for an accent and "s" for a slide into the next step, or
// "." for a rest. Notes run from C2 (MIDI 36, note 1) to B6.
#include "engine/stepcount.h"
#include "engine/tarvexsynth.h"
#include "platform/os/settings.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Parameter ids stored with each pattern.
constexpr int32_t kCutoff = 3, kReso = 4, kEnvMod = 5, kDecay = 6, kAccent = 7, kNbStep = 10, kSeqSpeed = 84;
// The seven sequencer speeds of parameter 84, as normalised values.
constexpr double kSpeedHalf = 1. / 6., kSpeedOne = 3. / 6., kSpeedOneTriplet = 4. / 6., kSpeedTwo = 5. / 6.;

struct FactoryPattern {
    const char* file;
    const char* name;
    double speed;
    double cutoff, reso, envMod, decay, accent;
    const char* steps;
};

const FactoryPattern kPatterns[] = {
    {"Acid Rise", "Acid Rise", kSpeedOne, 0.30, 0.80, 0.65, 0.45, 0.70,
     "c2 c2 c3a c2 . d#2s f2 c2a g2s g#2 c2 . c3as c2 a#2 g2"},
    {"Squelch Eight", "Squelch Eight", kSpeedOne, 0.22, 0.90, 0.80, 0.35, 0.85,
     "c2a c2 c3s c2 d#2a . c2s g2"},
    {"Long Walk", "Long Walk", kSpeedOne, 0.35, 0.70, 0.55, 0.55, 0.60,
     "c2 . c2 d#2 f2a . g2s g#2 g2 f2 d#2as c2 . c2 c3a c2 "
     "a#2s c2 . c2 d#2 g2a . g#2s a#2 c3a . g2 f2s d#2 d2 c2a"},
    {"Half Time Drone", "Half Time Drone", kSpeedHalf, 0.18, 0.85, 0.90, 0.75, 0.50,
     "c2s c2 . g2as g2 . f2 d#2s d#2 . c3a ."},
    {"Double Time Run", "Double Time Run", kSpeedTwo, 0.40, 0.75, 0.50, 0.25, 0.80,
     "c2 c3 c2 c3a d#2 d#3 f2s f3 g2 g3a a#2s c3 c2 c3 c2 c3as d#2 f2 g2a . g2s g#2 g2 f2"},
    {"Triplet Slide", "Triplet Slide", kSpeedOneTriplet, 0.26, 0.88, 0.70, 0.50, 0.75,
     "c2as c3 c2 d#2s f2 . g2a g2s c3 a#2 . c2"},
};

// MIDI note of "c2", "d#3", ...; -1 when the text is not a note.
int midiNote(const std::string& text)
{
    static const char* const kNames[12] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};
    for (int k = 11; k >= 0; --k) {
        const std::string name = kNames[k];
        if (text.compare(0, name.size(), name) != 0 || text.size() != name.size() + 1)
            continue;
        const char octave = text[name.size()];
        if (octave < '0' || octave > '9')
            return -1;
        return 12 * (octave - '0' + 1) + k;
    }
    return -1;
}

bool fillPattern(Pattern& p, const FactoryPattern& f)
{
    std::istringstream in(f.steps);
    std::vector<std::string> tokens;
    for (std::string t; in >> t;)
        tokens.push_back(t);
    if (tokens.empty() || tokens.size() > static_cast<size_t>(Pattern::kMaxSteps))
        return false;
    p.length = static_cast<int32_t>(tokens.size());
    p.name = f.name;
    for (size_t i = 0; i < tokens.size(); ++i) {
        PatternStep& s = p.steps[i];
        s = PatternStep{};
        s.time = static_cast<double>(i) * Pattern::kStepBeats;
        std::string t = tokens[i];
        if (t == ".") {
            s.note = 0;
            continue;
        }
        // The note ends with its octave digit; the flags follow it.
        const size_t digit = t.find_first_of("0123456789");
        const std::string flags = digit == std::string::npos ? std::string() : t.substr(digit + 1);
        if (digit != std::string::npos)
            t.resize(digit + 1);
        for (char c : flags) {
            if (c == 'a')
                s.accent = 1;
            else if (c == 's')
                s.slide = 1;
            else
                t += c; // refused below
        }
        const int midi = midiNote(t);
        // Notes 1..60 sound as MIDI 36..95.
        if (midi < 36 || midi > 95) {
            std::fprintf(stderr, "tvk3_patterngen: %s: step %zu: bad note \"%s\"\n", f.file, i + 1,
                         tokens[i].c_str());
            return false;
        }
        s.note = midi - 35;
        s.lastNote = s.note;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tvk3_patterngen <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "tvk3_patterngen: cannot create %s\n", folder.c_str());
        return 1;
    }
    // No user settings are read or written.
    tvk3::os::Settings::useMemoryBackend();
    auto engine = std::make_unique<TarvexSynth>();
    TarvexSynth& e = *engine;
    const auto defaults = e.params;
    int32_t slot = 0;
    for (const FactoryPattern& f : kPatterns) {
        Pattern* p = e.bank->getPattern(slot);
        if (!p || !fillPattern(*p, f))
            return 1;
        // The sound that goes with the line: stored in the file with it.
        e.params = defaults;
        e.params[kSeqSpeed] = static_cast<float>(f.speed);
        e.params[kCutoff] = static_cast<float>(f.cutoff);
        e.params[kReso] = static_cast<float>(f.reso);
        e.params[kEnvMod] = static_cast<float>(f.envMod);
        e.params[kDecay] = static_cast<float>(f.decay);
        e.params[kAccent] = static_cast<float>(f.accent);
        // "Nb Step" as the host shows it for the pattern's own length.
        e.params[kNbStep] = static_cast<float>(tvk3::stepCountValue(p->length));
        e.patternParams[static_cast<size_t>(slot)] = e.params;
        const std::string path = folder + "/" + f.file + ".tvk3";
        if (!e.savePatternFile(path, slot)) {
            std::fprintf(stderr, "tvk3_patterngen: cannot write %s\n", path.c_str());
            return 1;
        }
        slot = (slot + 1) % 32;
    }
    return 0;
}
