// ABL pattern text: the ABL3 writer byte for byte, the ABL2 and ABL3 readers,
// the editor-side import (block first, then the header's parameters), numbers
// under a comma locale, and the sweeps over a valid text.
#include "formats_support.h"

#include "files/abl.h"
#include "files/importsend.h"

#include <clocale>
#include <cmath>

namespace tvk3::test {
namespace {

using AblTest = FormatsTest;

// The parameter values the writer tests use (ids 0..7).
void setHeaderValues(TarvexSynth& e) {
  // The array index is the parameter id; the header lists them in its own order, so Volume 0.8 is
  // id 0, Waveform id 1, Tune id 2 and Cutoff 0.6 id 3.
  const double v[8] = {0.8, 0.0, 0.5, 0.6, 0.25, 0.125, 0.75, 1.0};
  for (int32_t id = 0; id < 8; ++id) e.setParameter(id, v[id], false);
}

// Each line ends in "\r\r\n", which the writer must reproduce exactly for the byte comparison to
// hold.
const std::string kHeader =
    "; ABL3 Meta tag: 16\r\r\n"
    "; Tune: 0.500000 Cutoff: 0.600000 Resonance: 0.250000 Envmod: 0.125000 Decay: 0.750000 "
    "Accent: 1.000000 Waveform: 0.000000 Volume: 0.800000\r\r\n";

// 16 steps: note 13 with accent, a rest, note 37 with slide, then note 25.
std::string expectedText() {
  // The first field is the note as an offset from 25, so -12 gives 13 and 12 gives 37; the fourth
  // is accent, the fifth slide, and the last is 0 for a rest and 1 for a played step.
  std::string t = kHeader + "-12 0 0 1 0 1 \r\r\n" + "0 0 0 0 0 0 \r\r\n" + "12 0 0 0 1 1 \r\r\n";
  for (int i = 3; i < 16; ++i) t += "0 0 0 0 0 1 \r\r\n";
  return t;
}

void setExpectedSteps(Pattern& p) {
  // Notes default to 25 so steps 3..15 match the "0 0 0 0 0 1" lines.
  std::vector<int32_t> notes(16, 25), slides(16, 0), accents(16, 0);
  notes[0] = 13;
  accents[0] = 1;
  notes[1] = 0;
  notes[2] = 37;
  slides[2] = 1;
  setSteps(p, notes, slides, accents);
}

std::optional<AblImport> readText(const std::string& text, const char* name = "/p/x.pat") {
  // -1 is passed as the target pattern, and the read block keeps it, as the round-trip test
  // checks.
  return readAblText(text, -1, name);
}

TEST_F(AblTest, WriterWritesTheAbl3LinesByteForByte) {
  auto e = engine();
  setHeaderValues(*e);
  setExpectedSteps(*e->bank->getPattern(0));
  // -1 exports the current pattern, here slot 0.
  ASSERT_TRUE(e->exportAbl3File(path("x.pat"), -1));
  EXPECT_EQ(readFileText(path("x.pat")), expectedText());
}

TEST_F(AblTest, WriterExportsTheRequestedPattern) {
  auto e = engine();
  setHeaderValues(*e);
  setExpectedSteps(*e->bank->getPattern(5));
  // Patterns carry their own sound settings ("MultiParamPattern" on): the
  // header takes slot 5's; with it off, the live values.
  const auto own = e->patternParams[5];
  // Slot 5's own settings are made equal to the live ones so the same expected header holds.
  e->patternParams[5] = e->params;
  ASSERT_TRUE(e->exportAbl3File(path("x.pat"), 5));
  EXPECT_EQ(readFileText(path("x.pat")), expectedText());
  e->patternParams[5] = own;
  // Parameter 99 set to 0 turns "MultiParamPattern" off, so the header comes from the live values
  // even though slot 5 has its own copy back.
  e->setParameter(99, 0.0, false);
  ASSERT_TRUE(e->exportAbl3File(path("y.pat"), 5));
  EXPECT_EQ(readFileText(path("y.pat")), expectedText());
  writeText(path("keep.pat"), "old");
  // Slot 32 lies outside the bank and an empty path cannot be written; neither call may touch the
  // existing file.
  EXPECT_FALSE(e->exportAbl3File(path("keep.pat"), 32));
  EXPECT_FALSE(e->exportAbl3File("", -1));
  EXPECT_EQ(readFileText(path("keep.pat")), "old");
}

TEST_F(AblTest, WrittenTextReadsBackThroughTheAbl3Reader) {
  auto e = engine();
  setHeaderValues(*e);
  setExpectedSteps(*e->bank->getPattern(0));
  // The name comes from the file name alone: Windows separators are honoured and the extension
  // dropped.
  const std::optional<AblImport> im = readText(expectedText(), "C:\\pats\\Bass Groove 12.pat");
  ASSERT_TRUE(im);
  const PatternDataBlock& b = im->block;
  EXPECT_EQ(b.pattern, -1);
  EXPECT_EQ(b.stepCount, 16);
  EXPECT_EQ(b.getName(), "Bass Groove 12");
  const Pattern* p = e->bank->getPattern(0);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b.steps[i].note, p->steps[i].note);
    EXPECT_EQ(b.steps[i].slide, p->steps[i].slide);
    EXPECT_EQ(b.steps[i].accent, p->steps[i].accent);
    // Times are not stored in the text, so the block gets the default i * 0.25 spacing.
    EXPECT_EQ(b.steps[i].time, i * 0.25);
  }
  EXPECT_EQ(b.steps[16].note, 25);  // beyond the step count: defaults
  // Parameters 0..7 as written, except "CutOff", which comes back / 2.4.
  for (int32_t id : {0, 1, 2, 4, 5, 6, 7}) {
    ASSERT_TRUE(im->params[id]) << id;
    EXPECT_EQ(float(*im->params[id]), e->params[id]) << id;
  }
  // Cutoff 0.6 comes back as 0.6 / 2.4 = 0.25.
  EXPECT_EQ(*im->params[3], 0.25f);
  // Ids 8 and 9 do not appear in the header, yet the reader fills them with 0.5 and 0.0, while id
  // 10 stays unset.
  EXPECT_EQ(*im->params[8], 0.5);
  EXPECT_EQ(*im->params[9], 0.0);
  EXPECT_FALSE(im->params[10]);
}

