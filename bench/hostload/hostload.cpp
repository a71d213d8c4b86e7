// Drives the built files as hosts do and prints what a host's threads see:
// how long state calls wait for blocks, how fast the run loop turns while
// blocks play, what a pause and the host's stop cost, how many blocks go
// silent or run over their period on a busy machine without real-time
// rights, and what a save costs the UI thread with them. Any build's files
// can be given, so that heads can be compared side by side.
//
//   tvk3_hostload [--vst3 BUNDLE] [--nks SO] [--entry] [--only NAME] [--quick]
//
// --entry also drives the VST3 module's VST2 entry; --only runs one part
// (waits, runloop, pause, stop, busy, rights, render, pool, setsave, busy2, fork).
#include "platform/forksafe.h"
#include "tools/host/plugin.h"
#include "tools/vst2host/vst2plugin.h"
#include "support/fork_children.h"
#include "support/rt_rights.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace tvk3;
using tvk3::test::dropRealTimeRights;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kSyncTypeParam = 26;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }
double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}
double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// CPUs of the process's affinity mask, in order.
std::vector<int> allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}
void pinTo(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) CPU_SET(c, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}
bool makeFifo(int priority) {
    sched_param p{};
    p.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
}
double threadCpuMs() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// One instance of one file, as a host drives it.
class Target {
public:
    virtual ~Target() = default;
    virtual void start(int32_t frames) = 0;  // activate, processing on
    virtual void stop() = 0;                 // the host's stop word(s)
    virtual bool block(int32_t frames) = 0;  // one block; true when it sounded
    virtual std::vector<uint8_t> save() = 0;
    virtual void load(const std::vector<uint8_t>& bytes) = 0;
    virtual void idle(int /*ms*/) {}  // the host's idle calls for `ms`
    // The host's UI sets a value (false: the format has no such call).
    virtual bool setValue(int32_t /*id*/, float /*value*/) { return false; }
    std::string name;
    double rate = kRate;   // for the next start()
    bool offline = false;  // the next start() renders offline
};

class Vst3Target : public Target {
public:
    explicit Vst3Target(const std::string& bundle) {
        testhost::PluginOptions o;
        o.recordMessages = false;
        o.idleBetweenBlocks = false;
        o.collectMidiOut = false;
        std::string error;
        p_ = testhost::Plugin::load(bundle, "Tvk3 Host Load", o, error);
        if (!p_) std::fprintf(stderr, "cannot load %s: %s\n", bundle.c_str(), error.c_str());
        name = "VST3";
    }
    bool ok() const { return p_ != nullptr; }
    void start(int32_t frames) override {
        testhost::ProcessConfig c;
        c.sampleRate = rate;
        c.maxBlockSize = frames;
        c.processMode = offline ? Steinberg::Vst::kOffline : Steinberg::Vst::kRealtime;
        std::string error;
        p_->startProcessing(c, error);
        p_->transport().playing = true;
    }
    void stop() override { p_->stopProcessing(); }
    bool block(int32_t frames) override {
        p_->processBlock(frames);
        return sounded(p_->output(0), frames);
    }
    std::vector<uint8_t> save() override {
        std::vector<uint8_t> b;
        std::string e;
        p_->getState(b, e);
        return b;
    }
    void load(const std::vector<uint8_t>& bytes) override {
        std::string e;
        p_->setState(bytes, e);
    }
    void idle(int ms) override { p_->idle(ms); }
    testhost::Plugin& plugin() { return *p_; }
    static bool sounded(const float* x, int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            if (x[i] != 0.0f) return true;
        return false;
    }

private:
    std::unique_ptr<testhost::Plugin> p_;
};

class Vst2Target : public Target {
public:
    Vst2Target(const std::string& path, const std::string& label) {
        std::string error;
        p_ = vst2host::Vst2Plugin::load(path, {}, error);
        if (!p_) std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), error.c_str());
        name = label;
    }
    bool ok() const { return p_ != nullptr; }
    void start(int32_t frames) override {
        p_->setOffline(offline);
        if (!opened_) {
            p_->start(rate, frames);
            opened_ = true;
            p_->setParameter(kSyncTypeParam, 0.01f);  // the internal sequencer plays
            p_->transport().playing = true;
        } else {
            p_->dispatch(vst2::effSetBlockSize, 0, frames);
            p_->resume();
        }
        p_->dispatch(vst2::effStartProcess);
    }
    void stop() override {
        p_->dispatch(vst2::effStopProcess);
        p_->suspend();
    }
    bool block(int32_t frames) override {
        p_->processBlock(frames);
        return Vst3Target::sounded(p_->output(0), frames);
    }
    std::vector<uint8_t> save() override { return p_->getChunk(); }
    void load(const std::vector<uint8_t>& bytes) override { p_->setChunk(bytes); }
    bool setValue(int32_t id, float value) override {
        p_->setParameter(id, value);
        return true;
    }
    void idle(int ms) override {
        p_->dispatch(vst2::effEditIdle);
        p_->dispatch(vst2::effIdle);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    vst2host::Vst2Plugin& plugin() { return *p_; }

private:
    std::unique_ptr<vst2host::Vst2Plugin> p_;
    bool opened_ = false;
};

