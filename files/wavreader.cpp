#include "files/wavreader.h"

#include "files/bytes.h"
#include "platform/os/debug.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <new>

// The bytes being parsed: a file read with pread, or a buffer in memory.
class WavReader::Source {
 public:
  Source(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(bytes ? size : 0) {}
  Source(int fd, uint64_t size) : fd_(fd), size_(size) {}

  uint64_t size() const { return size_; }

  // Copies the n bytes at pos; false unless all of them could be read (the
  // caller keeps pos + n within the size).
  bool readAt(uint64_t pos, void* out, size_t n) const {
    if (bytes_ != nullptr) {
      if (n) std::memcpy(out, bytes_ + pos, n);
      return true;
    }
    auto* p = static_cast<uint8_t*>(out);
    while (n > 0) {
      const ssize_t r = ::pread(fd_, p, n, static_cast<off_t>(pos));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;  // error, or the file shrank meanwhile
      p += r;
      pos += static_cast<uint64_t>(r);
      n -= static_cast<size_t>(r);
    }
    return true;
  }

 private:
  const uint8_t* bytes_ = nullptr;
  int fd_ = -1;
  uint64_t size_ = 0;
};

namespace {

// Chunk ids examined in one search, before giving up.
constexpr int kMaxChunkIds = 257;
constexpr size_t kFormatBytes = 16;

constexpr const char* kCantOpen = "can't open file";
constexpr const char* kNoRiff = "RIFF chunk not found";
constexpr const char* kNoWave = "WAVEID not found";
constexpr const char* kNoFormat = "fmt chunk not found";
constexpr const char* kNotPcm = "not PCM : can't handle compressed format \n";
constexpr const char* kFormatError = "fmt error";
constexpr const char* kBadChannels = "incorrect channel count";
constexpr const char* kBadBlockAlign = "incorrect block align";
constexpr const char* kBadChunkSize = "incorrect chunk size";
constexpr const char* kNoData = "can't find DATA chunk";
constexpr const char* kTooManyChunks = "too many chunks";
constexpr const char* kBadDataSize = "incorrect data size";
constexpr const char* kNoBuffer = "buffer allocation error";
constexpr const char* kReadError = "read error";
constexpr const char* kNoError = "no error";

// A forward-only read position in a source that never passes its end. A
// read that does not fit fails and makes every later read fail too.
class Cursor {
 public:
  explicit Cursor(const WavReader::Source& source) : source_(source) {}

  uint64_t left() const { return source_.size() - pos_; }

  bool bytes(void* out, size_t n) {
    if (failed_ || n > left() || !source_.readAt(pos_, out, n)) return fail();
    pos_ += n;
    return true;
  }
  bool id(char (&out)[4]) { return bytes(out, 4); }
  bool i32(int32_t& v) {
    uint8_t b[4];
    if (!bytes(b, 4)) return false;
    v = static_cast<int32_t>(le32(b));
    return true;
  }
  bool skip(uint64_t n) {
    if (failed_ || n > left()) return fail();
    pos_ += n;
    return true;
  }
  // The pad byte that follows a chunk of odd size; a last chunk may lack it.
  void skipPad(int32_t chunkSize) {
    if (!failed_ && (chunkSize & 1) && left() > 0) ++pos_;
  }

 private:
  bool fail() {
    failed_ = true;
    return false;
  }

