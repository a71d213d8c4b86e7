// How long the UI side keeps the engine from the audio thread, per operation
// of the VST2 object (the plug-in object of Tvk3NKS.so), with no audio thread
// running: every operation then takes the engine on the UI side, and a block
// that started meanwhile would render silence. "hold_us" is the longest hold
// of all iterations, in microseconds.
//
// State get and set are the host's chunk calls; bank import, pattern import
// and bank export are the editor's commands with the files on disk.
#include "engine/tarvexsynth.h"
#include "plugin/records.h"
#include "tools/vst2host/vst2plugin.h"
#include "vst2/tarvex.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using tvk3::vst2host::Vst2Plugin;

std::string scratchFile(const char* name) {
  const std::filesystem::path dir = std::filesystem::path(TVK3_BENCH_SCRATCH) / "ownership";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

struct Instance {
  std::unique_ptr<Vst2Plugin> plugin;
  Tarvex* object = nullptr;

  Instance() {
    std::string error;
    plugin = Vst2Plugin::create(&createTarvexEffect, {}, error);
    if (!plugin) return;
    object = static_cast<Tarvex*>(plugin->effect()->object);
    plugin->start(44100, 512);
    // Every pattern filled, so that states and banks have their full size.
    object->handleEditorMessage(Tarvex::kIntMessage, 0, nullptr, "randomall", 0.0f);
  }

  void exportTo(const std::string& path, const std::string& extension) {
    const std::vector<uint8_t> request = makePatternExportRequest(-1, 0, path, extension);
    object->handleEditorMessage(Tarvex::kBinaryMessage, int64_t(request.size()), request.data(), "PatternExport",
                                0.0f);
  }
};

// Runs `op` once per iteration and reports the longest engine hold it made.
void measureHolds(benchmark::State& state, Instance& in, const std::function<void()>& op) {
  if (!in.object) {
    state.SkipWithError("no instance");
    return;
  }
  EngineOwnership& o = in.object->getEngine()->ownership;
  std::chrono::nanoseconds longest{0};
  for (auto _ : state) {
    o.lockUiSide();
    o.resetLongestHold();
    o.unlockUiSide();
    op();
    o.lockUiSide();
    longest = std::max(longest, std::chrono::duration_cast<std::chrono::nanoseconds>(o.longestHold()));
    o.unlockUiSide();
  }
  state.counters["hold_us"] = double(longest.count()) / 1000.0;
}

void BM_HoldStateGet(benchmark::State& state) {
  Instance in;
  measureHolds(state, in, [&] { benchmark::DoNotOptimize(in.plugin->getChunk()); });
}
BENCHMARK(BM_HoldStateGet)->Unit(benchmark::kMicrosecond);

void BM_HoldStateSet(benchmark::State& state) {
  Instance in;
  if (!in.plugin) return;
  const std::vector<uint8_t> chunk = in.plugin->getChunk();
  measureHolds(state, in, [&] { benchmark::DoNotOptimize(in.plugin->setChunk(chunk)); });
}
BENCHMARK(BM_HoldStateSet)->Unit(benchmark::kMicrosecond);

void BM_HoldBankImport(benchmark::State& state) {
  Instance in;
  if (!in.object) return;
  const std::string path = scratchFile("import.b303");
  in.exportTo(path, "b303");
  measureHolds(state, in, [&] {
    in.object->handleEditorMessage(Tarvex::kStringMessage, int64_t(path.size()), path.data(), "importbank", 0.0f);
  });
}
BENCHMARK(BM_HoldBankImport)->Unit(benchmark::kMicrosecond);

void BM_HoldPatternImport(benchmark::State& state) {
  Instance in;
  if (!in.object) return;
  const std::string path = scratchFile("import.tvk3");
  in.exportTo(path, "tvk3");
  const std::vector<uint8_t> request = makeFileImportRequest(3, path);
  measureHolds(state, in, [&] {
    in.object->handleEditorMessage(Tarvex::kBinaryMessage, int64_t(request.size()), request.data(), "importtvk3file",
                                   0.0f);
  });
}
BENCHMARK(BM_HoldPatternImport)->Unit(benchmark::kMicrosecond);

void BM_HoldBankExport(benchmark::State& state) {
  Instance in;
  const std::string path = scratchFile("export.b303");
  measureHolds(state, in, [&] { in.exportTo(path, "b303"); });
}
BENCHMARK(BM_HoldBankExport)->Unit(benchmark::kMicrosecond);

}  // namespace
