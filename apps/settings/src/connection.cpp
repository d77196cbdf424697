/*
 * Implements the shared connection settings: where the settings file lives, reading and writing
 * its "DC Section" through the INI functions, parsing the fixed camera-type, speed and port lists,
 * and the start-up checks. The checks run in the order camera type, speed, port. Each check writes
 * its out-parameter only when it succeeds, and ResolveConnectionParams copies the assembled values
 * out only when all three pass. ConnectionForm builds its lists and starting indexes once in the
 * constructor, then keeps its own settings_ copy in step with each Select call.
 */
#include "settings/connection.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/library.h"
#include "platform/speed_codes.h"
#include "settings/ini.h"
#include "text.h"

namespace zq::settings {
namespace fs = std::filesystem;

namespace {

// access() checks against the process's real user and group IDs, not by opening the path.
bool Writable(const fs::path& p) {
    return ::access(p.c_str(), W_OK) == 0;
}

// Only absolute values count, so a relative XDG_CONFIG_HOME or HOME is skipped. The empty result
// makes SettingsPathIn return the path beside the program.
std::string ConfigDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return (fs::path(xdg) / "zq").string();
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return (fs::path(home) / ".config" / "zq").string();
    return {};
}

}  // namespace

std::string SettingsPathIn(const std::string& programDir, const std::string& configDir) {
    const fs::path beside = fs::path(programDir) / kSettingsFileName;
    std::error_code ec;
    // Errors from exists() are reported through ec and read as "absent", so a marker that cannot
    // be checked counts as not installed.
    if (!programDir.empty() && !fs::exists(fs::path(programDir) / kInstalledMarkerName, ec)) {
        // The file is replaced through a new one in the same folder, so a
        // writable file in a read-only folder cannot be saved either.
        const bool fileOk = !fs::exists(beside, ec) || Writable(beside);
        if (fileOk && Writable(programDir)) return beside.string();
    }
    // With no configuration folder the path beside the program is returned even when it is not
    // writable.
    if (configDir.empty()) return beside.string();
    // Failure to create the folder is ignored here, so the returned path may not be writable; the
    // save then fails and reports it.
    fs::create_directories(configDir, ec);
    const fs::path inConfig = fs::path(configDir) / kSettingsFileName;
    // The copy happens only when the configuration file is missing and a regular file exists
    // beside the program. If the copy fails, reads of the missing file give the defaults.
    if (!programDir.empty() && !fs::exists(inConfig, ec) && fs::is_regular_file(beside, ec))
        fs::copy_file(beside, inConfig, ec);
    return inConfig.string();
}

std::string GetSettingsPath() {
    return SettingsPathIn(platform::ProgramFolder(), ConfigDir());
}

ConnectionSettings LoadConnectionSettings(const std::string& path) {
    ConnectionSettings d;
    ConnectionSettings s;
    // Each key falls back on its own. For example, a file holding only Port=COM3 loads as ZM-70,
    // 115200, COM3.
    s.DcType = IniReadString(path, kDcSection, kKeyDcType, d.DcType);
    s.Speed = IniReadString(path, kDcSection, kKeySpeed, d.Speed);
    s.Port = IniReadString(path, kDcSection, kKeyPort, d.Port);
    // Any nonzero number counts as on, and a value without leading digits reads as off.
    s.ThumbUpload = IniReadInt(path, kDcSection, kKeyThumbUpload, 0) != 0;
    return s;
}

bool SaveConnectionSettings(const std::string& path, const ConnectionSettings& s, bool withThumbUpload) {
    // Each write runs even after an earlier one failed, because the call comes before "&& ok"; any
    // single failure makes the result false.
    bool ok = IniWriteString(path, kDcSection, kKeyDcType, s.DcType);
    ok = IniWriteString(path, kDcSection, kKeySpeed, s.Speed) && ok;
    ok = IniWriteString(path, kDcSection, kKeyPort, s.Port) && ok;
    if (withThumbUpload) ok = IniWriteString(path, kDcSection, kKeyThumbUpload, s.ThumbUpload ? "1" : "0") && ok;
    return ok;
}

