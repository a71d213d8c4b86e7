// Loading, state, messages and teardown of the built module through the
// test host, as a host drives them.
#include "support/plugin_fixture.h"

#include "platform/vst3/host/hostmessage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

namespace tvk3::test {
namespace {

namespace fs = std::filesystem;
using testhost::Module;
using testhost::Plugin;

// Each bad path makes Module::load fail with the listed message text. Plugin::load on the same
// path also fails, with some non-empty error.
TEST(HostLoading, BadBundlesAreRefusedWithAClearError) {
    const std::string dir = scratchDir();
    fs::create_directories(dir + "/Empty.vst3/Contents/x86_64-linux");
    std::ofstream(dir + "/NotElf.so") << "not a shared object";
    fs::create_directories(dir + "/Fake.vst3/Contents/x86_64-linux");
    // The file begins with the ELF magic, but the rest is not a valid object, so it gets past a
    // magic check and then fails to load.
    std::ofstream(dir + "/Fake.vst3/Contents/x86_64-linux/Fake.so") << "\x7f" "ELF garbage";
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {"", "no bundle path"},
        {dir + "/Missing.vst3", "bundle not found"},
        {dir + "/Empty.vst3", "no shared object in bundle"},
        {dir + "/NotElf.so", "cannot load"},
        {dir + "/Fake.vst3", "cannot load"},
        {"/lib/x86_64-linux-gnu/libm.so.6", "no GetPluginFactory"},
    };
    // The final case is a real shared library that exports no GetPluginFactory.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_EQ(Module::load(c.path, error), nullptr);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(Plugin::load(c.path, "Host", {}, error), nullptr);
        EXPECT_FALSE(error.empty());
    }
}

TEST(HostLoading, BundleFolderAndSharedObjectPathsBothLoad) {
    // sharedObjectPath maps the bundle folder, with or without a trailing slash, to the same
    // shared object inside Contents/x86_64-linux.
    EXPECT_EQ(Module::sharedObjectPath(bundlePath()), bundlePath() + "/Contents/x86_64-linux/Tvk3.so");
    EXPECT_EQ(Module::sharedObjectPath(bundlePath() + "/"), bundlePath() + "/Contents/x86_64-linux/Tvk3.so");
    std::string error;
    // Passing the shared object path itself to load works as well as passing the bundle folder.
    auto direct = Module::load(Module::sharedObjectPath(bundlePath()), error);
    EXPECT_NE(direct, nullptr) << error;
}

TEST(HostLoading, ModuleCanBeLoadedAndUnloadedRepeatedly) {
    // Each round loads the plug-in, starts processing and then drops it when the loop scope ends,
    // so repeated unloads are exercised.
    for (int round = 0; round < 3; ++round) {
        auto plugin = loadPlugin();
        ASSERT_TRUE(plugin);
        std::string error;
        ASSERT_TRUE(plugin->startProcessing({}, error)) << error;
        EXPECT_EQ(plugin->processBlocks(4), kResultOk);
    }
    // Nested entry: two loads of the same module at once.
    std::string error;
    auto a = Module::load(bundlePath(), error);
    auto b = Module::load(bundlePath(), error);
    ASSERT_TRUE(a && b) << error;
    // Two simultaneous loads share one library handle and one factory.
    EXPECT_EQ(a->handle(), b->handle());
    EXPECT_EQ(a->factory(), b->factory());
    // Dropping the first module leaves the second one's factory usable, still reporting its two
    // classes.
    a.reset();
    EXPECT_EQ(b->factory()->countClasses(), 2);
}

