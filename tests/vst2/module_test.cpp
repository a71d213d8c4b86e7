// The built Tvk3NKS.so through the VST2 test host: exports, identity,
// capabilities, pins, programs and the 136 parameters with their names,
// labels and display texts.
#include "support/host_buffers.h"
#include "support/scratch_folder.h"
#include "vst2_fixture.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tvk3::test {
namespace {

TEST(Vst2Module, ExportsBothEntriesAndRefusesAHostWithoutVersion) {
  void* handle = dlopen(vst2ModulePath().c_str(), RTLD_LOCAL | RTLD_LAZY);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto entry = reinterpret_cast<vst2::EntryProc>(dlsym(handle, "VSTPluginMain"));
  auto mainEntry = reinterpret_cast<vst2::EntryProc>(dlsym(handle, "main"));
  EXPECT_NE(entry, nullptr);
  EXPECT_NE(mainEntry, nullptr);
  // Run as a program, "main" gets argc as its argument: no plug-in.
  EXPECT_EQ(mainEntry(reinterpret_cast<vst2::HostCallback>(uintptr_t(1))), nullptr);
  EXPECT_EQ(entry(nullptr), nullptr);
  // The handle is closed before Vst2Plugin::load below opens the module again by its own path.
  dlclose(handle);

  // A host that reports version 0 is refused: load returns no plug-in rather than an effect to
  // close later.
  HostOptions noVersion;
  noVersion.version = 0;
  std::string error;
  EXPECT_EQ(Vst2Plugin::load(vst2ModulePath(), noVersion, error), nullptr);
}

TEST(Vst2Module, Identity) {
  auto p = loadVst2();
  ASSERT_TRUE(p);
  const vst2::AEffect* e = p->effect();
  EXPECT_EQ(e->magic, vst2::kEffectMagic);
  // The expected version is checked in two places: the AEffect field says 1, while
  // effGetVendorVersion answers 1301.
  EXPECT_EQ(e->uniqueID, 0x74766B33);  // 'tvk3'
  EXPECT_EQ(e->version, 1);
  EXPECT_EQ(e->numPrograms, 1);
  EXPECT_EQ(e->numParams, 136);
  EXPECT_EQ(e->numInputs, 0);
  EXPECT_EQ(e->numOutputs, 2);
  // has-editor, can-replace, program chunks, synth; no double precision.
  EXPECT_EQ(e->flags, 0x1 | 0x10 | 0x20 | 0x100);
  // resvd2 must stay zero on the effect the entry hands back.
  EXPECT_EQ(e->resvd2, 0);
  // effOpen goes first, and the name, vendor and product queries come after it.
  p->dispatch(vst2::effOpen);
  EXPECT_EQ(p->effectName(), "Tvk3");
  EXPECT_EQ(p->vendorString(), "Sorvell");
  EXPECT_EQ(p->productString(), "Tvk3 VST");
  EXPECT_EQ(p->vendorVersion(), 1301);
  EXPECT_EQ(p->dispatch(vst2::effGetPlugCategory), vst2::kPlugCategSynth);
  EXPECT_EQ(p->dispatch(vst2::effGetVstVersion), 2400);
  // The entry asked the host's version before anything else.
  ASSERT_FALSE(p->calls().empty());
  EXPECT_EQ(p->calls().front().opcode, vst2::audioMasterVersion);
}

// canDo matching is exact and case-sensitive: "nkscallbacks" and the plural "receiveVstMidiEvents"
// get -1, as does the empty string, while their listed spellings get 1; 0 is never an answer.
TEST(Vst2Module, CanDoAnswersYesOrNoNeverDontKnow) {
  auto p = loadVst2();
  ASSERT_TRUE(p);
  for (const char* yes : {"NKSCallbacks", "receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents",
                          "sendVstMidiEvent"})
    EXPECT_EQ(p->canDo(yes), 1) << yes;
  for (const char* no : {"receiveVstTimeInfo", "bypass", "offline", "receiveVstMidiEvents", "", "nkscallbacks"})
    EXPECT_EQ(p->canDo(no), -1) << no;
}

TEST(Vst2Module, OutputPinsAndPrograms) {
  auto p = loadVst2();
  ASSERT_TRUE(p);
  // Both output pins report one stereo pair; their labels differ only in the final digit.
  for (int32_t pin : {0, 1}) {
    vst2::VstPinProperties props{};
    ASSERT_EQ(p->dispatch(vst2::effGetOutputProperties, pin, 0, &props), 1);
    EXPECT_STREQ(props.label, pin == 0 ? "tvk3 out 1" : "tvk3 out 2");
    EXPECT_EQ(props.flags, vst2::kVstPinIsActive | vst2::kVstPinIsStereo);
  }
  vst2::VstPinProperties props{};
  // Pin index 2, index -1 and every input pin answer 0, because the effect has 0 inputs and 2
  // outputs.
  EXPECT_EQ(p->dispatch(vst2::effGetOutputProperties, 2, 0, &props), 0);
  EXPECT_EQ(p->dispatch(vst2::effGetOutputProperties, -1, 0, &props), 0);
  EXPECT_EQ(p->dispatch(vst2::effGetInputProperties, 0, 0, &props), 0);

  const std::string name = p->programName();
  EXPECT_FALSE(name.empty());
  // The buffer is zero-filled so that the comparison below still reads a terminated string even if
  // the call writes nothing.
  char text[256] = {};
  EXPECT_EQ(p->dispatch(vst2::effGetProgramNameIndexed, 0, 0, text), 1);
  EXPECT_EQ(name, text);
  // Only program 0 exists: index 1 and a null buffer both answer 0, and the current program stays
  // 0.
  EXPECT_EQ(p->dispatch(vst2::effGetProgramNameIndexed, 1, 0, text), 0);
  EXPECT_EQ(p->dispatch(vst2::effGetProgramNameIndexed, 0, 0, nullptr), 0);
  EXPECT_EQ(p->dispatch(vst2::effGetProgram), 0);
}

// The host's buffer holds kMaxProgNameLen (24) bytes with the zero: longer
// names are cut to 23 bytes, never inside a character.
TEST(Vst2Module, ProgramNameFitsTheHostsBufferAtACharacterBoundary) {
  auto p = createInProcess();
  ASSERT_TRUE(p);
  TarvexSynth& e = *objectOf(*p).getEngine();
  // In the first case the 30 ASCII bytes are cut to the first 23. In the second case bytes 22–23
  // hold the two-byte é, which would pass the 23-byte limit, so it is dropped whole and 22 bytes
  // remain.
  for (const auto& [name, shown] : {std::pair<std::string, std::string>{"abcdefghijklmnopqrstuvwxyz0123",
                                                                        "abcdefghijklmnopqrstuvw"},
                                    {"abcdefghijklmnopqrstuv\xC3\xA9xyz", "abcdefghijklmnopqrstuv"}}) {
    // The program name the host reads is the name of the current pattern in the bank.
    e.bank->getPattern(e.currentIndex)->name = name;
    GuardedBuffer buffer(vst2::kMaxProgNameLen);
    p->dispatch(vst2::effGetProgramName, 0, 0, buffer.data());
    // The GuardedBuffer's guard must be intact after effGetProgramName writes into the 24-byte
    // buffer.
    EXPECT_TRUE(buffer.guardIntact()) << name;
    EXPECT_EQ(buffer.text(), shown);
  }
}

// A pattern file stored with the name "default" takes its file's name, cut to
// 24 bytes; with a character across byte 24 it is left out whole, in the
// pattern's name and in the program name the host reads.
TEST(Vst2Module, APatternNamedAfterALongFileNameIsCutAtACharacterBoundary) {
  auto p = createInProcess();
  ASSERT_TRUE(p);
  Tarvex& t = objectOf(*p);
  TarvexSynth& e = *t.getEngine();
  std::vector<uint8_t> block;
  // The block is written with the name "default", so the import below names the pattern after the
  // file instead.
  ASSERT_GT(e.writePatternBlock(block, -1, "default"), 0);
  // The file name has 23 ASCII bytes and then é at bytes 23–24. A 24-byte cut would split that
  // character, so the name stops at 23 bytes.
  const std::string file = currentScratchFolder().string() + "/abcdefghijklmnopqrstuvw\xC3\xA9 bass line.tvk3";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
  const std::vector<uint8_t> request = makeFileImportRequest(-1, file);
  t.handleEditorMessage(Tarvex::kBinaryMessage, int64_t(request.size()), request.data(), "importtvk3file", 0.0f);
  EXPECT_EQ(e.bank->getPattern(e.currentIndex)->name, "abcdefghijklmnopqrstuvw");
  GuardedBuffer buffer(vst2::kMaxProgNameLen);
  p->dispatch(vst2::effGetProgramName, 0, 0, buffer.data());
  EXPECT_TRUE(buffer.guardIntact());
  EXPECT_EQ(buffer.text(), "abcdefghijklmnopqrstuvw");
}

// Name, label and display text of one parameter at one value.
struct DisplayCase {
  // id is the parameter index, and value is the normalized value set before the name, label and
  // display are read.
  int32_t id;
  float value;
  const char* name;
  const char* label;
  const char* display;
};

TEST(Vst2Module, ParameterNamesLabelsAndDisplays) {
  // These are worked mappings from the table. Volume 0.5 gives 20·log10(0.5) ≈ -6.0206 dB. Tuning
  // 0.5 gives 0 and 1.0 gives 12. Nb Step 0 gives 1 and 1.0 gives 64. Int Bpm 0 gives 40 and 1.0
  // gives 300.
  static const DisplayCase kCases[] = {
      {0, 0.0f, "Volume", "dB", "-inf"},
      {0, 1.0f, "Volume", "dB", "0.0000"},
      {0, 0.5f, "Volume", "dB", "-6.0206"},
      {1, 0.25f, "n/a", "", "0.250"},
      {2, 0.5f, "Tuning", "", "0.000"},
      {2, 1.0f, "Tuning", "", "12.000"},
      {3, 0.15f, "CutOff", "", "0.150"},
      {4, 1.0f, "Resonance", "", "1.000"},
      {8, 0.5f, "Gate", "%", "50"},
      {9, 0.0f, "Groove", "%", "0"},
      {10, 0.0f, "Nb Step", "", "1"},
      {10, 1.0f, "Nb Step", "", "64"},
      {11, 0.5f, "Patt Syn", "", "1 Beat"},
      {11, 1.0f, "Patt Syn", "", "Auto"},
      {14, 1.0f, "Patt Trg", "", "32"},
      {15, 1.0f, "Delay", "", "On"},
      {17, 0.0f, "Dly Ster", "", "Off"},
      {19, 0.25f, "Dly Vol", "", "25"},
      {20, 1.0f, "Dly Fd", "", "100"},
      {22, 1.0f, "Disto", "", "On"},
      {23, 1.0f / 7.0f, "Dist Sel", "", "Clip "},
      {23, 1.0f, "Dist Sel", "", "Brutal Bill"},
      {24, 0.5f, "Disto Amt", "", "50"},
      {26, 1.0f, "Syn Type", "", "Arp"},
      {27, 1.0f, "Int Bpm", "BPM", "300"},
      {27, 0.0f, "Int Bpm", "BPM", "40"},
      {29, 0.7f, "Randomiz", "", "Aciiiied"},
      {35, 0.0f, "VelAcThr", "", "10"},
      {36, 0.5f, "Transpos", "", "0"},
      {36, 1.0f, "Transpos", "", "24"},
      {37, 1.0f, "Acc Vel", "", "127"},
      {41, 1.0f, "PBnd Rng", "", "12"},
      {45, 0.0f, "Waveform", "", "QV2 SAW"},
      {45, 1.0f, "Waveform", "", "TRANCER"},
      {84, 1.0f, "Seq Speed", "", "X 4"},
      {84, 0.5f, "Seq Speed", "", "X 1"},
      {104, 1.0f, "FX1 bypass", "", "1.000"},
      {124, 0.5f, "chorus sprd", "", "0.500"},
      {127, 0.0f, "Fuzz hmDrv", "", "0.000"},
      {133, 0.0f, "flngr fbk", "", "0.000"},
      {135, 0.0f, "Default", "", "0.000"},
  };
  auto p = loadVst2();
  ASSERT_TRUE(p);
  for (const DisplayCase& c : kCases) {
    SCOPED_TRACE(c.id);
    // The value is set first so that the display text reflects it.
    p->setParameter(c.id, c.value);
    // As far as the ABI's 8-byte buffers hold them (the full name comes
    // through the parameter properties).
    EXPECT_EQ(p->parameterName(c.id), std::string(c.name).substr(0, 7));
    EXPECT_EQ(p->parameterLabel(c.id), std::string(c.label).substr(0, 7));
    EXPECT_EQ(p->parameterDisplay(c.id), std::string(c.display).substr(0, 7));
    vst2::VstParameterProperties properties{};
    ASSERT_EQ(p->dispatch(vst2::effGetParameterProperties, c.id, 0, &properties), 1);
    // The properties label, by contrast, carries the whole name, such as "chorus sprd".
    EXPECT_STREQ(properties.label, c.name);
  }
}

// The display of parameter 18 depends on parameter 16. With the delay free it shows milliseconds
// at the default transport; with it synced it shows bar fractions. Parameter 25 shows "n/a" or a
// value depending on the type chosen in 23.
TEST(Vst2Module, DelayAndDistortionDisplaysFollowOtherParameters) {
  auto p = loadVst2();
  ASSERT_TRUE(p);
  // 0.4 shows "Off", so the delay time below is read as free milliseconds.
  p->setParameter(16, 0.4f);
  EXPECT_EQ(p->parameterDisplay(16), "Off");
  // Free delay time: the default transport is 44.1 kHz at 120 BPM.
  p->setParameter(18, 0.5f);
  EXPECT_EQ(p->parameterDisplay(18), "500 ms");
  p->setParameter(18, 0.0f);
  EXPECT_EQ(p->parameterDisplay(18), "3 ms");
  // Synced: entries of the bar table.
  p->setParameter(16, 1.0f);
  EXPECT_EQ(p->parameterDisplay(16), "On");
  p->setParameter(18, 0.5f);
  EXPECT_EQ(p->parameterDisplay(18), "1/8 Bar");
  p->setParameter(18, 1.0f);
  EXPECT_EQ(p->parameterDisplay(18), "1/2 Bar");
  // "Dist Prm" while the third distortion type is chosen.
  p->setParameter(25, 0.5f);
  // 2/7 selects "Valve", for which Dist Prm has no meaning; 3/7 brings back its percentage, 50 for
  // 0.5.
  p->setParameter(23, 2.0f / 7.0f);
  EXPECT_EQ(p->parameterDisplay(23), "Valve");
  EXPECT_EQ(p->parameterDisplay(25), "n/a");
  p->setParameter(23, 3.0f / 7.0f);
  EXPECT_EQ(p->parameterDisplay(25), "50");
}

TEST(Vst2Module, IndicesOutsideTheTableAndNanNeverReachTheEngine) {
  auto p = loadVst2();
  ASSERT_TRUE(p);
  // INT32_MIN and INT32_MAX check that the range test takes the extremes of int32_t without a
  // wrong result. Each index here is ignored by the setter, reads back 0 and is named "Err out".
  for (int32_t id : {-1, 136, 200, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(id);
    p->setParameter(id, 0.5f);
    EXPECT_EQ(p->getParameter(id), 0.0f);
    EXPECT_EQ(p->parameterName(id), "Err out");
    EXPECT_EQ(p->parameterLabel(id), "");
    EXPECT_EQ(p->parameterDisplay(id), "");
    EXPECT_FALSE(p->canBeAutomated(id));
  }
  // A valid value is set first so that each refused value below is seen to leave it unchanged.
  p->setParameter(3, 0.25f);
  // NaN, values below 0 or above 1, and infinity are dropped, while 0.0 and 1.0 are accepted
  // elsewhere in the table.
  for (float bad : {std::nanf(""), -0.1f, 1.5f, INFINITY}) p->setParameter(3, bad);
  EXPECT_FLOAT_EQ(p->getParameter(3), 0.25f);
}

TEST(Vst2Module, AutomatableFlags) {
  auto p = loadVst2();
  ASSERT_TRUE(p);
  int32_t automatable = 0;
  for (int32_t id = 0; id < 136; ++id) automatable += p->canBeAutomated(id) ? 1 : 0;
  // Exactly these seven indices are not automatable; 40 is MIDI Assign, which the kept-input test
  // switches on.
  for (int32_t id : {30, 31, 32, 33, 34, 39, 40}) EXPECT_FALSE(p->canBeAutomated(id)) << id;
  // The remaining 129 of the 136 indices report automatable.
  EXPECT_EQ(automatable, 136 - 7);
}

// Ardour's own scanner, when installed: an instrument with 0 inputs, 2
// outputs and MIDI in, accepted (can-replace) without sample rate or block size.
TEST(Vst2Module, ArdourScannerReportsAnInstrument) {
#ifdef TVK3_SANITIZE
  // The skip applies only to sanitizer builds; otherwise the test goes on to look for the scanner.
  GTEST_SKIP() << "a sanitizer build cannot be loaded into an uninstrumented host";
#endif
  const std::string scanner = "/usr/lib/ardour7/ardour-vst-scanner";
  if (!std::filesystem::exists(scanner)) GTEST_SKIP() << "Ardour 7 is not installed";
  const std::string dir = currentScratchFolder().string();
  const std::string out = dir + "/scan.txt";
  // HOME and XDG_CACHE_HOME point into the scratch folder so the scanner's cache lands there.
  // LD_LIBRARY_PATH lets it find Ardour's own libraries. Both stdout and stderr go to scan.txt,
  // which is read whole below.
  const std::string cmd = "env HOME=" + dir + " XDG_CACHE_HOME=" + dir +
                          "/cache LD_LIBRARY_PATH=/usr/lib/ardour7 " + scanner + " -v -f " + vst2ModulePath() +
                          " >" + out + " 2>&1";
  // std::system must return 0: a scanner that fails or crashes fails the test before any output is
  // read.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  EXPECT_NE(s.find("name=\"Tvk3\""), std::string::npos) << s;
  EXPECT_NE(s.find("creator=\"Sorvell\""), std::string::npos) << s;
  EXPECT_NE(s.find("category=\"Instrument\""), std::string::npos) << s;
  // The counts must appear in this exact order and spacing within one attribute run.
  EXPECT_NE(s.find("n_inputs=\"0\" n_outputs=\"2\" n_midi_inputs=\"1\""), std::string::npos) << s;
  EXPECT_NE(s.find("can_process_replace=\"1\""), std::string::npos) << s;
}

}  // namespace
}  // namespace tvk3::test