struct Files {
    std::string vst3, nks;
    bool entry = false;
};

// One factory of fresh instances per file given; each returns null when the
// file does not load.
using Factory = std::function<std::unique_ptr<Target>()>;
std::vector<Factory> factories(const Files& f) {
    auto make = [](auto&& create) -> Factory {
        return [create] {
            auto t = create();
            return t->ok() ? std::unique_ptr<Target>(std::move(t)) : nullptr;
        };
    };
    std::vector<Factory> out;
    const std::string vst3 = f.vst3, nks = f.nks, entry = f.vst3 + "/Contents/x86_64-linux/Tvk3.so";
    if (!vst3.empty()) out.push_back(make([vst3] { return std::make_unique<Vst3Target>(vst3); }));
    if (!nks.empty()) out.push_back(make([nks] { return std::make_unique<Vst2Target>(nks, "Tvk3NKS.so"); }));
    if (f.entry && !vst3.empty())
        out.push_back(make([entry] { return std::make_unique<Vst2Target>(entry, "VST2 entry"); }));
    return out;
}

std::vector<std::unique_ptr<Target>> targets(const Files& f) {
    std::vector<std::unique_ptr<Target>> out;
    for (auto& make : factories(f))
        if (auto t = make()) out.push_back(std::move(t));
    return out;
}

// Blocks paced at real time on a thread of their own (ordinary priority
// unless `fifo`), each timed.
class Paced {
public:
    Paced(Target& t, int32_t frames, std::vector<int> cpus = {}, int fifo = 0, bool backToBack = false)
        : t_(t), frames_(frames), cpus_(std::move(cpus)), fifo_(fifo), backToBack_(backToBack) {
        spans_.reserve(1 << 18);
        thread_ = std::thread([this] { loop(); });
    }
    ~Paced() { halt(); }
    void halt() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Stops the blocks without a word; resume() plays on.
    void pause() { paused_ = true; while (!parked_.load()) std::this_thread::sleep_for(std::chrono::microseconds(50)); }
    void resume(long oneMore = -1) { oneMore_ = oneMore; parked_ = false; paused_ = oneMore >= 0; }
    long blocks() const { return blocks_.load(); }
    long silent() const { return silent_.load(); }
    long over() const { return over_.load(); }
    // Silent blocks among the first three after a start or a pause.
    long early() const { return early_.load(); }
    // 1 when the first block (the first after the host's start) was silent.
    long firstSilent() const { return firstSilent_.load(); }
    // After halt(): how long each block took, ms.
    const std::vector<double>& spans() const { return spans_; }
    double period() const { return double(frames_) / t_.rate * 1e3; }
    // Runs `f` on the block thread instead of the next block.
    void between(std::function<void()> f) {
        std::atomic<bool> done{false};
        job_ = [&] { f(); done = true; };
        hasJob_ = true;
        while (!done.load()) std::this_thread::sleep_for(std::chrono::microseconds(20));
    }

private:
    void loop() {
        if (!cpus_.empty()) pinTo(cpus_);
        if (fifo_ > 0) makeFifo(fifo_);
        const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frames_ / t_.rate));
        Clock::time_point next = Clock::now();
        while (!stop_.load()) {
            if (hasJob_.load()) {
                job_();
                hasJob_ = false;
            }
            if (paused_.load() && oneMore_ <= 0) {
                parked_ = true;
                sinceStart_ = 0;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                next = Clock::now();
                continue;
            }
            if (oneMore_ > 0) --oneMore_;
            const Clock::time_point a = Clock::now();
            const bool s = t_.block(frames_);
            const double took = msSince(a);
            if (spans_.size() < spans_.capacity()) spans_.push_back(took);
            blocks_.fetch_add(1);
            if (!s) silent_.fetch_add(1);
            if (!s && sinceStart_ < 3) early_.fetch_add(1);
            if (!s && blocks_.load() == 1) firstSilent_ = 1;
            ++sinceStart_;
            if (took > period()) over_.fetch_add(1);
            if (backToBack_) continue;
            next += step;
            if (next < Clock::now() - 100 * step) next = Clock::now();
            std::this_thread::sleep_until(next);
        }
    }
    Target& t_;
    int32_t frames_;
    std::vector<int> cpus_;
    int fifo_;
    bool backToBack_;
    std::atomic<bool> stop_{false}, paused_{false}, parked_{false}, hasJob_{false};
    std::atomic<long> oneMore_{-1};
    std::function<void()> job_;
    std::atomic<long> blocks_{0}, silent_{0}, over_{0};
    std::vector<double> spans_;
    std::atomic<long> early_{0}, firstSilent_{0};
    long sinceStart_ = 0;
    std::thread thread_;
};

