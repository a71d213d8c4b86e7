// The editor's commands in the VST2 build: the editor's link calls
// handleEditorMessage with a key and a payload of one of four kinds, and the
// command is applied to the engine at once, between two audio blocks:
// payloads and files are read here, and the change itself runs through
// onEngine (one step with the engine held). The vocabulary and each command's effect are those of the VST3
// processor's receiver; where that one answers the editor with a message,
// this one fills the same record and calls the editor directly, once the
// change is done.
//
// Fixed-size binary commands ignore a payload of any other size; variable
// ones refuse a payload shorter than their fixed part. Texts end at their
// first zero byte.
#include "vst2/tarvex.h"

#include "platform/os/debug.h"
#include "platform/utf8cut.h"

#include "controls/oscilloscope.h"
#include "controls/randomflagcontainer.h"
#include "editor/tarvexeditor.h"
#include "files/bankfile.h"
#include "files/fileio.h"
#include "files/format303.h"
#include "files/patternfile.h"
#include "files/statechunk.h"
#include "files/wavreader.h"
#include "plugin/paramtable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

bool isValidSlot(int32_t i) { return i >= 0 && i < TarvexSynth::kNumPatterns; }

int32_t int32At(const uint8_t* data, size_t offset) {
  int32_t v = 0;
  std::memcpy(&v, data + offset, sizeof v);
  return v;
}

// The text of a payload: its bytes up to the first zero byte.
std::string textOf(const uint8_t* data, size_t size) {
  if (!data) return {};
  const char* text = reinterpret_cast<const char*>(data);
  return std::string(text, strnlen(text, size));
}

// The wave shown by the oscilloscope, as the bytes the editor reads:
// trunc(sample * 127), saturated (NaN becomes 0).
int8_t waveByte(float sample) {
  const float v = std::trunc(sample * 127.0f);
  if (!(v == v)) return 0;
  if (v >= 127.0f) return 127;
  if (v <= -128.0f) return -128;
  return static_cast<int8_t>(v);
}

// The first 1,024 samples of a WAV file's first channel, to become the
// playing wave. False when the file cannot be read, or is shorter.
constexpr int32_t kWaveSamples = 1024;
bool readWaveFile(const std::string& path, std::vector<float>& samples) {
  WavReader reader;
  reader.maxFrames = kWaveSamples;
  if (path.empty() || !reader.read(path) || reader.frameCount == 0) return false;
  samples.assign(size_t(kWaveSamples), 0.0f);
  return reader.toFloat(samples.data(), kWaveSamples);
}

// "clearparam": a pattern's per-pattern parameters (except the step count)
// back to the values the engine started with; the engine is held, so no
// block sees the set half written.
void resetPatternParameters(TarvexSynth& e, int32_t index) {
  if (index == -1) index = e.currentIndex;
  if (!isValidSlot(index)) return;
  const bool current = index == e.currentIndex;
  const uint8_t savedRecording = e.recordAutomation.load();
  if (current) {
    e.recordAutomation = 0;
    e.restoringParameters = 1;
  }
  e.patternParamsWrites.fetch_add(1, std::memory_order_acq_rel);
  const bool applyLive = current || e.params[tvk3::kParamMultiParamPattern] < 0.5f;
  for (int32_t id = 0; id < TarvexSynth::kNumParams; ++id) {
    if (!e.perPatternFlag[size_t(id)] || id == tvk3::kParamNbStep) continue;
    const float value = e.initialParams[size_t(id)];
    e.patternParams[size_t(index)][size_t(id)] = value;
    if (applyLive) e.setParameter(id, value, false);
  }
  e.patternParamsWrites.fetch_add(1, std::memory_order_release);
  e.recordAutomation = savedRecording;
  e.restoringParameters = 0;
  e.syncParamDue = 1;
}

}  // namespace

