/*
 * Places a host-owned proxy between a plug-in's two connection points and sends each message
 * through a MessageRouter that can hold it back, record it and report it. The source connects to
 * the proxy instead of to its peer, so its notify calls land in ConnectionProxy::notify. That
 * method hands each message to MessageRouter::deliver together with the proxy's fixed direction.
 * The router snapshots the message's attributes and appends a RecordedMessage to its log before
 * calling the receiver, then stores the receiver's result in that entry. The RecordedMessage
 * accessors read the snapshot, and find, last and count search the log by direction and by
 * attribute key or id.
 */
#include "tools/host/connection.h"

#include "platform/vst3/strings.h"

namespace tvk3::testhost {

const char* directionName(Direction d) { return d == Direction::ToController ? "to controller" : "to component"; }

std::string RecordedMessage::key() const {
    // A message whose sender used a foreign attribute list has no snapshot, so every accessor
    // answers empty for it.
    if (!attributes)
        return {};
    auto keys = attributes->keys();
    // Takes the first of the snapshot's keys, or an empty string when the list holds none.
    return keys.empty() ? std::string() : keys.front();
}

bool RecordedMessage::has(const std::string& k) const { return attributes && attributes->typeOf(k).has_value(); }

std::optional<int64> RecordedMessage::intValue(const std::string& k) const {
    return attributes ? attributes->intValue(k) : std::nullopt;
}

std::optional<double> RecordedMessage::floatValue(const std::string& k) const {
    return attributes ? attributes->floatValue(k) : std::nullopt;
}

std::optional<std::string> RecordedMessage::stringValue(const std::string& k) const {
    if (!attributes)
        return std::nullopt;
    auto s = attributes->stringValue(k);
    if (!s)
        return std::nullopt;
    // The stored string is converted with toUtf8, so callers get UTF-8 as the header promises.
    return toUtf8(*s);
}

std::optional<std::vector<uint8>> RecordedMessage::binaryValue(const std::string& k) const {
    return attributes ? attributes->binaryValue(k) : std::nullopt;
}

// ---- ConnectionProxy ------------------------------------------------------------

ConnectionProxy::ConnectionProxy(IConnectionPoint* source, Direction direction, MessageRouter* router)
    : source_(source), direction_(direction), router_(router) {
    // The proxy holds a reference on the source for its whole life, and the destructor drops it.
    source_->addRef();
}

ConnectionProxy::~ConnectionProxy() {
    if (destination_)
        destination_->release();
    source_->release();
}

tresult PLUGIN_API ConnectionProxy::queryInterface(const TUID _iid, void** obj) {
    if (!obj)
        return kInvalidArgument;
    if (host::answerInterface(_iid, IConnectionPoint::iid, this, obj) ||
        host::answerInterface(_iid, FUnknown::iid, this, obj))
        return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API ConnectionProxy::connect(IConnectionPoint* destination) {
    if (!destination)
        return kInvalidArgument;
    // A proxy serves one destination, so a second connect is refused until disconnect.
    if (destination_)
        return kResultFalse;
    destination->addRef();
    // The destination is set before source_->connect, so a message the source sends from inside
    // its connect already finds a destination.
    destination_ = destination;
    const tresult r = source_->connect(this);
    if (r != kResultOk) {
        // On failure the reference taken above is given back, and the proxy stays unconnected.
        destination_->release();
        destination_ = nullptr;
    }
    return r;
}

tresult PLUGIN_API ConnectionProxy::disconnect(IConnectionPoint* destination) {
    // Only the destination that was passed to connect is accepted.
    if (!destination || destination != destination_)
        return kInvalidArgument;
    disconnectAll();
    return kResultOk;
}

void ConnectionProxy::disconnectAll() {
    if (!destination_)
        return;
    // The source is told first, while the destination is still held.
    source_->disconnect(this);
    IConnectionPoint* d = destination_;
    destination_ = nullptr;
    d->release();
    // The router is dropped too, so after a later connect, notify forwards messages directly
    // without filtering or recording.
    router_ = nullptr;
}

tresult PLUGIN_API ConnectionProxy::notify(IMessage* message) {
    if (!message)
        return kInvalidArgument;
    if (!destination_)
        return kResultFalse;
    if (!router_)
        return destination_->notify(message);
    // injected is false because this path carries only messages the plug-in itself sent.
    return router_->deliver(direction_, destination_, message, false);
}

// ---- MessageRouter ------------------------------------------------------------------

tresult MessageRouter::deliver(Direction direction, IConnectionPoint* to, IMessage* message, bool injected) {
    if (!to || !message)
        return kInvalidArgument;
    // Keep the message alive while the receiver works on it.
    IPtr<IMessage> hold(message);
    // A held back message is answered with kResultOk and is neither recorded nor passed to the
    // observer.
    if (filter && !filter(direction, message))
        return kResultOk;

    RecordedMessage rec;
    if (recording || observer) {
        rec.direction = direction;
        FIDString id = message->getMessageID();
        // A null id is stored as an empty string.
        rec.id = id ? id : "";
        rec.injected = injected;
        // Snapshot before delivery: the receiver may change the list.
        if (auto* own = host::HostAttributeList::fromInterface(message->getAttributes()))
            rec.attributes = owned(own->clone());
    }
    // Logged before delivery so that answers sent from inside the receiver's
    // notify come after the message that caused them.
    size_t index = log_.size();
    if (recording)
        log_.push_back(rec);
    const tresult result = to->notify(message);
    // The saved index is used rather than log_.back(), because answers delivered from inside the
    // receiver's notify are appended after this entry. The size check keeps the write in range if
    // the log shrank meanwhile.
    if (recording && index < log_.size())
        log_[index].result = result;
    rec.result = result;
    if (observer)
        observer(rec);
    return result;
}

std::vector<const RecordedMessage*> MessageRouter::find(Direction direction, const std::string& key) const {
    std::vector<const RecordedMessage*> out;
    for (const auto& m : log_)
        if (m.direction == direction && (m.has(key) || m.id == key))
            out.push_back(&m);
    return out;
}

const RecordedMessage* MessageRouter::last(Direction direction, const std::string& key) const {
    auto all = find(direction, key);
    // Returns the latest match, because the log is kept in the order the messages entered deliver.
    return all.empty() ? nullptr : all.back();
}

} // namespace tvk3::testhost