  const WavReader::Source& source_;
  uint64_t pos_ = 0;
  bool failed_ = false;
};

bool isId(const char (&id)[4], const char* expected) { return std::memcmp(id, expected, 4) == 0; }

// Closes a descriptor on every exit.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

void WavReader::print(const char* format, ...) const {
  if (!trace || !tvk3::os::debugEnabled()) return;
  va_list args;
  va_start(args, format);
  tvk3::os::debugPrintV(format, args);
  va_end(args);
}

bool WavReader::read(const std::string& path) {
  if (path.empty()) return false;
  // A path with a zero byte would open a shorter path than the one asked for.
  Fd f;
  if (path.find('\0') == std::string::npos) {
    do {
      // Non-blocking, so that a FIFO is refused below instead of waited on.
      f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (f.fd < 0 && errno == EINTR);
  }
  struct stat st {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    status = kCantOpen;
    return false;
  }
  const Source file(f.fd, static_cast<uint64_t>(st.st_size));
  return parse(file, path.c_str());
}

bool WavReader::readBytes(const uint8_t* bytes, size_t size, const char* name) {
  const Source memory(bytes, size);
  return parse(memory, name != nullptr ? name : "");
}

bool WavReader::parse(const Source& source, const char* name) {
  auto refuse = [this](const char* text) {
    status = text;
    return false;
  };
  print("parsing %s ...\n", name);
  print("nb byte = %d\n", source.size() > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(source.size()));

  Cursor in(source);
  char id[4] = {};
  int32_t size = 0;

  // "RIFF", its size (not used), "WAVE". A short file fails at the first
  // comparison it cannot pass.
  if (in.id(id)) print("ckID = %.4s \n", id);
  if (!isId(id, "RIFF")) return refuse(kNoRiff);
  if (in.i32(size)) print("cksize = %d \n", size);
  std::memset(id, 0, sizeof id);
  if (in.id(id)) print("WAVEID = %.4s \n", id);
  if (!isId(id, "WAVE")) return refuse(kNoWave);

  // The format chunk, which must come before the data.
  for (int examined = 1;; ++examined) {
    const bool haveId = in.id(id);
    if (haveId) print("ckID=%.4s \n", id);
    const bool haveSize = haveId && in.i32(size);
    if (haveSize) print("cksize = %d \n", size);
    if (!haveSize || isId(id, "data")) return refuse(kNoFormat);
    if (isId(id, "fmt ")) break;
    if (size < 0) return refuse(kBadChunkSize);
    if (examined == kMaxChunkIds) return refuse(kTooManyChunks);
    if (!in.skip(uint64_t(size))) return refuse(kNoFormat);
    in.skipPad(size);
  }

  const int32_t formatSize = size;
  uint8_t f[kFormatBytes];
  if (formatSize < int32_t(kFormatBytes) || !in.bytes(f, sizeof f)) return refuse(kFormatError);
  const uint16_t formatTag = le16(f);
  print("wFormatTag %d\n", formatTag);
  if (formatTag != 1) return refuse(kNotPcm);
  const int32_t channelCount = static_cast<int16_t>(le16(f + 2));
  const int32_t rate = static_cast<int32_t>(le32(f + 4));
  const int32_t bytesPerSecond = static_cast<int32_t>(le32(f + 8));
  const int32_t blockAlign = le16(f + 12);
  const int32_t bits = static_cast<int16_t>(le16(f + 14));
  print("nChannels=%d\n", channelCount);
  print("nSamplesPerSec=%d\n", rate);
  print("nAvgBytesPerSec=%d\n", bytesPerSecond);
  print("block align=%d\n", blockAlign);
  print("wBitsPerSample=%d\n", bits);
  if (channelCount < 1) return refuse(kBadChannels);
  // The block align frames the data: it must be the frame's size.
  if (blockAlign == 0 || blockAlign != channelCount * bits / 8) return refuse(kBadBlockAlign);
  if (!in.skip(uint64_t(formatSize) - kFormatBytes)) return refuse(kFormatError);
  in.skipPad(formatSize);

  // The data chunk, within 257 chunk ids after the format chunk.
  for (int examined = 1;; ++examined) {
    if (!in.id(id)) return refuse(kNoData);
    if (examined == 1) print("ckID=%.4s \n", id);
    if (isId(id, "data")) break;
    if (examined == kMaxChunkIds) return refuse(kTooManyChunks);
    if (!in.i32(size)) return refuse(kNoData);
    if (size < 0) return refuse(kBadChunkSize);
    if (!in.skip(uint64_t(size))) return refuse(kNoData);
    in.skipPad(size);
  }

  if (!in.i32(size)) return refuse(kBadDataSize);
  print("cksize = %d \n", size);
  if (size <= 0) return refuse(kBadDataSize);
  // A chunk that claims more than the file holds is read as far as it goes.
  if (uint64_t(size) > in.left()) {
    print("warning ! data chunk size > byte left !!! \n");
    size = static_cast<int32_t>(in.left());
    if (size == 0) return refuse(kBadDataSize);
  }

  // Only the frames asked for are read.
  if (maxFrames > 0 && int64_t(size) > int64_t(maxFrames) * blockAlign)
    size = static_cast<int32_t>(int64_t(maxFrames) * blockAlign);

  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t(size)]);
  if (!buffer) return refuse(kNoBuffer);
  if (!in.bytes(buffer.get(), size_t(size))) return refuse(kReadError);

  channels = channelCount;
  sampleRate = rate;
  dataSize = size;
  frameCount = size / blockAlign;
  bitsPerSample = bits;
  data = std::move(buffer);
  status = kNoError;
  return true;
}

bool WavReader::toFloat(float* out, int32_t count) const {
  if (out == nullptr || count < 1) return false;
  if (channels < 1 || channels > 2) return false;
  if (frameCount == 0 || frameCount < count) return false;
  if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24) return false;
  const size_t width = size_t(bitsPerSample / 8);
  const size_t stride = width * size_t(channels);
  if (!data || size_t(count) * stride > size_t(dataSize)) return false;

  const uint8_t* p = data.get();
  for (int32_t i = 0; i < count; ++i, p += stride) {
    switch (width) {
      case 1:
        out[i] = float(int32_t(p[0]) - 128) / 128.0f;
        break;
      case 2:
        out[i] = float(static_cast<int16_t>(le16(p))) / 32768.0f;
        break;
      default: {
        // Three bytes, sign-extended from bit 23.
        const int32_t s = static_cast<int32_t>((uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16) << 8) >> 8;
        out[i] = float(s) / 8388608.0f;
        break;
      }
    }
  }
  return true;
}

void WavReader::release() {
  data.reset();
  dataSize = 0;
  frameCount = 0;
  std::string().swap(status);
}
