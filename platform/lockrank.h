// The one order in which a thread takes the module's locks, and which of
// them a fork takes.
//
// Every lock kept usable across fork (platform/forksafe.h, and each engine's
// UI side in engine/ownership.h) has a rank. A thread that holds locks takes
// only a lock of a later rank than all of them, or one it holds already (a
// recursive lock); a try that fails waits for nothing, so a lock only tried
// may be of any rank. Two locks of one rank are never held together. The
// fork's prepare handler takes the locks whose ranks say so, rank by rank:
// as the code keeps the order, no thread that holds one of them waits for a
// lock the fork took before it, and the fork waits only for calls in
// progress to end.
//
// A fork takes a lock only when the child needs whole what it guards (a
// container being changed, state a call writes in several steps). Locks
// held across other work (a timer pass over every instance, a module's
// load) or guarding nothing the child could find half made are only freed
// in the child: taking them would make the fork wait for all that work, and
// every lock taken is one more order the fork depends on.
//
// Ranks order the locks of one module: each module (a host, each plug-in
// file) has fork handlers of its own, which run one after the other. So a
// lock held while its module calls into another one (the test hosts' module
// load, their copy of the values) is never taken by a fork.
//
// Debug builds check the order on every take (the UI sides in
// EngineOwnership's lockUiSide) and abort on a lock taken out of order
// (lockorder:: below), so the whole test suite checks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

enum class LockRank : uint8_t {
  // ---- the test hosts (tools/): held across calls into the plug-in
  // A module's load or unload (dlopen, its factory, its static destructors).
  kHostModuleLoad,
  // ---- the VST3 module's VST2 entry (platform/vst2/vst3wrapper.cpp)
  // The idle call's pass over the run loop (the editor's events and
  // painting, the ticks of the calling thread's timers) and the state calls,
  // which reach the editor through the controller: one at a time.
  kWrapperUiPass,
  // ---- timers that serve instances
  // The VST3 timer registry's tick (platform/vst3/timer.cpp), no lock but a
  // rank: a tick's callbacks run with it taken, and take UI sides and the
  // VST2 entry's controller (the processor's messages). A timer's stop()
  // waits for another thread's tick inside its callback, so it counts as
  // taking this rank: no lock of a later rank is held across it.
  kVst3TimerTick,
  // The VST2 plug-in's instance registry (vst2/instanceregistry.cpp): held to
  // add or remove an instance and to set or kill the shared timer
  // (kVst2Timers), never while the timer serves an instance.
  kNksInstanceRegistry,
  // ---- the VST2 entry's controller
  // The controller's own work: a state call's, the idle call's, and each
  // message the processor sends it (from within a tick too), and a host's
  // call made from within (which reaches the hand-over below).
  kWrapperController,
  // The host's values on their way to the processor: the message reaches
  // the processor's UI side.
  kWrapperHandOver,
  // ---- state rooms held across a UI-side session
  // The processor's room for a state (plugin/processor.cpp, only tried).
  kProcessorStateRoom,
  // ---- each engine's UI side (EngineOwnership); two never nest
  kEngineUiSide,
  // ---- under a UI side or on their own
  // The controller's room for a component state (plugin/controller.cpp,
  // only tried).
  kControllerStateRoom,
  // The engine's room for a chunk it loads (engine/patternio.cpp, only tried).
  kSynthChunkRoom,
  // The shared LFO tables (engine/effects/chorusflanger.cpp).
  kChorusTables,
  // The settings store (platform/os/settings.cpp); the settings file's lock
  // is taken under it.
  kSettings,
  // The module's VST3 factory (plugin/factory.cpp).
  kModuleFactory,
  // The VST3 timer registry's lists (platform/vst3/timer.cpp).
  kVst3Timers,
  // The VST2 timers (platform/vst2/timerservice.cpp).
  kVst2Timers,
  // The live instance threads (platform/os/instancethread.h): a leaf.
  kInstanceThreads,
  // Every FObject's dependents (platform/vst3/fobject.cpp): an FObject's
  // destructor takes it, under any lock above.
  kFObjectDependents,
  // ---- the editors' shared state (platform/gui/), which the UI threads of
  // several instances reach at once
  // One picture's pixels (filepicture.cpp), then the shared cache.
  kPicture,
  kPictureCache,
  // The font families resolved so far (cfont.cpp): a leaf, held while
  // fontconfig answers.
  kFontFamilies,
  // The process's X error handler while traps are set (x11/x11_support.cpp):
  // a leaf.
  kX11ErrorTrap,
  // The alerts recorded for tests (alert.cpp).
  kAlertRecorder,
  // What the file selectors recorded for tests (fileselector.cpp).
  kFileSelectorRecord,
  // ---- what a host records of the plug-in's calls (last: the plug-in calls
  // the host under its own locks)
  // The component handler's records (platform/vst3/host/componenthandler.h).
  kHostComponentHandler,
  // The test host's copy of the parameter values (tools/host/plugin.h);
  // held while it reads them from the controller.
  kHostValues,
  // The VST2 test host's record of the plug-in's calls (tools/vst2host).
  kHostCallRecord,
  // A host run loop's lists (platform/vst3/host/runloop.cpp), in the test
  // hosts and in the VST3 module's VST2 entry: a leaf, held only while the
  // lists change or are read, never across a callback.
  kHostRunLoop,

