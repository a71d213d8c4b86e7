// The own pattern file and pattern block: names from paths, saving (sizes,
// names, safe replacement), loading (step counts, parameter and lane rules,
// names), "PatternImport", the user default pattern and damaged files.
#include "state_support.h"

#include "files/patternfile.h"
#include "files/patternfolders.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace tvk3::test {
namespace {

namespace fs = std::filesystem;
using fuzz::engineFingerprint;

// Tests the pattern file format through TarvexSynth's save, load, block-read and import calls. The
// format is a "tvk3patt" header with a version byte and a step count, then 27-byte steps, a
// parameter list, automation lanes and a length-prefixed name. Every engine comes from the
// StateTest fixture, which points the data folder at an emptied scratch folder, so no user default
// pattern exists unless a test writes one. readAll and writeAll move whole files as raw bytes so
// tests can patch single bytes of a saved block and write it back. Refusal checks compare
// engineFingerprint before and after to show that a refused call changed nothing.
std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Truncates first, so the file holds exactly the given bytes; an empty vector gives the zero-byte
// file used to test refusal of empty input.
void writeAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Every file a test writes goes into the "files" folder under the fixture's emptied data folder,
// so directory listings see only this test's files.
class PatternFileTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    dir_ = dataDir_ + "/files";
    fs::create_directories(dir_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // A block of the engine's current pattern as it would be saved.
  static std::vector<uint8_t> blockOf(TarvexSynth& e, int32_t index = -1, const std::string& name = "x") {
    std::vector<uint8_t> b;
    e.writePatternBlock(b, index, name);
    return b;
  }
  std::string dir_;
};

// Cases cover both separator kinds and dots in folder names, which are not an extension; a name
// that is only an extension gives "". Names are cut at 24 bytes without splitting a UTF-8
// character. 23 letters plus a 2-byte character make 25 bytes, so only the 23 letters remain. 22
// letters plus it make exactly 24, so it is kept. The 3-byte and 4-byte characters follow the same
// rule.
TEST(PatternNameFromPath, TakesTheFileNameWithoutItsLastExtension) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"C:\\a\\b.c\\name.tvk3", "name"},
      {"C:/x/my.best.tvk3", "my.best"},
      {"/home/u/Bass Line 1.tvk3", "Bass Line 1"},
      {"noext", ""},
      {"C:\\dir.x\\file", ""},
      {".tvk3", ""},
      {"/p/abcdefghijklmnopqrstuvwxyz1234.tvk3", "abcdefghijklmnopqrstuvwx"},
      // Cut at 24 bytes, never inside a character.
      {"/p/abcdefghijklmnopqrstuvw\xC3\xA9z.tvk3", "abcdefghijklmnopqrstuvw"},
      {"/p/abcdefghijklmnopqrstuv\xC3\xA9z.tvk3", "abcdefghijklmnopqrstuv\xC3\xA9"},
      {"/p/abcdefghijklmnopqrstu\xE2\x82\xACz.tvk3", "abcdefghijklmnopqrstu\xE2\x82\xAC"},
      {"/p/abcdefghijklmnopqrstuv\xE2\x82\xACz.tvk3", "abcdefghijklmnopqrstuv"},
      {"/p/abcdefghijklmnopqrstu\xF0\x9F\x8E\xB9.tvk3", "abcdefghijklmnopqrstu"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(patternNameFromPath(c.path), c.name) << c.path;
}

