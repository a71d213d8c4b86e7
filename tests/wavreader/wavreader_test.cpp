// The WAV reader on files written by sox and on hand-built files that show
// each rule: what is read, what is refused with which status, and what the
// conversion gives.
#include "files/wavreader.h"
#include "fuzz/fuzz_wav.h"
#include "tests/support/debug_capture.h"
#include "tests/support/seed_corpus.h"
#include "wav_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

namespace tvk3::test {
namespace {

using namespace wav;

// GCC 12 warns about members left out of a designated initializer, which is
// how the cases below leave a format field at its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

class WavReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = scratchDir(); }

  // Writes `bytes` to a file and reads it (the trace goes nowhere).
  bool read(const Bytes& bytes) {
    const std::string path = dir_ + "/input.wav";
    writeFile(path, bytes);
    reader_.trace = false;
    return reader_.read(path);
  }

  // A refused read keeps nothing.
  void expectNothingKept() {
    EXPECT_EQ(reader_.data, nullptr);
    EXPECT_EQ(reader_.dataSize, 0);
    EXPECT_EQ(reader_.frameCount, 0);
    EXPECT_EQ(reader_.channels, 0);
    EXPECT_EQ(reader_.bitsPerSample, 0);
    EXPECT_EQ(reader_.sampleRate, 0);
  }

  std::string dir_;
  WavReader reader_;
};

// ---- files written by sox --------------------------------------------------------

struct SoxCase {
  int bits;
  int channels;
  int rate;
};

void PrintTo(const SoxCase& c, std::ostream* os) { *os << c.bits << " bits " << c.channels << " ch " << c.rate; }

class SoxFiles : public WavReaderTest, public ::testing::WithParamInterface<SoxCase> {};

