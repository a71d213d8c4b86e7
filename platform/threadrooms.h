// Room for the bytes a plug-in hands to its host (a state chunk), one per
// calling thread: what a thread got stays valid and unchanged until that same
// thread asks this instance again, whatever other threads ask meanwhile (a
// host may save on its UI thread and, from inside their blocks, on the
// threads of its audio pool).
//
// A room, once a thread took it, is that thread's: no other thread writes it.
// Inside a block, where nothing may be allocated, a thread takes its own room
// or a free one made up front (reserveSpare), never another thread's; outside
// blocks a newcomer takes a free room, and only when all kRooms are taken the
// one asked for longest ago (more threads than rooms: the oldest answer goes
// first). A caller reads what it wrote before it releases the room.
//
// Threads are told apart by std::thread::id. A thread-local slot would also
// tell a new thread from an ended one with the same id, but the first touch
// of a loaded module's thread-local storage allocates, on whatever thread
// touches it first: an audio thread inside its block here.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

template <class Bytes, size_t kRooms = 16>
class ThreadRooms {
 public:
  class Room {
   public:
    Bytes bytes;

   private:
    friend class ThreadRooms;
    std::atomic<std::thread::id> owner{};
    std::atomic<uint64_t> lastUse{0};
    std::atomic<bool> busy{false};
    std::atomic<size_t> capacity{0};  // of `bytes`, for other threads to read
  };

  // Outside blocks: at least `count` rooms no thread owns hold `need` bytes,
  // for threads that first ask from inside a block.
  void reserveSpare(size_t need, int count) {
    int ready = 0;
    for (Room& r : rooms_)
      if (r.owner.load(std::memory_order_acquire) == std::thread::id() &&
          r.capacity.load(std::memory_order_relaxed) >= need)
        ++ready;
    for (Room& r : rooms_) {
      if (ready >= count) return;
      if (r.owner.load(std::memory_order_acquire) != std::thread::id() ||
          r.capacity.load(std::memory_order_relaxed) >= need || !take(r))
        continue;
      if (r.owner.load(std::memory_order_relaxed) == std::thread::id()) {
        try {
          r.bytes.reserve(need);
        } catch (...) {
          release(&r);
          throw;
        }
        r.capacity.store(r.bytes.capacity(), std::memory_order_relaxed);
        ++ready;
      }
      release(&r);
    }
  }

  // The calling thread's room, held until release(): with `mayAllocate` it
  // holds at least `need` bytes of capacity; without, only a room that
  // already does is taken, and never one another thread owns. Null when none
  // can be had.
  Room* claim(size_t need, bool mayAllocate) {
    const std::thread::id self = std::this_thread::get_id();
    const uint64_t tick = clock_.fetch_add(1, std::memory_order_relaxed) + 1;
    for (Room& r : rooms_) {
      if (r.owner.load(std::memory_order_acquire) != self) continue;
      // Only a reclaiming newcomer (outside blocks) competes for it.
      if (take(r)) {
        if (r.owner.load(std::memory_order_relaxed) == self &&
            (mayAllocate || r.capacity.load(std::memory_order_relaxed) >= need))
          return ready(r, self, tick, need, mayAllocate);
        release(&r);
      }
      break;
    }
    for (int attempt = 0; attempt < 4; ++attempt) {
      Room* pick = nullptr;
      int pickRank = 0;
      for (Room& r : rooms_) {
        if (r.busy.load(std::memory_order_relaxed)) continue;
        const bool unowned = r.owner.load(std::memory_order_relaxed) == std::thread::id();
        const bool roomy = r.capacity.load(std::memory_order_relaxed) >= need;
        int rank = 0;
        if (!mayAllocate)
          rank = unowned && roomy ? 1 : 0;
        else if (unowned)
          rank = roomy ? 2 : 3;  // rooms made up front are left to threads inside blocks
        else
          rank = 1;  // all taken: the one asked for longest ago
        if (rank == 0) continue;
        if (rank > pickRank || (rank == pickRank && r.lastUse.load(std::memory_order_relaxed) <
                                                        pick->lastUse.load(std::memory_order_relaxed))) {
          pick = &r;
          pickRank = rank;
        }
      }
      if (!pick) return nullptr;
      if (!take(*pick)) continue;
      // Taken by its owner or made someone's meanwhile: look again.
      if (!mayAllocate && pick->owner.load(std::memory_order_relaxed) != std::thread::id()) {
        release(pick);
        continue;
      }
      return ready(*pick, self, tick, need, mayAllocate);
    }
    return nullptr;
  }
  // The room stays the calling thread's; its bytes are the host's to read.
  void release(Room* r) {
    if (r) r->busy.store(false, std::memory_order_release);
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

 private:
  static bool take(Room& r) {
    bool expected = false;
    return r.busy.compare_exchange_strong(expected, true, std::memory_order_acquire);
  }
  static Room* ready(Room& r, std::thread::id self, uint64_t tick, size_t need, bool mayAllocate) {
    r.owner.store(self, std::memory_order_release);
    r.lastUse.store(tick, std::memory_order_relaxed);
    if (mayAllocate && r.bytes.capacity() < need) {
      try {
        r.bytes.reserve(need);
      } catch (...) {
        r.busy.store(false, std::memory_order_release);
        throw;
      }
    }
    r.capacity.store(r.bytes.capacity(), std::memory_order_relaxed);
    return &r;
  }

  std::array<Room, kRooms> rooms_{};
  std::atomic<uint64_t> clock_{0};
};
