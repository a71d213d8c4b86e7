// The AAX deliverable as the VST3-to-AAX wrapper sees it: the description
// records read in the wrapper's order, then one instance per variant created
// through the module's own factory by the description's class id, given the
// variant's output width and rendered.
#include "aax_walker.h"

#include "banks/bank_fixtures.h"

#include "platform/vst3/strings.h"
#include "support/plugin_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace tvk3::test {
namespace {

class AaxDescription : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    module_ = testhost::Module::load(aaxModulePath(), error);
    ASSERT_TRUE(module_) << error;
    accessor_ = descriptionAccessor(*module_);
    ASSERT_NE(accessor_, nullptr) << "Tvk3AAX.so exports no getAAXDescription";
    ASSERT_TRUE(registerDescription(accessor_(), registration_, error)) << error;
  }

  const testhost::ClassInfo* processorClass() const {
    return module_->findClass(FUID::fromTUID(reinterpret_cast<const char*>(registration_.classId.data())));
  }

  std::shared_ptr<testhost::Module> module_;
  DescriptionAccessor accessor_ = nullptr;
  Registration registration_;
};

TEST_F(AaxDescription, TwoInstrumentVariantsWithTheirMidiPorts) {
  const Registration& r = registration_;
  EXPECT_EQ(r.names, (std::vector<std::string>{"Sorvell", "Tvk3"}));
  EXPECT_EQ(r.manufacturerId, 0x5352564Cu);  // SRVL
  EXPECT_EQ(r.productId, 0x54564B54u);       // TVKT
  EXPECT_EQ(r.category, "Instrument");
  EXPECT_EQ(r.version, 1);
  EXPECT_FALSE(r.pageTableRegistered);

  ASSERT_EQ(r.variants.size(), 2u);
  struct Expected {
    const char* idSuffix;
    uint32_t native, audioSuite;
    int32_t outputs;
  } expected[] = {
      {".mono", 0x54564B31u /* TVK1 */, 0x51563331u /* QV31 */, 1},
      {".stereo", 0x54564B32u /* TVK2 */, 0x51563332u /* QV32 */, 2},
  };
  for (size_t i = 0; i < 2; ++i) {
    const RegisteredVariant& v = r.variants[i];
    SCOPED_TRACE(v.effectId);
    EXPECT_EQ(v.position, int32_t(i));
    const std::string suffix = expected[i].idSuffix;
    ASSERT_GT(v.effectId.size(), suffix.size());
    EXPECT_EQ(v.effectId.substr(v.effectId.size() - suffix.size()), suffix);
    EXPECT_EQ(v.effectId.substr(0, v.effectId.size() - suffix.size()), "com.sorvell.tvk3");
    EXPECT_EQ(v.name, "Tvk3");
    EXPECT_EQ(v.nativeTypeId, expected[i].native);
    EXPECT_EQ(v.audioSuiteTypeId, expected[i].audioSuite);
    EXPECT_EQ(v.audioInputChannels, 0);
    EXPECT_EQ(v.audioOutputChannels, expected[i].outputs);
    EXPECT_EQ(v.sideChainChannels, 0);
    ASSERT_EQ(v.midiInputs.size(), 1u);
    EXPECT_EQ(v.midiInputs[0].name, "Tvk3 MIDI In");
    EXPECT_EQ(v.midiInputs[0].channelMask, 0xFFFFu);
    ASSERT_EQ(v.midiOutputs.size(), 1u);
    EXPECT_EQ(v.midiOutputs[0].name, "Tvk3 MIDI Out");
    EXPECT_EQ(v.midiOutputs[0].channelMask, 0xFFFFu);
    EXPECT_EQ(v.auxOutputs, 0);
    EXPECT_EQ(v.meters, 0);
    EXPECT_EQ(v.propertyValue, 0);
  }
  // Both variants share one identifier stem.
  EXPECT_NE(r.variants[0].effectId, r.variants[1].effectId);
}

TEST_F(AaxDescription, CarriesTheProcessorClassIdOnEveryCall) {
  const std::array<uint8_t, 16> zero{};
  EXPECT_NE(registration_.classId, zero);
  const testhost::ClassInfo* cls = processorClass();
  ASSERT_NE(cls, nullptr) << "the class id names no class of the module's factory";
  EXPECT_EQ(cls->category, "Audio Module Class");
  EXPECT_EQ(cls->name, "Tvk3");
  // The wrapper asks again for every instance's parameter bridge: same record, same bytes.
  const aax::AAXEffectDescription* again = accessor_();
  EXPECT_EQ(again, accessor_());
  EXPECT_EQ(std::memcmp(again->processorClassId, registration_.classId.data(), 16), 0);
}