// A known signal in every sample width: the left channel sweeps through the
// whole range, the right one is its complement, so taking the wrong channel
// or the wrong byte shows.
TEST_P(SoxFiles, ImportTheLeftChannelExactly) {
  const SoxCase c = GetParam();
  constexpr int kFrames = 2000;
  const int width = c.bits / 8;
  Bytes raw;
  std::vector<float> expected;
  for (int i = 0; i < kFrames; ++i) {
    const uint32_t pattern = uint32_t(i) * 0x9E3779B1u;  // spreads over all bits
    for (int ch = 0; ch < c.channels; ++ch) {
      const uint32_t v = ch == 0 ? pattern : ~pattern;
      for (int k = 0; k < width; ++k) raw.push_back(uint8_t(v >> (8 * k)));
    }
    const uint32_t left = pattern & ((1u << c.bits) - 1);
    if (c.bits == 8) {
      expected.push_back((float(left) - 128.0f) / 128.0f);
    } else {
      const int32_t signedLeft = int32_t(left << (32 - c.bits)) >> (32 - c.bits);
      expected.push_back(float(signedLeft) / float(1 << (c.bits - 1)));
    }
  }
  const std::string rawPath = dir_ + "/in.raw";
  const std::string wavPath = dir_ + "/out.wav";
  writeFile(rawPath, raw);
  const std::string rawArgs = "-r " + std::to_string(c.rate) + " -e " + (c.bits == 8 ? "unsigned" : "signed") +
                              " -b " + std::to_string(c.bits) + " -c " + std::to_string(c.channels);
  // sox writes more than 16 bits as the extensible format unless told not to.
  ASSERT_TRUE(sox(rawArgs, rawPath, c.bits > 16 ? "-t wavpcm" : "-t wav", wavPath)) << "sox failed";

  reader_.trace = false;
  ASSERT_TRUE(reader_.read(wavPath)) << reader_.status;
  EXPECT_EQ(reader_.status, "no error");
  EXPECT_EQ(reader_.channels, c.channels);
  EXPECT_EQ(reader_.sampleRate, c.rate);
  EXPECT_EQ(reader_.bitsPerSample, c.bits);
  EXPECT_EQ(reader_.frameCount, kFrames);
  EXPECT_EQ(reader_.dataSize, kFrames * width * c.channels);

  std::array<float, 1024> out{};
  ASSERT_TRUE(reader_.toFloat(out.data(), 1024));
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(out[i], expected[i]) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(WidthsLayoutsRates, SoxFiles,
                         ::testing::Values(SoxCase{8, 1, 44100}, SoxCase{8, 2, 48000}, SoxCase{16, 1, 48000},
                                           SoxCase{16, 2, 44100}, SoxCase{24, 1, 44100}, SoxCase{24, 2, 48000}),
                         [](const auto& info) {
                           return std::to_string(info.param.bits) + "bit" + std::to_string(info.param.channels) +
                                  "ch" + std::to_string(info.param.rate);
                         });

// sox's ordinary 24-bit file and its floating-point file are not plain PCM.
TEST_F(WavReaderTest, SoxExtensibleAndFloatFilesAreCompressed) {
  const std::string rawPath = dir_ + "/in.raw";
  writeFile(rawPath, Bytes(3 * 2048, 0x11));
  for (const char* args : {"-e signed -b 24", "-e floating-point -b 32"}) {
    SCOPED_TRACE(args);
    const std::string wavPath = dir_ + "/out.wav";
    ASSERT_TRUE(sox(std::string("-r 44100 -c 1 ") + args, rawPath, "-t wav", wavPath));
    reader_.trace = false;
    EXPECT_FALSE(reader_.read(wavPath));
    EXPECT_EQ(reader_.status, "not PCM : can't handle compressed format \n");
    expectNothingKept();
  }
}

// ---- hand-built files ------------------------------------------------------------

struct FileCase {
  const char* name;
  Bytes bytes;
  const char* status;  // "no error" for a file that is read
  int32_t frames = 0;  // of a file that is read
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class HandBuiltFiles : public WavReaderTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(HandBuiltFiles, ReadOrRefuse) {
  const FileCase& c = GetParam();
  const bool ok = read(c.bytes);
  EXPECT_EQ(reader_.status, c.status);
  EXPECT_EQ(ok, std::string(c.status) == "no error");
  if (ok) {
    EXPECT_EQ(reader_.frameCount, c.frames);
    // The first frame is sample 0 of pcm16(): a chunk skipped by a byte too
    // few or too many would shift it.
    if (reader_.bitsPerSample == 16) {
      EXPECT_EQ(reader_.data[0], 0);
      EXPECT_EQ(reader_.data[reader_.channels * 2], 7);
    }
  } else {
    expectNothingKept();
  }
}

const Bytes kList = chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'x'});  // odd size: padded
const Bytes kFmt = fmt();
const Bytes kData = chunk("data", pcm16(1100));
// The 16 standard bytes of the default format chunk.
const Bytes kFmtBody(kFmt.begin() + 8, kFmt.end());
// 1,024 frames and one byte of a frame that is not there.
const Bytes kPartialFrame = [] {
  Bytes b = pcm16(1024);
  b.push_back(9);
  return b;
}();

