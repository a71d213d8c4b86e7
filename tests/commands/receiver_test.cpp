// The command receiver on a processor linked into the test: what each command
// does to the engine and what it answers.
#include "commands/rig.h"

#include "files/fileio.h"
#include "support/plugin_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace tvk3::test;
namespace fs = std::filesystem;

// Eight-byte payload of the step commands: the step index, then the value. The receiver refuses
// any other size, as the 7- and 9-byte sends below show.
struct StepAndValue {
    int32_t step;
    int32_t value;
};
// Twelve-byte payload of SetFineTime, SetFineTune and SetPan: a word the receiver does not read,
// the step index, then the value as a float.
struct FineEdit {
    int32_t unused;
    int32_t step;
    float value;
};

// Copies each 32-bit word's bytes in host order, four per word, so {3, 30} gives the same eight
// bytes as StepAndValue{3, 30}.
std::vector<uint8_t> bytesOf(const std::vector<int32_t>& words) {
    std::vector<uint8_t> out(words.size() * 4);
    std::memcpy(out.data(), words.data(), out.size());
    return out;
}

TEST(Receiver, StepCommandsCheckSizeAndStep) {
    CommandRig rig;
    Pattern& p = rig.current();
    // Clears the change flag so the checks below see only this test's edits.
    p.changed = 0;
    // Kept to show that refused and ignored edits leave step 3 as it was.
    const int32_t before = p.steps[3].note;

    // Another payload size counts as no command at all.
    auto seven = bytesOf({3, 30});
    // Eight bytes less one gives a seven-byte payload.
    seven.pop_back();
    auto nine = bytesOf({3, 30});
    nine.push_back(0);
    EXPECT_EQ(rig.sendBytes("SetStep", seven), kResultFalse);
    EXPECT_EQ(rig.sendBytes("SetStep", nine), kResultFalse);
    // A step outside the pattern is accepted and ignored.
    EXPECT_EQ(rig.sendRecord("SetStep", StepAndValue{p.length, 30}), kResultOk);
    // A negative step is accepted and ignored, just like a step at the pattern's length.
    EXPECT_EQ(rig.sendRecord("SetStep", StepAndValue{-1, 30}), kResultOk);
    EXPECT_EQ(p.steps[3].note, before);
    // Storage reaches past the pattern's length, and the entry just beyond it still holds the
    // default note 25.
    EXPECT_EQ(p.steps[size_t(p.length)].note, 25);
    // Ignored edits do not mark the pattern changed.
    EXPECT_EQ(p.changed.load(), 0);

    // A rest keeps the last note; a note sets both.
    rig.sendRecord("SetStep", StepAndValue{3, 0});
    // Note 0 is a rest. It is stored as the note, while lastNote keeps the note the step had
    // before.
    EXPECT_EQ(p.steps[3].note, 0);
    EXPECT_EQ(p.steps[3].lastNote, before);
    // exchange(0) reads the flag and resets it for the next check.
    EXPECT_EQ(p.changed.exchange(0), 1);
    rig.sendRecord("SetNote", StepAndValue{3, 30});
    EXPECT_EQ(p.steps[3].note, 30);
    EXPECT_EQ(p.steps[3].lastNote, 30);
    EXPECT_EQ(p.changed.exchange(0), 1);

    // 0x101 reads as on and 0x100 as off, so the bits above the low ones are not taken as a truth
    // value.
    rig.sendRecord("SetSlide", StepAndValue{1, 0x101});
    rig.sendRecord("SetAccent", StepAndValue{1, 0x100});
    EXPECT_EQ(p.steps[1].slide, 1);
    EXPECT_EQ(p.steps[1].accent, 0);
    // Two edits still leave the flag at 1, so it is a flag and not a count of edits.
    EXPECT_EQ(p.changed.exchange(0), 1);

    // Fine values do not mark the pattern changed.
    rig.sendRecord("SetFineTime", FineEdit{0, 2, 0.25f});
    rig.sendRecord("SetFineTune", FineEdit{0, 2, 0.75f});
    rig.sendRecord("SetPan", FineEdit{0, 4, 0.125f});
    EXPECT_EQ(p.steps[2].fineTime, 0.25);
    EXPECT_EQ(p.steps[2].fineTune, 0.75);
    EXPECT_EQ(p.steps[4].pan, 0.125);
    EXPECT_EQ(p.changed.load(), 0);
}