TEST_F(PatternFileTest, SavesTheCurrentPatternUnderTheFileName) {
  auto e = engine();
  const std::string file = path("Bass Line 1.tvk3");
  ASSERT_TRUE(e->savePatternFile(file, -1));
  const std::vector<uint8_t> b = readAll(file);
  // 5131 bytes is 10 header bytes, 16 steps of 27, a 4-byte parameter count with 136 floats, a
  // 4-byte lane count with 15 lane records of 275 bytes, then 1 length byte and the 11 name bytes.
  ASSERT_EQ(b.size(), 5131u);
  // The magic is followed by version byte 1 and, at byte 9, the step count 16; the step-count test
  // patches that same byte.
  const uint8_t head[] = {'t', 'v', 'k', '3', 'p', 'a', 't', 't', 0x01, 0x10};
  EXPECT_EQ(std::memcmp(b.data(), head, sizeof head), 0);
  const uint8_t tail[] = {0x0b, 'B', 'a', 's', 's', ' ', 'L', 'i', 'n', 'e', ' ', '1'};
  EXPECT_EQ(std::memcmp(b.data() + b.size() - sizeof tail, tail, sizeof tail), 0);
  // Saving the current slot renames pattern 0 after the file and raises patternDataDue; the
  // userdefault case in the next test does neither.
  EXPECT_EQ(e->bank->getPattern(0)->name, "Bass Line 1");
  EXPECT_EQ(e->patternDataDue.load(), 1);
  for (const auto& entry : fs::directory_iterator(dir_))  // no temporary file left behind
    EXPECT_EQ(entry.path().filename(), "Bass Line 1.tvk3");

  // Read back into another slot of a fresh engine: the same pattern.
  auto f = engine();
  // Slot 5 is loaded on purpose: the notes and accents of all 16 steps must match the saving
  // engine's pattern 0.
  ASSERT_TRUE(f->loadPatternFile(file, 5));
  const Pattern* p = f->bank->getPattern(5);
  EXPECT_EQ(p->name, "Bass Line 1");
  EXPECT_EQ(p->length, 16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(p->steps[i].note, e->bank->getPattern(0)->steps[i].note);
    EXPECT_EQ(p->steps[i].accent, e->bank->getPattern(0)->steps[i].accent);
  }
}

TEST_F(PatternFileTest, NamesChosenBySavingFollowTheFileName) {
  {
    auto e = engine();
    // A file named userdefault keeps the pattern's own name and leaves patternDataDue at 0.
    ASSERT_TRUE(e->savePatternFile(path("userdefault.tvk3"), -1));
    EXPECT_EQ(e->bank->getPattern(0)->name, "pattern 1");
    EXPECT_EQ(e->patternDataDue.load(), 0);
    const std::vector<uint8_t> b = readAll(path("userdefault.tvk3"));
    // The last 9 bytes are the name itself, right after its length byte.
    EXPECT_EQ(std::string(b.end() - 9, b.end()), "pattern 1");
  }
  {
    auto e = engine();
    // A path without an extension yields an empty name from patternNameFromPath, and the pattern
    // is then named "empty".
    ASSERT_TRUE(e->savePatternFile(path("noextension"), -1));
    EXPECT_EQ(e->bank->getPattern(0)->name, "empty");
  }
  {
    auto e = engine();
    ASSERT_TRUE(e->savePatternFile(path("other.tvk3"), 3));  // not the current pattern
    EXPECT_EQ(e->bank->getPattern(3)->name, "pattern 4");
    EXPECT_EQ(e->bank->getPattern(0)->name, "pattern 1");
  }
  {
    auto e = engine();
    e->bank->getPattern(0)->name = std::string(200, 'n');
    e->bank->getPattern(1)->name.clear();
    std::vector<uint8_t> b = blockOf(*e, 0, std::string());
    // The 200-byte name is stored cut to 127 bytes. The size is the 4688 fixed bytes plus 16 steps
    // of 27 plus 127 name bytes, and the length byte sits 128 bytes from the end.
    EXPECT_EQ(b.size(), 4688u + 27 * 16 + 127);
    EXPECT_EQ(b[b.size() - 128], 127);
    b = blockOf(*e, 1, std::string());
    // An empty pattern name is written as "Empty", with length 5.
    EXPECT_EQ(std::string(b.end() - 6, b.end()), "\x05" "Empty");
    // A character across byte 127 is left out whole.
    e->bank->getPattern(0)->name = std::string(126, 'n') + "\xC3\xA9";
    b = blockOf(*e, 0, std::string());
    // 126 ASCII bytes plus a 2-byte character would reach 128 bytes, so the length byte is 126 and
    // sits 127 bytes from the end.
    EXPECT_EQ(b[b.size() - 127], 126);
    EXPECT_EQ(std::string(b.end() - 126, b.end()), std::string(126, 'n'));
  }
}

