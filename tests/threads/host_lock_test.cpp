// The VST3 module with a host whose component handler answers under a lock
// of the host's own that it also holds around its own calls into the
// plug-in (its plug-in list, its undo history): the UI thread serves the
// instance's run loop, whose status timer has the controller pass the
// pattern choices of low keys on to the host as edits, while another thread
// of the host, holding the lock, saves and loads the state, opens and tears
// down a second instance, and finally tears the first down. No call of the
// host's hangs, and the host gets its edits inside gestures. Run under
// ThreadSanitizer by tools/run.sh tsan.
#include "threads_support.h"

#include "support/host_gestures.h"
#include "support/host_lock.h"

#include "platform/vst3/streams.h"
#include "plugin/paramtable.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tvk3::test;
namespace testhost = tvk3::testhost;

constexpr CtrlNumber kCutoffCc = 21;

// How long the UI thread may take at most to pass a low key on to the host.
const auto kReach = std::chrono::seconds(kRealTimeAsserted ? 10 : 60);

// Processing, its handler's answers taken under `lock`; low keys choose
// patterns (host sync) and control changes drive their parameters. The
// handler answers with its record alone: the test host's own copy of the
// values, which a restart reads from the controller after the lock was let
// go, is not kept. `waiting` (when given) counts the answers waiting for
// the lock.
std::unique_ptr<testhost::Plugin> underHostLock(HostLock& lock, std::atomic<int>* waiting = nullptr) {
    auto p = loadProcessingPlugin(256);
    if (!p)
        return p;
    p->componentHandler().setRestartCallback(nullptr);
    p->componentHandler().beforeAnswer = [&lock, waiting] { answerUnder(lock, waiting); };
    p->automate(tvk3::kParamSyncType, 0.0);
    p->automate(tvk3::kParamMidiAssign, 1.0);
    return p;
}

// The parameter the controller maps control change 21 to.
ParamID mappedCutoff(testhost::Plugin& p) {
    ParamID id = 0;
    IMidiMapping* mapping = nullptr;
    if (p.controller()->queryInterface(IMidiMapping::iid, reinterpret_cast<void**>(&mapping)) == kResultOk &&
        mapping) {
        EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, kCutoffCc, id), kResultOk);
        mapping->release();
    }
    return id;
}

// Block `n`'s input: a new value of the mapped controller, and every eighth
// block a low key (a pattern choice the controller passes on as an edit).
void queueChanges(AudioDriver& a, ParamID cutoff, long n) {
    if (n == 0) {
        a.automate(tvk3::kParamSyncType, 0.0);
        a.automate(tvk3::kParamMidiAssign, 1.0);
    }
    a.automate(cutoff, double(n % 128) / 127.0);
    if (n % 8 == 0) {
        const int16 key = int16(n / 8 % 32);
        a.note(true, key);
        a.note(false, key, 128);
    }
}

// The handler's record: "begin N", "edit N", "end N".
std::vector<std::string> gestureRecord(const host::ComponentHandler& h) {
    std::vector<std::string> out;
    for (const host::ComponentHandler::Edit& e : h.edits()) {
        const char* kind = e.kind == host::ComponentHandler::EditKind::Begin  ? "begin "
                           : e.kind == host::ComponentHandler::EditKind::End ? "end "
                                                                              : "edit ";
        out.push_back(kind + std::to_string(e.id));
    }
    return out;
}

// The faults of a record whose plug-in was torn down while its calls ran:
// the teardown cuts the calls to the handler, and may cut a gesture whose
// begin went out; every edit still comes inside one.
std::vector<std::string> faultsBesideATeardown(const std::vector<std::string>& record) {
    std::vector<std::string> faults;
    for (const std::string& f : gestureFaults(record))
        if (f.find("left open") == std::string::npos)
            faults.push_back(f);
    return faults;
}

// The controller's half of a state load: the host hands it to its UI
// thread, where the controller's calls belong, and makes it there under its
// lock, as all its calls into the plug-in.
class ControllerHalf {
public:
    void hand(std::vector<uint8> state) {
        const std::lock_guard<std::mutex> guard(mutex_);
        pending_ = std::move(state);
        settled_ = false;
    }
    // Whether the controller has the state handed last.
    bool settled() {
        const std::lock_guard<std::mutex> guard(mutex_);
        return settled_;
    }
    // On the UI thread: the state handed last, to the controller while
    // there is one.
    void serve(testhost::Plugin& p, HostLock& lock) {
        std::optional<std::vector<uint8>> state;
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            state.swap(pending_);
        }
        if (!state)
            return;
        auto stream = owned(new MemoryStream(state->data(), TSize(state->size())));
        {
            const std::lock_guard<HostLock> hold(lock);
            if (IEditController* controller = p.controller())
                controller->setComponentState(stream);
        }
        const std::lock_guard<std::mutex> guard(mutex_);
        settled_ = !pending_;
    }