TEST(Receiver, RandomRequestForTheCurrentPatternIsDeferredOnce) {
    CommandRig rig;
    TarvexSynth& e = rig.engine();
    // auto drops the reference, so this copies slot 5's steps before any randomising.
    const auto slot5 = e.bank->getPattern(5)->steps;

    EXPECT_EQ(rig.sendInt("random", -1), kResultOk);
    // Index -1 names the current pattern. The request is only recorded for the audio thread to
    // serve.
    EXPECT_EQ(e.deferredRandom.load(), 1);
    EXPECT_EQ(rig.sendInt("random", -1), kResultOk);
    // A second request does not stack: the pending count stays at 1.
    EXPECT_EQ(e.deferredRandom.load(), 1);
    // While the request waits, a bank slot is not randomised either.
    rig.sendInt("random", 5);
    // A live reference, compared against the copy taken before.
    const auto& after = e.bank->getPattern(5)->steps;
    for (size_t i = 0; i < slot5.size(); ++i)
        EXPECT_EQ(after[i].note, slot5[i].note) << i;

    // Deactivation drops the request that is still pending.
    rig.proc->setActive(false);
    EXPECT_EQ(e.deferredRandom.load(), 0);
}

TEST(Receiver, FloatCommands) {
    CommandRig rig;
    TarvexSynth& e = rig.engine();
    Pattern& p = rig.current();

    e.patternDataDue = 0;
    // An unknown key is refused, yet it still schedules a pattern refresh, so every float command
    // sets patternDataDue.
    EXPECT_EQ(rig.sendFloat("NoSuchKey", 1.0), kResultFalse);
    EXPECT_EQ(e.patternDataDue.exchange(0), 1);

    p.steps[0].slide = 1;
    // Clears the slide set on step 0 and schedules a refresh as well.
    EXPECT_EQ(rig.sendFloat("ClearSlide", 0.0), kResultOk);
    EXPECT_EQ(p.steps[0].slide, 0);
    EXPECT_EQ(e.patternDataDue.exchange(0), 1);

    EXPECT_EQ(rig.sendFloat("setpresonus", 1.0), kResultOk);
    EXPECT_EQ(e.presonusHost, 1);
    rig.sendFloat("setpresonus", 0.0);
    EXPECT_EQ(e.presonusHost, 0);

    // The waveform command writes parameter 45 directly. EXPECT_FLOAT_EQ allows for the float
    // storage.
    rig.sendFloat("setwaveform", 0.25);
    EXPECT_FLOAT_EQ(e.params[45], 0.25f);

    // "play" and "stop" act only for the internal sequencer and the arpeggiator.
    e.syncType = TarvexSynth::kInternal;
    // Under internal sync, "play" starts the sequencer.
    EXPECT_EQ(rig.sendFloat("play", 1.0), kResultOk);
    EXPECT_EQ(e.internalPlaying, 1);
    // Under host sync, "stop" changes neither the playing flag nor the stopping flag.
    e.syncType = TarvexSynth::kHostSync;
    rig.sendFloat("stop", 1.0);
    EXPECT_EQ(e.internalPlaying, 1);
    EXPECT_EQ(e.stopping, 0);
    e.syncType = TarvexSynth::kInternal;
    // Under internal sync, "stop" clears playing and sets stopping, so the sequencer can wind down
    // rather than cut off.
    EXPECT_EQ(rig.sendFloat("stop", 1.0), kResultOk);
    EXPECT_EQ(e.internalPlaying, 0);
    EXPECT_EQ(e.stopping, 1);
}

TEST(Receiver, KeyboardNotesPlayTheVoiceInMidiIn) {
    CommandRig rig;
    TarvexSynth& e = rig.engine();
    e.syncType = TarvexSynth::kMidiIn;
    // Baseline for spotting whether a message reached the voice.
    const double idle = e.voice.frequency;
    // Status 176 is a MIDI control change, so the voice's frequency stays put.
    const int32_t control[4] = {176, 60, 100, 0};
    EXPECT_EQ(rig.sendRecord("midiFromUI", control), kResultOk);
    EXPECT_EQ(e.voice.frequency, idle);
    const int32_t on[4] = {144, 60, 100, 0};
    // Status 144 is a note-on, but twelve bytes is not the four-word record, so the receiver
    // refuses it.
    EXPECT_EQ(rig.sendBinary("midiFromUI", on, 12), kResultFalse);
    EXPECT_EQ(e.voice.frequency, idle);
    // The full sixteen-byte note-on retunes the voice.
    rig.sendRecord("midiFromUI", on);
    EXPECT_NE(e.voice.frequency, idle);
}

