// ".303" pattern files: the writer's layout, round trips through the reader,
// the parameter rules of the reader, refusals and the sweeps over a valid
// file.
#include "formats_support.h"

#include "files/bytes.h"
#include "files/format303.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace tvk3::test {
namespace {

// A ".303" file built by hand.
struct Spec303 {
  // The fields follow the order in which build303 writes them; the defaults give a valid version-3
  // file of three steps.
  int8_t version = 3;
  std::vector<int8_t> notes = {25, 0, 13};
  std::string name = "hand";
  // Any value other than -2 is written as is, so -1 produces a negative length byte.
  int8_t nameLength = -2;       // -2: the name's size
  std::vector<float> params = std::vector<float>(29, 0.25f);
  // Written as a single unsigned byte, whatever the count of floats actually written.
  int32_t paramCount = -1;      // -1: params.size()
  // Written for every fine value of every step in versions 2 and up.
  double fine = 0.5;
  float legacy = 1.0f;
};

std::vector<uint8_t> build303(const Spec303& s) {
  std::vector<uint8_t> out;
  ByteWriter w(out);
  // The layout is an 8-byte magic, version, step count, three bytes per step, name length and
  // name, parameter count and floats, then three doubles per step from version 2 and one trailing
  // float from version 3.
  w.bytes("wyd3patt", 8);
  w.i8(s.version);
  // The step count is a signed byte.
  w.i8(int8_t(s.notes.size()));
  for (int8_t n : s.notes) {
    w.i8(n);
    w.u8(1);  // slide
    w.u8(0);  // accent
  }
  w.i8(s.nameLength == -2 ? int8_t(s.name.size()) : s.nameLength);
  w.bytes(s.name.data(), s.name.size());
  w.u8(uint8_t(s.paramCount < 0 ? int32_t(s.params.size()) : s.paramCount));
  for (float v : s.params) w.f32(v);
  if (s.version >= 2)
    for (size_t i = 0; i < 3 * s.notes.size(); ++i) w.f64(s.fine);
  if (s.version >= 3) w.f32(s.legacy);
  return out;
}

using Format303Test = FormatsTest;

TEST_F(Format303Test, FreshCurrentPatternIs570BytesAndReadsBack) {
  auto e = engine();
  // Clears the flag first, so the check after the export sees only what the export raised.
  takeFlag(e->patternDataDue);
  const std::string file = path("Groove.303");
  ASSERT_TRUE(e->export303File(file, -1));
  const std::vector<uint8_t> b = readBytes(file);
  // The 570 bytes are 10 header bytes, 16 * 3 step bytes, 1 + 6 for "Groove", 1 + 29 * 4 for the
  // floats, 16 * 3 * 8 fine values and a 4-byte float.
  ASSERT_EQ(b.size(), 570u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "wyd3patt");
  EXPECT_EQ(b[8], 3);
  EXPECT_EQ(b[9], 16);
  // b[58] is the name length, right after 10 + 48 step bytes.
  EXPECT_EQ(b[58], 6);
  EXPECT_EQ(std::string(b.begin() + 59, b.begin() + 65), "Groove");
  EXPECT_EQ(b[65], 29);
  // The current pattern takes the file's name, and the editor is told.
  EXPECT_EQ(e->bank->getPattern(0)->name, "Groove");
  EXPECT_TRUE(takeFlag(e->patternDataDue));

  auto other = engine();
  // The free function imports into slot 3 of a second engine.
  ASSERT_TRUE(Tvk3::import303(*other, file, 3));
  const Pattern* a = e->bank->getPattern(0);
  const Pattern* r = other->bank->getPattern(3);
  EXPECT_EQ(r->length, 16);
  EXPECT_EQ(r->name, "Groove");
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r->steps[i].note, a->steps[i].note);
    EXPECT_EQ(r->steps[i].slide, a->steps[i].slide);
    EXPECT_EQ(r->steps[i].accent, a->steps[i].accent);
    EXPECT_EQ(r->steps[i].time, i * 0.25);
  }
  // The import raised the bank's changed flag.
  EXPECT_TRUE(takeFlag(other->bank->changed));
}