// A settings file that is a FIFO reads as no settings: creating an instance
// does not wait for a writer. (Should the open block, the test opens the
// FIFO for writing itself, so that it fails instead of hanging.)
TEST(HostLoading, SettingsFileThatIsAFifoDoesNotHoldUpAnInstance) {
    const std::string dir = scratchDir();
    fs::create_directories(dir + "/Sorvell/Tvk3");
    // The FIFO is placed at the settings path under the directory that TVK3_CONFIG_DIR will point
    // to.
    const std::string fifo = dir + "/Sorvell/Tvk3/settings.store";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The previous value is saved so the end of the test can restore or unset it for later tests.
    const char* old = std::getenv("TVK3_CONFIG_DIR");
    const std::string saved = old ? old : "";
    ::setenv("TVK3_CONFIG_DIR", dir.c_str(), 1);

    // The instance is created on another thread so that a blocking open on the FIFO can be timed
    // out instead of hanging the test.
    auto created = std::async(std::launch::async, [] {
        auto plugin = loadPlugin();
        const bool made = plugin != nullptr;
        if (plugin)
            plugin->shutdown();
        return made;
    });
    const bool finished = created.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!finished) {
        // On timeout, a non-blocking open of the write end releases a reader stuck in open, so
        // created.get() below can return instead of hanging.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    EXPECT_TRUE(finished) << "instance creation waited on the FIFO";
    EXPECT_TRUE(created.get());
    if (old)
        ::setenv("TVK3_CONFIG_DIR", saved.c_str(), 1);
    else
        ::unsetenv("TVK3_CONFIG_DIR");
}

TEST(HostShutdown, ThePluginUsesTheHostRunLoopAndLeavesNothingBehind) {
    auto plugin = loadPlugin();
    ASSERT_TRUE(plugin);
    // The IPtr takes its own reference so the loop can still be inspected after shutdown.
    IPtr<host::RunLoop> loop(&plugin->runLoop());
    // The plug-in found the run loop through its host context.
    EXPECT_GE(loop->timerCount(), 1u);
    std::string error;
    ASSERT_TRUE(plugin->startProcessing({}, error)) << error;
    EXPECT_EQ(plugin->processBlocks(8), kResultOk);
    plugin->idle(30);
    plugin->shutdown();
    // Any warnings collected during shutdown are reported as test failures.
    for (const auto& w : plugin->warnings())
        ADD_FAILURE() << w;
    // After shutdown, the plug-in has removed every timer and event handler it put on the loop.
    EXPECT_EQ(loop->timerCount(), 0u);
    EXPECT_EQ(loop->eventHandlerCount(), 0u);
}

TEST(HostShutdown, InstancesSharingAModuleGoInAnyOrder) {
    std::string error;
    std::shared_ptr<Module> module = Module::load(bundlePath(), error);
    ASSERT_TRUE(module) << error;
    auto app = owned(new host::HostApplication);
    auto loop = owned(new host::RunLoop);
    // Both instances share one module, host application and loop.
    auto a = Plugin::create(module, app, loop, {}, error);
    auto b = Plugin::create(module, app, loop, {}, error);
    ASSERT_TRUE(a && b) << error;
    EXPECT_NE(a->component(), b->component());
    // The test drops its own module handle early; the instances keep the module loaded from here
    // on.
    module.reset();
    ASSERT_TRUE(a->startProcessing({}, error)) << error;
    ASSERT_TRUE(b->startProcessing({}, error)) << error;
    EXPECT_EQ(a->processBlocks(2), kResultOk);
    a.reset(); // b keeps the module loaded
    EXPECT_EQ(b->processBlocks(2), kResultOk);
    b->idle(20);
    b.reset();
    // With both instances gone, no timers remain on the shared loop.
    EXPECT_EQ(loop->timerCount(), 0u);
}

// ---- state -------------------------------------------------------------------------------

class HostState : public PluginFixture {};

