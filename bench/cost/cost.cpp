// Cost driver for tools/run.sh bench.
//
//   tvk3_cost render CASE SECONDS [RUNS] [RATE]
//       Renders CASE ("voice", "hotvalve" or "costliest") through the engine
//       as the processor drives it (512-frame stereo blocks, the start-up
//       phrase playing) RUNS times (default 11), each from a fresh engine,
//       and prints the median wall-clock ns per frame. Run under
//       valgrind --tool=callgrind --toggle-collect=tvk3CostRender the
//       collected instruction count covers the rendering alone.
//   tvk3_cost dump CASE SECONDS FILE [RATE]
//       Writes the render as raw interleaved stereo floats into FILE.
//   tvk3_cost compare CASE SECONDS FILE [RATE]
//       Renders CASE again and prints the peak difference per sample from
//       the render in FILE (exit status 1 if the lengths differ).
//   tvk3_cost startup BUNDLE [INSTANCES]
//       Loads the bundle as a host does and creates INSTANCES instances
//       (component and controller, initialised and connected) one after the
//       other: the first one's create-to-connected time, the further ones'
//       mean, and the heap each further instance adds. Then each instance is
//       set up and activated as a host does before processing (48 kHz,
//       512-frame blocks): the further ones' mean time for that, and the
//       memory each instance holds once active (heap and mapped pages alike).
#include "engine/tarvexsynth.h"
#include "platform/dsp/pages.h"
#include "platform/os/settings.h"
#include "platform/vst3/host/hostapplication.h"
#include "platform/vst3/host/runloop.h"
#include "tools/host/module.h"
#include "tools/host/plugin.h"

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kFrames = 512;
constexpr double kTempo = 120.0;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// CPU time of this thread in ms: on a busy machine it follows the work done
// where wall-clock time also counts the waits for a core.
double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::vector<std::pair<int32_t, double>> caseSettings(const std::string& name) {
  // The instrument as created: voice and sequencer.
  if (name == "voice") return {};
  // Hot Valve at 4x, REVERB, ECHOVERB and SYNTHVERB in the slots, delay on.
  if (name == "hotvalve") return {{22, 1.0}, {23, 2.0 / 7.0}, {101, 1.0 / 7.0}, {102, 2.0 / 7.0},
                                  {103, 3.0 / 7.0}, {15, 1.0}};
  // Clip Inferno at 4x, 4BAND-FUZZ, REVERB and SYNTHVERB in the slots, the
  // delay on in ping-pong with its low-pass filter.
  if (name == "costliest") return {{22, 1.0}, {23, 1.0 / 7.0}, {101, 6.0 / 7.0}, {102, 1.0 / 7.0},
                                   {103, 3.0 / 7.0}, {15, 1.0}, {17, 1.0}, {21, 0.25}};
  std::fprintf(stderr, "unknown case %s\n", name.c_str());
  std::exit(2);
}

}  // namespace

// The rendering alone, for callgrind's --toggle-collect.
extern "C" __attribute__((noinline)) void tvk3CostRender(TarvexSynth* e, int64_t total, double rate) {
  std::vector<float> left(kFrames), right(kFrames);
  float* ch[2] = {left.data(), right.data()};
  const double samplesPerBeat = rate * 60.0 / kTempo;
  for (int64_t pos = 0; pos < total; pos += kFrames) {
    TransportCopy& t = e->transport;
    t.playing = 1;
    t.contextPresent = 1;
    t.tempoValid = 1;
    t.musicPositionValid = 1;
    t.barPositionValid = 1;
    t.tempo = kTempo;
    t.sampleRate = rate;
    t.samplesPerBeat = samplesPerBeat;
    t.projectTimeSamples = pos;
    t.continuousTimeSamples = pos;
    t.musicPosition = static_cast<double>(pos) / samplesPerBeat;
    t.barPosition = std::floor(t.musicPosition / 4.0) * 4.0;
    e->beginAudioBlock();
    e->processBlock(ch, kFrames);
    e->midiOutQueue.writeCount = 0;
  }
  __asm__ volatile("" : : "r"(left.data()), "r"(right.data()) : "memory");
}

