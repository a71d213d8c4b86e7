// The host's IComponentHandler: records the controller's edit gestures and
// restart requests, and queues performed edits for the next process block
// (as a host routes controller edits to the processor).
#pragma once

#include "platform/forksafe.h"
#include "platform/vst3/host/refcounted.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Steinberg::Vst::host {

class ComponentHandler : public IComponentHandler, public IComponentHandler2, public RefCounted {
public:
    enum class EditKind { Begin, Perform, End };
    struct Edit {
        EditKind kind;
        ParamID id;
        ParamValue value; // performEdit only
    };
    struct PendingChange {
        ParamID id;
        ParamValue value;
    };

    ComponentHandler() = default;

    tresult PLUGIN_API queryInterface(const TUID _iid, void** obj) override;
    TVK3_HOST_REFCOUNT

    tresult PLUGIN_API beginEdit(ParamID id) override;
    tresult PLUGIN_API performEdit(ParamID id, ParamValue valueNormalized) override;
    tresult PLUGIN_API endEdit(ParamID id) override;
    tresult PLUGIN_API restartComponent(int32 flags) override;

    tresult PLUGIN_API setDirty(TBool state) override;
    tresult PLUGIN_API requestOpenEditor(FIDString name) override;
    tresult PLUGIN_API startGroupEdit() override;
    tresult PLUGIN_API finishGroupEdit() override;

    // Host side. The recorded history (all calls so far).
    std::vector<Edit> edits() const;
    std::vector<int32> restartFlags() const;
    std::vector<std::string> openEditorRequests() const;
    bool dirty() const;
    int32 groupEditDepth() const;
    void clearHistory();

    // Moves the edits performed since the last call into `out` (appended), in
    // the order they were performed.
    void takePendingChanges(std::vector<PendingChange>& out);

    // Called (on the caller's thread) for each restartComponent.
    void setRestartCallback(std::function<void(int32)> callback);

    // Runs on the plug-in's calling thread before each answer (begin,
    // perform and end of an edit, restart, dirty, group edits): a host whose
    // answer takes a lock of its own, or waits for work of its own, does
    // that here. Set it before the plug-in's threads start.
    std::function<void()> beforeAnswer;

private:
    mutable ForkSafeMutex mutex_{LockRank::kHostComponentHandler};
    std::vector<Edit> edits_;
    std::vector<PendingChange> pending_;
    std::vector<int32> restarts_;
    std::vector<std::string> openRequests_;
    bool dirty_ = false;
    int32 groupDepth_ = 0;
    std::function<void(int32)> onRestart_;
};

} // namespace Steinberg::Vst::host