TEST_F(Format303Test, RoundTripKeepsStepsFineValuesNameAndParameters) {
  auto e = engine();
  Pattern* p = e->bank->getPattern(0);
  setSteps(*p, {1, 0, 60, 25, 13}, {1, 0, 0, 1, 0}, {0, 1, 0, 1, 1});
  p->steps[2].fineTune = 0.1;  // not a float: must come back exactly
  p->steps[3].fineTime = 0.123456789;
  p->steps[4].pan = 1.0;
  // Ids 0..28 get distinct values 0.01 + 0.03 * k, and id 14 keeps its default.
  for (int32_t k = 0; k <= 28; ++k)
    if (k != 14) e->setParameter(k, 0.01 + 0.03 * k, false);
  e->setParameter(16, 0.7, false);        // "Delay Sync" comes back as 1.0
  e->setParameter(23, 5.0 / 7.0, false);  // type 5 is written as 0.5
  e->setParameter(45, 1.0 / 31.0, false);  // wave 1: "Waveform" 1.0
  e->setParameter(34, 0.0, false);
  // 200 bytes do not fit the signed length byte, so the writer cuts the name to 127.
  p->name = std::string(200, 'n');
  const std::string file = path("userdefault.303");  // keeps the pattern's own name
  ASSERT_TRUE(e->export303File(file, -1));
  // 394 bytes: 132 fixed (10 + 1 + 1 + 116 + 4), 27 per step (3 bytes and 3 doubles) and the
  // 127-byte name.
  EXPECT_EQ(readBytes(file).size(), 132u + 27u * 5u + 127u);

  auto r = engine();
  // r starts with parameter 34 at 1.0, so an imported 0.0 is visible.
  r->setParameter(34, 1.0, false);
  ASSERT_TRUE(r->import303File(file, -1));
  const Pattern* q = r->bank->getPattern(0);
  ASSERT_EQ(q->length, 5);
  EXPECT_EQ(q->name, std::string(127, 'n'));
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(q->steps[i].note, p->steps[i].note);
    EXPECT_EQ(q->steps[i].slide, p->steps[i].slide);
    EXPECT_EQ(q->steps[i].accent, p->steps[i].accent);
    EXPECT_EQ(q->steps[i].fineTune, p->steps[i].fineTune);
    EXPECT_EQ(q->steps[i].fineTime, p->steps[i].fineTime);
    EXPECT_EQ(q->steps[i].pan, p->steps[i].pan);
  }
  EXPECT_EQ(q->steps[1].lastNote, 25);  // a rest keeps the default last note
  for (int32_t k : {0, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 15, 17, 18, 19, 20, 21, 22, 24, 25})
    EXPECT_EQ(r->params[k], e->params[k]) << "id " << k;
  // "Nb Step" follows the file's five steps, not its stored value (0.31).
  EXPECT_FLOAT_EQ(r->params[10], 4.0f / 63.0f);
  EXPECT_FLOAT_EQ(r->patternParams[0][10], 4.0f / 63.0f);
  EXPECT_EQ(r->params[16], 1.0f);
  // 5/7 is written as 0.5, and a version-3 import scales distortion by 0.625, giving 0.3125.
  EXPECT_EQ(r->params[23], 0.3125f);
  // The written Waveform of 1.0 imports as wave 1 of 31.
  EXPECT_EQ(r->params[45], 1.0f / 31.0f);
  EXPECT_EQ(r->params[34], 0.0f);
  // Not carried: the pattern selection, sync type, internal tempo, record mode.
  for (int32_t k : {11, 14, 26, 27, 28}) EXPECT_EQ(r->params[k], engine()->params[k]) << "id " << k;
}