// Runs `f` on a fresh thread (the host's UI thread) and waits.
void onUiThread(bool dropRights, const std::function<void()>& f, std::vector<int> cpus = {}) {
    std::thread([&] {
        if (!cpus.empty()) pinTo(cpus);
        if (dropRights && !dropRealTimeRights()) std::fprintf(stderr, "  (the UI thread kept its real-time rights)\n");
        f();
    }).join();
}

double ownWorkMs(Target& t, bool saves, const std::vector<uint8_t>& state) {
    std::vector<double> ms;
    for (int i = 0; i < 60; ++i) {
        const Clock::time_point a = Clock::now();
        if (saves) t.save();
        else t.load(state);
        ms.push_back(msSince(a));
    }
    return quantile(ms, 0.5);
}

// ---- the parts -------------------------------------------------------------------

// State calls at random moments while blocks play at real time (UI thread
// without real-time rights): how long they wait beyond their own work.
void partWaits(const Files& f, bool quick) {
    std::printf("\n== state calls beside real-time blocks, no real-time rights (48 kHz): wait beyond own work, ms\n");
    std::printf("%-14s %6s %8s | %8s %8s %8s | %8s %8s %8s | silent\n", "file", "frames", "", "save med", "p99", "max",
                "load med", "p99", "max");
    for (auto& t : targets(f)) {
        for (int32_t frames : {64, 256, 1024, 4096, 8192}) {
            t->start(frames);
            std::vector<uint8_t> state = t->save();
            double workSave = 0, workLoad = 0;
            std::vector<double> saveMs, loadMs;
            long silentBefore = 0;
            onUiThread(true, [&] {
                // Stopped: the call's own work.
                t->stop();
                workSave = ownWorkMs(*t, true, state);
                workLoad = ownWorkMs(*t, false, state);
                t->start(frames);
                Paced paced(*t, frames);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                silentBefore = paced.silent();
                std::mt19937 rng(frames);
                const double period = double(frames) / kRate * 1e3;
                std::uniform_real_distribution<double> gap(0.0, std::max(2.0 * period, 4.0));
                const int n = quick ? 60 : 200;
                for (int i = 0; i < n; ++i) {
                    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(gap(rng)));
                    const Clock::time_point a = Clock::now();
                    if (i % 2 == 0) {
                        state = t->save();
                        saveMs.push_back(msSince(a) - workSave);
                    } else {
                        t->load(state);
                        loadMs.push_back(msSince(a) - workLoad);
                    }
                }
                silentBefore = paced.silent() - silentBefore;
                paced.halt();
            });
            t->stop();
            std::printf("%-14s %6d %8s | %8.2f %8.2f %8.2f | %8.2f %8.2f %8.2f | %ld\n", t->name.c_str(), frames, "",
                        quantile(saveMs, 0.5), quantile(saveMs, 0.99), quantile(saveMs, 1.0), quantile(loadMs, 0.5),
                        quantile(loadMs, 0.99), quantile(loadMs, 1.0), silentBefore);
            std::fflush(stdout);
        }
    }
}

// 100 run-loop calls of 10 ms while blocks play (VST3, no real-time rights).
void partRunLoop(const Files& f) {
    if (f.vst3.empty()) return;
    std::printf("\n== 100 VST3 run-loop calls of 10 ms while blocks play, no real-time rights: s\n");
    Vst3Target t(f.vst3);
    if (!t.ok()) return;
    for (int32_t frames : {64, 256, 1024, 4096, 8192}) {
        t.start(frames);
        double s = 0;
        onUiThread(true, [&] {
            Paced paced(t, frames);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const Clock::time_point a = Clock::now();
            for (int i = 0; i < 100; ++i) t.idle(10);
            s = msSince(a) / 1e3;
        });
        t.stop();
        std::printf("%6d frames: %.2f s\n", frames, s);
        std::fflush(stdout);
    }
}