// What the editor is told once a command is done.
struct Tarvex::EditorAnswers {
  bool patternData = false;       // the filled pattern block to the step grid
  bool sequencerView = false;     // the snapshot (full refresh) to the sequencer view
  bool waveform = false;          // the display wave to the oscilloscope
  int32_t parameters = 0;         // 1: parameters 0..25, 2: all 136
  bool waveformParameter = false;  // parameter 45's new value to its control
  float waveformValue = 0.0f;
  bool skinName = false;
  bool patternName = false;
  std::string text;  // the skin name or the pattern name
  // A pattern name copied on the audio thread (no allocation there), taken
  // as `text` afterwards.
  char nameBytes[128] = {};
  bool nameFromBytes = false;
  bool presetIndex = false;
  int32_t presetIndexValue = 0;
  bool randomFlags = false;
  int32_t randomFlagsValue = 0;
  bool hostDisplay = false;  // the host's updateDisplay
  bool exportFailed = false;  // an export wrote no file: the editor tells the user
  std::string exportFailedPath;
  SequencerSnapshot snapshot{};
  int8_t wave[1024] = {};
  // The parameters the command changed (the logo's and the random menu's
  // sound, the waveform menu's wave, a loaded pattern's sound and "Nb Step",
  // a bank's values), which reach the host as the editor's edits.
  CommandEdits edits;
};

void Tarvex::handleEditorMessage(int32_t kind, int64_t value, const void* bytes, const char* key, float floatValue) {
  if (!key) return;
  const auto* data = static_cast<const uint8_t*>(bytes);
  const size_t size = data && value > 0 ? size_t(uint64_t(value)) : 0;
  // Large records (the sequencer snapshot, the wave) live on the heap, not
  // on the host's stack.
  auto answers = std::make_unique<EditorAnswers>();
  if (kind == kStringMessage) {
    runStringCommand(key, textOf(data, size), *answers);
  } else {
    if (kind != kBinaryMessage && kind != kFloatMessage && kind != kIntMessage) return;
    // Commands that read or write a file do so with no session held (a
    // slow disk holds up no state call and no fork); they take their own.
    if (kind == kBinaryMessage && runFileCommand(key, data, size, *answers)) {
      deliverAnswers(*answers);
      return;
    }
    UiSession session(*this, false);
    if (!runPreparedCommand(kind, key, data, size, value, *answers)) {
      // The command and the reading of its answers, as one step.
      onEngine([&](TarvexSynth& e) {
        answers->edits.begin(e);
        if (kind == kBinaryMessage)
          runBinaryCommand(key, data, size, *answers);
        else if (kind == kFloatMessage)
          runFloatCommand(key, floatValue, *answers);
        else
          runIntCommand(key, value, *answers);
        answers->edits.end(e);
        fillAnswers(*answers);
      });
    }
  }
  if (answers->nameFromBytes) answers->text = answers->nameBytes;
  deliverAnswers(*answers);
}

void Tarvex::fillAnswers(EditorAnswers& answers) {
  if (answers.patternData) fillPatternDataBlock();
  if (answers.sequencerView) {
    answers.snapshot = engine->buildSequencerSnapshot();
    answers.snapshot.refreshMode = 2;
  }
  if (answers.waveform) {
    float wave[1024];
    engine->copyDisplayWave(wave);
    for (size_t i = 0; i < 1024; ++i) answers.wave[i] = waveByte(wave[i]);
  }
  if (answers.parameters) refreshEditorParameters(answers.parameters == 1);
}

// Commands that read or write a file: the file is read (and checked) before
// a session applies what it holds, and an export's file is written after a
// session copied it. False: not such a command.
bool Tarvex::runFileCommand(const char* key, const uint8_t* data, size_t size, EditorAnswers& answers) {
  auto is = [key](const char* name) { return std::strcmp(key, name) == 0; };
  if (is("PatternExport")) {
    // A failed export is reported to the editor with the path it aimed at.
    if (size > 0 && !exportPattern(data, size, answers.exportFailedPath)) answers.exportFailed = true;
    return true;
  }
  if (is("ImportWavtable")) {
    std::vector<float> samples;
    if (!readWaveFile(textOf(data, size), samples)) return true;
    UiSession session(*this, false);
    // The wave is handed to the audio thread through its own slot.
    engine->importWavetable(samples.data(), kWaveSamples);
    return true;
  }
  if (is("import303file") || is("importtvk3file")) {
    int32_t target = -1;
    std::string path;
    if (!readFileImportRequest(data, size, target, path)) return true;
    path.resize(strnlen(path.c_str(), path.size()));
    if (path.empty()) return true;
    const int32_t answer = is("import303file") ? 1 : 2;
    std::unique_ptr<File303> file303;
    std::unique_ptr<PatternBlock> block;
    if (answer == 1)
      file303 = TarvexSynth::read303File(path);
    else
      block = TarvexSynth::readPatternFile(path);
    if (!file303 && !block) return true;
    UiSession session(*this, false);
    onEngine([&](TarvexSynth& e) {
      answers.edits.begin(e);
      if (file303)
        e.apply303File(*file303, target);
      else
        e.applyPatternFile(*block, target);
      answers.edits.end(e);
      if (target == -1 || target == e.currentIndex) {
        // The grid and the name follow at once, whether or not blocks run.
        answers.parameters = answer;
        answers.patternData = true;
        fillAnswers(answers);
      }
    });
    return true;
  }
  return false;
}

