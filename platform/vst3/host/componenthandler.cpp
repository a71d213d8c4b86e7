/*
 * Records each plug-in call under one mutex after running the beforeAnswer hook; performEdit also
 * queues the change for takePendingChanges, and the restart callback runs after the lock is
 * released. Host-side accessors return copies taken under the same mutex.
 */
#include "platform/vst3/host/componenthandler.h"

namespace Steinberg::Vst::host {

tresult PLUGIN_API ComponentHandler::queryInterface(const TUID _iid, void** obj) {
    if (!obj)
        return kInvalidArgument;
    // FUnknown is answered through the IComponentHandler base, since two FUnknown bases make a
    // plain cast to FUnknown ambiguous.
    if (answerInterface(_iid, IComponentHandler::iid, static_cast<IComponentHandler*>(this), obj) ||
        answerInterface(_iid, FUnknown::iid, static_cast<IComponentHandler*>(this), obj) ||
        answerInterface(_iid, IComponentHandler2::iid, static_cast<IComponentHandler2*>(this), obj))
        return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API ComponentHandler::beginEdit(ParamID id) {
    // The hook runs before mutex_ is taken, so it never blocks while holding it.
    if (beforeAnswer)
        beforeAnswer();
    std::lock_guard lock(mutex_);
    edits_.push_back({EditKind::Begin, id, 0.0});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
    if (beforeAnswer)
        beforeAnswer();
    std::lock_guard lock(mutex_);
    edits_.push_back({EditKind::Perform, id, valueNormalized});
    // Recorded twice: clearHistory leaves the pending queue alone, and takePendingChanges leaves
    // the history alone.
    pending_.push_back({id, valueNormalized});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit(ParamID id) {
    if (beforeAnswer)
        beforeAnswer();
    std::lock_guard lock(mutex_);
    edits_.push_back({EditKind::End, id, 0.0});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent(int32 flags) {
    if (beforeAnswer)
        beforeAnswer();
    // Copied under the lock and called after it, so the callback may use the handler's accessors,
    // which take mutex_.
    std::function<void(int32)> callback;
    {
        std::lock_guard lock(mutex_);
        restarts_.push_back(flags);
        callback = onRestart_;
    }
    if (callback)
        callback(flags);
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::setDirty(TBool state) {
    if (beforeAnswer)
        beforeAnswer();
    std::lock_guard lock(mutex_);
    // Any nonzero TBool counts, e.g. 2 gives true.
    dirty_ = state != 0;
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::requestOpenEditor(FIDString name) {
    if (beforeAnswer)
        beforeAnswer();
    std::lock_guard lock(mutex_);
    // A null name becomes an empty string, so each request still adds one entry.
    openRequests_.emplace_back(name ? name : "");
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::startGroupEdit() {
    if (beforeAnswer)
        beforeAnswer();
    std::lock_guard lock(mutex_);
    ++groupDepth_;
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::finishGroupEdit() {
    if (beforeAnswer)
        beforeAnswer();
    std::lock_guard lock(mutex_);
    // start, finish, finish gives depths 1 and 0, then kResultFalse with the depth left at 0.
    if (groupDepth_ == 0)
        return kResultFalse;
    --groupDepth_;
    return kResultOk;
}

std::vector<ComponentHandler::Edit> ComponentHandler::edits() const {
    std::lock_guard lock(mutex_);
    return edits_;
}

std::vector<int32> ComponentHandler::restartFlags() const {
    std::lock_guard lock(mutex_);
    return restarts_;
}

std::vector<std::string> ComponentHandler::openEditorRequests() const {
    std::lock_guard lock(mutex_);
    return openRequests_;
}

bool ComponentHandler::dirty() const {
    std::lock_guard lock(mutex_);
    return dirty_;
}

int32 ComponentHandler::groupEditDepth() const {
    std::lock_guard lock(mutex_);
    return groupDepth_;
}

void ComponentHandler::clearHistory() {
    std::lock_guard lock(mutex_);
    // dirty_, groupDepth_ and pending edits are kept.
    edits_.clear();
    restarts_.clear();
    openRequests_.clear();
}

void ComponentHandler::takePendingChanges(std::vector<PendingChange>& out) {
    std::lock_guard lock(mutex_);
    // Appended after what `out` already holds; emptying pending_ hands each edit out once.
    out.insert(out.end(), pending_.begin(), pending_.end());
    pending_.clear();
}

void ComponentHandler::setRestartCallback(std::function<void(int32)> callback) {
    std::lock_guard lock(mutex_);
    onRestart_ = std::move(callback);
}

} // namespace Steinberg::Vst::host