// Blocks play, stop without a word for `pause`, one block comes, then a
// state call every 100 ms: how many waited (more than own work + 2 ms).
void partPause(const Files& f, bool quick) {
    std::printf("\n== a pause without a word, one block, then a save every 100 ms (no real-time rights)\n");
    for (auto& t : targets(f)) {
        for (int32_t frames : {256, 8192}) {
            t->start(frames);
            double work = 0;
            std::vector<double> ms;
            onUiThread(true, [&] {
                t->stop();
                work = ownWorkMs(*t, true, {});
                t->start(frames);
                Paced paced(*t, frames);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                paced.pause();
                std::this_thread::sleep_for(std::chrono::milliseconds(quick ? 1000 : 4000));
                paced.resume(1);
                while (paced.blocks() == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
                for (int i = 0; i < (quick ? 20 : 70); ++i) {
                    const Clock::time_point a = Clock::now();
                    t->save();
                    ms.push_back(msSince(a) - work);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                paced.halt();
            });
            t->stop();
            const long waited = long(std::count_if(ms.begin(), ms.end(), [](double x) { return x > 2.0; }));
            std::printf("%-14s %6d frames: %ld of %zu calls waited, the longest %.1f ms\n", t->name.c_str(), frames,
                        waited, ms.size(), quantile(ms, 1.0));
            std::fflush(stdout);
        }
    }
}

// A save waits for a block (handed over); the host's stop comes meanwhile
// from another thread: how soon the save returns after the stop.
void partStop(const Files& f) {
    std::printf("\n== the host's stop while a save waits for a block (no real-time rights): ms from the stop\n");
    for (auto& t : targets(f)) {
        const int32_t frames = 64;
        std::vector<double> after;
        for (int rep = 0; rep < 10; ++rep) {
            t->start(frames);
            onUiThread(true, [&] {
                Paced paced(*t, frames);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                Clock::time_point stopped{};
                // The block thread parks (no block comes: a save waits for
                // one), then says stop 5 ms later.
                paced.pause();
                std::thread stopper([&] {
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                    stopped = Clock::now();
                    t->stop();
                });
                t->save();
                const Clock::time_point done = Clock::now();
                stopper.join();
                after.push_back(msBetween(stopped, done));
                paced.halt();
            });
        }
        std::printf("%-14s median %.2f, longest %.2f ms\n", t->name.c_str(), quantile(after, 0.5), quantile(after, 1.0));
        std::fflush(stdout);
    }
}

// No real-time rights on a busy machine: an ordinary audio thread at real
// time and two busy threads on the audio thread's CPUs, with the UI thread
// (on `uiCpus`) saving back to back or idle; the host stops, pauses and
// restarts, `cycles` times. Starts the target itself.
struct BusyCount {
    long blocks = 0, silent = 0, over = 0, early = 0, firstSilent = 0;
    std::vector<double> spans;
};
BusyCount busyRun(Target& t, int32_t frames, const std::vector<int>& audioCpus, const std::vector<int>& uiCpus,
                  bool saves, int cycles) {
    BusyCount n;
    t.start(frames);
    onUiThread(true, [&] {
        std::atomic<bool> stopLoad{false};
        std::vector<std::thread> load;
        for (int i = 0; i < 2; ++i)
            load.emplace_back([&] {
                pinTo(audioCpus);
                volatile uint64_t x = 1;
                while (!stopLoad.load(std::memory_order_relaxed))
                    for (int k = 0; k < 1000; ++k) x = x * 6364136223846793005ull + 1442695040888963407ull;
            });
        std::atomic<bool> done{false};
        std::thread host([&] {
            // Playing, a stop and restart, a pause without a word.
            for (int cycle = 0; cycle < cycles; ++cycle) {
                {
                    Paced paced(t, frames, audioCpus);
                    std::this_thread::sleep_for(std::chrono::milliseconds(400));
                    paced.pause();
                    std::this_thread::sleep_for(std::chrono::milliseconds(60));
                    paced.resume();
                    std::this_thread::sleep_for(std::chrono::milliseconds(400));
                    paced.halt();
                    n.blocks += paced.blocks();
                    n.silent += paced.silent();
                    n.over += paced.over();
                    n.early += paced.early();
                    n.firstSilent += paced.firstSilent();
                    n.spans.insert(n.spans.end(), paced.spans().begin(), paced.spans().end());
                }
                t.stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                t.start(frames);
            }
            done = true;
        });
        pinTo(uiCpus);
        while (!done.load()) {
            if (saves) t.save();
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        host.join();
        stopLoad = true;
        for (auto& l : load) l.join();
    });
    t.stop();
    return n;
}

// Silent blocks and blocks over their period, beside a run without the saves.
void partBusy(const Files& f, bool quick) {
    std::printf("\n== busy machine, no real-time rights, UI saving back to back: silent / over period (without saves)\n");
    std::vector<int> cpus = allowedCpus();
    if (cpus.size() > 2) cpus.resize(2);
    for (auto& t : targets(f)) {
        for (int32_t frames : {64, 256}) {
            for (bool saves : {false, true}) {
                const BusyCount n = busyRun(*t, frames, cpus, cpus, saves, quick ? 2 : 5);
                std::printf("%-14s %5d frames %-8s: %ld blocks, %ld silent (%ld right after a start), %ld over their period (block ms: p99 %.2f, max %.2f)\n",
                            t->name.c_str(), frames, saves ? "saves" : "alone", n.blocks, n.silent, n.early, n.over,
                            quantile(n.spans, 0.99), quantile(n.spans, 1.0));
                std::fflush(stdout);
            }
        }
    }
}

// The busy run with the UI saving, at small blocks and high rates, on two
// CPUs and with the audio and UI threads sharing one: silent blocks per
// 1,000, and how many first blocks after a start were silent. A fresh
// instance for each rate.
void partBusy2(const Files& f, bool quick) {
    std::printf("\n== busy machine, no real-time rights, UI saving back to back: silent blocks\n");
    std::printf("%-14s %6s %7s %-10s | %7s %10s %14s\n", "file", "frames", "kHz", "CPUs", "blocks", "silent/1k",
                "first silent");
    std::vector<int> two = allowedCpus();
    if (two.size() > 2) two.resize(2);
    const std::vector<int> one{two[0]};
    const int cycles = quick ? 2 : 5;
    const std::pair<int32_t, double> configs[] = {{64, 48000}, {256, 48000}, {64, 96000}, {64, 192000}};
    for (auto& make : factories(f)) {
        for (bool shared : {false, true}) {
            for (auto [frames, rate] : configs) {
                auto t = make();
                if (!t) break;
                t->rate = rate;
                const BusyCount n = busyRun(*t, frames, shared ? one : two, shared ? one : two, true, cycles);
                std::printf("%-14s %6d %7.0f %-10s | %7ld %10.1f %9ld of %ld\n", t->name.c_str(), frames, rate / 1e3,
                            shared ? "audio+UI 1" : "2", n.blocks, 1e3 * double(n.silent) / double(std::max(n.blocks, 1L)),
                            n.firstSilent, long(cycles));
                std::fflush(stdout);
            }
        }
    }
}

// With real-time rights: blocks back to back on a FIFO thread of their own
// CPU; the UI thread saves in a loop on another CPU beside an ordinary
// thread that counts its loops. UI CPU per save beyond its own work (a save
// while the host is stopped), and the loops the ordinary thread keeps: of
// those it makes beside an idle UI thread, and beside the same saves made
// while the host is stopped (the saves' own work).
void partRights(const Files& f, bool quick) {
    std::printf("\n== real-time rights: blocks back to back (FIFO 70); UI saves in a loop beside an ordinary thread\n");
    std::vector<int> cpus = allowedCpus();
    if (cpus.size() < 2) {
        std::printf("  (needs two CPUs)\n");
        return;
    }
    const std::vector<int> uiCpu{cpus[0]}, audioCpu{cpus[1]};
    const double seconds = quick ? 1.0 : 3.0;
    enum Run { kIdle, kStopped, kBeside };
    for (auto& t : targets(f)) {
        long loops[3] = {0, 0, 0};
        double cpuPerSave[3] = {0, 0, 0};
        long over[3] = {0, 0, 0};
        double longest[3] = {0, 0, 0};
        for (Run run : {kIdle, kStopped, kBeside}) {
            t->start(256);
            std::optional<Paced> paced;
            if (run == kStopped) t->stop();
            else paced.emplace(*t, 256, audioCpu, 70, true);
            std::atomic<bool> stop{false};
            std::atomic<long> count{0};
            std::thread gui([&] {
                pinTo(uiCpu);
                while (!stop.load(std::memory_order_relaxed)) {
                    volatile uint64_t x = 1;
                    for (int k = 0; k < 2000; ++k) x = x * 6364136223846793005ull + 1;
                    count.fetch_add(1, std::memory_order_relaxed);
                }
            });
            onUiThread(false, [&] {
                for (int i = 0; i < 20 && run != kIdle; ++i) t->save();
                const Clock::time_point a = Clock::now();
                const double c0 = threadCpuMs();
                const long before = count.load();
                long n = 0;
                while (msSince(a) < seconds * 1e3) {
                    if (run == kIdle) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    } else {
                        t->save();
                        ++n;
                    }
                }
                loops[run] = count.load() - before;
                cpuPerSave[run] = (threadCpuMs() - c0) / double(std::max(n, 1L));
            }, uiCpu);
            stop = true;
            gui.join();
            if (paced) {
                paced->halt();
                over[run] = paced->over();
                longest[run] = quantile(paced->spans(), 1.0);
            }
            if (run != kStopped) t->stop();
        }
        std::printf("%-14s UI CPU per save %.3f ms (own work %.3f); the ordinary thread kept %.0f %% of its loops "
                    "beside an idle UI, %.0f %% of those beside the saves' own work\n",
                    t->name.c_str(), cpuPerSave[kBeside], cpuPerSave[kStopped],
                    100.0 * double(loops[kBeside]) / double(std::max(loops[kIdle], 1L)),
                    100.0 * double(loops[kBeside]) / double(std::max(loops[kStopped], 1L)));
        std::printf("%-14s blocks over their period: %ld beside the saves (the longest %.3f ms), %ld beside an idle UI "
                    "(%.3f ms)\n",
                    "", over[kBeside], longest[kBeside], over[kIdle], longest[kIdle]);
        std::fflush(stdout);
    }
}

// Runs `f` on a UI thread without real-time rights, made before `ready` is
// set (so that setting it up costs the timed call nothing), once it is.
void onUiThreadWhen(std::atomic<bool>& ready, const std::function<void()>& f) {
    onUiThread(true, [&] {
        while (!ready.load()) std::this_thread::sleep_for(std::chrono::microseconds(20));
        f();
    });
}
double timed(const std::function<void()>& f) {
    const Clock::time_point a = Clock::now();
    f();
    return msSince(a);
}

// As Python hosts render: one thread starts the host's processing and
// renders 200 blocks of 512 frames back to back at the offline level, with
// no stop word; a UI thread then saves once, a while after the last block.
// Fresh instances. Then the first state call of a fresh instance after the
// start word (no block yet), a host that does everything on one thread, and
// blocks that stopped 2 s ago without a word.
void partRender(const Files& f, bool quick) {
    std::printf("\n== state calls after an offline render without a stop word (512 frames, 48 kHz); UI without real-time rights, ms\n");
    std::printf("%-14s %-46s %4s | %8s %8s\n", "file", "call", "n", "med", "max");
    const int reps = quick ? 4 : 10;
    for (auto& make : factories(f)) {
        std::string name;
        std::vector<uint8_t> state;
        auto row = [&](const std::string& what, const std::vector<double>& ms) {
            std::printf("%-14s %-46s %4zu | %8.2f %8.2f\n", name.c_str(), what.c_str(), ms.size(), quantile(ms, 0.5),
                        quantile(ms, 1.0));
            std::fflush(stdout);
        };
        {
            auto t = make();
            if (!t) continue;
            name = t->name;
            t->start(512);
            t->stop();
            state = t->save();
            std::vector<double> saveMs, loadMs;
            for (int i = 0; i < 60; ++i) {
                saveMs.push_back(timed([&] { t->save(); }));
                loadMs.push_back(timed([&] { t->load(state); }));
            }
            row("save, stopped (own work)", saveMs);
            row("load, stopped (own work)", loadMs);
        }
        for (int delay : {0, 30, 100, 1000}) {
            std::vector<double> ms;
            for (int rep = 0; rep < reps; ++rep) {
                auto t = make();
                t->offline = true;
                std::atomic<bool> rendered{false};
                Clock::time_point last;
                std::thread render([&] {
                    t->start(512);
                    for (int i = 0; i < 200; ++i) t->block(512);
                    last = Clock::now();
                    rendered = true;
                });
                onUiThreadWhen(rendered, [&] {
                    std::this_thread::sleep_until(last + std::chrono::milliseconds(delay));
                    ms.push_back(timed([&] { t->save(); }));
                });
                render.join();
            }
            row("save " + std::to_string(delay) + " ms after the last block", ms);
        }
        // (a) and (d): a fresh instance, the start word, no block.
        for (bool saves : {true, false}) {
            std::vector<double> ms;
            for (int rep = 0; rep < reps; ++rep) {
                auto t = make();
                t->start(512);
                onUiThread(true, [&] { ms.push_back(timed([&] { saves ? (void)t->save() : t->load(state); })); });
            }
            row(std::string(saves ? "save" : "load") + " of a fresh instance after start, no block", ms);
        }
        // (b): stop, 10 ms, start, save, four blocks, every 200 ms, all on one thread.
        {
            auto t = make();
            t->offline = true;
            std::vector<double> ms;
            onUiThread(true, [&] {
                t->start(512);
                for (int cycle = 0; cycle < (quick ? 8 : 20); ++cycle) {
                    const Clock::time_point a = Clock::now();
                    t->stop();
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    t->start(512);
                    ms.push_back(timed([&] { t->save(); }));
                    for (int i = 0; i < 4; ++i) t->block(512);
                    std::this_thread::sleep_until(a + std::chrono::milliseconds(200));
                }
            });
            row("one thread: save right after each start", ms);
        }
        // (c) and (d): real-time blocks that stopped 2 s ago without a word.
        {
            auto t = make();
            t->start(512);
            std::vector<double> saveMs, loadMs;
            Paced paced(*t, 512);
            for (int rep = 0; rep < (quick ? 1 : 3); ++rep) {
                for (bool saves : {true, false}) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    paced.pause();
                    std::this_thread::sleep_for(std::chrono::seconds(2));
                    onUiThread(true, [&] {
                        if (saves) saveMs.push_back(timed([&] { t->save(); }));
                        else loadMs.push_back(timed([&] { t->load(state); }));
                    });
                    paced.resume();
                }
            }
            paced.halt();
            row("save, blocks stopped 2 s ago without a word", saveMs);
            row("load, blocks stopped 2 s ago without a word", loadMs);
        }
    }
}

// A pool of audio threads taking turns (block i on thread i mod N), paced at
// real time; every 7th block's thread saves first (VST2: sets a value, then
// saves), when its turn comes (a period before the block is due). The longest save, the saves over 5 ms,
// and the blocks that started more than half a period after their time.
void partPool(const Files& f, bool quick) {
    const int32_t frames = 256;
    const int every = 7, saves = quick ? 20 : 40;  // 7: every thread of 8, 20 and 32 saves in turn
    std::printf("\n== a pool of audio threads taking turns, 256 frames at 48 kHz, a save before every %dth block "
                "(late: more than half a period)\n", every);
    std::printf("%-14s %4s | %5s %8s %8s %6s | %6s %6s\n", "file", "N", "saves", "med ms", "max ms", ">5 ms", "blocks",
                "late");
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frames / kRate));
    for (auto& t : targets(f)) {
        for (int n : {8, 20, 32, 140, 200}) {
            t->start(frames);
            const long total = long(saves) * every;
            std::atomic<long> turn{0}, late{0};
            std::vector<double> ms;
            const Clock::time_point t0 = Clock::now() + std::chrono::milliseconds(20);
            std::vector<std::thread> pool;
            for (int j = 0; j < n; ++j)
                pool.emplace_back([&, j] {
                    for (long i = j; i < total; i += n) {
                        for (long now = turn.load(); now != i; now = turn.load()) turn.wait(now);
                        if (i % every == 0)
                            ms.push_back(timed([&] {
                                t->setValue(3, i % 2 ? 0.3f : 0.35f);
                                t->save();
                            }));
                        const Clock::time_point due = t0 + i * period;
                        std::this_thread::sleep_until(due);
                        if (Clock::now() - due > period / 2) late.fetch_add(1);
                        t->block(frames);
                        turn.store(i + 1);
                        turn.notify_all();
                    }
                });
            for (auto& th : pool) th.join();
            t->stop();
            std::printf("%-14s %4d | %5zu %8.2f %8.2f %6ld | %6ld %6ld\n", t->name.c_str(), n, ms.size(),
                        quantile(ms, 0.5), quantile(ms, 1.0),
                        long(std::count_if(ms.begin(), ms.end(), [](double x) { return x > 5.0; })), total, late.load());
            std::fflush(stdout);
        }
    }
}

