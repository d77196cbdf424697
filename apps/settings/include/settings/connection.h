#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "settings/export.h"

// Connection settings shared by camdesk, pixfetch, pixstore and zmx: the
// settings file "dcctrl.dat", the camera type, speed and port lists, the
// search for the camera's USB link, and the start-up check that turns the
// settings into the values a camera session is opened with.
//
// Plain data and functions, no user interface: the windows programs bind
// ConnectionForm to their drop-down lists and show the messages this module
// names. Nothing here is cached between calls; every call reads or writes
// the file by path. Functions may be called from any thread.
namespace zq::settings {

inline constexpr const char* kSettingsFileName = "dcctrl.dat";
inline constexpr const char* kDcSection = "DC Section";
inline constexpr const char* kKeyDcType = "DC Type";
inline constexpr const char* kKeySpeed = "Speed";
inline constexpr const char* kKeyPort = "Port";
inline constexpr const char* kKeyThumbUpload = "ThumbUpload";

inline constexpr const char* kCameraTypeList = "ZM-1,210;ZM-2,411;ZM-50,710;ZM-70,810";
inline constexpr const char* kSpeedList = "9600;19200;38400;57600;115200";
inline constexpr const char* kPortList = "COM1;COM2;COM3;COM4";
inline constexpr const char* kUsbPortName = "USB";

// Section "DC Section" of the settings file.
struct ConnectionSettings {
    std::string DcType = "ZM-70";
    std::string Speed = "115200";
    std::string Port = "COM1";
    bool ThumbUpload = false;
};

struct CameraTypeEntry {
    std::string Name;
    uint16_t ModelCode = 0;     // 2 ZM-1, 4 ZM-2, 7 ZM-50, 8 ZM-70
    uint16_t SecondDigit = 0;
    uint16_t ThumbnailCapable = 0;
};

// What a camera session is opened with.
struct ConnectionParams {
    uint16_t ModelCode = 0;
    uint16_t PortNumber = 0;  // 1..256
    uint16_t SpeedCode = 0;   // 0 2400 ... 5 57600, 7 115200
    uint16_t UsbFlag = 0;     // 1 when the port setting was "USB"
};

// Marker file that an installation puts beside the programs.
inline constexpr const char* kInstalledMarkerName = "zq-installed";

// Path of "dcctrl.dat". The file lives beside the running program, as the
// three programs share it there, unless that place cannot keep it:
//   - an installed suite (kInstalledMarkerName beside the programs) keeps
//     each user's settings in the user's configuration folder, even for a
//     user who could write into the program folder (root);
//   - a program folder that is not writable, or a file there that is not,
//     sends the settings to the configuration folder too. The folder itself
//     must be writable, as a save replaces the file through a new one.
// The configuration folder is $XDG_CONFIG_HOME/zq, else ~/.config/zq; it is
// created on demand. The first time settings go there, a readable file
// beside the programs is copied as their starting point. Without HOME or
// XDG_CONFIG_HOME the path beside the program is returned.
ZQ_SETTINGS_API std::string GetSettingsPath();
// The same rule for a given program folder and configuration folder.
ZQ_SETTINGS_API std::string SettingsPathIn(const std::string& programDir, const std::string& configDir);

// Reads the four keys; a missing file or key gives the defaults above.
ZQ_SETTINGS_API ConnectionSettings LoadConnectionSettings(const std::string& path);

// Writes "DC Type", "Speed", "Port" and, when withThumbUpload (launcher and
// pixstore), "ThumbUpload" as "1" or "0". False when the file cannot be
// written.
ZQ_SETTINGS_API bool SaveConnectionSettings(const std::string& path, const ConnectionSettings& s,
                                            bool withThumbUpload);

// What a program shows when SaveConnectionSettings failed: the settings
// chosen are lost, so the user has to hear of it. Line breaks are '\n'.
ZQ_SETTINGS_API std::string SettingsNotSavedMessage(const std::string& path);

// Entries separated by ';', each a name, ',' and three decimal digits.
// Malformed entries are left out.
ZQ_SETTINGS_API std::vector<CameraTypeEntry> ParseCameraTypeList(const std::string& text);

// The texts of a ';'-separated list.
ZQ_SETTINGS_API std::vector<std::string> SplitList(const std::string& text);

// Speed code of a speed text ("2400" 0 ... "57600" 5, "115200" 7); -1 for
// any other number. The text's leading digits are read.
ZQ_SETTINGS_API int SpeedCodeFor(const std::string& speedText);
// Baud rate of a speed code; 0 for an unknown code.
ZQ_SETTINGS_API uint32_t BaudForSpeedCode(int speedCode);

// The stable name the suite's udev rule gives the camera's USB link.
inline constexpr const char* kCameraDeviceName = "zqcamera";

// The COM port name ("COM<n>") of the camera's USB link, or empty.
// /dev/zqcamera is taken first when it exists; otherwise USB devices with
// vendor 0e4d and product 2201 that have a tty are looked for. The first
// one that opens, or that exists but is held by another program or not
// open to this user, is the result. The device is entered in the
// per-user port directory under a COM number (the one it already has there,
// else the lowest free one from 5), which is what the name returned refers
// to.
ZQ_SETTINGS_API std::string FindUsbSerialPort();
// The same search below other roots (tests supply a tree of their own):
// sysRoot stands for /sys, devRoot for /dev.
ZQ_SETTINGS_API std::string FindUsbSerialPortIn(const std::string& sysRoot, const std::string& devRoot);

// "COM<n>" for a device path: the number the per-user port directory
// already gives that device (an entry of an ended simulator does not
// count), else the lowest free one from 5, entered there now. Empty when the
// port directory cannot be used or is full; *error (may be null) says why.
// *entered (may be null) tells whether the entry was made by this call, so a
// caller whose open then fails can take it away again.
ZQ_SETTINGS_API std::string ComNameForDevice(const std::string& devicePath, std::string* error = nullptr,
                                             bool* entered = nullptr);

// A port the system offers, as `zmx ports` and the port lists show it.
struct SystemPort {
    std::string comName;     // "COM5": the name it has in the port directory, or gets on first use
    bool registered = false; // comName is already entered (or is COM1..COM4 for /dev/ttyS0..3)
    std::string device;      // "/dev/ttyUSB0"
    std::string kind;        // "serial", "USB serial", "USB ACM", "pseudo-terminal", "other"
    std::string usbId;       // "0e4d:2201" for USB devices, else empty
    bool cameraLink = false; // the camera's own USB link
    bool held = false;       // held by a running program (a simulator)
};

// The port directory's entries (stale ones left out), the /dev/ttyS* that
// exist, and the USB serial (ttyUSB*) and ACM (ttyACM*) devices, each once,
// in COM order; devices without an entry get the numbers from 5 that the
// first use would give them. Enters nothing.
ZQ_SETTINGS_API std::vector<SystemPort> ListSystemPorts();
// The same below other roots for the devices (sysRoot for /sys, devRoot for
// /dev); the port directory is the real one.
ZQ_SETTINGS_API std::vector<SystemPort> ListSystemPortsIn(const std::string& sysRoot, const std::string& devRoot);

// The COM names of ListSystemPorts for the windows programs' port lists, in
// COM order, without COM1 to COM4 (which the lists always have). A device
// without an entry is entered now, so that the name chosen reaches it.
ZQ_SETTINGS_API std::vector<std::string> SystemPortNames();

// The programs that have devicePath open, as "name (pid N)" joined by ", ",
// from the process table as far as this user may read it; empty when none
// is seen.
ZQ_SETTINGS_API std::string ProgramsHolding(const std::string& devicePath);

// Empty when devicePath is a terminal device (a serial port, a USB serial
// adapter, a pseudo-terminal); otherwise what it is instead ("a regular
// file", "a folder", "a FIFO", "not a terminal device", "does not exist").
// Never blocks: a FIFO is recognised without being opened.
ZQ_SETTINGS_API std::string TerminalDeviceProblem(const std::string& devicePath);

// Advice for a port that could not be opened: when the device behind
// portName ("COM<n>", "USB" or a device path) exists but this user may not
// read and write it, a text that names the device and its group and says
// how to get access (the group, usually dialout, or the udev rule for the
// camera's USB link). Empty when permission is not the problem.
ZQ_SETTINGS_API std::string PortPermissionAdvice(const std::string& portName);
// The same for a device path, with the user name to put in the advice.
ZQ_SETTINGS_API std::string DevicePermissionAdvice(const std::string& devicePath, const std::string& userName);

using UsbPortFinder = std::function<std::string()>;

// Start-up check.
enum class ConnectionError { None, CameraType, Speed, Port };

// The program whose texts are used: pixfetch's camera-type message has a
// single blank after "error.", the others two.
enum class SettingsProgram { Launcher, Fetch, Store };

// The message for a failed check ("" for None). Line breaks are '\n'.
ZQ_SETTINGS_API std::string ConnectionErrorMessage(ConnectionError e, SettingsProgram program);

ZQ_SETTINGS_API ConnectionError CheckCameraType(const ConnectionSettings& s, uint16_t* modelCode);
ZQ_SETTINGS_API ConnectionError CheckSpeed(const ConnectionSettings& s, uint16_t* speedCode);
// findUsb defaults to FindUsbSerialPort.
ZQ_SETTINGS_API ConnectionError CheckPort(const ConnectionSettings& s, uint16_t* portNumber, uint16_t* usbFlag,
                                          const UsbPortFinder& findUsb = {});

// Runs the three checks in order and stops at the first failure; *params is
// filled only on success.
ZQ_SETTINGS_API ConnectionError ResolveConnectionParams(const ConnectionSettings& s, ConnectionParams* params,
                                                        const UsbPortFinder& findUsb = {});

// The three selection lists of the camera-connection dialog and the
// launcher window, and the rules that tie them to the settings. A window
// fills its lists from the texts, selects the indexes, enables the speed
// list and the thumbnail check box as told, and reports the user's choices
// back; settings() is what SaveConnectionSettings writes when the window
// closes.
class ZQ_SETTINGS_API ConnectionForm {
public:
    // usbPort is what FindUsbSerialPort returned; empty leaves "USB" out.
    // systemPorts (SystemPortNames) come after COM1 to COM4 and before USB;
    // a Port setting among them is selected as itself, one that is in no
    // list shows COM1 and is kept as it is.
    ConnectionForm(const ConnectionSettings& s, const std::string& usbPort,
                   const std::vector<std::string>& systemPorts = {});

