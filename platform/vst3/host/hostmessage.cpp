/*
 * The attribute list keeps one typed value per key; setters replace whatever the key held and
 * getters answer only for a value of their own type. A message creates its attribute list on first
 * request and owns it. The fromInterface helpers recover the concrete object through the class's
 * own iid.
 */
#include "platform/vst3/host/hostmessage.h"

#include "platform/vst3/strings.h"


namespace Steinberg::Vst::host {

// ---- HostAttributeList --------------------------------------------------------

tresult PLUGIN_API HostAttributeList::queryInterface(const TUID _iid, void** obj) {
    if (!obj)
        return kInvalidArgument;
    // The class's own iid is answered too, so fromInterface can tell this list apart from any
    // other IAttributeList.
    if (answerInterface(_iid, IAttributeList::iid, this, obj) || answerInterface(_iid, FUnknown::iid, this, obj) ||
        answerInterface(_iid, HostAttributeList::iid, this, obj))
        return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

const HostAttributeList::Value* HostAttributeList::find(AttrID id) const {
    if (!id)
        return nullptr;
    auto it = values_.find(std::string_view(id));
    return it == values_.end() ? nullptr : &it->second;
}

tresult PLUGIN_API HostAttributeList::setInt(AttrID id, int64 value) {
    if (!id)
        return kInvalidArgument;
    // insert_or_assign replaces a value of any type under the same key, e.g. setFloat then setInt
    // leaves only the int.
    values_.insert_or_assign(std::string(id), Value(value));
    return kResultOk;
}

tresult PLUGIN_API HostAttributeList::getInt(AttrID id, int64& value) {
    const int64* v = findAs<int64>(id);
    // kResultFalse whenever findAs yields no int64 for the key, and value is then left unchanged.
    if (!v)
        return kResultFalse;
    value = *v;
    return kResultOk;
}

tresult PLUGIN_API HostAttributeList::setFloat(AttrID id, double value) {
    if (!id)
        return kInvalidArgument;
    values_.insert_or_assign(std::string(id), Value(value));
    return kResultOk;
}

tresult PLUGIN_API HostAttributeList::getFloat(AttrID id, double& value) {
    const double* v = findAs<double>(id);
    if (!v)
        return kResultFalse;
    value = *v;
    return kResultOk;
}

tresult PLUGIN_API HostAttributeList::setString(AttrID id, const TChar* string) {
    if (!id || !string)
        return kInvalidArgument;
    // The string is copied up to its terminator.
    values_.insert_or_assign(std::string(id), Value(std::u16string(string)));
    return kResultOk;
}

tresult PLUGIN_API HostAttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes) {
    const std::u16string* v = findAs<std::u16string>(id);
    if (!v)
        return kResultFalse;
    // The key is checked first, so a missing key gives kResultFalse even with a null buffer; a
    // buffer of 1 byte holds 0 units and is refused.
    const uint32 units = sizeInBytes / sizeof(TChar);
    if (!string || units == 0)
        return kInvalidArgument;
    copyString16Bytes(string, sizeInBytes, *v);
    return kResultOk;
}

tresult PLUGIN_API HostAttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes) {
    // Null data is allowed for an empty payload, which stores an empty vector.
    if (!id || (!data && sizeInBytes > 0))
        return kInvalidArgument;
    const auto* bytes = static_cast<const uint8*>(data);
    values_.insert_or_assign(std::string(id), Value(std::vector<uint8>(bytes, bytes + sizeInBytes)));
    return kResultOk;
}

tresult PLUGIN_API HostAttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes) {
    const auto* v = findAs<std::vector<uint8>>(id);
    if (!v)
        return kResultFalse;
    const auto& bytes = *v;
    // An empty payload still gets a valid pointer.
    static const uint8 kNothing = 0;
    // The pointer refers to the list's own bytes and stays valid only while the key keeps this
    // value.
    data = bytes.empty() ? &kNothing : bytes.data();
    sizeInBytes = uint32(bytes.size());
    return kResultOk;
}

std::vector<std::string> HostAttributeList::keys() const {
    std::vector<std::string> out;
    for (const auto& [k, v] : values_)
        out.push_back(k);
    return out;
}

std::optional<HostAttributeList::Type> HostAttributeList::typeOf(const std::string& key) const {
    const Value* v = find(key.c_str());
    if (!v)
        return std::nullopt;
    // The Type is the variant's alternative index, so Type's order must match Value's.
    return Type(v->index());
}

std::optional<int64> HostAttributeList::intValue(const std::string& key) const { return valueOf<int64>(key); }
std::optional<double> HostAttributeList::floatValue(const std::string& key) const { return valueOf<double>(key); }
std::optional<std::u16string> HostAttributeList::stringValue(const std::string& key) const {
    return valueOf<std::u16string>(key);
}
std::optional<std::vector<uint8>> HostAttributeList::binaryValue(const std::string& key) const {
    return valueOf<std::vector<uint8>>(key);
}

HostAttributeList* HostAttributeList::clone() const {
    auto* copy = new HostAttributeList;
    // Values are copied, so later changes to either list stay apart.
    copy->values_ = values_;
    return copy;
}

HostAttributeList* HostAttributeList::fromInterface(IAttributeList* list) {
    if (!list)
        return nullptr;
    void* obj = nullptr;
    if (list->queryInterface(HostAttributeList::iid, &obj) != kResultOk || !obj)
        return nullptr;
    auto* own = static_cast<HostAttributeList*>(static_cast<IAttributeList*>(obj));
    // Drops the reference the query added: the result is borrowed and lives only as long as the
    // caller's reference to `list`.
    own->release();
    return own;
}

// ---- HostMessage ----------------------------------------------------------------

HostMessage::~HostMessage() {
    // Releases the list getAttributes created, if any.
    if (attributes_)
        attributes_->release();
}

tresult PLUGIN_API HostMessage::queryInterface(const TUID _iid, void** obj) {
    if (!obj)
        return kInvalidArgument;
    if (answerInterface(_iid, IMessage::iid, this, obj) || answerInterface(_iid, FUnknown::iid, this, obj) ||
        answerInterface(_iid, HostMessage::iid, this, obj))
        return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

void PLUGIN_API HostMessage::setMessageID(FIDString id) {
    // hasId_ tells a null id apart from an empty one, since both store an empty id_.
    hasId_ = id != nullptr;
    id_ = id ? id : "";
}

IAttributeList* PLUGIN_API HostMessage::getAttributes() {
    // Created on first request; the message keeps the reference and hands out the same list each
    // time without adding one.
    if (!attributes_)
        attributes_ = new HostAttributeList;
    return attributes_;
}

HostMessage* HostMessage::fromInterface(IMessage* message) {
    if (!message)
        return nullptr;
    void* obj = nullptr;
    if (message->queryInterface(HostMessage::iid, &obj) != kResultOk || !obj)
        return nullptr;
    auto* own = static_cast<HostMessage*>(static_cast<IMessage*>(obj));
    // As in HostAttributeList::fromInterface, the result is borrowed from the caller's reference.
    own->release();
    return own;
}

} // namespace Steinberg::Vst::host