TEST_F(HostState, RoundTripsThroughBytesAndFiles) {
    // Stopped: the state records whether the host is playing, and the
    // instances that load it have not seen a playing transport.
    transport().playing = false;
    // The transport is stopped so that the saved state matches what freshly loaded, never-playing
    // instances report.
    process(4);
    std::vector<uint8> saved;
    std::string error;
    ASSERT_TRUE(plugin().getState(saved, error)) << error;
    // The test is skipped rather than failed when the plug-in writes an empty state.
    if (saved.empty())
        GTEST_SKIP() << "the plug-in writes no state yet";

    auto other = loadPlugin();
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->setState(saved, error)) << error;
    std::vector<uint8> again;
    ASSERT_TRUE(other->getState(again, error)) << error;
    EXPECT_EQ(again, saved);

    const std::string file = scratchDir() + "/state.bin";
    ASSERT_TRUE(plugin().saveState(file, error)) << error;
    // saveState leaves no ".tmp" file beside the target once it has finished.
    EXPECT_FALSE(fs::exists(file + ".tmp"));
    auto third = loadPlugin();
    ASSERT_TRUE(third);
    ASSERT_TRUE(third->loadState(file, error)) << error;
    ASSERT_TRUE(third->getState(again, error)) << error;
    EXPECT_EQ(again, saved);
}

TEST_F(HostState, BadStateFilesAreRefusedAndChangeNothing) {
    std::vector<uint8> before;
    std::string error;
    ASSERT_TRUE(plugin().getState(before, error)) << error;
    const std::string dir = scratchDir();
    std::ofstream(dir + "/empty.bin").close();
    fs::create_directories(dir + "/folder.bin");
    // A missing file, an empty file and a directory are each refused with a non-empty error.
    for (const std::string& path : {dir + "/missing.bin", dir + "/empty.bin", dir + "/folder.bin"}) {
        SCOPED_TRACE(path);
        error.clear();
        EXPECT_FALSE(plugin().loadState(path, error));
        EXPECT_FALSE(error.empty());
    }
    // An empty stream reaches the plug-in, which refuses it.
    EXPECT_FALSE(plugin().setState({}, error));
    std::vector<uint8> after;
    ASSERT_TRUE(plugin().getState(after, error)) << error;
    // None of the refused loads, nor the refused empty setState, changed the plug-in's state.
    EXPECT_EQ(after, before);
    // Saving into a folder that does not exist fails.
    EXPECT_FALSE(plugin().saveState(dir + "/no/such/folder/state.bin", error));
}

// ---- messages ----------------------------------------------------------------------------

// A connection point that records what it is told.
class Endpoint : public IConnectionPoint, public host::RefCounted {
public:
    // Records its peer on connect. disconnect accepts only the current peer. notify logs the
    // message ID, runs the optional hook and returns the configured answer.
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    TVK3_HOST_REFCOUNT
    tresult PLUGIN_API connect(IConnectionPoint* other) override {
        peer = other;
        return kResultOk;
    }
    tresult PLUGIN_API disconnect(IConnectionPoint* other) override {
        if (other != peer)
            return kInvalidArgument;
        peer = nullptr;
        return kResultOk;
    }
    tresult PLUGIN_API notify(IMessage* message) override {
        received.push_back(message->getMessageID());
        if (onNotify)
            onNotify(message);
        return answer;
    }
    IConnectionPoint* peer = nullptr;
    std::vector<std::string> received;
    tresult answer = kResultOk;
    std::function<void(IMessage*)> onNotify;
};

