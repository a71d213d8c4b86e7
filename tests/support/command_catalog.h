// Every command of the processor's receiver with a valid payload, sent as the
// editor sends it (through the test host's connection, on the calling
// thread). The file commands use files made by `prepareCommandFiles`.
#pragma once

#include "banks/bank_fixtures.h"
#include "plugin/records.h"
#include "tools/host/plugin.h"
#include "tools/host/wavfile.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tvk3::test {

// Paths of the files that the file commands read, as `prepareCommandFiles` fills them in;
// `sendCommand` reads `dir`, `p303`, `tvk3`, `wav`, `b303` and `nksf`.
struct CommandFiles {
    std::string dir;
    std::string tvk3, p303, pat, phptr, mid, b303, nksf, wav;
};

namespace catalog {

using testhost::Direction;

// Every payload helper ends here: the bytes go to the component under `key`, with the size
// narrowed to uint32.
inline void binary(testhost::Plugin& p, const std::string& key, const void* data, size_t size) {
    p.sendBinary(Direction::ToComponent, key, data, uint32(size));
}
inline void binary(testhost::Plugin& p, const std::string& key, const std::vector<uint8_t>& bytes) {
    binary(p, key, bytes.data(), bytes.size());
}
inline void text(testhost::Plugin& p, const std::string& key, const std::string& s) {
    binary(p, key, s.data(), s.size());
}
// Packs the values in order as native int32s, so {3, 40} becomes an 8-byte payload.
inline void ints(testhost::Plugin& p, const std::string& key, std::initializer_list<int32_t> values) {
    std::vector<int32_t> v(values);
    binary(p, key, v.data(), v.size() * sizeof(int32_t));
}

// Order matters: float commands 0..15 (`which` = kFloatFirst + k) send key k of this list, each
// with the value 1.0.
constexpr const char* kStepFieldKeys[] = {
    "RandomFineTune", "RandomFineTime", "RandomPan",   "ClearFineTune", "ClearFineTime", "ClearPan",
    "RandomNote",     "ClearNote",      "ClearStep",   "ClearSlide",    "ClearAccent",   "ClearOctave",
    "RandomSlide",    "RandomAccent",   "RandomOctave", "RandomStep",
};
// `sendCommand` indexes this list with `which - kIntFirst`, so adding a key here also raises
// kCommandCount.
constexpr const char* kIntKeys[] = {
    "SetRandomFlags", "GetRandomFlags", "clear", "clearparam", "clearautom", "copy", "paste", "random",
    "clearall", "randomall", "transposedown", "transposeup", "shiftleft", "shiftright", "shiftslideleft",
    "shiftslideright", "shiftaccentleft", "shiftaccentright", "shiftnoteleft", "shiftnoteright",
    "savecurrentpresetindex", "getcurrentpresetindex", "clearcurrentautomation", "clearautomation",
    "clearallautomation", "setseqspeed", "beginedit", "endedit", "randomnextpattern", "randomlogo",
    "randomcustom", "getpattername", "refreshtempo",
};
constexpr const char* kExportExtensions[] = {"tvk3", "303", "pat", "phptr", "mid", "b303"};

// The binary and string commands, one entry each.
enum Binary {
    // The enumerator values are the command numbers 0..20, and kBinaryCount (21) is where the
    // float commands begin; `sendCommand`'s switch needs a case for each.
    kSetNote, kSetStep, kSetSlide, kSetAccent, kSetFineTime, kSetFineTune, kSetPan, kMidiFromUi,
    kPatternImport, kPatternExport, kNeedUpdateDisplay, kNeedUpdateSequencerDisplay, kImportWavtable,
    kSetStepValue, kImport303, kImportTvk3, kSetSkinName, kGetSkinName, kChangePresetName, kImportBank,
    kImportNksf, kBinaryCount
};
constexpr int kFloatFirst = kBinaryCount;
// 16 step-field keys plus the six keys of `kOthers` in `sendCommand`; this must match that list's
// length.
constexpr int kFloatCount = 16 + 6;  // the step fields, then play .. seqinterpolate
constexpr int kIntFirst = kFloatFirst + kFloatCount;
// 33 keys, so the int commands are 43..75 and kCommandCount is 76.
constexpr int kIntCount = int(sizeof kIntKeys / sizeof kIntKeys[0]);

} // namespace catalog