TEST_F(Format303Test, WriterRemapsWaveformDelaySyncAndDistortion) {
  struct Case {
    double disto;
    float written;
  };
  // For types n/7, the written value rises from 0 to 1.0 in steps of 0.25 for types 0..4, then
  // gives 0.5, 0.25 and 0.75 for types 5..7.
  for (const Case c : {Case{0.0, 0.0f}, Case{1 / 7.0, 0.25f}, Case{2 / 7.0, 0.5f}, Case{3 / 7.0, 0.75f},
                       Case{4 / 7.0, 1.0f}, Case{5 / 7.0, 0.5f}, Case{6 / 7.0, 0.25f}, Case{1.0, 0.75f}}) {
    auto e = engine();
    e->setParameter(23, c.disto, false);
    e->setParameter(45, 2.0 / 31.0, false);  // wave 2: even, written as 0.0
    e->setParameter(16, 0.49, false);
    std::vector<uint8_t> b;
    ASSERT_TRUE(e->export303File(path("x.303"), -1));
    b = readBytes(path("x.303"));
    // The exported name is "x" from the file name, one byte, so the floats begin at 10 + 48 + 1 +
    // 1 + 1 = 61 and parameter k sits at 61 + 4k.
    const size_t params = 10 + 3 * 16 + 1 + 1 + 1;
    float v;
    std::memcpy(&v, &b[params + 4 * 23], 4);
    EXPECT_EQ(v, c.written) << c.disto;
    std::memcpy(&v, &b[params + 4 * 1], 4);
    // Waveform (id 1) holds 0.0 for the even wave 2, and Delay Sync (id 16) at 0.49 is written as
    // 0.0.
    EXPECT_EQ(v, 0.0f);
    std::memcpy(&v, &b[params + 4 * 16], 4);
    EXPECT_EQ(v, 0.0f);
  }
}

