/*
 * Finds a camera by probing the system's serial ports. It binds the camera library and lists the
 * ports, narrowed by --port to those whose COM name or device matches. Ports are ordered by
 * likelihood and tried in turn at 115200 bps; on one specific result code, a port is tried again
 * at 9600 bps. A port without a registered COM name gets one for the attempt, and a newly made
 * name is removed again if nothing answers. The first port that answers is reported and, with
 * --save, written into the connection settings, which ends the search.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "camjob/session.h"
#include "context.h"
#include "platform/runtime.h"
#include "settings/connection.h"

namespace zq::zmxcli {
namespace {

constexpr uint16_t kAnyModelCode = 8;  // the open identifies the camera whatever type it is asked for
constexpr uint16_t kSpeedCode115200 = 7;
constexpr uint16_t kSpeedCode9600 = 2;

// Opens a session on the port at the speed and closes it again; the
// camera's model name, or empty when no camera answered.
std::string TryPort(Ctx& c, uint16_t portNumber, uint16_t speedCode, uint32_t* result) {
    camjob::CameraSession session(c.api);
    camjob::ConnectionRequest request;
    request.typeCode = kAnyModelCode;
    request.portNumber = portNumber;
    request.speedCode = speedCode;
    // The optional c.env.opening flag is raised only around the blocking open and cleared right
    // after, whatever the outcome.
    if (c.env.opening) *c.env.opening = 1;
    const camjob::OpenOutcome o = session.Open(request, camjob::OpenChecks::State);
    if (c.env.opening) *c.env.opening = 0;
    *result = o.result;
    // *result was set even on failure, so the caller can tell which failure stopped the open.
    if (!o.ok()) return {};
    const std::string model = session.model().name();
    session.Close();
    return model;
}

}  // namespace

int CmdDetect(Ctx& c) {
    // --settings only names the file that --save writes, so giving it alone is a usage error.
    if (c.p.has("settings") && !c.p.has("save")) return Usage(c, "--settings goes with --save");
    std::string error;
    // If binding fails, no port can be tried, so the command ends here.
    if (!c.env.bindZmx(c.p.has("direct"), &c.api, &error)) {
        c.err() << "zmx: " << error << "\n";
        return kExitCamera;
    }
    std::vector<settings::SystemPort> ports = settings::ListSystemPorts();
    if (c.p.has("port")) {
        std::vector<settings::SystemPort> chosen;
        for (const settings::SystemPort& p : ports)
            if (p.comName == c.p.get("port") || p.device == c.p.get("port")) chosen.push_back(p);
        ports = chosen;
    }
    // Likeliest first: the camera's own link, entries made for a device,
    // USB adapters; the legacy serial ports, which make a silent port wait
    // out every attempt, last.
    auto rank = [](const settings::SystemPort& p) {
        if (p.cameraLink) return 0;
        if (p.kind != "serial") return p.registered ? 1 : 2;
        return 3;
    };
    // stable_sort keeps the system's listing order within each rank.
    std::stable_sort(ports.begin(), ports.end(),
                     [&rank](const settings::SystemPort& a, const settings::SystemPort& b) { return rank(a) < rank(b); });
    for (const settings::SystemPort& p : ports) {
        if (c.cancelled()) break;
        std::string com = p.comName;
        bool entered = false;
        // entered reports whether a COM name was newly made for this device, so it can be
        // unregistered if no camera answers. Devices that get no name are skipped.
        if (!p.registered) {
            std::string why;
            com = settings::ComNameForDevice(p.device, &why, &entered);
            if (com.empty()) continue;
        }
        // The port number is the digits after the three-letter prefix; for example, "COM12" gives
        // 12.
        const uint16_t number = static_cast<uint16_t>(std::stoi(com.substr(3)));
        if (c.env.connectingLine) c.err() << "trying " << com << " (" << p.device << ") ...\n" << std::flush;
        uint32_t result = 0;
        uint16_t speedCode = kSpeedCode115200;
        std::string model = TryPort(c, number, speedCode, &result);
        // Only a first failure with this result code leads to a second try at 9600 bps. Any other
        // failure moves on to the next port.
        if (model.empty() && Code(result) == 0xFF9A) {
            speedCode = kSpeedCode9600;
            model = TryPort(c, number, speedCode, &result);
        }
        if (model.empty()) {
            if (entered) zq::platform::UnregisterComPort(number);
            continue;
        }
        // The reported and saved baud rate follows the speed code that actually answered.
        const uint32_t baud = settings::BaudForSpeedCode(speedCode);
        c.out() << model << " on " << com << " (" << p.device << ") at " << baud << " bps\n";
        if (c.p.has("save")) {
            const std::string path = c.p.has("settings") ? c.p.get("settings") : c.env.settingsPath();
            // Existing settings are loaded first, so only the type, port and speed change.
            settings::ConnectionSettings s = settings::LoadConnectionSettings(path);
            s.DcType = model;
            s.Port = com;
            s.Speed = std::to_string(baud);
            if (!settings::SaveConnectionSettings(path, s, false)) {
                c.err() << "zmx: " << settings::SettingsNotSavedMessage(path) << "\n";
                return kExitCamera;
            }
            c.out() << "saved in " << path << "\n";
        }
        return kExitOk;
    }
    if (c.cancelled()) {
        c.err() << "zmx: cancelled\n";
        return kExitCancelled;
    }
    // Reached when no port answered, or when --port matched none, in which case the count shown is
    // 0.
    c.err() << "zmx: no camera found on " << ports.size() << " ports ('zmx ports' lists them)\n";
    return kExitCamera;
}

}  // namespace zq::zmxcli
