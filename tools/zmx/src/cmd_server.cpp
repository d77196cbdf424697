/*
 * Asks the camera server for its state or tells it to stop, through a ServerControl that the
 * environment binds. The server answers with key=value lines that StateLines splits into a map.
 * PrintState shows them, with '?' for any missing key. A failed stop is told apart by its result
 * code and by how long the request took.
 */
#include <chrono>
#include <map>
#include <sstream>
#include <string>

#include "camjob/results.h"
#include "context.h"
#include "settings/connection.h"
#include "zmxshare.h"

namespace zq::zmxcli {
namespace {

// The status answer when no server is there; it is compared only in the status path.
constexpr uint32_t kNoServer = 0xFFFF;
// The library waits 5 s for an answer; an absent server answers at once.
constexpr double kBusyAfterSeconds = 4.0;

// Lines without '=' are ignored, only the first '=' splits ("a=b=c" gives key a, value "b=c"), and
// a later line with the same key replaces the earlier one.
std::map<std::string, std::string> StateLines(const char* text) {
    std::map<std::string, std::string> state;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) state[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return state;
}

// Takes the model as the text the server sent; a value not listed shows as, for example, "type 9".
std::string ModelName(const std::string& typeByte) {
    if (typeByte == "3") return "ZM-1";
    if (typeByte == "4") return "ZM-2";
    if (typeByte == "5") return "ZM-50";
    if (typeByte == "7") return "ZM-70";
    return "type " + typeByte;
}

void PrintState(Ctx& c, const std::map<std::string, std::string>& s) {
    auto get = [&s](const char* key) {
        auto it = s.find(key);
        return it == s.end() ? std::string("?") : it->second;
    };
    c.out() << "server:    running (pid " << get("pid") << ")\n"
            << "runtime:   " << get("runtime") << "\n";
    if (get("camera") == "open") {
        // speedCode stays -1 when the speed is missing ("?") or not a number, and is then handed
        // to BaudForSpeedCode as it is.
        int speedCode = -1;
        try {
            speedCode = std::stoi(get("speed"));
        } catch (...) {
        }
        c.out() << "camera:    open on COM" << get("port") << ", " << settings::BaudForSpeedCode(speedCode)
                << " bps, " << ModelName(get("model")) << " (" << get("opens") << " opens)\n";
    } else {
        c.out() << "camera:    closed\n";
    }
    c.out() << "programs:  " << get("programs") << " connected\n";
}

}  // namespace

int CmdServer(Ctx& c) {
    const std::string& what = c.p.args[0];
    if (what != "status" && what != "stop") return Usage(c, "give status or stop");
    // Both argument checks come before the server is bound, so a wrong combination never reaches
    // it.
    if (c.p.has("force") && what != "stop") return Usage(c, "--force goes with stop");
    ServerControl control;
    std::string error;
    // A missing binder counts as a failure just like a failed bind, and error is printed as it
    // stands.
    if (!c.env.bindServer || !c.env.bindServer(&control, &error)) {
        c.err() << "zmx: " << error << "\n";
        return kExitCamera;
    }
    // Status and stop both write the server's state text into this buffer; it starts zero-filled.
    char text[2048] = {};
    if (what == "status") {
        if (control.status(text, sizeof text) == kNoServer) {
            c.out() << "no server running\n";
            return kExitOk;
        }
        PrintState(c, StateLines(text));
        return kExitOk;
    }
    // The request is timed because a failing stop looks alike whether no server answered or a busy
    // one let the wait run out.
    const auto asked = std::chrono::steady_clock::now();
    // 1 asks for a forced stop, 0 for an ordinary one.
    const uint32_t r = control.stop(c.p.has("force") ? 1 : 0, text, sizeof text);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    if (r == 0) {
        c.out() << "server stopped\n";
        return kExitOk;
    }
    if (r == ZMXSHARE_STOP_REFUSED) {
        // A refusal carries the server's state, which is shown so the user sees how many programs
        // are connected.
        const auto state = StateLines(text);
        c.err() << "zmx: the server has the camera open for other programs; quit them, or stop it with "
                   "'zmx server stop --force'\n";
        PrintState(c, state);
        return kExitCamera;
    }
    // No server refuses the connection at once; one that is inside a long
    // camera request lets the wait run out.
    if (waited >= kBusyAfterSeconds) {
        c.err() << "zmx: the server did not answer: it is inside a camera request for a program; "
                   "'zmx server stop --force' ends it\n";
        return kExitCamera;
    }
    // A failure faster than kBusyAfterSeconds is taken as no server at all, which is not an error.
    c.out() << "no server running\n";
    return kExitOk;
}

}  // namespace zq::zmxcli
