/*
 * The host context keeps the name, creates host messages and attribute lists on request, and holds
 * one reference to an attached run loop, which queryInterface also answers.
 */
#include "platform/vst3/host/hostapplication.h"

#include "platform/vst3/host/hostmessage.h"
#include "platform/vst3/strings.h"

namespace Steinberg::Vst::host {

HostApplication::HostApplication(std::u16string name) : name_(std::move(name)) {}

HostApplication::~HostApplication() {
    // Drops the reference setRunLoop took.
    if (runLoop_)
        runLoop_->release();
}

tresult PLUGIN_API HostApplication::queryInterface(const TUID _iid, void** obj) {
    if (!obj)
        return kInvalidArgument;
    if (answerInterface(_iid, IHostApplication::iid, this, obj) || answerInterface(_iid, FUnknown::iid, this, obj))
        return kResultOk;
    // The answer is the run loop object, not this one.
    if (runLoop_ && answerInterface(_iid, IRunLoop::iid, runLoop_, obj))
        return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API HostApplication::getName(String128 name) {
    if (!name)
        return kInvalidArgument;
    copyToString128(name, name_);
    return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance(TUID cid, TUID _iid, void** obj) {
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    // *obj was cleared first, so every refusal leaves it null.
    if (!cid || !_iid)
        return kInvalidArgument;
    // Both ids must match: cid IMessage with iid FUnknown is refused with kResultFalse.
    if (iidEqual(cid, IMessage::iid) && iidEqual(_iid, IMessage::iid)) {
        *obj = static_cast<IMessage*>(new HostMessage);
        ++messagesCreated_;
        return kResultOk;
    }
    if (iidEqual(cid, IAttributeList::iid) && iidEqual(_iid, IAttributeList::iid)) {
        *obj = static_cast<IAttributeList*>(new HostAttributeList);
        return kResultOk;
    }
    return kResultFalse;
}

void HostApplication::setName(const std::string& utf8Name) { name_ = toUtf16(utf8Name); }

void HostApplication::setRunLoop(IRunLoop* runLoop) {
    // Adding before releasing keeps a run loop set a second time from reaching zero in between.
    if (runLoop)
        runLoop->addRef();
    if (runLoop_)
        runLoop_->release();
    runLoop_ = runLoop;
}

} // namespace Steinberg::Vst::host
