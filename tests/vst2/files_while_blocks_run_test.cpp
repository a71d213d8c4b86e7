// The VST2 plug-in object (Tvk3NKS.so's) while blocks run and its editor
// exports the bank, imports a bank and imports a pattern, again and again:
// every block sounds and the notes go out as they would undisturbed (the
// files hold what the instance holds), paced at real time or back to back.
#include "vst2_fixture.h"

#include "plugin/records.h"
#include "support/vst2_drive.h"
#include "support/real_time.h"

#include <algorithm>
#include <chrono>

namespace tvk3::test {
namespace {

std::unique_ptr<Vst2Plugin> started() {
  auto p = createInProcess();
  if (!p) return p;
  p->start(44100, 256);
  p->setParameter(26, syncTypeValue(0));  // the internal sequencer
  return p;
}

void exportTo(Tarvex& t, const std::string& path, const char* extension) {
  const std::vector<uint8_t> request = makePatternExportRequest(-1, 0, path, extension);
  t.handleEditorMessage(Tarvex::kBinaryMessage, int64_t(request.size()), request.data(), "PatternExport", 0.0f);
}

TEST(Vst2FilesWhileBlocksRun, BankExportBankImportAndPatternImportLeaveNoBlockSilent) {
  const std::string dir = scratchDir();
  const std::string bank = dir + "/bank.b303";
  const std::string pattern = dir + "/pattern.tvk3";
  for (bool realTime : {true, false}) {
    SCOPED_TRACE(realTime ? "real time" : "back to back");
    const long blocks = realTime ? 200 : 6000;
    auto reference = started();
    ASSERT_TRUE(reference);
    const PacedRun alone = drivePaced(*reference, 20, std::chrono::milliseconds(0), blocks, false);
    ASSERT_GT(std::count(alone.sounded.begin(), alone.sounded.end(), 1), long(alone.sounded.size()) * 3 / 4);
    ASSERT_GT(alone.midi.size(), 8u);

    auto p = started();
    ASSERT_TRUE(p);
    Tarvex& t = objectOf(*p);
    exportTo(t, bank, "b303");
    exportTo(t, pattern, "tvk3");
    const std::vector<uint8_t> importPattern = makeFileImportRequest(-1, pattern);
    const PacedRun run = drivePaced(*p, 20, std::chrono::milliseconds(0), blocks, realTime, [&](long round) {
      switch (round % 3) {
        case 0: exportTo(t, bank, "b303"); break;
        case 1: t.handleEditorMessage(Tarvex::kStringMessage, int64_t(bank.size()), bank.data(), "importbank", 0.0f); break;
        default:
          t.handleEditorMessage(Tarvex::kBinaryMessage, int64_t(importPattern.size()), importPattern.data(),
                                "importtvk3file", 0.0f);
          break;
      }
    });
    EXPECT_GT(run.uiRounds, 2);
    if (kTimingIsReal) {
      EXPECT_EQ(silencedBlocks(run, alone), 0) << "of " << run.sounded.size() << " blocks";
      EXPECT_EQ(run.midi, alone.midi);
    }
  }
}

}  // namespace
}  // namespace tvk3::test