TEST_F(AblTest, OneStepPatternIsWrittenButCannotBeReadBack) {
  auto e = engine();
  setSteps(*e->bank->getPattern(0), {25});
  ASSERT_TRUE(e->exportAbl3File(path("one.pat"), -1));
  const std::string text = readFileText(path("one.pat"));
  // The header line is 21 bytes; the writer accepts a one-step pattern, but the reader refuses
  // step counts below 2.
  EXPECT_EQ(text.substr(0, 21), "; ABL3 Meta tag: 1\r\r\n");
  EXPECT_FALSE(readText(text));
}

TEST_F(AblTest, Abl3StepLines) {
  struct Case {
    const char* line;
    int32_t note, slide, accent;
    bool printed;
  };
  // 36 gives 25 + 36 = 61, out of range and reported; 35 gives 60 but a set third field pushes it
  // out, and a set second field yields 48; -25 gives 0, a rest with no message, while -26 gives -1
  // and is reported; a five-field line clears the step, and a last field of 0 makes a rest that
  // keeps slide and accent.
  for (const Case& c : {Case{"36 0 0 0 0 1", 0, 0, 0, true}, Case{"35 0 1 0 0 1", 0, 0, 0, true},
                        Case{"35 1 0 0 0 1", 48, 0, 0, false}, Case{"5 0 0 1 1", 0, 0, 0, false},
                        Case{"-25 0 0 1 1 1", 0, 1, 1, false}, Case{"-26 0 0 1 1 1", 0, 1, 1, true},
                        Case{"3 0 0 1 1 0", 0, 1, 1, false},
                        Case{"99999999999999999999 0 0 0 0 1", 0, 0, 0, true}}) {
    SCOPED_TRACE(c.line);
    std::optional<AblImport> im;
    const CapturedOutput printed = captureDebugOutput(
        [&] { im = readText(std::string("; ABL3 Meta tag: 2\n\n") + c.line + "\n0 0 0 0 0 1\n"); });
    // The reader reports only on the debug channel, never on standard output.
    EXPECT_EQ(printed.out, "");
    const std::string& out = printed.debug;
    ASSERT_TRUE(im);
    EXPECT_EQ(im->block.steps[0].note, c.note);
    EXPECT_EQ(im->block.steps[0].slide, c.slide);
    EXPECT_EQ(im->block.steps[0].accent, c.accent);
    EXPECT_EQ(im->block.steps[1].note, 25);  // the empty line used no step
    EXPECT_EQ(out, c.printed ? "Tarvex > ImportABL3Pattern ERROR : note out of range : step disabled\n" : "");
  }
}

