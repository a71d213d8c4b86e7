// Import and export through the file selector (its scripted backend), the
// pattern slot menu's import and export, drops by extension and the drag-out
// MIDI file read with midicsv.
#include "editor_menus/menus_support.h"

#include "files/abl.h"
#include "files/fileio.h"
#include "files/phoscyon.h"

#include <cstdio>
#include <sstream>

using namespace VSTGUI;
using namespace menutest;

namespace {

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Dialogs : public EditorFixture {
protected:
    // Notes of steps 0 and 1 and the accent of step 1 of a pattern.
    static std::tuple<int32_t, int32_t, int32_t> fingerprint(const Pattern& p)
    {
        return {p.steps[0].note, p.steps[1].note, p.steps[1].accent};
    }
};

TEST_F(Dialogs, ImportSelectorOffersFiveTypesAndLoadsEachIntoItsTarget)
{
    const std::string dir = root + "files/";
    std::filesystem::create_directories(dir);
    mark(10, "Own", 30);
    ASSERT_TRUE(engine().savePatternFile(dir + "own.tvk3", 10));
    mark(11, "Three", 32);
    ASSERT_TRUE(engine().export303File(dir + "three.303", 11));
    mark(12, "Abl", 34);
    ASSERT_TRUE(engine().exportAbl3File(dir + "abl.pat", 12));
    mark(13, "Phos", 36);
    ASSERT_TRUE(engine().exportPhoscyonFile(dir + "phos.phptr", 13));

    // Into the current pattern (the import push button).
    engine().currentIndex = 4;
    ASSERT_TRUE(runDialog({dir + "own.tvk3"}, [&] { editor->openImportDialog(); }));
    const auto& run = FileSelectorTesting::lastRun();
    EXPECT_EQ(run.style, CNewFileSelector::kSelectFile);
    EXPECT_FALSE(run.multiple);
    ASSERT_EQ(run.extensions.size(), 5u);
    const char* expected[][2] = {{"Tvk3 pattern", "tvk3"},
                                 {"Tarvex pattern", "303"},
                                 {"ABL pattern", "pat"},
                                 {"Phoscyon pattern", "phptr"},
                                 {"Tarvex bank", "b303"}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(run.extensions[i].getDescription(), expected[i][0]);
        EXPECT_EQ(run.extensions[i].getExtension(), expected[i][1]);
    }
    EXPECT_EQ(fingerprint(pattern(4)), fingerprint(pattern(10)));
    EXPECT_EQ(editor->importTargetSlot, -1);

    // Into slots chosen from their context menus ("import" is entry 7).
    const struct {
        const char* file;
        int32_t slot;
        int32_t source;
    } cases[] = {{"own.tvk3", 20, 10}, {"three.303", 21, 11}, {"abl.pat", 22, 12}, {"phos.phptr", 23, 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(runDialog({dir + c.file}, [&] { editor->onPatternSlotMenu(c.slot, 7); }));
        EXPECT_EQ(fingerprint(pattern(c.slot)), fingerprint(pattern(c.source)));
        EXPECT_EQ(editor->importTargetSlot, -1);
        EXPECT_EQ(pattern(4).steps[0].note, 30); // the current pattern is untouched
    }

    // Cancelled, several files, an upper-case extension: nothing, and the
    // target is the current pattern again.
    const Pattern& p25 = pattern(25);
    const auto before = fingerprint(p25);
    ASSERT_TRUE(runDialog({}, [&] { editor->onPatternSlotMenu(25, 7); }));
    EXPECT_EQ(editor->importTargetSlot, -1);
    ASSERT_TRUE(runDialog({dir + "own.tvk3", dir + "abl.pat"}, [&] { editor->onPatternSlotMenu(25, 7); }));
    std::filesystem::copy_file(dir + "abl.pat", dir + "song.PAT");
    ASSERT_TRUE(runDialog({dir + "song.PAT"}, [&] { editor->onPatternSlotMenu(25, 7); }));
    EXPECT_EQ(fingerprint(p25), before);
    EXPECT_EQ(editor->importTargetSlot, -1);
}

TEST_F(Dialogs, ExportSelectorWritesEachFormat)
{
    const std::string dir = root + "out/";
    std::filesystem::create_directories(dir);
    mark(engine().currentIndex, "Bassline", 38, 12);

    struct Case {
        int32_t type;
        const char* description;
        const char* extension;
        const char* proposed;
    } cases[] = {
        {0, "Tvk3 pattern file", "tvk3", "Bassline.tvk3"},
        {1, "Tarvex pattern file", "303", "Bassline.303"},
        {2, "ABL2 pattern file", "pat", "Bassline.pat"},
        {3, "ABL3 pattern file", "pat", "Bassline.pat"},
        {4, "Phoscyon pattern file", "phptr", "Bassline.phptr"},
        {5, "MIDI pattern file", "mid", "Bassline.mid"},
        {6, "Tarvex pattern bank", "b303", "bank.b303"},
        {9, "Tvk3 pattern file", "tvk3", "Bassline.tvk3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        editor->patternName = "Bassline";
        const std::string path = dir + "t" + std::to_string(c.type) + "." + c.extension;
        ASSERT_TRUE(runDialog({path}, [&] { editor->openExportDialog(c.type); }));
        const auto& run = FileSelectorTesting::lastRun();
        EXPECT_EQ(run.style, CNewFileSelector::kSelectSaveFile);
        ASSERT_EQ(run.extensions.size(), 1u);
        EXPECT_EQ(run.extensions[0].getDescription(), c.description);
        EXPECT_EQ(run.extensions[0].getExtension(), c.extension);
        EXPECT_EQ(run.defaultSaveName, c.proposed);
        ASSERT_TRUE(std::filesystem::is_regular_file(path));
    }

    std::vector<uint8_t> bank;
    ASSERT_TRUE(readFileHead(dir + "t6.b303", 1 << 24, bank));
    // The bank is the whole state: it brings the pattern back.
    current().steps[0].note = 0;
    ASSERT_GT(engine().setChunk(bank.data(), static_cast<int32_t>(bank.size())), 0);
    EXPECT_EQ(current().steps[0].note, 38);

    // Read back with the project's readers.
    ASSERT_TRUE(engine().loadPatternFile(dir + "t0.tvk3", 30));
    EXPECT_EQ(fingerprint(pattern(30)), fingerprint(current()));
    EXPECT_EQ(pattern(30).length, 12);
    ASSERT_TRUE(engine().import303File(dir + "t1.303", 31));
    EXPECT_EQ(fingerprint(pattern(31)), fingerprint(current()));
    const auto abl = readAblText(readText(dir + "t3.pat"), 5, dir + "t3.pat");
    ASSERT_TRUE(abl);
    EXPECT_EQ(abl->block.stepCount, 12);
    const auto phos = readPhoscyonXml(readText(dir + "t4.phptr"), 5);
    ASSERT_TRUE(phos);
    EXPECT_EQ(readText(dir + "t5.mid").substr(0, 4), "MThd");
}

TEST_F(Dialogs, ExportTakesTheOfferedFormatAndTheSlotsName)
{
    const std::string dir = root + "out/";
    std::filesystem::create_directories(dir);
    // A typed name with another extension: the offered format is written.
    ASSERT_TRUE(runDialog({dir + "mine.txt"}, [&] { editor->openExportDialog(4); }));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + "mine.txt.phptr"));
    EXPECT_FALSE(std::filesystem::exists(dir + "mine.txt"));

    // A slot's "export" (entry 8) proposes that slot's name and writes that
    // slot; the target is the current pattern again afterwards.
    mark(3, "Slot Four", 41);
    editor->patternName = "Something else";
    ASSERT_TRUE(runDialog({dir + "slot.tvk3"}, [&] { editor->onPatternSlotMenu(3, 8); }));
    EXPECT_EQ(FileSelectorTesting::lastRun().defaultSaveName, "Slot Four.tvk3");
    EXPECT_EQ(editor->importTargetSlot, -1);
    ASSERT_TRUE(engine().loadPatternFile(dir + "slot.tvk3", 29));
    EXPECT_EQ(pattern(29).steps[0].note, 41);

    // Names that cannot be file names are proposed with blanks; an empty
    // name is proposed as "Default".
    mark(5, "a/b:c", 41);
    ASSERT_TRUE(runDialog({}, [&] { editor->onPatternSlotMenu(5, 8); }));
    EXPECT_EQ(FileSelectorTesting::lastRun().defaultSaveName, "a b c.tvk3");
    editor->patternName.clear();
    ASSERT_TRUE(runDialog({}, [&] { editor->openExportDialog(1); }));
    EXPECT_EQ(FileSelectorTesting::lastRun().defaultSaveName, "Default.303");
    // A slot without a name is not proposed under the last name received.
    pattern(6).name = "";
    editor->patternName = "Other";
    ASSERT_TRUE(runDialog({}, [&] { editor->onPatternSlotMenu(6, 8); }));
    EXPECT_EQ(FileSelectorTesting::lastRun().defaultSaveName, "Default.tvk3");
    EXPECT_EQ(editor->patternName, "Other");
}

TEST_F(Dialogs, DroppedFilesGoByExtensionIntoTheirSlot)
{
    const std::string dir = root + "files/";
    std::filesystem::create_directories(dir);
    mark(10, "Own", 30);
    ASSERT_TRUE(engine().savePatternFile(dir + "own.tvk3", 10));
    mark(11, "Abl", 34);
    ASSERT_TRUE(engine().exportAbl3File(dir + "abl.pat", 11));

    editor->importTargetSlot = 7;
    editor->importDroppedFile(dir + "own.tvk3", 17);
    EXPECT_EQ(pattern(17).steps[0].note, 30);
    EXPECT_EQ(editor->importTargetSlot, 7); // restored after the drop
    editor->importDroppedFile(dir + "abl.pat", 18);
    EXPECT_EQ(pattern(18).steps[0].note, 34);
    engine().currentIndex = 6;
    editor->importDroppedFile(dir + "abl.pat", -1);
    EXPECT_EQ(pattern(6).steps[0].note, 34);
    // Unknown and upper-case extensions are ignored.
    std::filesystem::copy_file(dir + "own.tvk3", dir + "own.TVK3");
    editor->importDroppedFile(dir + "own.TVK3", 19);
    EXPECT_EQ(pattern(19).steps[0].note, 25);
}

TEST_F(Dialogs, DraggedMidiFileReadsBackWithMidicsv)
{
    if (std::system("command -v midicsv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "midicsv is not installed";
    Pattern& p = pattern(3);
    p.name = "";
    for (int i = 0; i < 16; ++i)
        p.steps[i].note = 0; // rests
    p.length = 4;
    p.steps[0].note = 25; // MIDI note 60
    p.steps[2].note = 37; // MIDI note 72
    editor->patternName = "before";
    // An empty name gets no answer: the file is named after the slot.
    const std::string path = editor->makeDragMidiFile(3);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(std::filesystem::path(path).filename(), "pattern 4.mid");
    const std::string csv = root + "drag.csv";
    ASSERT_EQ(std::system(("midicsv '" + path + "' '" + csv + "'").c_str()), 0);
    const std::string text = readText(csv);
    std::vector<int> notesOn;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Note_on_c") == std::string::npos)
            continue;
        // track, time, Note_on_c, channel, note, velocity
        std::vector<std::string> fields;
        std::istringstream f(line);
        for (std::string field; std::getline(f, field, ',');)
            fields.push_back(field);
        ASSERT_GE(fields.size(), 6u);
        if (std::stoi(fields[5]) > 0)
            notesOn.push_back(std::stoi(fields[4]));
    }
    EXPECT_EQ(notesOn, (std::vector<int>{60, 72}));
}

} // namespace
