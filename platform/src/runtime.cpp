#include "platform/runtime.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/serial.h"

namespace zq::platform {
namespace {

bool MakePrivateDir(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0) {
        if (error) *error = "cannot examine " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (error) *error = path + " is not a folder";
        return false;
    }
    if (st.st_uid != getuid()) {
        if (error) *error = path + " belongs to another user";
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        if (error) *error = path + " is open to other users (mode " + std::to_string(st.st_mode & 0777) + ")";
        return false;
    }
    return true;
}

std::string PortEntry(const std::string& dir, int comNumber) {
    return dir + "/COM" + std::to_string(comNumber);
}

}  // namespace

bool RuntimeDir(std::string* path, std::string* error) {
    std::string base;
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && *xdg == '/') {
        base = std::string(xdg) + "/zq";
    } else {
        base = "/tmp/zq-" + std::to_string(getuid());
    }
    if (!MakePrivateDir(base, error)) return false;
    if (path) *path = base;
    return true;
}

bool RuntimeSubdir(const std::string& name, std::string* path, std::string* error) {
    std::string base;
    if (!RuntimeDir(&base, error)) return false;
    std::string dir = base + "/" + name;
    if (!MakePrivateDir(dir, error)) return false;
    if (path) *path = dir;
    return true;
}

bool RegisterComPort(int comNumber, const std::string& devicePath, std::string* error) {
    if (comNumber < 1 || comNumber > 256) {
        if (error) *error = "COM number out of range 1..256";
        return false;
    }
    std::string dir;
    if (!RuntimeSubdir("ports", &dir, error)) return false;
    std::string entry = PortEntry(dir, comNumber);
    std::string temp = entry + ".new." + std::to_string(getpid());
    unlink(temp.c_str());
    if (symlink(devicePath.c_str(), temp.c_str()) != 0) {
        if (error) *error = "cannot register " + entry + ": " + std::strerror(errno);
        return false;
    }
    if (rename(temp.c_str(), entry.c_str()) != 0) {
        if (error) *error = "cannot register " + entry + ": " + std::strerror(errno);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool UnregisterComPort(int comNumber) {
    std::string dir;
    if (!RuntimeSubdir("ports", &dir, nullptr)) return false;
    return unlink(PortEntry(dir, comNumber).c_str()) == 0;
}

std::string ComPortDevicePath(int comNumber) {
    if (comNumber < 1 || comNumber > 256) return {};
    std::string dir;
    if (RuntimeSubdir("ports", &dir, nullptr)) {
        std::string entry = PortEntry(dir, comNumber);
        char target[PATH_MAX];
        ssize_t n = readlink(entry.c_str(), target, sizeof target - 1);
        if (n > 0) {
            target[n] = '\0';
            return target;
        }
    }
    if (comNumber <= 4) return "/dev/ttyS" + std::to_string(comNumber - 1);
    return {};
}

int FindFreeComNumber(int from) {
    std::string dir;
    if (!RuntimeSubdir("ports", &dir, nullptr)) return 0;
    for (int n = from < 1 ? 1 : from; n <= 256; ++n) {
        struct stat st{};
        if (lstat(PortEntry(dir, n).c_str(), &st) == 0) continue;
        if (n <= 4 && stat(("/dev/ttyS" + std::to_string(n - 1)).c_str(), &st) == 0) continue;
        return n;
    }
    return 0;
}

}  // namespace zq::platform
