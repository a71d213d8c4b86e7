// A VST2 plug-in driven as a host with an audio thread drives it: blocks back
// to back on their own thread (an offline bounce: no pause between blocks)
// while the calling thread plays the UI side. Afterwards: how many blocks
// came out without any signal, whether every sample was finite and which
// host calls came from the audio thread.
#pragma once

#include "tools/vst2host/vst2plugin.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tvk3::test {

// Renders one block of `frames`; whether any sample of it was not 0.
inline bool blockSounds(vst2host::Vst2Plugin& p, int32_t frames) {
  p.processBlock(frames);
  for (int32_t ch = 0; ch < 2; ++ch)
    for (int32_t i = 0; i < frames; ++i)
      if (p.output(ch)[i] != 0.0f) return true;
  return false;
}

struct DriveResult {
  long totalBlocks = 0;   // every block rendered, from the first
  long blocks = 0;        // blocks rendered while the UI side worked
  long silent = 0;        // of those, blocks whose samples were all exactly 0
  bool finite = true;     // every sample of every block
  long uiRounds = 0;
  std::set<int32_t> audioThreadCalls;  // host opcodes called from the audio thread
};

// Seconds a drive lasts: TVK3_STRESS_VST2_SECONDS, else `fallback`.
inline double driveSeconds(double fallback) {
  const char* text = std::getenv("TVK3_STRESS_VST2_SECONDS");
  const double v = text ? std::atof(text) : 0.0;
  return v > 0.0 ? v : fallback;
}

// Renders blocks of `block` frames on an audio thread (`beforeBlock` runs
// there before each, as a host's automation would) while `uiRound` runs
// again and again on this thread for `seconds`. Counting starts with the
// first block that sounds.
inline DriveResult driveWithAudioThread(vst2host::Vst2Plugin& p, int32_t block, double seconds,
                                        const std::function<void(long round)>& uiRound,
                                        const std::function<void(long block)>& beforeBlock = {}) {
  DriveResult r;
  std::atomic<bool> done{false};
  std::atomic<bool> sounding{false};
  std::atomic<long> blocks{0}, silent{0}, total{0};
  std::atomic<bool> finite{true};
  std::thread::id audioId;
  std::thread audio([&] {
    long n = 0;
    while (!done.load()) {
      if (beforeBlock) beforeBlock(n);
      p.processBlock(block);
      ++n;
      total.store(n);
      bool any = false;
      for (int32_t ch = 0; ch < 2; ++ch)
        for (int32_t i = 0; i < block; ++i) {
          const float v = p.output(ch)[i];
          if (!std::isfinite(v)) finite = false;
          any = any || v != 0.0f;
        }
      if (!sounding.load()) {
        if (any) sounding = true;
        continue;
      }
      blocks.fetch_add(1);
      if (!any) silent.fetch_add(1);
    }
  });
  audioId = audio.get_id();
  const auto warmUpEnd = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!sounding.load() && std::chrono::steady_clock::now() < warmUpEnd) std::this_thread::yield();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(seconds * 1000.0));
  while (sounding.load() && std::chrono::steady_clock::now() < end) uiRound(r.uiRounds++);
  done = true;
  audio.join();
  r.totalBlocks = total.load();
  r.blocks = blocks.load();
  r.silent = silent.load();
  r.finite = finite.load();
  for (const vst2host::HostCall& c : p.calls())
    if (c.thread == audioId) r.audioThreadCalls.insert(c.opcode);
  return r;
}

// The notes a plug-in sent: absolute sample, status and data bytes.
inline std::vector<std::array<int64_t, 4>> sentNotes(const vst2host::Vst2Plugin& p) {
  std::vector<std::array<int64_t, 4>> out;
  for (const vst2host::SentMidi& m : p.midiOut())
    out.push_back({m.blockStart + m.deltaFrames, m.bytes[0], m.bytes[1], m.bytes[2]});
  return out;
}

