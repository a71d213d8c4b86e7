// Names handed to a VST2 host by both VST2 files (Tvk3NKS.so and the VST3
// bundle's VST2 entry), loaded through the VST2 test host: every text opcode
// writes inside a buffer sized by the interface, zero-terminated and valid
// UTF-8; a pattern name longer than the program name's 24 bytes (from the
// user default pattern file) is cut at a character boundary; the name a host
// sets is read no further than its 24 bytes.
#include "files/patternfolders.h"
#include "support/host_buffers.h"
#include "support/plugin_fixture.h"
#include "support/vst2_files.h"
#include "support/scoped_env.h"
#include "support/scratch_folder.h"
#include "tools/vst2host/vst2plugin.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tvk3::test {
namespace {

using vst2host::Vst2Plugin;


// The smallest pattern file: 16 rest steps, no parameter values, no lanes,
// and the name as stored.
std::vector<uint8_t> patternFile(const std::string& name) {
  std::vector<uint8_t> b = {'t', 'v', 'k', '3', 'p', 'a', 't', 't', 1, 16};
  for (int i = 0; i < 16; ++i) {
    b.insert(b.end(), 3, 0);
    const double half = 0.5;
    for (int k = 0; k < 3; ++k) {
      uint8_t bytes[8];
      std::memcpy(bytes, &half, 8);
      b.insert(b.end(), bytes, bytes + 8);
    }
  }
  b.insert(b.end(), 8, 0);  // no parameters, no lanes
  b.push_back(uint8_t(name.size()));
  b.insert(b.end(), name.begin(), name.end());
  return b;
}

class Vst2Names : public ::testing::TestWithParam<Vst2File> {
 public:
  // The plug-in loaded with a user default pattern of this stored name.
  std::unique_ptr<Vst2Plugin> loadWithPattern(const std::string& name) {
    const std::string file = userDefaultPatternPath();
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    const std::vector<uint8_t> bytes = patternFile(name);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::string error;
    auto p = Vst2Plugin::load(GetParam().path(), {}, error);
    EXPECT_TRUE(p) << error;
    if (p) p->start(44100, 512);
    return p;
  }

