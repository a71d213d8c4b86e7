// Parameter changes passed into (and out of) a process block. All storage is
// allocated up front; filling and clearing per block allocates nothing.
#pragma once

#include "platform/vst3/host/refcounted.h"

#include <vector>

namespace Steinberg::Vst::host {

class ParameterChanges;

// The points of one parameter, kept sorted by sample offset; a point at an
// offset already present replaces that point's value. Owned by its
// ParameterChanges: references taken on a queue keep the container alive.
class ParamValueQueue : public IParamValueQueue {
public:
    tresult PLUGIN_API queryInterface(const TUID _iid, void** obj) override;
    uint32 PLUGIN_API addRef() override;
    uint32 PLUGIN_API release() override;

    ParamID PLUGIN_API getParameterId() override { return id_; }
    int32 PLUGIN_API getPointCount() override { return count_; }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
    // kResultFalse when the queue is full.
    tresult PLUGIN_API addPoint(int32 sampleOffset, ParamValue value, int32& index) override;

private:
    friend class ParameterChanges;
    struct Point {
        int32 offset;
        ParamValue value;
    };
    ParameterChanges* owner_ = nullptr;
    ParamID id_ = 0;
    int32 count_ = 0;
    std::vector<Point> points_; // fixed size = capacity
};

class ParameterChanges : public IParameterChanges, public RefCounted {
public:
    explicit ParameterChanges(int32 maxParameters = 256, int32 maxPointsPerParameter = 64);

    tresult PLUGIN_API queryInterface(const TUID _iid, void** obj) override;
    TVK3_HOST_REFCOUNT

    int32 PLUGIN_API getParameterCount() override { return count_; }
    // Null for an index out of range. Not add-ref'ed.
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override;
    // The queue of `id` (an existing one or the next free one), null when all
    // queues are taken. Not add-ref'ed.
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) override;

    // Host side: one point; false when there is no room.
    bool add(ParamID id, int32 sampleOffset, ParamValue value);
    void clear();
    int32 capacity() const { return int32(queues_.size()); }

private:
    friend class ParamValueQueue;
    std::vector<ParamValueQueue> queues_;
    int32 count_ = 0;
};

} // namespace Steinberg::Vst::host