// Commands that read a payload, or touch names and the skin, first on the UI
// side; only their prepared result reaches the engine.
bool Tarvex::runPreparedCommand(int32_t kind, const char* key, const uint8_t* data, size_t size, int64_t value,
                                EditorAnswers& answers) {
  auto is = [key](const char* name) { return std::strcmp(key, name) == 0; };
  TarvexSynth& uiEngine = *engine;
  if (kind == kIntMessage) {
    if (!is("getpattername")) return false;
    const int32_t index = int32_t(uint32_t(uint64_t(value)));
    if (!isValidSlot(index)) return true;
    onEngine([&](TarvexSynth& e) {
      const Pattern* p = e.bank->getPattern(index);
      if (!p || p->name.empty()) return;
      utf8::copyTo(answers.nameBytes, sizeof answers.nameBytes, p->name);
      answers.patternName = answers.nameFromBytes = true;
    });
    return true;
  }
  if (kind != kBinaryMessage) return false;
  if (is("PatternImport")) {
    // A whole block or nothing; the engine checks the target.
    if (size < sizeof(PatternDataBlock)) return true;
    int32_t index = 0;
    std::unique_ptr<Pattern> pattern = TarvexSynth::readImportedPattern(data, size, index);
    if (pattern)
      onEngine([&](TarvexSynth& e) {
        answers.edits.begin(e);
        answers.hostDisplay = e.installImportedPatternAt(index, pattern);
        answers.edits.end(e);
        if (answers.hostDisplay && (index == -1 || index == e.currentIndex)) {
          answers.patternData = true;
          fillAnswers(answers);
        }
      });
    return true;
  }
  // The skin name: a chunk written inside a block may read it meanwhile.
  if (is("setskinname")) {
    uiEngine.skinName = textOf(data, size);
    return true;
  }
  if (is("getskinname")) {
    answers.skinName = true;
    answers.text = uiEngine.skinName.str();
    return true;
  }
  if (is("changepresetname")) {
    std::string name = textOf(data, size);
    answers.patternName = true;
    answers.text = name;
    // Swapped in: the old name is freed here, not on the audio thread.
    onEngine([&](TarvexSynth& e) {
      if (Pattern* pattern = e.currentPattern.load()) pattern->name.swap(name);
    });
    return true;
  }
  return false;
}

// ---- binary --------------------------------------------------------------------------------

