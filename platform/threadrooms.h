// Room for the bytes a plug-in hands to its host (a state chunk), one per
// calling thread: what a thread got stays valid and unchanged until that same
// thread asks this instance again, whatever other threads ask meanwhile and
// however many they are (a host may save on its UI thread and, from inside
// their blocks, on the threads of its audio pool).
//
// A room belongs to one thread, named by a key no other thread of the process
// ever had (its system id and the order it first asked in), and only that
// thread writes it. Rooms are added as threads come, never taken from a
// living thread; a room whose thread has ended is given to a newcomer or
// kept as a spare, so a host that saves from a new thread each time reuses
// the same few rooms. Whether a thread has ended is asked of the system, so
// only outside blocks. Inside a block, where nothing may be allocated, a
// newcomer takes a spare made up front (reserveSpare, which the UI side calls
// again after each use).
//
// The key lives in static thread-local storage: reading it never allocates,
// also in a module a host loads.
#pragma once

#include "platform/pilock.h"


#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

// The calling thread's key: its order among the threads that asked (high
// half) and its system id (low half, for asking whether it still runs).
inline uint64_t threadRoomKey() {
  static std::atomic<uint32_t> threads{0};
  static thread_local uint32_t order __attribute__((tls_model("initial-exec"))) = 0;
  if (order == 0) {
    do order = threads.fetch_add(1, std::memory_order_relaxed) + 1;
    while (order == 0);
  }
  return (uint64_t(order) << 32) | systemThreadId();
}

template <class Bytes>
class ThreadRooms {
 public:
  class Room {
   public:
    Bytes bytes;

   private:
    friend class ThreadRooms;
    // The owner's key; 0 while the room is a spare.
    std::atomic<uint64_t> owner{0};
    std::atomic<size_t> capacity{0};  // of `bytes`, for other threads to read
    Room* next = nullptr;
  };

  ThreadRooms() = default;
  ThreadRooms(const ThreadRooms&) = delete;
  ThreadRooms& operator=(const ThreadRooms&) = delete;
  ~ThreadRooms() {
    for (Room* r = head_.load(std::memory_order_acquire); r;) {
      Room* next = r->next;
      delete r;
      r = next;
    }
  }

  // Outside blocks: at least `count` spares hold `need` bytes, for threads
  // that first ask from inside a block. Rooms of ended threads become spares
  // before new ones are made.
  void reserveSpare(size_t need, int count) {
    int ready = 0;
    for (Room* r = first(); r; r = r->next)
      if (r->owner.load(std::memory_order_acquire) == 0 && r->capacity.load(std::memory_order_relaxed) >= need)
        ++ready;
    if (ready >= count) return;
    const uint64_t self = threadRoomKey();
    for (Room* r = first(); r && ready < count; r = r->next) {
      uint64_t was = r->owner.load(std::memory_order_acquire);
      if (was == 0 || was == self || !ended(was)) continue;
      // Held by this thread while it is made ready, then a spare.
      if (!r->owner.compare_exchange_strong(was, self, std::memory_order_acq_rel)) continue;
      grow(*r, need);
      r->owner.store(0, std::memory_order_release);
      if (r->capacity.load(std::memory_order_relaxed) >= need) ++ready;
    }
    for (; ready < count; ++ready)
      if (!add(need, 0)) return;
  }

  // The calling thread's room, with at least `need` bytes of capacity, until
  // release(); null only when no memory is left. `inBlock`: asked from inside
  // a block, where the system is not called and a newcomer takes a spare.
  Room* claim(size_t need, bool inBlock) {
    const uint64_t self = threadRoomKey();
    for (Room* r = first(); r; r = r->next)
      if (r->owner.load(std::memory_order_acquire) == self) {
        if (!inBlock) grow(*r, need);
        return r;
      }
    if (!inBlock) {
      // A room whose thread has ended, else a spare of any size.
      for (Room* r = first(); r; r = r->next) {
        uint64_t was = r->owner.load(std::memory_order_acquire);
        if (was != 0 && ended(was) && r->owner.compare_exchange_strong(was, self, std::memory_order_acq_rel)) {
          grow(*r, need);
          return r;
        }
      }
      for (Room* r = first(); r; r = r->next) {
        uint64_t was = 0;
        if (r->owner.load(std::memory_order_relaxed) == 0 &&
            r->owner.compare_exchange_strong(was, self, std::memory_order_acq_rel)) {
          grow(*r, need);
          return r;
        }
      }
      return add(need, self);
    }
    for (Room* r = first(); r; r = r->next) {
      uint64_t was = 0;
      if (r->owner.load(std::memory_order_relaxed) == 0 && r->capacity.load(std::memory_order_relaxed) >= need &&
          r->owner.compare_exchange_strong(was, self, std::memory_order_acq_rel))
        return r;
    }
    // Every spare taken by other newcomers before the UI side made more: the
    // host is answered, which matters more than allocating nothing here.
    return add(need, self);
  }

  // After the caller wrote its room: the bytes are done (a room the caller
  // leaves behind when it ends is taken over after them).
  void release(Room* r) {
    if (r) r->owner.store(r->owner.load(std::memory_order_relaxed), std::memory_order_release);
  }

  // A claimed room, released as it goes out of scope (also when an
  // exception leaves).
  class Held {
   public:
    Held(ThreadRooms& rooms, Room* room) : rooms_(rooms), room_(room) {}
    ~Held() { rooms_.release(room_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    ThreadRooms& rooms_;
    Room* room_;
  };

  // The rooms made so far.
  size_t size() const {
    size_t n = 0;
    for (Room* r = first(); r; r = r->next) ++n;
    return n;
  }

 private:
  Room* first() const { return head_.load(std::memory_order_acquire); }

  // Outside blocks: the thread of `key` has ended (its system id names no
  // thread of this process). A thread that still runs keeps its id, so a
  // room is never taken from it; an id the system gave again to a newer
  // thread keeps the room for as long as that thread runs.
  static bool ended(uint64_t key) { return threadGone(uint32_t(key)); }

  // The owner (or a thread making a spare): room for `need` bytes.
  static void grow(Room& r, size_t need) {
    if (r.bytes.capacity() < need) {
      try {
        r.bytes.reserve(need);
      } catch (const std::bad_alloc&) {
      }
    }
    r.capacity.store(r.bytes.capacity(), std::memory_order_relaxed);
  }

  // A new room for `owner` (0: a spare) holding `need` bytes; null when no
  // memory is left.
  Room* add(size_t need, uint64_t owner) {
    Room* r = new (std::nothrow) Room;
    if (!r) return nullptr;
    grow(*r, need);
    if (r->capacity.load(std::memory_order_relaxed) < need) {
      delete r;
      return nullptr;
    }
    r->owner.store(owner, std::memory_order_relaxed);
    r->next = head_.load(std::memory_order_relaxed);
    while (!head_.compare_exchange_weak(r->next, r, std::memory_order_release, std::memory_order_relaxed)) {
    }
    return r;
  }

  std::atomic<Room*> head_{nullptr};
};
