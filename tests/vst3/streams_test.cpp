// MemoryStream, FileStream and IBStreamer: byte order, bounds and positions.
#include "support/scratch_folder.h"
#include "platform/vst3/streams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace Steinberg;

namespace {

// A stream that hands out at most `chunk` bytes per read, as some hosts' streams do.
class TrickleStream : public MemoryStream {
public:
    // Stores the cap per read; the bytes themselves live in the MemoryStream base.
    TrickleStream(const void* d, TSize n, int32 c) : MemoryStream(d, n), chunk(c) {}
    // Caps each request at `chunk` bytes. With chunk 1, a 4-byte request moves one byte, so a
    // reader must loop until it has a whole value.
    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        return MemoryStream::read(buffer, numBytes < chunk ? numBytes : chunk, numBytesRead);
    }
    int32 chunk;
};

std::filesystem::path tempDir() {
    return tvk3::test::currentScratchFolder();
}

} // namespace

TEST(Vst3Streams, StreamerWritesLittleEndianAndReadsBack) {
    MemoryStream m;
    IBStreamer s(&m);
    ASSERT_TRUE(s.writeInt8(-2));
    ASSERT_TRUE(s.writeInt16(0x1234));
    ASSERT_TRUE(s.writeInt32(0x01020304));
    ASSERT_TRUE(s.writeInt64(-3));
    ASSERT_TRUE(s.writeFloat(1.5f));
    ASSERT_TRUE(s.writeDouble(-0.25));
    ASSERT_TRUE(s.writeInt32u(0xFFFFFFFEu));
    ASSERT_TRUE(s.writeBool(true));
    // 32 bytes with no padding. Offsets: int8 0, int16 1–2, int32 3–6, int64 7–14, float 15–18,
    // double 19–26, uint32 27–30, bool 31.
    ASSERT_EQ(m.getSize(), 1 + 2 + 4 + 8 + 4 + 8 + 4 + 1);

    const auto* b = reinterpret_cast<const unsigned char*>(m.getData());
    EXPECT_EQ(b[0], 0xFE);
    EXPECT_EQ(b[1], 0x34);
    EXPECT_EQ(b[2], 0x12);
    EXPECT_EQ(b[3], 0x04);
    EXPECT_EQ(b[6], 0x01);
    // Offset 7 is the low byte of the int64 -3. Offset 14 (0xFF) is its top byte, which is set by
    // sign extension.
    EXPECT_EQ(b[7], 0xFD); // -3, low byte first
    EXPECT_EQ(b[14], 0xFF);
    // In little-endian order the float's bytes 00 00 C0 3F sit at offsets 15 to 18.
    EXPECT_EQ(b[17], 0xC0); // 1.5f = 0x3FC00000
    EXPECT_EQ(b[18], 0x3F);

    // Every write advanced the cursor to 32, so reading back needs a rewind first.
    ASSERT_TRUE(s.seek(0, IBStream::kIBSeekSet));
    int8 i8;
    int16 i16;
    int32 i32;
    int64 i64;
    float f;
    double d;
    uint32 u32;
    bool flag = false;
    ASSERT_TRUE(s.readInt8(i8) && s.readInt16(i16) && s.readInt32(i32) && s.readInt64(i64) && s.readFloat(f) &&
                s.readDouble(d) && s.readInt32u(u32) && s.readBool(flag));
    EXPECT_EQ(i8, -2);
    EXPECT_EQ(i16, 0x1234);
    EXPECT_EQ(i32, 0x01020304);
    EXPECT_EQ(i64, -3);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, -0.25);
    EXPECT_EQ(u32, 0xFFFFFFFEu);
    EXPECT_TRUE(flag);

    // Big-endian on request.
    MemoryStream be;
    IBStreamer sb(&be, kBigEndian);
    sb.writeInt32(0x01020304);
    EXPECT_EQ(be.getData()[0], 0x01);
}

TEST(Vst3Streams, ShortReadsFailAndLeaveTheValue) {
    const unsigned char bytes[] = {1, 2, 3};
    MemoryStream m(bytes, 3);
    IBStreamer s(&m);
    int32 v = 77;
    // Only 3 of the 4 bytes exist, so the read fails and the target keeps its old value.
    EXPECT_FALSE(s.readInt32(v));
    EXPECT_EQ(v, 77);
    double d = 5;
    EXPECT_FALSE(s.readDouble(d));
    EXPECT_EQ(d, 5);

    char buf[8];
    // Starting at offset 1 leaves 2 bytes. readRaw returns how many bytes it got, and returns 0
    // once the stream is exhausted.
    s.seek(1, IBStream::kIBSeekSet);
    EXPECT_EQ(s.readRaw(buf, 8), 2);
    EXPECT_EQ(s.readRaw(buf, 8), 0);

    // A stream that trickles bytes still yields whole values.
    const unsigned char le[] = {0x78, 0x56, 0x34, 0x12, 0xAA};
    // With chunk 1 the int32 takes four reads. Its bytes 78 56 34 12 in little-endian order give
    // 0x12345678.
    TrickleStream t(le, 5, 1);
    IBStreamer ts(&t);
    ASSERT_TRUE(ts.readInt32(v));
    EXPECT_EQ(v, 0x12345678);
    // Only 0xAA remains, one byte short of an int16.
    EXPECT_FALSE(ts.readInt16(*reinterpret_cast<int16*>(buf)));

    // Without a stream, every read and write fails and tell reports -1.
    IBStreamer none(nullptr);
    EXPECT_FALSE(none.readInt32(v));
    EXPECT_FALSE(none.writeInt32(1));
    EXPECT_EQ(none.tell(), -1);
}

