// The built Tvk3NKS.so rendering through the VST2 test host: host notes and
// the sequencer at three sample rates, the sequencer's MIDI out reaching the
// host callback, MIDI data bytes and controllers, and the chunk round trip.
#include "vst2_fixture.h"

#include <chrono>
#include <thread>

#include <algorithm>

namespace tvk3::test {
namespace {

constexpr float kSilence = 1e-4f;

class Vst2Render : public ::testing::TestWithParam<double> {};

TEST_P(Vst2Render, HostNotesSoundInMidiInMode) {
  auto p = loadVst2();
  ASSERT_TRUE(p);
  p->transport().playing = false;
  p->start(GetParam(), 512);
  p->setParameter(26, syncTypeValue(2));
  EXPECT_LT(renderRms(*p, 4096), kSilence);
  p->noteOn(10, 48, 100);
  const double rms = renderRms(*p, int64_t(GetParam() / 2));
  EXPECT_GT(rms, 0.01) << "rate " << GetParam();
  // The plug-in writes every sample (the host filled 1e9 first).
  p->processBlock(512);
  for (int32_t ch = 0; ch < 2; ++ch)
    for (int32_t i = 0; i < 512; ++i) ASSERT_LT(std::abs(p->output(ch)[i]), 10.0f);
}

TEST_P(Vst2Render, SequencerSoundsAndSendsItsNotesToTheHost) {
  auto p = loadVst2();
  ASSERT_TRUE(p);
  p->start(GetParam(), 512);
  p->setParameter(26, syncTypeValue(0));
  const double rms = renderRms(*p, int64_t(GetParam() * 2));
  EXPECT_GT(rms, 0.01) << "rate " << GetParam();
  const auto& midi = p->midiOut();
  ASSERT_FALSE(midi.empty());
  const auto noteOn = std::find_if(midi.begin(), midi.end(), [](const auto& m) { return m.bytes[0] == 0x90; });
  ASSERT_NE(noteOn, midi.end());
  for (const auto& m : midi) {
    EXPECT_TRUE(m.bytes[0] == 0x90 || m.bytes[0] == 0x80);
    EXPECT_LT(m.bytes[1], 128);
    EXPECT_LT(m.bytes[2], 128);
    EXPECT_GE(m.deltaFrames, 0);
    EXPECT_LT(m.deltaFrames, 512);
  }
  // Stopped and silent: nothing more goes out.
  p->transport().playing = false;
  renderRms(*p, 8192);
  p->clearMidiOut();
  renderRms(*p, 8192);
  EXPECT_TRUE(p->midiOut().empty());
}

TEST_P(Vst2Render, ArpKeyStartsTheInternalSequencer) {
  auto p = loadVst2();
  ASSERT_TRUE(p);
  p->transport().playing = false;
  p->start(GetParam(), 512);
  p->setParameter(26, syncTypeValue(3));
  EXPECT_LT(renderRms(*p, 4096), kSilence);
  p->noteOn(0, 60, 100);
  EXPECT_GT(renderRms(*p, int64_t(GetParam())), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Rates, Vst2Render, ::testing::Values(44100.0, 48000.0, 96000.0));

TEST(Vst2Midi, MidiOutTransposeFollowsTranspos) {
  auto p = loadVst2();
  ASSERT_TRUE(p);
  p->start(44100, 512);
  renderRms(*p, 44100);
  std::vector<int> plain;
  for (const auto& m : p->midiOut())
    if (m.bytes[0] == 0x90) plain.push_back(m.bytes[1]);
  ASSERT_FALSE(plain.empty());

  auto q = loadVst2();
  ASSERT_TRUE(q);
  q->setParameter(36, 0.75f);  // +12
  q->start(44100, 512);
  renderRms(*q, 44100);
  std::vector<int> up;
  for (const auto& m : q->midiOut())
    if (m.bytes[0] == 0x90) up.push_back(m.bytes[1]);
  ASSERT_EQ(up.size(), plain.size());
  for (size_t i = 0; i < up.size(); ++i) EXPECT_EQ(up[i], std::min(plain[i] + 12, 127));
}

TEST(Vst2Midi, DataBytesAreMaskedAndControllersFollowTheAssignSwitch) {
  auto p = loadVst2();
  ASSERT_TRUE(p);
  p->transport().playing = false;
  p->start(44100, 512);
  p->setParameter(26, syncTypeValue(2));
  // A note whose data bytes carry the high bit is note 48 at velocity 100.
  p->queueMidi(0, 0x91, 48 | 0x80, 100 | 0x80);
  EXPECT_GT(renderRms(*p, 22050), 0.01);

  // Controllers do nothing while "CCAssign" is off.
  p->setParameter(0, 0.5f);
  p->queueMidi(0, 0xB0, 7, 127);
  p->processBlock(512);
  EXPECT_FLOAT_EQ(p->getParameter(0), 0.5f);
  EXPECT_TRUE(p->automations().empty());

  p->setParameter(40, 1.0f);
  p->queueMidi(0, 0xB0, 7, 127);
  p->queueMidi(0, 0xB0, 74, 0);   // not in the map
  p->queueMidi(0, 0xB0, 20 | 0x80, 0);  // masked: controller 20, "Tuning"
  p->processBlock(512);
  EXPECT_FLOAT_EQ(p->getParameter(0), 1.0f);
  EXPECT_FLOAT_EQ(p->getParameter(2), 0.0f);
  // The host learns them from the UI side: the idle calls' timer.
  EXPECT_TRUE(p->automations().empty());
  for (int i = 0; i < 200 && p->automations().size() < 2u; ++i) {
    p->dispatch(vst2::effIdle);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(p->automations().size(), 2u);
  EXPECT_EQ(p->automations()[0], std::make_pair(0, 1.0f));
  EXPECT_EQ(p->automations()[1], std::make_pair(2, 0.0f));
}

TEST(Vst2Midi, NotesPlayOnlyInTheBlockThatBroughtThem) {
  // A host that sends no event list for a block: last block's notes are spent.
  auto p = loadVst2();
  ASSERT_TRUE(p);
  p->transport().playing = false;
  p->start(44100, 512);
  p->setParameter(26, syncTypeValue(2));
  p->noteOn(0, 48, 100);
  p->noteOff(256, 48);
  p->processBlock(512);
  p->effect()->processReplacing(p->effect(), nullptr, nullptr, 0);
  for (int i = 0; i < 40; ++i) {
    float l[512], r[512];
    float* out[2] = {l, r};
    p->effect()->processReplacing(p->effect(), nullptr, out, 512);
  }
  float l[512], r[512];
  float* out[2] = {l, r};
  p->effect()->processReplacing(p->effect(), nullptr, out, 512);
  for (int i = 0; i < 512; ++i) ASSERT_LT(std::abs(l[i]), kSilence) << i;
}

TEST(Vst2Midi, BlocksWithoutTimeInfoKeepThePreviousTransport) {
  HostOptions noTime;
  noTime.answerTime = false;
  auto p = loadVst2(noTime);
  ASSERT_TRUE(p);
  p->start(48000, 256);
  p->setParameter(26, syncTypeValue(2));
  p->noteOn(0, 50, 90);
  EXPECT_GT(renderRms(*p, 24000), 0.01);
}

TEST(Vst2Chunk, SavedChunkGivesTheSameRenderInANewInstance) {
  auto a = loadVst2();
  ASSERT_TRUE(a);
  a->setParameter(3, 0.6f);
  a->setParameter(4, 0.3f);
  a->setParameter(22, 1.0f);
  a->setParameter(23, 3.0f / 7.0f);
  a->setParameter(45, 5.0f / 31.0f);
  a->setParameter(15, 1.0f);
  const std::vector<uint8_t> chunk = a->getChunk();
  ASSERT_FALSE(chunk.empty());
  EXPECT_EQ(a->getChunk(true), chunk);  // bank and program chunks are the same

  auto b = loadVst2();
  ASSERT_TRUE(b);
  ASSERT_EQ(b->setChunk(chunk), 1);
  // The original takes its own chunk back as well, so that both start from a
  // loaded state (a value set live starts its smoothing elsewhere).
  ASSERT_EQ(a->setChunk(chunk), 1);
  EXPECT_EQ(b->getChunk(), chunk);
  for (int32_t id = 0; id < 136; ++id) EXPECT_EQ(b->getParameter(id), a->getParameter(id)) << id;

  a->start(44100, 512);
  b->start(44100, 512);
  std::vector<float> ra, rb;
  a->render(44100, [&](const float* l, const float* r, int32_t n) {
    ra.insert(ra.end(), l, l + n);
    ra.insert(ra.end(), r, r + n);
  });
  b->render(44100, [&](const float* l, const float* r, int32_t n) {
    rb.insert(rb.end(), l, l + n);
    rb.insert(rb.end(), r, r + n);
  });
  ASSERT_EQ(ra.size(), rb.size());
  double energy = 0;
  for (size_t i = 0; i < ra.size(); ++i) {
    ASSERT_FLOAT_EQ(ra[i], rb[i]) << i;
    energy += double(ra[i]) * ra[i];
  }
  EXPECT_GT(energy, 1.0);
}

TEST(Vst2Chunk, ChunkStaysValidUntilTheNextGetChunkAndBadChunksAreRefused) {
  auto p = loadVst2();
  ASSERT_TRUE(p);
  void* first = nullptr;
  const intptr_t size = p->dispatch(vst2::effGetChunk, 0, 0, &first);
  ASSERT_GT(size, 0);
  const std::vector<uint8_t> copy(static_cast<uint8_t*>(first), static_cast<uint8_t*>(first) + size);
  // Other calls in between leave the bytes alone.
  p->setParameter(3, 0.9f);
  p->start(44100, 256);
  p->processBlock(256);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(first), static_cast<uint8_t*>(first) + size), copy);

  EXPECT_EQ(p->dispatch(vst2::effGetChunk, 0, 0, nullptr), 0);
  std::vector<uint8_t> garbage(64, 0xAB);
  EXPECT_EQ(p->setChunk(garbage), 0);
  EXPECT_EQ(p->dispatch(vst2::effSetChunk, 0, 0, garbage.data()), 0);
  EXPECT_EQ(p->dispatch(vst2::effSetChunk, 0, -5, garbage.data()), 0);
  EXPECT_FLOAT_EQ(p->getParameter(3), 0.9f);
}

}  // namespace
}  // namespace tvk3::test