void Tarvex::runBinaryCommand(const char* key, const uint8_t* data, size_t size, EditorAnswers& answers) {
  TarvexSynth& e = *engine;
  Pattern* pattern = e.currentPattern.load();
  auto is = [key](const char* name) { return std::strcmp(key, name) == 0; };
  // The step of a step command, or null (no current pattern, index outside it).
  auto stepAt = [pattern](int32_t i) -> PatternStep* { return pattern ? pattern->getStep(i) : nullptr; };

  if ((is("SetStep") || is("SetNote")) && size == 8) {
    // A note outside the pattern's range is taken as a rest, as in a file.
    const int32_t i = int32At(data, 0);
    if (stepAt(i)) pattern->setNote(safeNote(int32At(data, 4)), i);
    return;
  }
  if ((is("SetSlide") || is("SetAccent")) && size == 8) {
    const int32_t i = int32At(data, 0);
    if (!stepAt(i)) return;
    if (is("SetSlide"))
      pattern->setSlide(int32At(data, 4) & 0xff, i);
    else
      pattern->setAccent(int32At(data, 4) & 0xff, i);
    return;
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
    if (!is(fine.key)) continue;
    if (size != 12) return;
    float v = 0.0f;
    std::memcpy(&v, data + 8, sizeof v);
    // Step values are 0..1 as in a file; a value that is not a number is ignored.
    PatternStep* step = stepAt(int32At(data, 4));
    if (step && std::isfinite(v)) step->*fine.field = std::clamp(v, 0.0f, 1.0f);
    return;
  }
  if (is("midiFromUI")) {
    if (size != 16) return;
    // The voice plays it in sync type MIDI In only.
    const int32_t status = int32At(data, 0);
    if (status == 144)
      e.voiceNoteOn(int32At(data, 4), int32At(data, 8));
    else if (status == 128)
      e.voiceNoteOff(int32At(data, 4), int32At(data, 8));
    return;
  }
  if (is("needUpdateDisplay")) {
    answers.patternData = true;
    return;
  }
  if (is("needUpdateSequencerDisplay")) {
    answers.sequencerView = true;
    return;
  }
  if (is("SetStepValue")) {
    if (size != 24) return;
    double v = 0.0;
    std::memcpy(&v, data + 16, sizeof v);
    // Lane points hold parameter values 0..1; one that is not a number is ignored.
    if (std::isfinite(v)) e.setLaneStepValue(int32At(data, 12), std::clamp(v, 0.0, 1.0));
    return;
  }
}

// Writes one pattern (or, for "b303", the bank file) to the file the record
// names, in the format its extension names. A session copies what the file
// holds; the file is made and written from the copy with no session held, so
// blocks, state calls and forks go on while the disk works; another session
// then gives the current pattern the file's name (own formats), unless it
// changed meanwhile. False when no file was written; `path` is then the file
// aimed at (as far as the request names one).
bool Tarvex::exportPattern(const uint8_t* data, size_t size, std::string& path) {
  TarvexSynth& e = *engine;
  PatternExportRequest request;
  std::string extension;
  if (!readPatternExportRequest(data, size, request, path, extension)) return false;
  path.resize(strnlen(path.c_str(), path.size()));
  extension.resize(strnlen(extension.c_str(), extension.size()));
  // A path ending in a separator names a folder: no file name to write to.
  if (path.empty() || path.back() == '/') return false;
  const size_t dot = path.rfind('.');
  const std::string suffix = dot == std::string::npos ? path : path.substr(dot + 1);
  if (suffix != extension) path += "." + extension;

  const int32_t index = request.pattern;
  if (extension == "b303") {
    // The version 3 bank file: its bytes copied out as one step, into room
    // made here (more room and another step should the bank have grown
    // meanwhile), and written to the file while blocks go on.
    std::vector<uint8_t> image;
    size_t needed = size_t(128) << 10;
    bool copied = false;
    for (int32_t tries = 0; tries < 4 && !copied; ++tries) {
      image.reserve(needed);
      UiSession session(*this, false);
      onEngine([&](TarvexSynth& en) { copied = en.writeBankImage(image, needed); });
    }
    return copied && replaceFile(path, image);
  }
  const bool ownFormat = extension == "tvk3";
  if (!ownFormat && extension != "303" && extension != "pat" && extension != "phptr" && extension != "mid")
    return false;

  auto copy = std::make_unique<TarvexSynth::ExportCopy>();
  copy->fileName = ownFormat ? TarvexSynth::patternFileNameFromPath(path) : patternNameFromPath(path);
  copy->wantPatternFile = ownFormat;
  e.prepareExportCopy(*copy);
  bool copied = false;
  {
    UiSession session(*this, false);
    onEngine([&](TarvexSynth& en) { copied = en.copyForExport(index, *copy); });
  }
  if (!copied) return false;

  std::string name;  // the name the file gives the current pattern
  if (ownFormat) {
    if (!replaceFile(path, copy->patternFile)) return false;
    name = TarvexSynth::patternFileName(*copy);
  } else if (extension == "303") {
    if (!replaceFile(path, TarvexSynth::encode303File(*copy, name))) return false;
  } else if (extension == "pat") {
    return replaceFile(path, TarvexSynth::encodeAbl3File(*copy));
  } else if (extension == "phptr") {
    return replaceFile(path, TarvexSynth::encodePhoscyonFile(*copy));
  } else {
    return replaceFile(path, TarvexSynth::encodeMidiFile(*copy));
  }
  // Only the pattern copied, as it was: a load or an edit while the file
  // was written keeps its own name. Swapped in: the old name is freed here,
  // not on the audio thread.
  UiSession session(*this, false);
  onEngine([&](TarvexSynth& en) {
    const Pattern* now = isValidSlot(copy->slot) ? en.bank->getPattern(copy->slot) : nullptr;
    if (now && now->name == copy->pattern.name) en.nameExportedPattern(copy->slot, name);
  });
  return true;
}

