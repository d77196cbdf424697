/*
 * Runs programs for end-to-end tests and collects their exit codes and output into Result values.
 * Each program gets standard input from /dev/null, and its output goes to files or, in
 * RunOnTerminal, to a pseudo-terminal. Runtime gives a test its own temporary base folder and
 * points XDG_RUNTIME_DIR and XDG_CONFIG_HOME into it. Its destructor stops zmxhost servers whose
 * environment names that runtime folder, then deletes the folder. Camsim starts the camsim program
 * and waits for its ready file, while Child and Run wrap one program each. A file-wide counter
 * keeps the file and folder names generated within one process distinct.
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace harness {
namespace fs = std::filesystem;

namespace {

// Incremented by Runtime, Camsim::Start and Child::Start, so two objects in one process never
// share a folder or file name.
int g_serial = 0;

// Standard input from /dev/null, output to outPath opened with outFlags,
// errors to errPath or, when it is empty, with the output.
int Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& outPath,
          int outFlags, const std::string& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Spawned programs get mode 0600 when outFlags creates the file; for a terminal path the flags
    // open the existing device instead.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), outFlags, 0600);
    // With no error path, descriptor 2 duplicates descriptor 1, so both streams land in the same
    // file or terminal.
    if (errPath.empty())
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // argv points into program and args, so those strings must live until posix_spawn returns;
    // argv[0] is the full program path.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The child inherits the current environment, which is how the setenv calls of Runtime reach
    // every spawned program.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int SpawnWithFiles(const std::string& program, const std::vector<std::string>& args, const std::string& outPath,
                   const std::string& errPath) {
    return Spawn(program, args, outPath, O_WRONLY | O_CREAT | O_TRUNC, errPath);
}

// Polls every 10 ms until the child is reaped or the deadline passes; a timeout of 0 gives a
// single check. A normal exit yields its status, and a signal yields 128 plus its number, so
// SIGKILL gives 137. On timeout or waitpid failure it returns false and leaves *code untouched.
bool WaitPid(int pid, int timeoutMs, int* code) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            *code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }
        if (r < 0) return false;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

std::string Bin(const std::string& program) {
    return std::string(ZQ_BIN_DIR) + "/" + program;
}

// A file that cannot be opened yields an empty string, which the polling loops treat as not
// written yet.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

// A folder that cannot be opened gives an empty list; names are sorted so tests can compare them
// directly.
std::vector<std::string> FileNames(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The base name joins pid, serial and tag, so a rerun with the same tag clears only its own
// leftovers. The run folder is set to owner-only access.
Runtime::Runtime(const std::string& tag, bool shortPauses) {
    base_ = (fs::temp_directory_path() /
             ("zmx-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++g_serial) + "-" + tag))
                .string();
    fs::remove_all(base_);
    fs::create_directories(base_);
    dir_ = base_ + "/run";
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
    // These setenv calls change the whole process and are not undone by the destructor, so they
    // persist until the next Runtime.
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    if (shortPauses)
        setenv("ZQ_TEST_PAUSE_DIVISOR", "20", 1);
    else
        unsetenv("ZQ_TEST_PAUSE_DIVISOR");
    // No settings file of the build folder may leak into a test.
    setenv("XDG_CONFIG_HOME", (base_ + "/config").c_str(), 1);
}

// Servers are stopped before the folder is removed; otherwise they could keep running against a
// deleted runtime folder.
Runtime::~Runtime() {
    StopServers(dir_);
    std::error_code ec;
    fs::remove_all(base_, ec);
}

std::string Runtime::Scratch(const std::string& name) const {
    const std::string p = base_ + "/" + name;
    fs::create_directories(p);
    return p;
}

// Scans /proc for processes whose executable link equals the canonical zmxhost path and whose
// environment holds exactly XDG_RUNTIME_DIR=runtimeDir.
std::vector<int> ServerPids(const std::string& runtimeDir) {
    std::vector<int> pids;
    std::error_code ec;
    const fs::path host = fs::canonical(Bin("zmxhost"), ec);
    const std::string wanted = "XDG_RUNTIME_DIR=" + runtimeDir;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        std::error_code ec2;
        if (fs::read_symlink(e.path() / "exe", ec2) != host) continue;
        const std::string env = ReadFile((e.path() / "environ").string());
        size_t at = 0;
        while (at < env.size()) {
            const size_t end = env.find('\0', at);
            // The whole entry must match, so a server using "/x/run2" is not taken for "/x/run".
            if (env.compare(at, (end == std::string::npos ? env.size() : end) - at, wanted) == 0) {
                pids.push_back(std::stoi(name));
                break;
            }
            if (end == std::string::npos) break;
            at = end + 1;
        }
    }
    return pids;
}

// Sends SIGTERM, waits up to 100 × 20 ms = 2 s for the servers to vanish, then sends SIGKILL to
// any that remain.
void StopServers(const std::string& runtimeDir) {
    for (int pid : ServerPids(runtimeDir)) kill(pid, SIGTERM);
    for (int i = 0; i < 100 && !ServerPids(runtimeDir).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int pid : ServerPids(runtimeDir)) kill(pid, SIGKILL);
}

bool Camsim::Start(const std::vector<std::string>& args, std::string* error) {
    const char* rt = std::getenv("XDG_RUNTIME_DIR");
    // The ready file goes in the parent of the runtime folder, which is the Runtime base, so the
    // Runtime destructor deletes it.
    const std::string base = rt ? fs::path(rt).parent_path().string() : fs::temp_directory_path().string();
    const std::string ready = base + "/camsim-ready-" + std::to_string(++g_serial);
    log_ = ready + ".log";
    std::vector<std::string> all = args;
    all.push_back("--ready-file");
    all.push_back(ready);
    pid_ = SpawnWithFiles(Bin("camsim"), all, log_ + ".out", log_);
    if (pid_ < 0) {
        *error = "cannot start camsim";
        return false;
    }
    // Up to 1000 rounds of 10 ms, about 10 s. Only a trailing newline counts as ready, so a
    // half-written file is never parsed. Its first two whitespace-separated words become com_ and
    // device_.
    for (int i = 0; i < 1000; ++i) {
        const std::string text = ReadFile(ready);
        if (!text.empty() && text.back() == '\n') {
            std::istringstream in(text);
            in >> com_ >> device_;
            return true;
        }
        int code = 0;
        // A zero-timeout check catches an early exit; pid_ is cleared because the process is
        // already reaped.
        if (WaitPid(pid_, 0, &code)) {
            pid_ = -1;
            *error = "camsim ended with " + std::to_string(code) + ": " + ReadFile(log_);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    *error = "camsim did not get ready: " + ReadFile(log_);
    Stop();
    return false;
}

// SIGTERM first, with 5 s to exit, then SIGKILL; pid_ = -1 makes later calls and the destructor do
// nothing.
void Camsim::Stop() {
    if (pid_ < 0) return;
    kill(pid_, SIGTERM);
    int code = 0;
    if (!WaitPid(pid_, 5000, &code)) {
        kill(pid_, SIGKILL);
        WaitPid(pid_, 5000, &code);
    }
    pid_ = -1;
}

Camsim::~Camsim() {
    Stop();
}

bool Child::Start(const std::string& program, const std::vector<std::string>& args, const std::string& scratch) {
    const std::string stem = scratch + "/child-" + std::to_string(++g_serial);
    outPath_ = stem + ".out";
    errPath_ = stem + ".err";
    pid_ = SpawnWithFiles(program, args, outPath_, errPath_);
    return pid_ > 0;
}

// Returns a default Result if nothing is running. On timeout the child is killed and code becomes
// -1. Files are read only after reaping, so the output is complete.
Result Child::Wait(int timeoutMs) {
    Result r;
    if (pid_ < 0) return r;
    if (!WaitPid(pid_, timeoutMs, &r.code)) {
        kill(pid_, SIGKILL);
        int ignored = 0;
        WaitPid(pid_, 5000, &ignored);
        r.code = -1;
    }
    pid_ = -1;
    r.out = ReadFile(outPath_);
    r.err = ReadFile(errPath_);
    return r;
}

// May return partial output while the child is still writing.
std::string Child::OutputSoFar() const {
    return ReadFile(outPath_);
}

std::string Child::ErrorsSoFar() const {
    return ReadFile(errPath_);
}

// After Wait, pid_ is -1, so a reaped pid is never signalled.
void Child::Signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

Result Run(const std::string& program, const std::vector<std::string>& args, const std::string& scratch,
           int timeoutMs) {
    Child c;
    if (!c.Start(program, args, scratch)) return Result{};
    return c.Wait(timeoutMs);
}

Result RunOnTerminal(const std::string& program, const std::vector<std::string>& args, int timeoutMs, int columns) {
    Result r;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return r;
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        close(master);
        return r;
    }
    const std::string slave = ptsname(master);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master, TIOCSWINSZ, &size);
    // The empty error path makes stderr share the terminal with stdout; stdin still comes from
    // /dev/null.
    const int pid = Spawn(program, args, slave, O_RDWR | O_NOCTTY, {});
    if (pid < 0) {
        close(master);
        return r;
    }
    // Read while the program runs: a full terminal would stop its writes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool ended = false;
    while (true) {
        pollfd p{master, POLLIN, 0};
        // Each read restarts the loop without checking the child, so after exit or a timeout kill
        // the loop drains output until one empty 10 ms poll, then breaks.
        if (poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
            char buf[4096];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                r.out.append(buf, static_cast<size_t>(n));
                continue;
            }
        }
        if (ended) break;
        ended = WaitPid(pid, 0, &r.code);
        if (!ended && std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            WaitPid(pid, 5000, &r.code);
            r.code = -1;
            ended = true;
        }
    }
    close(master);
    return r;
}

}  // namespace harness