TEST(Receiver, IntCommandsAndAnswers) {
    CommandRig rig;
    TarvexSynth& e = rig.engine();

    // Gestures: ids outside 0..135 are ignored.
    rig.sendInt("beginedit", 136);
    rig.sendInt("beginedit", -1);
    for (auto& flag : e.beingEdited)
        EXPECT_EQ(flag.load(), 0);
    rig.sendInt("beginedit", 5);
    EXPECT_EQ(e.beingEdited[5].load(), 1);
    // Set by hand so that endedit's clearing of it can be seen.
    e.touchedDuringGesture[5] = 1;
    rig.sendInt("endedit", 5);
    EXPECT_EQ(e.beingEdited[5].load(), 0);
    EXPECT_EQ(e.touchedDuringGesture[5].load(), 0);

    // All nine low bits are stored unchanged.
    EXPECT_EQ(rig.sendInt("SetRandomFlags", 0x1ff), kResultOk);
    EXPECT_EQ(e.randomFlags, 0x1ff);
    // The answer is one RandomFlags message carrying the stored value.
    EXPECT_EQ(rig.sendInt("GetRandomFlags", 0), kResultOk);
    ASSERT_EQ(rig.sent("RandomFlags").size(), 1u);
    EXPECT_EQ(rig.sent("RandomFlags")[0]->intValue("RandomFlags"), 0x1ff);

    // Second-table keys answer as the base class does.
    EXPECT_EQ(rig.sendInt("savecurrentpresetindex", 12), kResultFalse);
    // The index from the save is answered even though the save returned kResultFalse.
    rig.sendInt("getcurrentpresetindex", 0);
    ASSERT_EQ(rig.sent("sendcurrentpresetindex").size(), 1u);
    EXPECT_EQ(rig.sent("sendcurrentpresetindex")[0]->intValue("sendcurrentpresetindex"), 12);

    const std::string dark = "dark";
    // Four bytes with no terminator. The receiver takes the payload's length as the name's length.
    rig.sendBinary("setskinname", dark.data(), uint32(dark.size()));
    EXPECT_EQ(e.skinName, "dark");
    rig.sendBinary("getskinname", nullptr, 0);
    auto skin = rig.lastPayload("setcurskinname");
    ASSERT_TRUE(skin);
    EXPECT_EQ(std::string(skin->begin(), skin->end()), "dark");
}

TEST(Receiver, ClearParamRestoresPerPatternValues) {
    CommandRig rig;
    TarvexSynth& e = rig.engine();
    e.setParameter(3, 0.9, false);   // CutOff, per pattern
    e.setParameter(10, 0.5, false);  // Nb Step, kept
    e.setParameter(35, 0.1, false);  // global, untouched
    // Reset so that only clearparam can set it.
    e.syncParamDue = 0;

    // An argument of 40 changes no value and schedules no sync.
    rig.sendInt("clearparam", 40);
    EXPECT_FLOAT_EQ(e.params[3], 0.9f);
    EXPECT_EQ(e.syncParamDue.load(), 0);

    // Set beforehand to show that clearing leaves automation recording as it was.
    e.recordAutomation = 1;
    rig.sendInt("clearparam", -1);
    // Both the live value and the current pattern's stored copy go back to the initial value.
    EXPECT_FLOAT_EQ(e.params[3], e.initialParams[3]);
    EXPECT_FLOAT_EQ(e.patternParams[size_t(e.currentIndex)][3], e.initialParams[3]);
    EXPECT_FLOAT_EQ(e.params[10], 0.5f);
    EXPECT_FLOAT_EQ(e.params[35], 0.1f);
    EXPECT_EQ(e.recordAutomation.load(), 1);
    // The restoring flag is back at 0 once the clear is done.
    EXPECT_EQ(e.restoringParameters.load(), 0);
    EXPECT_EQ(e.syncParamDue.load(), 1);
}

