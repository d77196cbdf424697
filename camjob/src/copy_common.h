#pragma once

#include <cstdint>
#include <functional>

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

}  // namespace zq::camjob::detail
