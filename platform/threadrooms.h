// Room for the bytes a plug-in hands to its host (a state chunk), one per
// calling thread: what a thread got stays valid and unchanged until that same
// thread asks again, whatever other threads ask meanwhile (a host may save on
// its UI thread and, between blocks, on its audio thread).
//
// kRooms rooms; a thread keeps its room while it asks now and then. A newcomer
// takes a room no thread uses yet, else the one used longest ago (with more
// threads asking than rooms, the oldest answer goes first). Inside a block,
// where nothing may be allocated, a thread takes only a room already big
// enough: one made up front (reserveSpare) or used before.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

template <class Bytes, size_t kRooms = 8>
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

  // Before the room is handed out inside a block: one room with `need` bytes.
  void reserveSpare(size_t need) {
    Room& r = rooms_[0];
    bool expected = false;
    if (!r.busy.compare_exchange_strong(expected, true, std::memory_order_acquire)) return;
    if (r.bytes.capacity() < need) r.bytes.reserve(need);
    r.capacity.store(r.bytes.capacity(), std::memory_order_relaxed);
    r.busy.store(false, std::memory_order_release);
  }

  // The calling thread's room, its own until release(); with `mayAllocate`
  // it holds at least `need` bytes of capacity. Without, only a room that
  // already does is taken. Null when none can be had.
  Room* claim(size_t need, bool mayAllocate) {
    const std::thread::id self = std::this_thread::get_id();
    const uint64_t tick = clock_.fetch_add(1, std::memory_order_relaxed) + 1;
    auto fits = [&](const Room& r) { return mayAllocate || r.capacity.load(std::memory_order_relaxed) >= need; };
    for (Room& r : rooms_) {
      if (r.owner.load(std::memory_order_acquire) != self) continue;
      if (fits(r) && take(r)) {
        if (r.owner.load(std::memory_order_relaxed) == self) return ready(r, self, tick, need, mayAllocate);
        release(&r);
      }
      break;
    }
    for (int attempt = 0; attempt < 4; ++attempt) {
      Room* pick = nullptr;
      int pickRank = 0;
      for (Room& r : rooms_) {
        if (r.busy.load(std::memory_order_relaxed) || !fits(r)) continue;
        const bool unused = r.owner.load(std::memory_order_relaxed) == std::thread::id();
        const bool roomy = r.capacity.load(std::memory_order_relaxed) >= need;
        // A thread that may allocate leaves rooms made up front to those
        // inside a block.
        const int rank = unused ? (mayAllocate != roomy ? 3 : 2) : 1;
        if (rank > pickRank || (rank == pickRank && pick && r.lastUse.load(std::memory_order_relaxed) <
                                                              pick->lastUse.load(std::memory_order_relaxed))) {
          pick = &r;
          pickRank = rank;
        }
      }
      if (!pick) return nullptr;
      if (take(*pick)) return ready(*pick, self, tick, need, mayAllocate);
    }
    return nullptr;
  }
  void release(Room* r) {
    if (r) r->busy.store(false, std::memory_order_release);
  }

 private:
  static bool take(Room& r) {
    bool expected = false;
    return r.busy.compare_exchange_strong(expected, true, std::memory_order_acquire);
  }
  static Room* ready(Room& r, std::thread::id self, uint64_t tick, size_t need, bool mayAllocate) {
    r.owner.store(self, std::memory_order_release);
    r.lastUse.store(tick, std::memory_order_relaxed);
    if (mayAllocate && r.bytes.capacity() < need) r.bytes.reserve(need);
    r.capacity.store(r.bytes.capacity(), std::memory_order_relaxed);
    return &r;
  }

  std::array<Room, kRooms> rooms_{};
  std::atomic<uint64_t> clock_{0};
};
