// The X error trap on two threads at once (two editors' UI threads, each with
// connections of its own): each trap catches its own thread's errors only, a
// thread without a trap meets the host's handler, and the host's handler is
// back once no trap is left, in whatever order the traps end.
#include "gui_x11/x11_test_support.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace VSTGUI;
using namespace x11test;

namespace {

// A thread of its own that runs each call it is given, the caller waiting.
class Worker {
public:
    Worker() : thread_([this] { loop(); }) {}
    ~Worker()
    {
        run({});
        thread_.join();
    }
    // Runs `f` on the worker; an empty `f` ends it.
    void run(std::function<void()> f)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool last = !f;
        job_ = std::move(f);
        pending_ = true;
        changed_.notify_all();
        if (!last)
            changed_.wait(lock, [&] { return !pending_; });
    }

private:
    void loop()
    {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return pending_; });
            if (!job_)
                return;
            job_();
            pending_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool pending_ = false;
    std::thread thread_;
};

std::atomic<int> hostErrors{0};
int hostHandler(Display*, XErrorEvent*)
{
    ++hostErrors;
    return 0;
}

// A request that fails (BadWindow), answered before this returns.
void failingRequest(Display* d)
{
    XMapWindow(d, 0);
    XSync(d, False);
}

using ErrorTrapTest = X11Fixture;

TEST_F(ErrorTrapTest, EachThreadsTrapCatchesItsOwnErrorsAndTheHostsHandlerStays)
{
    const XErrorHandler before = XSetErrorHandler(hostHandler);
    hostErrors = 0;
    Worker other;
    Display* second = nullptr;
    other.run([&] { second = XOpenDisplay(nullptr); });
    ASSERT_NE(second, nullptr);

    auto mine = std::make_unique<X11::ErrorTrap>(client);
    std::unique_ptr<X11::ErrorTrap> theirs;
    other.run([&] { failingRequest(second); });
    EXPECT_EQ(hostErrors, 1) << "an error of a thread without a trap";
    EXPECT_FALSE(mine->failed()) << "another thread's error";

    other.run([&] { theirs = std::make_unique<X11::ErrorTrap>(second); });
    mine.reset(); // the first trap ends while the other's lives
    bool theirsFailed = false;
    other.run([&] {
        failingRequest(second);
        theirsFailed = theirs->failed();
        theirs.reset();
    });
    EXPECT_TRUE(theirsFailed);
    EXPECT_EQ(hostErrors, 1) << "an error inside the second thread's trap";

    failingRequest(client);
    EXPECT_EQ(hostErrors, 2) << "an error with no trap left";
    EXPECT_EQ(XSetErrorHandler(before), &hostHandler);
    other.run([&] { XCloseDisplay(second); });
}

} // namespace
