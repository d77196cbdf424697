#pragma once

#include <string>
#include <utility>
#include <vector>

// Running the real programs for the end-to-end tests: a private runtime
// folder per test, camsim on a pseudo-terminal, zmx as a child process with
// its output captured, and the zmxhost that the run started stopped again.
namespace harness {

struct Result {
    int code = -1;  // exit status, 128 + signal, or -1 when it had to be killed
    std::string out;
    std::string err;
};

class Runtime {
public:
    // A fresh XDG_RUNTIME_DIR (mode 0700) set for this process and every
    // program it starts, and, with shortPauses, ZQ_TEST_PAUSE_DIVISOR for
    // the camera pauses (a measurement keeps them whole).
    explicit Runtime(const std::string& tag, bool shortPauses = true);
    ~Runtime();
    const std::string& dir() const { return dir_; }
    // A scratch folder inside the runtime folder's parent, removed with it.
    std::string Scratch(const std::string& name) const;

private:
    std::string base_;
    std::string dir_;
};

// The zmxhost processes whose runtime folder is `runtimeDir`.
std::vector<int> ServerPids(const std::string& runtimeDir);
void StopServers(const std::string& runtimeDir);

class Camsim {
public:
    // Starts camsim with the arguments and waits until it reports its port.
    bool Start(const std::vector<std::string>& args, std::string* error);
    ~Camsim();
    void Stop();
    const std::string& com() const { return com_; }
    const std::string& device() const { return device_; }
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    std::string com_;
    std::string device_;
    std::string log_;
};

// A program started with its output going into files.
class Child {
public:
    bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& scratch);
    // Waits up to timeoutMs; kills the child when it runs longer.
    Result Wait(int timeoutMs);
    void Signal(int sig);
    // What it has written to its standard output and error so far.
    std::string OutputSoFar() const;
    std::string ErrorsSoFar() const;
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    std::string outPath_;
    std::string errPath_;
};

std::string Bin(const std::string& program);
Result Run(const std::string& program, const std::vector<std::string>& args, const std::string& scratch,
           int timeoutMs = 120000);

// Runs the program with its standard output and error on a pseudo-terminal
// `columns` wide, as a user sees it: out holds both, as the terminal got them.
Result RunOnTerminal(const std::string& program, const std::vector<std::string>& args, int timeoutMs = 120000,
                     int columns = 100);

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);
std::vector<std::string> FileNames(const std::string& dir);

}  // namespace harness
