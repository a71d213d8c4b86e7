/*
 * Implements a fixed-capacity container of per-parameter point queues. The constructor sizes every
 * queue and its point array once. After that, filling (addParameterData, addPoint, add) and clear
 * only move counters and copy points inside that storage. Queues have no reference count of their
 * own: they forward addRef and release to owner_, so holding a queue keeps the whole
 * ParameterChanges alive. clear resets the used queues' point counts and the queue count, so the
 * next block reuses the same slots.
 */
#include "platform/vst3/host/parameterchanges.h"

namespace Steinberg::Vst::host {

tresult PLUGIN_API ParamValueQueue::queryInterface(const TUID _iid, void** obj) {
    if (!obj)
        return kInvalidArgument;
    if (answerInterface(_iid, IParamValueQueue::iid, this, obj) || answerInterface(_iid, FUnknown::iid, this, obj))
        return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

// owner_ is set for every queue by the ParameterChanges constructor, so the count returned is the
// container's.
uint32 PLUGIN_API ParamValueQueue::addRef() { return owner_->addRef(); }
uint32 PLUGIN_API ParamValueQueue::release() { return owner_->release(); }

tresult PLUGIN_API ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    if (index < 0 || index >= count_)
        return kResultFalse;
    sampleOffset = points_[size_t(index)].offset;
    value = points_[size_t(index)].value;
    return kResultOk;
}

// Linear scan for the first point whose offset is not below sampleOffset. Example: offsets {0, 32,
// 64} and a point at 40 give at = 2; the 64 shifts to slot 3, 40 lands in slot 2, and index = 2.
tresult PLUGIN_API ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    int32 at = 0;
    while (at < count_ && points_[size_t(at)].offset < sampleOffset)
        ++at;
    if (at < count_ && points_[size_t(at)].offset == sampleOffset) {
        points_[size_t(at)].value = value;
        index = at;
        return kResultOk;
    }
    // The full check comes after the replace check, so a point at an offset already present still
    // replaces its value when the queue is full.
    if (count_ >= int32(points_.size()))
        return kResultFalse;
    for (int32 i = count_; i > at; --i)
        points_[size_t(i)] = points_[size_t(i - 1)];
    points_[size_t(at)] = {sampleOffset, value};
    ++count_;
    index = at;
    return kResultOk;
}

// Both capacities are clamped to at least 1, so zero or negative arguments still give one queue
// with one point.
ParameterChanges::ParameterChanges(int32 maxParameters, int32 maxPointsPerParameter)
    : queues_(size_t(maxParameters > 0 ? maxParameters : 1)) {
    for (auto& q : queues_) {
        q.owner_ = this;
        q.points_.resize(size_t(maxPointsPerParameter > 0 ? maxPointsPerParameter : 1));
    }
}

tresult PLUGIN_API ParameterChanges::queryInterface(const TUID _iid, void** obj) {
    if (!obj)
        return kInvalidArgument;
    if (answerInterface(_iid, IParameterChanges::iid, this, obj) || answerInterface(_iid, FUnknown::iid, this, obj))
        return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index) {
    if (index < 0 || index >= count_)
        return nullptr;
    return &queues_[size_t(index)];
}

IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const ParamID& id, int32& index) {
    for (int32 i = 0; i < count_; ++i) {
        if (queues_[size_t(i)].id_ == id) {
            index = i;
            return &queues_[size_t(i)];
        }
    }
    if (count_ >= int32(queues_.size()))
        return nullptr;
    // The slot may hold points from an earlier block, so its point count is reset along with its
    // id.
    ParamValueQueue& q = queues_[size_t(count_)];
    q.id_ = id;
    q.count_ = 0;
    index = count_++;
    return &q;
}

// The index from addParameterData is overwritten by addPoint. The call fails when no queue is free
// or when that parameter's queue is full.
bool ParameterChanges::add(ParamID id, int32 sampleOffset, ParamValue value) {
    int32 index = 0;
    IParamValueQueue* q = addParameterData(id, index);
    return q && q->addPoint(sampleOffset, value, index) == kResultOk;
}

// Only the first count_ queues can hold points, so only they are reset; stale points stay in
// storage but are unreachable.
void ParameterChanges::clear() {
    for (int32 i = 0; i < count_; ++i)
        queues_[size_t(i)].count_ = 0;
    count_ = 0;
}

} // namespace Steinberg::Vst::host
