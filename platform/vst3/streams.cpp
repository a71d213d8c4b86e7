/*
 * Holds three stream helpers. MemoryStream keeps bytes in a vector with a cursor capped at
 * kMaxSize, growing on write and zero-filling any gap left by a seek past the end. FileStream
 * wraps a stdio FILE opened with close-on-exec. IBStreamer reads and writes fixed-size values
 * through any IBStream in a chosen byte order; it splits large transfers into chunks and reverses
 * bytes when that order differs from the host's. A read that reaches the end of data early returns
 * kResultOk with fewer bytes.
 */
#include "platform/vst3/streams.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace Steinberg {

// ---- MemoryStream ----------------------------------------------------------------

MemoryStream::MemoryStream(const void* data, TSize size) {
    // Null data, a non-positive size or a size above kMaxSize gives an empty stream with no error
    // reported.
    if (data && size > 0 && size <= kMaxSize)
        bytes.assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
}

tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    if (numBytesRead)
        *numBytesRead = 0;
    if (numBytes < 0 || (numBytes > 0 && !buffer))
        return kInvalidArgument;
    const TSize size = TSize(bytes.size());
    TSize n = 0;
    // The cursor can lie past the end after a seek; then nothing is read and the result is still
    // kResultOk. Example: 10 bytes, cursor 8, read 5 gives n = 2 and cursor 10.
    if (cursor < size)
        n = std::min<TSize>(numBytes, size - cursor);
    if (n > 0) {
        std::memcpy(buffer, bytes.data() + cursor, size_t(n));
        cursor += n;
    }
    if (numBytesRead)
        *numBytesRead = int32(n);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    if (numBytesWritten)
        *numBytesWritten = 0;
    if (numBytes < 0 || (numBytes > 0 && !buffer))
        return kInvalidArgument;
    if (numBytes == 0)
        return kResultOk;
    // Example: 4 bytes with the cursor seeked to 10; writing 3 gives end = 13, and the resize
    // zero-fills bytes 4 to 9.
    const TSize end = cursor + numBytes;
    if (end > kMaxSize)
        return kOutOfMemory;
    // Allocation failure becomes kOutOfMemory instead of an exception leaving the call; the stream
    // is left unchanged.
    try {
        if (end > TSize(bytes.size()))
            bytes.resize(size_t(end), 0);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    std::memcpy(bytes.data() + cursor, buffer, size_t(numBytes));
    cursor = end;
    if (numBytesWritten)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    TSize base;
    switch (mode) {
    case kIBSeekSet: base = 0; break;
    case kIBSeekCur: base = cursor; break;
    case kIBSeekEnd: base = TSize(bytes.size()); break;
    default: return kInvalidArgument;
    }
    // Overflow-safe: refuse targets before the start or past the size limit.
    if ((pos > 0 && pos > kMaxSize - base) || (pos < 0 && pos < -base))
        return kInvalidArgument;
    cursor = base + pos;
    if (result)
        *result = cursor;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos) {
    if (!pos)
        return kInvalidArgument;
    *pos = cursor;
    return kResultOk;
}

