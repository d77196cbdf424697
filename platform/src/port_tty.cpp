/*
 * Backs a port handle with a real tty or a pseudo-terminal, opened non-blocking and set to raw
 * 8-bit transfer without flow control. OpenDevice opens the path, checks that it is a tty, takes
 * an advisory flock and, on real devices, the TIOCEXCL flag, then sets 9600 baud and registers a
 * TtyPort. The TtyPort destructor releases the flag, the lock and the descriptors. Reads and
 * writes never block, so callers wait first with WaitReadable, WaitWritable or WaitDrained, which
 * time out by clock ticks. OpenPortNumber turns a COM number into a device path through its
 * registered entry or a fallback path.
 */
#include "port_tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/runtime.h"

namespace zq::platform {
namespace detail {
namespace {

speed_t SpeedConstant(uint32_t baud) {
    switch (baud) {
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        // B0 marks an unlisted rate; MakeRaw then leaves the current speed as it is.
        default: return B0;
    }
}

}  // namespace

bool MakeRaw(int fd, uint32_t baud) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    cfmakeraw(&tio);
    // No parity, one stop bit, 8 data bits and no hardware flow control; CLOCAL ignores the modem
    // status lines, and CREAD turns the receiver on.
    tio.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    // Software flow control is off, so XON and XOFF bytes in the data pass through untouched.
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With VMIN and VTIME both 0, read returns at once with whatever is queued, even nothing.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    speed_t s = SpeedConstant(baud);
    if (s != B0) {
        cfsetispeed(&tio, s);
        cfsetospeed(&tio, s);
    }
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

TtyPort::TtyPort(int fd, std::string path, bool exclusive)
    : fd_(fd), path_(std::move(path)), exclusive_(exclusive) {
    ErrorCounters c;
    // The baseline counters; without them Status reports no frame, overrun, parity or break
    // errors.
    haveCounters_ = ReadErrorCounters(fd_, &c);
    if (haveCounters_) last_ = c;
}

TtyPort::~TtyPort() {
    if (exclusive_) {
        // Left set, the exclusive flag would keep the device closed to every
        // other user after us when someone else still holds it open.
        (void)ioctl(fd_, TIOCNXCL);
    }
    (void)flock(fd_, LOCK_UN);
    close(fd_);
    if (keepOpenFd_ >= 0) close(keepOpenFd_);
}

PortResult TtyPort::Configure(uint32_t baud) {
    // When ptyMaster_ is set, termios is not touched and only the speed is recorded.
    if (!ptyMaster_ && !MakeRaw(fd_, baud)) return SystemError("tcsetattr", errno);
    baud_ = baud;
    return PortResult::Ok;
}

PortResult TtyPort::GetSpeed(uint32_t* baud) {
    *baud = baud_;
    return PortResult::Ok;
}

PortResult TtyPort::SetModemLine(int tiocmBit, bool on) {
    int bits = tiocmBit;
    if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return PortResult::Ok;
    // Pseudo-terminals and some adapters have no modem lines.
    if (errno == ENOTTY || errno == EINVAL || errno == ENOTSUP) return PortResult::Ok;
    return SystemError("TIOCMBIS", errno);
}

PortResult TtyPort::Status(PortStatus* status) {
    int in = 0;
    if (ioctl(fd_, FIONREAD, &in) != 0) {
        // EIO from FIONREAD is taken as a hung-up line rather than a failure, and the queue fields
        // stay zero.
        if (errno != EIO) return SystemError("FIONREAD", errno);
        status->errors |= kPortErrHangup;
        return PortResult::Ok;
    }
    status->inQueue = in > 0 ? static_cast<uint32_t>(in) : 0;
    int out = 0;
    if (ioctl(fd_, TIOCOUTQ, &out) == 0 && out > 0) status->outQueue = static_cast<uint32_t>(out);

    if (haveCounters_) {
        std::lock_guard<std::mutex> lock(countersMutex_);
        ErrorCounters now;
        if (ReadErrorCounters(fd_, &now)) {
            // Each counter that moved since the last Status sets its bit, and the baseline then
            // moves up so the same error is reported only once.
            if (now.frame != last_.frame) status->errors |= kPortErrFrame;
            if (now.overrun != last_.overrun || now.bufOverrun != last_.bufOverrun) status->errors |= kPortErrOverrun;
            if (now.parity != last_.parity) status->errors |= kPortErrParity;
            if (now.brk != last_.brk) status->errors |= kPortErrBreak;
            last_ = now;
        }
    }
    if (status->inQueue == 0) {
        pollfd p{fd_, POLLIN, 0};
        // Hangup counts only when nothing is queued and poll shows a hangup or error without
        // POLLIN, so pending bytes can still be read first.
        if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0 && (p.revents & POLLIN) == 0)
            status->errors |= kPortErrHangup;
    }
    return PortResult::Ok;
}

PortResult TtyPort::PurgeReceive() {
    // ENOTTY from tcflush is accepted as success.
    if (tcflush(fd_, TCIFLUSH) != 0 && errno != ENOTTY) return SystemError("tcflush", errno);
    return PortResult::Ok;
}

PortResult TtyPort::Read(void* buf, size_t max, size_t* got) {
    for (;;) {
        ssize_t n = read(fd_, buf, max);
        if (n >= 0) {
            *got = static_cast<size_t>(n);
            return PortResult::Ok;
        }
        if (errno == EINTR) continue;
        // On this non-blocking descriptor EAGAIN means nothing has arrived; this returns Ok and
        // leaves *got at 0, which ReadPort set.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return PortResult::Ok;
        return SystemError("read", errno);
    }
}

PortResult TtyPort::Write(const void* buf, size_t n, size_t* written) {
    for (;;) {
        ssize_t w = write(fd_, buf, n);
        if (w >= 0) {
            *written = static_cast<size_t>(w);
            return PortResult::Ok;
        }
        if (errno == EINTR) continue;
        // A full output buffer likewise returns Ok with nothing written.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return PortResult::Ok;
        return SystemError("write", errno);
    }
}

PortResult TtyPort::WaitEvent(short events, uint32_t timeoutMs) {
    uint32_t start = TickCount();
    for (;;) {
        // A zero timeout polls once without waiting; otherwise the time left is measured from
        // start, so retries after EINTR do not stretch the total wait.
        uint32_t left = timeoutMs == 0 ? 0 : TicksLeft(start, timeoutMs);
        pollfd p{fd_, events, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0) {
            if (errno == EINTR) continue;
            return SystemError("poll", errno);
        }
        if (r == 0) return PortResult::TimedOut;
        if ((p.revents & POLLHUP) != 0 && events == POLLIN) {
            // A hung-up tty polls readable; only bytes still queued count.
            int in = 0;
            if (ioctl(fd_, FIONREAD, &in) == 0 && in > 0) return PortResult::Ok;
            SetErrorText("poll: device hung up");
            return PortResult::IoError;
        }
        if ((p.revents & events) != 0) return PortResult::Ok;
        // Events not asked for are ignored and polled again; only hangup, error or an invalid
        // descriptor ends the wait with IoError.
        if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            SetErrorText("poll: device hung up");
            return PortResult::IoError;
        }
    }
}

