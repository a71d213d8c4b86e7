// Timing tests whose set-up is left to the machine (a block that meets a
// step, UI rounds that run while blocks do): a trial whose set-up did not
// happen says nothing, so it runs again, a bounded number of times; a test
// that never got its set-up skips with the reason instead of failing.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tvk3::test {

// How many times a trial runs before its test gives up on the set-up.
constexpr int kSetUpTries = 5;

// Runs `trial` (returning std::optional<Result>: empty when its set-up did not
// happen) until it returns a result, `tries` times at most.
template <class Trial>
auto untilSetUp(Trial&& trial, int tries = kSetUpTries) -> decltype(trial()) {
    for (int i = 0; i < tries; ++i)
        if (auto result = trial())
            return result;
    return std::nullopt;
}

// The reasons of the cases that never got their set-up, for one GTEST_SKIP
// at the end of a test whose other cases were judged.
struct MissedSetUps {
    std::string reasons;
    void add(const std::string& what) { reasons += (reasons.empty() ? "" : "; ") + what; }
    bool any() const { return !reasons.empty(); }
};

}  // namespace tvk3::test