// ---- float ---------------------------------------------------------------------------------

void Tarvex::runFloatCommand(const char* key, float value, EditorAnswers& answers) {
  TarvexSynth& e = *engine;
  auto is = [key](const char* name) { return std::strcmp(key, name) == 0; };

  TarvexSynth::StepEdit edit;
  if (TarvexSynth::stepEditForKey(key, edit)) {
    e.editCurrentPatternSteps(edit);
  } else if (is("play")) {
    e.startInternalPlay();
    return;
  } else if (is("stop")) {
    if (e.syncType == TarvexSynth::kInternal || e.syncType == TarvexSynth::kArp) {
      e.internalPlaying = 0;
      e.stopping = 1;
    }
    return;
  } else if (is("setwaveform")) {
    // A value that is not a number is ignored; the setter clamps the rest.
    if (std::isfinite(value)) {
      e.setParameter(tvk3::kParamWaveform2, value, false);
      answers.waveformParameter = true;
      answers.waveformValue = e.params[tvk3::kParamWaveform2];
    }
  } else if (is("getwaveform")) {
    answers.waveform = true;
  } else if (is("seqinterpolate")) {
    if (std::isfinite(value)) e.setSelectedLaneInterpolate(value);
  } else {
    return;  // not a float command of this build
  }
  // The editor's step grid follows at its next idle.
  e.patternDataDue = 1;
}

// ---- integer -------------------------------------------------------------------------------

void Tarvex::runIntCommand(const char* key, int64_t value, EditorAnswers& answers) {
  TarvexSynth& e = *engine;
  auto is = [key](const char* name) { return std::strcmp(key, name) == 0; };
  const int32_t index = int32_t(uint32_t(uint64_t(value)));

  if (is("SetRandomFlags")) {
    e.randomFlags = index;
  } else if (is("GetRandomFlags")) {
    answers.randomFlags = true;
    answers.randomFlagsValue = e.randomFlags;
  } else if (is("clear")) {
    if (index == -1) {
      e.clearCurrentPattern();
    } else if (isValidSlot(index)) {
      if (Pattern* p = e.bank->getPattern(index)) {
        p->clear();
        if (index == e.currentIndex) e.patternDataDue = 1;
      }
    }
  } else if (is("clearparam")) {
    resetPatternParameters(e, index);
  } else if (is("clearautom")) {
    e.clearPatternAutomation(index);
  } else if (is("copy")) {
    e.copyPattern(index);
  } else if (is("paste")) {
    e.pastePattern(index);
  } else if (is("random")) {
    if (index == -1 || isValidSlot(index)) e.requestRandomPattern(index);
  } else if (is("clearall")) {
    e.clearAllPatterns();
  } else if (is("randomall")) {
    e.randomAllPatterns();
  } else if (is("transposedown")) {
    e.transposePatternDown();
  } else if (is("transposeup")) {
    e.transposePatternUp();
  } else if (is("savecurrentpresetindex")) {
    e.currentPresetIndex = index;
  } else if (is("getcurrentpresetindex")) {
    answers.presetIndex = true;
    answers.presetIndexValue = e.currentPresetIndex;
  } else if (is("clearcurrentautomation")) {
    e.resetLane(e.selectedLane());
  } else if (is("clearautomation")) {
    if (index >= 0 && index < TarvexSynth::kNumLanes) e.resetLane(index);
  } else if (is("clearallautomation")) {
    e.clearCurrentAutomation();
  } else if (is("setseqspeed")) {
    e.setSelectedLaneSpeed(index);
  } else if (is("beginedit")) {
    if (index >= 0 && index < kNumParams) e.beingEdited[size_t(index)] = 1;
  } else if (is("endedit")) {
    if (index >= 0 && index < kNumParams) {
      e.beingEdited[size_t(index)] = 0;
      e.touchedDuringGesture[size_t(index)] = 0;
    }
  } else if (is("randomnextpattern")) {
    const int32_t next = (e.currentIndex + 1) % TarvexSynth::kNumPatterns;
    e.randomizePatternParameters(next, false);
    e.randomPatternWithScale(next);
  } else if (is("randomlogo")) {
    e.randomizeSound();
  } else if (is("randomcustom")) {
    e.chooseRandomCustom(index);
  } else {
    for (const ShiftCommand& shift : kShiftCommands) {
      if (!is(shift.key)) continue;
      if (shift.left)
        e.shiftPatternLeft(shift.kind);
      else
        e.shiftPatternRight(shift.kind);
      return;
    }
  }
}

