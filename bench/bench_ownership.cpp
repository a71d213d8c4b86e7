// How long the UI side keeps the engine from the audio thread, per operation
// of the VST2 object (the plug-in object of Tvk3NKS.so), with no audio thread
// running: every operation then takes the engine on the UI side, and a block
// that started meanwhile would render silence. "hold_us" is the longest hold
// of all iterations, in microseconds.
//
// State get and set are the host's chunk calls; bank import, pattern import
// and bank export are the editor's commands with the files on disk, for the
// VST2 object and (BM_HoldVst3*) the VST3 processor. A block may wait for a
// step half its own period: 0.67 ms at 64 frames and 48 kHz, 2.9 ms at 256
// frames and 44.1 kHz; a hold above that silences the block it meets.
//
// The BM_Wait* benchmarks time one state call per iteration (manual time, in
// milliseconds) in each phase of a host: the host said it stopped, it never
// started, blocks run at real time (256 frames), processing announced and no
// block yet, blocks that stopped two seconds ago without notice. For the VST2
// object (its chunk get) and the VST3 processor of the built module (its
// getState); "max_ms" is the longest call.
//
// The BM_BlockBesideSaves* benchmarks time the blocks of a host that restarts
// them right after each stop while its UI thread saves in a loop: the audio
// thread's added time per block when it meets a step in progress.
// BM_BlockBesideHeldSteps does the same with a real-time audio thread on the
// holder's core and on a core of its own, and counts late blocks.
#include "engine/tarvexsynth.h"
#include "platform/vst3/host/hostmessage.h"
#include "platform/vst3/strings.h"
#include "plugin/processor.h"
#include "plugin/records.h"
#include "support/cpus.h"
#include "tools/host/plugin.h"
#include "tools/vst2host/vst2plugin.h"
#include "vst2/tarvex.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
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

// Runs `op` once per iteration and reports the longest engine hold it made
// ("hold_us", of all iterations: a machine's hiccup shows here), the median
// and the 99th percentile of each iteration's longest, and the first
// iteration's ("hold_us_first": what an instance's first such step holds).
void measureHoldsOf(benchmark::State& state, EngineOwnership& o, const std::function<void()>& op) {
  std::vector<double> holds;
  holds.reserve(1 << 16);
  for (auto _ : state) {
    o.lockUiSide();
    o.resetLongestHold();
    o.unlockUiSide();
    op();
    o.lockUiSide();
    holds.push_back(std::chrono::duration<double, std::micro>(o.longestHold()).count());
    o.unlockUiSide();
  }
  if (holds.empty()) return;
  state.counters["hold_us_first"] = holds.front();
  std::sort(holds.begin(), holds.end());
  state.counters["hold_us"] = holds.back();
  state.counters["hold_us_median"] = holds[holds.size() / 2];
  state.counters["hold_us_p99"] = holds[holds.size() * 99 / 100];
}

