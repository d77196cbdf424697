/*
 * Explains why a serial port cannot be used. It resolves a port name to a device path, checks
 * whether the current user may open the device and which group owns it, tests whether a path is a
 * terminal device, and names other processes holding it open. Each public helper returns an empty
 * string when it has nothing to report, so callers can show whatever text comes back.
 */
#include <grp.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/serial.h"
#include "settings/connection.h"
#include "text.h"

namespace zq::settings {

namespace {

// Falls back to the numeric gid when the group has no name entry.
std::string GroupName(gid_t gid) {
    if (const group* g = ::getgrgid(gid)) return g->gr_name;
    return std::to_string(gid);
}

// Tries the effective user's name, then $USER, then the literal "$USER", so the advice still reads
// as a command with a blank to fill in.
std::string UserName() {
    if (const passwd* pw = ::getpwuid(::geteuid())) return pw->pw_name;
    const char* user = std::getenv("USER");
    return user && *user ? user : "$USER";
}

// Maps the USB alias to the found adapter and COMn with n in 1..256 to that number's device path;
// any other name is taken as a path already. "COM0", "COM300" or no adapter give an empty path.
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
    // Advice is given only when the device exists and access is refused for permission reasons;
    // any other failure says nothing about groups.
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
    // O_NONBLOCK keeps the open from waiting on modem lines, and O_NOCTTY keeps the device from
    // becoming this process's controlling terminal.
    const int fd = ::open(devicePath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // A device this user may not open, or one another program holds
    // exclusively, is still a port: the open of the session says why.
    if (fd < 0) return {};
    const bool tty = ::isatty(fd) == 1;
    ::close(fd);
    return tty ? std::string() : "is not a terminal device";
}

std::string ProgramsHolding(const std::string& devicePath) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Compares canonical paths, so an alias symlink still matches the /proc fd links, which point
    // at the real device.
    const fs::path device = fs::canonical(devicePath, ec);
    if (ec) return {};
    std::string names;
    const std::string self = std::to_string(::getpid());
    for (const fs::directory_entry& proc : fs::directory_iterator("/proc", ec)) {
        const std::string pid = proc.path().filename().string();
        // Only numeric /proc entries are processes; this process is skipped so its own open of the
        // port is not listed.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
        std::error_code fdError;
        for (const fs::directory_entry& fd : fs::directory_iterator(proc.path() / "fd", fdError)) {
            std::error_code linkError;
            // A descriptor whose link cannot be read, such as one of another user's processes,
            // yields an empty path and never matches.
            if (fs::read_symlink(fd.path(), linkError) != device) continue;
            std::string comm;
            std::getline(std::ifstream(proc.path() / "comm"), comm);
            if (!names.empty()) names += ", ";
            names += (comm.empty() ? std::string("a program") : comm) + " (pid " + pid + ")";
            // Each process is named once, however many descriptors it holds on the device.
            break;
        }
    }
    return names;
}

std::string PortPermissionAdvice(const std::string& portName) {
    return DevicePermissionAdvice(DeviceFor(portName), UserName());
}

}  // namespace zq::settings
