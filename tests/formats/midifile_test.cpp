// MIDI file export: the worked example byte for byte, the header fields, and
// the notes, velocities, tempo and delta times of exported files as an
// independent reader (midicsv) sees them.
#include "formats_support.h"

#include "files/midifile.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace tvk3::test {
namespace {

constexpr double kTicks = 15360.0;
constexpr double kPlain = 0.118421052;
constexpr double kAccented = 0.151315789;

// One line of midicsv's output that matters here.
struct CsvEvent {
  long time = 0;
  std::string type;  // "Note_on_c", "Note_off_c", "Tempo", "End_track", ...
  long a = 0, b = 0, c = 0;  // channel, note, velocity (Tempo: a = microseconds)
};

class MidiFileTest : public FormatsTest {
 protected:
  void SetUp() override {
    FormatsTest::SetUp();
    e = engine();
    e->setParameter(8, 0.5, false);  // "Gate": no offset
  }

  // Exports slot `index` and reads the file back with midicsv.
  std::vector<CsvEvent> exportAndRead(int32_t index = -1) {
    const std::string file = path("x.mid");
    EXPECT_TRUE(e->exportMidiFile(file, index));
    int status = -1;
    const std::string csv = runCommand("midicsv '" + file + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << csv;
    std::vector<CsvEvent> out;
    std::istringstream in(csv);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::istringstream ls(line);
      std::string piece;
      while (std::getline(ls, piece, ',')) f.push_back(trim(piece));
      if (f.size() < 3 || f[0] != "1") continue;
      CsvEvent ev;
      ev.time = std::stol(f[1]);
      ev.type = f[2];
      if (ev.type == "Tempo") ev.a = std::stol(f[3]);
      if (ev.type == "Note_on_c" || ev.type == "Note_off_c") {
        ev.a = std::stol(f[3]);
        ev.b = std::stol(f[4]);
        ev.c = std::stol(f[5]);
      }
      if (ev.type == "Tempo" || ev.type == "Note_on_c" || ev.type == "Note_off_c" || ev.type == "End_track")
        out.push_back(ev);
    }
    return out;
  }
  static std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a);
  }
  // The note events only.
  static std::vector<CsvEvent> notes(const std::vector<CsvEvent>& all) {
    std::vector<CsvEvent> out;
    for (const CsvEvent& ev : all)
      if (ev.type == "Note_on_c" || ev.type == "Note_off_c") out.push_back(ev);
    return out;
  }
  // An event at `beats` (within the one tick that truncation may cost).
  static void expectAt(const CsvEvent& ev, const char* type, int note, int velocity, double beats) {
    EXPECT_EQ(ev.type, type);
    EXPECT_EQ(ev.a, 0);  // channel 1
    EXPECT_EQ(ev.b, note);
    EXPECT_EQ(ev.c, velocity);
    EXPECT_NEAR(double(ev.time), beats * kTicks, 1.0) << type << " " << note;
  }

  Pattern& pattern(int32_t slot = 0) { return *e->bank->getPattern(slot); }

  std::unique_ptr<TarvexSynth> e;
};

TEST_F(MidiFileTest, WorkedExampleByteForByte) {
  setSteps(pattern(), {25, 25, 25, 0}, {0, 1, 0, 0});
  ASSERT_TRUE(e->exportMidiFile(path("x.mid"), -1));
  const std::vector<uint8_t> expected = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x3c, 0x00,         // header, 15360 ticks
      'M', 'T', 'r', 'k', 0, 0, 0, 44,                                 // track of 44 bytes
      0x00, 0xff, 0x03, 10, 'p', 'a', 't', 't', 'e', 'r', 'n', ' ', '1', 0,  // name
      0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20,                        // 120 BPM
      0x00, 0x90, 60, 64,                                              // step 0 on
      0x8e, 0x1a, 0x80, 60, 0,                                         // off after 1818 ticks
      0x8f, 0x65, 0x90, 60, 64,                                        // step 1 on, 2021 later
      0xac, 0x1b, 0x80, 60, 0,                                         // tie: off 5659 later
      0x00, 0xff, 0x2f, 0x00};
  EXPECT_EQ(readBytes(path("x.mid")), expected);
  EXPECT_EQ(expected.size(), 66u);
}