// A save right after a value set on the UI thread, before the next block
// (VST2: setParameter, then effGetChunk), beside real-time blocks of 256 to
// 8192 frames, with and without real-time rights: how long each set and save
// took, and whether the last save held the value.
void partSetSave(const Files& f, bool quick) {
    std::printf("\n== a save right after a value set, blocks paced at real time at 48 kHz\n");
    std::printf("%-14s %6s %-9s | %5s %8s %8s | %s\n", "file", "frames", "rights", "saves", "med ms", "max ms", "held");
    const int reps = quick ? 10 : 30;
    for (auto& t : targets(f)) {
        if (!t->setValue(3, 0.5f)) continue;
        for (int32_t frames : {256, 1024, 4096, 8192}) {
            for (bool rights : {true, false}) {
                t->start(frames);
                Paced paced(*t, frames);
                std::vector<double> ms;
                bool held = true;
                std::mt19937 random{uint32_t(frames)};
                onUiThread(!rights, [&] {
                    for (int rep = 0; rep < reps; ++rep) {
                        const double wait = paced.period() * std::uniform_real_distribution<double>(0.5, 1.5)(random);
                        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wait));
                        const float value = rep % 2 ? 0.25f : 0.75f;
                        std::vector<uint8_t> saved;
                        ms.push_back(timed([&] {
                            t->setValue(3, value);
                            saved = t->save();
                        }));
                        if (rep == reps - 1) {
                            // Loaded back, the value set before the save.
                            t->setValue(3, 0.5f);
                            t->load(saved);
                            auto* v2 = dynamic_cast<Vst2Target*>(t.get());
                            held = v2 && v2->plugin().getParameter(3) == value;
                        }
                    }
                });
                paced.halt();
                t->stop();
                std::printf("%-14s %6d %-9s | %5zu %8.2f %8.2f | %s\n", t->name.c_str(), frames,
                            rights ? "with" : "without", ms.size(), quantile(ms, 0.5), quantile(ms, 1.0),
                            held ? "yes" : "NO");
                std::fflush(stdout);
            }
        }
    }
}

