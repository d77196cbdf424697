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

// The first Ctrl-C cancels the transfer in progress through the progress
// callback, so the camera is told and no partial file is left; a second one
// ends the program at once.
void OnInterrupt(int) {
    g_cancel = 1;
    std::signal(SIGINT, SIG_DFL);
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

    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);

    zq::camjob::ZmxLibrary library;
    CliEnv env;
    env.out = &std::cout;
    env.err = &std::cerr;
    env.progressBar = isatty(STDERR_FILENO) == 1;
    env.terminalWidth = TerminalWidth();
    env.cancel = &g_cancel;
    env.settingsPath = [] { return zq::settings::GetSettingsPath(); };
    env.bindZmx = [&library](bool direct, ZmxApi* api, std::string* error) {
        const std::string file = zq::platform::ProgramFolder() + (direct ? "/libzmxcmd.so" : "/libzmxshare.so");
        if (!library.Load(file, error)) return false;
        *api = library.api();
        return true;
    };
    env.bindImages = [](ImageLibrary* lib, std::string* error) { return zq::camjob::LoadImageLibrary(lib, error); };
    return RunZmx(args, env);
}