TEST_F(AblTest, Abl2StepLines) {
  struct Case {
    const char* line;
    bool read;
    int32_t note, slide, accent;
  };
  // C-3 is note 13 and each octave adds 12, so d#4 is 13 + 12 + 3 = 28 and B-6 is 13 + 36 + 11 =
  // 60; B-7 and an unreadable octave give a rest, while an unknown note letter or a missing field
  // refuses the whole text.
  for (const Case& c : {Case{"C-3 1 0 1", true, 13, 0, 1}, Case{"d#4 1 1 0", true, 28, 1, 0},
                        Case{"C-3 0 1 1", true, 0, 1, 1}, Case{"H-3 1 0 0", false, 0, 0, 0},
                        Case{"C-3 1 0", false, 0, 0, 0}, Case{"C-x 1 0 0", true, 0, 0, 0},
                        Case{"B-7 1 0 0", true, 0, 0, 0}, Case{"B-6 1 0 0", true, 60, 0, 0}}) {
    SCOPED_TRACE(c.line);
    const std::optional<AblImport> im = readText(std::string("; ABL2 Meta tag: 2\r\n") + c.line + "\r\nC-3 1 0 0\r\n");
    ASSERT_EQ(bool(im), c.read);
    if (!im) continue;
    EXPECT_EQ(im->block.stepCount, 2);
    EXPECT_EQ(im->block.steps[0].note, c.note);
    EXPECT_EQ(im->block.steps[0].slide, c.slide);
    EXPECT_EQ(im->block.steps[0].accent, c.accent);
    // The trailing C-3 line is read into step 1 whatever happened to step 0.
    EXPECT_EQ(im->block.steps[1].note, 13);
  }
}

