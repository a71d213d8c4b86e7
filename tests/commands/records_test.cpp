// Layouts of the records the processor and the controller exchange, and the
// readers of the two variable-length command records.
#include "plugin/records.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// Each offset pins a field to the byte position the peer reads, so a reordered, resized or
// repadded field fails here. The name starts at 2576 and takes 32 bytes (31 characters and the
// terminator checked below), so a whole block is 2576 + 32 = 2608 bytes, the size the controller's
// step grid copies.
TEST(Records, LayoutsAreThePeersByteLayouts) {
    EXPECT_EQ(offsetof(PatternStepData, slide), 4u);
    EXPECT_EQ(offsetof(PatternStepData, accent), 5u);
    EXPECT_EQ(offsetof(PatternStepData, time), 8u);
    EXPECT_EQ(offsetof(PatternStepData, fineTime), 16u);
    EXPECT_EQ(offsetof(PatternStepData, fineTune), 24u);
    EXPECT_EQ(offsetof(PatternStepData, pan), 32u);
    EXPECT_EQ(offsetof(PatternDataBlock, stepCount), 4u);
    EXPECT_EQ(offsetof(PatternDataBlock, playPosition), 12u);
    EXPECT_EQ(offsetof(PatternDataBlock, steps), 16u);
    EXPECT_EQ(offsetof(PatternDataBlock, name), 2576u);
    EXPECT_EQ(offsetof(MidiNoteEvent, note), 4u);
    EXPECT_EQ(offsetof(MidiNoteEvent, offset), 8u);
    EXPECT_EQ(offsetof(MidiNoteEvent, velocity), 12u);
    EXPECT_EQ(offsetof(OutParamMessage, value), 8u);
    EXPECT_EQ(offsetof(PatternExportRequest, pathLength), 8u);

    // A fresh block: every entry at the step defaults, the name empty.
    PatternDataBlock block;
    // A default-constructed block already has the step defaults in every entry, the last one
    // included. Entries past a pattern's step count go out with these values.
    EXPECT_EQ(block.steps[63].note, 25);
    EXPECT_EQ(block.steps[63].pan, 0.5);
    EXPECT_EQ(block.steps[0].fineTime, 0.5);
    EXPECT_EQ(block.getName(), "");
    // setName keeps at most 31 characters: 40 in, 31 out, with name[31] left as the terminator.
    block.setName(std::string(40, 'x'));
    EXPECT_EQ(block.getName(), std::string(31, 'x'));
    EXPECT_EQ(block.name[31], 0);
}

TEST(Records, FileImportRequestRoundTripAndRefusal) {
    // The record is the 4-byte target followed by the path bytes with no terminator, so "/tmp/a
    // b.303" gives 4 + 12 bytes.
    const auto bytes = makeFileImportRequest(7, "/tmp/a b.303");
    ASSERT_EQ(bytes.size(), 4u + 12u);
    int32_t target = 0;
    std::string path;
    ASSERT_TRUE(readFileImportRequest(bytes.data(), bytes.size(), target, path));
    EXPECT_EQ(target, 7);
    EXPECT_EQ(path, "/tmp/a b.303");
    // Only the 4-byte target is required: a 4-byte record reads as an empty path, and a 3-byte one
    // is refused.
    ASSERT_TRUE(readFileImportRequest(bytes.data(), 4, target, path));
    EXPECT_EQ(path, "");
    EXPECT_FALSE(readFileImportRequest(bytes.data(), 3, target, path));
}

TEST(Records, PatternExportRequestBounds) {
    const auto bytes = makePatternExportRequest(-1, 1, "/x/y", "mid");
    PatternExportRequest head;
    std::string path, ext;
    ASSERT_TRUE(readPatternExportRequest(bytes.data(), bytes.size(), head, path, ext));
    EXPECT_EQ(head.pattern, -1);
    EXPECT_EQ(path, "/x/y");
    EXPECT_EQ(ext, "mid");

    struct Case {
        int32_t pathLength;
        size_t size;
    };
    // Each case breaks one bound: a negative length, a length of 20 past the bytes that follow the
    // head in a 19-byte record, and an 11-byte record too short to hold the length field that ends
    // at byte 12.
    for (const Case c : {Case{-1, 19}, Case{20, 19}, Case{0, 11}}) {
        auto broken = bytes;
        std::memcpy(broken.data() + 8, &c.pathLength, 4);
        EXPECT_FALSE(readPatternExportRequest(broken.data(), c.size, head, path, ext))
            << c.pathLength << " " << c.size;
    }
    // A path that fills the payload leaves an empty extension.
    auto whole = bytes;
    // A length of 7 covers both "/x/y" and "mid", so the whole payload reads as path.
    const int32_t all = 7;
    std::memcpy(whole.data() + 8, &all, 4);
    ASSERT_TRUE(readPatternExportRequest(whole.data(), whole.size(), head, path, ext));
    EXPECT_EQ(path, "/x/ymid");
    EXPECT_EQ(ext, "");
}

} // namespace
