/*
 * Lists the serial ports the system reports, one per line. Each line has padded columns for the
 * COM name and the device, then the port's kind. Notes follow for a USB id, the camera's link, a
 * holding program and a COM name not yet registered.
 */
#include <string>

#include "context.h"
#include "settings/connection.h"

namespace zq::zmxcli {

int CmdPorts(Ctx& c) {
    const std::vector<settings::SystemPort> ports = settings::ListSystemPorts();
    if (ports.empty()) {
        c.out() << "no ports found\n";
        return kExitOk;
    }
    for (const settings::SystemPort& p : ports) {
        std::string com = p.comName;
        // Pads to at least 8 columns and always leaves two spaces: "COM3" becomes 8 wide, a
        // 9-character name 11 wide; the device column works the same way with 16.
        com.resize(std::max<size_t>(com.size() + 2, 8), ' ');
        std::string device = p.device;
        device.resize(std::max<size_t>(device.size() + 2, 16), ' ');
        c.out() << com << device << p.kind;
        if (!p.usbId.empty()) c.out() << " " << p.usbId;
        if (p.cameraLink) c.out() << ", the camera's USB link";
        if (p.held) c.out() << ", held by a running program";
        if (!p.registered) c.out() << " (gets " << p.comName << " on first use)";
        c.out() << "\n";
    }
    return kExitOk;
}

}  // namespace zq::zmxcli
