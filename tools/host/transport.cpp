/*
 * Turns the transport's fields into a ProcessContext and moves the song position on per block.
 * context only reads the position; samplesToCycleEnd gives how far a block may run before the loop
 * point; advance then moves both times, wrapping the song position inside the cycle. Positions are
 * kept in samples and converted to beats through tempo and sample rate.
 */
#include "tools/host/transport.h"

#include <chrono>
#include <cmath>

namespace tvk3::testhost {

void Transport::locate(double beats, double sampleRate) {
    // At 120 BPM and 48000 Hz, 2.5 beats locates to 60000 samples.
    projectTimeSamples = int64(std::llround(beats * samplesPerBeat(sampleRate)));
}

ProcessContext Transport::context(double sampleRate) const {
    ProcessContext c{};
    c.state = validFlags;
    if (playing)
        c.state |= ProcessContext::kPlaying;
    if (cycleActive)
        c.state |= ProcessContext::kCycleActive;
    if (recording)
        c.state |= ProcessContext::kRecording;
    c.sampleRate = sampleRate;
    c.projectTimeSamples = projectTimeSamples;
    c.systemTime = int64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
    c.continousTimeSamples = continuousTimeSamples;
    const double beats = positionBeats(sampleRate);
    c.projectTimeMusic = beats;
    const double bar = beatsPerBar();
    // The small bias keeps a position that is exactly on a bar line on that bar.
    c.barPositionMusic = std::floor(beats / bar + 1e-9) * bar;
    c.cycleStartMusic = cycleStartBeats;
    c.cycleEndMusic = cycleEndBeats;
    c.tempo = tempo;
    c.timeSigNumerator = timeSigNumerator;
    c.timeSigDenominator = timeSigDenominator;
    // MIDI clock: 24 ticks per quarter note.
    const double ticks = beats * 24.0;
    // A position exactly on a tick, within 1e-9, gives 0; 0.25 ticks past one gives 0.75.
    double toNext = std::ceil(ticks - 1e-9) - ticks;
    if (toNext < 0)
        toNext = 0;
    // 0.75 ticks at 24000 samples per beat gives 750 samples.
    c.samplesToNextClock = int32(std::llround(toNext / 24.0 * samplesPerBeat(sampleRate)));
    return c;
}

int64 Transport::samplesToCycleEnd(double sampleRate) const {
    if (!playing || !cycleActive || cycleEndBeats <= cycleStartBeats)
        return -1;
    const int64 end = int64(std::llround(cycleEndBeats * samplesPerBeat(sampleRate)));
    if (projectTimeSamples >= end)
        return -1;
    return end - projectTimeSamples;
}

void Transport::advance(int32 numSamples, double sampleRate) {
    continuousTimeSamples += numSamples;
    if (!playing)
        return;
    const int64 before = projectTimeSamples;
    projectTimeSamples += numSamples;
    // A cycle of 0..16 beats at 24000 samples per beat ends at 384000; a 1512-sample block from
    // 383000 lands at 384512 and wraps to 512.
    if (cycleActive && cycleEndBeats > cycleStartBeats) {
        const double spb = samplesPerBeat(sampleRate);
        const int64 start = int64(std::llround(cycleStartBeats * spb));
        const int64 end = int64(std::llround(cycleEndBeats * spb));
        // Only a block that crossed the end from inside the cycle loops back.
        if (before < end && projectTimeSamples >= end && end > start)
            projectTimeSamples = start + (projectTimeSamples - end) % (end - start);
    }
}

} // namespace tvk3::testhost
