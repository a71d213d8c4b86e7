// The VST2 plug-in object with a chunk asked for from inside a block (and on
// many threads) while the editor renames the project's skin on the UI
// thread: every chunk holds one of the names whole (and, under
// ThreadSanitizer, nothing races).
#include "vst2_fixture.h"

#include "support/host_phases.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace tvk3::test {
namespace {

// The chunk ends with the skin name: its length in one byte, then the name.
bool endsWithName(const std::vector<uint8_t>& chunk, const std::string& name) {
  if (chunk.size() < name.size() + 1) return false;
  const size_t at = chunk.size() - name.size();
  return chunk[at - 1] == name.size() && std::string(chunk.begin() + long(at), chunk.end()) == name;
}

TEST(Vst2Races, ChunkInsideABlockWhileTheEditorRenamesTheSkin) {
  auto p = createInProcess();
  ASSERT_TRUE(p);
  p->start(44100, 256);
  Tarvex& t = objectOf(*p);
  const std::string names[] = {"Dim", std::string(100, 'x') + "Nocturnel"};
  auto rename = [&](const std::string& name) {
    t.handleEditorMessage(Tarvex::kBinaryMessage, int64_t(name.size()), name.data(), "setskinname", 0.0f);
  };
  rename(names[0]);
  std::atomic<bool> armed{false};
  int chunks = 0, torn = 0;
  p->onGetTime = [&] {
    if (!armed.exchange(false)) return;
    const std::vector<uint8_t> chunk = p->getChunk();
    ++chunks;
    if (!endsWithName(chunk, names[0]) && !endsWithName(chunk, names[1])) ++torn;
  };
  std::atomic<bool> done{false};
  std::thread editor([&] {
    for (long i = 0; !done.load(); ++i) rename(names[size_t(i % 2)]);
  });
  for (int i = 0; i < 400; ++i) {
    armed = true;
    p->processBlock(256);
  }
  done = true;
  editor.join();
  p->onGetTime = nullptr;
  EXPECT_EQ(chunks, 400);
  EXPECT_EQ(torn, 0) << "chunks whose skin name was neither name";
}

// The same with twenty threads of the host saving over and over besides
// the block's thread: every chunk holds one of the names whole and keeps its
// bytes until its thread asks again (a chunk rewritten under its reader
// shows the name's bytes zeroed for a moment: an empty skin name).
TEST(Vst2Races, ChunksOfManyThreadsWhileTheEditorRenamesTheSkin) {
  auto p = createInProcess();
  ASSERT_TRUE(p);
  p->start(44100, 256);
  Tarvex& t = objectOf(*p);
  const std::string names[] = {"Dim", std::string(100, 'x') + "Nocturnel"};
  auto rename = [&](const std::string& name) {
    t.handleEditorMessage(Tarvex::kBinaryMessage, int64_t(name.size()), name.data(), "setskinname", 0.0f);
  };
  rename(names[0]);
  auto whole = [&](const uint8_t* data, int32_t size) {
    const std::vector<uint8_t> chunk(data, data + std::max(size, 0));
    return endsWithName(chunk, names[0]) || endsWithName(chunk, names[1]);
  };
  std::atomic<long> torn{0}, changed{0}, empty{0};
  // Asks for a chunk after checking the one this thread got before.
  struct Held {
    void* data = nullptr;
    int32_t size = 0;
    std::vector<uint8_t> copy;
  };
  auto askAgain = [&](Held& h) {
    if (h.size > 0 && std::memcmp(h.copy.data(), h.data, size_t(h.size)) != 0) changed.fetch_add(1);
    h.size = int32_t(p->dispatch(vst2::effGetChunk, 0, 0, &h.data));
    if (h.size <= 0 || !h.data) {
      empty.fetch_add(1);
      h.size = 0;
      return;
    }
    h.copy.assign(static_cast<uint8_t*>(h.data), static_cast<uint8_t*>(h.data) + h.size);
    if (!whole(h.copy.data(), h.size)) torn.fetch_add(1);
  };
  std::atomic<bool> done{false};
  std::thread editor([&] {
    for (long i = 0; !done.load(); ++i) rename(names[size_t(i % 2)]);
  });
  std::vector<std::thread> savers;
  for (int i = 0; i < 20; ++i)
    savers.emplace_back([&] {
      Held h;
      for (int k = 0; k < 40; ++k) {
        askAgain(h);
        std::this_thread::yield();
      }
    });
  Held block;
  p->onGetTime = [&] { askAgain(block); };
  for (int i = 0; i < 400; ++i) p->processBlock(256);
  p->onGetTime = nullptr;
  for (std::thread& s : savers) s.join();
  done = true;
  editor.join();
  EXPECT_EQ(empty.load(), 0);
  EXPECT_EQ(torn.load(), 0) << "chunks whose skin name was neither name";
  EXPECT_EQ(changed.load(), 0) << "chunks rewritten before their thread asked again";
}

}  // namespace
}  // namespace tvk3::test