// The cursor is not moved, so shrinking can leave it past the new end.
bool MemoryStream::setSize(TSize size) {
    if (size < 0 || size > kMaxSize)
        return false;
    try {
        bytes.resize(size_t(size), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void MemoryStream::truncate() {
    bytes.clear();
    cursor = 0;
}

void MemoryStream::truncateToCursor() {
    // Drops the bytes after the cursor; a cursor at or past the end changes nothing.
    if (cursor < TSize(bytes.size()))
        bytes.resize(size_t(cursor));
}

// The stream is left empty with the cursor at 0, and the caller takes the bytes without a copy.
std::vector<char> MemoryStream::detachData() {
    std::vector<char> out;
    out.swap(bytes);
    cursor = 0;
    return out;
}

// ---- FileStream ------------------------------------------------------------------

FileStream* FileStream::open(const char* path, const char* mode) {
    if (!path || !*path || !mode)
        return nullptr;
    // Accept the stdio modes only: r, w or a, optionally '+' and 'b'.
    std::string m(mode);
    // Example: "rb+" and "r+b" pass, "rt" fails, and more than three letters fail.
    if (m.empty() || m.size() > 3 || (m[0] != 'r' && m[0] != 'w' && m[0] != 'a'))
        return nullptr;
    for (size_t i = 1; i < m.size(); ++i)
        if (m[i] != '+' && m[i] != 'b')
            return nullptr;
    // Close-on-exec, so a child process started by the host does not inherit the file.
    m += 'e';
    std::FILE* f = std::fopen(path, m.c_str());
    if (!f)
        return nullptr;
    return new FileStream(f);
}

FileStream::~FileStream() { close(); }

// Closing twice is harmless: a stream already closed reports success.
bool FileStream::close() {
    if (!file)
        return true;
    const bool ok = std::fclose(file) == 0;
    file = nullptr;
    return ok;
}

tresult PLUGIN_API FileStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    if (numBytesRead)
        *numBytesRead = 0;
    if (!file)
        return kResultFalse;
    if (numBytes < 0 || (numBytes > 0 && !buffer))
        return kInvalidArgument;
    if (numBytes == 0)
        return kResultOk;
    // A short count at end of file is not a failure. Only zero bytes together with the stream's
    // error flag gives kResultFalse, and the flag is cleared so later calls start clean.
    const size_t n = std::fread(buffer, 1, size_t(numBytes), file);
    if (numBytesRead)
        *numBytesRead = int32(n);
    if (n == 0 && std::ferror(file)) {
        std::clearerr(file);
        return kResultFalse;
    }
    return kResultOk;
}

tresult PLUGIN_API FileStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    if (numBytesWritten)
        *numBytesWritten = 0;
    if (!file)
        return kResultFalse;
    if (numBytes < 0 || (numBytes > 0 && !buffer))
        return kInvalidArgument;
    if (numBytes == 0)
        return kResultOk;
    const size_t n = std::fwrite(buffer, 1, size_t(numBytes), file);
    if (numBytesWritten)
        *numBytesWritten = int32(n);
    // A partial write still reports its count through numBytesWritten.
    if (n < size_t(numBytes)) {
        std::clearerr(file);
        return kResultFalse;
    }
    return kResultOk;
}

tresult PLUGIN_API FileStream::seek(int64 pos, int32 mode, int64* result) {
    if (!file)
        return kResultFalse;
    int whence;
    switch (mode) {
    case kIBSeekSet: whence = SEEK_SET; break;
    case kIBSeekCur: whence = SEEK_CUR; break;
    case kIBSeekEnd: whence = SEEK_END; break;
    default: return kInvalidArgument;
    }
    // fseeko and ftello take off_t, so positions beyond 32 bits work where off_t is 64-bit.
    if (fseeko(file, off_t(pos), whence) != 0)
        return kResultFalse;
    if (result)
        *result = int64(ftello(file));
    return kResultOk;
}

tresult PLUGIN_API FileStream::tell(int64* pos) {
    if (!pos)
        return kInvalidArgument;
    if (!file)
        return kResultFalse;
    const off_t p = ftello(file);
    if (p < 0)
        return kResultFalse;
    *pos = int64(p);
    return kResultOk;
}

// ---- IBStreamer ------------------------------------------------------------------

namespace {
constexpr bool hostIsLittleEndian() { return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__; }
} // namespace

IBStreamer::IBStreamer(IBStream* s, int16 order) : stream(s), byteOrder(order) {}

TSize IBStreamer::writeRaw(const void* buffer, TSize size) {
    if (!stream || size <= 0 || !buffer)
        return 0;
    TSize done = 0;
    while (done < size) {
        // At most 2^30 bytes per call keeps each chunk within int32. Example: 3·2^30 bytes take
        // three calls.
        const int32 chunk = int32(std::min<TSize>(size - done, 0x40000000));
        int32 written = 0;
        // On failure, the bytes the stream reports for that chunk still count. A call that writes
        // nothing ends the loop rather than repeating forever.
        if (stream->write(const_cast<char*>(static_cast<const char*>(buffer)) + done, chunk, &written) != kResultOk)
            return done + (written > 0 ? written : 0);
        if (written <= 0)
            break;
        done += written;
    }
    return done;
}

TSize IBStreamer::readRaw(void* buffer, TSize size) {
    if (!stream || size <= 0 || !buffer)
        return 0;
    TSize done = 0;
    while (done < size) {
        const int32 chunk = int32(std::min<TSize>(size - done, 0x40000000));
        int32 got = 0;
        if (stream->read(static_cast<char*>(buffer) + done, chunk, &got) != kResultOk)
            return done + (got > 0 ? std::min(got, chunk) : 0);
        if (got <= 0)
            break;
        done += std::min(got, chunk);
    }
    return done;
}

bool IBStreamer::writeSwapped(const void* value, int32 size) {
    unsigned char tmp[8];
    // Callers pass sizes of 1, 2, 4 or 8 only, which fit tmp.
    std::memcpy(tmp, value, size_t(size));
    const bool wantLittle = byteOrder == kLittleEndian;
    // Example: writing the int32 0x01020304 in big-endian order on a little-endian host reverses
    // tmp, so the stream receives 01 02 03 04.
    if (wantLittle != hostIsLittleEndian())
        std::reverse(tmp, tmp + size);
    return writeRaw(tmp, size) == size;
}

bool IBStreamer::readSwapped(void* value, int32 size) {
    unsigned char tmp[8];
    if (readRaw(tmp, size) != size)
        return false;
    const bool wantLittle = byteOrder == kLittleEndian;
    if (wantLittle != hostIsLittleEndian())
        std::reverse(tmp, tmp + size);
    std::memcpy(value, tmp, size_t(size));
    return true;
}

bool IBStreamer::writeChar8(char8 c) { return writeRaw(&c, 1) == 1; }
// Reversing one byte changes nothing, so this reads the same as a raw one-byte read.
bool IBStreamer::readChar8(char8& c) { return readSwapped(&c, 1); }
bool IBStreamer::writeUChar8(unsigned char c) { return writeRaw(&c, 1) == 1; }
bool IBStreamer::readUChar8(unsigned char& c) { return readSwapped(&c, 1); }
bool IBStreamer::writeChar16(char16 c) { return writeSwapped(&c, 2); }
bool IBStreamer::readChar16(char16& c) { return readSwapped(&c, 2); }
bool IBStreamer::writeInt8(int8 c) { return writeRaw(&c, 1) == 1; }
bool IBStreamer::readInt8(int8& c) { return readSwapped(&c, 1); }
bool IBStreamer::writeInt8u(uint8 c) { return writeRaw(&c, 1) == 1; }
bool IBStreamer::readInt8u(uint8& c) { return readSwapped(&c, 1); }
bool IBStreamer::writeInt16(int16 i) { return writeSwapped(&i, 2); }
bool IBStreamer::readInt16(int16& i) { return readSwapped(&i, 2); }
bool IBStreamer::writeInt16u(uint16 i) { return writeSwapped(&i, 2); }
bool IBStreamer::readInt16u(uint16& i) { return readSwapped(&i, 2); }
bool IBStreamer::writeInt32(int32 i) { return writeSwapped(&i, 4); }
bool IBStreamer::readInt32(int32& i) { return readSwapped(&i, 4); }
bool IBStreamer::writeInt32u(uint32 i) { return writeSwapped(&i, 4); }
bool IBStreamer::readInt32u(uint32& i) { return readSwapped(&i, 4); }
bool IBStreamer::writeInt64(int64 i) { return writeSwapped(&i, 8); }
bool IBStreamer::readInt64(int64& i) { return readSwapped(&i, 8); }
bool IBStreamer::writeInt64u(uint64 i) { return writeSwapped(&i, 8); }
bool IBStreamer::readInt64u(uint64& i) { return readSwapped(&i, 8); }
bool IBStreamer::writeFloat(float f) { return writeSwapped(&f, 4); }
bool IBStreamer::readFloat(float& f) { return readSwapped(&f, 4); }
bool IBStreamer::writeDouble(double d) { return writeSwapped(&d, 8); }
bool IBStreamer::readDouble(double& d) { return readSwapped(&d, 8); }

// Stored as one int8, 1 or 0; readBool takes any nonzero byte as true.
bool IBStreamer::writeBool(bool b) {
    int8 v = b ? 1 : 0;
    return writeInt8(v);
}

bool IBStreamer::readBool(bool& b) {
    int8 v;
    if (!readInt8(v))
        return false;
    b = v != 0;
    return true;
}

// Calls `f` on each element in turn (T may be const); false at the first failure.
template <typename T, typename F>
static bool eachOf(T* array, int32 count, F f) {
    // A negative count, or a null array with a positive count, fails before any element is
    // touched.
    if (count < 0 || (count > 0 && !array))
        return false;
    // Stops at the first failure; elements already written or read stay that way.
    for (int32 i = 0; i < count; ++i)
        if (!f(array[i]))
            return false;
    return true;
}

bool IBStreamer::writeInt32Array(const int32* a, int32 n) {
    return eachOf(a, n, [this](int32 v) { return writeInt32(v); });
}
bool IBStreamer::readInt32Array(int32* a, int32 n) {
    return eachOf(a, n, [this](int32& v) { return readInt32(v); });
}
bool IBStreamer::writeFloatArray(const float* a, int32 n) {
    return eachOf(a, n, [this](float v) { return writeFloat(v); });
}
bool IBStreamer::readFloatArray(float* a, int32 n) {
    return eachOf(a, n, [this](float& v) { return readFloat(v); });
}
bool IBStreamer::writeDoubleArray(const double* a, int32 n) {
    return eachOf(a, n, [this](double v) { return writeDouble(v); });
}
bool IBStreamer::readDoubleArray(double* a, int32 n) {
    return eachOf(a, n, [this](double& v) { return readDouble(v); });
}

bool IBStreamer::seek(int64 pos, int32 mode, int64* result) {
    return stream && stream->seek(pos, mode, result) == kResultOk;
}

int64 IBStreamer::tell() {
    int64 pos = -1;
    // -1 stands for no stream or a failed tell; the result of tell is used otherwise.
    if (!stream || stream->tell(&pos) != kResultOk)
        return -1;
    return pos;
}

} // namespace Steinberg
