// A fixed-capacity event list for one process block.
#pragma once

#include "platform/vst3/host/refcounted.h"

#include <vector>

namespace Steinberg::Vst::host {

class EventList : public IEventList, public RefCounted {
public:
    explicit EventList(int32 capacity = 1024);

    tresult PLUGIN_API queryInterface(const TUID _iid, void** obj) override;
    TVK3_HOST_REFCOUNT

    int32 PLUGIN_API getEventCount() override { return count_; }
    // kInvalidArgument for an index out of range.
    tresult PLUGIN_API getEvent(int32 index, Event& e) override;
    // Copies the event; kResultFalse when the list is full.
    tresult PLUGIN_API addEvent(Event& e) override;

    void clear() { count_ = 0; }
    int32 capacity() const { return int32(events_.size()); }
    const Event& at(int32 index) const { return events_[size_t(index)]; }

    static Event noteOn(int32 sampleOffset, int16 pitch, float velocity, int16 channel = 0, int32 noteId = -1);
    static Event noteOff(int32 sampleOffset, int16 pitch, float velocity = 0.f, int16 channel = 0, int32 noteId = -1);

private:
    std::vector<Event> events_;
    int32 count_ = 0;
};

} // namespace Steinberg::Vst::host