    const std::vector<std::string>& cameraTypes() const { return typeNames_; }
    const std::vector<std::string>& speeds() const { return speeds_; }
    const std::vector<std::string>& ports() const { return ports_; }
    int cameraTypeIndex() const { return typeIndex_; }
    int speedIndex() const { return speedIndex_; }
    int portIndex() const { return portIndex_; }
    bool speedEnabled() const { return speedEnabled_; }
    bool thumbnailEnabled() const { return thumbEnabled_; }
    bool thumbnailChecked() const { return settings_.ThumbUpload; }
    const ConnectionSettings& settings() const { return settings_; }

    // The user's choice in a list. False when index names no entry (the
    // list has no current selection): the window shows "Error occurred in
    // internal memory." (launcher: "Internal error occurs.") and the
    // setting stays unchanged.
    bool SelectCameraType(int index);
    bool SelectSpeed(int index);
    bool SelectPort(int index);
    void ToggleThumbnail();

private:
    std::vector<CameraTypeEntry> types_;
    std::vector<std::string> typeNames_;
    std::vector<std::string> speeds_;
    std::vector<std::string> ports_;
    int typeIndex_ = 0;
    int speedIndex_ = 0;
    int portIndex_ = 0;
    bool speedEnabled_ = true;
    bool thumbEnabled_ = false;
    ConnectionSettings settings_;
};

}  // namespace zq::settings
