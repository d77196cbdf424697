// Status and stop of the server for the command-line tool. These talk to a
// running server only; they never start one.

#include <cstring>
#include <string>

#include "platform/ipc.h"
#include "zmxshare.h"
#include "zqipc.h"

namespace zq::share {
namespace {

using namespace zq::ipc;
namespace pf = zq::platform;

// Reply budgets in milliseconds: a status query, a forced stop before falling back to termination,
// and the wait for the server to close the connection.
constexpr uint32_t kStatusWaitMs = 5000;
constexpr uint32_t kStopWaitMs = 2000;
constexpr uint32_t kEndWaitMs = 5000;

// Connects only to an already running server. A server whose peer uid differs from this process's
// uid is rejected and its connection closed. The peer's pid is returned for a forced stop.
int ConnectToRunningServer(int* pid) {
    std::string path;
    if (!ServerSocketPath(&path, nullptr)) return -1;
    int fd = pf::IpcConnect(path);
    if (fd < 0) return -1;
    uint32_t uid = 0;
    if (!pf::IpcPeerCredentials(fd, pid, &uid) || uid != pf::IpcOwnUid()) {
        pf::IpcClose(fd);
        return -1;
    }
    return fd;
}

// Does nothing for a null buffer or zero size; otherwise it truncates and always terminates. For
// example, size 4 and "running" give "run".
void CopyOut(const std::string& from, char* text, uint32_t size) {
    if (text == nullptr || size == 0) return;
    size_t n = std::min<size_t>(from.size(), size - 1);
    std::memcpy(text, from.data(), n);
    text[n] = '\0';
}

// Sends command and waits for the answer; false when none came in time.
bool Ask(int fd, uint32_t command, uint32_t waitMs, uint32_t* answer, std::string* text) {
    // A control message carrying only the command; the reply's handle field carries the answer.
    WireMessage m{kControlMessage, command, 0, {}};
    if (!pf::IpcSend(fd, &m, sizeof m, nullptr, 0)) return false;
    pf::IpcWaitItem item;
    item.fd = fd;
    item.readable = true;
    // A timeout, a wait error or an item that is not ready all count as no answer.
    if (pf::IpcWait(&item, 1, waitMs) <= 0 || !item.ready) return false;
    WireMessage reply{};
    size_t size = 0;
    int fds[pf::kIpcMaxFds];
    size_t count = 0;
    if (pf::IpcReceive(fd, &reply, sizeof reply, &size, fds, pf::kIpcMaxFds, &count) != pf::IpcReceiveResult::Message) {
        return false;
    }
    // A valid reply must be exactly one message of control kind carrying exactly one descriptor,
    // the mapping that holds the state text.
    bool ok = size == sizeof reply && reply.kind == kControlMessage && count == 1;
    // Closes every descriptor that will not be used: all of them on a bad reply, and all but the
    // first on a good one.
    for (size_t i = ok ? 1 : 0; i < count; ++i) pf::IpcClose(fds[i]);
    // The answer is stored only after the text has been read, so a failure leaves the caller's
    // answer untouched.
    if (!ok || !MappingToText(fds[0], text)) return false;
    *answer = reply.handle;
    return true;
}

// True only when the server closes its end within waitMs, which is how a stop is confirmed.
bool WaitForHangup(int fd, uint32_t waitMs) {
    pf::IpcWaitItem item;
    item.fd = fd;
    item.hangup = true;
    return pf::IpcWait(&item, 1, waitMs) > 0 && item.closed;
}

}  // namespace
}  // namespace zq::share

extern "C" {

uint32_t ZmxShareServerStatus(char* text, uint32_t size) {
    using namespace zq::share;
    // Cleared first, so every failure path leaves an empty string.
    CopyOut("", text, size);
    int pid = 0;
    int fd = ConnectToRunningServer(&pid);
    if (fd < 0) return zq::ipc::kResultNoServer;
    uint32_t answer = 0;
    std::string state;
    bool answered = Ask(fd, zq::ipc::kControlStatus, kStatusWaitMs, &answer, &state);
    // The connection is closed before the result is checked, so it is released on both paths.
    zq::platform::IpcClose(fd);
    if (!answered) return zq::ipc::kResultNoServer;
    CopyOut(state, text, size);
    return 0;
}

uint32_t ZmxShareStopServer(int force, char* text, uint32_t size) {
    using namespace zq::share;
    CopyOut("", text, size);
    int pid = 0;
    int fd = ConnectToRunningServer(&pid);
    if (fd < 0) return zq::ipc::kResultNoServer;
    uint32_t answer = 0;
    std::string state;
    uint32_t command = force ? zq::ipc::kControlStopForce : zq::ipc::kControlStop;
    // A forced stop waits less for an answer, because termination by pid follows if none comes.
    bool answered = Ask(fd, command, force ? kStopWaitMs : kStatusWaitMs, &answer, &state);
    // Whatever state text arrived is copied even when the stop fails; with no answer it stays
    // empty.
    CopyOut(state, text, size);
    uint32_t result = zq::ipc::kResultNoServer;
    // A refusal returns at once, without waiting for a hangup.
    if (answered && answer == zq::ipc::kControlRefused) {
        result = ZMXSHARE_STOP_REFUSED;
    } else if (answered || (force && zq::platform::IpcTerminate(pid))) {
        // A server busy with a long camera request cannot answer; forced, it
        // is terminated, and the port is freed with the process.
        result = WaitForHangup(fd, kEndWaitMs) ? 0 : zq::ipc::kResultNoServer;
    }
    // Closed only after the hangup wait, because that wait watches this connection.
    zq::platform::IpcClose(fd);
    return result;
}

}  // extern "C"