  kCount
};

struct LockRankInfo {
  LockRank rank;
  const char* name;
  // Whether a fork takes locks of this rank (see above), and why (not).
  bool takenAtFork;
};

inline constexpr LockRankInfo kLockRanks[] = {
    // A module's load or unload calls into that module, whose own fork
    // handler takes its locks: a fork waiting for the load here would wait
    // for a thread that waits for the fork.
    {LockRank::kHostModuleLoad, "host module load", false},
    // Held while the editor paints and every timer runs; it keeps the state
    // calls off the editor. The controller's state changes in several steps
    // only under the controller's lock below (a state call, a message of the
    // processor); an edit in the editor changes one value.
    {LockRank::kWrapperUiPass, "VST2 entry UI pass", false},
    // No lock: nothing to take.
    {LockRank::kVst3TimerTick, "VST3 timer tick", false},
    // Each slot and count is one word, changed only while the instance it
    // names is whole (added at the end of its construction, removed at the
    // start of its destruction); the timer's identifier is forgotten before
    // the timer is killed.
    {LockRank::kNksInstanceRegistry, "VST2 instance registry", false},
    // The controller's state, changed by a state call in several steps.
    {LockRank::kWrapperController, "VST2 entry controller", true},
    // The host's values taken out of their slots and not yet given to the
    // processor would be lost to the child.
    {LockRank::kWrapperHandOver, "VST2 entry hand-over", true},
    // The rooms grow while held: a child must not find one half grown.
    {LockRank::kProcessorStateRoom, "processor state room", true},
    // The engine's state and the UI side's view of it: a load or save in
    // progress ends before the fork.
    {LockRank::kEngineUiSide, "engine UI side", true},
    {LockRank::kControllerStateRoom, "controller state room", true},
    {LockRank::kSynthChunkRoom, "engine chunk room", true},
    {LockRank::kChorusTables, "chorus tables", true},
    // The store, and the settings file's lock, which a child would otherwise
    // keep for as long as it lives.
    {LockRank::kSettings, "settings", true},
    // Two words, each written whole.
    {LockRank::kModuleFactory, "module factory", false},
    {LockRank::kVst3Timers, "VST3 timer lists", true},
    {LockRank::kVst2Timers, "VST2 timers", true},
    {LockRank::kInstanceThreads, "instance threads", true},
    {LockRank::kFObjectDependents, "FObject dependents", true},
    // A child never shows the parent's editor (its window belongs to the
    // parent's connection to the display); there are hundreds of pictures.
    {LockRank::kPicture, "picture", false},
    {LockRank::kPictureCache, "picture cache", false},
    // Nor draws text, nor talks to the parent's X connections.
    {LockRank::kFontFamilies, "font families", false},
    {LockRank::kX11ErrorTrap, "X error trap", false},
    {LockRank::kAlertRecorder, "alert recorder", false},
    {LockRank::kFileSelectorRecord, "file selector record", false},
    // The host's records, which its child reads on.
    {LockRank::kHostComponentHandler, "host component handler", true},
    // Held while the host reads the controller, in the plug-in's module.
    {LockRank::kHostValues, "host values", false},
    {LockRank::kHostCallRecord, "host call record", true},
    // A child that serves the loop needs its lists whole.
    {LockRank::kHostRunLoop, "host run loop", true},
};

