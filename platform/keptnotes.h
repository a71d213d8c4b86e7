// The notes of blocks that did not play, kept as the state they leave rather
// than as the events themselves: for a monophonic instrument with a note
// stack (the most recent key held sounds; releasing it falls back to the
// one pressed before), what matters of a run of notes is which keys are
// still held, in which order they were pressed and with which velocity, and
// which keys were released. Notes that began and ended meanwhile are gone;
// a key pressed meanwhile and still held is pressed again when the state is
// replayed (a key the instrument held before and nothing touched stays as
// it is); a key released is released again (a no-op for a key the
// instrument does not hold). Keys below `selectKeysBelow` choose something (Tvk3: a pattern)
// rather than play: the last of them pressed is pressed and released again
// when it is no longer held, so that its choice stands.
//
// Fixed arrays, no allocation, no lock: for the audio thread. Any number of
// events folds into the same kilobyte.
//
// A replay makes at most one note-on per sample offset: the held keys in
// press order at offsets 0, 1, 2, ... (the most recent last, so that it is
// the one sounding), then the choosing key's press and release, then the
// releases, at the last offset used. Held keys beyond kMaxReplayedKeys, or
// beyond the frames the replay has, are left out, the oldest first: such a
// key does not sound again, and its later release finds nothing to end.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

class KeptNotes {
 public:
  static constexpr int32_t kKeys = 128;
  // The most held keys a replay presses again: the most recent ones.
  static constexpr int32_t kMaxReplayedKeys = 32;
  // The most events one replay makes: the held keys, the choosing key's
  // press and release, a release per key.
  static constexpr int32_t kMaxReplayEvents = kMaxReplayedKeys + 2 + kKeys;

  explicit KeptNotes(int32_t selectKeysBelow = 0) : selectKeysBelow_(selectKeysBelow) {}

  // One note from the host, in order; velocity 0..127 (whether a note-on
  // of velocity 0 is a release is the caller's call). Keys outside 0..127
  // are ignored.
  void noteOn(int32_t key, int32_t velocity) {
    if (key < 0 || key >= kKeys) return;
    release(key);
    order_[size_t(key)] = ++held_;
    velocity_[size_t(key)] = uint8_t(std::clamp(velocity, int32_t(0), int32_t(127)));
    released_[size_t(key)] = 0;
    if (key < selectKeysBelow_) {
      selectKey_ = key;
      selectVelocity_ = velocity_[size_t(key)];
    }
    any_ = true;
  }
  void noteOff(int32_t key, int32_t velocity) {
    if (key < 0 || key >= kKeys) return;
    release(key);
    released_[size_t(key)] = 1;
    offVelocity_[size_t(key)] = uint8_t(std::clamp(velocity, int32_t(0), int32_t(127)));
    any_ = true;
  }

  bool empty() const { return !any_; }
  int32_t heldCount() const { return held_; }
  // Whether `key` is held in the kept state.
  bool held(int32_t key) const { return key >= 0 && key < kKeys && order_[size_t(key)] != 0; }

  void clear() {
    if (!any_) return;
    order_.fill(0);
    released_.fill(0);
    held_ = 0;
    selectKey_ = -1;
    any_ = false;
  }

  // The kept state as events in a block of `frames` samples (at least 1),
  // then cleared: on(key, velocity, offset) and off(key, velocity, offset),
  // offsets non-decreasing. The number of note-ons made.
  template <class On, class Off>
  int32_t replay(int32_t frames, On&& on, Off&& off) {
    if (!any_) return 0;
    frames = std::max(frames, int32_t(1));
    const bool select = selectKey_ >= 0 && order_[size_t(selectKey_)] == 0;
    // The choosing key takes an offset of its own after the held keys, but
    // never the place of the most recent held key.
    const int32_t room = std::max(frames - (select ? 1 : 0), int32_t(1));
    const int32_t keys = std::min({held_, kMaxReplayedKeys, room});
    std::array<uint8_t, kKeys> byRank{};
    for (int32_t k = 0; k < kKeys; ++k)
      if (order_[size_t(k)] != 0) byRank[size_t(order_[size_t(k)] - 1)] = uint8_t(k);
    int32_t offset = 0;  // the next note-on's
    int32_t last = 0;    // the last event's
    int32_t ons = 0;
    for (int32_t rank = held_ - keys; rank < held_; ++rank) {
      const int32_t key = byRank[size_t(rank)];
      on(key, int32_t(velocity_[size_t(key)]), offset);
      last = offset++;
      ++ons;
    }
    const bool selected = select && offset < frames;
    if (selected) {
      on(selectKey_, int32_t(selectVelocity_), offset);
      off(selectKey_, 0, offset);
      last = offset;
      ++ons;
    }
    for (int32_t k = 0; k < kKeys; ++k)
      if (released_[size_t(k)] && !(selected && k == selectKey_)) off(k, int32_t(offVelocity_[size_t(k)]), last);
    clear();
    return ons;
  }

 private:
  // The key leaves the stack; the keys pressed after it move down a place.
  void release(int32_t key) {
    const int32_t o = order_[size_t(key)];
    if (o == 0) return;
    order_[size_t(key)] = 0;
    for (int32_t& other : order_)
      if (other > o) --other;
    --held_;
  }

  int32_t selectKeysBelow_ = 0;
  std::array<int32_t, kKeys> order_{};  // press rank among the held keys, 1 the oldest; 0 up
  std::array<uint8_t, kKeys> velocity_{};
  std::array<uint8_t, kKeys> offVelocity_{};
  std::array<uint8_t, kKeys> released_{};  // the key's last event was its release
  int32_t held_ = 0;
  int32_t selectKey_ = -1;
  uint8_t selectVelocity_ = 0;
  bool any_ = false;
};
