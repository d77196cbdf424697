#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/export.h"

// Serial ports.
//
// A port is named by a 32-bit handle (0 is never a port), so it fits the
// link record's port field. Behind a handle sits either a serial device
// (a real port, a USB adapter, a pseudo-terminal) or one end of an in-memory
// line (memline.h); callers cannot tell them apart, which is what lets the
// link and the command module be tested without a device.
//
// All calls are safe from several threads; one port is normally used by one
// thread at a time (the link's reply worker reads while the caller waits).
namespace zq::platform {

using PortHandle = uint32_t;
inline constexpr PortHandle kNoPort = 0;

enum class PortResult : int {
    Ok = 0,
    NotFound,      // no such device, or no device behind that COM number
    InUse,         // another program has the port open
    AccessDenied,  // the device exists but this user may not open it
    BadHandle,     // not an open port
    BadSpeed,      // speed not in the supported list
    IoError,       // the system refused a read, write or setting
    TimedOut,
    Unsupported,   // the device has no such feature (only from calls that say so)
};

ZQ_PLATFORM_API const char* PortResultText(PortResult r);

// Text of the last system error seen by a port call on this thread
// (strerror of errno plus the call that failed), for logs and messages.
ZQ_PLATFORM_API std::string LastPortErrorText();

// Device path for a COM number: an entry COM<n> in the per-user port
// directory (runtime.h) wins; otherwise COM1..COM4 are /dev/ttyS0..3.
// Empty when the number names no device, and for a stale entry (one whose
// holding program has ended).
ZQ_PLATFORM_API std::string ComPortDevicePath(int comNumber);

// Opens a port exclusively, non-blocking, without becoming the controlling
// terminal. An advisory lock, which the system drops when this process
// ends however it ends, keeps every other program of the suite out (InUse);
// a real device also gets the terminal's exclusive flag (TIOCEXCL), which
// the device drops with its last close. A pseudo-terminal does not: it
// outlives its user while the simulator holds the other side, and a flag
// left behind by a killed program would lock everyone out.
// The device is put in raw mode 8N1 at 9600 baud until ConfigurePort says
// otherwise; low latency is asked of the driver where it has such a setting.
// NotFound for a COM number without a device or with a stale entry;
// LastPortErrorText says which.
ZQ_PLATFORM_API PortResult OpenPortNumber(int comNumber, PortHandle* out);
ZQ_PLATFORM_API PortResult OpenPortPath(const std::string& devicePath, PortHandle* out);

// Raw mode, 8 data bits, no parity, 1 stop bit, no flow control, at baud
// (2400, 4800, 9600, 19200, 38400, 57600 or 115200).
ZQ_PLATFORM_API PortResult ConfigurePort(PortHandle port, uint32_t baud);
ZQ_PLATFORM_API PortResult GetPortSpeed(PortHandle port, uint32_t* baud);

// Modem lines. A device without modem lines (a pseudo-terminal, an
// in-memory line) reports Ok.
ZQ_PLATFORM_API PortResult SetDtr(PortHandle port, bool on);
ZQ_PLATFORM_API PortResult SetRts(PortHandle port, bool on);

// Line error bits reported by GetPortStatus.
enum PortErrorBits : uint32_t {
    kPortErrFrame = 0x01,
    kPortErrOverrun = 0x02,
    kPortErrParity = 0x04,
    kPortErrBreak = 0x08,
    kPortErrHangup = 0x10,  // the device went away (peer of a pty closed, adapter unplugged)
};

struct PortStatus {
    uint32_t errors = 0;    // PortErrorBits seen since the previous call
    uint32_t inQueue = 0;   // bytes waiting to be read
    uint32_t outQueue = 0;  // bytes written but not yet sent by the driver
};

// Queue counts and the line errors that happened since the last call (the
// driver's error counters compared with their last reading; none on devices
// without counters). Reading the errors clears them.
ZQ_PLATFORM_API PortResult GetPortStatus(PortHandle port, PortStatus* status);

// Throws away received bytes not yet read. The transmit side is never
// purged: every write waits until the driver has sent its bytes (see
// WaitDrained), so nothing legitimate is ever left there.
ZQ_PLATFORM_API PortResult PurgeReceive(PortHandle port);

// Non-blocking read: up to max bytes, *got may be 0.
ZQ_PLATFORM_API PortResult ReadPort(PortHandle port, void* buf, size_t max, size_t* got);

// Non-blocking write: *written may be less than n (0 when the driver is full).
ZQ_PLATFORM_API PortResult WritePort(PortHandle port, const void* buf, size_t n, size_t* written);

// Waits until bytes can be read (Ok), the time runs out (TimedOut) or the
// device reports an error or hang-up (IoError). timeoutMs 0 returns at once.
ZQ_PLATFORM_API PortResult WaitReadable(PortHandle port, uint32_t timeoutMs);

// Waits until WritePort can take bytes.
ZQ_PLATFORM_API PortResult WaitWritable(PortHandle port, uint32_t timeoutMs);

// Waits until the driver's output queue is empty, i.e. the bytes written
// have left this side. Ok, TimedOut or IoError.
ZQ_PLATFORM_API PortResult WaitDrained(PortHandle port, uint32_t timeoutMs);

// Closes the port and releases its lock. The handle is invalid afterwards.
ZQ_PLATFORM_API PortResult ClosePort(PortHandle port);

// Number of ports open in this process (for tests that prove a port was
// released).
ZQ_PLATFORM_API size_t OpenPortCount();

}  // namespace zq::platform