TEST(HostConnectionProxy, ForwardsRecordsAndFiltersInBothDirections) {
    auto component = owned(new Endpoint);
    auto controller = owned(new Endpoint);
    testhost::MessageRouter router;
    // Each proxy wraps one endpoint. Connecting a proxy to the other endpoint makes that
    // endpoint's peer the proxy, so traffic passes through the router.
    auto toController = owned(new testhost::ConnectionProxy(component, Direction::ToController, &router));
    auto toComponent = owned(new testhost::ConnectionProxy(controller, Direction::ToComponent, &router));
    ASSERT_EQ(toController->connect(controller), kResultOk);
    ASSERT_EQ(toComponent->connect(component), kResultOk);
    EXPECT_EQ(component->peer, toController.get());
    EXPECT_EQ(controller->peer, toComponent.get());

    auto makeMessage = [](const char* id, const char* key, int64 value) {
        auto m = owned(new host::HostMessage);
        m->setMessageID(id);
        m->getAttributes()->setInt(key, value);
        return m;
    };
    // The controller answers "ask" from inside its notify; the answer is logged after the question.
    controller->answer = kResultFalse;
    controller->onNotify = [&](IMessage*) {
        auto reply = makeMessage("IntMessage", "reply", 2);
        controller->peer->notify(reply);
    };
    EXPECT_EQ(component->peer->notify(makeMessage("IntMessage", "ask", 1)), kResultFalse);
    ASSERT_EQ(router.messages().size(), 2u);
    EXPECT_EQ(router.messages()[0].key(), "ask");
    EXPECT_EQ(router.messages()[0].direction, Direction::ToController);
    EXPECT_EQ(router.messages()[0].result, kResultFalse);
    EXPECT_EQ(router.messages()[1].key(), "reply");
    EXPECT_EQ(router.messages()[1].direction, Direction::ToComponent);
    EXPECT_EQ(router.messages()[1].intValue("reply"), 2);
    // The reply sent from inside the controller's notify reached the component.
    EXPECT_EQ(component->received, std::vector<std::string>{"IntMessage"});

    // A held-back message is answered kResultOk and not delivered.
    controller->onNotify = nullptr;
    // The filter returns false for ToController, holding those messages back. The sender still
    // gets kResultOk, the controller receives nothing more and the router does not log the
    // message.
    router.filter = [](Direction d, IMessage*) { return d != Direction::ToController; };
    EXPECT_EQ(component->peer->notify(makeMessage("IntMessage", "held", 3)), kResultOk);
    EXPECT_EQ(controller->received.size(), 1u);
    EXPECT_EQ(router.count(Direction::ToController, "held"), 0u);

    // disconnectAll clears the peer on both endpoints.
    toController->disconnectAll();
    toComponent->disconnectAll();
    EXPECT_EQ(component->peer, nullptr);
    EXPECT_EQ(controller->peer, nullptr);
}

class HostMessages : public PluginFixture {};

TEST_F(HostMessages, InjectedMessagesReachEachHalfAndAreRecorded) {
    // Unknown commands are refused by both halves, but they do arrive.
    EXPECT_NE(plugin().sendInt(Direction::ToComponent, "nosuchcommand", 1), kResultOk);
    plugin().sendBinary(Direction::ToController, "nosuchcommand", "ab", 2);
    const auto* toComponent = messages().last(Direction::ToComponent, "nosuchcommand");
    ASSERT_NE(toComponent, nullptr);
    EXPECT_TRUE(toComponent->injected);
    EXPECT_EQ(toComponent->id, "IntMessage");
    EXPECT_EQ(toComponent->intValue("nosuchcommand"), 1);
    const auto* toController = messages().last(Direction::ToController, "nosuchcommand");
    ASSERT_NE(toController, nullptr);
    // The binary payload arrives as the two bytes sent.
    EXPECT_EQ(toController->binaryValue("nosuchcommand"), (std::vector<uint8>{'a', 'b'}));
}

class HostDirectConnection : public PluginFixture {
protected:
    testhost::PluginOptions pluginOptions() const override {
        testhost::PluginOptions o;
        // With useProxy off, the halves are connected directly, so the router sees no messages.
        o.useProxy = false;
        return o;
    }
};

TEST_F(HostDirectConnection, ProcessesAndShutsDownWithoutProxies) {
    process(8);
    idle(20);
    EXPECT_TRUE(messages().messages().empty()); // nothing passes the host
    plugin().shutdown();
    // Any warnings collected during shutdown are reported as failures.
    for (const auto& w : plugin().warnings())
        ADD_FAILURE() << w;
}

} // namespace
} // namespace tvk3::test
