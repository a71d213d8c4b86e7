// UI-side steps that meet blocks on every round, judged on the real clock
// with a margin the noise of a loaded machine does not reach.
//
// The blocks are of 64 frames at 48 kHz, back to back: each may wait for a
// step half its own period, 0.67 ms, and the next block starts as soon as
// the last one ended, so nearly every step meets a block. A step that holds
// the engine longer than that (the fault: work done inside the hold that
// belongs before it) silences at least one block per step that meets one,
// and a 2 ms hold three: about as many silent blocks as rounds, or more. A
// step within its bound silences a block only when the machine stops the
// holder for longer than the block waits; the step runs at real-time
// priority where the system allows it, so on a loaded machine that is a
// rare hiccup, a few blocks in a run at most. The margin, 2 + rounds / 10,
// is far above that and far below the fault.
//
// Orders (a load lands whole between two blocks, the notes out equal an
// undisturbed run's) are not judged here: blocks rendered offline wait for
// a step instead of going silent, so those compare exactly.
#pragma once

#include "support/host_phases.h"  // extraSilentOf: silent blocks beyond a reference's

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace tvk3::test {

constexpr int32_t kTightFrames = 64;
constexpr double kTightRate = 48000.0;

// UI rounds of a trial. A trial whose blocks came fewer than its rounds
// (the machine ran them too seldom for the steps to meet them) says
// nothing, and runs again.
constexpr long kTightRounds = 40;

// Silent blocks beyond the undisturbed run's that `rounds` may leave.
inline long tightSilenceAllowed(long rounds) { return 2 + rounds / 10; }

struct TightRun {
    std::vector<uint8_t> sounded;  // per block: whether any sample was not 0
    long rounds = 0;
};

// `warm` blocks on an audio thread, a pause of `pause` with no block, then
// blocks back to back while this thread runs `uiRound` `rounds` times; the
// blocks stop with the last round. `block` renders one block and says
// whether it sounded. Without `uiRound`, `rounds` is the number of blocks
// after the pause (the undisturbed run).
inline TightRun blocksBesideRounds(const std::function<bool()>& block, long warm, std::chrono::milliseconds pause,
                                   long rounds, const std::function<void(long round)>& uiRound) {
    TightRun r;
    r.sounded.reserve(size_t(warm) + (1u << 20));
    std::atomic<bool> go{false}, done{false};
    std::thread audio([&] {
        for (long i = 0; i < warm; ++i)
            r.sounded.push_back(block() ? 1 : 0);
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
        go = true;
        for (long i = 0; uiRound ? !done.load() : i < rounds; ++i)
            if (r.sounded.size() < r.sounded.capacity())
                r.sounded.push_back(block() ? 1 : 0);
            else
                block();
    });
    if (uiRound) {
        while (!go.load())
            std::this_thread::yield();
        for (; r.rounds < rounds; ++r.rounds)
            uiRound(r.rounds);
        done = true;
    }
    audio.join();
    return r;
}

}  // namespace tvk3::test