// One instance's creation, for callgrind's --toggle-collect: the first
// instance (which also builds the shared tables) and each further one.
extern "C" __attribute__((noinline)) tvk3::testhost::Plugin* tvk3CostCreateFirst(
    const std::shared_ptr<tvk3::testhost::Module>& module, const Steinberg::IPtr<Steinberg::Vst::host::HostApplication>& app,
    const Steinberg::IPtr<Steinberg::Vst::host::RunLoop>& loop, const tvk3::testhost::PluginOptions& options, std::string& error) {
  return tvk3::testhost::Plugin::create(module, app, loop, options, error).release();
}
extern "C" __attribute__((noinline)) tvk3::testhost::Plugin* tvk3CostCreateFurther(
    const std::shared_ptr<tvk3::testhost::Module>& module, const Steinberg::IPtr<Steinberg::Vst::host::HostApplication>& app,
    const Steinberg::IPtr<Steinberg::Vst::host::RunLoop>& loop, const tvk3::testhost::PluginOptions& options, std::string& error) {
  return tvk3::testhost::Plugin::create(module, app, loop, options, error).release();
}

namespace {

std::unique_ptr<TarvexSynth> makeEngine(const std::string& name, double rate) {
  tvk3::os::Settings::useMemoryBackend();
  auto e = std::make_unique<TarvexSynth>();
  e->setup(rate, kFrames);
  for (const auto& [id, value] : caseSettings(name)) e->setParameter(id, value, false);
  return e;
}

int64_t framesFor(double seconds, double rate) { return static_cast<int64_t>(seconds * rate) / kFrames * kFrames; }

int render(const std::string& name, double seconds, int runs, double rate) {
  const int64_t total = framesFor(seconds, rate);
  std::vector<double> perFrame;
  for (int r = 0; r < std::max(runs, 1); ++r) {
    auto e = makeEngine(name, rate);
    const auto t0 = Clock::now();
    tvk3CostRender(e.get(), total, rate);
    perFrame.push_back(msSince(t0) * 1e6 / static_cast<double>(total));
  }
  std::sort(perFrame.begin(), perFrame.end());
  const size_t n = perFrame.size();
  const double median = n % 2 ? perFrame[n / 2] : 0.5 * (perFrame[n / 2 - 1] + perFrame[n / 2]);
  std::printf("case %s: %lld frames, %.1f ns/frame (median of %zu runs)\n", name.c_str(),
              static_cast<long long>(total), median, n);
  return 0;
}

// The whole render, interleaved, driven exactly as tvk3CostRender drives it.
std::vector<float> renderAll(const std::string& name, double seconds, double rate) {
  auto e = makeEngine(name, rate);
  const int64_t total = framesFor(seconds, rate);
  std::vector<float> out(static_cast<size_t>(2 * total));
  std::vector<float> left(kFrames), right(kFrames);
  float* ch[2] = {left.data(), right.data()};
  const double samplesPerBeat = rate * 60.0 / kTempo;
  for (int64_t pos = 0; pos < total; pos += kFrames) {
    TransportCopy& t = e->transport;
    t.playing = 1;
    t.contextPresent = 1;
    t.tempoValid = 1;
    t.musicPositionValid = 1;
    t.barPositionValid = 1;
    t.tempo = kTempo;
    t.sampleRate = rate;
    t.samplesPerBeat = samplesPerBeat;
    t.projectTimeSamples = pos;
    t.continuousTimeSamples = pos;
    t.musicPosition = static_cast<double>(pos) / samplesPerBeat;
    t.barPosition = std::floor(t.musicPosition / 4.0) * 4.0;
    e->beginAudioBlock();
    e->processBlock(ch, kFrames);
    e->midiOutQueue.writeCount = 0;
    for (int32_t i = 0; i < kFrames; ++i) {
      out[static_cast<size_t>(2 * (pos + i))] = left[i];
      out[static_cast<size_t>(2 * (pos + i) + 1)] = right[i];
    }
  }
  return out;
}

int dump(const std::string& name, double seconds, const std::string& file, double rate) {
  const std::vector<float> out = renderAll(name, seconds, rate);
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f || std::fwrite(out.data(), sizeof(float), out.size(), f) != out.size()) {
    std::fprintf(stderr, "cannot write %s\n", file.c_str());
    if (f) std::fclose(f);
    return 1;
  }
  std::fclose(f);
  return 0;
}