TEST_F(MidiFileTest, TempoAndTrackNameFields) {
  struct Case {
    double tempo;
    std::vector<uint8_t> bytes;
  };
  setSteps(pattern(), {25, 25});
  pattern().name = "Bass1";
  for (const Case& c : {Case{120.0, {0x07, 0xa1, 0x20}}, Case{140.0, {0x06, 0x8a, 0x1b}},
                        Case{0.0, {0x07, 0xa1, 0x20}}, Case{-5.0, {0x07, 0xa1, 0x20}},
                        Case{1.0, {0xff, 0xff, 0xff}}, Case{1e9, {0x00, 0x00, 0x01}}}) {
    SCOPED_TRACE(c.tempo);
    e->tempo = c.tempo;
    ASSERT_TRUE(e->exportMidiFile(path("t.mid"), -1));
    const std::vector<uint8_t> b = readBytes(path("t.mid"));
    ASSERT_GT(b.size(), 38u);
    EXPECT_EQ(b[25], 6);  // name length 5 + 1
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 36, b.begin() + 39), c.bytes);
  }
  pattern().name = std::string(200, 'x');
  ASSERT_TRUE(e->exportMidiFile(path("n.mid"), -1));
  const std::vector<uint8_t> b = readBytes(path("n.mid"));
  EXPECT_EQ(b[25], 0x81);
  EXPECT_EQ(b[26], 0x00);
  EXPECT_EQ(b[27 + 127], 0);  // 127 name bytes and the zero byte
}

TEST_F(MidiFileTest, PlainAndAccentedNotesAsMidicsvReadsThem) {
  std::vector<int32_t> ns(16), accents(16);
  for (int i = 0; i < 16; ++i) {
    ns[i] = 13 + i;
    accents[i] = i % 3 == 0;
  }
  setSteps(pattern(), ns, {}, accents);
  e->tempo = 140.0;
  const std::vector<CsvEvent> all = exportAndRead();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front().type, "Tempo");
  EXPECT_EQ(all.front().a, 428571);
  const std::vector<CsvEvent> n = notes(all);
  ASSERT_EQ(n.size(), 32u);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    const double start = i * 0.25;
    expectAt(n[2 * i], "Note_on_c", 48 + i, accents[i] ? 127 : 64, start);
    expectAt(n[2 * i + 1], "Note_off_c", 48 + i, 0, start + (accents[i] ? kAccented : kPlain));
  }
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all.back().type, "End_track");
  EXPECT_EQ(all[all.size() - 2].type, "Note_off_c");  // step 15's note-off ends the track
}

TEST_F(MidiFileTest, GateVelocitiesAndGrooveShapeTheNotes) {
  setSteps(pattern(), {25, 25}, {}, {1, 0});
  struct Case {
    double gate, groove;
    float accentVelocity, normalVelocity;
    double plain, accented;  // note lengths in beats
    int vAccent, vNormal;
  };
  for (const Case& c : {Case{1.0, 0.0, 1.0f, 0.5f, kPlain + 0.09, kAccented + 0.09, 127, 64},
                        Case{0.0, 0.0, 0.0f, 1.0f, kPlain - 0.09, kAccented - 0.09, 0, 127},
                        Case{0.5, 0.2, 0.3f, 0.01f, 0.05, 0.05, 39, 2}}) {
    SCOPED_TRACE(c.gate);
    e->setParameter(8, c.gate, false);
    e->setParameter(37, c.accentVelocity, false);
    e->setParameter(38, c.normalVelocity, false);
    e->grooveOffset = c.groove;
    const std::vector<CsvEvent> n = notes(exportAndRead());
    ASSERT_EQ(n.size(), 4u);
    expectAt(n[0], "Note_on_c", 60, c.vAccent, 0.0);
    expectAt(n[1], "Note_off_c", 60, 0, c.accented);
    expectAt(n[2], "Note_on_c", 60, c.vNormal, 0.25);
    expectAt(n[3], "Note_off_c", 60, 0, 0.25 + c.plain);
  }
}