TEST(Receiver, PatternNameCommands) {
    CommandRig rig;
    TarvexSynth& e = rig.engine();

    // Slot 32 gets no answer; this is checked together with the empty name below.
    rig.sendInt("getpattername", 32);
    // A slot with an empty name sends no setpattername.
    e.bank->getPattern(1)->name.clear();
    rig.sendInt("getpattername", 1);
    EXPECT_TRUE(rig.sent("setpattername").empty());
    rig.sendInt("getpattername", 2);
    ASSERT_EQ(rig.sent("setpattername").size(), 1u);
    auto name = rig.lastPayload("setpattername");
    // Slot 2 answers "pattern 3", so the default names count from one.
    EXPECT_EQ(std::string(name->begin(), name->end()), "pattern 3");

    // The new name ends at its first zero byte; the editor gets it at once.
    rig.router.clear();
    // Only seven bytes are sent, so the array's final terminator is not included.
    const char text[] = "abc\0def";
    // The rename answers kResultFalse but still applies, cut at the first zero byte.
    EXPECT_EQ(rig.sendBinary("changepresetname", text, 7), kResultFalse);
    EXPECT_EQ(rig.current().name, "abc");
    // The name goes out first, then a full PatternData block.
    EXPECT_EQ(rig.sentKeys(), (std::vector<std::string>{"setpattername", "PatternData"}));
    name = rig.lastPayload("setpattername");
    EXPECT_EQ(std::string(name->begin(), name->end()), "abc");
}

// ---- files ----------------------------------------------------------------------------

class ReceiverFiles : public ::testing::Test {
protected:
    // Each test writes into its own scratch folder.
    void SetUp() override { dir = scratchDir(); }
    std::string file(const std::string& name) const { return (fs::path(dir) / name).string(); }
    // Pattern -1 exports the current pattern. The request carries the index, a zero, the path and
    // the extension.
    void exportAs(int32_t pattern, const std::string& path, const std::string& ext) {
        rig.sendBytes("PatternExport", makePatternExportRequest(pattern, 0, path, ext));
    }
    // Reads the whole file as bytes. A file that cannot be opened gives an empty string.
    static std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string dir;
    CommandRig rig;
};

TEST_F(ReceiverFiles, ExportNamesTheFileByItsExtension) {
    exportAs(-1, file("plain"), "mid");
    exportAs(-1, file("dotted.mid"), "mid");
    exportAs(-1, file("other.mid"), "pat");
    exportAs(-1, file("own"), "tvk3");
    // The extension is added unless the path already ends with it. "other.mid" with "pat"
    // therefore becomes "other.mid.pat".
    EXPECT_TRUE(fs::exists(file("plain.mid")));
    EXPECT_TRUE(fs::exists(file("dotted.mid")));
    EXPECT_FALSE(fs::exists(file("dotted.mid.mid")));
    EXPECT_TRUE(fs::exists(file("other.mid.pat")));
    EXPECT_TRUE(fs::exists(file("own.tvk3")));

    // Unknown formats, an empty path and broken records write nothing.
    exportAs(-1, file("nothing"), "wav");
    // An empty path writes nothing.
    exportAs(-1, "", "mid");
    auto broken = makePatternExportRequest(-1, 0, file("broken"), "mid");
    const int32_t tooLong = 4096;
    // Overwrites the word at byte 8 with 4096, a length the record cannot hold.
    std::memcpy(broken.data() + 8, &tooLong, 4);
    EXPECT_EQ(rig.sendBytes("PatternExport", broken), kResultOk);
    // Eleven zero bytes are too short for a request. It is still answered kResultOk.
    EXPECT_EQ(rig.sendBytes("PatternExport", std::vector<uint8_t>(11, 0)), kResultOk);
    // Only the four files from the first exports exist.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);
}

TEST_F(ReceiverFiles, ExportHonoursThePatternIndexForEveryFormat) {
    // Pattern 0 (the current one) holds the start-up phrase, pattern 5 the
    // default notes. The same file name in three folders, so that only the
    // exported pattern can make the files differ.
    for (const std::string sub : {"current", "five", "zero"})
        fs::create_directories(file(sub));
    // Each format is checked the same way: -1 and 0 must match, and 5 must differ.
    for (const std::string ext : {"tvk3", "303", "pat", "phptr", "mid"}) {
        const std::string name = "x." + ext;
        exportAs(-1, file("current/" + name), ext);
        exportAs(5, file("five/" + name), ext);
        exportAs(0, file("zero/" + name), ext);
        const std::string current = contents(file("current/" + name));
        EXPECT_FALSE(current.empty()) << ext;
        EXPECT_NE(contents(file("five/" + name)), current) << ext;
        EXPECT_EQ(contents(file("zero/" + name)), current) << ext;
    }
}

