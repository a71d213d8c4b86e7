// The host's transport: tempo, time signature, play state, cycle and the
// song position, turned into a ProcessContext for each block and advanced
// by the block's length.
#pragma once

#include "platform/vst3/vst3_abi.h"

namespace tvk3::testhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

struct Transport {
    double tempo = 120.0;
    int32 timeSigNumerator = 4;
    int32 timeSigDenominator = 4;
    bool playing = true;
    bool recording = false;
    bool cycleActive = false;
    double cycleStartBeats = 0.0;
    double cycleEndBeats = 16.0;
    // Song position (advances only while playing) and the free-running
    // continuous time (advances always).
    int64 projectTimeSamples = 0;
    int64 continuousTimeSamples = 0;
    // Valid bits reported in the context's state (the play, cycle and record
    // bits are added from the fields above).
    uint32 validFlags = ProcessContext::kSystemTimeValid | ProcessContext::kContTimeValid |
                        ProcessContext::kProjectTimeMusicValid | ProcessContext::kBarPositionValid |
                        ProcessContext::kCycleValid | ProcessContext::kTempoValid |
                        ProcessContext::kTimeSigValid | ProcessContext::kClockValid;
    // False: blocks carry no process context at all.
    bool sendContext = true;

    double beatsPerBar() const { return timeSigNumerator * 4.0 / (timeSigDenominator > 0 ? timeSigDenominator : 4); }
    double samplesPerBeat(double sampleRate) const { return sampleRate * 60.0 / (tempo > 0 ? tempo : 120.0); }
    double positionBeats(double sampleRate) const { return double(projectTimeSamples) / samplesPerBeat(sampleRate); }
    // Moves the song position to `beats`.
    void locate(double beats, double sampleRate);

    // The context of a block starting at the current position.
    ProcessContext context(double sampleRate) const;
    // Samples until the cycle end when the next block would cross it while
    // playing, else -1 (hosts split blocks at the loop point).
    int64 samplesToCycleEnd(double sampleRate) const;
    // Advances by one block; the song position jumps back to the cycle start
    // when it reaches the cycle end.
    void advance(int32 numSamples, double sampleRate);
};

} // namespace tvk3::testhost
