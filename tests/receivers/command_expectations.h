// One table of expectations for the editor's commands, run against both
// receivers: the VST3 processor's message receiver (tests/commands) and the
// VST2 plug-in object's dispatcher (tests/vst2). Each receiver is wrapped in
// a `CommandReceiver`: it sends a command of one kind with the shared payload
// records (plugin/records.h) and reports the answers the editor got (a
// message in the VST3 build, a direct call in the VST2 build).
//
// Only what both builds do alike is here; each folder tests its own
// differences beside it.
#pragma once

#include "engine/tarvexsynth.h"
#include "plugin/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tvk3::test::receivers {

// Every expectation talks to a receiver only through this interface, so one table runs unchanged
// against both builds; the helpers at the bottom are built on `engine()` and `sendBinary`, letting
// a case send commands and then read or change engine state directly.
class CommandReceiver {
 public:
  // The virtual destructor lets a concrete receiver be deleted through a `CommandReceiver`
  // pointer.
  virtual ~CommandReceiver() = default;
  // Cases set up fields on the returned engine and check them afterwards, so they see command
  // effects without waiting for any answer.
  virtual TarvexSynth& engine() = 0;

  // The four kinds of command.
  virtual void sendBinary(const char* key, const void* data, size_t size) = 0;
  // The kind is part of the command: `ClearSlide` sent through `sendInt` changes nothing, while
  // the same key through `sendFloat` clears the slides.
  virtual void sendInt(const char* key, int64_t value) = 0;
  virtual void sendFloat(const char* key, float value) = 0;
  // The bank import and the NKS preset import, each as its build sends it.
  virtual void importBank(const std::string& path) = 0;
  virtual void importNksf(const std::string& path) = 0;

  // The newest answer of each kind since the last clearAnswers.
  virtual std::optional<PatternDataBlock> patternData() = 0;
  // An empty optional means no answer of that kind arrived since the last `clearAnswers`, and
  // several cases check exactly that.
  virtual std::optional<SequencerSnapshot> sequencerView() = 0;
  virtual std::optional<int32_t> randomFlags() = 0;
  virtual std::optional<int32_t> presetIndex() = 0;
  virtual std::optional<std::string> patternName() = 0;
  virtual std::optional<std::string> skinName() = 0;
  // Whether the parameter values went to the editor (the whole set in the
  // VST3 build, the first 26 or all in the VST2 build).
  virtual bool parametersSent() = 0;
  // The display wave as the editor got it (1,024 signed bytes).
  virtual std::optional<std::vector<int8_t>> waveform() = 0;
  // Cases call this before the command whose answer they check, so an answer left over from an
  // earlier command is not mistaken for the new one; for example, `getpattername 32` must leave
  // `patternName()` empty.
  virtual void clearAnswers() = 0;

  // A fresh, empty folder for the case's files.
  virtual std::string scratch() = 0;

  // ---- helpers
  Pattern& current() { return *engine().bank->getPattern(engine().currentIndex); }
  // Like `current()`, this returns a reference into the bank, so a case holding it sees later
  // command effects without fetching it again.
  Pattern& slot(int32_t i) { return *engine().bank->getPattern(i); }
  template <class T>
  void sendRecord(const char* key, const T& record) {
    // The whole object goes out with its exact `sizeof`, so size checks in the receiver see 8
    // bytes for a `StepAndValue`, 12 for a `FineEdit`, 24 for a `StepValueEdit` and 16 for an
    // `int32_t[4]`.
    sendBinary(key, &record, sizeof record);
  }
  void sendBytes(const char* key, const std::vector<uint8_t>& bytes) { sendBinary(key, bytes.data(), bytes.size()); }
  // No terminating zero is added, so text with an embedded zero byte reaches the receiver whole;
  // the name, skin and wave-path cases use this to check the cut at the first zero.
  void sendText(const char* key, const std::string& text) { sendBinary(key, text.data(), text.size()); }
};