TEST(Vst3Streams, MemoryStreamSeekTellAndGaps) {
    MemoryStream m;
    int64 pos = -1;
    char data[] = "abcdef";
    int32 n = 0;
    ASSERT_EQ(m.write(data, 6, &n), kResultOk);
    EXPECT_EQ(n, 6);
    ASSERT_EQ(m.tell(&pos), kResultOk);
    EXPECT_EQ(pos, 6);

    // -2 from the end of a 6-byte stream lands at 4, which leaves "ef".
    ASSERT_EQ(m.seek(-2, IBStream::kIBSeekEnd, &pos), kResultOk);
    EXPECT_EQ(pos, 4);
    char out[8] = {};
    ASSERT_EQ(m.read(out, 8, &n), kResultOk);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(std::string(out, 2), "ef");
    ASSERT_EQ(m.read(out, 8, &n), kResultOk);
    EXPECT_EQ(n, 0);

    // 6 - 7 = -1 is before the start. The seek is refused and the cursor stays at 6.
    EXPECT_NE(m.seek(-7, IBStream::kIBSeekEnd, &pos), kResultOk); // before the start
    EXPECT_EQ(m.tell(&pos), kResultOk);
    EXPECT_EQ(pos, 6);
    // 9 names no seek mode.
    EXPECT_NE(m.seek(0, 9), kResultOk);
    // A negative byte count is rejected rather than treated as zero.
    EXPECT_NE(m.read(out, -1), kResultOk);

    // Past the end: reads get nothing, a write fills the gap with zeros.
    ASSERT_EQ(m.seek(10, IBStream::kIBSeekSet, &pos), kResultOk);
    EXPECT_EQ(m.read(out, 4, &n), kResultOk);
    EXPECT_EQ(n, 0);
    // One byte written at offset 10 grows the size from 6 to 11. Offsets 6 to 9 read as zero.
    ASSERT_EQ(m.write(data, 1, &n), kResultOk);
    EXPECT_EQ(m.getSize(), 11);
    EXPECT_EQ(m.getData()[8], 0);
    EXPECT_EQ(m.getData()[10], 'a');

    ASSERT_EQ(m.seek(3, IBStream::kIBSeekSet), kResultOk);
    // Drops everything from the cursor on, so size becomes 3.
    m.truncateToCursor();
    EXPECT_EQ(m.getSize(), 3);
    // The cursor at 3 plus kMaxSize passes the size limit, so the seek is refused.
    EXPECT_NE(m.seek(MemoryStream::kMaxSize, IBStream::kIBSeekCur), kResultOk);
    // Hands the bytes to the caller and leaves the stream empty.
    auto bytes = m.detachData();
    EXPECT_EQ(bytes.size(), 3u);
    EXPECT_EQ(m.getSize(), 0);

    // The stream answers IBStream through queryInterface.
    void* p = nullptr;
    ASSERT_EQ(m.queryInterface(IBStream::iid, &p), kResultOk);
    EXPECT_EQ(p, static_cast<IBStream*>(&m));
    // Balances the reference that a successful queryInterface adds.
    m.release();
}

TEST(Vst3Streams, FileStreamWritesReadsAndRefusesBadInput) {
    const auto path = (tempDir() / "file.bin").string();
    {
        // `owned` adopts the reference open returns. When the block ends, the writer is released
        // before the file is reopened.
        IPtr<FileStream> f = owned(FileStream::open(path.c_str(), "wb"));
        ASSERT_TRUE(f);
        IBStreamer s(f);
        ASSERT_TRUE(s.writeInt32(42));
        ASSERT_TRUE(s.writeDouble(0.5));
        // 4 bytes for the int32 plus 8 for the double gives 12.
        EXPECT_EQ(s.tell(), 12);
    }
    IPtr<FileStream> f = owned(FileStream::open(path.c_str(), "rb"));
    ASSERT_TRUE(f);
    int64 size = 0;
    // Seeking 0 from the end reports the file size through the out parameter.
    ASSERT_EQ(f->seek(0, IBStream::kIBSeekEnd, &size), kResultOk);
    EXPECT_EQ(size, 12);
    ASSERT_EQ(f->seek(0, IBStream::kIBSeekSet), kResultOk);
    IBStreamer s(f);
    int32 i = 0;
    double d = 0;
    ASSERT_TRUE(s.readInt32(i));
    ASSERT_TRUE(s.readDouble(d));
    EXPECT_EQ(i, 42);
    EXPECT_EQ(d, 0.5);
    EXPECT_FALSE(s.readInt32(i)); // end of file
    char c = 'x';
    int32 n = 5;
    // The failed write also sets the count to 0.
    EXPECT_NE(f->write(&c, 1, &n), kResultOk); // opened read-only
    EXPECT_EQ(n, 0);
    f->close();
    // After close, reads fail.
    EXPECT_NE(f->read(&c, 1), kResultOk);

    // Covers a missing directory, an unknown mode, a null mode and an empty path; each makes open
    // return null.
    EXPECT_EQ(FileStream::open((tempDir() / "missing" / "x.bin").string().c_str(), "rb"), nullptr);
    EXPECT_EQ(FileStream::open(path.c_str(), "rx"), nullptr);
    EXPECT_EQ(FileStream::open(path.c_str(), nullptr), nullptr);
    EXPECT_EQ(FileStream::open("", "rb"), nullptr);
}
