// Phoscyon XML patterns: the writer's document (checked by xmllint), round
// trips through the reader, the reader's rules, the editor-side import and
// the sweeps over a valid document.
#include "formats_support.h"

#include "files/importsend.h"
#include "files/phoscyon.h"

namespace tvk3::test {
namespace {

using PhoscyonTest = FormatsTest;

// Builds a Pattern root from attribute and child text pasted in as given, with no escaping.
// Callers can therefore hand in attributes that are malformed, missing or out of range.
std::string document(const std::string& patternAttributes, const std::string& children) {
  return "<Pattern " + patternAttributes + ">" + children + "</Pattern>";
}

// Writes all six attributes as integers. Accent and slide default to 0, so most cases only choose
// the note, the two octave flags and the gate.
std::string step(int note, int up, int down, int gate, int accent = 0, int slide = 0) {
  return "<Step note=\"" + std::to_string(note) + "\" octaveUp=\"" + std::to_string(up) + "\" octaveDown=\"" +
         std::to_string(down) + "\" gate=\"" + std::to_string(gate) + "\" accent=\"" + std::to_string(accent) +
         "\" slide=\"" + std::to_string(slide) + "\"/>";
}

// xmllint's verdict on a file.
bool xmllintAccepts(const std::string& file) {
  // Starts at -1, so a status that runCommand never sets still reads as a refusal.
  int status = -1;
  // The path is single-quoted and stderr is merged into stdout; only the exit status decides the
  // verdict.
  runCommand("xmllint --noout '" + file + "' 2>&1", &status);
  return status == 0;
}

TEST_F(PhoscyonTest, WrittenDocumentParsesAndReadsBackIntoTheSameSteps) {
  auto e = engine();
  Pattern& p = *e->bank->getPattern(6);
  setSteps(p, {25, 0, 40, 1, 60, 13}, {0, 0, 1, 0, 1, 1}, {1, 0, 1, 0, 0, 1});
  p.name = "Acid <&> \"line\" 'x'";
  // The tempo parameter is normalised as 40 + 260 × value, which gives 133.9 here. The document
  // then carries tempo="133", so the fraction is dropped rather than rounded.
  e->setParameter(27, (133.9 - 40.0) / 260.0, false);  // internal tempo 133.9
  const std::string file = path("x.phptr");
  ASSERT_TRUE(e->exportPhoscyonFile(file, 6));
  EXPECT_TRUE(xmllintAccepts(file));
  const std::string text = readFileText(file);
  // rfind with a start position of 0 can only match at offset 0, so this is a starts-with test. It
  // also proves that nothing, such as a declaration, comes before the root.
  EXPECT_EQ(text.rfind("<Pattern application=\"Phoscyon\" name=\"Acid &lt;&amp;&gt; &quot;line&quot; &apos;x&apos;\" "
                       "length=\"6\" shuffle=\"0\" tempo=\"133\">\n",
                       0),
            0u)
      << text;
  // Step 1 holds internal note 0, which is written as note -25 with the gate off. The three level
  // attributes are written as 0.
  EXPECT_NE(text.find("    <Step note=\"-25\" octaveUp=\"0\" octaveDown=\"0\" gate=\"0\" accent=\"0\" slide=\"0\" "
                      "gateLevel=\"0\" accentLevel=\"0\" slideLevel=\"0\"/>\n"),
            std::string::npos);

  // Reading into slot 4, although the file was exported from slot 6, shows that the block takes
  // its slot from the argument and not from the document.
  const std::optional<PatternDataBlock> b = readPhoscyonXml(text, 4);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->pattern, 4);
  EXPECT_EQ(b->stepCount, 6);
  EXPECT_EQ(b->getName(), "Acid <&> \"line\" 'x'");
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b->steps[i].note, p.steps[i].note);
    EXPECT_EQ(b->steps[i].slide, p.steps[i].slide);
    EXPECT_EQ(b->steps[i].accent, p.steps[i].accent);
    // The written steps carry no fine-tune attribute, so every step reads back at 0.5.
    EXPECT_EQ(b->steps[i].fineTune, 0.5);
  }
}