TEST_F(MidiFileTest, SlidesTiesAndRests) {
  // Slide into a different note: the new note starts at its step, the old
  // one ends 0.025 beat later, and the new note's own note-off comes 0.025
  // beat sooner after that event, so it still ends where a plain note would.
  setSteps(pattern(), {25, 27, 25, 25}, {1, 0, 0, 0});
  std::vector<CsvEvent> n = notes(exportAndRead());
  ASSERT_EQ(n.size(), 8u);
  expectAt(n[0], "Note_on_c", 60, 64, 0.0);
  expectAt(n[1], "Note_on_c", 62, 64, 0.25);
  expectAt(n[2], "Note_off_c", 60, 0, 0.275);
  expectAt(n[3], "Note_off_c", 62, 0, 0.25 + kPlain);
  expectAt(n[4], "Note_on_c", 60, 64, 0.5);

  // A sliding last step ends 0.2485 beat after its start, also when it was
  // slid into.
  setSteps(pattern(), {25, 27}, {0, 1});
  n = notes(exportAndRead());
  ASSERT_EQ(n.size(), 4u);
  expectAt(n[3], "Note_off_c", 62, 0, 0.25 + 0.2485);
  setSteps(pattern(), {25, 27}, {1, 1});
  n = notes(exportAndRead());
  ASSERT_EQ(n.size(), 4u);
  expectAt(n[2], "Note_off_c", 60, 0, 0.275);
  expectAt(n[3], "Note_off_c", 62, 0, 0.25 + 0.2485);

  // C slide, C slide (a tie), rest with accent, D.
  setSteps(pattern(), {25, 25, 0, 27}, {1, 1, 0, 0}, {0, 0, 1, 0});
  n = notes(exportAndRead());
  ASSERT_EQ(n.size(), 4u);
  expectAt(n[0], "Note_on_c", 60, 64, 0.0);
  expectAt(n[1], "Note_off_c", 60, 0, 0.25 + kAccented);
  expectAt(n[2], "Note_on_c", 62, 64, 0.75);
  expectAt(n[3], "Note_off_c", 62, 0, 0.75 + kPlain);

  // A tie into the last step, which slides: one long note.
  setSteps(pattern(), {25, 25}, {1, 1});
  n = notes(exportAndRead());
  ASSERT_EQ(n.size(), 2u);
  expectAt(n[1], "Note_off_c", 60, 0, 0.25 + 0.2485);
}

TEST_F(MidiFileTest, ExportsTheRequestedPatternAndKeepsFilesOnInvalidRequests) {
  setSteps(pattern(7), {30, 0, 31});
  const std::vector<CsvEvent> n = notes(exportAndRead(7));
  ASSERT_EQ(n.size(), 4u);
  expectAt(n[0], "Note_on_c", 65, 64, 0.0);
  expectAt(n[2], "Note_on_c", 66, 64, 0.5);

  writeText(path("keep.mid"), "old");
  EXPECT_FALSE(e->exportMidiFile(path("keep.mid"), 32));
  EXPECT_FALSE(e->exportMidiFile(path("keep.mid"), -2));
  EXPECT_FALSE(e->exportMidiFile("", -1));
  EXPECT_EQ(readFileText(path("keep.mid")), "old");
}

TEST_F(MidiFileTest, StartPhraseReadsBackInOrder) {
  // The fresh engine's phrase (slides, ties and accents mixed) at its default
  // gate: 11 notes (ties merge steps), each note-off after its own note-on,
  // time never going back, nothing left sounding.
  e = engine();
  const std::vector<CsvEvent> n = notes(exportAndRead());
  ASSERT_EQ(n.size(), 22u);
  long last = 0;
  std::vector<long> sounding;
  for (size_t i = 0; i < n.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(n[i].time, last);
    last = n[i].time;
    if (n[i].type == "Note_on_c") {
      sounding.push_back(n[i].b);
    } else {
      const auto it = std::find(sounding.begin(), sounding.end(), n[i].b);
      ASSERT_NE(it, sounding.end());
      sounding.erase(it);
    }
  }
  EXPECT_TRUE(sounding.empty());
}

}  // namespace
}  // namespace tvk3::test
