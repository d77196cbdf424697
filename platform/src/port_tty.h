#pragma once

#include <mutex>
#include <string>

#include "port_table.h"
#include "serial_driver.h"

namespace zq::platform::detail {

// A serial device on a file descriptor: a real port, a USB adapter or
// either side of a pseudo-terminal.
class TtyPort : public PortBackend {
public:
    // exclusive: the terminal's exclusive flag was set on fd and is taken
    // back before it is closed.
    TtyPort(int fd, std::string path, bool exclusive);
    ~TtyPort() override;

    PortResult Configure(uint32_t baud) override;
    PortResult GetSpeed(uint32_t* baud) override;
    PortResult SetModemLine(int tiocmBit, bool on) override;
    PortResult Status(PortStatus* status) override;
    PortResult PurgeReceive() override;
    PortResult Read(void* buf, size_t max, size_t* got) override;
    PortResult Write(const void* buf, size_t n, size_t* written) override;
    PortResult WaitReadable(uint32_t timeoutMs) override;
    PortResult WaitWritable(uint32_t timeoutMs) override;
    PortResult WaitDrained(uint32_t timeoutMs) override;

    int fd() const { return fd_; }
    // The pty master keeps its slave open so the line survives the PC
    // program closing and reopening it.
    void KeepOpen(int otherFd) { keepOpenFd_ = otherFd; }
    void SetIsPtyMaster() { ptyMaster_ = true; }

private:
    PortResult WaitEvent(short events, uint32_t timeoutMs);

    int fd_;
    int keepOpenFd_ = -1;
    std::string path_;
    bool exclusive_;
    bool ptyMaster_ = false;
    uint32_t baud_ = 9600;
    std::mutex countersMutex_;
    bool haveCounters_ = false;
    ErrorCounters last_{};
};

// Raw mode, 8N1, no flow control, non-blocking reads.
bool MakeRaw(int fd, uint32_t baud);

}  // namespace zq::platform::detail
