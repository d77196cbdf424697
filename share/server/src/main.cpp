#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "backend.h"
#include "platform/clock.h"
#include "platform/ipc.h"
#include "platform/runtime.h"
#include "server.h"
#include "zqipc.h"

namespace {

constexpr int kStartFailed = -1;

const char kUsage[] =
    "Usage: zmxhost\n"
    "\n"
    "Shares one camera connection between the programs of the suite. It is\n"
    "started by the first program that needs the camera and keeps running in\n"
    "the background; it takes no arguments and shows no window.\n"
    "\n"
    "Requests arrive on the socket <runtime>/ipc/ZQIPC_WindowClass.ZQIPCServer,\n"
    "where <runtime> is $XDG_RUNTIME_DIR/zq or /tmp/zq-<uid>.\n"
    "\n"
    "Testing: ZQ_ZMXHOST_BACKEND=<library> serves the camera through that\n"
    "library's Zmx ordinal table instead of libzmxcmd.so.\n"
    "\n"
    "Only one server runs per user and runtime folder: one started while\n"
    "another runs ends with status 0 as soon as the other answers.\n"
    "\n"
    "Exit status: -1 (255) when it cannot start.\n";

// True once the server that holds the lock answers on the socket.
bool WaitForRunningServer(const std::string& path) {
    for (uint32_t waited = 0; waited < zq::ipc::kStartLimitMs; waited += 20) {
        int fd = zq::platform::IpcConnect(path);
        if (fd >= 0) {
            zq::platform::IpcClose(fd);
            return true;
        }
        zq::platform::SleepMs(20);
    }
    return false;
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "zmxhost: %s\n", what.c_str());
    return kStartFailed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        std::fputs(kUsage, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    signal(SIGPIPE, SIG_IGN);

    std::string runtime;
    std::string error;
    if (!zq::platform::RuntimeDir(&runtime, &error)) return Fail(error);
    zq::platform::IpcSignal* ready = zq::platform::IpcSignalOpen(zq::ipc::kReadyEvent, runtime);
    if (ready == nullptr) return Fail(zq::platform::IpcLastErrorText());

    std::string path;
    if (!zq::ipc::ServerSocketPath(&path, &error)) {
        zq::platform::IpcSignalClose(ready);
        return Fail(error);
    }
    // One server per user and runtime folder: two would fight over the
    // camera's port. One started while another runs (two programs starting a
    // server at the same moment) steps aside once the other answers.
    int lock = -1;
    bool held = false;
    if (!zq::platform::IpcTryLock(zq::ipc::ServerLockPath(path), &lock, &held)) {
        zq::platform::IpcSignalClose(ready);
        if (!held) return Fail(zq::platform::IpcLastErrorText());
        return WaitForRunningServer(path) ? 0 : Fail("another server holds the lock but does not answer");
    }

    zq::host::Backend backend;
    int listenFd = -1;
    if (!zq::host::LoadBackend(&backend, &error)) {
        zq::platform::IpcSignalClose(ready);
        return Fail(error);
    }
    if ((listenFd = zq::platform::IpcListen(path)) < 0) {
        zq::platform::IpcSignalClose(ready);
        return Fail(zq::platform::IpcLastErrorText());
    }
    // Clients that wait have the signal open already; removing its name keeps
    // the system's semaphore folder from filling up with one per runtime
    // folder, and a later start simply makes a new one.
    zq::platform::IpcSignalPost(ready);
    zq::platform::IpcSignalRemove(ready);
    zq::platform::IpcSignalClose(ready);

    zq::host::Server server(backend);
    return server.Run(listenFd);
}