PortResult TtyPort::WaitReadable(uint32_t timeoutMs) { return WaitEvent(POLLIN, timeoutMs); }

PortResult TtyPort::WaitWritable(uint32_t timeoutMs) { return WaitEvent(POLLOUT, timeoutMs); }

PortResult TtyPort::WaitDrained(uint32_t timeoutMs) {
    uint32_t start = TickCount();
    uint32_t pauseUs = 50;
    for (;;) {
        int out = 0;
        if (ioctl(fd_, TIOCOUTQ, &out) != 0) {
            // A device with no output-queue ioctl is treated as already drained.
            if (errno == ENOTTY || errno == EINVAL) return PortResult::Ok;
            return SystemError("TIOCOUTQ", errno);
        }
        if (out <= 0) return PortResult::Ok;
        // A zero timeout checks the queue only once.
        if (timeoutMs == 0 || TickExpired(start, timeoutMs)) return PortResult::TimedOut;
        // No event announces an empty output queue: poll it, backing off
        // from 50 us to 2 ms so a draining UART costs little CPU.
        usleep(pauseUs);
        // Doubling stops once the pause has reached 2000 us or more.
        if (pauseUs < 2000) pauseUs *= 2;
    }
}

PortResult OpenDevice(const std::string& path, PortHandle* out) {
    // O_NONBLOCK keeps open from waiting on the modem lines and makes every later read and write
    // return at once; O_NOCTTY keeps the device from becoming our controlling terminal.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return SystemError(("open " + path).c_str(), errno);
    if (!isatty(fd)) {
        close(fd);
        SetErrorText(path + " is not a serial device");
        return PortResult::NotFound;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        close(fd);
        SetErrorText(path + ": port already in use");
        // A second holder gets EWOULDBLOCK at once and so InUse; any other flock failure goes
        // through SystemError, which replaces the text set just above.
        return err == EWOULDBLOCK ? PortResult::InUse : SystemError("flock", err);
    }
    // The exclusive flag also keeps out programs that take no advisory lock,
    // and a real device drops it with its last close, even when we are
    // killed. A pseudo-terminal stays alive while the simulator holds its
    // other side, so a flag left by a killed holder would keep every later
    // open out; there the advisory lock alone, which dies with its process,
    // keeps a second program away.
    const bool exclusive = !IsPseudoTerminal(fd);
    // ENOTTY from TIOCEXCL is ignored and the open goes on.
    if (exclusive && ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
        int err = errno;
        close(fd);
        return SystemError("TIOCEXCL", err);
    }
    // 9600 is only the starting speed; ConfigurePort changes it later.
    if (!MakeRaw(fd, 9600)) {
        int err = errno;
        // The flag is dropped before the close, for the same reason as in the destructor.
        if (exclusive) (void)ioctl(fd, TIOCNXCL);
        close(fd);
        return SystemError("tcsetattr", err);
    }
    AskLowLatency(fd, path);
    *out = RegisterPort(std::make_shared<TtyPort>(fd, path, exclusive));
    return PortResult::Ok;
}

}  // namespace detail

