// The host's side of the processor<->controller connection: a proxy that
// stands between the two connection points (as hosts that route messages do),
// forwards every message and lets the host observe or hold them back.
#pragma once

#include "platform/vst3/fobject.h"
#include "platform/vst3/host/hostmessage.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tvk3::testhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

enum class Direction {
    ToController, // sent by the component (processor)
    ToComponent,  // sent by the controller
};

const char* directionName(Direction d);

// A copy of a message as it passed: its id and a snapshot of its attributes
// (null when the sender used an attribute list that is not the host's).
struct RecordedMessage {
    Direction direction;
    std::string id;
    IPtr<host::HostAttributeList> attributes;
    tresult result = kResultOk; // the receiver's answer
    bool injected = false;      // sent by the test host itself

    // The first attribute key (messages carry one attribute keyed by the command).
    std::string key() const;
    bool has(const std::string& k) const;
    std::optional<int64> intValue(const std::string& k) const;
    std::optional<double> floatValue(const std::string& k) const;
    std::optional<std::string> stringValue(const std::string& k) const; // UTF-8
    std::optional<std::vector<uint8>> binaryValue(const std::string& k) const;
};

// Decides, before delivery, whether a message reaches its receiver; a held
// back message is answered with kResultOk.
using MessageFilter = std::function<bool(Direction, IMessage*)>;
// Told of every message after delivery.
using MessageObserver = std::function<void(const RecordedMessage&)>;

class MessageRouter;

// Forwards notify to `destination` on behalf of `source`: source->connect(proxy)
// makes the proxy the source's peer.
class ConnectionProxy : public IConnectionPoint, public host::RefCounted {
public:
    ConnectionProxy(IConnectionPoint* source, Direction direction, MessageRouter* router);

    tresult PLUGIN_API queryInterface(const TUID _iid, void** obj) override;
    TVK3_HOST_REFCOUNT

    // Connects the source to this proxy and remembers `destination`.
    tresult PLUGIN_API connect(IConnectionPoint* destination) override;
    tresult PLUGIN_API disconnect(IConnectionPoint* destination) override;
    tresult PLUGIN_API notify(IMessage* message) override;

    // Undoes connect; safe to call twice.
    void disconnectAll();

private:
    ~ConnectionProxy() override;
    IConnectionPoint* source_;
    IConnectionPoint* destination_ = nullptr;
    Direction direction_;
    MessageRouter* router_;
};

// Records and filters messages for one plug-in instance.
class MessageRouter {
public:
    bool recording = true;
    MessageFilter filter;
    MessageObserver observer;

    // Delivers `message` to `to` unless the filter holds it back, records it.
    tresult deliver(Direction direction, IConnectionPoint* to, IMessage* message, bool injected);

    const std::vector<RecordedMessage>& messages() const { return log_; }
    void clear() { log_.clear(); }
    // Messages in `direction` that carry the attribute `key` (or have it as id).
    std::vector<const RecordedMessage*> find(Direction direction, const std::string& key) const;
    const RecordedMessage* last(Direction direction, const std::string& key) const;
    size_t count(Direction direction, const std::string& key) const { return find(direction, key).size(); }

private:
    std::vector<RecordedMessage> log_;
};

} // namespace tvk3::testhost
