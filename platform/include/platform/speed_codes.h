#pragma once

#include <cstdint>

// The line-speed codes of the camera interface and the settings file:
// 0 2400, 1 4800, 2 9600, 3 19200, 4 38400, 5 57600, 7 115200 baud; 6 is
// not used. The one table of them.
namespace zq::platform {

inline constexpr uint32_t kSpeedCodeBaud[] = {2400, 4800, 9600, 19200, 38400, 57600, 0, 115200};

// The baud rate of a speed code; 0 for a code that names none.
inline constexpr uint32_t BaudForSpeedCode(int speedCode) {
    return speedCode >= 0 && speedCode < 8 ? kSpeedCodeBaud[speedCode] : 0;
}

// The speed code of a baud rate; -1 for a rate that has none.
inline constexpr int SpeedCodeForBaud(uint32_t baud) {
    for (int code = 0; code < 8; ++code)
        if (baud != 0 && kSpeedCodeBaud[code] == baud) return code;
    return -1;
}

}  // namespace zq::platform
