// A processor linked into the test, with a host context that makes messages
// and a recording peer behind the test host's connection proxy. Timer ticks
// are called by hand, so each test sees exactly the ticks it asks for.
#pragma once

#include "plugin/processor.h"
#include "plugin/records.h"
#include "platform/vst3/host/hostapplication.h"
#include "tools/host/connection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace tvk3::test {

using namespace Steinberg;
using namespace Steinberg::Vst;
using testhost::Direction;

// The controller's place: answers every message with `answer`.
class SinkPeer : public IConnectionPoint, public host::RefCounted {
public:
    // Offers only IConnectionPoint and FUnknown. A null out pointer is rejected, and any other
    // interface clears it and reports kNoInterface.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (!obj)
            return kInvalidArgument;
        if (host::answerInterface(iid, IConnectionPoint::iid, this, obj) ||
            host::answerInterface(iid, FUnknown::iid, this, obj))
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    TVK3_HOST_REFCOUNT
    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    // Every incoming message is dropped and answered with `answer`, so a test can choose what the
    // processor's notify to its peer gets back.
    tresult PLUGIN_API notify(IMessage*) override { return answer; }

    tresult answer = kResultOk;
};

// Members are declared so that the host application and the peer exist before the constructor body
// initialises the processor. The destructor disconnects and terminates the processor before any
// member is released.
struct CommandRig {
    // `connected`: the peer is connected from the start.
    explicit CommandRig(bool connected = true) : proc(owned(new Tarvex())) {
        // The processor gets the test host as its context before any message can be made or sent.
        proc->initialize(static_cast<IHostApplication*>(app.get()));
        if (connected)
            connect();
    }
    ~CommandRig() {
        if (proxy)
            proxy->disconnectAll();
        proc->terminate();
    }

    void connect() {
        // The proxy stands between processor and peer and logs each message it carries in
        // `router`, tagged as going to the controller.
        proxy = owned(new testhost::ConnectionProxy(proc.get(), Direction::ToController, &router));
        ASSERT_EQ(proxy->connect(peer.get()), kResultOk);
        // The connection tells the peer the processor's thread: no command.
        router.clear();
    }

    TarvexSynth& engine() const { return *proc->getEngine(); }
    Pattern& current() const { return *engine().bank->getPattern(engine().currentIndex); }
    // Calls the processor's timer handler directly with no timer object, so one call is one tick.
    void tick() { proc->onTimer(nullptr); }

    // Messages are made by the host application from the IMessage id, used as both class and
    // interface id. owned takes over the reference that createInstance returned.
    IPtr<IMessage> message(const char* id) {
        TUID iid;
        std::memcpy(iid, IMessage::iid, sizeof iid);
        void* obj = nullptr;
        app->createInstance(iid, iid, &obj);
        auto m = owned(static_cast<IMessage*>(obj));
        m->setMessageID(id);
        return m;
    }
    // The payload sits under `key` in a message with id BinaryMessage. The result is whatever the
    // processor's notify returns.
    tresult sendBinary(const char* key, const void* data, uint32 size) {
        auto m = message("BinaryMessage");
        m->getAttributes()->setBinary(key, data, size);
        return proc->notify(m);
    }
    template <class T>
    tresult sendRecord(const char* key, const T& record) {
        return sendBinary(key, &record, sizeof record);
    }
    tresult sendBytes(const char* key, const std::vector<uint8_t>& bytes) {
        return sendBinary(key, bytes.data(), uint32(bytes.size()));
    }
    tresult sendInt(const char* key, int64 value) {
        auto m = message("IntMessage");
        m->getAttributes()->setInt(key, value);
        return proc->notify(m);
    }
    tresult sendFloat(const char* key, double value) {
        auto m = message("FloatMessage");
        m->getAttributes()->setFloat(key, value);
        return proc->notify(m);
    }
    tresult sendString(const char* id, const char* key, const std::u16string& text) {
        auto m = message(id);
        m->getAttributes()->setString(key, text.c_str());
        return proc->notify(m);
    }

    // Messages the processor sent, by key.
    std::vector<const testhost::RecordedMessage*> sent(const std::string& key) const {
        // Only the logged messages that went to the controller under this key.
        return router.find(Direction::ToController, key);
    }
    std::vector<std::string> sentKeys() const {
        std::vector<std::string> keys;
        for (const auto& m : router.messages())
            keys.push_back(m.key());
        return keys;
    }
    // Empty when no message with `key` was sent, or when the last one holds no binary value under
    // that key.
    std::optional<std::vector<uint8>> lastPayload(const std::string& key) const {
        const auto* m = router.last(Direction::ToController, key);
        return m ? m->binaryValue(key) : std::nullopt;
    }

    IPtr<host::HostApplication> app = owned(new host::HostApplication(u"Tvk3 Test Host"));
    IPtr<SinkPeer> peer = owned(new SinkPeer);
    testhost::MessageRouter router;
    IPtr<testhost::ConnectionProxy> proxy;
    IPtr<Tarvex> proc;
};

// A size mismatch fails the test, but the copy never reads past the vector: a short payload leaves
// the rest of the record value-initialised.
template <class T>
T recordFrom(const std::vector<uint8>& bytes) {
    T record{};
    EXPECT_EQ(bytes.size(), sizeof record);
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
    return record;
}

} // namespace tvk3::test