// Where the notes of a drive differ from those of an undisturbed render of
// as many blocks ("" where they agree). A block left silent holds the
// sequence back one block: with `silentBlocks` of them, the drive's notes
// are the render's, in the same order, each later by a whole number of
// blocks, at most `silentBlocks`, and the render may play that much further.
inline std::string notesDifferBeyondSilence(const std::vector<std::array<int64_t, 4>>& drive,
                                            const std::vector<std::array<int64_t, 4>>& alone, long silentBlocks,
                                            int32_t frames) {
  if (drive.size() > alone.size()) return "more notes than the undisturbed render";
  int64_t lastShift = 0;
  for (size_t i = 0; i < drive.size(); ++i) {
    const auto& d = drive[i];
    const auto& a = alone[i];
    const int64_t shift = d[0] - a[0];
    const bool same = d[1] == a[1] && d[2] == a[2] && d[3] == a[3];
    if (!same || shift < lastShift || shift % frames != 0 || shift > int64_t(silentBlocks) * frames)
      return "note " + std::to_string(i) + " at " + std::to_string(d[0]) + " (" + std::to_string(d[1]) + " " +
             std::to_string(d[2]) + " " + std::to_string(d[3]) + "), undisturbed at " + std::to_string(a[0]) + " (" +
             std::to_string(a[1]) + " " + std::to_string(a[2]) + " " + std::to_string(a[3]) + "), " +
             std::to_string(silentBlocks) + " silent blocks";
    lastShift = shift;
  }
  // Notes the render played past the drive's end fall in the blocks the
  // drive lost, at its end.
  for (size_t i = drive.size(); i < alone.size(); ++i)
    if (alone[i][0] <= alone.back()[0] - int64_t(silentBlocks) * frames)
      return "note " + std::to_string(i) + " of the undisturbed render missing, " + std::to_string(silentBlocks) +
             " silent blocks";
  return "";
}

// The host calls an audio thread may make: its MIDI output and the time
// information of the block.
inline bool onlyAudioThreadCalls(const DriveResult& r) {
  return std::all_of(r.audioThreadCalls.begin(), r.audioThreadCalls.end(), [](int32_t opcode) {
    // The block's events, its transport and whether it renders offline.
    return opcode == vst2::audioMasterProcessEvents || opcode == vst2::audioMasterGetTime ||
           opcode == vst2::audioMasterGetCurrentProcessLevel;
  });
}

}  // namespace tvk3::test

namespace tvk3::test {

// One drive of drivePaced: whether each block sounded (any sample not 0),
// the notes sent, and how many rounds the UI side ran.
struct PacedRun {
  std::vector<uint8_t> sounded;
  std::vector<std::array<int64_t, 4>> midi;
  long uiRounds = 0;
};

// A host starting (or resuming) its blocks while its UI side works: `warm`
// blocks on the audio thread, a pause of `pause` with no block, then
// `blocks` more, back to back or paced at real time; `uiRound` runs once as
// the pause begins, then again and again on this thread from the moment the
// blocks after the pause start until they are done. Without `uiRound` nothing runs beside.
inline PacedRun drivePaced(vst2host::Vst2Plugin& p, long warm, std::chrono::milliseconds pause, long blocks,
                           bool realTime, const std::function<void(long round)>& uiRound = {}) {
  PacedRun r;
  const int32_t frames = p.blockSize();
  std::atomic<bool> paused{false}, go{false}, done{false};
  std::vector<uint8_t> sounded;
  sounded.reserve(size_t(warm + blocks));
  std::thread audio([&] {
    auto block = [&] { sounded.push_back(blockSounds(p, frames) ? 1 : 0); };
    for (long i = 0; i < warm; ++i) block();
    paused = true;
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
    go = true;
    const auto period = std::chrono::duration<double>(double(frames) / p.sampleRate());
    auto next = std::chrono::steady_clock::now();
    for (long i = 0; i < blocks; ++i) {
      block();
      if (realTime) {
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        std::this_thread::sleep_until(next);
      }
    }
    done = true;
  });
  if (uiRound) {
    // One round as the blocks stop (the host saves as it pauses).
    while (warm > 0 && pause.count() > 0 && !paused.load()) std::this_thread::yield();
    if (warm > 0 && pause.count() > 0) uiRound(r.uiRounds++);
    while (!go.load()) std::this_thread::yield();
    while (!done.load()) uiRound(r.uiRounds++);
  }
  audio.join();
  r.sounded = std::move(sounded);
  r.midi = sentNotes(p);
  return r;
}

// Blocks that sounded in `reference` and stayed silent in `run`.
inline long silencedBlocks(const PacedRun& run, const PacedRun& reference) {
  long n = 0;
  for (size_t i = 0; i < run.sounded.size() && i < reference.sounded.size(); ++i)
    if (reference.sounded[i] && !run.sounded[i]) ++n;
  return n;
}

}  // namespace tvk3::test