// Number of distinct commands.
constexpr int kCommandCount = catalog::kIntFirst + catalog::kIntCount;

// Writes the files the file commands read (a pattern in each export format,
// a whole state as "b303", an NKS preset carrying that state, a WAV wave)
// into `dir`; `state` is a saved state of the plug-in.
inline CommandFiles prepareCommandFiles(testhost::Plugin& p, const std::string& dir,
                                        const std::vector<uint8_t>& state) {
    CommandFiles f;
    f.dir = dir;
    // Each export format goes to dir/pattern.<ext>.
    auto path = [&](const char* ext) { return dir + "/pattern." + ext; };
    for (const char* ext : catalog::kExportExtensions)
        catalog::binary(p, "PatternExport", makePatternExportRequest(-1, 0, path(ext), ext));
    f.tvk3 = path("tvk3");
    f.p303 = path("303");
    f.pat = path("pat");
    f.phptr = path("phptr");
    f.mid = path("mid");
    f.b303 = path("b303");
    // The NKS preset carries `state` in its PCHK chunk and is written through `writeTestFile`, not
    // into `dir`.
    f.nksf = banktest::writeTestFile("preset.nksf",
                                     banktest::nksFile({banktest::metaChunk("NISI", 10),
                                                        {"PCHK", banktest::pchkData(state)}}));
    f.wav = dir + "/wave.wav";
    {
        // 2048 samples with a period of 1024 make two full sine cycles at amplitude 0.8, written
        // as one 24-bit PCM channel at 44100 Hz.
        std::vector<float> wave(2048);
        for (size_t i = 0; i < wave.size(); ++i)
            wave[i] = float(0.8 * std::sin(6.283185307179586 * double(i) / 1024.0));
        const float* channels[1] = {wave.data()};
        std::string error;
        auto writer = testhost::WavWriter::open(f.wav, 1, 44100, testhost::WavFormat::Pcm24, error);
        // When the writer cannot be opened, the error is dropped and `f.wav` still names the path.
        if (writer)
            writer->write(channels, int64(wave.size()));
    }
    return f;
}