int compare(const std::string& name, double seconds, const std::string& file, double rate) {
  const std::vector<float> out = renderAll(name, seconds, rate);
  std::vector<float> ref(out.size() + 1);
  FILE* f = std::fopen(file.c_str(), "rb");
  const size_t n = f ? std::fread(ref.data(), sizeof(float), ref.size(), f) : 0;
  if (f) std::fclose(f);
  if (n != out.size()) {
    std::fprintf(stderr, "%s: %zu samples, the render has %zu\n", file.c_str(), n, out.size());
    return 1;
  }
  double peak = 0.0;
  size_t differing = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = std::fabs(static_cast<double>(out[i]) - static_cast<double>(ref[i]));
    if (d > 0.0 || std::isnan(out[i]) != std::isnan(ref[i])) ++differing;
    peak = std::max(peak, d);
  }
  std::printf("case %s: peak difference %.3g, %zu of %zu samples differ\n", name.c_str(), peak, differing, n);
  return 0;
}

size_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// A figure of /proc/self/status in bytes. "VmData": the data segment and
// private mappings, so memory mapped outside the heap counts as well;
// "VmRSS": the pages actually touched.
size_t statusBytes(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  size_t kb = 0;
  const size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, n) == 0 && line[n] == ':' && std::sscanf(line + n + 1, "%zu", &kb) == 1) break;
  std::fclose(f);
  return kb * 1024;
}
size_t dataSize() { return statusBytes("VmData"); }
size_t residentSize() { return statusBytes("VmRSS"); }

