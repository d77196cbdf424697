/*
 * Starts programs through a single spawn routine and watches for their end without blocking. Spawn
 * builds the child's argument and environment arrays from strings, resets signal state through
 * spawn attributes and, for a detached child, redirects its standard streams and starts a new
 * session. SpawnProgram is the non-detached wrapper that turns an errno result into text.
 * ChildEnded polls a child's status once, and ReleaseChild hands a child nobody watches to a
 * thread that waits for it.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "spawn.h"

extern char** environ;

namespace zq::platform {

namespace {

// True only for a NAME=value entry of exactly name: with name "PATH", "PATH=/bin" matches but
// "PATHS=x" and a bare "PATH" do not.
bool HasName(const std::string& entry, const std::string& name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

}  // namespace

namespace detail {

int Spawn(const std::string& path, const std::vector<std::string>& args,
          const std::vector<std::pair<std::string, std::string>>& setEnv, bool detached, int* pid) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        bool replaced = false;
        // An inherited entry is dropped when any setEnv name matches it; the new pair is appended
        // after all inherited entries.
        for (const auto& [name, value] : setEnv) replaced = replaced || HasName(entry, name);
        if (!replaced) env.push_back(std::move(entry));
    }
    for (const auto& [name, value] : setEnv) env.push_back(name + "=" + value);

    std::vector<char*> argv;
    // argv[0] is path itself; the pointers borrow the strings' buffers, which live until
    // posix_spawn has returned.
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (detached) {
        flags |= POSIX_SPAWN_SETSID;
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    }
    posix_spawnattr_setflags(&attr, flags);

    pid_t child = -1;
    const int rc = posix_spawn(&child, path.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // On failure *pid is left untouched; SpawnProgram sets it to -1 beforehand.
    if (rc == 0) *pid = child;
    return rc;
}

}  // namespace detail

bool SpawnProgram(const std::string& path, const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& setEnv, int* pid, std::string* error) {
    *pid = -1;
    const int rc = detail::Spawn(path, args, setEnv, false, pid);
    if (rc != 0 && error) *error = std::strerror(rc);
    return rc == 0;
}

bool ChildEnded(int pid, int* exitCode) {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    // 0 from WNOHANG means the child still runs. A waitpid error, such as for a pid that is not
    // this process's child, counts as ended with code -1.
    if (r == 0) return false;
    // A child ended by a signal reports 128 plus the signal number: SIGKILL (9) gives 137.
    if (exitCode) {
        if (r < 0)
            *exitCode = -1;
        else if (WIFEXITED(status))
            *exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            *exitCode = 128 + WTERMSIG(status);
        else
            *exitCode = -1;
    }
    return true;
}

void ReleaseChild(int pid) {
    // The detached thread blocks until the child ends and collects its status, so it does not
    // remain a zombie; the status is discarded.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace zq::platform
