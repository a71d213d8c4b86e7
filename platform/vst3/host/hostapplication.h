// The host context handed to the plug-in's initialize: the host's name, a
// factory for messages and attribute lists, and the host's run loop.
#pragma once

#include "platform/vst3/host/refcounted.h"

#include <string>

namespace Steinberg::Vst::host {

class HostApplication : public IHostApplication, public RefCounted {
public:
    explicit HostApplication(std::u16string name = u"Tvk3 Test Host");

    // Answers IHostApplication and FUnknown, and IRunLoop (the attached run
    // loop, a separate object) so a plug-in can find the host's run loop from
    // its host context.
    tresult PLUGIN_API queryInterface(const TUID _iid, void** obj) override;
    TVK3_HOST_REFCOUNT

    // The name, cut to 127 UTF-16 units and terminated.
    tresult PLUGIN_API getName(String128 name) override;
    // cid and iid both IMessage or both IAttributeList: a new object.
    tresult PLUGIN_API createInstance(TUID cid, TUID _iid, void** obj) override;

    void setName(std::u16string name) { name_ = std::move(name); }
    void setName(const std::string& utf8Name);
    const std::u16string& name() const { return name_; }

    // Takes a reference; null detaches.
    void setRunLoop(IRunLoop* runLoop);
    IRunLoop* runLoop() const { return runLoop_; }

    // Number of messages handed out so far.
    int64 messagesCreated() const { return messagesCreated_; }

private:
    ~HostApplication() override;
    std::u16string name_;
    IRunLoop* runLoop_ = nullptr;
    int64 messagesCreated_ = 0;
};

} // namespace Steinberg::Vst::host