TEST_F(Format303Test, VersionDecidesDistortionScaleFineValuesAndLegacyFlag) {
  struct Case {
    int8_t version;
    float legacyStored;
    float disto;     // parameter 23 after the import
    float legacy;    // parameter 34 after the import
    double fine;     // fine values after the import
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A stored distortion of 1.0 imports as 0.625 for versions 1 and 3, 0.78125 for version 2 and
  // 1.0 for version 4; the legacy flag becomes 1 for version 1 and for any nonzero or NaN stored
  // value, and version 1 has no fine values, so 0.5 stays.
  for (const Case c : {Case{1, 0.0f, 0.625f, 1.0f, 0.5}, Case{2, 0.0f, 0.78125f, 0.0f, 0.25},
                       Case{3, 0.0f, 0.625f, 0.0f, 0.25}, Case{3, 2.0f, 0.625f, 1.0f, 0.25},
                       Case{3, nan, 0.625f, 1.0f, 0.25}, Case{4, 0.0f, 1.0f, 0.0f, 0.25}}) {
    SCOPED_TRACE(int(c.version));
    Spec303 s;
    s.version = c.version;
    s.params[23] = 1.0f;
    s.fine = 0.25;
    s.legacy = c.legacyStored;
    const std::vector<uint8_t> b = build303(s);
    auto e = engine();
    // Starting parameter 34 at the opposite value shows the import wrote it.
    e->setParameter(34, c.legacy == 1.0f ? 0.0 : 1.0, false);
    ASSERT_TRUE(e->import303Bytes(b.data(), b.size(), -1, "/p/hand.303"));
    EXPECT_EQ(e->params[23], c.disto);
    EXPECT_EQ(e->params[34], c.legacy);
    EXPECT_EQ(e->bank->getPattern(0)->steps[2].fineTune, c.fine);
  }
}

TEST_F(Format303Test, InvalidParameterValuePrintsAndAppliesZero) {
  Spec303 s;
  // 1.2 lies outside 0..1.
  s.params[5] = 1.2f;
  const std::vector<uint8_t> b = build303(s);
  auto e = engine();
  e->setParameter(5, 0.7, false);
  bool ok = false;
  const CapturedOutput printed =
      captureDebugOutput([&] { ok = e->import303Bytes(b.data(), b.size(), -1, "/p/hand.303"); });
  ASSERT_TRUE(ok);
  EXPECT_EQ(printed.out, "");
  EXPECT_EQ(printed.debug, "Tvk3::import303 file > invalid param value 0<>1 1.200000\n");
  // The earlier 0.7 is not kept; the import applies 0.
  EXPECT_EQ(e->params[5], 0.0f);
}

TEST_F(Format303Test, ImportIntoAnotherSlotAppliesLiveOrOnlyStoresWithMultiParam) {
  Spec303 s;
  s.params[3] = 0.875f;  // "CutOff", a per-pattern parameter
  s.params[10] = 0.5f;   // "Nb Step": only for the current pattern
  const std::vector<uint8_t> b = build303(s);

  auto e = engine();
  e->setParameter(99, 0.0, false);  // "MultiParamPattern" off
  // Parameter 3 is per-pattern, so with MultiParam off the import into slot 4 applies it live.
  ASSERT_TRUE(e->perPatternFlag[3]);
  const float steps = e->params[10];
  ASSERT_TRUE(e->import303Bytes(b.data(), b.size(), 4, "/p/hand.303"));
  EXPECT_EQ(e->params[3], 0.875f);
  // Nb Step stays because slot 4 is not the current pattern, although the slot's length still
  // becomes 3.
  EXPECT_EQ(e->params[10], steps);
  EXPECT_EQ(e->bank->getPattern(4)->length, 3);
  EXPECT_EQ(e->bank->getPattern(4)->name, "hand");

  auto m = engine();
  ASSERT_EQ(m->params[99], 1.0f);  // on from the start
  const float live = m->params[3];
  ASSERT_TRUE(m->import303Bytes(b.data(), b.size(), 4, "/p/hand.303"));
  EXPECT_EQ(m->params[3], live);
  // With MultiParam on, the value goes only into slot 4's copy and the live value stays.
  EXPECT_EQ(m->patternParams[4][3], 0.875f);
  EXPECT_EQ(m->patternParams[4][45], 0.0f);  // "Waveform" 0.25: wave 0
}

TEST_F(Format303Test, DefaultNameTakesTheFileName) {
  Spec303 s;
  s.name = "default";
  const std::vector<uint8_t> b = build303(s);
  auto e = engine();
  // The name "default" gives way to the file name without directory or extension, while a path
  // without an extension keeps it.
  ASSERT_TRUE(e->import303Bytes(b.data(), b.size(), -1, "D:\\x\\Groove.303"));
  EXPECT_EQ(e->bank->getPattern(0)->name, "Groove");
  ASSERT_TRUE(e->import303Bytes(b.data(), b.size(), 2, "/x/noext"));
  EXPECT_EQ(e->bank->getPattern(2)->name, "default");
}

TEST_F(Format303Test, UnsafeStepValuesAreMadeSafe) {
  Spec303 s;
  // 61 and -3 fall outside 0..60 and become rests, and 60 is kept.
  s.notes = {61, -3, 60};
  s.fine = std::numeric_limits<double>::infinity();
  std::vector<uint8_t> b = build303(s);
  auto e = engine();
  ASSERT_TRUE(e->import303Bytes(b.data(), b.size(), -1, "/p/hand.303"));
  const Pattern* p = e->bank->getPattern(0);
  EXPECT_EQ(p->steps[0].note, 0);
  EXPECT_EQ(p->steps[1].note, 0);
  EXPECT_EQ(p->steps[2].note, 60);
  // An infinite fine value falls back to 0.5, while 1.5 is limited to 1.0, as the pan shows.
  EXPECT_EQ(p->steps[0].fineTune, 0.5);
  s.fine = 1.5;
  b = build303(s);
  ASSERT_TRUE(e->import303Bytes(b.data(), b.size(), -1, "/p/hand.303"));
  EXPECT_EQ(e->bank->getPattern(0)->steps[0].pan, 1.0);
}

TEST_F(Format303Test, MalformedFilesChangeNothing) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t index = -1;
  };
  std::vector<Case> cases;
  Spec303 s;
  std::vector<uint8_t> b = build303(s);
  b[0] = 'W';
  cases.push_back({"magic", b});
  s.notes.clear();
  cases.push_back({"no steps", build303(s)});
  // 65 steps exceed the 64-step array.
  s.notes.assign(65, 25);
  cases.push_back({"65 steps", build303(s)});
  s = Spec303();
  s.nameLength = -1;
  cases.push_back({"negative name length", build303(s)});
  s = Spec303();
  // With a count of 30 floats the file is refused; the reader accepts 29.
  s.params.assign(30, 0.5f);
  cases.push_back({"30 parameters", build303(s)});
  s = Spec303();
  b = build303(s);
  b.pop_back();
  // Dropping the last byte cuts the version-3 legacy float.
  cases.push_back({"legacy flag cut", b});
  // Valid bytes aimed at slot 32 or -2 are refused; -1 names the current pattern and 0..31 the
  // slots.
  cases.push_back({"slot 32", build303(Spec303()), 32});
  cases.push_back({"slot -2", build303(Spec303()), -2});
  cases.push_back({"empty", {}});

  auto e = engine();
  // Recording is on while the refused imports run.
  e->recordAutomation = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fingerprint after each refused import must equal the one before it.
    const std::vector<uint8_t> before = fuzz::engineFingerprint(*e);
    EXPECT_FALSE(e->import303Bytes(c.bytes.data(), c.bytes.size(), c.index, "/p/x.303"));
    EXPECT_EQ(fuzz::engineFingerprint(*e), before);
  }
  EXPECT_FALSE(e->import303File(path("missing.303"), -1));
}

