#include <signal.h>

#include <cstdio>
#include <cstdlib>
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
    "where <runtime> is $XDG_RUNTIME_DIR/zq, or a private folder of the user's\n"
    "when that variable is unset. The socket answering is the sign that the\n"
    "server is ready.\n"
    "\n"
    "A program that leaves a progress report unanswered for 60 s (stopped,\n"
    "frozen) has its transfer cancelled, so the others can use the camera.\n"
    "\n"
    "Testing: ZQ_ZMXHOST_BACKEND=<library> serves the camera through that\n"
    "library's Zmx ordinal table instead of libzmxcmd.so;\n"
    "ZQ_ZMXHOST_CALLBACK_LIMIT_MS=<ms> shortens the 60 s above.\n"
    "\n"
    "Only one server runs per user and runtime folder: one started while\n"
    "another runs ends with status 0 as soon as the other answers.\n"
    "\n"
    "Exit status: -1 (255) when it cannot start.\n";

// Another process holds the server's lock. It may be a server that answers
// (then this one steps aside: true), or one on its way out, which stops
// answering before its lock goes with its process (then this one takes the
// lock once it is free: false with *lock). Gives up after the start limit
// with *error set.
bool AnotherServerAnswers(const std::string& path, int* lock, std::string* error) {
    for (uint32_t waited = 0; waited < zq::ipc::kStartLimitMs; waited += 20) {
        int fd = zq::platform::IpcConnect(path);
        if (fd >= 0) {
            zq::platform::IpcClose(fd);
            return true;
        }
        bool held = false;
        if (zq::platform::IpcTryLock(zq::ipc::ServerLockPath(path), lock, &held)) return false;
        if (!held) {
            *error = zq::platform::IpcLastErrorText();
            return false;
        }
        zq::platform::SleepMs(20);
    }
    *error = "another server holds the lock but does not answer";
    return false;
}

uint32_t CallbackLimitMs() {
    const char* text = std::getenv("ZQ_ZMXHOST_CALLBACK_LIMIT_MS");
    if (text == nullptr || *text == 0) return zq::host::kCallbackAnswerLimitMs;
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    if (*end != 0 || value == 0 || value > zq::host::kCallbackAnswerLimitMs) return zq::host::kCallbackAnswerLimitMs;
    return uint32_t(value);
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

    std::string path;
    if (!zq::ipc::ServerSocketPath(&path, &error)) {
        return Fail(error);
    }
    // One server per user and runtime folder: two would fight over the
    // camera's port. One started while another runs (two programs starting a
    // server at the same moment) steps aside once the other answers.
    int lock = -1;
    bool held = false;
    if (!zq::platform::IpcTryLock(zq::ipc::ServerLockPath(path), &lock, &held)) {
        if (!held) return Fail(zq::platform::IpcLastErrorText());
        error.clear();
        if (AnotherServerAnswers(path, &lock, &error)) return 0;
        if (!error.empty()) return Fail(error);
    }

    zq::host::Backend backend;
    int listenFd = -1;
    if (!zq::host::LoadBackend(&backend, &error)) {
        return Fail(error);
    }
    if ((listenFd = zq::platform::IpcListen(path)) < 0) {
        return Fail(zq::platform::IpcLastErrorText());
    }
    // The socket accepting connections is the sign that the server is ready:
    // it lives in the user's private runtime folder, where nobody else can
    // put a name first.

    zq::host::Server server(backend, CallbackLimitMs());
    server.SetRuntimeFolder(runtime);
    return server.Run(listenFd);
}