constexpr size_t kLockRankCount = size_t(LockRank::kCount);
static_assert(sizeof kLockRanks / sizeof kLockRanks[0] == kLockRankCount, "one line per rank");
constexpr bool lockRanksInOrder() {
  for (size_t i = 0; i < kLockRankCount; ++i)
    if (kLockRanks[i].rank != LockRank(i)) return false;
  return true;
}
static_assert(lockRanksInOrder(), "the lines in the order of the ranks");

constexpr bool takenAtFork(LockRank rank) { return kLockRanks[size_t(rank)].takenAtFork; }

// The order check (Debug builds): each thread's held locks. A lock is named
// by its address; a recursive lock taken again counts up.
namespace lockorder {

#if !defined(NDEBUG)
inline constexpr bool kChecked = true;
#else
inline constexpr bool kChecked = false;
#endif

// Each held lock in one word: its address (48 bits), its rank and how often
// the thread took it (8 bits each). Static TLS, as the thread's id
// (platform/pilock.h): reading it never allocates, and a module keeps it
// small (a host loads several). Deeper nesting than this goes unchecked.
constexpr int kMaxHeld = 8;
inline thread_local uint64_t held[kMaxHeld] __attribute__((tls_model("initial-exec"))) = {};
inline thread_local int heldCount __attribute__((tls_model("initial-exec"))) = 0;

inline uint64_t lockBits(const void* lock) { return (uint64_t(uintptr_t(lock)) & 0xFFFF'FFFF'FFFFu) << 16; }
inline LockRank rankOf(uint64_t h) { return LockRank((h >> 8) & 0xFF); }
inline uint64_t* find(const void* lock) {
  const uint64_t bits = lockBits(lock);
  for (int i = 0; i < heldCount; ++i)
    if ((held[i] & ~uint64_t(0xFFFF)) == bits) return &held[i];
  return nullptr;
}

// Before a take that may wait: aborts when the calling thread holds a lock
// of the same or a later rank (but `lock` itself).
inline void beforeWait(const void* lock, LockRank rank) {
  if constexpr (kChecked) {
    if (find(lock)) return;
    for (int i = 0; i < heldCount; ++i) {
      const LockRank other = rankOf(held[i]);
      if (other < rank) continue;
      std::fprintf(stderr, "lock order: \"%s\" (rank %d) taken while holding \"%s\" (rank %d)\n",
                   kLockRanks[size_t(rank)].name, int(rank), kLockRanks[size_t(other)].name, int(other));
      std::abort();
    }
  }
}
// After any take (a wait, or a try that succeeded).
inline void taken(const void* lock, LockRank rank) {
  if constexpr (kChecked) {
    if (uint64_t* h = find(lock)) {
      if ((*h & 0xFF) < 0xFF) ++*h;
      return;
    }
    if (heldCount < kMaxHeld) held[heldCount++] = lockBits(lock) | (uint64_t(rank) << 8) | 1;
  }
}
// Before the lock is let go.
inline void released(const void* lock) {
  if constexpr (kChecked) {
    uint64_t* h = find(lock);
    if (!h || (--*h & 0xFF) > 0) return;
    *h = held[--heldCount];
  }
}

}  // namespace lockorder
