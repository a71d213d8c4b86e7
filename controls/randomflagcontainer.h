// The settings page's panel of random-target check boxes (editor contract).
#pragma once

#include <cstdint>

class RandomFlagContainer {
public:
    virtual ~RandomFlagContainer() = default;

    // Sets the eleven check boxes from bits 0..10 of `mask` and keeps the mask.
    virtual void setFlags(int32_t mask);

    int32_t getFlags() const { return flags; }

protected:
    int32_t flags = 0;
};
