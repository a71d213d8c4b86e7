// The processor's command receiver: everything the editor does that is not an
// ordinary parameter edit arrives here as a message over the processor-
// controller connection (UI thread) and is applied to the engine at once,
// between two audio blocks: payloads and files are read here, and the change
// itself runs through onEngine.
//
// A message's id names the type of its one attribute ("BinaryMessage",
// "FloatMessage", "IntMessage", "StringMessage", "ImportBank"); the attribute's
// key is the command. Fixed-size binary commands ignore a payload of any other
// size; variable ones refuse a payload shorter than their fixed part.
#include "plugin/processor.h"
#include "platform/vst3/guarded.h"

#include "files/bankfile.h"
#include "files/fileio.h"
#include "files/format303.h"
#include "files/patternfile.h"
#include "files/statechunk.h"
#include "files/wavreader.h"
#include "plugin/paramtable.h"
#include "plugin/records.h"
#include "platform/vst3/strings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Steinberg {
namespace Vst {

namespace {

// Longest path taken from a string attribute, in UTF-16 units.
constexpr uint32 kMaxPathUnits = 32768;

bool isValidSlot(int32 i) { return i >= 0 && i < TarvexSynth::kNumPatterns; }

// Marks a write of whole per-pattern parameter sets, so that the audio thread
// does not take a half-written set (it retries at its next block).
class PatternParamsWrite {
public:
    explicit PatternParamsWrite(TarvexSynth& e) : e_(e) {
        e_.patternParamsWrites.fetch_add(1, std::memory_order_acq_rel);
    }
    ~PatternParamsWrite() { e_.patternParamsWrites.fetch_add(1, std::memory_order_release); }
    PatternParamsWrite(const PatternParamsWrite&) = delete;
    PatternParamsWrite& operator=(const PatternParamsWrite&) = delete;

private:
    TarvexSynth& e_;
};

// ---- wave import ---------------------------------------------------------------------

constexpr int32_t kWaveSamples = 1024;

// The first 1,024 samples of a WAV file's first channel, to become the
// playing wave. False when the file cannot be read, or is shorter: nothing
// changes.
bool readWaveFile(const std::string& path, std::vector<float>& samples) {
    WavReader reader;
    reader.maxFrames = kWaveSamples;
    if (!reader.read(path) || reader.frameCount == 0)
        return false;
    samples.assign(size_t(kWaveSamples), 0.0f);
    return reader.toFloat(samples.data(), kWaveSamples);
}

// ---- payload helpers ----------------------------------------------------------------

struct Payload {
    const uint8_t* data = nullptr;
    uint32 size = 0;
};

// The binary attribute `key`, or false when the message has none.
bool getPayload(IAttributeList& attributes, const char* key, Payload& out) {
    const void* data = nullptr;
    uint32 size = 0;
    if (attributes.getBinary(key, data, size) != kResultOk)
        return false;
    out.data = static_cast<const uint8_t*>(data);
    out.size = data ? size : 0;
    return true;
}

// A payload of exactly `size` bytes; any other size counts as absent.
bool getFixed(IAttributeList& attributes, const char* key, uint32 size, Payload& out) {
    return getPayload(attributes, key, out) && out.size == size && out.data;
}

int32 int32At(const Payload& p, uint32 offset) {
    int32 v = 0;
    std::memcpy(&v, p.data + offset, sizeof v);
    return v;
}

// The text of a payload: its bytes up to the first zero byte.
std::string textOf(const Payload& p) {
    if (!p.data)
        return std::string();
    const char* text = reinterpret_cast<const char*>(p.data);
    return std::string(text, strnlen(text, p.size));
}

// A string attribute read in full and converted to UTF-8 (the editor converts
// UTF-8 paths to UTF-16 with toUtf16; this is its inverse). False when the
// attribute is missing or longer than any path.
bool getPathString(IAttributeList& attributes, const char* key, std::string& out) {
    std::vector<char16> buffer(256);
    for (;;) {
        std::fill(buffer.begin(), buffer.end(), char16(0));
        const uint32 bytes = uint32(buffer.size() * sizeof(char16));
        if (attributes.getString(key, buffer.data(), bytes) != kResultOk)
            return false;
        buffer.back() = 0;
        const size_t length = size_t(strlen16(buffer.data()));
        // The copy may stop one unit early rather than split a surrogate
        // pair, so only a text with two units to spare is known to be whole.
        if (length + 2 < buffer.size()) {
            out = toUtf8(std::u16string_view(buffer.data(), length));
            return true;
        }
        // The text may have been cut to the buffer: read it again with more room.
        if (buffer.size() >= kMaxPathUnits)
            return false;
        buffer.resize(buffer.size() * 2);
    }
}

// The sixteen step-field keys of "FloatMessage", in the order they are tested.
constexpr const char* kStepFieldKeys[16] = {
    "RandomFineTune", "RandomFineTime", "RandomPan",   "ClearFineTune", "ClearFineTime", "ClearPan",
    "RandomNote",     "ClearNote",      "ClearStep",   "ClearSlide",    "ClearAccent",   "ClearOctave",
    "RandomSlide",    "RandomAccent",   "RandomOctave", "RandomStep",
};

// "clearparam": a pattern's per-pattern parameters (except the step count)
// back to the values the engine started with.
void resetPatternParameters(TarvexSynth& e, int32 index) {
    if (index == -1)
        index = e.currentIndex;
    if (!isValidSlot(index))
        return;
    const bool current = index == e.currentIndex;
    const uint8_t savedRecording = e.recordAutomation.load();
    if (current) {
        e.recordAutomation = 0;
        e.restoringParameters = 1;
    }
    {
        PatternParamsWrite write(e);
        const bool applyLive = current || e.params[tvk3::kParamMultiParamPattern] < 0.5f;
        for (int32 id = 0; id < TarvexSynth::kNumParams; ++id) {
            if (!e.perPatternFlag[size_t(id)] || id == tvk3::kParamNbStep)
                continue;
            const float value = e.initialParams[size_t(id)];
            e.patternParams[size_t(index)][size_t(id)] = value;
            if (applyLive)
                e.setParameter(id, value, false);
        }
    }
    e.recordAutomation = savedRecording;
    e.restoringParameters = 0;
    e.syncParamDue = 1;
}

} // namespace

// ---- dispatch ------------------------------------------------------------------------

tresult PLUGIN_API Tarvex::notify(IMessage* message) {
    return guardedCall(tresult(kResultFalse), [&] { return takeMessage(message); });
}

tresult Tarvex::takeMessage(IMessage* message) {
    if (!message)
        return kInvalidArgument;
    IAttributeList* attributes = message->getAttributes();
    const char* id = message->getMessageID();
    if (!attributes || !id)
        return AudioEffect::notify(message);

    // A wrapping host's parameter values set outside its blocks: taken on
    // any thread, applied by the next step or block first thing.
    if (std::strcmp(id, "HostParameterValues") == 0) {
        const void* data = nullptr;
        uint32 size = 0;
        if (attributes->getBinary("values", data, size) != kResultOk || !data)
            return kResultFalse;
        struct Value {
            uint32 id;
            uint32 unused;
            double value;
        };
        const size_t count = size / sizeof(Value);
        for (size_t i = 0; i < count; ++i) {
            Value v;
            std::memcpy(&v, static_cast<const uint8_t*>(data) + i * sizeof(Value), sizeof v);
            if (v.id >= uint32(kNumParams) || !(v.value >= 0.0 && v.value <= 1.0))
                continue;
            hostValues_[v.id].store(v.value, std::memory_order_relaxed);
            hostValueSet_[v.id].store(1, std::memory_order_release);
        }
        hostValuesPending_.store(1, std::memory_order_release);
        return kResultOk;
    }
    // Commands that read or write a file do so with no session held (a slow
    // disk holds up no state call and no fork); they take their own.
    tresult fileResult = kResultOk;
    if (handleFileCommand(id, *attributes, fileResult))
        return fileResult;
    // Every command's changes land between two blocks; its answers go out
    // when it is done.
    EngineSession session(*this);
    if (session.detached())
        return kResultFalse;
    tresult result = kResultOk;
    if (std::strcmp(id, "BinaryMessage") == 0) {
        if (handleBinaryCommand(*attributes, result))
            return result;
    } else if (std::strcmp(id, "FloatMessage") == 0) {
        return handleFloatCommand(*attributes);
    } else if (std::strcmp(id, "IntMessage") == 0) {
        if (handleIntCommand(*attributes))
            return kResultOk;
        handleIntSecondTable(*attributes);
    }
    return AudioEffect::notify(message);
}

// ---- "BinaryMessage" -----------------------------------------------------------------

// The commands that read or write a file: the file is read (and checked)
// before a session applies what it holds, and an export's file is written
// after a session copied it. False: not such a command. `result` is
// kResultFalse when the command came inside the caller's own block while
// another thread ran a UI-side operation (nothing applied).
bool Tarvex::handleFileCommand(const char* id, IAttributeList& a, tresult& result) {
    result = kResultOk;
    Payload p;
    std::string path;
    if (std::strcmp(id, "BinaryMessage") == 0) {
        if (getPayload(a, "PatternExport", p) && p.size > 0) {
            // A failed export is reported to the editor with the path it aimed at.
            bool detached = false;
            if (!exportPattern(p.data, p.size, path, detached) && !detached)
                sendBinary("exportfailed", path.data(), uint32(path.size()));
            result = detached ? kResultFalse : kResultOk;
            return true;
        }
        if (getPayload(a, "ImportWavtable", p)) {
            std::vector<float> samples;
            if (!readWaveFile(textOf(p), samples))
                return true;
            EngineSession session(*this);
            if (session.detached()) {
                result = kResultFalse;
                return true;
            }
            // The wave is handed to the audio thread through its own slot.
            engine->importWavetable(samples.data(), kWaveSamples);
            return true;
        }
        for (const char* key : {"import303file", "importtvk3file"}) {
            if (!getPayload(a, key, p))
                continue;
            int32 target = -1;
            if (!readFileImportRequest(p.data, p.size, target, path))
                return true;
            // The file is read and checked here; only the result is applied.
            std::unique_ptr<File303> file303;
            std::unique_ptr<PatternBlock> block;
            if (std::strcmp(key, "import303file") == 0)
                file303 = TarvexSynth::read303File(path);
            else
                block = TarvexSynth::readPatternFile(path);
            EngineSession session(*this);
            if (session.detached()) {
                result = kResultFalse;
                return true;
            }
            if (file303)
                changeForEditor([&](TarvexSynth& e) { e.apply303File(*file303, target); });
            else if (block)
                changeForEditor([&](TarvexSynth& e) { e.applyPatternFile(*block, target); });
            // The editor shows the loaded pattern at once, whether or not blocks run.
            if (target == -1 || target == currentView().currentIndex) {
                sendSyncParams();
                sendPatternData();
            }
            return true;
        }
        return false;
    }
    const bool bank = std::strcmp(id, "ImportBank") == 0 && getPathString(a, "ImportBank", path);
    const bool nks = !bank && std::strcmp(id, "StringMessage") == 0 && getPathString(a, "importnksf", path);
    if (!bank && !nks)
        return false;
    std::vector<uint8_t> bytes;
    const bool read = bank ? readBankFile(path, bytes) : readNksFile(path, bytes);
    if (!read)
        return true;
    EngineSession session(*this);
    if (session.detached()) {
        result = kResultFalse;
        return true;
    }
    if (bank)
        importBank(bytes);
    else
        importNks(bytes);
    return true;
}

bool Tarvex::handleBinaryCommand(IAttributeList& a, tresult& result) {
    TarvexSynth& engineRef = *engine;
    Payload p;
    result = kResultOk;

    // The step of a step command in the current pattern, or null (no current
    // pattern, index outside it).
    auto stepAt = [](TarvexSynth& e, int32 i) -> PatternStep* {
        Pattern* pattern = e.currentPattern.load();
        return pattern ? pattern->getStep(i) : nullptr;
    };

    if (getFixed(a, "SetStep", 8, p) || getFixed(a, "SetNote", 8, p)) {
        // A note outside the pattern's range is taken as a rest, as in a file.
        const int32 i = int32At(p, 0);
        const int32 note = safeNote(int32At(p, 4));
        onEngine([&](TarvexSynth& e) {
            if (stepAt(e, i))
                e.currentPattern.load()->setNote(note, i);
        });
        return true;
    }
    if (getFixed(a, "SetSlide", 8, p)) {
        const int32 i = int32At(p, 0);
        const int32 value = int32At(p, 4) & 0xff;
        onEngine([&](TarvexSynth& e) {
            if (stepAt(e, i))
                e.currentPattern.load()->setSlide(value, i);
        });
        return true;
    }
    if (getFixed(a, "SetAccent", 8, p)) {
        const int32 i = int32At(p, 0);
        const int32 value = int32At(p, 4) & 0xff;
        onEngine([&](TarvexSynth& e) {
            if (stepAt(e, i))
                e.currentPattern.load()->setAccent(value, i);
        });
        return true;
    }
    static constexpr struct {
        const char* key;
        double PatternStep::*field;
    } kFineFields[] = {
        {"SetFineTime", &PatternStep::fineTime},
        {"SetFineTune", &PatternStep::fineTune},
        {"SetPan", &PatternStep::pan},
    };
    for (const auto& fine : kFineFields) {
        if (!getFixed(a, fine.key, 12, p))
            continue;
        float value = 0.0f;
        std::memcpy(&value, p.data + 8, sizeof value);
        // Step values are 0..1 as in a file; a value that is not a number is
        // ignored.
        const int32 i = int32At(p, 4);
        if (std::isfinite(value)) {
            onEngine([&](TarvexSynth& e) {
                if (PatternStep* step = stepAt(e, i))
                    step->*fine.field = std::clamp(value, 0.0f, 1.0f);
            });
        }
        return true;
    }
    if (getFixed(a, "midiFromUI", 16, p)) {
        // The voice plays it in sync type MIDI In only.
        const int32 status = int32At(p, 0);
        const int32 note = int32At(p, 4);
        const int32 velocity = int32At(p, 8);
        if (status == 128)
            onEngine([&](TarvexSynth& e) { e.voiceNoteOff(note, velocity); });
        else if (status == 144)
            onEngine([&](TarvexSynth& e) { e.voiceNoteOn(note, velocity); });
        return true;
    }
    if (getPayload(a, "PatternImport", p) && p.size > 0) {
        // A shorter payload is ignored by the engine.
        int32 index = 0;
        std::unique_ptr<Pattern> pattern = TarvexSynth::readImportedPattern(p.data, p.size, index);
        if (pattern) {
            changeForEditor([&](TarvexSynth& e) { e.installImportedPatternAt(index, pattern); });
            if (index == -1 || index == currentView().currentIndex)
                sendPatternData();
        }
        return true;
    }
    if (getPayload(a, "needUpdateDisplay", p)) {
        sendPatternData();
        return true;
    }
    if (getPayload(a, "needUpdateSequencerDisplay", p)) {
        sendSequencerSnapshot(2);
        return true;
    }
    if (getFixed(a, "SetStepValue", 24, p)) {
        double value = 0.0;
        std::memcpy(&value, p.data + 16, sizeof value);
        const int32 step = int32At(p, 12);
        // Lane points hold parameter values 0..1; one that is not a number is ignored.
        if (std::isfinite(value))
            onEngine([&](TarvexSynth& e) { e.setLaneStepValue(step, std::clamp(value, 0.0, 1.0)); });
        return true;
    }
    // The skin name: a chunk written meanwhile may read it.
    if (getPayload(a, "setskinname", p)) {
        engineRef.skinName = textOf(p);
        return true;
    }
    if (getPayload(a, "getskinname", p)) {
        const std::string name = engineRef.skinName.str();
        sendBinary("setcurskinname", name.data(), uint32(name.size()));
        return true;
    }
    if (getPayload(a, "changepresetname", p)) {
        std::string name = textOf(p);
        name.resize(strnlen(name.c_str(), name.size()));
        // Swapped in: the old name is freed here, not on the audio thread.
        onEngine([&](TarvexSynth& e) {
            if (Pattern* pattern = e.currentPattern.load())
                pattern->name.swap(name);
        });
        sendPatternName(currentView().currentIndex);
        sendPatternData();
        return false;  // answered by the base class
    }
    return false;
}

// Writes one pattern (or, for "b303", the whole state) to the file the record
// names, in the format its extension names. A session copies what the file
// holds; the file is made and written from the copy with no session held, so
// blocks, state calls and forks go on while the disk works; another session
// then gives the current pattern the file's name (own formats), unless it
// changed meanwhile. False when no file was written; `path` is then the file
// aimed at (as far as the request names one). `detached`: called inside the
// caller's own block while another thread runs a UI-side operation, nothing
// was done.
bool Tarvex::exportPattern(const uint8_t* data, uint32 size, std::string& path, bool& detached) {
    TarvexSynth& e = *engine;
    PatternExportRequest request;
    std::string extension;
    // A path ending in a separator names a folder: no file name to write to.
    if (!readPatternExportRequest(data, size, request, path, extension) || path.empty() || path.back() == '/')
        return false;
    const size_t dot = path.rfind('.');
    const std::string suffix = dot == std::string::npos ? path : path.substr(dot + 1);
    if (suffix != extension)
        path += "." + extension;

    if (extension == "b303") {
        // The state as a state save takes it, copied out of the UI side's
        // chunk buffer while the session holds it.
        std::vector<uint8_t> bytes;
        {
            EngineSession session(*this);
            if ((detached = session.detached()))
                return false;
            const uint8_t* chunk = nullptr;
            int32_t length = 0;
            onEngine([&](TarvexSynth& en) { length = en.getChunk(&chunk); });
            if (length <= 0 || !chunk)
                return false;
            bytes.assign(chunk, chunk + length);
        }
        return replaceFile(path, bytes);
    }
    const bool ownFormat = extension == "tvk3";
    if (!ownFormat && extension != "303" && extension != "pat" && extension != "phptr" && extension != "mid")
        return false;

    auto copy = std::make_unique<TarvexSynth::ExportCopy>();
    copy->fileName = ownFormat ? TarvexSynth::patternFileNameFromPath(path) : patternNameFromPath(path);
    copy->wantPatternFile = ownFormat;
    e.prepareExportCopy(*copy);
    {
        EngineSession session(*this);
        if ((detached = session.detached()))
            return false;
        bool copied = false;
        const int32 index = request.pattern;
        onEngine([&](TarvexSynth& en) { copied = en.copyForExport(index, *copy); });
        if (!copied)
            return false;
    }

    std::string name;  // the name the file gives the current pattern
    bool renames = true;
    if (ownFormat) {
        if (!replaceFile(path, copy->patternFile))
            return false;
        name = TarvexSynth::patternFileName(*copy);
    } else if (extension == "303") {
        if (!replaceFile(path, TarvexSynth::encode303File(*copy, name)))
            return false;
    } else {
        renames = false;
        bool written = false;
        if (extension == "pat")
            written = replaceFile(path, TarvexSynth::encodeAbl3File(*copy));
        else if (extension == "phptr")
            written = replaceFile(path, TarvexSynth::encodePhoscyonFile(*copy));
        else
            written = replaceFile(path, TarvexSynth::encodeMidiFile(*copy));
        if (!written)
            return false;
    }
    if (renames) {
        EngineSession session(*this);
        if (session.detached())
            return true;
        // Only the pattern copied, as it was: a load or an edit while the
        // file was written keeps its own name. Swapped in: the old name is
        // freed here, not on the audio thread.
        onEngine([&](TarvexSynth& en) {
            const bool inBank = copy->slot >= 0 && copy->slot < TarvexSynth::kNumPatterns;
            const Pattern* now = inBank ? en.bank->getPattern(copy->slot) : nullptr;
            if (now && now->name == copy->pattern.name)
                en.nameExportedPattern(copy->slot, name);
        });
    }
    return true;
}

// "ImportBank": a bank file, or a state chunk as the "b303" export writes it.
// Read and checked here; only the prepared result is applied between blocks.
// Whatever the import changed reaches the host as the editor's edits.
void Tarvex::importBank(const std::vector<uint8_t>& bytes) {
    if (bytes.empty())
        return;
    if (looksLikeStateChunk(bytes.data(), bytes.size())) {
        // The load a host's setState makes.
        applyPresetPayload(bytes.data(), bytes.size(), LoadFrom::Editor);
        return;
    }
    if (int8(bytes[0]) >= 3) {
        // The controller learns the imported values from the next sync.
        const std::optional<BankImport> bank = readBankV3(bytes.data(), bytes.size());
        if (bank) {
            changeForEditor([&](TarvexSynth& e) {
                e.applyBankImport(*bank);
                e.syncParamDue = 1;
            });
        }
    } else {
        readLegacyBank(bytes.data(), bytes.size());
    }
}

// ---- "FloatMessage" ------------------------------------------------------------------

tresult Tarvex::handleFloatCommand(IAttributeList& a) {
    double value = 0.0;

    bool stepFieldPresent = false;
    for (const char* key : kStepFieldKeys) {
        TarvexSynth::StepEdit edit;
        if (a.getFloat(key, value) != kResultOk || !TarvexSynth::stepEditForKey(key, edit))
            continue;
        stepFieldPresent = true;
        changeForEditor([&](TarvexSynth& e) { e.editCurrentPatternSteps(edit); });
    }

    if (a.getFloat("play", value) == kResultOk) {
        onEngine([](TarvexSynth& e) { e.startInternalPlay(); });
        return kResultOk;
    }
    if (a.getFloat("stop", value) == kResultOk) {
        onEngine([](TarvexSynth& e) {
            if (e.syncType == TarvexSynth::kInternal || e.syncType == TarvexSynth::kArp) {
                e.internalPlaying = 0;
                e.stopping = 1;
            }
        });
        return kResultOk;
    }
    if (a.getFloat("setwaveform", value) == kResultOk) {
        // A value that is not a number is ignored; the setter clamps the rest.
        if (std::isfinite(value))
            changeForEditor([&](TarvexSynth& e) { e.setParameter(tvk3::kParamWaveform2, value, false); });
        return kResultOk;
    }
    if (a.getFloat("getwaveform", value) == kResultOk) {
        sendWaveformView();
        return kResultOk;
    }
    if (a.getFloat("setpresonus", value) == kResultOk) {
        const uint8 presonus = value != 0.0 ? 1 : 0;
        onEngine([&](TarvexSynth& e) { e.presonusHost = presonus; });
        return kResultOk;
    }
    if (a.getFloat("seqinterpolate", value) == kResultOk) {
        if (std::isfinite(value))
            changeForEditor([&](TarvexSynth& e) { e.setSelectedLaneInterpolate(value); });
        return kResultOk;
    }

    // Any other key still refreshes the editor's step grid.
    engine->patternDataDue = 1;
    return stepFieldPresent ? kResultOk : kResultFalse;
}

// ---- "IntMessage" --------------------------------------------------------------------

bool Tarvex::handleIntCommand(IAttributeList& a) {
    int64 value = 0;
    auto has = [&](const char* key) { return a.getInt(key, value) == kResultOk; };
    auto index = [&] { return int32(uint32(uint64(value))); };

    if (has("SetRandomFlags")) {
        const int32 flags = index();
        changeForEditor([&](TarvexSynth& e) { e.randomFlags = flags; });
        return true;
    }
    if (has("GetRandomFlags")) {
        // Written only by the UI side's own operations.
        sendInt("RandomFlags", int64(engine->randomFlags));
        return true;
    }
    if (has("clear")) {
        const int32 i = index();
        changeForEditor([&](TarvexSynth& e) {
            if (i == -1) {
                e.clearCurrentPattern();
            } else if (isValidSlot(i)) {
                if (Pattern* p = e.bank->getPattern(i)) {
                    p->clear();
                    if (i == e.currentIndex)
                        e.patternDataDue = 1;
                }
            }
        });
        return true;
    }
    if (has("clearparam")) {
        const int32 i = index();
        changeForEditor([&](TarvexSynth& e) { resetPatternParameters(e, i); });
        return true;
    }
    if (has("clearautom")) {
        const int32 i = index();
        changeForEditor([&](TarvexSynth& e) { e.clearPatternAutomation(i); });
        return true;
    }
    if (has("copy")) {
        const int32 i = index();
        changeForEditor([&](TarvexSynth& e) { e.copyPattern(i); });
        return true;
    }
    if (has("paste")) {
        const int32 i = index();
        changeForEditor([&](TarvexSynth& e) { e.pastePattern(i); });
        return true;
    }
    if (has("random")) {
        const int32 i = index();
        changeForEditor([&](TarvexSynth& e) {
            if (e.deferredRandom.load())
                return;
            if (i == -1)
                e.deferredRandom = 1;
            else if (isValidSlot(i) && e.bank->getPattern(i))
                e.randomPattern(i);
        });
        return true;
    }
    if (has("clearall")) {
        changeForEditor([](TarvexSynth& e) { e.clearAllPatterns(); });
        return true;
    }
    if (has("randomall")) {
        changeForEditor([](TarvexSynth& e) { e.randomAllPatterns(); });
        return true;
    }
    if (has("transposedown")) {
        changeForEditor([](TarvexSynth& e) { e.transposePatternDown(); });
        return true;
    }
    if (has("transposeup")) {
        changeForEditor([](TarvexSynth& e) { e.transposePatternUp(); });
        return true;
    }
    for (const ShiftCommand& shift : kShiftCommands) {
        if (!has(shift.key))
            continue;
        changeForEditor([&](TarvexSynth& e) {
            if (shift.left)
                e.shiftPatternLeft(shift.kind);
            else
                e.shiftPatternRight(shift.kind);
        });
        return true;
    }
    return false;
}

void Tarvex::handleIntSecondTable(IAttributeList& a) {
    TarvexSynth& engineRef = *engine;
    int64 value = 0;
    auto has = [&](const char* key) { return a.getInt(key, value) == kResultOk; };
    auto index = [&] { return int32(uint32(uint64(value))); };

    // The preset index belongs to the UI side; the edit marks are flags.
    if (has("savecurrentpresetindex"))
        engineRef.currentPresetIndex = index();
    if (has("getcurrentpresetindex"))
        sendInt("sendcurrentpresetindex", int64(engineRef.currentPresetIndex));
    if (has("clearcurrentautomation"))
        changeForEditor([](TarvexSynth& e) { e.resetLane(e.selectedLane()); });
    if (has("clearautomation")) {
        const int32 lane = index();
        changeForEditor([&](TarvexSynth& e) { e.resetLane(lane); });
    }
    if (has("clearallautomation"))
        changeForEditor([](TarvexSynth& e) { e.clearCurrentAutomation(); });
    if (has("setseqspeed")) {
        const int32 speed = index();
        changeForEditor([&](TarvexSynth& e) { e.setSelectedLaneSpeed(speed); });
    }
    if (has("beginedit")) {
        const int32 id = index();
        if (id >= 0 && id < kNumParams)
            engineRef.beingEdited[size_t(id)] = 1;
    }
    if (has("endedit")) {
        const int32 id = index();
        if (id >= 0 && id < kNumParams) {
            engineRef.beingEdited[size_t(id)] = 0;
            engineRef.touchedDuringGesture[size_t(id)] = 0;
        }
    }
    if (has("randomnextpattern")) {
        changeForEditor([](TarvexSynth& e) {
            const int32 next = (e.currentIndex + 1) % TarvexSynth::kNumPatterns;
            e.randomizePatternParameters(next, false);
            e.randomPatternWithScale(next);
        });
    }
    if (has("randomlogo"))
        changeForEditor([](TarvexSynth& e) { e.randomizeSound(); });
    if (has("randomcustom")) {
        const int32 entry = index();
        changeForEditor([&](TarvexSynth& e) { e.chooseRandomCustom(entry); });
    }
    if (has("getpattername"))
        sendPatternName(index());
    if (has("refreshtempo"))
        tempoRefreshPending = 1;
}

} // namespace Vst
} // namespace Steinberg
