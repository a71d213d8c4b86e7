// The host-side VST3 objects the test host hands to the plug-in.
#include "support/plugin_fixture.h"

#include "platform/vst3/host/componenthandler.h"
#include "platform/vst3/host/eventlist.h"
#include "platform/vst3/host/hostapplication.h"
#include "platform/vst3/host/hostmessage.h"
#include "platform/vst3/host/parameterchanges.h"
#include "platform/vst3/host/plugframe.h"
#include "platform/vst3/host/runloop.h"
#include "platform/vst3/strings.h"

#include <unistd.h>

namespace tvk3::test {
namespace {

using host::HostAttributeList;

// Sizes are in bytes and each char16_t takes two, so the list may write sizeInBytes / 2 units, one
// of them the terminator. For example, 6 bytes gives 3 units, which hold "He" plus the terminator,
// and 11 bytes gives 5 units ("Hell"). Sizes 0 and 1 leave no unit even for the terminator and are
// refused with kInvalidArgument. Sizes 2 and 3 leave room only for the terminator and yield an
// empty string.
TEST(HostAttributeList, GetStringCopiesAtMostTheBufferSizeInBytes) {
    auto list = owned(new HostAttributeList);
    ASSERT_EQ(list->setString("text", u"Hello"), kResultOk);
    struct Case {
        uint32 sizeInBytes;
        tresult result;
        std::u16string expected;
    } cases[] = {
        {0, kInvalidArgument, u""}, {1, kInvalidArgument, u""}, {2, kResultOk, u""},     {3, kResultOk, u""},
        {6, kResultOk, u"He"},      {11, kResultOk, u"Hell"},   {12, kResultOk, u"Hello"}, {100, kResultOk, u"Hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sizeInBytes);
        char16_t buffer[64];
        // The 0xAAAA sentinel fill makes any unit written past the permitted size show up in the
        // loop below.
        std::fill(std::begin(buffer), std::end(buffer), char16_t(0xAAAA));
        EXPECT_EQ(list->getString("text", buffer, c.sizeInBytes), c.result);
        // Integer division drops an odd trailing byte: 11 bytes give 5 writable units, not 6.
        const size_t writable = c.sizeInBytes / 2;
        // The buffer is read as a string only on success, because after a refusal it may hold only
        // sentinels with no terminator.
        if (c.result == kResultOk) {
            EXPECT_EQ(std::u16string(buffer), c.expected);
        }
        // Nothing is written past the given size.
        for (size_t i = writable; i < 64; ++i)
            ASSERT_EQ(buffer[i], char16_t(0xAAAA)) << "unit " << i;
    }
    char16_t buffer[8];
    // A key that was never set is reported as kResultFalse, not as an argument error.
    EXPECT_EQ(list->getString("missing", buffer, sizeof buffer), kResultFalse);
}

// Each key holds one typed value. A getter of any other type reports kResultFalse instead of
// converting the value.
TEST(HostAttributeList, KeysHoldOneValueOfOneType) {
    auto list = owned(new HostAttributeList);
    int64 i = 0;
    double d = 0;
    char16_t s[8];
    const void* data = nullptr;
    uint32 size = 0;
    EXPECT_EQ(list->setInt("k", 42), kResultOk);
    EXPECT_EQ(list->getInt("k", i), kResultOk);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(list->getFloat("k", d), kResultFalse);
    EXPECT_EQ(list->getString("k", s, sizeof s), kResultFalse);
    EXPECT_EQ(list->getBinary("k", data, size), kResultFalse);
    // Setting a key again replaces value and type.
    EXPECT_EQ(list->setFloat("k", 0.25), kResultOk);
    // After setFloat on the same key the int getter fails, so the new value replaced the old type
    // rather than sitting beside it.
    EXPECT_EQ(list->getInt("k", i), kResultFalse);
    EXPECT_EQ(list->getFloat("k", d), kResultOk);
    EXPECT_EQ(d, 0.25);
    // Missing keys and null arguments.
    EXPECT_EQ(list->getInt("other", i), kResultFalse);
    // A null key, a null string, and null data with a non-zero size are all refused as
    // kInvalidArgument.
    EXPECT_EQ(list->setInt(nullptr, 1), kInvalidArgument);
    EXPECT_EQ(list->setString("s", nullptr), kInvalidArgument);
    EXPECT_EQ(list->setBinary("b", nullptr, 4), kInvalidArgument);
}

TEST(HostAttributeList, SetBinaryCopiesTheBytes) {
    auto list = owned(new HostAttributeList);
    std::vector<uint8> source = {1, 2, 3, 4, 5};
    ASSERT_EQ(list->setBinary("bin", source.data(), uint32(source.size())), kResultOk);
    // The source is overwritten, emptied and its storage released before the read-back, so the
    // bytes can only match if the list kept its own copy.
    source.assign(source.size(), 0xEE);
    source.clear();
    source.shrink_to_fit();
    const void* data = nullptr;
    uint32 size = 0;
    ASSERT_EQ(list->getBinary("bin", data, size), kResultOk);
    ASSERT_EQ(size, 5u);
    const auto* bytes = static_cast<const uint8*>(data);
    EXPECT_EQ(std::vector<uint8>(bytes, bytes + size), (std::vector<uint8>{1, 2, 3, 4, 5}));
    // An empty payload is a valid one.
    ASSERT_EQ(list->setBinary("empty", nullptr, 0), kResultOk);
    ASSERT_EQ(list->getBinary("empty", data, size), kResultOk);
    EXPECT_EQ(size, 0u);
    // Even for an empty payload, getBinary hands back a non-null pointer.
    EXPECT_NE(data, nullptr);
}

TEST(HostApplication, NameMessagesAndRunLoop) {
    auto app = owned(new host::HostApplication);
    String128 name;
    ASSERT_EQ(app->getName(name), kResultOk);
    // A fresh HostApplication reports this default name.
    EXPECT_EQ(toUtf8(name), "Tvk3 Test Host");
    // A 200-character name is cut to fit String128: 127 characters plus the terminator.
    app->setName(std::string(200, 'x'));
    // The sentinel fill ensures that the terminator strlen16 finds was written by getName.
    std::fill(std::begin(name), std::end(name), char16_t(0xAAAA));
    ASSERT_EQ(app->getName(name), kResultOk);
    EXPECT_EQ(strlen16(name), 127);

    TUID msgIid, listIid, other;
    // The interface ids are copied into TUID arrays because createInstance takes the class and
    // interface ids in that form.
    std::memcpy(msgIid, IMessage::iid, 16);
    std::memcpy(listIid, IAttributeList::iid, 16);
    std::memcpy(other, IBStream::iid, 16);
    void* obj = nullptr;
    ASSERT_EQ(app->createInstance(msgIid, msgIid, &obj), kResultOk);
    auto msg = owned(static_cast<IMessage*>(obj));
    // A newly created message has no ID until setMessageID is called.
    EXPECT_EQ(msg->getMessageID(), nullptr);
    msg->setMessageID("IntMessage");
    EXPECT_STREQ(msg->getMessageID(), "IntMessage");
    IAttributeList* attrs = msg->getAttributes();
    ASSERT_NE(attrs, nullptr);
    // getAttributes returns the same list object on every call.
    EXPECT_EQ(msg->getAttributes(), attrs);
    // fromInterface maps the interface pointers back to the host's concrete types. Non-null
    // results show that createInstance built host objects.
    EXPECT_NE(host::HostMessage::fromInterface(msg), nullptr);
    EXPECT_NE(HostAttributeList::fromInterface(attrs), nullptr);

    ASSERT_EQ(app->createInstance(listIid, listIid, &obj), kResultOk);
    // This instance is only checked for creation, so its reference is dropped at once.
    static_cast<IAttributeList*>(obj)->release();
    // obj is preset to a non-null value so the next check shows that a failed createInstance
    // clears it.
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(app->createInstance(other, other, &obj), kResultFalse);
    EXPECT_EQ(obj, nullptr);
    // The class id and interface id must name the same type; asking for a list through the message
    // interface fails.
    EXPECT_EQ(app->createInstance(listIid, msgIid, &obj), kResultFalse);

    // IRunLoop is answered once a run loop is attached.
    EXPECT_EQ(app->queryInterface(IRunLoop::iid, &obj), kNoInterface);
    auto loop = owned(new host::RunLoop);
    app->setRunLoop(loop);
    ASSERT_EQ(app->queryInterface(IRunLoop::iid, &obj), kResultOk);
    // The loop attached with setRunLoop is the object returned. queryInterface added a reference,
    // which the next line releases.
    EXPECT_EQ(obj, static_cast<IRunLoop*>(loop.get()));
    static_cast<IRunLoop*>(obj)->release();
}

TEST(HostParameterChanges, QueuesPerParameterWithSortedPointsAndFixedCapacity) {
    // The container holds two queues, and each queue holds three points, as the checks below show.
    auto changes = owned(new host::ParameterChanges(2, 3));
    int32 index = -1;
    IParamValueQueue* q5 = changes->addParameterData(5, index);
    ASSERT_NE(q5, nullptr);
    EXPECT_EQ(index, 0);
    // Adding an id that already has a queue returns that queue and its index instead of taking a
    // new slot.
    EXPECT_EQ(changes->addParameterData(5, index), q5);
    EXPECT_EQ(index, 0);
    IParamValueQueue* q7 = changes->addParameterData(7, index);
    ASSERT_NE(q7, nullptr);
    EXPECT_EQ(index, 1);
    // A third distinct id fails because both queue slots are in use.
    EXPECT_EQ(changes->addParameterData(9, index), nullptr); // all queues taken
    EXPECT_EQ(changes->getParameterCount(), 2);
    EXPECT_EQ(changes->getParameterData(1), q7);
    // Indices past either end return nullptr rather than an error code.
    EXPECT_EQ(changes->getParameterData(2), nullptr);
    EXPECT_EQ(changes->getParameterData(-1), nullptr);

    // Points sorted by offset; a second point at an offset replaces it.
    EXPECT_EQ(q5->addPoint(100, 0.9, index), kResultOk);
    EXPECT_EQ(q5->addPoint(0, 0.1, index), kResultOk);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(q5->addPoint(100, 0.8, index), kResultOk);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(q5->addPoint(50, 0.4, index), kResultOk);
    EXPECT_EQ(q5->addPoint(60, 0.5, index), kResultFalse); // full
    ASSERT_EQ(q5->getPointCount(), 3);
    const std::pair<int32, double> expected[] = {{0, 0.1}, {50, 0.4}, {100, 0.8}};
    for (int32 i = 0; i < 3; ++i) {
        int32 offset = -1;
        ParamValue v = -1;
        ASSERT_EQ(q5->getPoint(i, offset, v), kResultOk);
        EXPECT_EQ(offset, expected[i].first);
        EXPECT_EQ(v, expected[i].second);
    }
    int32 offset;
    ParamValue v;
    EXPECT_EQ(q5->getPoint(3, offset, v), kResultFalse);

    // A queue's references are the container's.
    q5->addRef();
    EXPECT_EQ(changes->addRef(), 3u);
    changes->release();
    q5->release();

    // clear empties the container but keeps its queues. The next addParameterData returns the same
    // queue object, reset to zero points and retagged with the new id.
    changes->clear();
    EXPECT_EQ(changes->getParameterCount(), 0);
    EXPECT_EQ(changes->addParameterData(9, index), q5); // storage reused
    EXPECT_EQ(q5->getPointCount(), 0);
    EXPECT_EQ(q5->getParameterId(), 9u);
}

TEST(HostEventList, FixedCapacity) {
    // The list holds two events, so the third addEvent is refused with kResultFalse.
    auto list = owned(new host::EventList(2));
    // noteOn takes the sample offset, pitch and velocity, as the checks on the event read back
    // below confirm.
    Event e = host::EventList::noteOn(3, 60, 0.5f);
    EXPECT_EQ(list->addEvent(e), kResultOk);
    e = host::EventList::noteOff(7, 60);
    EXPECT_EQ(list->addEvent(e), kResultOk);
    EXPECT_EQ(list->addEvent(e), kResultFalse);
    ASSERT_EQ(list->getEventCount(), 2);
    Event got{};
    ASSERT_EQ(list->getEvent(0, got), kResultOk);
    EXPECT_EQ(got.type, Event::kNoteOnEvent);
    EXPECT_EQ(got.sampleOffset, 3);
    EXPECT_EQ(got.noteOn.pitch, 60);
    EXPECT_FLOAT_EQ(got.noteOn.velocity, 0.5f);
    // Out-of-range indices on either side give kInvalidArgument here, unlike getParameterData,
    // which returns nullptr.
    EXPECT_EQ(list->getEvent(2, got), kInvalidArgument);
    EXPECT_EQ(list->getEvent(-1, got), kInvalidArgument);
    list->clear();
    EXPECT_EQ(list->getEventCount(), 0);
}

// ---- run loop --------------------------------------------------------------------------

class CountingTimer : public ITimerHandler, public host::RefCounted {
public:
    // The handler offers no interfaces and nulls the out pointer. It reaches the loop only as a
    // plain ITimerHandler.
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    TVK3_HOST_REFCOUNT
    void PLUGIN_API onTimer() override {
        // Each firing is counted before the optional hook runs, so a hook that unregisters the
        // timer still sees its own call counted.
        ++calls;
        if (onFire)
            onFire();
    }
    int calls = 0;
    std::function<void()> onFire;
};

class PipeReader : public IEventHandler, public host::RefCounted {
public:
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    TVK3_HOST_REFCOUNT
    void PLUGIN_API onFDIsSet(FileDescriptor fd) override {
        char c;
        // Only a successful one-byte read is recorded; an empty or failed read leaves the string
        // unchanged.
        if (::read(fd, &c, 1) == 1)
            received.push_back(c);
    }
    std::string received;
};

TEST(HostRunLoop, TimersFireOnTheLoopAndUnregisterFromTheirCallback) {
    auto loop = owned(new host::RunLoop);
    auto timer = owned(new CountingTimer);
    auto once = owned(new CountingTimer);
    ASSERT_EQ(loop->registerTimer(timer, 10), kResultOk);
    ASSERT_EQ(loop->registerTimer(once, 5), kResultOk);
    // The hook unregisters its own timer from inside the callback, so the loop must cope with its
    // timer list changing during a firing, and the timer fires exactly once.
    once->onFire = [&] { loop->unregisterTimer(once); };
    EXPECT_EQ(loop->timerCount(), 2u);
    // A count of 3 shows that registerTimer took its own reference.
    EXPECT_EQ(timer->addRef(), 3u); // the caller, the loop and this call
    timer->release();

    // With an interval of 10, runFor(60) leaves room for about six firings. The upper bound of 7
    // catches a loop that fires missed ticks in bursts.
    loop->runFor(60);
    EXPECT_GE(timer->calls, 1);
    EXPECT_LE(timer->calls, 7); // no bursts beyond the interval
    EXPECT_EQ(once->calls, 1);
    EXPECT_EQ(loop->timerCount(), 1u);

    EXPECT_EQ(loop->unregisterTimer(timer), kResultOk);
    // Unregistering a timer that is no longer registered reports kResultFalse.
    EXPECT_EQ(loop->unregisterTimer(timer), kResultFalse);
    // The count has dropped back to 2 because the loop released its reference on unregister.
    EXPECT_EQ(timer->addRef(), 2u); // the loop let go
    timer->release();
    const int before = timer->calls;
    loop->runFor(20);
    EXPECT_EQ(timer->calls, before);
    // A null handler is refused as kInvalidArgument.
    EXPECT_EQ(loop->registerTimer(nullptr, 10), kInvalidArgument);
}

TEST(HostRunLoop, DescriptorHandlersAreCalledWhenReadable) {
    auto loop = owned(new host::RunLoop);
    auto reader = owned(new PipeReader);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(loop->registerEventHandler(reader, fds[0]), kResultOk);
    // A negative descriptor is refused as kInvalidArgument.
    EXPECT_EQ(loop->registerEventHandler(reader, -1), kInvalidArgument);
    // With nothing written to the pipe, a zero-timeout pass returns 0.
    EXPECT_EQ(loop->runOnce(0), 0);
    ASSERT_EQ(::write(fds[1], "ab", 2), 2);
    // Two passes are needed, since the reader consumes one of the two written bytes per call.
    loop->runOnce(100);
    loop->runOnce(100);
    EXPECT_EQ(reader->received, "ab");
    EXPECT_EQ(loop->unregisterEventHandler(reader), kResultOk);
    ASSERT_EQ(::write(fds[1], "c", 1), 1);
    // After unregistering, the byte written to the pipe is left unread and the received text is
    // unchanged.
    loop->runOnce(10);
    EXPECT_EQ(reader->received, "ab");
    ::close(fds[0]);
    ::close(fds[1]);
}

// ---- component handler and frame ------------------------------------------------------------

TEST(HostComponentHandler, RecordsEditsAndQueuesPerformedValues) {
    auto handler = owned(new host::ComponentHandler);
    // Querying IComponentHandler2 on the same object succeeds, so one handler serves both
    // interfaces.
    FUnknownPtr<IComponentHandler2> h2(static_cast<IComponentHandler*>(handler.get()));
    ASSERT_TRUE(h2);
    handler->beginEdit(3);
    handler->performEdit(3, 0.25);
    handler->performEdit(3, 0.5);
    handler->endEdit(3);
    handler->restartComponent(kParamValuesChanged);
    h2->setDirty(true);
    h2->startGroupEdit();
    h2->finishGroupEdit();
    // A second finishGroupEdit without a matching start is refused, so group edits must be
    // balanced.
    EXPECT_EQ(h2->finishGroupEdit(), kResultFalse);

    auto edits = handler->edits();
    // Only beginEdit, the two performEdit calls and endEdit become edit records. restartComponent
    // and setDirty are kept separately.
    ASSERT_EQ(edits.size(), 4u);
    EXPECT_EQ(edits[0].kind, host::ComponentHandler::EditKind::Begin);
    EXPECT_EQ(edits[2].value, 0.5);
    EXPECT_EQ(edits[3].kind, host::ComponentHandler::EditKind::End);
    EXPECT_EQ(handler->restartFlags(), std::vector<int32>{kParamValuesChanged});
    EXPECT_TRUE(handler->dirty());
    std::vector<host::ComponentHandler::PendingChange> pending;
    // takePendingChanges hands over the two performed values and empties the queue, so the second
    // call returns nothing.
    handler->takePendingChanges(pending);
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[1].value, 0.5);
    pending.clear();
    handler->takePendingChanges(pending);
    EXPECT_TRUE(pending.empty());
}

// A minimal view that stores the rectangle passed to onSize, so the test can see what the frame
// forwarded.
class SizedView : public IPlugView, public host::RefCounted {
public:
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    TVK3_HOST_REFCOUNT
    tresult PLUGIN_API isPlatformTypeSupported(FIDString) override { return kResultTrue; }
    tresult PLUGIN_API attached(void*, FIDString) override { return kResultOk; }
    tresult PLUGIN_API removed() override { return kResultOk; }
    tresult PLUGIN_API onWheel(float) override { return kResultOk; }
    tresult PLUGIN_API onKeyDown(char16, int16, int16) override { return kResultOk; }
    tresult PLUGIN_API onKeyUp(char16, int16, int16) override { return kResultOk; }
    tresult PLUGIN_API getSize(ViewRect*) override { return kResultOk; }
    tresult PLUGIN_API onSize(ViewRect* r) override {
        size = *r;
        return kResultOk;
    }
    tresult PLUGIN_API onFocus(TBool) override { return kResultOk; }
    tresult PLUGIN_API setFrame(IPlugFrame*) override { return kResultOk; }
    tresult PLUGIN_API canResize() override { return kResultTrue; }
    tresult PLUGIN_API checkSizeConstraint(ViewRect*) override { return kResultOk; }
    ViewRect size;
};

TEST(HostPlugFrame, AnswersTheRunLoopAndResizesTheView) {
    auto loop = owned(new host::RunLoop);
    // A frame built with a loop answers IRunLoop with that same loop object.
    auto frame = owned(new host::PlugFrame(loop));
    FUnknownPtr<IRunLoop> fromFrame(static_cast<IPlugFrame*>(frame.get()));
    EXPECT_EQ(fromFrame.get(), static_cast<IRunLoop*>(loop.get()));
    auto view = owned(new SizedView);
    ViewRect r(0, 0, 640, 480);
    // resizeView passes the rectangle to the view's onSize and counts the resize.
    EXPECT_EQ(frame->resizeView(view, &r), kResultOk);
    EXPECT_EQ(view->size.getWidth(), 640);
    EXPECT_EQ(frame->resizeCount(), 1);
    // A null rectangle is refused as kInvalidArgument.
    EXPECT_EQ(frame->resizeView(view, nullptr), kInvalidArgument);
}

} // namespace
} // namespace tvk3::test