TEST_F(AblTest, HeaderLinesAndStepCounts) {
  // ABL2 parameter comment: pieces between ':' clamped to 0..1.
  std::optional<AblImport> im = readText("; Tune: 0.4 : 1.7 : 0.2\nC-3 1 0 0\nC-3 1 0 0\n");
  ASSERT_TRUE(im);
  EXPECT_EQ(*im->params[2], 0.4);
  EXPECT_EQ(*im->params[3], 1.0);
  EXPECT_EQ(*im->params[4], 0.2);
  EXPECT_EQ(*im->params[8], 0.5);
  EXPECT_EQ(*im->params[9], 0.0);
  EXPECT_FALSE(im->params[5]);
  EXPECT_EQ(im->block.stepCount, 16);

  // A lower-case ABL3 tag hands the text to the ABL3 reader.
  im = readText("; abl3 meta tag: 32\n1 0 0 0 0 1\n");
  ASSERT_TRUE(im);
  EXPECT_EQ(im->block.stepCount, 32);
  EXPECT_EQ(im->block.steps[0].note, 26);
  EXPECT_EQ(im->block.steps[1].note, 25);  // fewer lines than steps: defaults

  // Step counts: below 2 refused, above 64 limited, negative counts as huge.
  EXPECT_FALSE(readText("; ABL3 Meta tag: 1\n0 0 0 0 0 1\n"));
  // "x" does not parse as a count and is refused like a count below 2.
  EXPECT_FALSE(readText("; ABL2 Meta tag: x\nC-3 1 0 0\n"));
  im = readText("; ABL3 Meta tag: 100\n0 0 0 0 0 1\n");
  ASSERT_TRUE(im);
  EXPECT_EQ(im->block.stepCount, 64);
  im = readText("; ABL2 Meta tag: -5\nC-3 1 0 0\n");
  ASSERT_TRUE(im);
  EXPECT_EQ(im->block.stepCount, 64);

  // No step line, or an empty text: nothing.
  EXPECT_FALSE(readText("; ABL3 Meta tag: 16\n; Tune: 0.5\n"));
  EXPECT_FALSE(readText(""));
  // Lines beyond the step count are not read.
  im = readText("; ABL2 Meta tag: 2\nC-3 1 0 0\nC-3 1 0 0\ngarbage\n");
  ASSERT_TRUE(im);

  // Names: the file name up to its last '.', cut to 24 bytes.
  im = readText("; ABL2 Meta tag: 2\nC-3 1 0 0\n", "/x/abcdefghijklmnopqrstuvwxyz1234.pat");
  ASSERT_TRUE(im);
  EXPECT_EQ(im->block.getName(), "abcdefghijklmnopqrstuvwx");
}

// Collects what an import sends.
struct Recorder {
  std::vector<PatternDataBlock> blocks;
  std::vector<std::pair<int32_t, double>> params;
  // order records the interleaving, so a test can check that the block goes out before any
  // parameter.
  std::vector<char> order;  // 'b' block, 'p' parameter
  PatternImportSender sender() {
    // Each callback stores a copy of what it receives, so the data outlives the import call.
    return {[this](const PatternDataBlock& b) {
              blocks.push_back(b);
              order.push_back('b');
            },
            [this](int32_t id, double v) {
              params.emplace_back(id, v);
              order.push_back('p');
            }};
  }
};

TEST_F(AblTest, ImportSendsTheBlockThenClampedFiniteParameters) {
  writeText(path("Acid.pat"),
            "; ABL3 Meta tag: 2\r\r\n"
            "; Tune: 2.5 Cutoff: -1 Resonance: nan Envmod: 0.25 Decay: inf Accent: 0.5e0 Waveform: 1 Volume:\r\r\n"
            "0 0 0 1 0 1 \r\r\n0 0 0 0 0 0 \r\r\n");
  Recorder r;
  // 7 is the target slot stamped into the sent block.
  ASSERT_TRUE(importAblFile(r.sender(), 7, path("Acid.pat")));
  ASSERT_EQ(r.blocks.size(), 1u);
  EXPECT_EQ(r.order.front(), 'b');
  EXPECT_EQ(r.blocks[0].pattern, 7);
  EXPECT_EQ(r.blocks[0].getName(), "Acid");
  EXPECT_EQ(r.blocks[0].steps[0].accent, 1);
  EXPECT_EQ(r.blocks[0].steps[1].note, 0);
  // Parameters go out in id order after the block: Waveform 1 is id 1, Tune 2.5 clamps to 1.0,
  // Cutoff -1 / 2.4 clamps to 0.0, and the NaN Resonance, infinite Decay and empty Volume send
  // nothing, while ids 8 and 9 take their fill values.
  const std::vector<std::pair<int32_t, double>> expected = {{1, 1.0}, {2, 1.0}, {3, 0.0}, {5, 0.25},
                                                            {7, 0.5}, {8, 0.5}, {9, 0.0}};
  EXPECT_EQ(r.params, expected);

  Recorder none;
  EXPECT_FALSE(importAblFile(none.sender(), -1, path("missing.pat")));
  EXPECT_FALSE(importAblFile(none.sender(), -1, ""));
  writeText(path("bad.pat"), "; ABL3 Meta tag: 1\n0 0 0 0 0 1\n");
  EXPECT_FALSE(importAblFile(none.sender(), -1, path("bad.pat")));
  // A missing file, an empty path and a refused text all fail before anything is sent.
  EXPECT_TRUE(none.order.empty());
}

