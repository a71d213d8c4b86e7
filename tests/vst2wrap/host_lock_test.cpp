// Both VST2 files (Tvk3NKS.so and the VST3 module's VST2 entry) with a host
// whose answers take a lock of its own that it also holds around its own
// calls into the plug-in (its plug-in list, its undo history): the plug-in's
// timer tells the host of changes while another thread of the host, holding
// the lock, saves, loads, suspends and resumes it, and opens and closes a
// second instance. No call of the host's hangs, the host gets its automation
// inside gestures, and a close made under the lock returns while another
// thread's answer waits for that lock.
#include "support/host_gestures.h"
#include "support/host_lock.h"
#include "support/vst2_builds.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tvk3::test {
namespace {

using vst2host::HostOptions;
using vst2host::Vst2Plugin;

// "CC assign" (Tvk3NKS) and "MIDI Assign" (the entry): on, control change
// 21 drives the cutoff in both files.
constexpr int32_t kCcAssignParam = 40;
constexpr uint8_t kCutoffCc = 21;

// The answers a host gives inside a block: never under a lock of its own.
bool answeredInBlock(int32_t opcode) {
  return opcode == vst2::audioMasterProcessEvents || opcode == vst2::audioMasterGetTime ||
         opcode == vst2::audioMasterGetCurrentProcessLevel;
}

// An NKS host: Tvk3NKS.so's timer pushes the pattern choice to it.
HostOptions nksHost() {
  HostOptions o;
  o.canDo.insert("NIMKPIVendorSpecificCallbacks");
  return o;
}

// Resumed with its blocks started, the host's answers out of blocks taken
// under `lock`; low keys choose patterns (host sync) and control changes
// drive their parameters.
std::unique_ptr<Vst2Plugin> underHostLock(const Build& b, HostLock& lock) {
  std::string error;
  auto p = Vst2Plugin::load(b.path, nksHost(), error);
  EXPECT_TRUE(p) << error;
  if (!p) return p;
  p->beforeAnswer = [&lock](int32_t opcode) {
    if (!answeredInBlock(opcode)) answerUnder(lock);
  };
  p->start(kRate, 256);
  p->dispatch(vst2::effStartProcess);
  p->setParameter(kSyncTypeParam, 0.0f);
  p->setParameter(kCcAssignParam, 1.0f);
  return p;
}

// Block `n`'s input: a new value of the mapped controller, and every eighth
// block a low key (a pattern choice), each of which the plug-in's timer
// passes on to the host.
void queueChanges(Vst2Plugin& p, long n) {
  p.queueMidi(0, 0xB0, kCutoffCc, uint8_t(n % 128));
  if (n % 8 == 0) {
    const int32_t key = int32_t(n / 8 % 32);
    p.noteOn(0, key, 100);
    p.noteOff(128, key);
  }
}

// The host's record of the plug-in's gestures and automation: "begin N",
// "edit N", "end N".
std::vector<std::string> gestureRecord(const Vst2Plugin& p) {
  std::vector<std::string> out;
  for (const vst2host::HostCall& c : p.calls()) {
    const std::string index = std::to_string(c.index);
    if (c.opcode == vst2::audioMasterBeginEdit) out.push_back("begin " + index);
    if (c.opcode == vst2::audioMasterEndEdit) out.push_back("end " + index);
    if (c.opcode == vst2::audioMasterAutomate) out.push_back("edit " + index);
  }
  return out;
}

// A session: the UI thread idles the first instance about every millisecond
// (its timer tells the host of the controllers and keys its blocks get, and
// the host's answers wait for the lock), an audio thread plays its blocks,
// and the host's third thread, holding the lock, saves it, loads the saved
// state, suspends and resumes it, back to back, opening and closing a
// second instance as `second` says. Every call returns, and the first
// instance's host got its automation, each inside a gesture.
TEST(Vst2HostLock, AnswersUnderTheHostsLockHangNoCallOfTheHosts) {
  const auto session = hostLockSession();
  for (const Build& b : builds()) {
    for (const SecondCase& c : kSecondCases) {
      SCOPED_TRACE(b.name + ", " + c.name);
      HostLock lock;
      auto p = underHostLock(b, lock);
      ASSERT_TRUE(p);
      // The host's process lock: its audio thread plays no block while the
      // host suspends the plug-in (and takes no other lock).
      std::mutex processLock;
      long rounds = 0;
      runWithin(hostLockBound(session), b.name + ", " + c.name + ": calls under the host's lock", [&] {
        EveryMillisecond ui([&](long) {
          p->dispatch(vst2::effIdle);
          p->dispatch(vst2::effEditIdle);
        });
        EveryMillisecond audio([&](long n) {
          const std::unique_lock<std::mutex> process(processLock, std::try_to_lock);
          if (!process.owns_lock()) return;
          queueChanges(*p, n);
          p->processBlock(256);
        });
        auto stateCalls = [&] {
          const std::vector<uint8_t> chunk = p->getChunk();
          EXPECT_FALSE(chunk.empty());
          EXPECT_EQ(p->setChunk(chunk), 1);
          const std::lock_guard<std::mutex> process(processLock);
          hostStops(*p, Stop::StopProcessAndSuspend);
          hostStarts(*p, Stop::StopProcessAndSuspend);
        };
        // The second instance gets a block with a low key and an idle call:
        // its timer tells its host on this thread.
        auto playSecond = [&](Vst2Plugin& q) {
          queueChanges(q, 0);
          q.processBlock(256);
          q.dispatch(vst2::effIdle);
        };
        const auto end = PhaseClock::now() + session;
        while (PhaseClock::now() < end) {
          ++rounds;
          if (c.second == Second::None) {
            const std::lock_guard<HostLock> hold(lock);
            stateCalls();
          } else if (c.second == Second::LockedFromOpenToClose) {
            const std::lock_guard<HostLock> hold(lock);
            auto q = underHostLock(b, lock);
            ASSERT_TRUE(q);
            stateCalls();
            playSecond(*q);
            q.reset();
          } else {
            std::unique_ptr<Vst2Plugin> q;
            {
              const std::lock_guard<HostLock> hold(lock);
              q = underHostLock(b, lock);
            }
            ASSERT_TRUE(q);
            {
              const std::lock_guard<HostLock> hold(lock);
              stateCalls();
            }
            playSecond(*q);
            const std::lock_guard<HostLock> hold(lock);
            q.reset();
          }
          // The host's other threads get the lock between two rounds.
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        audio.stop();
        ui.stop();
        EXPECT_GT(audio.steps(), 0);
      });
      EXPECT_GT(rounds, 0);
      EXPECT_FALSE(p->automations().empty()) << "no automation reached the host in " << rounds << " rounds";
      EXPECT_EQ(gestureFaults(gestureRecord(*p)), std::vector<std::string>());
    }
  }
}

// The forced order: thread B drove instance X, then idles instance Y only;
// X's next timer work (a controller and a low key played into X) runs on B
// and calls X's host, whose answer on B waits for the host's lock. Thread A
// holds that lock and closes X meanwhile: the close returns while B's answer
// still waits (the close waits briefly for a call to the host under way,
// never for its end), then A lets the lock go and B's answer completes on
// the record of X the host still has.
TEST(Vst2HostLock, ACloseUnderTheHostsLockReturnsWhileAnotherThreadsAnswerWaitsForIt) {
  // How long B idles Y at most for X's timer to call X's host.
  const auto reach = std::chrono::seconds(kRealTimeAsserted ? 10 : 60);
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    HostLock lock;
    auto x = started(b.path, 256, true, Sequencer::AsLoaded);
    ASSERT_TRUE(x);
    auto y = started(b.path, 256, true, Sequencer::AsLoaded);
    ASSERT_TRUE(y);
    x->setParameter(kSyncTypeParam, 0.0f);
    x->setParameter(kCcAssignParam, 1.0f);
    std::atomic<std::thread::id> idOfB{};
    std::atomic<bool> armed{false}, waiting{false}, answered{false}, go{false}, driven{false};
    // X's host: the first edit answered on B once armed waits for the lock.
    x->beforeAnswer = [&](int32_t opcode) {
      if (opcode != vst2::audioMasterBeginEdit && opcode != vst2::audioMasterAutomate) return;
      if (std::this_thread::get_id() != idOfB.load() || !armed.exchange(false)) return;
      waiting = true;
      answerUnder(lock);
      answered = true;
    };
    std::thread threadB([&] {
      idOfB = std::this_thread::get_id();
      x->dispatch(vst2::effIdle);
      x->dispatch(vst2::effEditIdle);
      driven = true;
      while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const auto until = PhaseClock::now() + reach;
      while (!waiting.load() && PhaseClock::now() < until) {
        y->dispatch(vst2::effIdle);
        y->dispatch(vst2::effEditIdle);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    while (!driven.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    x->queueMidi(0, 0xB0, kCutoffCc, 100);
    x->noteOn(0, 5, 100);
    x->noteOff(128, 5);
    x->processBlock(256);
    runWithin(kHangSeconds, b.name + ": a close under the host's lock beside an answer waiting for it", [&] {
      const std::lock_guard<HostLock> hold(lock);
      armed = true;
      go = true;
      const auto until = PhaseClock::now() + reach;
      while (!waiting.load() && PhaseClock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!waiting.load()) return;
      // effMainsChanged(0) and effClose; the host's object of X stays until
      // B is done.
      x->close();
    });
    threadB.join();
    ASSERT_TRUE(waiting.load()) << "X's timer on B never called X's host";
    EXPECT_TRUE(answered.load()) << "B's answer never completed";
    y.reset();
    x.reset();
  }
}

}  // namespace
}  // namespace tvk3::test
