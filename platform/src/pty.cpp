/*
 * Opens a pseudo-terminal pair, sets both sides raw, and registers the master as a serial port
 * while returning the slave's path for the other program to open. Null outputs give IoError, and
 * every failure closes what was opened.
 */
#include "platform/pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "port_tty.h"

namespace zq::platform {

PortResult OpenPtyMaster(PortHandle* master, std::string* slavePath) {
    if (master == nullptr || slavePath == nullptr) return PortResult::IoError;
    *master = kNoPort;
    // O_NOCTTY keeps the master from becoming this process's controlling terminal.
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m < 0) return detail::SystemError("posix_openpt", errno);
    char name[128];
    if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof name) != 0) {
        int err = errno;
        close(m);
        return detail::SystemError("unlockpt", err);
    }
    // Holding the slave open keeps the master from seeing a hang-up when the
    // PC side closes the port between two sessions.
    int s = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s < 0) {
        int err = errno;
        close(m);
        return detail::SystemError("open pty slave", err);
    }
    // Both sides get raw 8N1 at 9600 so nothing is translated or echoed.
    if (!detail::MakeRaw(s, 9600) || !detail::MakeRaw(m, 9600)) {
        int err = errno;
        close(s);
        close(m);
        return detail::SystemError("tcsetattr", err);
    }
    // Not exclusive; the slave descriptor is handed to the port through KeepOpen rather than
    // closed here.
    auto port = std::make_shared<detail::TtyPort>(m, "pty master", false);
    port->KeepOpen(s);
    port->SetIsPtyMaster();
    *master = detail::RegisterPort(std::move(port));
    *slavePath = name;
    return PortResult::Ok;
}

}  // namespace zq::platform