// ---- string --------------------------------------------------------------------------------

void Tarvex::runStringCommand(const char* key, const std::string& path, EditorAnswers& answers) {
  if (std::strcmp(key, "importbank") == 0) {
    // Every bank version, read and checked here; the editor learns the
    // imported values at its next idle.
    std::vector<uint8_t> bytes;
    if (!readBankFile(path, bytes) || bytes.empty()) return;
    // A whole state, as the other builds export a bank: loaded as setChunk
    // loads it.
    if (looksLikeStateChunk(bytes.data(), bytes.size())) {
      loadForEditor(bytes.data(), bytes.size());
      return;
    }
    const std::optional<BankImport> bank =
        int8_t(bytes[0]) >= 3 ? readBankV3(bytes.data(), bytes.size()) : readBankV0to2(bytes.data(), bytes.size(), true);
    if (!bank) return;
    UiSession session(*this, false);
    onEngine([&](TarvexSynth& e) {
      answers.edits.begin(e);
      e.applyBankImport(*bank);
      answers.edits.end(e);
      e.syncParamDue = 1;
    });
  } else if (std::strcmp(key, "importnksf") == 0) {
    importNksfPreset(path);
  } else if (std::strcmp(key, "importfxb") == 0) {
    importFxbBank(path);
  }
}

// ---- answers -------------------------------------------------------------------------------

void Tarvex::tellHostEdits(const CommandEdits& edits) {
  if (!edits.any) return;
  TarvexEditor* ed = editor;
  for (int32_t id = 0; id < kNumParams; ++id) {
    const bool transport =
        id == tvk3::kParamHostPlaying || id == tvk3::kParamInternalPlaying || id == tvk3::kParamHostTempo;
    if (!edits.edited.changed[id] || transport) continue;
    const float value = edits.edited.values[id];
    if (ed) {
      ed->editParameter(id, double(value));
    } else {
      beginEdit(id);
      setParameterAutomated(id, value);
      endEdit(id);
    }
  }
}

void Tarvex::deliverAnswers(const EditorAnswers& a) {
  if (a.hostDisplay) updateDisplay();
  TarvexEditor* ed = editor;
  if (!ed && a.exportFailed)
    tvk3::os::debugPrint("Tarvex::exportPattern > Error export failed: %s\n", a.exportFailedPath.c_str());
  tellHostEdits(a.edits);
  if (!ed) return;
  if (a.patternData && ed->openFlag) ed->updateStepGrid(reinterpret_cast<const uint8_t*>(patternBlock.get()));
  if (a.sequencerView && ed->openFlag) ed->updateSequencerView(&a.snapshot, uint32_t(sizeof a.snapshot));
  if (a.waveform && ed->openFlag && ed->oscilloscope)
    for (int32_t i = 0; i < Oscilloscope::kWaveformSize; ++i)
      ed->oscilloscope->waveform[i] = float(a.wave[i] * 0.85 / 127.0);
  if (a.waveformParameter) ed->updateControlFromParameter(tvk3::kParamWaveform2, double(a.waveformValue));
  // The stored name as it is, not checked against the installed skins.
  if (a.skinName) ed->selectSkin(a.text, false);
  if (a.patternName) ed->patternName = a.text;
  if (a.presetIndex) ed->currentPresetIndex = a.presetIndexValue;
  if (a.randomFlags && ed->randomFlagContainer) ed->randomFlagContainer->setFlags(a.randomFlagsValue);
  if (a.parameters) applyEditorParameters();
  if (a.exportFailed) ed->showExportFailed(a.exportFailedPath);
}