// This 8-byte payload holds a step index followed by a value, and is shared by `SetStep`,
// `SetNote`, `SetSlide` and `SetAccent`.
struct StepAndValue {
  int32_t step;
  int32_t value;
};
// This 12-byte payload has its first field sent as 0 in every case; `step` picks the step, and
// `value` is the float that is stored after it passes the checks.
struct FineEdit {
  int32_t unused;
  int32_t step;
  float value;
};
// In `SetStepValue`, `point` is the step in the selected lane that gets `value`; the two leading
// fields are sent as 0.
struct StepValueEdit {
  int64_t unused0;
  int32_t unused1;
  int32_t point;
  double value;
};
// 8 + 4 + 4 + 8 bytes with no padding; the receiver's size check and field offsets depend on this
// layout.
static_assert(sizeof(StepValueEdit) == 24);

inline bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

// Only the first `length` steps are collected, so comparing two results also compares the pattern
// lengths.
inline std::vector<int32_t> notesOf(const Pattern& p) {
  std::vector<int32_t> notes;
  for (int32_t i = 0; i < p.length; ++i) notes.push_back(p.steps[size_t(i)].note);
  return notes;
}

// A mono 16-bit WAV file of `frames` samples of one sine period per 1,024.
inline void writeSineWav(const std::string& path, int32_t frames) {
  std::vector<int16_t> samples(static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i)
    samples[size_t(i)] = int16_t(20000.0 * std::sin(6.283185307179586 * double(i) / 1024.0));
  // There are two bytes per 16-bit sample, so 2048 frames give 4096 data bytes.
  const uint32_t dataBytes = uint32_t(samples.size() * 2);
  // Each lambda writes the integer's own bytes.
  auto u32 = [](std::ofstream& o, uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::ofstream& o, uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
  std::ofstream o(path, std::ios::binary);
  o.write("RIFF", 4);
  // The RIFF size counts everything after this field: 4 bytes for "WAVE", 8 + 16 for the fmt chunk
  // and 8 for the data header, which is 36, plus the samples; 2048 frames give 4132.
  u32(o, 36 + dataBytes);
  o.write("WAVEfmt ", 8);
  // The fields that follow are the 16-byte PCM fmt chunk: format 1 (PCM), 1 channel and 44,100 Hz.
  u32(o, 16);
  u16(o, 1);
  u16(o, 1);
  u32(o, 44100);
  // The byte rate is rate × channels × bytes per sample, 44100 × 1 × 2 = 88200, and the block
  // align is 1 × 2 = 2.
  u32(o, 88200);
  u16(o, 2);
  u16(o, 16);
  o.write("data", 4);
  u32(o, dataBytes);
  o.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(dataBytes));
}

// `name` labels the case in test output through `PrintTo`, and `run` performs the sends and checks
// against whichever receiver it is handed.
struct Expectation {
  const char* name;
  std::function<void(CommandReceiver&)> run;
};

// Test names show the case's name, not its bytes.
inline void PrintTo(const Expectation& e, std::ostream* os) { *os << e.name; }

