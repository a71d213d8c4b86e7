// The state chunk: layout of what a fresh engine writes, round trips, the
// rules of the reader (counts, skin name, parameter passes, unsafe values) and
// refusal without change for damaged chunks.
#include "state_support.h"

#include "files/patternfile.h"

#include <cmath>
#include <limits>

namespace tvk3::test {
namespace {

using fuzz::engineFingerprint;

// Tests the engine's state chunk through getChunk and setChunk, where setChunk returns 1 for an
// accepted chunk and 0 for a refused one. The chunk is a 32-bit version 1 and a parameter count,
// with that many floats from byte 8. A pattern count at byte 552 is followed by pattern blocks in
// the pattern file layout. Then come a live lane count with 15 records of 275 bytes, and a skin
// name after its length byte. Tests build chunks from a source engine, patch fields at offsets
// derived from this layout, load them into a second engine and compare engineFingerprint to show
// that a refusal changed nothing.
TEST_F(StateTest, FreshEngineWritesTheDocumentedLayout) {
  auto e = engine();
  const std::vector<uint8_t> c = chunkOf(*e);
  ASSERT_EQ(c.size(), kFreshChunkBytes);
  // Version 1, then 0x88 = 136 parameters, whose floats fill bytes 8..551.
  const uint8_t head[] = {0x01, 0, 0, 0, 0x88, 0, 0, 0};
  EXPECT_EQ(std::memcmp(c.data(), head, sizeof head), 0);
  // At byte 552 comes the pattern count 32 (0x20), then the first block's header at 556 with its
  // step count 16.
  const uint8_t patterns[] = {0x20, 0, 0, 0, 't', 'v', 'k', '3', 'p', 'a', 't', 't', 0x01, 0x10};
  EXPECT_EQ(std::memcmp(c.data() + 552, patterns, sizeof patterns), 0);
  EXPECT_EQ(getF32(c, 8 + 4 * 0), 1.0f);     // Volume
  EXPECT_EQ(getF32(c, 8 + 4 * 32), 0.06f);   // host tempo 120 / 2000
  int32_t lanes;
  // The live lane count sits before 15 lane records and the one-byte length of the empty skin
  // name.
  std::memcpy(&lanes, &c[kLiveLanesOffset], 4);
  EXPECT_EQ(lanes, 15);
  EXPECT_EQ(c.back(), 0);  // empty skin name

  // A chunk is accepted by the engine that wrote it and changes nothing.
  const std::vector<uint8_t> again = c;
  // A chunk read back after loading gives the same bytes.
  EXPECT_EQ(load(*e, again), 1);
  EXPECT_EQ(chunkOf(*e), c);
}

TEST_F(StateTest, RoundTripKeepsBankLanesParametersAndSkin) {
  auto a = engine();
  Pattern* p = a->bank->getPattern(0);
  p->setNote(40, 3);
  p->setSlide(1, 3);
  p->steps[3].fineTune = 0.25;
  a->installPattern(7, std::make_unique<Pattern>(5));
  a->bank->getPattern(7)->name = "seven";
  AutomationLane& lane = a->patternLanes[0].lanes[6];  // Accent
  lane.points[5].value = 0.8;
  lane.empty = 0;
  lane.active = 1;
  lane.setSpeed(0.5);
  a->liveLanes.lanes[4].points[31].value = 0.125;
  a->liveLanes.lanes[4].interpolate = 1;
  a->setParameter(3, 0.8, false);   // per pattern
  a->setParameter(35, 0.7, false);  // global
  a->skinName = "Nocturnel";
  const std::vector<uint8_t> saved = chunkOf(*a);

  auto b = engine();
  b->recordAutomation = 1;
  ASSERT_EQ(load(*b, saved), 1);
  const std::vector<uint8_t> again = chunkOf(*b);
  ASSERT_EQ(again.size(), saved.size());
  // A byte-exact match shows every written field is read back into the same place; the first
  // differing offset is printed if not.
  const auto diff = std::mismatch(again.begin(), again.end(), saved.begin());
  EXPECT_EQ(diff.first, again.end()) << "first difference at byte " << (diff.first - again.begin());

  const Pattern* q = b->bank->getPattern(0);
  EXPECT_EQ(q->steps[3].note, 40);
  EXPECT_EQ(q->steps[3].lastNote, 40);
  EXPECT_EQ(q->steps[3].slide, 1);
  EXPECT_EQ(q->steps[3].fineTune, 0.25);
  EXPECT_EQ(q->name, "pattern 1");
  EXPECT_EQ(b->bank->getPattern(7)->length, 5);
  EXPECT_EQ(b->bank->getPattern(7)->name, "seven");
  const AutomationLane& l = b->patternLanes[0].lanes[6];
  EXPECT_EQ(l.points[5].value, 0.8);
  EXPECT_EQ(l.active, 1);
  EXPECT_EQ(l.empty, 0);
  EXPECT_EQ(l.speed, 0.5);
  EXPECT_EQ(b->liveLanes.lanes[4].points[31].value, 0.125);
  EXPECT_EQ(b->liveLanes.lanes[4].interpolate, 1);
  // Lanes loaded from a chunk are marked justLoaded, unlike lanes loaded from a pattern file.
  EXPECT_EQ(b->liveLanes.lanes[4].justLoaded, 1);
  EXPECT_EQ(b->params[3], 0.8f);
  EXPECT_EQ(b->patternParams[0][3], 0.8f);
  EXPECT_EQ(b->params[35], 0.7f);
  EXPECT_EQ(b->skinName, "Nocturnel");
  // The differing skin name raises skinNameChanged, and the load also raises syncParamDue.
  EXPECT_EQ(b->skinNameChanged.load(), 1);
  EXPECT_EQ(b->syncParamDue.load(), 1);
  EXPECT_EQ(b->recordAutomation.load(), 1);  // given back after the load
}

TEST_F(StateTest, HostStateIsWrittenButNeverLoaded) {
  auto a = engine();
  a->internalPlaying = 1;
  a->setParameter(33, 0.7, false);
  const std::vector<uint8_t> c = chunkOf(*a);
  // internalPlaying is set, yet parameter 30 is written as 0; 31 reads 1 and 32 the tempo 0.06.
  EXPECT_EQ(getF32(c, 8 + 4 * 30), 0.0f);
  EXPECT_EQ(getF32(c, 8 + 4 * 31), 1.0f);
  EXPECT_EQ(getF32(c, 8 + 4 * 32), 0.06f);

  auto b = engine();
  b->setParameter(40, 0.25, false);
  b->setParameter(33, 0.3, false);
  std::vector<uint8_t> other = c;
  // Parameters 40 and 29 are changed in the chunk, and 33 differs from the loading engine's 0.3.
  // After the load all three keep the loading engine's values, and internalPlaying stays 0.
  putF32(other, 8 + 4 * 40, 0.9f);
  putF32(other, 8 + 4 * 29, 0.5f);
  ASSERT_EQ(load(*b, other), 1);
  EXPECT_EQ(b->params[29], 0.0f);
  EXPECT_EQ(b->params[33], 0.3f);
  EXPECT_EQ(b->params[40], 0.25f);
  EXPECT_EQ(b->internalPlaying, 0);
}

TEST_F(StateTest, MalformedChunksAreRefusedWithoutAnyChange) {
  auto source = engine();
  source->bank->getPattern(0)->setNote(60, 0);
  source->setParameter(19, 0.9, false);
  source->skinName = "Other";
  const std::vector<uint8_t> good = chunkOf(*source);

  auto e = engine();
  e->recordNotes = 1;
  e->recordAutomation = 1;
  const std::vector<uint8_t> before = engineFingerprint(*e);

  // Offsets inside the first block: the parameter count after the header and 16 steps, the lane
  // count after 136 floats, and the name length byte after 15 lane records.
  const size_t block = kFirstBlockOffset, params = block + 10 + 27 * 16;
  const size_t lanes = params + 4 + 4 * 136, name = lanes + 4 + 15 * kLaneRecordBytes;
  const size_t live = kLiveLanesOffset + 4;  // first live lane record
  // A case writes one byte when byte is set, else a 32-bit value. Inside a lane record the point
  // count sits at offset 15, and a record holds 32 points (19 + 32 * 8 = 275 bytes), so 33 is too
  // many. Step count 0xff and name length 0x80 are negative read as signed bytes. The skin length
  // 10 claims more bytes than the 5 that remain.
  struct Case {
    const char* what;
    size_t at;
    int32_t value;
    bool byte;
  } cases[] = {
      {"parameter count 0", 4, 0, false},
      {"parameter count 137", 4, 137, false},
      {"pattern count 33", 552, 33, false},
      {"pattern count -1", 552, -1, false},
      {"magic", block + 3, 'x', true},
      {"step count 0", block + 9, 0, true},
      {"step count 65", block + 9, 65, true},
      {"step count -1", block + 9, 0xff, true},
      {"block parameter count 137", params, 137, false},
      {"block parameter count -1", params, -1, false},
      {"block lane count 16", lanes, 16, false},
      {"block lane count -1", lanes, -1, false},
      {"block lane point count 33", lanes + 4 + 15, 33, false},
      {"block lane point count -1", lanes + 4 + 15, -1, false},
      {"block name length negative", name, 0x80, true},
      {"live lane count 0", kLiveLanesOffset, 0, false},
      {"live lane count 16", kLiveLanesOffset, 16, false},
      {"live lane point count 33", live + 15, 33, false},
      {"live lane point count -2", live + 15, -2, false},
      {"skin name past the end", good.size() - 6, 10, true},  // "Other" has 5 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    if (c.byte)
      bad[c.at] = uint8_t(c.value);
    else
      putI32(bad, c.at, c.value);
    // Every case is refused with 0, and the fingerprint taken before the loop still matches.
    EXPECT_EQ(load(*e, bad), 0);
    EXPECT_EQ(engineFingerprint(*e), before);
  }
  // A zero size, a null pointer and a negative size are refused as well.
  EXPECT_EQ(e->setChunk(good.data(), 0), 0);
  EXPECT_EQ(e->setChunk(nullptr, 100), 0);
  EXPECT_EQ(e->setChunk(good.data(), -5), 0);
  EXPECT_EQ(engineFingerprint(*e), before);
}

TEST_F(StateTest, APatternCountOfTwoReplacesSlotsZeroAndOne) {
  auto source = engine();
  for (int i = 0; i < 3; ++i) source->installPattern(i, std::make_unique<Pattern>(4 + i));
  // Two blocks for slots 0 and 1 with lengths 4 and 5, all 136 parameters and the live lanes, and
  // no skin name.
  const std::vector<uint8_t> c = chunkWith(*source, 136, 2);

  auto e = engine();
  const Pattern* third = e->bank->getPattern(2);
  ASSERT_EQ(load(*e, c), 1);
  EXPECT_EQ(e->bank->getPattern(0)->length, 4);
  EXPECT_EQ(e->bank->getPattern(1)->length, 5);
  // Slot 2 holds the same object as before the load, so slots past the pattern count are
  // untouched.
  EXPECT_EQ(e->bank->getPattern(2), third);
  EXPECT_EQ(e->bank->changed.load(), 1);

  // No pattern blocks at all is a valid chunk too.
  EXPECT_EQ(load(*e, chunkWith(*source, 136, 0)), 1);
  // Slot 0 keeps length 4 from the first load, since no block replaced it.
  EXPECT_EQ(e->bank->getPattern(0)->length, 4);
}

TEST_F(StateTest, SkinNameRules) {
  auto source = engine();
  std::vector<uint8_t> base = chunkOf(*source);
  base.pop_back();  // the chunk may end right after the live lanes
  // expected is the name after the load, and flag says whether skinNameChanged is raised. A
  // missing or zero-length name, the same name, a length over 127, and names with a slash,
  // backslash or ".." all keep "Current" and leave the flag down. A zero byte ends the name early,
  // giving "Ab".
  struct Case {
    const char* what;
    std::vector<uint8_t> tail;
    std::string expected;
    bool flag;
  } cases[] = {
      {"missing", {}, "Current", false},
      {"length 0", {0}, "Current", false},
      {"same name", {7, 'C', 'u', 'r', 'r', 'e', 'n', 't'}, "Current", false},
      {"other name", {5, 'N', 'o', 'i', 'r', 'e'}, "Noire", true},
      {"cut at zero", {5, 'A', 'b', 0, 'x', 'y'}, "Ab", true},
      {"length 200", {200, 'Z'}, "Current", false},
      {"slash", {5, 'a', '/', 'b', 'c', 'd'}, "Current", false},
      {"backslash", {3, 'a', '\\', 'b'}, "Current", false},
      {"dot dot", {4, '.', '.', 'x', 'y'}, "Current", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto e = engine();
    e->skinName = "Current";
    std::vector<uint8_t> chunk = base;
    chunk.insert(chunk.end(), c.tail.begin(), c.tail.end());
    // Every tail is accepted, so a rejected skin name does not make the chunk refused.
    ASSERT_EQ(load(*e, chunk), 1);
    EXPECT_EQ(e->skinName, c.expected);
    EXPECT_EQ(e->skinNameChanged.load(), c.flag ? 1 : 0);
  }
}

TEST_F(StateTest, PatternTriggerSelectsTheSlotAndItsStepCount) {
  auto source = engine();
  // "MultiParamPattern" off, so per-pattern values come straight from the stream.
  source->setParameter(99, 0.0, false);
  source->installPattern(15, std::make_unique<Pattern>(8));
  // Slots 15 and 16 get 8 and 3 steps, so the step count shows which slot was chosen.
  source->installPattern(16, std::make_unique<Pattern>(3));
  std::vector<uint8_t> c = chunkOf(*source);
  putF32(c, 8 + 4 * 3, 0.125f);
  // A value between two slots (15.5) selects slot 15, and the step count
  // follows the pattern that was selected.
  putF32(c, 8 + 4 * 14, 0.5f);

  auto e = engine();
  ASSERT_EQ(load(*e, c), 1);
  EXPECT_EQ(e->currentIndex, 15);
  EXPECT_EQ(e->params[10], float(7 / 63.0));  // (8 - 1) / 63
  EXPECT_EQ(e->params[3], 0.125f);      // per-pattern values from the stream

  // 16/31 selects slot 16 on a second load into the same engine.
  putF32(c, 8 + 4 * 14, float(16 / 31.0));
  ASSERT_EQ(load(*e, c), 1);
  EXPECT_EQ(e->currentIndex, 16);
  EXPECT_EQ(e->params[10], float(2 / 63.0));  // (3 - 1) / 63
}

TEST_F(StateTest, MultiParamLoadTakesPerPatternValuesFromTheSelectedSet) {
  auto source = engine();
  // Parameter 99 ("MultiParamPattern") is on in a fresh engine.
  ASSERT_GE(source->params[99], 0.5f);
  source->setParameter(3, 0.2, false);  // CutOff of pattern 0's set
  std::vector<uint8_t> c = chunkOf(*source);
  putF32(c, 8 + 4 * 3, 0.9f);  // the live value in the stream is not used

  auto e = engine();
  ASSERT_EQ(load(*e, c), 1);
  EXPECT_EQ(e->params[3], 0.2f);
  EXPECT_EQ(e->patternParams[0][3], 0.2f);

  // While the host plays, the selection of another slot waits for the grid:
  // the load sets no per-pattern parameter then.
  putF32(c, 8 + 4 * 14, float(4 / 31.0));
  auto playing = engine();
  // While the host plays, the switch to slot 4 is left pending and currentIndex stays 0.
  playing->hostPlaying = 1;
  const float cutoff = playing->params[3];
  ASSERT_EQ(load(*playing, c), 1);
  EXPECT_EQ(playing->currentIndex, 0);
  EXPECT_EQ(playing->patternSwitchPending.load(), 1);
  EXPECT_EQ(playing->pendingPatternIndex, 4);
  EXPECT_EQ(playing->patternParams[0][3], 0.2f);  // stored in the set,
  EXPECT_EQ(playing->params[3], cutoff);          // not applied
}

TEST_F(StateTest, AShortParameterListLeavesTheOtherParametersAlone) {
  auto source = engine();
  source->setParameter(19, 0.9, false);
  source->setParameter(50, 0.9, false);
  // Only parameters 0..19 are in the chunk, along with all 32 pattern blocks.
  const std::vector<uint8_t> c = chunkWith(*source, 20, 32);

  auto e = engine();
  const float before50 = e->params[50];
  ASSERT_EQ(load(*e, c), 1);
  EXPECT_EQ(e->params[19], 0.9f);
  EXPECT_EQ(e->params[50], before50);
}

TEST_F(StateTest, UnsafeValuesAreMadeSafe) {
  auto source = engine();
  std::vector<uint8_t> c = chunkOf(*source);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto putF64 = [&](size_t at, double v) { std::memcpy(&c[at], &v, 8); };
  // Each step record is 27 bytes: the note byte at 0, then doubles for fine tune at 3, fine time
  // at 11 and pan at 19, so the next step's note is at 27.
  const size_t step0 = kFirstBlockOffset + 10;
  c[step0] = 99;                  // note outside 0..60
  putF64(step0 + 3, nan);         // fine tune
  putF64(step0 + 11, 7.0);        // fine time
  putF64(step0 + 19, -1.0);       // pan
  c[step0 + 27] = 0xC0;           // note -64
  // In a lane record the parameter id sits at 2, the speed at 6, and 8-byte points start at 19.
  const size_t live = kLiveLanesOffset + 4;
  putI32(c, live + 2, 500);       // parameter id
  putF64(live + 6, nan);          // speed
  putF64(live + 19, 3.0);         // point 0
  putF64(live + 27, nan);         // point 1
  putF64(live + kLaneRecordBytes + 6, 3.0);  // speed of lane 1
  putF32(c, 8 + 4 * 37, std::numeric_limits<float>::quiet_NaN());  // global parameters
  putF32(c, 8 + 4 * 35, 5.0f);

  auto e = engine();
  const float accentVelocity = e->params[37];
  ASSERT_EQ(load(*e, c), 1);
  const Pattern* p = e->bank->getPattern(0);
  // Out-of-range notes become 0 with lastNote 25, NaN becomes 0.5, and values outside 0..1 are
  // clamped: fine time 7 becomes 1 and pan -1 becomes 0.
  EXPECT_EQ(p->steps[0].note, 0);
  EXPECT_EQ(p->steps[0].lastNote, 25);
  EXPECT_EQ(p->steps[0].fineTune, 0.5);
  EXPECT_EQ(p->steps[0].fineTime, 1.0);
  EXPECT_EQ(p->steps[0].pan, 0.0);
  EXPECT_EQ(p->steps[1].note, 0);
  const AutomationLane& lane = e->liveLanes.lanes[0];
  // An id of 500 becomes -1, a NaN or 3.0 speed becomes 1.0, point 3.0 becomes 1.0 and a NaN point
  // becomes 0.5.
  EXPECT_EQ(lane.parameterId, -1);
  EXPECT_EQ(lane.speed, 1.0);
  EXPECT_EQ(lane.points[0].value, 1.0);
  EXPECT_EQ(lane.points[1].value, 0.5);
  EXPECT_EQ(e->liveLanes.lanes[1].speed, 1.0);
  EXPECT_EQ(e->params[37], accentVelocity);  // not a number: skipped
  EXPECT_EQ(e->params[35], 1.0f);            // clamped by the parameter setter
}

// Runs every variant through the reader: each is accepted, or refused with
// the engine exactly as before. The fingerprint is only rebuilt after an
// accepted variant, which may change the engine.
template <class Variants>
void expectRefusedUnchangedOrAccepted(TarvexSynth& e, const std::vector<uint8_t>& good, size_t count,
                                      Variants makeVariant) {
  std::vector<uint8_t> before, after;
  // Fingerprint of the engine as it stands before the first variant.
  engineFingerprint(e, before);
  for (size_t i = 0; i < count; ++i) {
    const std::vector<uint8_t> v = makeVariant(i);
    // An accepted variant may change the engine, so good is loaded again and the fingerprint
    // rebuilt before the next variant.
    if (e.setChunk(v.data(), int32_t(v.size())) == 1) {
      ASSERT_EQ(e.setChunk(good.data(), int32_t(good.size())), 1);
      engineFingerprint(e, before);
      continue;
    }
    engineFingerprint(e, after);
    // ASSERT leaves the helper at the first changed engine, so one fault does not flood the
    // output.
    ASSERT_EQ(after, before) << "variant " << i << " changed the engine";
  }
}

TEST_F(StateTest, EveryPrefixAndByteFlipIsRefusedWithoutChangeOrAccepted) {
  auto source = engine();
  source->skinName = "Skin";
  source->liveLanes.lanes[3].empty = 0;
  // A single pattern block keeps the chunk small enough to try every prefix and every byte flip.
  const std::vector<uint8_t> small = chunkWith(*source, 136, 1);  // one pattern block
  auto e = engine();
  ASSERT_EQ(load(*e, small), 1);
  e->recordNotes = 1;

  expectRefusedUnchangedOrAccepted(*e, small, small.size(), [&](size_t n) {
    return std::vector<uint8_t>(small.begin(), small.begin() + long(n));
  });
  expectRefusedUnchangedOrAccepted(*e, small, small.size(), [&](size_t i) {
    std::vector<uint8_t> v = small;
    v[i] ^= 0xff;
    return v;
  });

  // The full chunk: prefixes around every record boundary, and a spread of flips.
  const std::vector<uint8_t> full = chunkOf(*source);
  std::vector<size_t> cuts;
  // At 552, the pattern count. Per slot, cuts fall just before, on and after the block start, on
  // the step count byte (+9) and on the first step (+10). Slot 0's block starts 4 bytes later,
  // after the count, so the first step adds 4.
  size_t at = 552;
  for (int32_t slot = 0; slot <= 32; ++slot) {
    cuts.insert(cuts.end(), {at - 1, at, at + 1, at + 9, at + 10});
    std::vector<uint8_t> block;
    if (slot < 32) at += size_t(source->writePatternBlock(block, slot, std::string())) + (slot == 0 ? 4 : 0);
  }
  // Starting at the live lane count, each 275-byte step lands on a record start, with cuts just
  // before it, on it and after its first 4 bytes. Cuts past the end are clamped by the min in the
  // variant.
  for (at = full.size() - 1 - source->skinName.size() - 15 * kLaneRecordBytes - 4; at <= full.size();
       at += kLaneRecordBytes) cuts.insert(cuts.end(), {at - 1, at, at + 4});
  cuts.insert(cuts.end(), {full.size() - 1, full.size()});
  expectRefusedUnchangedOrAccepted(*e, full, cuts.size(), [&](size_t i) {
    return std::vector<uint8_t>(full.begin(), full.begin() + long(std::min(cuts[i], full.size())));
  });
  // Every 211th byte from offset 3 is XORed with 0x5a, giving 800 flips spread over the whole
  // chunk.
  expectRefusedUnchangedOrAccepted(*e, full, full.size() / 211, [&](size_t i) {
    std::vector<uint8_t> v = full;
    v[i * 211 + 3] ^= 0x5a;
    return v;
  });
}

}  // namespace
}  // namespace tvk3::test
