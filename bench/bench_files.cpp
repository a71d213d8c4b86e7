// Cost of reading outside files whose size an attacker chooses.
//
// BM_HugeBankImport: a version 3 bank of 16 MiB holding 349,000 one-step
// records, imported from disk by TarvexSynth::importBankFile. Targets: under
// 1 s per import and under 64 MB of memory: "peak_mb" is the process's peak
// resident size during the imports over its resident size before them (the
// peak is reset first through /proc/self/clear_refs).
// BM_SmallBankRead: a 1 KB bank read from disk; its time shows no large buffer
// being allocated and cleared.
#include "engine/tarvexsynth.h"
#include "files/bankfile.h"
#include "files/bytes.h"
#include "platform/os/settings.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string writeBench(const char* name, const std::vector<uint8_t>& bytes) {
  const std::string path = "/tmp/tvk3-bench-" + std::to_string(::getpid()) + "-" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

std::vector<uint8_t> hugeBank() {
  std::vector<uint8_t> bytes;
  ByteWriter w(bytes);
  w.u32(3);
  w.u32(0);
  for (int i = 0; i < 37; ++i) w.f64(0.5);
  w.i32(7);
  const int32_t count = int32_t(((16u << 20) - 312) / 48);
  w.i32(count);
  for (int32_t r = 0; r < count; ++r) {
    w.i32(r % 32);
    w.i32(1);
    w.i32(25);
    w.i32(0);
    w.i32(0);
    w.f64(0.5);
    w.f64(0.5);
    w.f64(0.5);
    w.i32(0);
  }
  return bytes;
}

// A "VmRSS" or "VmHWM" line of /proc/self/status, in kB.
long statusKb(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') kb = std::atol(line + n + 1);
  std::fclose(f);
  return kb;
}

void resetPeak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

void BM_HugeBankImport(benchmark::State& state) {
  tvk3::os::Settings::useMemoryBackend();
  // Large blocks are mapped and returned on free (no growing heap that keeps
  // freed memory resident), so that the resident size follows what is live.
  mallopt(M_MMAP_THRESHOLD, 64 << 10);
  mallopt(M_TRIM_THRESHOLD, 128 << 10);
  const std::string path = writeBench("huge.b303", hugeBank());
  auto e = std::make_unique<TarvexSynth>();
  resetPeak();
  const long before = statusKb("VmRSS");
  for (auto _ : state) benchmark::DoNotOptimize(e->importBankFile(path));
  state.counters["peak_mb"] = double(statusKb("VmHWM") - before) / 1024.0;
  std::remove(path.c_str());
}
BENCHMARK(BM_HugeBankImport)->Unit(benchmark::kMillisecond);

void BM_SmallBankRead(benchmark::State& state) {
  const std::string path = writeBench("small.b303", std::vector<uint8_t>(1024, 3));
  std::vector<uint8_t> bytes;
  for (auto _ : state) benchmark::DoNotOptimize(readBankFile(path, bytes));
  std::remove(path.c_str());
}
BENCHMARK(BM_SmallBankRead)->Unit(benchmark::kMicrosecond);

}  // namespace