// Each variant: processor and controller by the class id, the variant's output
// width, a bar of the running sequencer.
TEST_F(AaxDescription, EachVariantCreatesItsInstanceAndRendersSound) {
  const testhost::ClassInfo* cls = processorClass();
  ASSERT_NE(cls, nullptr);
  for (const RegisteredVariant& v : registration_.variants) {
    SCOPED_TRACE(v.effectId);
    auto app = owned(new host::HostApplication);
    app->setName("Tvk3 AAX Wrapper Test");
    testhost::PluginOptions options;
    options.idleBetweenBlocks = false;
    options.collectMidiOut = false;
    std::string error;
    auto plugin = testhost::Plugin::create(module_, app, owned(new host::RunLoop), options, error, cls);
    ASSERT_TRUE(plugin) << error;
    ASSERT_NE(plugin->controller(), nullptr);
    // The AAX module's controller builds the AAX table whatever the host
    // (the VST3 module shows 102 parameters to this host name).
    EXPECT_EQ(plugin->controller()->getParameterCount(), 134);

    IComponent* c = plugin->component();
    EXPECT_EQ(c->getBusCount(kAudio, kInput), v.audioInputChannels > 0 ? 1 : 0);
    ASSERT_EQ(c->getBusCount(kEvent, kInput), int32(v.midiInputs.size()));
    ASSERT_EQ(c->getBusCount(kEvent, kOutput), int32(v.midiOutputs.size()));
    BusInfo info{};
    ASSERT_EQ(c->getBusInfo(kEvent, kInput, 0, info), kResultTrue);
    EXPECT_EQ(uint32_t(1u << info.channelCount) - 1u, v.midiInputs[0].channelMask);

    testhost::ProcessConfig config;
    config.outputChannels = v.audioOutputChannels;
    ASSERT_TRUE(plugin->startProcessing(config, error)) << error;
    EXPECT_TRUE(plugin->warnings().empty()) << plugin->warnings().front();
    ASSERT_EQ(c->getBusInfo(kAudio, kOutput, 0, info), kResultTrue);
    EXPECT_EQ(toUtf8(info.name), v.audioOutputChannels == 1 ? "Mono Out" : "Stereo Out");
    EXPECT_EQ(info.channelCount, v.audioOutputChannels);
    ASSERT_EQ(plugin->outputChannels(), v.audioOutputChannels);

    double sum = 0;
    int64 n = 0;
    bool finite = true;
    ASSERT_TRUE(plugin->render(
        int64(config.sampleRate * 2.0),  // one bar at 120 BPM
        [&](const float* const* ch, int32 channels, int32 count) {
          for (int32 k = 0; k < channels; ++k)
            for (int32 i = 0; i < count; ++i) {
              finite = finite && std::isfinite(ch[k][i]);
              sum += double(ch[k][i]) * ch[k][i];
              ++n;
            }
          return true;
        },
        error))
        << error;
    EXPECT_TRUE(finite);
    EXPECT_GT(std::sqrt(sum / double(n)), 1e-3);
    plugin->shutdown();
  }
}

// The deliverable is the AAX build of the module: its parameter table is the
// AAX variant's, whatever the host.
TEST_F(AaxDescription, TheModuleIsTheAaxBuild) {
  std::string error;
  auto plugin = testhost::Plugin::create(module_, owned(new host::HostApplication), owned(new host::RunLoop), {},
                                         error, processorClass());
  ASSERT_TRUE(plugin) << error;
  auto vst3 = loadPlugin();
  ASSERT_TRUE(vst3);
  EXPECT_GT(plugin->parameterCount(), vst3->parameterCount());
  plugin->shutdown();
}

// A version-3 plug-in chunk (the payload an NKS preset carries) is a state
// the AAX build takes as the VST3 module does: the same render after it.
TEST_F(AaxDescription, AVersion3ChunkRestoresTheSameRenderAsTheVst3Module) {
  banktest::PluginChunk c;
  c.params.assign(30, 0.4f);
  c.params[0] = 0.8f;   // volume
  c.params[14] = 0.0f;  // pattern 0
  c.params[26] = 0.01f;  // host sync
  banktest::ChunkRecord record{0, std::vector<banktest::ChunkStep>(16), "Chunk"};
  for (int i = 0; i < 16; ++i) record.steps[size_t(i)].note = int8_t(10 + i);
  c.records.push_back(record);
  const std::vector<uint8_t> chunk = banktest::bytesOf(c);

  std::vector<std::vector<float>> renders;
  std::string error;
  auto aax = testhost::Plugin::create(module_, owned(new host::HostApplication), owned(new host::RunLoop), {}, error,
                                      processorClass());
  ASSERT_TRUE(aax) << error;
  auto vst3 = loadPlugin();
  ASSERT_TRUE(vst3);
  for (testhost::Plugin* plugin : {aax.get(), vst3.get()}) {
    ASSERT_TRUE(plugin->setState(chunk, error)) << error;
    testhost::ProcessConfig config;
    ASSERT_TRUE(plugin->startProcessing(config, error)) << error;
    std::vector<float> out;
    ASSERT_TRUE(plugin->render(
        int64(config.sampleRate),
        [&](const float* const* ch, int32 channels, int32 count) {
          for (int32 k = 0; k < channels; ++k) out.insert(out.end(), ch[k], ch[k] + count);
          return true;
        },
        error))
        << error;
    renders.push_back(out);
    plugin->shutdown();
  }
  double energy = 0;
  for (float v : renders[0]) energy += double(v) * v;
  EXPECT_GT(energy, 1.0);
  EXPECT_EQ(renders[0], renders[1]);
}

}  // namespace
}  // namespace tvk3::test
