/*
 * Finds the camera's USB serial adapter and lists the system's serial ports under COM names.
 * Detection walks from each tty in /sys up to its USB device and compares the vendor and product
 * attributes. A found device gets a COM number from the platform's port directory, reusing an
 * entry that already points at it. Listing merges the directory's live entries with the ttyS,
 * ttyACM and ttyUSB devices in /dev, gives unlisted devices unused numbers, and sorts by COM
 * number. The ...In variants take the /sys and /dev roots as parameters; the plain calls pass the
 * real ones.
 */
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/runtime.h"
#include "platform/serial.h"
#include "settings/connection.h"
#include "text.h"

namespace zq::settings {
namespace fs = std::filesystem;

namespace {

// Compared case-insensitively with the idVendor and idProduct files of the USB device above a tty.
constexpr const char* kUsbVendor = "0e4d";
constexpr const char* kUsbProduct = "2201";
// COM1..COM4 are the fixed serial ports; a found adapter gets a number above.
constexpr int kFirstUsbComNumber = 5;

// Returns the first line of a sysfs attribute, trimmed; it is empty when the file cannot be read.
std::string ReadAttribute(const fs::path& p) {
    std::ifstream in(p);
    std::string v;
    std::getline(in, v);
    return Trim(v);
}

// Walks up from a tty's device folder to the USB device that carries it.
bool IsCameraLink(const fs::path& ttyDevice) {
    std::error_code ec;
    fs::path dir = fs::canonical(ttyDevice, ec);
    if (ec) return false;
    // The nearest ancestor that has an idVendor file decides, match or not; a path with no such
    // ancestor gives false.
    for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        if (!fs::exists(dir / "idVendor", ec)) continue;
        return EqualsNoCase(ReadAttribute(dir / "idVendor"), kUsbVendor) &&
               EqualsNoCase(ReadAttribute(dir / "idProduct"), kUsbProduct);
    }
    return false;
}

// The COM number the port directory already gives devicePath, or 0. An
// entry whose simulator has ended names no port and is not counted, whatever
// path it shows.
int RegisteredNumber(const std::string& devicePath) {
    std::string ports;
    std::string error;
    // Without the port directory nothing counts as registered, so the caller picks a new number.
    if (!platform::RuntimeSubdir("ports", &ports, &error)) return 0;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(ports, ec)) {
        const std::string name = e.path().filename().string();
        if (!StartsWithNoCase(name, "COM") || name.size() < 4) continue;
        const int n = static_cast<int>(LeadingDigits(name, 3, 0x10000));
        // Only exact names count: "COM05" or "COM5x" read as 5 but fail the round trip and are
        // skipped.
        if (n < 1 || n > 256 || name != "COM" + std::to_string(n)) continue;
        std::string target;
        const platform::ComEntry kind = platform::InspectComEntry(n, &target, nullptr);
        // Held counts as well as Device, so a port in use keeps its number.
        if ((kind == platform::ComEntry::Device || kind == platform::ComEntry::Held) && target == devicePath) return n;
    }
    return 0;
}

}  // namespace

// Reuses the number already registered for devicePath, or else registers the lowest free one from
// 5 up. On failure it returns empty with the reason in *error; *entered says whether a new entry
// was made. Both out pointers may be null.
std::string ComNameForDevice(const std::string& devicePath, std::string* error, bool* entered) {
    if (entered != nullptr) *entered = false;
    int n = RegisteredNumber(devicePath);
    if (n == 0) {
        n = platform::FindFreeComNumber(kFirstUsbComNumber);
        std::string why;
        if (n == 0) {
            if (error != nullptr) *error = "every COM number from " + std::to_string(kFirstUsbComNumber) + " to 256 is taken";
            return {};
        }
        if (!platform::RegisterComPort(n, devicePath, &why)) {
            if (error != nullptr) *error = why;
            return {};
        }
        if (entered != nullptr) *entered = true;
    }
    return "COM" + std::to_string(n);
}

