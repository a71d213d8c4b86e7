// The oscilloscope view (editor contract): the controller feeds it the scope
// bytes and the oscillator's current wave.
#pragma once

#include <cstdint>

class Oscilloscope {
public:
    static constexpr int32_t kWaveformSize = 1024;

    virtual ~Oscilloscope() = default;

    // Takes `count` signed 8-bit scope samples into the display.
    virtual void addSamples(const int8_t* samples, int32_t count);

    // The wave drawn in waveform mode; written directly by the controller and
    // picked up on the next redraw.
    float waveform[kWaveformSize] = {};
};
