// A host calls the plug-in through the interfaces' tables, as C code would:
// nothing may be thrown into it. Every method a host calls that can fail
// (out of memory) runs its work through guardedCall, which answers
// `refusal` when the work throws. The work prepares what it needs before it
// changes anything, so a refused call leaves things as they were.
#pragma once

namespace Steinberg {

template <class R, class F>
R guardedCall(R refusal, F&& work) noexcept {
    try {
        return work();
    } catch (...) {
        return refusal;
    }
}

} // namespace Steinberg
