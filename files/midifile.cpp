// MIDI file export: the byte writer and the pattern-to-events conversion.
#include "files/midifile.h"

#include "files/fileio.h"
#include "platform/utf8cut.h"

#include <algorithm>
#include <cmath>

namespace {

// Note lengths of the sequencer in beats (plain and accented steps).
constexpr double kNoteLength = 0.118421052;
constexpr double kAccentNoteLength = 0.151315789;
// Beats by which a slid-into note starts before the old note's note-off. The same amount is taken
// off the new note's own length, so the step still ends where it would have.
constexpr double kLegatoOverlap = 0.025;
// Note-off lengths for a slide on the last step, which has no later step to end it. The legato
// value is shorter by kLegatoOverlap: 0.2485 - 0.2235 = 0.025.
constexpr double kLastSlideLength = 0.2485;
constexpr double kLastSlideLegatoLength = 0.2235;
constexpr size_t kMaxNameBytes = 127;
// Clamping deltas to this bound keeps writeVarLen within its four groups.
constexpr uint32_t kMaxVarLen = 0x0fffffff;  // four bytes of seven bits

// Pattern note n becomes MIDI note n + 35, so note 1 gives 36. Results are clamped to 0..127.
uint8_t midiNote(int32_t note) { return static_cast<uint8_t>(std::clamp(note + 35, 0, 127)); }

// Rounds up, so any positive value gives at least 1: 0.5 gives ceil(63.5) = 64, and values of 1 or
// more give 127.
uint8_t velocity(float value) {
  const float v = std::ceil(127.0f * value);
  return static_cast<uint8_t>(v >= 0.0f ? std::min(v, 127.0f) : 0.0f);  // NaN: 0
}

}  // namespace

void MidiFileWriter::write32(uint32_t v) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  bytes_.insert(bytes_.end(), b, b + 4);
}

// Seven-bit groups are collected least significant first, then written most significant first,
// with the top bit set on all but the last byte. For example, 200 becomes 0x81 0x48, and 0 becomes
// a single zero byte.
void MidiFileWriter::writeVarLen(uint32_t value) {
  value = std::min(value, kMaxVarLen);
  uint8_t groups[4];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7f);
    value >>= 7;
  } while (value != 0);
  while (n > 1) bytes_.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  bytes_.push_back(groups[0]);
}

// Stores the division that writeEvent uses to turn beats into ticks, so this must be called before
// any event is written.
void MidiFileWriter::writeHeader(int32_t ticksPerQuarter) {
  ticksPerQuarter_ = ticksPerQuarter;
  static constexpr uint8_t kHead[12] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
  bytes_.insert(bytes_.end(), kHead, kHead + sizeof kHead);
  bytes_.push_back(static_cast<uint8_t>(ticksPerQuarter >> 8));
  bytes_.push_back(static_cast<uint8_t>(ticksPerQuarter));
}

void MidiFileWriter::beginTrack() {
  static constexpr uint8_t kTrack[4] = {'M', 'T', 'r', 'k'};
  bytes_.insert(bytes_.end(), kTrack, kTrack + 4);
  // Remembers where the length placeholder sits so that finishTrack can overwrite it.
  trackStart_ = bytes_.size();
  write32(0);
}

void MidiFileWriter::writeTrackName(std::string_view name) {
  name = name.substr(0, utf8::cutLength(name, kMaxNameBytes));
  bytes_.push_back(0x00);
  bytes_.push_back(0xff);
  bytes_.push_back(0x03);
  writeVarLen(static_cast<uint32_t>(name.size() + 1));
  bytes_.insert(bytes_.end(), name.begin(), name.end());
  bytes_.push_back(0x00);
}

// Only the low 24 bits of us are written; buildMidiFile clamps the value to that range first.
void MidiFileWriter::writeTempo(uint32_t us) {
  const uint8_t b[7] = {0x00, 0xff, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)};
  bytes_.insert(bytes_.end(), b, b + 7);
}

// Fractional ticks build up in carry_ and add one tick once they pass 1, so rounding does not
// drift. For example, three deltas of 0.4 ticks write 0, 0, 1, leaving 0.2.
void MidiFileWriter::writeEvent(uint8_t status, uint8_t data1, uint8_t data2, double deltaBeats) {
  double x = ticksPerQuarter_ * deltaBeats;
  if (!std::isfinite(x)) x = 0.0;
  x = std::clamp(x, -double(kMaxVarLen), double(kMaxVarLen));
  double ticks = std::trunc(x);
  carry_ += x - ticks;
  if (carry_ > 1.0) {
    carry_ -= 1.0;
    ticks += 1.0;
  }
  // Events never go back in time; a delta below zero is written as 0.
  writeVarLen(ticks > 0.0 ? static_cast<uint32_t>(std::min(ticks, double(kMaxVarLen))) : 0u);
  bytes_.push_back(status);
  bytes_.push_back(data1);
  bytes_.push_back(data2);
}

