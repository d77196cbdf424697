#pragma once

#include <cstdint>
#include <string>

// Driver features outside termios. They live in their own file because
// <linux/serial.h> does not mix well with <termios.h>.
namespace zq::platform::detail {

struct ErrorCounters {
    uint32_t frame = 0;
    uint32_t overrun = 0;
    uint32_t parity = 0;
    uint32_t brk = 0;
    uint32_t bufOverrun = 0;
};

// False when the device keeps no error counters (pseudo-terminals, many
// USB adapters).
bool ReadErrorCounters(int fd, ErrorCounters* counters);

// Asks the driver to hand received bytes over at once instead of batching
// them (ASYNC_LOW_LATENCY, and the latency timer of FTDI-style USB
// adapters). Silently does nothing where the device has no such setting.
void AskLowLatency(int fd, const std::string& devicePath);

// True for either side of a pseudo-terminal. Such a terminal lives as long as
// any side is open, not as long as the program that set a flag on it.
bool IsPseudoTerminal(int fd);

}  // namespace zq::platform::detail