INSTANTIATE_TEST_SUITE_P(
    Cases, HandBuiltFiles,
    ::testing::Values(
        FileCase{"Plain", riff({kFmt, kData}), "no error", 1100},
        FileCase{"ExtendedFormatOf18Bytes", riff({fmt({.extra = {0, 0}}), kData}), "no error", 1100},
        FileCase{"ChunkBeforeFormat", riff({chunk("JUNK", Bytes(27, 0)), kFmt, kData}), "no error", 1100},
        FileCase{"OddListChunkIsPadded", riff({kFmt, kList, kData}), "no error", 1100},
        FileCase{"256ListChunksThenData", riff({kFmt, repeat(kList, 256), kData}), "no error", 1100},
        FileCase{"Stereo", riff({fmt({.channels = 2}), chunk("data", pcm16(1100, 2))}), "no error", 1100},
        FileCase{"PartialLastFrameIsNotCounted", riff({kFmt, chunk("data", kPartialFrame)}), "no error", 1024},
        FileCase{"32BitPcm", riff({fmt({.bits = 32}), chunk("data", Bytes(4 * 1100, 0))}), "no error", 1100},
        FileCase{"ThreeChannels", riff({fmt({.channels = 3}), chunk("data", pcm16(1100, 3))}), "no error", 1100},
        FileCase{"NotRiff", Bytes{'R', 'I', 'F', 'X'}, "RIFF chunk not found"},
        FileCase{"Empty", Bytes{}, "RIFF chunk not found"},
        FileCase{"NotWave", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, "WAVEID not found"},
        FileCase{"HeaderOnly", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0}, "WAVEID not found"},
        FileCase{"NoChunks", riff({}), "fmt chunk not found"},
        FileCase{"DataBeforeFormat", riff({kData, kFmt}), "fmt chunk not found"},
        FileCase{"FormatPastTheEnd", riff({chunk("JUNK", {}, 1000), kFmt, kData}), "fmt chunk not found"},
        FileCase{"300ZeroSizeChunksBeforeFormat", riff({repeat(chunk("JUNK", {}), 300), kFmt, kData}),
                 "too many chunks"},
        FileCase{"NegativeSizeBeforeFormat", riff({chunk("JUNK", {}, -8), kFmt, kData}), "incorrect chunk size"},
        FileCase{"FloatFormat", riff({fmt({.tag = 3, .bits = 32}), kData}), "not PCM : can't handle compressed format \n"},
        FileCase{"ExtensibleFormat", riff({fmt({.tag = 0xFFFE, .extra = Bytes(24, 0)}), kData}),
                 "not PCM : can't handle compressed format \n"},
        FileCase{"FormatOf14Bytes", riff({chunk("fmt ", Bytes(kFmtBody.begin(), kFmtBody.end() - 2)), kData}),
                 "fmt error"},
        FileCase{"FormatRestPastTheEnd", riff({chunk("fmt ", kFmtBody, 40)}), "fmt error"},
        FileCase{"NoChannels", riff({fmt({.channels = 0, .align = 2}), kData}), "incorrect channel count"},
        FileCase{"NegativeChannels", riff({fmt({.channels = -1, .align = 2}), kData}), "incorrect channel count"},
        FileCase{"BlockAlignZero", riff({fmt({.align = 0}), kData}), "incorrect block align"},
        FileCase{"BlockAlignNotTheFrame", riff({fmt({.align = 4}), kData}), "incorrect block align"},
        FileCase{"NegativeBits", riff({fmt({.bits = -16, .align = 2}), kData}), "incorrect block align"},
        FileCase{"257ListChunks", riff({kFmt, repeat(kList, 257), kData}), "too many chunks"},
        FileCase{"300ListChunks", riff({kFmt, repeat(kList, 300), kData}), "too many chunks"},
        FileCase{"NegativeSizeBeforeData", riff({kFmt, chunk("LIST", {}, -4), kData}), "incorrect chunk size"},
        FileCase{"ChunkPastTheEnd", riff({kFmt, chunk("LIST", {}, 5000), kData}), "can't find DATA chunk"},
        FileCase{"NoData", riff({kFmt}), "can't find DATA chunk"},
        FileCase{"DataSizeZero", riff({kFmt, chunk("data", {})}), "incorrect data size"},
        FileCase{"DataSizeNegative", riff({kFmt, chunk("data", pcm16(8), -16)}), "incorrect data size"},
        FileCase{"DataSizeMissing", riff({kFmt, Bytes{'d', 'a', 't', 'a', 1}}), "incorrect data size"},
        FileCase{"DataClaimedButEmpty", riff({kFmt, chunk("data", {}, 100)}), "incorrect data size"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every prefix of a file is refused while the header is incomplete and read
// as far as it goes once the data has started.
TEST_F(WavReaderTest, TruncatedFilesReadAsFarAsTheyGo) {
  const Bytes whole = riff({kFmt, chunk("data", pcm16(64))});
  constexpr size_t kDataStart = 44;
  for (size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    WavReader r;
    r.trace = false;
    const bool ok = r.readBytes(whole.data(), n);
    EXPECT_EQ(ok, n > kDataStart);
    EXPECT_EQ(r.dataSize, ok ? int32_t(n - kDataStart) : 0);
    EXPECT_EQ(r.frameCount, ok ? int32_t(n - kDataStart) / 2 : 0);
  }
}

// With a frame limit only those frames are read and kept, however long the
// data chunk: the wave import asks for 1,024 of a 4 MB file.
TEST_F(WavReaderTest, FrameLimitReadsOnlyTheFramesUsed) {
  const std::string path = dir_ + "/long.wav";
  writeFile(path, riff({kFmt, chunk("data", pcm16(2 << 20))}));
  reader_.trace = false;
  reader_.maxFrames = 1024;
  ASSERT_TRUE(reader_.read(path));
  EXPECT_EQ(reader_.dataSize, 2048);
  EXPECT_EQ(reader_.frameCount, 1024);
  std::array<float, 1024> samples{};
  EXPECT_TRUE(reader_.toFloat(samples.data(), 1024));
  // A shorter chunk is read whole.
  writeFile(path, riff({kFmt, chunk("data", pcm16(100))}));
  ASSERT_TRUE(reader_.read(path));
  EXPECT_EQ(reader_.frameCount, 100);
}

// A small file claiming a 2 GB data chunk gets a buffer of what it holds.
TEST_F(WavReaderTest, DataClaimBeyondTheFileIsCutToIt) {
  const Bytes file = riff({kFmt, chunk("data", pcm16(28), 0x7FFFFFFF)});
  ASSERT_EQ(file.size(), 100u);
  const std::string path = dir_ + "/claim.wav";
  writeFile(path, file);
  bool ok = false;
  const CapturedOutput printed = captureDebugOutput([&] { ok = reader_.read(path); });
  const std::string& trace = printed.debug;
  EXPECT_EQ(printed.out, "");
  ASSERT_TRUE(ok);
  EXPECT_EQ(reader_.status, "no error");
  EXPECT_EQ(reader_.dataSize, 56);
  EXPECT_EQ(reader_.frameCount, 28);
  EXPECT_NE(trace.find("cksize = 2147483647 \nwarning ! data chunk size > byte left !!! \n"), std::string::npos)
      << trace;
}

TEST_F(WavReaderTest, TraceOfAFile) {
  const std::string path = dir_ + "/trace.wav";
  const Bytes file = riff({fmt({.extra = {0, 0}}), chunk("LIST", Bytes(6, 0)), chunk("data", pcm16(4))});
  ASSERT_EQ(file.size(), 68u);
  writeFile(path, file);
  bool ok = false;
  const CapturedOutput printed = captureDebugOutput([&] { ok = reader_.read(path); });
  ASSERT_TRUE(ok);
  EXPECT_EQ(printed.out, "");
  EXPECT_EQ(printed.debug,
            "parsing " + path +
                " ...\n"
                "nb byte = 68\n"
                "ckID = RIFF \n"
                "cksize = 60 \n"
                "WAVEID = WAVE \n"
                "ckID=fmt  \n"
                "cksize = 18 \n"
                "wFormatTag 1\n"
                "nChannels=1\n"
                "nSamplesPerSec=44100\n"
                "nAvgBytesPerSec=88200\n"
                "block align=2\n"
                "wBitsPerSample=16\n"
                "ckID=LIST \n"
                "cksize = 8 \n");
}

// ---- conversion ------------------------------------------------------------------

struct ConversionCase {
  const char* name;
  Format format;
  Bytes firstFrames;  // the rest of the 1,024 frames is silence
  std::vector<float> expected;
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class Conversion : public WavReaderTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(Conversion, SampleValues) {
  const ConversionCase& c = GetParam();
  const size_t frameBytes = size_t(c.format.channels * c.format.bits / 8);
  Bytes samples = c.firstFrames;
  const uint8_t silence = c.format.bits == 8 ? 128 : 0;
  samples.resize(1024 * frameBytes, silence);
  ASSERT_TRUE(read(riff({fmt(c.format), chunk("data", samples)})));
  std::array<float, 1024> out{};
  ASSERT_TRUE(reader_.toFloat(out.data(), 1024));
  for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(out[i], c.expected[i]) << i;
  EXPECT_EQ(out[1023], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, Conversion,
    ::testing::Values(ConversionCase{"Unsigned8", {.bits = 8}, {128, 0, 255, 129}, {0.0f, -1.0f, 127 / 128.0f, 1 / 128.0f}},
                      ConversionCase{"Unsigned8Stereo", {.channels = 2, .bits = 8}, {0, 255, 255, 0}, {-1.0f, 127 / 128.0f}},
                      ConversionCase{"Signed16",
                                     {},
                                     {0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF, 0x01, 0x00},
                                     {-1.0f, 32767 / 32768.0f, -1 / 32768.0f, 1 / 32768.0f}},
                      ConversionCase{"Signed16StereoTakesLeft",
                                     {.channels = 2},
                                     {0x00, 0x80, 0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x80},
                                     {-1.0f, 32767 / 32768.0f}},
                      ConversionCase{"Signed24",
                                     {.bits = 24},
                                     {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x40},
                                     {-1.0f, 8388607 / 8388608.0f, -1 / 8388608.0f, 0.5f}},
                      ConversionCase{"Signed24StereoTakesLeft",
                                     {.channels = 2, .bits = 24},
                                     {0x00, 0x00, 0x40, 0x00, 0x00, 0x80, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F},
                                     {0.5f, -1.0f}}),
    [](const auto& info) { return std::string(info.param.name); });

// Files that read but cannot give 1,024 samples leave the output untouched.
TEST_F(WavReaderTest, ConversionRefusals) {
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"1000 frames", riff({kFmt, chunk("data", pcm16(1000))})},
      {"32-bit", riff({fmt({.bits = 32}), chunk("data", Bytes(4 * 1100, 1))})},
      {"3 channels", riff({fmt({.channels = 3}), chunk("data", pcm16(1100, 3))})},
      {"4-bit", riff({fmt({.channels = 2, .bits = 4}), chunk("data", Bytes(1100, 1))})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(read(c.file));
    EXPECT_EQ(reader_.status, "no error");
    std::array<float, 1024> out;
    out.fill(5.0f);
    EXPECT_FALSE(reader_.toFloat(out.data(), 1024));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 5.0f; }));
  }
  // Without its data the reader has nothing to convert.
  ASSERT_TRUE(read(riff({kFmt, kData})));
  std::array<float, 1024> out{};
  EXPECT_TRUE(reader_.toFloat(out.data(), 1024));
  reader_.release();
  EXPECT_TRUE(reader_.status.empty());
  EXPECT_FALSE(reader_.toFloat(out.data(), 1));
}

