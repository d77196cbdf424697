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

struct CliEnv {
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
    // Draw a progress bar (stderr is a terminal) this many columns wide.
    bool progressBar = false;
    size_t terminalWidth = 80;
    // Binds the Zmx interface: direct (libzmxcmd.so, in this process) or
    // through the camera server (libzmxshare.so). False and a message.
    std::function<bool(bool direct, ZmxApi* api, std::string* error)> bindZmx;
    // Binds the image library (storing, thumbnails, packaging).
    std::function<bool(ImageLibrary* lib, std::string* error)> bindImages;
    // Where "dcctrl.dat" is read when --settings is not given.
    std::function<std::string()> settingsPath;
    // Set (by a SIGINT handler) to cancel the run.
    volatile std::sig_atomic_t* cancel = nullptr;
    // Seconds, monotonic (tests pass a fixed clock).
    std::function<double()> clock;
};

// Runs one command line (without the program name) and returns its exit code.
int RunZmx(const std::vector<std::string>& args, CliEnv& env);

}  // namespace zq::zmxcli