TEST_F(PhoscyonTest, NamesThatXmlCannotCarryAreMadeSafe) {
  auto e = engine();
  Pattern& p = *e->bank->getPattern(0);
  // Mixes bytes that XML cannot hold with a well-formed multi-byte character.
  p.name = "a\x01" "b\xff" "c\xc3\xa9" "d\xef\xbf\xbe" "e\xed\xa0\x80";
  ASSERT_TRUE(e->exportPhoscyonFile(path("n.phptr"), -1));
  EXPECT_TRUE(xmllintAccepts(path("n.phptr")));
  const std::optional<PatternDataBlock> b = readPhoscyonXml(readFileText(path("n.phptr")), -1);
  ASSERT_TRUE(b);
  // Each unusable byte or sequence comes back as a space or '?', while the valid character
  // survives. The export still passes xmllint.
  EXPECT_EQ(b->getName(), "a b?c\xc3\xa9" "d e???");
}

TEST_F(PhoscyonTest, ReaderNoteRules) {
  struct Case {
    std::string step;
    int32_t note;
  };
  // With the gate on, the note is note + 25, plus 12 for octaveUp and minus 12 for octaveDown. For
  // example, 3 with octaveUp gives 40 and 3 with octaveDown gives 16. A gate of 0 or a missing
  // gate gives 0, and any nonzero gate counts as on. A sum of 61 (note 35 gives 60, note 36 gives
  // 61) or -1 (note -26) gives 0, as does an overflowing number. " +5x" reads as 5, giving 30.
  for (const Case& c : {Case{step(0, 0, 0, 1), 25}, Case{step(7, 0, 0, 0), 0}, Case{step(7, 0, 0, 2), 32},
                        Case{step(3, 1, 0, 1), 40}, Case{step(3, 0, 1, 1), 16}, Case{step(35, 0, 0, 1), 60},
                        Case{step(36, 0, 0, 1), 0}, Case{step(-26, 0, 0, 1), 0},
                        Case{"<Step note=\"99999999999999999999\" octaveUp=\"-99999999999\" gate=\"1\"/>", 0},
                        Case{"<Step note=\" +5x\" gate=\"1\"/>", 30}, Case{"<Step note=\"5\"/>", 0}}) {
    SCOPED_TRACE(c.step);
    // A length of 2 makes steps[0] a real step rather than a default.
    const std::optional<PatternDataBlock> b = readPhoscyonXml(document("length=\"2\"", c.step), -1);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->steps[0].note, c.note);
  }
}

TEST_F(PhoscyonTest, ReaderDocumentRules) {
  // Length: 1..64, a leading integer; otherwise the document is rejected.
  for (const char* bad : {"length=\"0\"", "length=\"65\"", "", "length=\"abc\"", "length=\"-1\"",
                          "length=\"99999999999999\""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(readPhoscyonXml(document(bad, step(0, 0, 0, 1)), -1));
  }
  // Only the leading integer counts, so "16.7" gives 16 steps.
  std::optional<PatternDataBlock> b = readPhoscyonXml(document("length=\"16.7\"", step(0, 0, 0, 1)), -1);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->stepCount, 16);

  // Missing steps keep the defaults; steps beyond the length are ignored.
  std::string eight;
  for (int i = 0; i < 8; ++i) eight += step(i, 0, 0, 1, 1, 1);
  b = readPhoscyonXml(document("length=\"16\"", eight), -1);
  ASSERT_TRUE(b);
  // Step 7 was written with note 7, so it reads as 7 + 25 = 32.
  EXPECT_EQ(b->steps[7].note, 32);
  // A step the document lacks keeps the default note 25, not a rest, with accent and slide off.
  EXPECT_EQ(b->steps[8].note, 25);
  EXPECT_EQ(b->steps[8].accent, 0);
  EXPECT_EQ(b->steps[8].slide, 0);
  b = readPhoscyonXml(document("length=\"2\"", eight), -1);
  ASSERT_TRUE(b);
  // With length 2, the eight supplied steps stop being read after index 1.
  EXPECT_EQ(b->steps[2].note, 25);

  // The first child is step 0 whatever its name; later non-"Step" siblings
  // are skipped.
  b = readPhoscyonXml(document("length=\"3\"", "<First note=\"1\" gate=\"1\"/><Other note=\"9\" gate=\"1\"/>" +
                                                   step(2, 0, 0, 1) + step(3, 0, 0, 1)),
                      -1);
  ASSERT_TRUE(b);
  // Note 1 from <First> becomes 26 at index 0. <Other> is skipped, so notes 2 and 3 land at
  // indices 1 and 2 as 27 and 28.
  EXPECT_EQ(b->steps[0].note, 26);
  EXPECT_EQ(b->steps[1].note, 27);
  EXPECT_EQ(b->steps[2].note, 28);

  // Name cut to 24 bytes; absent: empty. Any application, a declaration.
  b = readPhoscyonXml(document("name=\"abcdefghijklmnopqrstuvwxyz1234\" length=\"1\"", ""), -1);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->getName(), "abcdefghijklmnopqrstuvwx");
  b = readPhoscyonXml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
                          document("application=\"Other\" length=\"1\"", step(0, 0, 0, 1)),
                      -1);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->getName(), "");

  // Not a pattern document.
  EXPECT_FALSE(readPhoscyonXml("<Other length=\"4\"/>", -1));
  // Refused because the root is never closed.
  EXPECT_FALSE(readPhoscyonXml("<Pattern length=\"4\">", -1));
  EXPECT_FALSE(readPhoscyonXml("", -1));
}