// A fresh vector is built on each call; the lambdas capture nothing, so every entry depends only
// on the receiver it is given.
inline std::vector<Expectation> commandExpectations() {
  using R = CommandReceiver;
  std::vector<Expectation> t;

  // ---- step edits -------------------------------------------------------------------------
  t.push_back({"SetStepChecksSizeAndStep", [](R& r) {
                 Pattern& p = r.current();
                 const int32_t before = p.steps[3].note;
                 const int32_t twelve[3] = {3, 30, 0};
                 r.sendBinary("SetStep", twelve, sizeof twelve);
                 r.sendRecord("SetStep", StepAndValue{p.length, 30});
                 r.sendRecord("SetStep", StepAndValue{-1, 30});
                 EXPECT_EQ(p.steps[3].note, before);
                 EXPECT_EQ(p.steps[size_t(p.length)].note, 25);
                 // A rest keeps the remembered note; a note sets both.
                 r.sendRecord("SetStep", StepAndValue{3, 0});
                 EXPECT_EQ(p.steps[3].note, 0);
                 EXPECT_EQ(p.steps[3].lastNote, before);
                 // Unlike a rest sent through `SetStep`, `SetNote` writes both `note` and
                 // `lastNote`.
                 r.sendRecord("SetNote", StepAndValue{3, 30});
                 EXPECT_EQ(p.steps[3].note, 30);
                 EXPECT_EQ(p.steps[3].lastNote, 30);
               }});
  t.push_back({"SlideAccentAndFineValues", [](R& r) {
                 Pattern& p = r.current();
                 // Values are not plain non-zero flags: 0x101 sets slide to 1, but 0x100 leaves
                 // accent at 0.
                 r.sendRecord("SetSlide", StepAndValue{1, 0x101});
                 r.sendRecord("SetAccent", StepAndValue{1, 0x100});
                 // Step 99 is out of range and is refused, so step 1's accent stays 0.
                 r.sendRecord("SetAccent", StepAndValue{99, 1});
                 EXPECT_EQ(p.steps[1].slide, 1);
                 EXPECT_EQ(p.steps[1].accent, 0);
                 r.sendRecord("SetFineTime", FineEdit{0, 2, 0.25f});
                 r.sendRecord("SetFineTune", FineEdit{0, 2, 1.75f});  // clamped
                 // The NaN pan and the 8-byte record after it are both refused, so step 4's pan
                 // stays 0.5.
                 r.sendRecord("SetPan", FineEdit{0, 4, std::nanf("")});
                 const StepAndValue eight{4, 0};
                 r.sendRecord("SetPan", eight);  // wrong size
                 EXPECT_EQ(p.steps[2].fineTime, 0.25);
                 EXPECT_EQ(p.steps[2].fineTune, 1.0);
                 EXPECT_EQ(p.steps[4].pan, 0.5);
               }});
  t.push_back({"KeyboardNotesPlayTheVoiceInMidiIn", [](R& r) {
                 TarvexSynth& e = r.engine();
                 e.syncType = TarvexSynth::kMidiIn;
                 const double idle = e.voice.frequency;
                 // Status 176 is a MIDI control change and 144 a note-on; only the note-on may
                 // move the voice.
                 const int32_t control[4] = {176, 60, 100, 0};
                 r.sendRecord("midiFromUI", control);
                 const int32_t on[4] = {144, 60, 100, 0};
                 r.sendBinary("midiFromUI", on, 12);
                 EXPECT_EQ(e.voice.frequency, idle);
                 r.sendRecord("midiFromUI", on);
                 EXPECT_NE(e.voice.frequency, idle);
               }});
  t.push_back({"StepValueOfTheSelectedLane", [](R& r) {
                 TarvexSynth& e = r.engine();
                 // `SetStepValue` carries no lane, so the edits land in whichever lane is
                 // selected, and the checks read that lane.
                 const int32_t lane = e.selectedLane();
                 r.sendRecord("SetStepValue", StepValueEdit{0, 0, 5, 0.75});
                 // The NaN value at point 6 must not be stored.
                 r.sendRecord("SetStepValue", StepValueEdit{0, 0, 6, std::nan("")});
                 const double twenty[3] = {0, 0, 0};
                 r.sendBinary("SetStepValue", twenty, sizeof twenty);
                 const SequencerSnapshot& s = e.buildSequencerSnapshot();
                 EXPECT_DOUBLE_EQ(s.lanes[lane].values[5], 0.75);
                 EXPECT_NE(s.lanes[lane].values[6], 0.75);
               }});

  // ---- pattern blocks ----------------------------------------------------------------------
  t.push_back({"PatternImportTakesOnlyAWholeBlock", [](R& r) {
                 PatternDataBlock block;
                 block.pattern = 5;
                 block.stepCount = 12;
                 for (int32_t i = 0; i < 12; ++i) block.steps[i].note = 10 + i;
                 block.setName("Imported");
                 // A 100-byte prefix of the block is refused whole, so slot 5 keeps its old name.
                 r.sendBinary("PatternImport", &block, 100);
                 EXPECT_NE(r.slot(5).name, "Imported");
                 r.sendRecord("PatternImport", block);
                 EXPECT_EQ(r.slot(5).name, "Imported");
                 EXPECT_EQ(r.slot(5).length, 12);
                 // The accepted block gives slot 5 length 12 and notes 10 + i, so step 3 holds 13.
                 EXPECT_EQ(r.slot(5).steps[3].note, 13);
               }});
  t.push_back({"PatternDataAnswerAndItsNameCut", [](R& r) {
                 const std::string longName(40, 'n');
                 // Only the 40 characters before the zero become the name; "tail" is dropped, and
                 // the editor is answered with the name.
                 r.sendText("changepresetname", longName + std::string(1, '\0') + "tail");
                 EXPECT_EQ(r.current().name, longName);
                 ASSERT_TRUE(r.patternName());
                 EXPECT_EQ(*r.patternName(), longName);
                 // The note is set straight in the engine, and answers are cleared so the block
                 // checked below comes from `needUpdateDisplay` alone.
                 r.current().steps[0].note = 33;
                 r.clearAnswers();
                 r.sendBinary("needUpdateDisplay", nullptr, 0);
                 const auto block = r.patternData();
                 ASSERT_TRUE(block);
                 EXPECT_EQ(block->pattern, r.engine().currentIndex);
                 EXPECT_EQ(block->stepCount, r.current().length);
                 EXPECT_EQ(block->steps[0].note, 33);
                 // The block's name field carries only the first 31 of the 40 characters.
                 EXPECT_EQ(block->getName(), longName.substr(0, 31));
               }});
  t.push_back({"SequencerAnswerIsAFullSnapshot", [](R& r) {
                 r.sendBinary("needUpdateSequencerDisplay", nullptr, 0);
                 const auto s = r.sequencerView();
                 ASSERT_TRUE(s);
                 EXPECT_EQ(s->refreshMode, 2);
               }});

  // ---- files ---------------------------------------------------------------------------------
  t.push_back({"ExportNamesTheFileByItsExtension", [](R& r) {
                 const std::string dir = r.scratch();
                 // With no extension given, the requested one is appended: "song" becomes
                 // song.mid.
                 r.sendBytes("PatternExport", makePatternExportRequest(-1, 0, dir + "/song", "mid"));
                 r.sendBytes("PatternExport", makePatternExportRequest(-1, 0, dir + "/song.txt", "303"));
                 r.sendBytes("PatternExport", makePatternExportRequest(-1, 0, dir + "/a.303", "303"));
                 // "doc" is not an export type, so no file is written.
                 r.sendBytes("PatternExport", makePatternExportRequest(-1, 0, dir + "/b", "doc"));
                 r.sendBytes("PatternExport", makePatternExportRequest(-1, 0, "", "mid"));
                 // An empty path and a path ending in "/" write nothing, not even a bare ".mid".
                 r.sendBytes("PatternExport", makePatternExportRequest(-1, 0, dir + "/", "mid"));
                 // A path length running past the payload: no record at all.
                 auto bad = makePatternExportRequest(-1, 0, dir + "/bad", "mid");
                 const int32_t tooLong = 4096;
                 // Offset 8 of the request holds the path length; overwriting it leaves a request
                 // whose length runs past the payload, so neither bad.mid nor bad may appear.
                 std::memcpy(bad.data() + 8, &tooLong, 4);
                 r.sendBytes("PatternExport", bad);
                 EXPECT_TRUE(fileExists(dir + "/song.mid"));
                 EXPECT_TRUE(fileExists(dir + "/song.txt.303"));
                 EXPECT_TRUE(fileExists(dir + "/a.303"));
                 EXPECT_FALSE(fileExists(dir + "/a.303.303"));
                 EXPECT_FALSE(fileExists(dir + "/b.doc"));
                 EXPECT_FALSE(fileExists(dir + "/.mid"));
                 EXPECT_FALSE(fileExists(dir + "/bad.mid"));
                 EXPECT_FALSE(fileExists(dir + "/bad"));
               }});
  t.push_back({"ExportedPatternsImportIntoAnotherSlot", [](R& r) {
                 const std::string dir = r.scratch();
                 Pattern& source = r.slot(2);
                 for (int32_t i = 0; i < source.length; ++i) source.steps[size_t(i)].note = 20 + i;
                 // Index 2 exports slot 2 rather than the current pattern; the same source goes
                 // out in both formats for the two imports below.
                 r.sendBytes("PatternExport", makePatternExportRequest(2, 0, dir + "/p", "tvk3"));
                 r.sendBytes("PatternExport", makePatternExportRequest(2, 0, dir + "/p", "303"));
                 ASSERT_TRUE(fileExists(dir + "/p.tvk3"));
                 ASSERT_TRUE(fileExists(dir + "/p.303"));
                 r.sendBytes("importtvk3file", makeFileImportRequest(7, dir + "/p.tvk3"));
                 EXPECT_EQ(notesOf(r.slot(7)), notesOf(source));
                 // Only the first note is compared after the .303 round trip.
                 r.sendBytes("import303file", makeFileImportRequest(9, dir + "/p.303"));
                 EXPECT_EQ(r.slot(9).steps[0].note, source.steps[0].note);
                 // A record shorter than its fixed part is no request.
                 const uint8_t three[3] = {9, 0, 0};
                 r.sendBinary("importtvk3file", three, sizeof three);
                 // Into the current pattern: the editor gets the parameters.
                 r.clearAnswers();
                 r.sendBytes("importtvk3file", makeFileImportRequest(-1, dir + "/p.tvk3"));
                 EXPECT_EQ(notesOf(r.current()), notesOf(source));
                 EXPECT_TRUE(r.parametersSent());
               }});
  t.push_back({"BankExportAndImportRoundTrip", [](R& r) {
                 const std::string dir = r.scratch();
                 r.slot(4).steps[0].note = 44;
                 // Index -1 with type "b303" writes the whole bank to one file.
                 r.sendBytes("PatternExport", makePatternExportRequest(-1, 0, dir + "/bank", "b303"));
                 ASSERT_TRUE(fileExists(dir + "/bank.b303"));
                 r.sendInt("clearall", 0);
                 // `clearall` must change slot 4 first, or the import below would prove nothing.
                 EXPECT_NE(r.slot(4).steps[0].note, 44);
                 r.importBank(dir + "/bank.b303");
                 EXPECT_EQ(r.slot(4).steps[0].note, 44);
                 // A missing file changes nothing.
                 r.slot(4).steps[0].note = 45;
                 r.importBank(dir + "/missing.b303");
                 r.importNksf(dir + "/missing.nksf");
                 EXPECT_EQ(r.slot(4).steps[0].note, 45);
               }});
  t.push_back({"WaveImportAndTheWaveAnswer", [](R& r) {
                 const std::string dir = r.scratch();
                 writeSineWav(dir + "/wave.wav", 2048);
                 // A 100-frame file is refused: the display wave stays byte-for-byte the same, as
                 // the `memcmp` checks.
                 writeSineWav(dir + "/short.wav", 100);
                 float before[1024];
                 r.engine().copyDisplayWave(before);
                 r.sendText("ImportWavtable", dir + "/short.wav");
                 float after[1024];
                 r.engine().copyDisplayWave(after);
                 EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
                 // The path ends at its first zero byte.
                 r.sendText("ImportWavtable", dir + "/wave.wav" + std::string(1, '\0') + "junk");
                 r.engine().copyDisplayWave(after);
                 // The imported wave's index 256 must sit near the file's quarter-period peak of
                 // about 0.61; the 0.05 tolerance allows for conversion.
                 EXPECT_NEAR(after[256], 20000.0 / 32768.0, 0.05);
                 r.sendFloat("getwaveform", 0.0f);
                 const auto wave = r.waveform();
                 ASSERT_TRUE(wave);
                 ASSERT_EQ(wave->size(), 1024u);
                 // The answer holds truncated value × 127 bytes, so a value near 0.61 comes out as
                 // 77.
                 EXPECT_EQ((*wave)[256], int8_t(std::trunc(after[256] * 127.0f)));
               }});

  // ---- skin, names and indices -----------------------------------------------------------
  t.push_back({"SkinNameStopsAtItsFirstZero", [](R& r) {
                 r.sendText("setskinname", std::string("dark") + std::string(1, '\0') + "junk");
                 EXPECT_EQ(r.engine().skinName, "dark");
                 // The skin-name answer returns the stored name, already cut at the zero.
                 r.sendBinary("getskinname", nullptr, 0);
                 ASSERT_TRUE(r.skinName());
                 EXPECT_EQ(*r.skinName(), "dark");
               }});
  t.push_back({"PresetIndexRandomFlagsAndPatternNames", [](R& r) {
                 r.sendInt("savecurrentpresetindex", 12);
                 r.sendInt("getcurrentpresetindex", 0);
                 ASSERT_TRUE(r.presetIndex());
                 EXPECT_EQ(*r.presetIndex(), 12);
                 r.sendInt("SetRandomFlags", 0x1ff);
                 EXPECT_EQ(r.engine().randomFlags, 0x1ff);
                 r.sendInt("GetRandomFlags", 0);
                 ASSERT_TRUE(r.randomFlags());
                 EXPECT_EQ(*r.randomFlags(), 0x1ff);
                 // Clearing first means an empty answer after index 32 shows that out-of-range
                 // index is not answered.
                 r.clearAnswers();
                 r.sendInt("getpattername", 32);
                 EXPECT_FALSE(r.patternName());
                 // The name is set straight in the bank; `getpattername 5` must report it.
                 r.slot(5).name = "fifth";
                 r.sendInt("getpattername", 5);
                 ASSERT_TRUE(r.patternName());
                 EXPECT_EQ(*r.patternName(), "fifth");
               }});

  // ---- float commands --------------------------------------------------------------------
  t.push_back({"StepFieldClearsRaiseThePatternFlag", [](R& r) {
                 TarvexSynth& e = r.engine();
                 Pattern& p = r.current();
                 p.steps[0].slide = 1;
                 p.steps[1].accent = 1;
                 p.steps[2].note = p.steps[2].lastNote = 40;
                 p.steps[3].fineTune = 0.9;
                 e.patternDataDue = 0;
                 r.sendFloat("ClearSlide", 1.0f);
                 // `exchange(0)` reads the flag and resets it in one step, so 1 proves
                 // `ClearSlide` raised it.
                 EXPECT_EQ(e.patternDataDue.exchange(0), 1);
                 r.sendFloat("ClearAccent", 1.0f);
                 r.sendFloat("ClearFineTune", 1.0f);
                 EXPECT_EQ(p.steps[0].slide, 0);
                 EXPECT_EQ(p.steps[1].accent, 0);
                 // A cleared fine tune goes back to 0.5, not to 0.
                 EXPECT_EQ(p.steps[3].fineTune, 0.5);
                 r.sendFloat("ClearStep", 1.0f);
                 EXPECT_EQ(p.steps[2].note, 0);
                 // `ClearStep` makes steps rests but keeps the remembered note, and the later
                 // `ClearNote` sets note 25 rather than restoring 40.
                 EXPECT_EQ(p.steps[2].lastNote, 40);
                 r.sendFloat("ClearNote", 1.0f);
                 EXPECT_EQ(p.steps[2].note, 25);
                 // Not a float command: the integer kind of a key is no float.
                 p.steps[0].slide = 1;
                 r.sendInt("ClearSlide", 1);
                 // `clear` is an integer command, so sent as a float it leaves the slide set.
                 r.sendFloat("clear", 1.0f);
                 EXPECT_EQ(p.steps[0].slide, 1);
               }});
  t.push_back({"PlayStopWaveformAndInterpolation", [](R& r) {
                 TarvexSynth& e = r.engine();
                 e.syncType = TarvexSynth::kInternal;
                 r.sendFloat("play", 1.0f);
                 EXPECT_EQ(e.internalPlaying, 1);
                 e.syncType = TarvexSynth::kHostSync;
                 r.sendFloat("stop", 1.0f);
                 // `stop` is ignored while synced to the host, and only stops internal play under
                 // `kInternal`, where it also raises `stopping`.
                 EXPECT_EQ(e.internalPlaying, 1);
                 e.syncType = TarvexSynth::kInternal;
                 r.sendFloat("stop", 1.0f);
                 EXPECT_EQ(e.internalPlaying, 0);
                 EXPECT_EQ(e.stopping, 1);
                 r.sendFloat("setwaveform", 0.25f);
                 // The NaN is refused, so parameter 45 keeps 0.25.
                 r.sendFloat("setwaveform", std::nanf(""));
                 EXPECT_FLOAT_EQ(e.params[45], 0.25f);
                 const int32_t lane = e.selectedLane();
                 // Interpolation is switched on the selected lane only, read back through a fresh
                 // snapshot each time.
                 r.sendFloat("seqinterpolate", 1.0f);
                 EXPECT_EQ(e.buildSequencerSnapshot().lanes[lane].interpolate, 1);
                 r.sendFloat("seqinterpolate", 0.0f);
                 EXPECT_EQ(e.buildSequencerSnapshot().lanes[lane].interpolate, 0);
               }});

  // ---- integer commands --------------------------------------------------------------------
  t.push_back({"ClearCopyPasteAndShift", [](R& r) {
                 Pattern& p3 = r.slot(3);
                 p3.name = "keep";
                 p3.steps[0].note = 50;
                 // The copy is taken before the clear, so pasting into slot 6 later still gives
                 // note 50.
                 r.sendInt("copy", 3);
                 r.sendInt("clear", 3);
                 EXPECT_EQ(p3.steps[0].note, 25);
                 // Clearing resets the notes to 25 but keeps the pattern's name.
                 EXPECT_EQ(p3.name, "keep");
                 r.sendInt("clear", 32);
                 r.sendInt("paste", 6);
                 EXPECT_EQ(r.slot(6).steps[0].note, 50);
                 Pattern& p = r.current();
                 for (int32_t i = 0; i < p.length; ++i) p.steps[size_t(i)].note = 10 + i;
                 r.sendInt("shiftleft", 0);
                 // A left shift rotates the pattern: step 0 takes step 1's 11 and the last step
                 // takes the old 10; the right shift then undoes it.
                 EXPECT_EQ(p.steps[0].note, 11);
                 EXPECT_EQ(p.steps[size_t(p.length - 1)].note, 10);
                 r.sendInt("shiftright", 0);
                 EXPECT_EQ(p.steps[0].note, 10);
                 r.sendInt("transposeup", 0);
                 // Transposing moves every note by one, 10 to 11 and back.
                 EXPECT_EQ(p.steps[0].note, 11);
                 r.sendInt("transposedown", 0);
                 EXPECT_EQ(p.steps[0].note, 10);
                 r.sendInt("clear", -1);
                 EXPECT_EQ(p.steps[0].note, 25);
               }});
  t.push_back({"RandomRequestsAndRandomAll", [](R& r) {
                 TarvexSynth& e = r.engine();
                 r.sendInt("random", -1);
                 // Randomising the current pattern (index -1) is only queued, shown by
                 // `deferredRandom` going to 1.
                 EXPECT_EQ(e.deferredRandom.load(), 1);
                 // While the request waits, no other pattern is randomised.
                 const auto slot5 = notesOf(r.slot(5));
                 r.sendInt("random", 5);
                 EXPECT_EQ(notesOf(r.slot(5)), slot5);
                 // The flag is reset by hand, after which slot 5 may be randomised; up to four
                 // tries allow for a draw that repeats the old notes.
                 e.deferredRandom = 0;
                 bool changed = false;
                 for (int attempt = 0; attempt < 4 && !changed; ++attempt) {
                   r.sendInt("random", 5);
                   changed = notesOf(r.slot(5)) != slot5;
                 }
                 EXPECT_TRUE(changed);
                 // The next pattern wraps around the 32 slots: current 31 gives 0.
                 const int32_t next = (e.currentIndex + 1) % 32;
                 const auto nextNotes = notesOf(r.slot(next));
                 changed = false;
                 for (int attempt = 0; attempt < 4 && !changed; ++attempt) {
                   r.sendInt("randomnextpattern", 0);
                   changed = notesOf(r.slot(next)) != nextNotes;
                 }
                 EXPECT_TRUE(changed);
               }});
  t.push_back({"GesturesAndLanes", [](R& r) {
                 TarvexSynth& e = r.engine();
                 r.sendInt("beginedit", 136);
                 // Indices 136 and -1 are out of range and must set no edit flag.
                 r.sendInt("beginedit", -1);
                 for (auto& flag : e.beingEdited) EXPECT_EQ(flag.load(), 0);
                 r.sendInt("beginedit", 5);
                 EXPECT_EQ(e.beingEdited[5].load(), 1);
                 e.touchedDuringGesture[5] = 1;
                 // `endedit` clears both the editing flag and the touched flag of that parameter.
                 r.sendInt("endedit", 5);
                 EXPECT_EQ(e.beingEdited[5].load(), 0);
                 EXPECT_EQ(e.touchedDuringGesture[5].load(), 0);

                 const int32_t lane = e.selectedLane();
                 r.sendRecord("SetStepValue", StepValueEdit{0, 0, 2, 0.9});
                 r.sendInt("clearautomation", 15);
                 r.sendInt("clearautomation", -1);
                 EXPECT_DOUBLE_EQ(e.buildSequencerSnapshot().lanes[lane].values[2], 0.9);
                 r.sendInt("clearautomation", lane);
                 EXPECT_NE(e.buildSequencerSnapshot().lanes[lane].values[2], 0.9);
                 r.sendRecord("SetStepValue", StepValueEdit{0, 0, 2, 0.9});
                 r.sendInt("clearcurrentautomation", 0);
                 EXPECT_NE(e.buildSequencerSnapshot().lanes[lane].values[2], 0.9);
               }});
  t.push_back({"ClearParamRestoresPerPatternValues", [](R& r) {
                 TarvexSynth& e = r.engine();
                 const float start = e.initialParams[3];
                 // Parameter 40 is sent both before and after parameter 3 is changed, and neither
                 // send touches parameter 3.
                 r.sendInt("clearparam", 40);
                 e.setParameter(3, 0.9, false);  // CutOff, per pattern
                 r.sendInt("clearparam", 40);
                 EXPECT_FLOAT_EQ(e.params[3], 0.9f);
                 r.clearAnswers();
                 // Index -1 restores the starting value both in the live parameters and in the
                 // current pattern's stored copy.
                 r.sendInt("clearparam", -1);
                 EXPECT_FLOAT_EQ(e.params[3], start);
                 EXPECT_FLOAT_EQ(e.patternParams[size_t(e.currentIndex)][3], start);
               }});
  t.push_back({"UnknownKeysChangeNothing", [](R& r) {
                 TarvexSynth& e = r.engine();
                 const auto notes = notesOf(r.current());
                 const int32_t flags = e.randomFlags;
                 r.sendInt("NoSuchKey", 1);
                 r.sendBinary("NoSuchKey", nullptr, 0);
                 r.sendInt("setrandomflags", 5);  // keys are case-sensitive
                 // `clear` sent as a 4-byte binary record is not the integer command, so the
                 // current pattern keeps its notes.
                 r.sendRecord("clear", int32_t(-1));
                 EXPECT_EQ(notesOf(r.current()), notes);
                 EXPECT_EQ(e.randomFlags, flags);
               }});
  return t;
}

}  // namespace tvk3::test::receivers