int startup(const std::string& bundle, int instances) {
  using namespace tvk3::testhost;
  std::string error;
  std::shared_ptr<Module> module = Module::load(bundle, error);
  if (!module) {
    std::fprintf(stderr, "cannot load %s: %s\n", bundle.c_str(), error.c_str());
    return 1;
  }
  auto app = owned(new Steinberg::Vst::host::HostApplication);
  auto loop = owned(new Steinberg::Vst::host::RunLoop);
  PluginOptions options;
  options.useProxy = false;
  options.recordMessages = false;
  // Small host-side queues, so that the figure is the plug-in's own memory.
  options.maxParameterChanges = 4;
  options.maxPointsPerParameter = 4;
  options.maxEvents = 16;
  std::vector<std::unique_ptr<Plugin>> plugins;
  double first = 0.0, further = 0.0, firstCpu = 0.0, furtherCpu = 0.0;
  size_t heapAfterFirst = 0, dataAfterFirst = 0, residentAfterFirst = 0;
  for (int i = 0; i < instances; ++i) {
    const auto t0 = Clock::now();
    const double c0 = threadCpuMs();
    std::unique_ptr<Plugin> p(i == 0 ? tvk3CostCreateFirst(module, app, loop, options, error)
                                     : tvk3CostCreateFurther(module, app, loop, options, error));
    const double ms = msSince(t0);
    const double cpu = threadCpuMs() - c0;
    if (!p) {
      std::fprintf(stderr, "instance %d: %s\n", i + 1, error.c_str());
      return 1;
    }
    plugins.push_back(std::move(p));
    if (i == 0) {
      first = ms;
      firstCpu = cpu;
      heapAfterFirst = heapInUse();
      dataAfterFirst = dataSize();
      residentAfterFirst = residentSize();
    } else {
      further += ms;
      furtherCpu += cpu;
    }
  }
  const int more = instances - 1;
  std::printf("startup: first instance %.1f ms (CPU %.1f ms)", first, firstCpu);
  if (more > 0) {
    // The heap alone misses buffers mapped as pages of their own: the data
    // segment and mappings count both.
    const double perInstance = static_cast<double>(dataSize() - dataAfterFirst) / more;
    const double heapPerInstance = static_cast<double>(heapInUse() - heapAfterFirst) / more;
    std::printf(", each further %.1f ms (CPU %.1f ms, mean of %d); memory per instance %.2f MB (heap %.2f MB)",
                further / more, furtherCpu / more, more, perInstance / (1024.0 * 1024.0),
                heapPerInstance / (1024.0 * 1024.0));
  }
  std::printf("\n");
  // Set-up and activation, as a host does before the first block.
  ProcessConfig config;
  config.sampleRate = 48000.0;
  config.maxBlockSize = kFrames;
  double activate = 0.0, activateCpu = 0.0, firstActivateCpu = 0.0;
  const size_t dataCreated = dataSize();
  const size_t residentCreated = residentSize();
  for (size_t i = 0; i < plugins.size(); ++i) {
    const auto t0 = Clock::now();
    const double c0 = threadCpuMs();
    if (!plugins[i]->startProcessing(config, error)) {
      std::fprintf(stderr, "instance %zu: %s\n", i + 1, error.c_str());
      return 1;
    }
    const double ms = msSince(t0);
    const double cpu = threadCpuMs() - c0;
    if (i == 0) {
      firstActivateCpu = cpu;
    } else {
      activate += ms;
      activateCpu += cpu;
    }
  }
  if (more > 0) {
    std::printf("startup: set-up and activation (48 kHz): first CPU %.1f ms, each further %.1f ms (CPU %.1f ms)",
                firstActivateCpu, activate / more, activateCpu / more);
    std::printf("; each further instance from create to active: CPU %.1f ms\n", (furtherCpu + activateCpu) / more);
    const double mb = 1024.0 * 1024.0;
    const double created = static_cast<double>(dataCreated - dataAfterFirst) / more;
    const double active = static_cast<double>(dataSize() - dataCreated) / static_cast<double>(plugins.size());
    std::printf("startup: data segment and mappings per instance: %.2f MB created, %.2f MB once active\n",
                created / mb, (created + active) / mb);
    const double touched = static_cast<double>(residentCreated - residentAfterFirst) / more;
    const double touchedActive =
        static_cast<double>(residentSize() - residentCreated) / static_cast<double>(plugins.size());
    std::printf("startup: resident per instance: %.2f MB created, %.2f MB once active\n", touched / mb,
                (touched + touchedActive) / mb);
  }
  for (auto& p : plugins) p->shutdown();
  // The engine's own share of that.
  tvk3::os::Settings::useMemoryBackend();
  auto warm = std::make_unique<TarvexSynth>();  // builds the shared tables
  const size_t before = heapInUse() + tvk3::dsp::pages::mappedBytes();
  auto engine = std::make_unique<TarvexSynth>();
  std::printf("startup: engine alone %.2f MB, heap and mapped pages (of it %zu bytes in the object)\n",
              static_cast<double>(heapInUse() + tvk3::dsp::pages::mappedBytes() - before) / (1024.0 * 1024.0),
              sizeof(TarvexSynth));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "render" && argc >= 4)
    return render(argv[2], std::atof(argv[3]), argc > 4 ? std::atoi(argv[4]) : 11,
                  argc > 5 ? std::atof(argv[5]) : 44100.0);
  if (mode == "dump" && argc >= 5) return dump(argv[2], std::atof(argv[3]), argv[4], argc > 5 ? std::atof(argv[5]) : 44100.0);
  if (mode == "compare" && argc >= 5)
    return compare(argv[2], std::atof(argv[3]), argv[4], argc > 5 ? std::atof(argv[5]) : 44100.0);
  if (mode == "startup" && argc >= 3) return startup(argv[2], argc > 3 ? std::atoi(argv[3]) : 8);
  std::fprintf(stderr, "usage: tvk3_cost render CASE SECONDS [RUNS] [RATE] | dump CASE SECONDS FILE [RATE] |"
               " compare CASE SECONDS FILE [RATE] | startup BUNDLE [INSTANCES]\n");
  return 2;
}
