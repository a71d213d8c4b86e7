// The processor's state calls over streams that take less than asked.
#include "state_support.h"

#include "platform/vst3/streams.h"
#include "plugin/processor.h"

namespace tvk3::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Takes at most `perCall` bytes per write and `total` bytes in all; a write
// that can take nothing fails with `refusal`.
class StingyStream : public MemoryStream {
 public:
  StingyStream(int32 perCall, int32 total, tresult refusal) : perCall_(perCall), left_(total), refusal_(refusal) {}
  tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* written) override {
    const int32 n = std::min({numBytes, perCall_, left_});
    if (written) *written = 0;
    if (n <= 0) return refusal_;
    left_ -= n;
    return MemoryStream::write(buffer, n, written);
  }

 private:
  int32 perCall_, left_;
  tresult refusal_;
};

TEST_F(StateTest, GetStateReportsAChunkTheStreamDidNotTakeWhole) {
  IPtr<Tarvex> p = owned(new Tarvex());
  const int32 size = int32(kFreshChunkBytes);
  {
    auto s = owned(new StingyStream(4096, size, kResultOk));  // short writes that add up
    EXPECT_EQ(p->getState(s), kResultOk);
    EXPECT_EQ(s->getSize(), size);
    EXPECT_EQ(std::vector<uint8_t>(s->getData(), s->getData() + size), chunkOf(*p->getEngine()));
  }
  for (tresult refusal : {kResultOk, kResultFalse}) {
    auto s = owned(new StingyStream(size, size - 10, refusal));
    EXPECT_EQ(p->getState(s), kResultFalse);
  }
  EXPECT_EQ(p->getState(nullptr), kResultFalse);
}

}  // namespace
}  // namespace tvk3::test
