// The rooms a plug-in hands its chunks out of (platform/threadrooms.h) when a
// host asks from a new thread each time: a room whose thread ended is used
// again, outside blocks and, through the spares the UI side tops up, inside
// them, so their number stays that of the threads running at once.
#include "platform/threadrooms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr size_t kNeed = 4096;
constexpr int kSpares = 2;

TEST(ThreadRooms, ThreadsThatEndedLeaveTheirRoomsToNewcomers) {
  ThreadRooms<std::vector<uint8_t>> rooms;
  rooms.reserveSpare(kNeed, kSpares);
  struct Case {
    const char* what;
    bool inBlock;
  };
  for (const Case c : {Case{"outside blocks", false}, Case{"inside blocks", true}}) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 200; ++i) {
      bool answered = false;
      std::thread asker([&] {
        auto* room = rooms.claim(kNeed, c.inBlock);
        if (!room) return;
        room->bytes.assign(kNeed, uint8_t(i));
        rooms.release(room);
        answered = true;
      });
      asker.join();
      EXPECT_TRUE(answered) << "thread " << i;
      // The UI side after a save, or at its next idle call.
      rooms.reserveSpare(kNeed, kSpares);
    }
    // One thread at a time, two spares, and the room of the thread that
    // asked last (its end not yet noticed).
    EXPECT_LE(rooms.size(), size_t(kSpares + 2));
  }
}

}  // namespace
