// MIDI file export: one pattern as a Standard MIDI File (format 0, one track,
// 15360 ticks per quarter note), with the sequencer's note lengths, slides and
// ties. All multi-byte numbers are big-endian, as the standard requires.
#pragma once

#include "engine/pattern.h"

#include <cstdint>
#include <string_view>
#include <vector>

// Builds a MIDI file in memory.
class MidiFileWriter {
 public:
  static constexpr int32_t kTicksPerQuarter = 15360;

  // Appends the 14-byte "MThd" chunk (format 0, one track, this division).
  void writeHeader(int32_t ticksPerQuarter);
  // Appends "MTrk" and a zero length; finishTrack() patches the length.
  void beginTrack();
  // Appends the track-name meta event: 00 FF 03, the name length + 1, the
  // name and a zero byte.
  void writeTrackName(std::string_view name);
  // Appends the tempo meta event: 00 FF 51 03 and three bytes of
  // microseconds per quarter note.
  void writeTempo(uint32_t microsecondsPerQuarter);
  // Appends the delta (in beats, turned into ticks with the fractional ticks
  // carried from event to event) and the three bytes of a channel event.
  void writeEvent(uint8_t status, uint8_t data1, uint8_t data2, double deltaBeats);
  // Appends the end-of-track event and patches the track length.
  void finishTrack();

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void writeVarLen(uint32_t value);
  void write32(uint32_t value);

  std::vector<uint8_t> bytes_;
  int32_t ticksPerQuarter_ = kTicksPerQuarter;
  double carry_ = 0.0;
  size_t trackStart_ = 0;  // offset of the track's length field
};

// What the export takes from the engine, once, at its start.
struct MidiExportSettings {
  double tempo = 120.0;             // host tempo in BPM; 0 or less writes 120
  float accentVelocity = 1.0f;      // parameter 37 "Velocity Accent"
  float normalVelocity = 0.5f;      // parameter 38 "Velocity No Accent"
  float gate = 0.5f;                // parameter 8 "Gate"
  double grooveOffset = 0.0;        // beats odd steps are delayed by
};

// The MIDI file of a pattern.
std::vector<uint8_t> buildMidiFile(const Pattern& pattern, const MidiExportSettings& settings);
