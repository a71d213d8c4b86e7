// The VST2 plug-in object with a chunk asked for from inside a block while
// the editor renames the project's skin on the UI thread: every chunk holds
// one of the names whole (and, under ThreadSanitizer, nothing races).
#include "vst2_fixture.h"

#include "support/host_phases.h"

#include <atomic>
#include <string>
#include <thread>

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

}  // namespace
}  // namespace tvk3::test
