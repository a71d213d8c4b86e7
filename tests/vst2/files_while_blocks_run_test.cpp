// The VST2 plug-in object (Tvk3NKS.so's) while blocks run and its editor
// exports the bank, imports a bank and imports a pattern, again and again
// (the files hold what the instance holds): rendered offline, where a block
// waits for a step, every block sounds and the notes go out exactly as they
// would undisturbed; rendered in real time with blocks of 64 frames back to
// back, no step holds the engine long enough to silence the blocks it meets.
#include "vst2_fixture.h"

#include "platform/forksafe.h"
#include "plugin/records.h"
#include "support/disk_hold.h"
#include "support/real_time.h"
#include "support/set_up_retry.h"
#include "support/steps_beside_blocks.h"
#include "support/vst2_drive.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

namespace tvk3::test {
namespace {

std::unique_ptr<Vst2Plugin> started(double rate = 44100, int32_t frames = 256) {
  auto p = createInProcess();
  if (!p) return p;
  p->start(rate, frames);
  p->setParameter(26, syncTypeValue(0));  // the internal sequencer
  return p;
}

void exportTo(Tarvex& t, const std::string& path, const char* extension) {
  const std::vector<uint8_t> request = makePatternExportRequest(-1, 0, path, extension);
  t.handleEditorMessage(Tarvex::kBinaryMessage, int64_t(request.size()), request.data(), "PatternExport", 0.0f);
}

// The three file operations in turn, on files made from the instance itself.
struct FileRounds {
  Tarvex& t;
  std::string bank, pattern;
  std::vector<uint8_t> importPattern;
  FileRounds(Tarvex& object, const std::string& dir)
      : t(object), bank(dir + "/bank.b303"), pattern(dir + "/pattern.tvk3") {
    exportTo(t, bank, "b303");
    exportTo(t, pattern, "tvk3");
    importPattern = makeFileImportRequest(-1, pattern);
  }
  void operator()(long round) {
    switch (round % 3) {
      case 0: exportTo(t, bank, "b303"); break;
      case 1: t.handleEditorMessage(Tarvex::kStringMessage, int64_t(bank.size()), bank.data(), "importbank", 0.0f); break;
      default:
        t.handleEditorMessage(Tarvex::kBinaryMessage, int64_t(importPattern.size()), importPattern.data(),
                              "importtvk3file", 0.0f);
        break;
    }
  }
};

// The order, exactly: blocks rendered offline (a block waits for the step
// it meets), back to back or paced at real time; each step lands whole
// between two blocks and changes nothing the blocks play.
TEST(Vst2FilesWhileBlocksRun, BankExportBankImportAndPatternImportLeaveNoBlockSilent) {
  const std::string dir = scratchDir();
  for (bool realTime : {true, false}) {
    SCOPED_TRACE(realTime ? "offline, paced at real time" : "offline, back to back");
    const long blocks = realTime ? 200 : 6000;
    auto reference = started();
    ASSERT_TRUE(reference);
    reference->setOffline(true);
    const PacedRun alone = drivePaced(*reference, 20, std::chrono::milliseconds(0), blocks, false);
    ASSERT_GT(std::count(alone.sounded.begin(), alone.sounded.end(), 1), long(alone.sounded.size()) * 3 / 4);
    ASSERT_GT(alone.midi.size(), 8u);

    auto p = started();
    ASSERT_TRUE(p);
    p->setOffline(true);
    FileRounds rounds(objectOf(*p), dir);
    const PacedRun run = drivePaced(*p, 20, std::chrono::milliseconds(0), blocks, realTime, std::ref(rounds));
    EXPECT_GT(run.uiRounds, 2);
    if (kTimingIsReal) {
      EXPECT_EQ(silencedBlocks(run, alone), 0) << "of " << run.sounded.size() << " blocks";
      EXPECT_EQ(run.midi, alone.midi);
    }
  }
}

// The holds, on the real clock: blocks of 64 frames at 48 kHz back to back
// in real time, so that nearly every step meets a block that waits for it
// 0.67 ms at most (see support/steps_beside_blocks.h for the margin).
TEST(Vst2FilesWhileBlocksRun, NoFileStepHoldsTheEngineLongerThanATightBlockWaits) {
  if (!kTimingIsReal) GTEST_SKIP() << "the sanitizers slow every thread past real time";
  const std::string dir = scratchDir();
  const long rounds = 3 * kTightRounds;
  struct Result {
    TightRun run;
    long extra = 0;
  };
  const std::optional<Result> r = untilSetUp([&]() -> std::optional<Result> {
    auto p = started(kTightRate, kTightFrames);
    if (!p) return std::nullopt;
    FileRounds ops(objectOf(*p), dir);
    Result out;
    out.run = blocksBesideRounds([&] { return blockSounds(*p, kTightFrames); }, 20, std::chrono::milliseconds(0), rounds, std::ref(ops));
    // Fewer blocks than rounds: the machine ran the blocks too seldom for
    // the steps to meet them, and the trial says nothing.
    if (long(out.run.sounded.size()) < 20 + rounds) return std::nullopt;
    auto reference = started(kTightRate, kTightFrames);
    if (!reference) return std::nullopt;
    const TightRun alone = blocksBesideRounds([&] { return blockSounds(*reference, kTightFrames); }, 20, std::chrono::milliseconds(0),
                                              long(out.run.sounded.size()) - 20, {});
    out.extra = extraSilentOf(out.run.sounded, alone.sounded);
    return out;
  });
  if (!r) GTEST_SKIP() << "the blocks never ran beside the rounds in " << kSetUpTries << " trials";
  ::testing::Test::RecordProperty("extra_silent_blocks", int(r->extra));
  EXPECT_LE(r->extra, tightSilenceAllowed(rounds))
      << "silent blocks beyond the undisturbed run's, of " << r->run.sounded.size() << " blocks beside " << rounds
      << " file operations";
}

// The editor's file commands while the disk takes its time: exports wait in
// fsync, imports in opening their file. A save on another thread and a fork
// go on meanwhile, and an export's file is whole once the disk wrote it. The
// fault read and wrote the file with the UI side held: the save waited for
// the disk, and the fork waited out its deadline.
TEST(Vst2FilesWhileBlocksRun, ASaveAndAForkGoOnWhileAFileCommandWaitsForTheDisk) {
  auto p = started();
  ASSERT_TRUE(p);
  Tarvex& t = objectOf(*p);
  const std::string dir = scratchDir();
  FileRounds files(t, dir);
  struct Case {
    const char* name;
    std::string file;  // what an export writes, else ""
    std::string held;  // the file an import opens, else "" (fsync is held)
    std::function<void()> command;
  };
  const std::string bankOut = dir + "/export.b303", patternOut = dir + "/export.tvk3";
  const Case cases[] = {
      {"bank export", bankOut, "", [&] { exportTo(t, bankOut, "b303"); }},
      {"pattern export", patternOut, "", [&] { exportTo(t, patternOut, "tvk3"); }},
      {"bank import", "", files.bank, [&] { files(1); }},
      {"pattern import", "", files.pattern, [&] { files(2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t givenUp = ForkGuard::preparesGivenUp();
    const HeldDiskRun run = runWhileTheDiskIsHeld(c.held, c.command, [&] { return !p->getChunk().empty(); });
    EXPECT_TRUE(run.reached) << "the command never reached the disk";
    EXPECT_TRUE(run.savedMeanwhile) << "the save waited for the command's disk";
    EXPECT_EQ(ForkGuard::preparesGivenUp(), givenUp) << "the fork waited for the command's disk";
    if (!c.file.empty()) {
      std::error_code ec;
      EXPECT_GT(std::filesystem::file_size(c.file, ec), 0u) << "the file was not written";
    }
  }
}

}  // namespace
}  // namespace tvk3::test
