#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/serial.h"

namespace zq::platform::detail {

// What sits behind a port handle: a serial device or one end of an
// in-memory line.
class PortBackend {
public:
    virtual ~PortBackend() = default;
    virtual PortResult Configure(uint32_t baud) = 0;
    virtual PortResult GetSpeed(uint32_t* baud) = 0;
    virtual PortResult SetModemLine(int tiocmBit, bool on) = 0;
    virtual PortResult Status(PortStatus* status) = 0;
    virtual PortResult PurgeReceive() = 0;
    virtual PortResult Read(void* buf, size_t max, size_t* got) = 0;
    virtual PortResult Write(const void* buf, size_t n, size_t* written) = 0;
    virtual PortResult WaitReadable(uint32_t timeoutMs) = 0;
    virtual PortResult WaitWritable(uint32_t timeoutMs) = 0;
    virtual PortResult WaitDrained(uint32_t timeoutMs) = 0;
    // Called when the handle is closed, before the last reference goes:
    // wakes any thread still waiting on the port.
    virtual void Shutdown() {}
};

PortHandle RegisterPort(std::shared_ptr<PortBackend> backend);
std::shared_ptr<PortBackend> LookupPort(PortHandle handle);
std::shared_ptr<PortBackend> RemovePort(PortHandle handle);

// Records the failing call and errno for LastPortErrorText and maps errno to
// a result.
PortResult SystemError(const char* call, int err);
void SetErrorText(const std::string& text);

// Serial speeds the suite uses.
bool IsSupportedSpeed(uint32_t baud);

}  // namespace zq::platform::detail
