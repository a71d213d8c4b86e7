// The piano keyboard view (editor contract): the controller shows the notes
// the processor echoes on it.
#pragma once

#include <cstdint>

class Keyboard {
public:
    virtual ~Keyboard() = default;

    // Marks the key of `note` pressed (status 144, note on) or released (128,
    // note off) and repaints it; notes below the keyboard's range are ignored.
    virtual void showNote(int32_t status, int32_t note);
};