TEST_F(Format303Test, ImportSuspendsRecordingAndGivesItBack) {
  auto e = engine();
  e->recordAutomation = 1;
  e->recordNotes = 1;
  const float shownLane = e->params[47];
  Spec303 s;
  // Every parameter is set to 0.9, so the import writes many values while recording is on.
  for (size_t k = 0; k < s.params.size(); ++k) s.params[k] = 0.9f;
  const std::vector<uint8_t> b = build303(s);
  ASSERT_TRUE(e->import303Bytes(b.data(), b.size(), -1, "/p/hand.303"));
  EXPECT_EQ(e->params[3], 0.9f);
  EXPECT_EQ(e->params[47], shownLane);  // nothing was recorded into a lane
  // Both recording flags hold 1 again after the import.
  EXPECT_EQ(e->recordAutomation.load(), 1);
  EXPECT_EQ(e->recordNotes.load(), 1);
}

TEST_F(Format303Test, InvalidExportLeavesAnExistingFileAlone) {
  auto e = engine();
  // Clears the flag first, so a notice raised by a failed export would show below.
  takeFlag(e->patternDataDue);
  const std::string file = path("keep.303");
  writeText(file, "old content");
  EXPECT_FALSE(e->export303File(file, 32));
  EXPECT_FALSE(e->export303File(file, -2));
  EXPECT_FALSE(e->export303File("", -1));
  EXPECT_EQ(readFileText(file), "old content");
  // None of the failed exports raised patternDataDue.
  EXPECT_FALSE(takeFlag(e->patternDataDue));
}

TEST_F(Format303Test, PrefixAndByteFlipSweepsChangeNothingUnlessAccepted) {
  auto e = engine();
  Pattern* p = e->bank->getPattern(0);
  setSteps(*p, {13, 0, 25, 60}, {1, 0, 1, 0}, {0, 1, 1, 0});
  ASSERT_TRUE(e->export303File(path("sweep.303"), -1));
  // Each prefix and byte-flipped copy of the exported file goes through feed303File.
  sweep(readBytes(path("sweep.303")), fuzz::feed303File);
}

}  // namespace
}  // namespace tvk3::test