std::string SettingsNotSavedMessage(const std::string& path) {
    return "The connection settings could not be saved in\n" + path +
           "\nCheck that this folder exists and that you may write in it.";
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    // "<=" lets the piece after the last ';' be handled, and empty pieces are skipped. For
    // example, "a;;b;" gives "a" and "b".
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::vector<CameraTypeEntry> ParseCameraTypeList(const std::string& text) {
    std::vector<CameraTypeEntry> out;
    for (const std::string& entry : SplitList(text)) {
        // A name of at least one character, the comma, three digits.
        if (entry.size() < 5) continue;
        const size_t n = entry.size();
        if (entry[n - 4] != ',') continue;
        bool digits = true;
        for (size_t i = n - 3; i < n; ++i) digits = digits && std::isdigit(static_cast<unsigned char>(entry[i]));
        if (!digits) continue;
        CameraTypeEntry e;
        e.Name = entry.substr(0, n - 4);
        e.ModelCode = static_cast<uint16_t>(entry[n - 3] - '0');
        e.SecondDigit = static_cast<uint16_t>(entry[n - 2] - '0');
        e.ThumbnailCapable = static_cast<uint16_t>(entry[n - 1] - '0');
        out.push_back(e);
    }
    return out;
}

int SpeedCodeFor(const std::string& speedText) {
    return platform::SpeedCodeForBaud(LeadingDigits(speedText, 0, 0xffffffffu));
}

uint32_t BaudForSpeedCode(int speedCode) {
    return platform::BaudForSpeedCode(speedCode);
}

std::string ConnectionErrorMessage(ConnectionError e, SettingsProgram program) {
    switch (e) {
    case ConnectionError::None: return {};
    case ConnectionError::CameraType:
        return program == SettingsProgram::Fetch
                   ? "Camera type specification error. Select from \nZM-1, ZM-2, ZM-50 and ZM-70."
                   : "Camera type specification error.  Select from \nZM-1, ZM-2, ZM-50 and ZM-70.";
    case ConnectionError::Speed:
        return "Transmission speed specification error. Select from \n9600/19200/38400/57600/115200.";
    case ConnectionError::Port: return "COM port specification error. Select from \nCOM1 to COM4, or USB.";
    }
    return {};
}

ConnectionError CheckCameraType(const ConnectionSettings& s, uint16_t* modelCode) {
    for (const CameraTypeEntry& e : ParseCameraTypeList(kCameraTypeList)) {
        // Case is ignored, so "zm-70" passes. *modelCode is untouched when no entry matches.
        if (EqualsNoCase(e.Name, s.DcType)) {
            *modelCode = e.ModelCode;
            return ConnectionError::None;
        }
    }
    return ConnectionError::CameraType;
}

ConnectionError CheckSpeed(const ConnectionSettings& s, uint16_t* speedCode) {
    int code = SpeedCodeFor(s.Speed);
    if (code < 0) return ConnectionError::Speed;
    *speedCode = static_cast<uint16_t>(code);
    return ConnectionError::None;
}

ConnectionError CheckPort(const ConnectionSettings& s, uint16_t* portNumber, uint16_t* usbFlag,
                          const UsbPortFinder& findUsb) {
    uint16_t usb = 0;
    std::string port = s.Port;
    if (EqualsNoCase(port, kUsbPortName)) {
        // "USB" is replaced by the COM name the finder returns. From here on it is parsed like any
        // other COM port, with the USB flag set.
        port = findUsb ? findUsb() : FindUsbSerialPort();
        if (port.empty()) return ConnectionError::Port;
        usb = 1;
    }
    // At least one character must follow "COM", so "COM" alone is refused.
    if (port.size() <= 3 || !StartsWithNoCase(port, "COM")) return ConnectionError::Port;
    // Saturated rather than kept to 16 bits, so COM65537 is refused instead
    // of wrapping round to COM1.
    uint32_t n = LeadingDigits(port, 3, 0x10000);
    // For example, "COM7" gives 7, while "COM300" is refused as beyond 256.
    if (n < 1 || n > 256) return ConnectionError::Port;
    *portNumber = static_cast<uint16_t>(n);
    *usbFlag = usb;
    return ConnectionError::None;
}

ConnectionError ResolveConnectionParams(const ConnectionSettings& s, ConnectionParams* params,
                                        const UsbPortFinder& findUsb) {
    // The local copy keeps *params unchanged when any check fails.
    ConnectionParams p;
    ConnectionError e = CheckCameraType(s, &p.ModelCode);
    if (e == ConnectionError::None) e = CheckSpeed(s, &p.SpeedCode);
    if (e == ConnectionError::None) e = CheckPort(s, &p.PortNumber, &p.UsbFlag, findUsb);
    if (e == ConnectionError::None) *params = p;
    return e;
}

ConnectionForm::ConnectionForm(const ConnectionSettings& s, const std::string& usbPort,
                               const std::vector<std::string>& systemPorts)
    : settings_(s) {
    types_ = ParseCameraTypeList(kCameraTypeList);
    for (const CameraTypeEntry& t : types_) typeNames_.push_back(t.Name);
    speeds_ = SplitList(kSpeedList);
    ports_ = SplitList(kPortList);
    // A system port that duplicates COM1 to COM4, "USB", or an earlier system port is skipped,
    // because ports_ grows as the loop runs. Each name therefore appears only once.
    for (const std::string& p : systemPorts) {
        bool listed = EqualsNoCase(p, kUsbPortName);
        for (const std::string& q : ports_) listed = listed || EqualsNoCase(p, q);
        if (!listed) ports_.push_back(p);
    }
    // "USB" is always the last entry and appears only when the camera's link was found.
    if (!usbPort.empty()) ports_.push_back(kUsbPortName);

    // An unknown camera type shows index 0, but settings_.DcType keeps the unknown text and is
    // saved unchanged.
    typeIndex_ = 0;
    for (size_t i = 0; i < typeNames_.size(); ++i)
        if (EqualsNoCase(typeNames_[i], settings_.DcType)) {
            typeIndex_ = static_cast<int>(i);
            break;
        }
    // The thumbnail check box follows the type that is shown, even when DcType matched nothing.
    thumbEnabled_ = !types_.empty() && types_[static_cast<size_t>(typeIndex_)].ThumbnailCapable != 0;

    // An unknown speed falls back to the last entry (115200), and unlike type and port it
    // overwrites settings_.Speed. For example, "4800" is saved as "115200".
    speedIndex_ = static_cast<int>(speeds_.size()) - 1;
    for (size_t i = 0; i < speeds_.size(); ++i)
        if (EqualsNoCase(speeds_[i], settings_.Speed)) {
            speedIndex_ = static_cast<int>(i);
            break;
        }
    settings_.Speed = speeds_[static_cast<size_t>(speedIndex_)];

    portIndex_ = 0;
    for (size_t i = 0; i < ports_.size(); ++i)
        if (EqualsNoCase(ports_[i], settings_.Port)) {
            portIndex_ = static_cast<int>(i);
            break;
        }
    // An unmatched port shows COM1 and keeps settings_.Port as it was. The speed list is disabled
    // only when the port shown is USB.
    speedEnabled_ = !EqualsNoCase(ports_[static_cast<size_t>(portIndex_)], kUsbPortName);
}

bool ConnectionForm::SelectCameraType(int index) {
    // An index of -1, from a list with no selection, returns false and changes nothing.
    if (index < 0 || static_cast<size_t>(index) >= types_.size()) return false;
    typeIndex_ = index;
    settings_.DcType = types_[static_cast<size_t>(index)].Name;
    thumbEnabled_ = types_[static_cast<size_t>(index)].ThumbnailCapable != 0;
    return true;
}

bool ConnectionForm::SelectSpeed(int index) {
    if (index < 0 || static_cast<size_t>(index) >= speeds_.size()) return false;
    speedIndex_ = index;
    settings_.Speed = speeds_[static_cast<size_t>(index)];
    return true;
}

bool ConnectionForm::SelectPort(int index) {
    if (index < 0 || static_cast<size_t>(index) >= ports_.size()) return false;
    portIndex_ = index;
    settings_.Port = ports_[static_cast<size_t>(index)];
    // Choosing USB disables the speed list but leaves settings_.Speed as it was, so it is still
    // saved.
    speedEnabled_ = !EqualsNoCase(settings_.Port, kUsbPortName);
    return true;
}

void ConnectionForm::ToggleThumbnail() {
    // The flag flips whether or not thumbnailEnabled() allows the check box.
    settings_.ThumbUpload = !settings_.ThumbUpload;
}

}  // namespace zq::settings