// Sends command `which` (0 .. kCommandCount - 1) with a payload drawn from `g`.
inline void sendCommand(testhost::Plugin& p, int which, std::mt19937& g, const CommandFiles& f) {
    using namespace catalog;
    // Both bounds are inclusive, so pick(0, 1) yields 0 or 1.
    auto pick = [&g](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
    auto unit = [&g] { return std::uniform_real_distribution<double>(0.0, 1.0)(g); };
    // A step is drawn for every command, even one that ignores it, so each call uses `g` for this
    // draw first.
    const int32_t step = pick(0, 15);
    if (which < kBinaryCount) {
        switch (Binary(which)) {
            case kSetNote: ints(p, "SetNote", {step, pick(0, 60)}); break;
            case kSetStep: ints(p, "SetStep", {step, pick(0, 60)}); break;
            case kSetSlide: ints(p, "SetSlide", {step, pick(0, 1)}); break;
            case kSetAccent: ints(p, "SetAccent", {step, pick(0, 1)}); break;
            case kSetFineTime:
            case kSetFineTune:
            case kSetPan: {
                // Layout: bytes 0..3 stay zero, the step goes at offset 4 and the float in [0, 1)
                // at offset 8.
                uint8_t payload[12] = {};
                const float value = float(unit());
                std::memcpy(payload + 4, &step, 4);
                std::memcpy(payload + 8, &value, 4);
                // The three cases share this body, so the key is chosen from `which`.
                const char* key = which == kSetFineTime ? "SetFineTime" : which == kSetFineTune ? "SetFineTune" : "SetPan";
                binary(p, key, payload, sizeof payload);
                break;
            }
            // A note-on (144) or note-off (128) status byte, a pitch of 36..72, a velocity of 100
            // and a trailing 0, each as an int32.
            case kMidiFromUi: ints(p, "midiFromUI", {pick(0, 1) ? 144 : 128, pick(36, 72), 100, 0}); break;
            case kPatternImport: {
                PatternDataBlock block;
                // The pattern is -1..31, with 16 random notes of 0..40.
                block.pattern = pick(-1, 31);
                block.stepCount = 16;
                for (int i = 0; i < 16; ++i)
                    block.steps[i].note = pick(0, 40);
                block.setName("Imported");
                binary(p, "PatternImport", &block, sizeof block);
                break;
            }
            case kPatternExport: {
                const char* ext = kExportExtensions[pick(0, 5)];
                // The export goes to dir/export.<ext>, so repeated exports overwrite the same file
                // for each format.
                binary(p, "PatternExport", makePatternExportRequest(pick(-1, 31), 0, f.dir + "/export." + ext, ext));
                break;
            }
            case kNeedUpdateDisplay: ints(p, "needUpdateDisplay", {0}); break;
            case kNeedUpdateSequencerDisplay: ints(p, "needUpdateSequencerDisplay", {0}); break;
            case kImportWavtable: text(p, "ImportWavtable", f.wav); break;
            case kSetStepValue: {
                // Layout: bytes 0..11 stay zero, the step goes at offset 12 and a double in [0, 1)
                // at offset 16.
                uint8_t payload[24] = {};
                const double value = unit();
                std::memcpy(payload + 12, &step, 4);
                std::memcpy(payload + 16, &value, 8);
                binary(p, "SetStepValue", payload, sizeof payload);
                break;
            }
            case kImport303: binary(p, "import303file", makeFileImportRequest(pick(-1, 31), f.p303)); break;
            case kImportTvk3: binary(p, "importtvk3file", makeFileImportRequest(pick(-1, 31), f.tvk3)); break;
            // One of two names; the second is much longer than the first.
            case kSetSkinName: text(p, "setskinname", pick(0, 1) ? "Default" : "A much longer skin name than fits"); break;
            case kGetSkinName: ints(p, "getskinname", {0}); break;
            case kChangePresetName: text(p, "changepresetname", "Renamed " + std::to_string(pick(0, 99))); break;
            case kImportBank: p.sendString(Direction::ToComponent, "ImportBank", f.b303, "ImportBank"); break;
            case kImportNksf: p.sendString(Direction::ToComponent, "importnksf", f.nksf); break;
            // Only here so that the switch covers the whole enum; `which < kBinaryCount` keeps it
            // from being reached.
            case kBinaryCount: break;
        }
        return;
    }
    if (which < kIntFirst) {
        // k is 0..21; for example, `which` 21 gives k 0, which sends "RandomFineTune".
        const int k = which - kFloatFirst;
        if (k < 16) {
            p.sendFloat(Direction::ToComponent, kStepFieldKeys[k], 1.0);
            return;
        }
        static constexpr const char* kOthers[] = {"play", "stop", "setwaveform", "getwaveform", "setpresonus",
                                                  "seqinterpolate"};
        const char* key = kOthers[k - 16];
        // "setwaveform" gets a fraction in [0, 1); the other five get 0 or 1.
        const double value = std::strcmp(key, "setwaveform") == 0 ? unit() : double(pick(0, 1));
        p.sendFloat(Direction::ToComponent, key, value);
        return;
    }
    // For example, `which` 43 is "SetRandomFlags" and 75 is "refreshtempo".
    const char* key = kIntKeys[which - kIntFirst];
    // The default range is -1..31; the keys below replace it with ranges of their own, such as
    // 0..2047 for the flags.
    int64 value = pick(-1, 31);
    if (std::strcmp(key, "SetRandomFlags") == 0)
        value = pick(0, 0x7ff);
    else if (std::strcmp(key, "clearautomation") == 0)
        value = pick(0, 14);
    else if (std::strcmp(key, "setseqspeed") == 0)
        value = pick(0, 5);
    else if (std::strcmp(key, "randomcustom") == 0)
        value = pick(0, 6);
    else if (std::strcmp(key, "beginedit") == 0 || std::strcmp(key, "endedit") == 0)
        value = pick(0, 135);
    // Every int command sends its value as an int64.
    p.sendInt(Direction::ToComponent, key, value);
}

} // namespace tvk3::test