  const std::string dir = currentScratchFolder().string();
  ScopedEnv config{"TVK3_CONFIG_DIR", dir};
  ScopedEnv data{"TVK3_DATA_DIR", dir};
};

// A text opcode answered into a buffer of exactly `size` bytes.
::testing::AssertionResult fitsTheBuffer(Vst2Plugin& p, int32_t opcode, int32_t index, size_t size,
                                         std::string* text = nullptr) {
  GuardedBuffer buffer(size);
  p.dispatch(opcode, index, 0, buffer.data());
  if (!buffer.guardIntact()) return ::testing::AssertionFailure() << "wrote past " << size << " bytes";
  if (!buffer.terminated()) return ::testing::AssertionFailure() << "no zero inside " << size << " bytes";
  if (!isValidUtf8(buffer.text())) return ::testing::AssertionFailure() << "not UTF-8: " << buffer.text();
  if (text) *text = buffer.text();
  return ::testing::AssertionSuccess();
}

// The 22 ASCII letters before the cut of the example.
const std::string kStart = "abcdefghijklmnopqrstuv";

TEST_P(Vst2Names, EveryTextOpcodeStaysInsideTheInterfaceSize) {
  auto p = loadWithPattern(kStart + "\xC3\xA9 and some more");
  ASSERT_TRUE(p);
  const struct {
    int32_t opcode;
    size_t size;
  } kIdentity[] = {
      {vst2::effGetProgramName, vst2::kMaxProgNameLen},     {vst2::effGetProgramNameIndexed, vst2::kMaxProgNameLen},
      {vst2::effGetEffectName, vst2::kMaxEffectNameLen},    {vst2::effGetVendorString, vst2::kMaxVendorStrLen},
      {vst2::effGetProductString, vst2::kMaxProductStrLen},
  };
  for (const auto& c : kIdentity) EXPECT_TRUE(fitsTheBuffer(*p, c.opcode, 0, c.size)) << "opcode " << c.opcode;
  for (float value : {0.0f, 0.5f, 1.0f}) {
    for (int32_t i = 0; i < p->numParams(); ++i) {
      SCOPED_TRACE("parameter " + std::to_string(i) + " at " + std::to_string(value));
      p->setParameter(i, value);
      for (int32_t opcode : {vst2::effGetParamName, vst2::effGetParamLabel, vst2::effGetParamDisplay})
        EXPECT_TRUE(fitsTheBuffer(*p, opcode, i, vst2::kMaxParamStrLen)) << "opcode " << opcode;
    }
  }
  // The texts inside the records the host hands over.
  for (int32_t i = 0; i < p->numParams(); ++i) {
    vst2::VstParameterProperties props;
    std::memset(&props, 0xA5, sizeof props);
    if (p->dispatch(vst2::effGetParameterProperties, i, 0, &props) == 0) continue;
    const size_t n = strnlen(props.label, sizeof props.label);
    EXPECT_LT(n, sizeof props.label) << i;
    EXPECT_TRUE(isValidUtf8(std::string_view(props.label, n))) << i;
  }
  vst2::VstPinProperties pin;
  std::memset(&pin, 0xA5, sizeof pin);
  ASSERT_EQ(p->dispatch(vst2::effGetOutputProperties, 0, 0, &pin), 1);
  EXPECT_LT(strnlen(pin.label, sizeof pin.label), sizeof pin.label);
}

// Program names from a pattern file whose stored name is longer than 24
// bytes: 23 bytes at most and the zero, never the start of a character.
TEST_P(Vst2Names, ALoadedPatternNameIsCutAtACharacterBoundary) {
  const struct {
    std::string stored;
    std::string shown;
  } kCases[] = {
      {kStart + "\xC3\xA9 and some more", kStart},                                    // é over byte 23
      {"abcdefghijklmnopqrstu\xC3\xA9 and more", "abcdefghijklmnopqrstu\xC3\xA9"},  // é ends at 23
      {"abcdefghijklmnopqrstu\xE2\x82\xAC and more", "abcdefghijklmnopqrstu"},       // € over it
      {"abcdefghijklmnopqrst\xF0\x9F\x8E\xB9 and more", "abcdefghijklmnopqrst"},     // 4 bytes over it
      {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvw"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored);
    auto p = loadWithPattern(c.stored);
    ASSERT_TRUE(p);
    for (int32_t opcode : {vst2::effGetProgramName, vst2::effGetProgramNameIndexed}) {
      std::string name;
      EXPECT_TRUE(fitsTheBuffer(*p, opcode, 0, vst2::kMaxProgNameLen, &name)) << "opcode " << opcode;
      EXPECT_EQ(name, c.shown) << "opcode " << opcode;
    }
  }
}

// The host's name sits in the last 24 bytes before a page the process may
// not read: reading past the interface's size would crash the test. The
// plug-ins keep one program named after the current pattern, so the name
// read back afterwards is that pattern's, unchanged and in size.
TEST_P(Vst2Names, ASetProgramNameIsReadNoFurtherThanItsBuffer) {
  auto p = loadWithPattern(kStart + "\xC3\xA9 and some more");
  ASSERT_TRUE(p);
  const size_t page = size_t(::sysconf(_SC_PAGESIZE));
  void* map = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  char* pages = static_cast<char*>(map);
  ASSERT_EQ(::mprotect(pages + page, page, PROT_NONE), 0);
  char* hostName = pages + page - vst2::kMaxProgNameLen;

  const std::string before = p->programName();
  // A name with its zero, and one that fills all 24 bytes without a zero.
  for (const std::string& set : {std::string("Renamed \xE2\x82\xAC"), kStart + "\xC3\xA9"}) {
    SCOPED_TRACE(set);
    std::memset(hostName, 0, vst2::kMaxProgNameLen);
    std::memcpy(hostName, set.data(), std::min(set.size(), size_t(vst2::kMaxProgNameLen)));
    const std::vector<char> sent(hostName, hostName + vst2::kMaxProgNameLen);
    p->dispatch(vst2::effSetProgramName, 0, 0, hostName);
    EXPECT_EQ(std::vector<char>(hostName, hostName + vst2::kMaxProgNameLen), sent);
    std::string name;
    EXPECT_TRUE(fitsTheBuffer(*p, vst2::effGetProgramName, 0, vst2::kMaxProgNameLen, &name));
    EXPECT_EQ(name, before);
    EXPECT_EQ(name, kStart);
  }
  ::munmap(map, 2 * page);
}

INSTANTIATE_TEST_SUITE_P(BothFiles, Vst2Names, ::testing::ValuesIn(kFiles), fileName);

}  // namespace
}  // namespace tvk3::test
