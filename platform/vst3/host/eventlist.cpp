/*
 * Keeps the events in a vector sized once at construction, with count_ marking the filled prefix;
 * addEvent fills it, clear only resets the count, and the static helpers build note events.
 */
#include "platform/vst3/host/eventlist.h"

namespace Steinberg::Vst::host {

// A capacity of 0 or below gives room for one event.
EventList::EventList(int32 capacity) : events_(size_t(capacity > 0 ? capacity : 1)) {}

tresult PLUGIN_API EventList::queryInterface(const TUID _iid, void** obj) {
    if (!obj)
        return kInvalidArgument;
    if (answerInterface(_iid, IEventList::iid, this, obj) || answerInterface(_iid, FUnknown::iid, this, obj))
        return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API EventList::getEvent(int32 index, Event& e) {
    // Checked against count_, not capacity, so slots left from before a clear are unreachable.
    if (index < 0 || index >= count_)
        return kInvalidArgument;
    e = events_[size_t(index)];
    return kResultOk;
}

tresult PLUGIN_API EventList::addEvent(Event& e) {
    // A full list refuses without changing count_.
    if (count_ >= int32(events_.size()))
        return kResultFalse;
    events_[size_t(count_++)] = e;
    return kResultOk;
}

Event EventList::noteOn(int32 sampleOffset, int16 pitch, float velocity, int16 channel, int32 noteId) {
    // Fields not set below stay zero.
    Event e{};
    e.sampleOffset = sampleOffset;
    e.type = Event::kNoteOnEvent;
    e.noteOn.channel = channel;
    e.noteOn.pitch = pitch;
    e.noteOn.velocity = velocity;
    e.noteOn.noteId = noteId;
    return e;
}

Event EventList::noteOff(int32 sampleOffset, int16 pitch, float velocity, int16 channel, int32 noteId) {
    Event e{};
    e.sampleOffset = sampleOffset;
    e.type = Event::kNoteOffEvent;
    e.noteOff.channel = channel;
    e.noteOff.pitch = pitch;
    e.noteOff.velocity = velocity;
    e.noteOff.noteId = noteId;
    return e;
}

} // namespace Steinberg::Vst::host
