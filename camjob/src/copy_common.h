#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "camjob/session.h"
#include "platform/clock.h"

// What the fetch and send jobs share.
namespace zq::camjob::detail {

// The platform's pause, for jobs whose options leave it unset.
inline void PlatformPause(uint32_t ms) {
    platform::PauseMs(ms);
}

// The camera's preplay mode (type codes 4 to 7) is off while files are
// copied in either direction. Switches it off when the model has it and
// says whether it did; results are ignored, as the copy goes on either way.
inline bool PreplayOff(CameraSession& session) {
    if (!session.model().preplayOffWhileCopying()) return false;
    session.api().ZmxSetPreplayMode(session.handle(), 0);
    return true;
}

inline void PreplayOn(CameraSession& session) {
    session.api().ZmxSetPreplayMode(session.handle(), 1);
}

// Hands one progress event of a transfer to the job's listener (1 begin,
// 0x10 percent in the low 16 bits, 2 end) and answers the camera module:
// nonzero once the job has been asked to cancel.
template <typename Listener, typename File>
int ReportProgress(Listener& listener, const File& file, int event, uint32_t value, const std::atomic<bool>& cancel) {
    if (event == 1)
        listener.FileBegins(file);
    else if (event == 0x10)
        listener.FileProgress(file, std::min<uint32_t>(value & 0xFFFF, 100));
    else if (event == 2)
        listener.FileEnds(file);
    return cancel.load() ? 1 : 0;
}

}  // namespace zq::camjob::detail
