// Byte streams for state and files: a growable in-memory IBStream, an IBStream
// over a file, and IBStreamer, which reads and writes numbers of fixed width
// and byte order over any IBStream. Every read is bounded by the stream's
// contents: a short read reports failure instead of inventing bytes.
#pragma once

#include "platform/vst3/fobject.h"

#include <cstdio>
#include <vector>

namespace Steinberg {

using TSize = int64;

// An IBStream over memory it owns. Writes grow it; seeking past the end is
// allowed and a later write fills the gap with zeros; reads stop at the end.
class MemoryStream : public FObject, public IBStream {
public:
    MemoryStream() = default;
    // A stream holding a copy of `size` bytes at `data`, positioned at 0.
    MemoryStream(const void* data, TSize size);

    // IBStream
    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead = nullptr) SMTG_OVERRIDE;
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten = nullptr) SMTG_OVERRIDE;
    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result = nullptr) SMTG_OVERRIDE;
    tresult PLUGIN_API tell(int64* pos) SMTG_OVERRIDE;

    const char* getData() const { return bytes.empty() ? nullptr : bytes.data(); }
    TSize getSize() const { return TSize(bytes.size()); }
    // Resizes the contents (new bytes are zero); the position is kept.
    bool setSize(TSize size);
    // Empties the stream and moves to 0.
    void truncate();
    // Cuts the contents at the current position.
    void truncateToCursor();
    // The contents, moved out; the stream is left empty at 0.
    std::vector<char> detachData();

    // Largest size a MemoryStream grows to.
    static constexpr TSize kMaxSize = 0x7FFFFFFF;

    OBJ_METHODS(MemoryStream, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(IBStream)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

private:
    std::vector<char> bytes;
    TSize cursor = 0;
};

// An IBStream over a file opened with a C stdio mode ("rb", "wb", "r+b", ...).
class FileStream : public FObject, public IBStream {
public:
    // The opened stream with one reference for the caller, or nullptr when the
    // file cannot be opened or the mode is not a valid stdio mode.
    static FileStream* open(const char* path, const char* mode);
    ~FileStream() override;

    // IBStream
    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead = nullptr) SMTG_OVERRIDE;
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten = nullptr) SMTG_OVERRIDE;
    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result = nullptr) SMTG_OVERRIDE;
    tresult PLUGIN_API tell(int64* pos) SMTG_OVERRIDE;

    // Flushes and closes the file; later calls fail. Returns false when the
    // flush or close failed (data may be lost).
    bool close();

    OBJ_METHODS(FileStream, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(IBStream)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

private:
    explicit FileStream(std::FILE* f) : file(f) {}
    std::FILE* file = nullptr;
};

enum ByteOrder : int16 { kLittleEndian = 0, kBigEndian = 1 };

// Reads and writes fixed-width values over an IBStream (not owned). Each call
// returns false when the stream could not take or give all of the bytes; a
// failed read leaves its output argument unchanged.
class IBStreamer {
public:
    explicit IBStreamer(IBStream* stream, int16 byteOrder = kLittleEndian);

    IBStream* getStream() const { return stream; }
    int16 getByteOrder() const { return byteOrder; }
    void setByteOrder(int32 order) { byteOrder = int16(order); }

    bool writeChar8(char8 c);
    bool readChar8(char8& c);
    bool writeUChar8(unsigned char c);
    bool readUChar8(unsigned char& c);
    bool writeChar16(char16 c);
    bool readChar16(char16& c);
    bool writeInt8(int8 c);
    bool readInt8(int8& c);
    bool writeInt8u(uint8 c);
    bool readInt8u(uint8& c);
    bool writeInt16(int16 i);
    bool readInt16(int16& i);
    bool writeInt16u(uint16 i);
    bool readInt16u(uint16& i);
    bool writeInt32(int32 i);
    bool readInt32(int32& i);
    bool writeInt32u(uint32 i);
    bool readInt32u(uint32& i);
    bool writeInt64(int64 i);
    bool readInt64(int64& i);
    bool writeInt64u(uint64 i);
    bool readInt64u(uint64& i);
    bool writeFloat(float f);
    bool readFloat(float& f);
    bool writeDouble(double d);
    bool readDouble(double& d);
    bool writeBool(bool b);
    bool readBool(bool& b);

    bool writeInt32Array(const int32* array, int32 count);
    bool readInt32Array(int32* array, int32 count);
    bool writeFloatArray(const float* array, int32 count);
    bool readFloatArray(float* array, int32 count);
    bool writeDoubleArray(const double* array, int32 count);
    bool readDoubleArray(double* array, int32 count);

    // Raw bytes; the number actually written or read (short at the end of a stream).
    TSize writeRaw(const void* buffer, TSize size);
    TSize readRaw(void* buffer, TSize size);

    bool seek(int64 pos, int32 mode, int64* result = nullptr);
    // The current position, or -1 when the stream cannot tell.
    int64 tell();

private:
    bool writeSwapped(const void* value, int32 size);
    bool readSwapped(void* value, int32 size);

    IBStream* stream;
    int16 byteOrder;
};

} // namespace Steinberg
