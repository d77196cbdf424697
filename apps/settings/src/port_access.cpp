#include <grp.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/serial.h"
#include "settings/connection.h"
#include "text.h"

namespace zq::settings {

namespace {

std::string GroupName(gid_t gid) {
    if (const group* g = ::getgrgid(gid)) return g->gr_name;
    return std::to_string(gid);
}

std::string UserName() {
    if (const passwd* pw = ::getpwuid(::geteuid())) return pw->pw_name;
    const char* user = std::getenv("USER");
    return user && *user ? user : "$USER";
}

std::string DeviceFor(const std::string& portName) {
    std::string port = portName;
    if (EqualsNoCase(port, kUsbPortName)) {
        port = FindUsbSerialPort();
        if (port.empty()) return {};
    }
    if (StartsWithNoCase(port, "COM") && port.size() > 3) {
        const uint32_t n = LeadingDigits(port, 3, 0x10000);
        return n >= 1 && n <= 256 ? platform::ComPortDevicePath(static_cast<int>(n)) : std::string();
    }
    return port;
}

}  // namespace

std::string DevicePermissionAdvice(const std::string& devicePath, const std::string& userName) {
    struct stat st {};
    if (devicePath.empty() || ::stat(devicePath.c_str(), &st) != 0) return {};
    if (::access(devicePath.c_str(), R_OK | W_OK) == 0 || errno != EACCES) return {};
    const std::string group = GroupName(st.st_gid);
    return "You may not open " + devicePath + " (it belongs to the group " + group +
           ").\nAdd yourself to that group with \"sudo adduser " + userName + " " + group +
           "\" and log in again.\nFor the camera's USB link, installing the suite's udev rule "
           "gives the logged-in user access instead.";
}

std::string TerminalDeviceProblem(const std::string& devicePath) {
    struct stat st {};
    if (::stat(devicePath.c_str(), &st) != 0) return errno == ENOENT ? "does not exist" : std::strerror(errno);
    if (S_ISREG(st.st_mode)) return "is a regular file, not a terminal device";
    if (S_ISDIR(st.st_mode)) return "is a folder, not a terminal device";
    if (S_ISFIFO(st.st_mode)) return "is a FIFO, not a terminal device";
    if (!S_ISCHR(st.st_mode)) return "is not a terminal device";
    const int fd = ::open(devicePath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // A device this user may not open, or one another program holds
    // exclusively, is still a port: the open of the session says why.
    if (fd < 0) return {};
    const bool tty = ::isatty(fd) == 1;
    ::close(fd);
    return tty ? std::string() : "is not a terminal device";
}

std::string PortPermissionAdvice(const std::string& portName) {
    return DevicePermissionAdvice(DeviceFor(portName), UserName());
}

}  // namespace zq::settings