// The same for the VST2 object.
void measureHolds(benchmark::State& state, Instance& in, const std::function<void()>& op) {
  if (!in.object) {
    state.SkipWithError("no instance");
    return;
  }
  measureHoldsOf(state, in.object->getEngine()->ownership, op);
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

// The same file operations of the VST3 processor (the module's), made in
// this process and sent as the controller sends them.
struct Vst3Instance {
  Steinberg::IPtr<Steinberg::Vst::Tarvex> proc;

  Vst3Instance() : proc(Steinberg::owned(new Steinberg::Vst::Tarvex())) {
    using namespace Steinberg::Vst;
    proc->initialize(nullptr);
    ProcessSetup setup{kRealtime, kSample32, 512, 44100.0};
    proc->setupProcessing(setup);
    proc->setActive(true);
    command("IntMessage", [](IAttributeList* a) { a->setInt("randomall", 0); });
  }
  ~Vst3Instance() {
    proc->setActive(false);
    proc->terminate();
  }
  template <class F>
  void command(const char* id, F&& fill) {
    auto* message = new Steinberg::Vst::host::HostMessage();
    message->setMessageID(id);
    fill(message->getAttributes());
    proc->notify(message);
    message->release();
  }
  void binary(const char* key, const std::vector<uint8_t>& bytes) {
    command("BinaryMessage",
            [&](Steinberg::Vst::IAttributeList* a) { a->setBinary(key, bytes.data(), uint32_t(bytes.size())); });
  }
  void exportTo(const std::string& path, const std::string& extension) {
    binary("PatternExport", makePatternExportRequest(-1, 0, path, extension));
  }
  void importBank(const std::string& path) {
    const std::u16string wide = Steinberg::toUtf16(path);
    command("ImportBank", [&](Steinberg::Vst::IAttributeList* a) {
      a->setString("ImportBank", reinterpret_cast<const Steinberg::Vst::TChar*>(wide.c_str()));
    });
  }
  EngineOwnership& ownership() { return proc->getEngine()->ownership; }
};

void measureVst3Holds(benchmark::State& state, Vst3Instance& in, const std::function<void()>& op) {
  measureHoldsOf(state, in.ownership(), op);
}

void BM_HoldVst3BankImport(benchmark::State& state) {
  Vst3Instance in;
  const std::string path = scratchFile("vst3-import.b303");
  in.exportTo(path, "b303");
  measureVst3Holds(state, in, [&] { in.importBank(path); });
}
BENCHMARK(BM_HoldVst3BankImport)->Unit(benchmark::kMicrosecond);

void BM_HoldVst3PatternImport(benchmark::State& state) {
  Vst3Instance in;
  const std::string path = scratchFile("vst3-import.tvk3");
  in.exportTo(path, "tvk3");
  const std::vector<uint8_t> request = makeFileImportRequest(3, path);
  measureVst3Holds(state, in, [&] { in.binary("importtvk3file", request); });
}
BENCHMARK(BM_HoldVst3PatternImport)->Unit(benchmark::kMicrosecond);

void BM_HoldVst3BankExport(benchmark::State& state) {
  Vst3Instance in;
  const std::string path = scratchFile("vst3-export.b303");
  measureVst3Holds(state, in, [&] { in.exportTo(path, "b303"); });
}
BENCHMARK(BM_HoldVst3BankExport)->Unit(benchmark::kMicrosecond);

// ---- waits per state call, by host phase -------------------------------------------------

using WaitClock = std::chrono::steady_clock;

// Blocks on a thread of their own until destroyed: back to back, or one every
// `periodSeconds` of real time.
class Blocks {
 public:
  Blocks(std::function<void()> block, double periodSeconds) : block_(std::move(block)), period_(periodSeconds) {
    thread_ = std::thread([this] {
      const auto period =
          std::chrono::duration_cast<WaitClock::duration>(std::chrono::duration<double>(period_));
      WaitClock::time_point next = WaitClock::now();
      while (!stop_.load()) {
        block_();
        count_.fetch_add(1);
        if (period_ > 0.0) std::this_thread::sleep_until(next += period);
      }
    });
  }
  ~Blocks() {
    stop_ = true;
    thread_.join();
  }
  void waitFor(long n) const {
    while (count_.load() < n) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }

 private:
  std::function<void()> block_;
  double period_;
  std::atomic<bool> stop_{false};
  std::atomic<long> count_{0};
  std::thread thread_;
};

enum class Phase { Stopped, NeverStarted, RunningRealTime, Announced, StoppedWithoutNotice };

// One host instance of either interface: the phase's set-up, and the state call.
struct PhaseHost {
  virtual ~PhaseHost() = default;
  virtual bool ok() const = 0;
  virtual void start() = 0;  // resumed / activated, processing on
  virtual void stop() = 0;   // the host says processing stops
  virtual void block() = 0;  // one block of 256 frames
  virtual void stateCall() = 0;
  // The engine's ownership where the host can see it (the VST2 object).
  virtual EngineOwnership* ownership() { return nullptr; }
};

struct Vst2Host : PhaseHost {
  std::unique_ptr<Vst2Plugin> plugin;
  Vst2Host() {
    std::string error;
    plugin = Vst2Plugin::create(&createTarvexEffect, {}, error);
    if (!plugin) return;
    plugin->dispatch(vst2::effOpen);
    plugin->dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    plugin->dispatch(vst2::effSetBlockSize, 0, 256);
  }
  bool ok() const override { return plugin != nullptr; }
  void start() override {
    plugin->resume();
    plugin->dispatch(vst2::effStartProcess);
  }
  void stop() override {
    plugin->dispatch(vst2::effStopProcess);
    plugin->suspend();
  }
  void block() override { plugin->processBlock(256); }
  void stateCall() override { benchmark::DoNotOptimize(plugin->getChunk()); }
  EngineOwnership* ownership() override {
    return &static_cast<Tarvex*>(plugin->effect()->object)->getEngine()->ownership;
  }
};

struct Vst3Host : PhaseHost {
  std::unique_ptr<tvk3::testhost::Plugin> plugin;
  Vst3Host() {
    // Blocks as a host's audio thread runs them: no run loop served between
    // them, nothing collected.
    tvk3::testhost::PluginOptions options;
    options.recordMessages = false;
    options.idleBetweenBlocks = false;
    options.collectMidiOut = false;
    std::string error;
    plugin = tvk3::testhost::Plugin::load(TVK3_BUNDLE_DIR, "Tvk3 Bench Host", options, error);
    if (!plugin) {
      std::fprintf(stderr, "cannot load %s: %s\n", TVK3_BUNDLE_DIR, error.c_str());
    }
  }
  ~Vst3Host() override {
    if (plugin) plugin->shutdown();
  }
  bool ok() const override { return plugin != nullptr; }
  void start() override {
    tvk3::testhost::ProcessConfig config;
    config.maxBlockSize = 256;
    std::string error;
    plugin->startProcessing(config, error);
  }
  void stop() override { plugin->stopProcessing(); }
  void block() override { plugin->processBlock(256); }
  void stateCall() override {
    std::vector<uint8_t> bytes;
    std::string error;
    plugin->getState(bytes, error);
    benchmark::DoNotOptimize(bytes);
  }
};

template <class Host>
void measureWaits(benchmark::State& state, Phase phase) {
  std::unique_ptr<Host> host = std::make_unique<Host>();
  if (!host->ok()) {
    state.SkipWithError("no instance");
    return;
  }
  std::unique_ptr<Blocks> running;
  if (phase == Phase::Stopped || phase == Phase::RunningRealTime || phase == Phase::StoppedWithoutNotice)
    host->start();
  if (phase == Phase::RunningRealTime) {
    running = std::make_unique<Blocks>([&] { host->block(); }, 256.0 / 44100.0);
    running->waitFor(4);
  }
  double longest = 0.0;
  for (auto _ : state) {
    // The phase, made anew for every call: the first call of each is timed.
    switch (phase) {
      case Phase::Stopped: {
        Blocks([&] { host->block(); }, 0.0).waitFor(20);
        host->stop();
        break;
      }
      case Phase::NeverStarted:
        host = std::make_unique<Host>();
        break;
      case Phase::Announced:
        host = std::make_unique<Host>();
        host->start();
        break;
      case Phase::StoppedWithoutNotice: {
        Blocks([&] { host->block(); }, 0.0).waitFor(20);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        break;
      }
      case Phase::RunningRealTime:
        break;
    }
    const WaitClock::time_point start = WaitClock::now();
    host->stateCall();
    const double seconds = std::chrono::duration<double>(WaitClock::now() - start).count();
    state.SetIterationTime(seconds);
    longest = std::max(longest, seconds * 1000.0);
    if (phase == Phase::Stopped) host->start();
  }
  running.reset();
  state.counters["max_ms"] = longest;
}

void BM_WaitVst2Stopped(benchmark::State& s) { measureWaits<Vst2Host>(s, Phase::Stopped); }
void BM_WaitVst2NeverStarted(benchmark::State& s) { measureWaits<Vst2Host>(s, Phase::NeverStarted); }
void BM_WaitVst2RealTime256(benchmark::State& s) { measureWaits<Vst2Host>(s, Phase::RunningRealTime); }
void BM_WaitVst2AnnouncedNoBlock(benchmark::State& s) { measureWaits<Vst2Host>(s, Phase::Announced); }
void BM_WaitVst2StoppedWithoutNotice(benchmark::State& s) { measureWaits<Vst2Host>(s, Phase::StoppedWithoutNotice); }
void BM_WaitVst3Stopped(benchmark::State& s) { measureWaits<Vst3Host>(s, Phase::Stopped); }
void BM_WaitVst3NeverStarted(benchmark::State& s) { measureWaits<Vst3Host>(s, Phase::NeverStarted); }
void BM_WaitVst3RealTime256(benchmark::State& s) { measureWaits<Vst3Host>(s, Phase::RunningRealTime); }
void BM_WaitVst3AnnouncedNoBlock(benchmark::State& s) { measureWaits<Vst3Host>(s, Phase::Announced); }
void BM_WaitVst3StoppedWithoutNotice(benchmark::State& s) { measureWaits<Vst3Host>(s, Phase::StoppedWithoutNotice); }

#define TVK3_WAIT_BENCH(fn, n) BENCHMARK(fn)->UseManualTime()->Iterations(n)->Unit(benchmark::kMillisecond)
TVK3_WAIT_BENCH(BM_WaitVst2Stopped, 8);
TVK3_WAIT_BENCH(BM_WaitVst2NeverStarted, 8);
TVK3_WAIT_BENCH(BM_WaitVst2RealTime256, 50);
TVK3_WAIT_BENCH(BM_WaitVst2AnnouncedNoBlock, 8);
TVK3_WAIT_BENCH(BM_WaitVst2StoppedWithoutNotice, 3);
TVK3_WAIT_BENCH(BM_WaitVst3Stopped, 8);
TVK3_WAIT_BENCH(BM_WaitVst3NeverStarted, 8);
TVK3_WAIT_BENCH(BM_WaitVst3RealTime256, 50);
TVK3_WAIT_BENCH(BM_WaitVst3AnnouncedNoBlock, 8);
TVK3_WAIT_BENCH(BM_WaitVst3StoppedWithoutNotice, 3);

// ---- the audio thread's added time per block ---------------------------------------------
//
// A block that finds the engine held by a UI-side step waits for the step.
// The host restarts its blocks right after each stop (start, 4 blocks of 256
// frames back to back, stop, 1 ms pause) while the UI side saves in a loop:
// every save while stopped holds the engine, and the first block after a
// start may meet that hold. Per iteration one such cycle is timed (manual
// time: the four blocks). "block_us_max" is the longest block of all,
// "block_us_median" the median; for the VST2 object "wait_us_max" is the
// longest wait of a block for a step.
template <class Host>
void measureBlocksBesideSaves(benchmark::State& state) {
  std::unique_ptr<Host> host = std::make_unique<Host>();
  if (!host->ok()) {
    state.SkipWithError("no instance");
    return;
  }
  EngineOwnership* ownership = host->ownership();
  host->start();
  for (int i = 0; i < 8; ++i) host->block();
  if (ownership) ownership->resetLongestStepWait();
  std::atomic<bool> stop{false};
  std::thread saver([&] {
    while (!stop.load()) host->stateCall();
  });
  std::vector<double> blocks;
  blocks.reserve(size_t(state.max_iterations) * 4 + 16);
  for (auto _ : state) {
    host->stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    host->start();
    double total = 0.0;
    for (int i = 0; i < 4; ++i) {
      const WaitClock::time_point start = WaitClock::now();
      host->block();
      const double seconds = std::chrono::duration<double>(WaitClock::now() - start).count();
      blocks.push_back(seconds * 1e6);
      total += seconds;
    }
    state.SetIterationTime(total);
  }
  stop = true;
  saver.join();
  std::sort(blocks.begin(), blocks.end());
  if (!blocks.empty()) {
    state.counters["block_us_median"] = blocks[blocks.size() / 2];
    state.counters["block_us_max"] = blocks.back();
  }
  if (ownership) {
    state.counters["wait_us_max"] = double(ownership->longestStepWait().count()) / 1000.0;
    state.counters["silent"] = double(ownership->stepWaitsGivenUp());
  }
}

// The worst case of the rule, as hosts run it: a UI-side thread on the
// process's first CPU holds the engine for a state copy again and again
// while the audio thread, at real-time priority (SCHED_FIFO), renders blocks
// of 256 paced in real time on the holder's CPU (argument 0) or the
// process's second CPU (1). Every
// block that meets a copy waits for it, and the copy runs meanwhile on the
// block's core too. "wait_us_max" is the longest wait, "block_us_max" the
// longest block, "late" the blocks that ended after their period (5.8 ms),
// "silent" those that gave up waiting. Without real-time priority the
// audio thread runs as an ordinary thread ("fifo" 0).
void BM_BlockBesideHeldSteps(benchmark::State& state) {
  Instance in;
  if (!in.object) {
    state.SkipWithError("no instance");
    return;
  }
  TarvexSynth& e = *in.object->getEngine();
  EngineOwnership& o = e.ownership;
  std::vector<uint8_t> room;
  room.reserve(TarvexSynth::maxChunkBytes());
  std::atomic<bool> stop{false};
  std::thread ui([&] {
    tvk3::test::pinToNthCpu(0);
    while (!stop.load()) {
      o.lockUiSide();
      o.holdEngine();
      benchmark::DoNotOptimize(e.writeChunk(room));
      o.releaseEngine();
      o.unlockUiSide();
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  o.resetLongestStepWait();
  std::vector<double> blocks;
  blocks.reserve(size_t(state.max_iterations) + 16);
  const auto period = std::chrono::nanoseconds(int64_t(1e9 * 256 / 44100.0));
  bool fifo = false;
  long late = 0;
  // The benchmark's own thread plays the audio thread, on the process's
  // first or second CPU; its own mask is set back afterwards.
  cpu_set_t own;
  CPU_ZERO(&own);
  pthread_getaffinity_np(pthread_self(), sizeof own, &own);
  tvk3::test::pinToNthCpu(int(state.range(0)));
  sched_param rt{};
  rt.sched_priority = 70;
  fifo = pthread_setschedparam(pthread_self(), SCHED_FIFO, &rt) == 0;
  WaitClock::time_point next = WaitClock::now();
  for (auto _ : state) {
    const WaitClock::time_point start = WaitClock::now();
    in.plugin->processBlock(256);
    const WaitClock::duration took = WaitClock::now() - start;
    if (took > period) ++late;
    const double seconds = std::chrono::duration<double>(took).count();
    blocks.push_back(seconds * 1e6);
    state.SetIterationTime(seconds);
    std::this_thread::sleep_until(next += period);
  }
  sched_param normal{};
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
  pthread_setaffinity_np(pthread_self(), sizeof own, &own);
  stop = true;
  ui.join();
  std::sort(blocks.begin(), blocks.end());
  if (!blocks.empty()) {
    state.counters["block_us_median"] = blocks[blocks.size() / 2];
    state.counters["block_us_max"] = blocks.back();
  }
  state.counters["wait_us_max"] = double(o.longestStepWait().count()) / 1000.0;
  state.counters["silent"] = double(o.stepWaitsGivenUp());
  state.counters["late"] = double(late);
  state.counters["fifo"] = fifo ? 1.0 : 0.0;
}
BENCHMARK(BM_BlockBesideHeldSteps)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1500)->Unit(benchmark::kMicrosecond);

void BM_BlockBesideSavesVst2(benchmark::State& s) { measureBlocksBesideSaves<Vst2Host>(s); }
void BM_BlockBesideSavesVst3(benchmark::State& s) { measureBlocksBesideSaves<Vst3Host>(s); }
BENCHMARK(BM_BlockBesideSavesVst2)->UseManualTime()->Iterations(1500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockBesideSavesVst3)->UseManualTime()->Iterations(1500)->Unit(benchmark::kMicrosecond);

}  // namespace