// Tries the candidates in order. It returns the COM name of the first one whose open succeeds or
// fails only as busy or forbidden; other failures move on to the next. The result is empty when
// none qualifies or when getting a COM name fails.
std::string FindUsbSerialPortIn(const std::string& sysRoot, const std::string& devRoot) {
    std::error_code ec;
    // The udev rule's stable name comes first, so the port directory keeps
    // one COM number for the camera whichever ttyUSB number it gets.
    std::vector<std::string> devices;
    if (fs::exists(fs::path(devRoot) / kCameraDeviceName, ec)) devices.push_back(kCameraDeviceName);
    std::vector<std::string> ttys;
    // A missing /sys/class/tty sets ec and yields an empty loop instead of throwing.
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(sysRoot) / "class" / "tty", ec)) {
        if (IsCameraLink(e.path() / "device")) ttys.push_back(e.path().filename().string());
    }
    // Sorted as strings, so the pick among several adapters is the same on every run; in this
    // order ttyUSB10 comes before ttyUSB2.
    std::sort(ttys.begin(), ttys.end());
    devices.insert(devices.end(), ttys.begin(), ttys.end());
    for (const std::string& name : devices) {
        const std::string device = (fs::path(devRoot) / name).string();
        platform::PortHandle h = platform::kNoPort;
        platform::PortResult r = platform::OpenPortPath(device, &h);
        // The probe handle is closed at once; only the open's result is used.
        if (r == platform::PortResult::Ok) platform::ClosePort(h);
        // A port held by another program, or closed to this user, is still
        // the camera's link: the user learns why it cannot be used when a
        // session is opened on it.
        if (r == platform::PortResult::Ok || r == platform::PortResult::InUse ||
            r == platform::PortResult::AccessDenied)
            return ComNameForDevice(device);
    }
    return {};
}

std::string FindUsbSerialPort() {
    return FindUsbSerialPortIn("/sys", "/dev");
}

namespace {

// "vvvv:pppp" of the USB device above a tty, or empty.
std::string UsbIdOf(const fs::path& ttyDevice) {
    std::error_code ec;
    fs::path dir = fs::canonical(ttyDevice, ec);
    if (ec) return {};
    // Same walk as IsCameraLink: the first ancestor with idVendor supplies the pair.
    for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        if (!fs::exists(dir / "idVendor", ec)) continue;
        return ReadAttribute(dir / "idVendor") + ":" + ReadAttribute(dir / "idProduct");
    }
    return {};
}

// Judged by the device's file name, except pseudo-terminals, which are known by their /dev/pts/
// folder.
std::string KindOf(const std::string& device) {
    const std::string name = fs::path(device).filename().string();
    if (name.rfind("ttyS", 0) == 0) return "serial";
    if (name.rfind("ttyUSB", 0) == 0) return "USB serial";
    if (name.rfind("ttyACM", 0) == 0) return "USB ACM";
    if (device.rfind("/dev/pts/", 0) == 0) return "pseudo-terminal";
    return "other";
}

// Returns the number after prefix when the rest of the name is all digits, else -1: "ttyS0" gives
// 0, while "ttyS" and "ttyS0a" give -1. A /dev name matches at most one of the three prefixes used
// below.
int NumberAfter(const std::string& name, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (name.size() <= n || name.compare(0, n, prefix) != 0) return -1;
    for (size_t i = n; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
    return std::atoi(name.c_str() + n);
}

}  // namespace