private:
    std::mutex mutex_;
    std::optional<std::vector<uint8>> pending_;
    bool settled_ = true;
};

// A session: the UI thread serves the first instance's run loop about every
// millisecond (its answers wait for the host's lock), an audio thread plays
// its blocks, and the host's other thread, holding the lock, saves the
// component's state and loads it back (the controller's half goes to the UI
// thread), back to back, opening and tearing down a second instance as
// `second` says, then tears the first down while the UI thread still serves
// its run loop. Every call returns, and the host got the edits of the
// pattern choices, each inside a gesture.
TEST(HostLock, AnswersUnderTheHostsLockHangNoCallOfTheHosts) {
    const auto session = hostLockSession();
    for (const SecondCase& c : kSecondCases) {
        SCOPED_TRACE(c.name);
        HostLock lock;
        std::atomic<int> waiting{0};
        auto p = underHostLock(lock, &waiting);
        ASSERT_NE(p, nullptr);
        const ParamID cutoff = mappedCutoff(*p);
        // The host's run loop and handler outlive the instance (the module
        // goes with it at its teardown, as the test host unloads it).
        IPtr<host::RunLoop> loop(&p->runLoop());
        IPtr<host::ComponentHandler> handler(&p->componentHandler());
        AudioDriver driver(p->processor(), 256);
        ControllerHalf controllerHalf;
        long rounds = 0;
        bool uiAnswerWaited = false;
        runWithin(hostLockBound(session), std::string(c.name) + ": calls under the host's lock", [&] {
            EveryMillisecond ui([&](long) {
                loop->runFor(1);
                controllerHalf.serve(*p, lock);
            });
            EveryMillisecond audio([&](long n) {
                queueChanges(driver, cutoff, n);
                EXPECT_EQ(driver.run(), kResultOk);
            });
            std::string error;
            auto stateCalls = [&] {
                std::vector<uint8> state;
                EXPECT_TRUE(p->getState(state, error)) << error;
                auto stream = owned(new MemoryStream(state.data(), TSize(state.size())));
                EXPECT_EQ(p->component()->setState(stream), kResultOk);
                controllerHalf.hand(std::move(state));
            };
            // The second instance plays a block with a low key, and this
            // thread serves its run loop: its timer tells its host here.
            auto playSecond = [&](testhost::Plugin& q) {
                q.scheduleNoteOn(q.samplePosition(), 3, 0.8f);
                q.scheduleNoteOff(q.samplePosition() + 128, 3);
                EXPECT_EQ(q.processBlock(256), kResultOk);
                q.idle(1);
            };
            const auto end = PhaseClock::now() + session;
            while (PhaseClock::now() < end) {
                ++rounds;
                if (c.second == Second::None) {
                    const std::lock_guard<HostLock> hold(lock);
                    stateCalls();
                } else if (c.second == Second::LockedFromOpenToClose) {
                    const std::lock_guard<HostLock> hold(lock);
                    auto q = underHostLock(lock);
                    ASSERT_NE(q, nullptr);
                    stateCalls();
                    playSecond(*q);
                    q.reset();
                } else {
                    std::unique_ptr<testhost::Plugin> q;
                    {
                        const std::lock_guard<HostLock> hold(lock);
                        q = underHostLock(lock);
                    }
                    ASSERT_NE(q, nullptr);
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
            while (!controllerHalf.settled())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            {
                // A last block with a low key: the status timer has the
                // controller pass it on, and the UI thread's answer waits
                // for the lock while this thread tears the instance down.
                const std::lock_guard<HostLock> hold(lock);
                driver.note(true, 7);
                driver.note(false, 7, 128);
                EXPECT_EQ(driver.run(), kResultOk);
                const auto until = PhaseClock::now() + kReach;
                while (waiting.load() == 0 && PhaseClock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                uiAnswerWaited = waiting.load() > 0;
                p->shutdown();
            }
            ui.stop();
        });
        EXPECT_GT(rounds, 0);
        EXPECT_TRUE(uiAnswerWaited) << "no answer of the UI thread waited for the lock at the teardown";
        const std::vector<std::string> record = gestureRecord(*handler);
        EXPECT_TRUE(editedIds(record).count(tvk3::kParamPatternTrigger))
            << "no pattern choice reached the host in " << rounds << " rounds";
        EXPECT_EQ(faultsBesideATeardown(record), std::vector<std::string>());
        p.reset();
    }
}

} // namespace