void MidiFileWriter::finishTrack() {
  static constexpr uint8_t kEnd[4] = {0x00, 0xff, 0x2f, 0x00};
  bytes_.insert(bytes_.end(), kEnd, kEnd + 4);
  // Counts the bytes after the four-byte length field, up to and including the end-of-track event.
  const auto length = static_cast<uint32_t>(bytes_.size() - trackStart_ - 4);
  for (int i = 0; i < 4; ++i) bytes_[trackStart_ + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
}

// Keeps cursor at the beat time reached by the written events, and each delta is measured from
// there. A note that slides gets no note-off at its own step. It is closed later by a tie, a slide
// into a new note, a rest, or the last step.
std::vector<uint8_t> buildMidiFile(const Pattern& pattern, const MidiExportSettings& s) {
  MidiFileWriter w;
  w.writeHeader(MidiFileWriter::kTicksPerQuarter);
  w.beginTrack();
  w.writeTrackName(pattern.name);

  const double tempo = s.tempo > 0.0 ? s.tempo : 120.0;  // NaN too
  // For example, 120 BPM gives 500000 microseconds per quarter note.
  const double us = std::trunc(60000000.0 / tempo);
  w.writeTempo(static_cast<uint32_t>(std::clamp(us, 1.0, double(0xffffff))));

  const uint8_t accentVelocity = velocity(s.accentVelocity);
  const uint8_t normalVelocity = velocity(s.normalVelocity);
  // A gate of 0.5 adds nothing, a gate of 1 lengthens every note by 0.09 beats, and a gate of 0
  // shortens every note by 0.09 beats.
  const double g = static_cast<double>(2.0f * s.gate - 1.0f) * 0.09;
  const double groove = std::isfinite(s.grooveOffset) ? s.grooveOffset : 0.0;

  double cursor = 0.0;   // beat time the written events have reached
  double pending = 0.0;  // tie length not yet written
  int32_t previousNote = 0;
  bool previousSlide = false;
  const int32_t length = std::clamp(pattern.length, 1, Pattern::kMaxSteps);
  for (int32_t i = 0; i < length; ++i) {
    const PatternStep& step = pattern.steps[i];
    const int32_t note = step.note;
    const bool slide = step.slide != 0;
    const bool accent = step.accent != 0;
    // A step without a finite time falls back to its grid position, i * kStepBeats.
    const double t = std::isfinite(step.time) ? step.time : i * Pattern::kStepBeats;
    bool legato = false;
    // The note-off length of this step.
    auto noteLength = [&] {
      double len = (accent ? kAccentNoteLength : kNoteLength) + g;
      if (legato) len -= kLegatoOverlap;
      // Caps the note so that groove plus length stays below 0.25. With groove 0.05, an accented
      // note at gate 1 (0.1513 + 0.09 = 0.2413) is cut to 0.2.
      if (groove + len >= 0.25) len = 0.25 - groove;
      return len;
    };
    // The previous step slid on a real note, so that note's note-off has not been written yet.
    const bool held = previousSlide && previousNote != 0;

    if (note != 0) {
      const double d = t - cursor;
      cursor = t;
      if (held && note == previousNote) {
        // No event is written; the quarter beat waits in pending and is added to the delta of the
        // held note's eventual note-off.
        pending += 0.25;  // a tie: the held note goes on
      } else if (held) {
        // Slide into a new note: it starts before the old one ends.
        w.writeEvent(0x90, midiNote(note), accent ? accentVelocity : normalVelocity, pending + d);
        w.writeEvent(0x80, midiNote(previousNote), 0, kLegatoOverlap);
        cursor += kLegatoOverlap;
        // Shortens this step's own note-off by the overlap that has already been used.
        legato = true;
        pending = 0.0;
      } else {
        w.writeEvent(0x90, midiNote(note), accent ? accentVelocity : normalVelocity, d);
        pending = 0.0;
      }
      if (!slide) {
        const double len = noteLength();
        w.writeEvent(0x80, midiNote(note), 0, pending + len);
        cursor += len;
        pending = 0.0;
      }
    } else if (held) {
      const double len = noteLength();
      w.writeEvent(0x80, midiNote(previousNote), 0, pending + len);
      cursor += len;
      pending = 0.0;
    }
    // Nothing after the last step can close its slide, so its note-off is written here.
    if (i == length - 1 && slide && note != 0)
      w.writeEvent(0x80, midiNote(note), 0, pending + (legato ? kLastSlideLegatoLength : kLastSlideLength));
    previousNote = note;
    previousSlide = slide;
  }
  w.finishTrack();
  return w.bytes();
}