TEST_F(PatternFileTest, AnInvalidRequestLeavesAnExistingFileAlone) {
  auto e = engine();
  const std::string file = path("keep.tvk3");
  writeAll(file, {1, 2, 3});
  // Slots run 0..31 and -1 means the current pattern, so 32 and -2 are refused.
  EXPECT_FALSE(e->savePatternFile(file, 32));
  EXPECT_FALSE(e->savePatternFile(file, -2));
  EXPECT_FALSE(e->savePatternFile("", -1));
  EXPECT_FALSE(e->savePatternFile(dir_ + "/missing/folder/x.tvk3", -1));
  EXPECT_EQ(readAll(file), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(e->bank->getPattern(0)->name, "pattern 1");
  // A single entry means no temporary or partial file was created beside keep.tvk3.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(PatternFileTest, StepCountsOutsideOneToSixtyFourAreRefused) {
  auto source = engine();
  std::vector<uint8_t> good = blockOf(*source);
  auto e = engine();
  // Set so the final, accepted load can show that the flag is given back afterwards.
  e->recordAutomation = 1;
  const std::vector<uint8_t> before = engineFingerprint(*e);
  // Byte 9 holds the step count. 0x80 is 128 read unsigned and negative read signed, so it is
  // outside 1..64 either way.
  for (uint8_t count : {uint8_t(0), uint8_t(65), uint8_t(0x80)}) {
    std::vector<uint8_t> bad = good;
    bad[9] = count;
    writeAll(path("bad.tvk3"), bad);
    EXPECT_FALSE(e->loadPatternFile(path("bad.tvk3"), -1)) << int(count);
    EXPECT_EQ(engineFingerprint(*e), before) << int(count);
  }
  EXPECT_FALSE(e->loadPatternFile(path("missing.tvk3"), -1));
  EXPECT_FALSE(e->loadPatternFile(dir_, -1));  // a folder
  writeAll(path("empty.tvk3"), {});
  EXPECT_FALSE(e->loadPatternFile(path("empty.tvk3"), -1));
  // No writer ever opens this pipe, so a load that blocked on it would hang the test instead of
  // returning false.
  ASSERT_EQ(mkfifo(path("fifo.tvk3").c_str(), 0600), 0);
  EXPECT_FALSE(e->loadPatternFile(path("fifo.tvk3"), -1));  // refused, not waited for
  writeAll(path("ok.tvk3"), good);
  // The same valid file is refused for slots 32 and -2, so the slot check applies on load as it
  // does on save.
  EXPECT_FALSE(e->loadPatternFile(path("ok.tvk3"), 32));
  EXPECT_FALSE(e->loadPatternFile(path("ok.tvk3"), -2));
  EXPECT_EQ(engineFingerprint(*e), before);

  // Bytes after the block are ignored.
  good.insert(good.end(), {9, 9, 9});
  writeAll(path("ok.tvk3"), good);
  EXPECT_TRUE(e->loadPatternFile(path("ok.tvk3"), -1));
  EXPECT_EQ(e->recordAutomation.load(), 1);
}

TEST_F(PatternFileTest, ParameterValuesFollowTheMultiParamSwitch) {
  auto source = engine();
  source->setParameter(3, 0.25, false);  // CutOff: per pattern
  std::vector<uint8_t> b = blockOf(*source);
  // Parameter values start after the 10-byte header, the 16 steps of 27 bytes and the 4-byte
  // parameter count. Parameter id k is the float at params + 4 * k.
  const size_t params = 10 + 27 * 16 + 4;
  auto put = [&](int id, float v) { std::memcpy(&b[params + 4 * size_t(id)], &v, 4); };
  put(4, 1.5f);   // Resonance outside 0..1: ignored
  put(14, 0.9f);  // Pattern Trigger is global: ignored
  writeAll(path("p.tvk3"), b);

  {  // into the current slot with "MultiParamPattern" on: stored and applied
    auto e = engine();
    // Resonance's value before the load shows that the out-of-range 1.5 reached neither the live
    // value nor the stored set.
    const float reso = e->params[4];
    ASSERT_TRUE(e->loadPatternFile(path("p.tvk3"), 0));
    EXPECT_EQ(e->patternParams[0][3], 0.25f);
    EXPECT_EQ(e->params[3], 0.25f);
    EXPECT_EQ(e->params[4], reso);
    EXPECT_EQ(e->patternParams[0][4], reso);
    EXPECT_EQ(e->currentIndex, 0);
  }
  {  // into another slot: only stored
    auto e = engine();
    const float cutoff = e->params[3];
    ASSERT_TRUE(e->loadPatternFile(path("p.tvk3"), 6));
    EXPECT_EQ(e->patternParams[6][3], 0.25f);
    EXPECT_EQ(e->params[3], cutoff);
    EXPECT_EQ(e->patternParams[0][3], cutoff);
  }
  {  // "MultiParamPattern" off: applied live only, whatever the slot
    auto e = engine();
    // Parameter 99 at 0 turns "MultiParamPattern" off.
    e->setParameter(99, 0.0, false);
    const float stored = e->patternParams[6][3];
    ASSERT_TRUE(e->loadPatternFile(path("p.tvk3"), 6));
    EXPECT_EQ(e->params[3], 0.25f);
    EXPECT_EQ(e->patternParams[6][3], stored);
  }
}

TEST_F(PatternFileTest, LanesGoToThePatternOrTheLiveSet) {
  auto source = engine();
  // Lane 5, point 9 is set to 0.75 and marked non-empty and active so the block carries it; a
  // fresh engine reads 0.5 there, as the second case shows.
  source->patternLanes[0].lanes[5].points[9].value = 0.75;
  source->patternLanes[0].lanes[5].empty = 0;
  source->patternLanes[0].lanes[5].active = 1;
  writeAll(path("l.tvk3"), blockOf(*source));
  {
    auto e = engine();  // "MultiSeqPattern" on: the target pattern's own set
    ASSERT_TRUE(e->loadPatternFile(path("l.tvk3"), 4));
    EXPECT_EQ(e->patternLanes[4].lanes[5].points[9].value, 0.75);
    EXPECT_EQ(e->patternLanes[4].lanes[5].active, 1);
    EXPECT_EQ(e->patternLanes[4].lanes[5].justLoaded, 0);  // only the state chunk marks lanes
  }
  {
    auto e = engine();
    // Parameter 100 at 0 turns "MultiSeqPattern" off, so the lanes land in liveLanes and slot 4's
    // lanes keep their defaults.
    e->setParameter(100, 0.0, false);
    ASSERT_TRUE(e->loadPatternFile(path("l.tvk3"), 4));
    EXPECT_EQ(e->liveLanes.lanes[5].points[9].value, 0.75);
    EXPECT_EQ(e->patternLanes[4].lanes[5].points[9].value, 0.5);
  }
}

TEST_F(PatternFileTest, StoredNameDefaultTakesTheFileName) {
  auto source = engine();
  // A stored name of "default" is replaced by the name taken from the file path it is loaded from.
  const std::vector<uint8_t> b = blockOf(*source, -1, "default");
  writeAll(path("Bass 7.tvk3"), b);
  auto e = engine();
  ASSERT_TRUE(e->loadPatternFile(path("Bass 7.tvk3"), 2));
  EXPECT_EQ(e->bank->getPattern(2)->name, "Bass 7");
  // With an empty path there is no file name to take, so "default" stays; the return value is the
  // number of bytes read.
  ASSERT_GT(e->readPatternBlock(b.data(), b.size(), 3, std::string()), 0);
  EXPECT_EQ(e->bank->getPattern(3)->name, "default");
}

TEST_F(PatternFileTest, StepValuesAreReadAsTheModelHoldsThem) {
  auto source = engine();
  // fineTune travels as a 4-byte float, so 0.1 comes back as the float nearest 0.1, widened to
  // double.
  source->bank->getPattern(0)->steps[2].fineTune = 0.1;
  source->bank->getPattern(0)->setNote(0, 4);
  const std::vector<uint8_t> b = blockOf(*source);
  auto e = engine();
  // The return equals the block size, so the reader consumed every byte.
  ASSERT_EQ(e->readPatternBlock(b.data(), b.size(), -1, "x.tvk3"), int32_t(b.size()));
  const Pattern* p = e->bank->getPattern(0);
  EXPECT_EQ(p->steps[2].fineTune, double(0.1f));
  EXPECT_EQ(p->steps[4].note, 0);
  EXPECT_EQ(p->steps[4].lastNote, 25);
  EXPECT_EQ(p->steps[5].time, 1.25);
  // The read raises the changed flag of both the pattern and the bank.
  EXPECT_EQ(p->changed.load(), 1);
  EXPECT_EQ(e->bank->changed.load(), 1);
}

// A "PatternImport" payload: index, step count, steps and name.
std::vector<uint8_t> importBlock(int32_t index, int32_t steps, const std::string& name) {
  // Layout: index at byte 0 and step count at byte 4. Then come 64 steps of 40 bytes from byte 16:
  // note int32, slide byte 4, accent byte 5, and doubles for time at 8, fine time at 16, fine tune
  // at 24 and pan at 32. Up to 32 name bytes start at 2576, which is 16 + 64 * 40. All other bytes
  // stay zero.
  std::vector<uint8_t> b(kPatternDataBlockBytes, 0);
  std::memcpy(&b[0], &index, 4);
  std::memcpy(&b[4], &steps, 4);
  for (int i = 0; i < 64; ++i) {
    uint8_t* s = &b[16 + 40 * size_t(i)];
    // Step 1 carries 77, which the model has no note for; the other steps cycle through 30..34.
    const int32_t note = i == 1 ? 77 : 30 + i % 5;
    // Step 2 gets a NaN pan, which the import replaces with 0.5. The 99.0 time is not taken, as
    // step 4's time of 1.0 shows.
    const double time = 99.0, fine = 0.25, tune = 0.75, pan = i == 2 ? std::nan("") : 0.5;
    std::memcpy(s, &note, 4);
    s[4] = uint8_t(i % 2);
    // Any nonzero accent byte counts: 7 at step 3 reads back as accent 1.
    s[5] = i == 3 ? 7 : 0;
    std::memcpy(s + 8, &time, 8);
    std::memcpy(s + 16, &fine, 8);
    std::memcpy(s + 24, &tune, 8);
    std::memcpy(s + 32, &pan, 8);
  }
  // Longer names are cut to 32 bytes; shorter ones stay zero-padded.
  std::memcpy(&b[2576], name.data(), std::min<size_t>(name.size(), 32));
  return b;
}

TEST_F(PatternFileTest, PatternImportInstallsAPatternParsedByTheEditor) {
  auto e = engine();
  // Pattern Trigger (parameter 14) is scaled by 31, so 5/31 selects slot 5, and index -1 in the
  // import then targets slot 5.
  e->setParameter(14, 5.0 / 31.0, false);
  ASSERT_EQ(e->currentIndex, 5);
  const float cutoff = e->params[3];
  std::vector<uint8_t> b = importBlock(-1, 12, "Imported");
  ASSERT_TRUE(e->applyImportedPattern(b.data(), b.size()));
  const Pattern* p = e->bank->getPattern(5);
  EXPECT_EQ(p->length, 12);
  EXPECT_EQ(p->name, "Imported");
  EXPECT_EQ(p->steps[0].note, 30);
  EXPECT_EQ(p->steps[1].note, 0);  // 77 is no note of the model
  EXPECT_EQ(p->steps[1].slide, 1);
  EXPECT_EQ(p->steps[3].accent, 1);
  EXPECT_EQ(p->steps[2].pan, 0.5);
  EXPECT_EQ(p->steps[2].fineTime, 0.25);
  EXPECT_EQ(p->steps[2].fineTune, 0.75);
  EXPECT_EQ(p->steps[4].time, 1.0);
  EXPECT_EQ(p->steps[12].note, 25);  // beyond the step count: defaults
  // The import sets no parameter, so CutOff keeps its value.
  EXPECT_EQ(e->params[3], cutoff);

  b = importBlock(2, 4, "");
  ASSERT_TRUE(e->applyImportedPattern(b.data(), b.size()));
  // An empty imported name becomes "Default".
  EXPECT_EQ(e->bank->getPattern(2)->name, "Default");

  const std::vector<uint8_t> before = engineFingerprint(*e);
  // Slots 40 and -2 and step counts 0 and 65 are refused, as is a payload one byte short; the
  // fingerprint shows none of them changed the engine.
  for (const auto& bad : {importBlock(40, 4, "x"), importBlock(-2, 4, "x"), importBlock(1, 0, "x"),
                          importBlock(1, 65, "x")})
    EXPECT_FALSE(e->applyImportedPattern(bad.data(), bad.size()));
  b = importBlock(1, 4, "x");
  EXPECT_FALSE(e->applyImportedPattern(b.data(), b.size() - 1));
  EXPECT_EQ(engineFingerprint(*e), before);
}

TEST_F(PatternFileTest, TheUserDefaultPatternLoadsAtConstruction) {
  auto source = engine();
  // A 7-step pattern in slot 0, with a note at step 6, is saved as the user default.
  source->installPattern(0, std::make_unique<Pattern>(7));
  source->setParameter(10, 6 / 64.0, false);  // its step count, as the user sets it
  source->bank->getPattern(0)->name = "My Default";
  source->bank->getPattern(0)->setNote(50, 6);
  const std::string file = userDefaultPatternPath();
  // The path lies under TVK3_DATA_DIR, which the fixture set to the scratch folder.
  ASSERT_EQ(file, dataDir_ + "/Sorvell/Tvk3/Patterns/Default/userdefault.tvk3");
  EXPECT_FALSE(source->savePatternFile(file, -1));  // no folder is created
  fs::create_directories(fs::path(file).parent_path());
  ASSERT_TRUE(source->savePatternFile(file, -1));

  // Constructing an engine reads userdefault.tvk3 into slot 0 and makes it current. Only slot 0 is
  // replaced; slot 1 keeps 16 steps.
  auto e = engine();
  const Pattern* p = e->bank->getPattern(0);
  EXPECT_EQ(p->length, 7);
  EXPECT_EQ(p->name, "My Default");
  EXPECT_EQ(p->steps[6].note, 50);
  // Nb Step is (length - 1) / 63, so it reads 6/63 for 7 steps, not the 6/64 set on the source.
  EXPECT_EQ(e->params[10], static_cast<float>(6 / 63.0));  // "Nb Step" of its own 7 steps
  EXPECT_EQ(e->currentPattern.load(), p);
  EXPECT_EQ(e->bank->getPattern(1)->length, 16);

  fs::remove(file);
  // With the file removed, a new engine no longer finds it, and step 9 of slot 0 reads 25 again.
  EXPECT_EQ(engine()->bank->getPattern(0)->steps[9].note, 25);  // the start-up phrase
}

TEST_F(PatternFileTest, EveryPrefixAndByteFlipIsRefusedWithoutChangeOrAccepted) {
  auto source = engine();
  source->liveLanes.lanes[0].empty = 0;
  const std::vector<uint8_t> good = blockOf(*source, -1, "Bass Line 1");
  ASSERT_EQ(good.size(), 5131u);
  auto e = engine();
  e->recordNotes = 1;
  std::vector<uint8_t> before, after;
  engineFingerprint(*e, before);
  // An accepted variant may change the engine, so the fingerprint to compare against is rebuilt
  // from it. A refused variant must leave the fingerprint exactly as before.
  auto check = [&](const std::vector<uint8_t>& v, size_t i) {
    if (e->loadPatternBytes(v.data(), v.size(), -1, "/x/in.tvk3")) {
      engineFingerprint(*e, before);
      return;
    }
    engineFingerprint(*e, after);
    // ASSERT inside the lambda only leaves the lambda; the HasFatalFailure checks below stop the
    // loops after the first failure.
    ASSERT_EQ(after, before) << "variant " << i;
  };
  for (size_t n = 0; n < good.size(); ++n) {
    // Every length from 0 to size - 1 cuts the block inside the header, a step, the parameter or
    // lane lists, or the name.
    check(std::vector<uint8_t>(good.begin(), good.begin() + long(n)), n);
    if (HasFatalFailure()) return;
  }
  for (size_t i = 0; i < good.size(); ++i) {
    std::vector<uint8_t> v = good;
    // Flipping all bits of one byte at a time reaches every count, length and value field.
    v[i] ^= 0xff;
    check(v, i);
    if (HasFatalFailure()) return;
  }
  // recordNotes survives every load, accepted or refused.
  EXPECT_EQ(e->recordNotes.load(), 1);
}

}  // namespace
}  // namespace tvk3::test