// Registered entries come first, one per live COM number from 1 up; the scan stops at the first
// number the platform reports as Unavailable.
std::vector<SystemPort> ListSystemPortsIn(const std::string& sysRoot, const std::string& devRoot) {
    std::vector<SystemPort> ports;
    // Indexed by COM number 1..256; slot 0 is never used.
    std::vector<bool> used(257, false);
    for (int n = 1; n <= 256; ++n) {
        std::string target;
        const platform::ComEntry kind = platform::InspectComEntry(n, &target, nullptr);
        if (kind == platform::ComEntry::Unavailable) break;
        if (kind != platform::ComEntry::Device && kind != platform::ComEntry::Held) continue;
        SystemPort p;
        p.comName = "COM" + std::to_string(n);
        p.registered = true;
        p.device = target;
        p.held = kind == platform::ComEntry::Held;
        ports.push_back(p);
        used[n] = true;
    }
    // Devices in a stable order: ttyS by number, then ttyACM and ttyUSB.
    std::vector<std::pair<std::string, int>> devices;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(devRoot, ec)) {
        const std::string name = e.path().filename().string();
        for (const char* prefix : {"ttyS", "ttyACM", "ttyUSB"}) {
            const int n = NumberAfter(name, prefix);
            if (n >= 0) devices.push_back({prefix, n});
        }
    }
    std::sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
        auto rank = [](const std::string& p) { return p == "ttyS" ? 0 : p == "ttyACM" ? 1 : 2; };
        return rank(a.first) != rank(b.first) ? rank(a.first) < rank(b.first) : a.second < b.second;
    });
    // Devices not given a fixed COM1..COM4 number take the next free number from 5 up; once 256 is
    // passed, further devices are left out.
    int next = kFirstUsbComNumber;
    for (const auto& [prefix, number] : devices) {
        const std::string name = prefix + std::to_string(number);
        SystemPort p;
        p.device = (fs::path(devRoot) / name).string();
        const fs::path sysDevice = fs::path(sysRoot) / "class" / "tty" / name / "device";
        // A ttyS without a device behind it in /sys is a placeholder the
        // kernel makes for every possible legacy port.
        if (prefix == std::string("ttyS") && !fs::exists(sysDevice, ec)) continue;
        // A device with entries already is described there, under each of them.
        bool entered = false;
        // Every entry already pointing at this device gets its details, and the device then gets
        // no entry of its own.
        for (SystemPort& k : ports) {
            if (k.device != p.device) continue;
            k.kind = KindOf(k.device);
            k.usbId = UsbIdOf(sysDevice);
            k.cameraLink = IsCameraLink(sysDevice);
            entered = true;
        }
        if (entered) continue;
        // ttyS0..ttyS3 take COM1..COM4 when that number is free (ttyS2 becomes COM3) and are
        // marked registered; if the number is taken, they fall into the pool from 5 up.
        if (prefix == std::string("ttyS") && number < 4 && !used[number + 1]) {
            p.comName = "COM" + std::to_string(number + 1);
            p.registered = true;
            used[number + 1] = true;
        } else {
            while (next <= 256 && used[next]) ++next;
            if (next > 256) continue;
            p.comName = "COM" + std::to_string(next);
            used[next] = true;
        }
        p.kind = KindOf(p.device);
        // Only non-ttyS devices get a USB id and a camera check.
        if (prefix != std::string("ttyS")) {
            p.usbId = UsbIdOf(sysDevice);
            p.cameraLink = IsCameraLink(sysDevice);
        }
        ports.push_back(p);
    }
    // Registered entries whose device was not found in /dev still get a kind from their path.
    for (SystemPort& p : ports)
        if (p.kind.empty()) p.kind = KindOf(p.device);
    std::sort(ports.begin(), ports.end(), [](const SystemPort& a, const SystemPort& b) {
        return std::atoi(a.comName.c_str() + 3) < std::atoi(b.comName.c_str() + 3);
    });
    return ports;
}

std::vector<SystemPort> ListSystemPorts() {
    return ListSystemPortsIn("/sys", "/dev");
}

// Lists COM names above COM4 only, registering each unregistered device on the way; a device that
// cannot be registered is dropped.
std::vector<std::string> SystemPortNames() {
    std::vector<std::string> names;
    for (const SystemPort& p : ListSystemPorts()) {
        std::string name = p.comName;
        if (!p.registered) name = ComNameForDevice(p.device);
        if (name.empty()) continue;
        const int n = std::atoi(name.c_str() + 3);
        if (n > 4) names.push_back(name);
    }
    return names;
}

}  // namespace zq::settings