// A target at work as a host keeps it: real-time blocks of 256 frames, a UI
// thread (no real-time rights) saving (VST3) or loading (VST2) back to back,
// and the host's idle calls (the VST3 run loop; effIdle and effEditIdle
// every 5 ms) on a thread of their own.
class Working {
public:
    explicit Working(Target& t) : t_(t) {
        t.start(256);
        state_ = t.save();
        paced_.emplace(t, 256);
        const bool vst3 = dynamic_cast<Vst3Target*>(&t) != nullptr;
        calls_ = std::thread([this, vst3] {
            dropRealTimeRights();
            while (!stop_.load()) vst3 ? (void)t_.save() : t_.load(state_);
        });
        idle_ = std::thread([this] {
            dropRealTimeRights();
            while (!stop_.load()) t_.idle(5);
        });
    }
    ~Working() {
        stop_ = true;
        calls_.join();
        idle_.join();
        paced_->halt();
        t_.stop();
    }

private:
    Target& t_;
    std::vector<uint8_t> state_;
    std::optional<Paced> paced_;
    std::atomic<bool> stop_{false};
    std::thread calls_, idle_;
};

// Fork prepares that gave up at their deadline so far (platform/forksafe.h),
// in this program and in each module given (all loaded by then): each
// counts its own. -1 when a module exports no count (an older build).
long preparesGivenUp(const Files& f) {
    long n = long(ForkGuard::preparesGivenUp());
    const std::string vst3 = f.vst3.empty() ? std::string() : tvk3::testhost::Module::sharedObjectPath(f.vst3);
    for (const std::string& path : {vst3, f.nks}) {
        if (path.empty())
            continue;
        const int64_t count = tvk3::test::modulePreparesGivenUp(path);
        n = count >= 0 && n >= 0 ? n + long(count) : -1;
    }
    return n;
}