// The own formats give the current pattern the file's name; the foreign
// ones and other slots keep theirs.
TEST_F(ReceiverFiles, ExportRenamesOnlyTheCurrentPatternAfterAnOwnFormat) {
    TarvexSynth& e = rig.engine();
    const std::string other = e.bank->getPattern(5)->name;
    // Reset so that only a renaming export can set it.
    e.patternDataDue = 0;
    exportAs(-1, file("Mixed.mid"), "mid");
    exportAs(-1, file("Abl.pat"), "pat");
    EXPECT_NE(rig.current().name, "Mixed");
    EXPECT_NE(rig.current().name, "Abl");
    // Foreign formats neither rename the pattern nor schedule a refresh.
    EXPECT_EQ(e.patternDataDue.load(), 0);
    // An own-format export of another slot leaves that slot's name alone.
    exportAs(5, file("Five.tvk3"), "tvk3");
    EXPECT_EQ(e.bank->getPattern(5)->name, other);

    // The file's stem, spaces included, becomes the current pattern's name, and a refresh is
    // scheduled.
    exportAs(-1, file("Own Name.tvk3"), "tvk3");
    EXPECT_EQ(rig.current().name, "Own Name");
    EXPECT_EQ(e.patternDataDue.load(), 1);
    // "303" renames as well, so it counts as an own format here.
    exportAs(-1, file("Foreign.303"), "303");
    EXPECT_EQ(rig.current().name, "Foreign");
    // "userdefault" writes and keeps the pattern's own name.
    exportAs(-1, file("userdefault.tvk3"), "tvk3");
    // The userdefault file leaves the name unchanged and stores the pattern's name inside it.
    EXPECT_EQ(rig.current().name, "Foreign");
    ASSERT_TRUE(fs::exists(file("userdefault.tvk3")));
    EXPECT_NE(contents(file("userdefault.tvk3")).find("Foreign"), std::string::npos);
}

TEST_F(ReceiverFiles, BankExportImportsAgainFromAnyPath) {
    TarvexSynth& e = rig.engine();
    // A folder name beyond 127 UTF-16 units, with characters outside ASCII.
    const std::string folder = file(std::string(120, 'a') + "\xc3\xa9\xe2\x82\xac" + std::string(120, 'b'));
    fs::create_directories(folder);
    const std::string bank = (fs::path(folder) / "bank").string();
    // The value the import must bring back.
    e.setParameter(3, 0.25, false);
    exportAs(-1, bank, "b303");
    ASSERT_TRUE(fs::exists(bank + ".b303"));

    e.setParameter(3, 0.75, false);
    // Edits made after the export, which the import must undo.
    rig.current().steps[0].note = 40;
    EXPECT_EQ(rig.sendString("ImportBank", "ImportBank", toUtf16(bank + ".b303")), kResultOk);
    EXPECT_FLOAT_EQ(e.params[3], 0.25f);
    // The edited note 40 is replaced by the exported 13.
    EXPECT_EQ(e.bank->getPattern(e.currentIndex)->steps[0].note, 13);

    // An empty file and a missing one change nothing.
    e.setParameter(3, 0.75, false);
    // Creates a zero-byte bank file.
    std::ofstream(file("empty.b303")).close();
    EXPECT_EQ(rig.sendString("ImportBank", "ImportBank", toUtf16(file("empty.b303"))), kResultOk);
    EXPECT_EQ(rig.sendString("ImportBank", "ImportBank", toUtf16(file("missing.b303"))), kResultOk);
    EXPECT_FLOAT_EQ(e.params[3], 0.75f);
}

TEST_F(ReceiverFiles, PatternFileImportSyncsTheEditorForTheCurrentPattern) {
    TarvexSynth& e = rig.engine();
    const std::string path = file("p.tvk3");
    // Saves pattern 0 to a file, to be imported into other slots.
    ASSERT_TRUE(e.savePatternFile(path, 0));

    // Importing into slot 3, which is not the current pattern, sends no syncparam.
    EXPECT_EQ(rig.sendBytes("importtvk3file", makeFileImportRequest(3, path)), kResultOk);
    EXPECT_EQ(e.bank->getPattern(3)->steps[0].note, 13);
    EXPECT_TRUE(rig.sent("syncparam").empty());
    // Index -1 imports into the current pattern and syncs the editor exactly once.
    rig.sendBytes("importtvk3file", makeFileImportRequest(-1, path));
    EXPECT_EQ(rig.sent("syncparam").size(), 1u);
    // Shorter than its fixed part: ignored.
    EXPECT_EQ(rig.sendBytes("importtvk3file", std::vector<uint8_t>(3, 0)), kResultOk);
    EXPECT_EQ(rig.sent("syncparam").size(), 1u);
}

} // namespace
