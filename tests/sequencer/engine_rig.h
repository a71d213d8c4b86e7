// An engine driven directly, block by block, as the processor drives it: the
// host transport copied in before each block, the block rendered, the MIDI
// output queue collected (with absolute sample times) and emptied after it.
#pragma once

#include "engine/tarvexsynth.h"
#include "platform/os/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tvk3::test {

struct SeqMidi {
  int64_t time;  // absolute sample of the rendered stream
  int32_t status;
  int32_t note;
  int32_t velocity;
};

class EngineRig {
 public:
  explicit EngineRig(double rate = 44100.0, int32_t maxBlock = 4096) : rate_(rate) {
    tvk3::os::Settings::useMemoryBackend();
    engine = std::make_unique<TarvexSynth>();
    engine->setup(rate, maxBlock);
    left.assign(static_cast<size_t>(maxBlock), 0.0f);
    right.assign(static_cast<size_t>(maxBlock), 0.0f);
  }
  ~EngineRig() { tvk3::os::Settings::reset(); }

  TarvexSynth& e() { return *engine; }

  // Host transport state for the next blocks.
  double tempo = 120.0;
  bool playing = true;
  bool cycle = false;
  double cycleStart = 0.0, cycleEnd = 0.0;
  int64_t projectSamples = 0;  // song position, advanced while playing

  void locate(double beats) { projectSamples = static_cast<int64_t>(beats * spb()); }
  double spb() const { return rate_ * 60.0 / tempo; }

  // One block; the outputs are kept in `out` when `keep` is set.
  void block(int32_t frames) {
    TransportCopy& t = engine->transport;
    t.playing = playing ? 1 : 0;
    t.contextPresent = 1;
    t.cycleActive = cycle ? 1 : 0;
    t.musicPositionValid = 1;
    t.tempoValid = 1;
    t.tempo = tempo;
    t.sampleRate = rate_;
    t.samplesPerBeat = spb();
    t.projectTimeSamples = projectSamples;
    t.musicPosition = static_cast<double>(projectSamples) / spb();
    t.cycleStart = cycleStart;
    t.cycleEnd = cycleEnd;
    if (tweak) tweak(t);

    engine->beginAudioBlock();
    // The block's notes, as the processor hands them over.
    engine->midiInRing.reset();
    for (const HostNote& n : notes) {
      if (n.on)
        engine->noteOn(n.note, n.velocity, n.offset);
      else
        engine->noteOff(n.note, n.velocity, n.offset);
    }
    notes.clear();
    engine->midiInRing.terminate();
    float* ch[2] = {left.data(), right.data()};
    engine->processBlock(ch, frames);
    collect();
    if (keep) {
      outLeft.insert(outLeft.end(), left.begin(), left.begin() + frames);
      outRight.insert(outRight.end(), right.begin(), right.begin() + frames);
    }
    rendered += frames;
    if (playing) {
      projectSamples += frames;
      if (cycle && cycleEnd > cycleStart) {
        const int64_t end = static_cast<int64_t>(cycleEnd * spb());
        if (projectSamples >= end) projectSamples = static_cast<int64_t>(cycleStart * spb()) + (projectSamples - end);
      }
    }
  }
  // `total` samples in blocks of `size`.
  void run(int64_t total, int32_t size) {
    for (int64_t done = 0; done < total;) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(size, total - done));
      block(n);
      done += n;
    }
  }

  // The processor's end of a block: all notes off, then the queue is sent.
  void collect() {
    TarvexSynth& s = *engine;
    if (takeFlag(s.allNotesOffDue)) {
      for (int n = 0; n < 128; ++n) {
        if (!s.sounding[n]) continue;
        s.sounding[n] = 0;
        s.midiOutQueue.append(MidiOutEvent::make(0x80, n, 0, 0));
      }
    }
    for (int32_t i = 0; i < s.midiOutQueue.writeCount; ++i) {
      const MidiOutEvent& m = s.midiOutQueue.events[i];
      midi.push_back({rendered + m.offset, m.status(), m.note(), m.velocity()});
    }
    s.midiOutQueue.writeCount = 0;
  }

  std::vector<SeqMidi> noteOns() const {
    std::vector<SeqMidi> r;
    for (const SeqMidi& m : midi)
      if (m.status == 0x90) r.push_back(m);
    return r;
  }

  // Notes for the next block.
  struct HostNote {
    bool on;
    int32_t note, velocity, offset;
  };
  std::vector<HostNote> notes;
  void noteOn(int32_t note, int32_t velocity = 100, int32_t offset = 0) { notes.push_back({true, note, velocity, offset}); }
  void noteOff(int32_t note, int32_t offset = 0) { notes.push_back({false, note, 0, offset}); }

  // Changes the transport copy of every block after the rig has filled it.
  std::function<void(TransportCopy&)> tweak;

  std::unique_ptr<TarvexSynth> engine;
  std::vector<float> left, right;
  std::vector<float> outLeft, outRight;
  std::vector<SeqMidi> midi;
  bool keep = false;
  int64_t rendered = 0;

 private:
  double rate_;
};

}  // namespace tvk3::test
