#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "camjob/binding.h"
#include "camjob/images.h"
#include "platform/library.h"
#include "settings/connection.h"
#include "zmxcli/cli.h"

namespace {

volatile std::sig_atomic_t g_cancel = 0;
volatile std::sig_atomic_t g_opening = 0;

// The first Ctrl-C cancels the transfer in progress through the progress
// callback, so the camera is told and no partial file is left; a second one
// ends the program at once. A terminal that closes (SIGHUP), a kill
// (SIGTERM) and a reader of the output that went away (SIGPIPE) are
// treated the same way, so the camera is never left mid-transfer.
void OnInterrupt(int sig) {
    if (g_opening) {
        static const char kText[] = "\nzmx: cancelled\n";
        if (write(STDERR_FILENO, kText, sizeof kText - 1) < 0) {}
        _exit(130);
    }
    g_cancel = 1;
    if (sig != SIGPIPE) std::signal(sig, SIG_DFL);
}

void CatchSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(sig, &sa, nullptr);
}

bool BindServer(zq::zmxcli::ServerControl* control, std::string* error) {
    // Loaded again by name for the two calls outside the ordinal table; the
    // loader hands back the copy already in the process when there is one.
    static void* library = nullptr;
    if (!library) library = zq::platform::OpenLibrary(zq::platform::ProgramFolder() + "/libzmxshare.so", error);
    if (!library) return false;
    control->status = reinterpret_cast<decltype(control->status)>(
        zq::platform::LibrarySymbol(library, "ZmxShareServerStatus"));
    control->stop =
        reinterpret_cast<decltype(control->stop)>(zq::platform::LibrarySymbol(library, "ZmxShareStopServer"));
    if (control->status && control->stop) return true;
    *error = "libzmxshare.so has no ZmxShareServerStatus or ZmxShareStopServer";
    return false;
}

size_t TerminalWidth() {
    const char* columns = std::getenv("COLUMNS");
    if (columns) {
        const long n = std::strtol(columns, nullptr, 10);
        if (n >= 40 && n <= 1000) return static_cast<size_t>(n);
    }
    return 80;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zq::zmxcli;
    std::vector<std::string> args(argv + 1, argv + argc);

    CatchSignals();

    zq::camjob::ZmxLibrary library;
    CliEnv env;
    env.out = &std::cout;
    env.err = &std::cerr;
    env.progressBar = isatty(STDERR_FILENO) == 1;
    env.connectingLine = env.progressBar;
    env.terminalWidth = TerminalWidth();
    env.cancel = &g_cancel;
    env.opening = &g_opening;
    env.settingsPath = [] { return zq::settings::GetSettingsPath(); };
    env.bindZmx = [&library](bool direct, ZmxApi* api, std::string* error) {
        const std::string file = zq::platform::ProgramFolder() + (direct ? "/libzmxcmd.so" : "/libzmxshare.so");
        if (!library.Load(file, error)) return false;
        *api = library.api();
        return true;
    };
    env.bindServer = BindServer;
    env.bindImages = [](ImageLibrary* lib, std::string* error) { return zq::camjob::LoadImageLibrary(lib, error); };
    return RunZmx(args, env);
}
