#pragma once

#include <csignal>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "camjob/binding.h"
#include "camjob/images.h"

// The zmx command-line client: argument handling and every command, apart
// from the process set-up that main.cpp does (signals, terminal, loading
// the libraries).
namespace zq::zmxcli {

using camjob::ImageLibrary;
using camjob::ZmxApi;

// Exit codes.
enum ExitCode : int {
    kExitOk = 0,
    kExitCamera = 1,     // the camera or the link failed
    kExitUsage = 2,      // bad command line or settings
    kExitSomeFiles = 3,  // some of the files failed, the others were done
    kExitCancelled = 130,
};

// The camera server's own controls in libzmxshare.so (not part of the Zmx
// interface, so bound by name): its state as "name=value" lines, and ending
// it. Both answer 0xFFFF when no server runs.
struct ServerControl {
    uint32_t (*status)(char* text, uint32_t size) = nullptr;
    uint32_t (*stop)(int force, char* text, uint32_t size) = nullptr;
};

struct CliEnv {
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
    // Draw a progress bar (stderr is a terminal) this many columns wide.
    bool progressBar = false;
    size_t terminalWidth = 80;
    // Binds the Zmx interface: direct (libzmxcmd.so, in this process) or
    // through the camera server (libzmxshare.so). False and a message.
    std::function<bool(bool direct, ZmxApi* api, std::string* error)> bindZmx;
    // Binds the server controls; false and a message.
    std::function<bool(ServerControl* control, std::string* error)> bindServer;
    // Binds the image library (storing, thumbnails, packaging).
    std::function<bool(ImageLibrary* lib, std::string* error)> bindImages;
    // Where "dcctrl.dat" is read when --settings is not given.
    std::function<std::string()> settingsPath;
    // Print "connecting to ..." before the open (stderr is a terminal).
    bool connectingLine = false;
    // Set (by the handler of SIGINT, SIGTERM, SIGHUP and SIGPIPE) to cancel the run.
    volatile std::sig_atomic_t* cancel = nullptr;
    // Set while the camera session is being opened: an open has no progress
    // callback to hear a cancel, so the handler ends the process instead
    // (the server and the system let go of the port with it).
    volatile std::sig_atomic_t* opening = nullptr;
    // Seconds, monotonic (tests pass a fixed clock).
    std::function<double()> clock;
};

// Runs one command line (without the program name) and returns its exit code.
int RunZmx(const std::vector<std::string>& args, CliEnv& env);

}  // namespace zq::zmxcli