TEST_F(PhoscyonTest, ImportSendsTheBlockWhichTheEngineNamesDefault) {
  auto e = engine();
  // The sender hands the engine the block's raw bytes and its exact size, as the editor-side
  // import path would.
  const PatternImportSender sender{[&e](const PatternDataBlock& b) {
                                     e->applyImportedPattern(reinterpret_cast<const uint8_t*>(&b), sizeof b);
                                   },
                                   nullptr};
  writeText(path("p.phptr"), document("length=\"3\"", step(0, 0, 0, 0) + step(12, 0, 0, 1, 1, 0)));
  ASSERT_TRUE(importPhoscyonFile(sender, 9, path("p.phptr")));
  const Pattern* p = e->bank->getPattern(9);
  EXPECT_EQ(p->length, 3);
  // The document has no name attribute, so the block's name is empty and the engine stores
  // "Default" in its place.
  EXPECT_EQ(p->name, "Default");
  EXPECT_EQ(p->steps[0].note, 0);
  EXPECT_EQ(p->steps[1].note, 37);
  EXPECT_EQ(p->steps[1].accent, 1);
  // Only two steps were given, so step 2 keeps the default note 25.
  EXPECT_EQ(p->steps[2].note, 25);

  // Refused: no file, an empty path, a document above 1 MiB (even a valid
  // one), a document that does not parse.
  int sent = 0;
  const PatternImportSender counter{[&sent](const PatternDataBlock&) { ++sent; }, nullptr};
  EXPECT_FALSE(importPhoscyonFile(counter, -1, path("missing.phptr")));
  EXPECT_FALSE(importPhoscyonFile(counter, -1, ""));
  std::string big = document("length=\"1\"", step(0, 0, 0, 1));
  // Inserting kMaxPhoscyonBytes spaces before the closing tag keeps the document well-formed but
  // pushes the file over the size limit. Only the size can cause this refusal.
  big.insert(big.size() - std::string("</Pattern>").size(), std::string(kMaxPhoscyonBytes, ' '));
  writeText(path("big.phptr"), big);
  EXPECT_FALSE(importPhoscyonFile(counter, -1, path("big.phptr")));
  writeText(path("bad.phptr"), "<Pattern length=\"1\"><Step></Pattern>");
  EXPECT_FALSE(importPhoscyonFile(counter, -1, path("bad.phptr")));
  // None of the refused imports reached the sender.
  EXPECT_EQ(sent, 0);
}

TEST_F(PhoscyonTest, InvalidExportLeavesAnExistingFileAlone) {
  auto e = engine();
  writeText(path("keep.phptr"), "old");
  // An export to slot 32 fails before the existing file is opened or replaced.
  EXPECT_FALSE(e->exportPhoscyonFile(path("keep.phptr"), 32));
  EXPECT_FALSE(e->exportPhoscyonFile("", -1));
  EXPECT_EQ(readFileText(path("keep.phptr")), "old");
}

TEST_F(PhoscyonTest, PrefixAndByteFlipSweepsStaySafe) {
  auto e = engine();
  setSteps(*e->bank->getPattern(0), {25, 0, 40, 13}, {0, 0, 1, 1}, {1, 0, 1, 0});
  ASSERT_TRUE(e->exportPhoscyonFile(path("s.phptr"), -1));
  // Every prefix and byte-flipped variant of a valid exported file goes through the fuzz entry
  // point; the test passes only if none of them crashes.
  sweep(readBytes(path("s.phptr")), fuzz::feedPhoscyonXml);
  // Deep nesting is refused by the parser's depth limit, not by the stack.
  std::string deep = "<Pattern length=\"1\">";
  // 100000 unclosed nested elements, far deeper than the parser's limit.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  EXPECT_FALSE(readPhoscyonXml(deep, -1));
}

}  // namespace
}  // namespace tvk3::test