// ---- paths -----------------------------------------------------------------------

TEST_F(WavReaderTest, PathsThatAreNotReadableFiles) {
  const std::string good = dir_ + "/good.wav";
  writeFile(good, riff({kFmt, kData}));
  const std::string fifo = dir_ + "/fifo.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  reader_.trace = false;
  for (const std::string& path : {dir_ + "/missing.wav", dir_, fifo, good + std::string(1, '\0') + "x"}) {
    SCOPED_TRACE(path);
    reader_.status.clear();
    EXPECT_FALSE(reader_.read(path));
    EXPECT_EQ(reader_.status, "can't open file");
    expectNothingKept();
  }
  // An empty path is not even tried: the status stays.
  reader_.status = "earlier";
  EXPECT_FALSE(reader_.read(""));
  EXPECT_EQ(reader_.status, "earlier");
}

// ---- fuzz seeds ------------------------------------------------------------------

// The fuzz target's seeds through its own entry function: "valid..." seeds
// are read, the others refused, none breaks a rule.
TEST(WavFuzzSeeds, Replay) {
  const std::vector<Seed> seeds = seedCorpus("wav");
  ASSERT_FALSE(seeds.empty());
  for (const Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(fuzz::feedWavBytes(seed.bytes.data(), seed.bytes.size()),
              seed.valid ? fuzz::WavOutcome::Accepted : fuzz::WavOutcome::Refused);
  }
}

}  // namespace
}  // namespace tvk3::test
