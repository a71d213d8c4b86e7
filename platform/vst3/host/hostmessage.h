// Host-side messages and attribute lists: what the host hands out from
// IHostApplication::createInstance for the plug-in's processor<->controller
// messages.
#pragma once

#include "platform/vst3/host/refcounted.h"

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Steinberg::Vst::host {

// Keyed values of four kinds. Setting a key replaces whatever it held.
// getString copies at most `sizeInBytes` bytes including the terminator and
// always terminates; setBinary copies the bytes.
class HostAttributeList : public IAttributeList, public RefCounted {
public:
    // Host-private id: lets the host recognise its own lists behind an IAttributeList*.
    static constexpr TUID iid = TVK3_IID(0x54766B33, 0x486F7374, 0x41747472, 0x4C697374);

    enum class Type { Int, Float, String, Binary };

    HostAttributeList() = default;

    tresult PLUGIN_API queryInterface(const TUID _iid, void** obj) override;
    TVK3_HOST_REFCOUNT

    tresult PLUGIN_API setInt(AttrID id, int64 value) override;
    tresult PLUGIN_API getInt(AttrID id, int64& value) override;
    tresult PLUGIN_API setFloat(AttrID id, double value) override;
    tresult PLUGIN_API getFloat(AttrID id, double& value) override;
    tresult PLUGIN_API setString(AttrID id, const TChar* string) override;
    tresult PLUGIN_API getString(AttrID id, TChar* string, uint32 sizeInBytes) override;
    tresult PLUGIN_API setBinary(AttrID id, const void* data, uint32 sizeInBytes) override;
    tresult PLUGIN_API getBinary(AttrID id, const void*& data, uint32& sizeInBytes) override;

    // Host-side reading.
    std::vector<std::string> keys() const;
    std::optional<Type> typeOf(const std::string& key) const;
    std::optional<int64> intValue(const std::string& key) const;
    std::optional<double> floatValue(const std::string& key) const;
    std::optional<std::u16string> stringValue(const std::string& key) const;
    std::optional<std::vector<uint8>> binaryValue(const std::string& key) const;
    bool empty() const { return values_.empty(); }

    // A new list (reference count 1) holding copies of all values.
    HostAttributeList* clone() const;

    // The host's own list behind `list` (not add-ref'ed), or null for a foreign one.
    static HostAttributeList* fromInterface(IAttributeList* list);

private:
    using Value = std::variant<int64, double, std::u16string, std::vector<uint8>>;
    const Value* find(AttrID id) const;
    // The value of `id` when it holds a T, else null.
    template <class T>
    const T* findAs(AttrID id) const {
        const Value* v = find(id);
        return v ? std::get_if<T>(v) : nullptr;
    }
    template <class T>
    std::optional<T> valueOf(const std::string& key) const {
        if (const T* v = findAs<T>(key.c_str()))
            return *v;
        return std::nullopt;
    }
    std::map<std::string, Value, std::less<>> values_;
};

// A message: an id and an attribute list made on first use.
class HostMessage : public IMessage, public RefCounted {
public:
    static constexpr TUID iid = TVK3_IID(0x54766B33, 0x486F7374, 0x4D657373, 0x61676521);

    HostMessage() = default;

    tresult PLUGIN_API queryInterface(const TUID _iid, void** obj) override;
    TVK3_HOST_REFCOUNT

    FIDString PLUGIN_API getMessageID() override { return hasId_ ? id_.c_str() : nullptr; }
    void PLUGIN_API setMessageID(FIDString id) override;
    // Not add-ref'ed: the list lives as long as the message.
    IAttributeList* PLUGIN_API getAttributes() override;

    // The host's own message behind `message` (not add-ref'ed), or null.
    static HostMessage* fromInterface(IMessage* message);

private:
    ~HostMessage() override;
    std::string id_;
    bool hasId_ = false;
    HostAttributeList* attributes_ = nullptr;
};

} // namespace Steinberg::Vst::host