PortResult OpenPortPath(const std::string& devicePath, PortHandle* out) {
    if (out == nullptr) return PortResult::IoError;
    *out = kNoPort;
    if (devicePath.empty()) {
        detail::SetErrorText("empty device path");
        return PortResult::NotFound;
    }
    return detail::OpenDevice(devicePath, out);
}

PortResult OpenPortNumber(int comNumber, PortHandle* out) {
    if (out == nullptr) return PortResult::IoError;
    *out = kNoPort;
    const std::string name = "COM" + std::to_string(comNumber);
    std::string entryDevice;
    std::string why;
    const ComEntry entry = InspectComEntry(comNumber, &entryDevice, &why);
    if (entry == ComEntry::Stale) {
        // Its device path may by now belong to another simulator's terminal.
        detail::SetErrorText(name + " names no port: the program that registered it for " + entryDevice +
                             " has ended");
        return PortResult::NotFound;
    }
    std::string path = entryDevice;
    // With no entry or no usable port directory, the number falls back to ComPortDevicePath; an
    // entry that is still live supplies its own device.
    if (entry == ComEntry::None || entry == ComEntry::Unavailable) path = ComPortDevicePath(comNumber);
    if (path.empty()) {
        detail::SetErrorText(name + " names no device" +
                             (entry == ComEntry::Unavailable ? " (the port directory cannot be used: " + why + ")" : ""));
        return PortResult::NotFound;
    }
    return detail::OpenDevice(path, out);
}

}  // namespace zq::platform