TEST_F(AblTest, ImportedBlockIsStoredByTheEngine) {
  auto e = engine();
  writeText(path("Acid Line.pat"), expectedText());
  auto engineSender = PatternImportSender{
      [&e](const PatternDataBlock& b) {
        // The engine takes the block as raw bytes of its full size.
        e->applyImportedPattern(reinterpret_cast<const uint8_t*>(&b), sizeof b);
      },
      [&e](int32_t id, double v) { e->setParameter(id, v, false); }};
  ASSERT_TRUE(importAblFile(engineSender, 2, path("Acid Line.pat")));
  const Pattern* p = e->bank->getPattern(2);
  EXPECT_EQ(p->name, "Acid Line");
  EXPECT_EQ(p->steps[0].note, 13);
  EXPECT_EQ(p->steps[2].slide, 1);
  // The header's Cutoff of 0.6 reached the engine as 0.6 / 2.4.
  EXPECT_EQ(e->params[3], 0.25f);
}

// Numbers are written and read the same way under a locale whose decimal
// separator is a comma, as a host may set for the whole process.
TEST_F(AblTest, NumbersIgnoreTheProcessLocale) {
  // The comma locale is built into the build tree with localedef when absent, and LOCPATH points
  // the C library at it.
  const std::string root = std::string(TVK3_BINARY_DIR) + "/test-root/locales";
  const std::string locale = root + "/de_DE.UTF-8";
  if (!std::filesystem::exists(locale)) {
    std::filesystem::create_directories(root);
    runCommand("localedef -i de_DE -f UTF-8 '" + locale + "' >/dev/null 2>&1");
  }
  setenv("LOCPATH", root.c_str(), 1);
  const bool have = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  // Skips unless the locale loaded and printf really writes a comma; otherwise the test would show
  // nothing.
  if (!have || std::string(probe) != "0,5") {
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    GTEST_SKIP() << "no comma locale available (Debian package 'locales')";
  }
  auto e = engine();
  setHeaderValues(*e);
  setExpectedSteps(*e->bank->getPattern(0));
  const bool written = e->exportAbl3File(path("x.pat"), -1);
  const std::optional<AblImport> abl3 = readText(expectedText());
  const std::optional<AblImport> abl2 = readText("; Tune: 0.4 : 0.7\nC-3 1 0 0\nC-3 1 0 0\n");
  // The C locale comes back before any assertion, so a failing ASSERT cannot leave the comma
  // locale active for later tests.
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");

  ASSERT_TRUE(written);
  EXPECT_EQ(readFileText(path("x.pat")), expectedText());
  ASSERT_TRUE(abl3 && abl2);
  EXPECT_EQ(*abl3->params[3], 0.25f);
  EXPECT_EQ(*abl3->params[0], 0.8f);
  // The ABL2 pieces must parse with a dot even under the comma locale.
  EXPECT_EQ(*abl2->params[2], 0.4);
  EXPECT_EQ(*abl2->params[3], 0.7);
}

TEST_F(AblTest, PrefixAndByteFlipSweepsStaySafe) {
  const std::string text = expectedText();
  // sweep passes each truncated prefix and byte-flipped copy of the text to feedAblText.
  sweep(std::vector<uint8_t>(text.begin(), text.end()), fuzz::feedAblText);
  // An ABL2 text with a clamped parameter line and the top note B-6 covers the other reader.
  const std::string abl2 = "; ABL2 Meta tag: 4\r\n; Tune: 0.4 : 1.7 : 0.2\r\nC-3 1 0 1\r\nd#4 1 1 0\r\nB-6 0 0 0\r\n";
  sweep(std::vector<uint8_t>(abl2.begin(), abl2.end()), fuzz::feedAblText);
}

}  // namespace
}  // namespace tvk3::test