// Forks beside working targets (or idle ones), from a thread without
// real-time rights; the child exits at once. Each fork's wall time, the
// forking thread's CPU time in it, and the prepares that gave up.
void partFork(const Files& f, bool quick) {
    std::printf("\n== forks beside the plug-ins (the child exits at once)\n");
    std::printf("%-24s %5s | %8s %9s %8s %8s | %11s\n", "case", "forks", "med ms", "max ms", ">=0.5 s", "gave up",
                "max CPU ms");
    const int forks = quick ? 20 : 60;
    auto all = targets(f);
    auto measure = [&](const std::string& label, const std::vector<Target*>& busy) {
        std::vector<std::unique_ptr<Working>> working;
        for (Target* t : busy) working.push_back(std::make_unique<Working>(*t));
        std::vector<double> wall, cpu;
        const long givenUp = preparesGivenUp(f);
        onUiThread(true, [&] {
            std::mt19937 rng(11);
            std::uniform_int_distribution<int> gap(5, 25);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            for (int i = 0; i < forks; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(gap(rng)));
                const double c0 = threadCpuMs();
                const Clock::time_point a = Clock::now();
                const pid_t child = fork();
                if (child == 0) _exit(0);
                wall.push_back(msSince(a));
                cpu.push_back(threadCpuMs() - c0);
                if (child > 0) waitpid(child, nullptr, 0);
            }
        });
        const long after = preparesGivenUp(f);
        const std::string gaveUp = givenUp >= 0 && after >= 0 ? std::to_string(after - givenUp) : "-";
        working.clear();
        std::printf("%-24s %5zu | %8.2f %9.2f %8ld %8s | %11.2f\n", label.c_str(), wall.size(), quantile(wall, 0.5),
                    quantile(wall, 1.0), long(std::count_if(wall.begin(), wall.end(), [](double x) { return x >= 500.0; })),
                    gaveUp.c_str(), quantile(cpu, 1.0));
        std::fflush(stdout);
    };
    std::vector<Target*> every;
    for (auto& t : all) {
        every.push_back(t.get());
        measure(t->name + " working", {t.get()});
    }
    measure("all working", every);
    measure("all loaded, idle", {});
}

}  // namespace

int main(int argc, char** argv) {
    Files f;
    std::string only;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--vst3" && i + 1 < argc) f.vst3 = argv[++i];
        else if (a == "--nks" && i + 1 < argc) f.nks = argv[++i];
        else if (a == "--entry") f.entry = true;
        else if (a == "--only" && i + 1 < argc) only = argv[++i];
        else if (a == "--quick") quick = true;
        else {
            std::fprintf(stderr, "usage: %s [--vst3 BUNDLE] [--nks SO] [--entry] [--only PART] [--quick]\n", argv[0]);
            return 2;
        }
    }
    auto want = [&](const char* part) { return only.empty() || only == part; };
    if (want("waits")) partWaits(f, quick);
    if (want("runloop")) partRunLoop(f);
    if (want("pause")) partPause(f, quick);
    if (want("stop")) partStop(f);
    if (want("busy")) partBusy(f, quick);
    if (want("rights")) partRights(f, quick);
    if (want("render")) partRender(f, quick);
    if (want("pool")) partPool(f, quick);
    if (want("setsave")) partSetSave(f, quick);
    if (want("busy2")) partBusy2(f, quick);
    if (want("fork")) partFork(f, quick);
    return 0;
}
