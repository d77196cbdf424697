/*
 * Wraps the Linux objects the IPC layer passes between processes: eventfd events, memfd shared
 * memory whose size is sealed, timerfd timers, an flock lock for a single instance, a PATH lookup,
 * and starting, polling and terminating child processes. Every failure returns false, -1 or null
 * after storing "<what>: <strerror>" through SetIpcError, which IpcLastErrorText reads back on the
 * same thread. Each descriptor made here is close-on-exec, and events and timers are also
 * non-blocking, so reading one with nothing pending returns at once.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "ipc_error.h"
#include "platform/ipc.h"
#include "spawn.h"

namespace zq::platform {

namespace {
// Declared thread_local so each thread sees only its own last failure; ipc_socket.cpp records its
// failures here as well.
thread_local std::string tLastError;
}

// Must be called while errno still holds the failing call's value; where a failure comes from no
// system call, the callers set errno first.
void SetIpcError(const std::string& what) { tLastError = what + ": " + std::strerror(errno); }

std::string IpcLastErrorText() { return tLastError; }

// Negative values are ignored, so -1 for "no descriptor" can be passed.
void IpcClose(int fd) {
    if (fd >= 0) close(fd);
}

// ---- Events ----

int IpcEventCreate() {
    // The counter starts at 0, which means not set.
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) SetIpcError("event");
    return fd;
}

bool IpcEventSet(int fd) {
    uint64_t one = 1;
    ssize_t n;
    // The write is retried after a signal interrupts it.
    do {
        n = write(fd, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
    // A counter at its limit is still set, which is all an event promises.
    if (n != ssize_t(sizeof one) && errno != EAGAIN) return SetIpcError("set event"), false;
    return true;
}

void IpcEventReset(int fd) {
    uint64_t count;
    // Reading an eventfd returns its whole counter and zeroes it; because the descriptor is
    // non-blocking, the loop ends with EAGAIN once the counter is 0.
    while (read(fd, &count, sizeof count) > 0) {
    }
}

bool IpcIsEvent(int fd) {
    char link[64];
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    // A descriptor is recognised by the kernel's link text for it; a closed descriptor, or a link
    // of 64 characters or more that gets cut short, gives false.
    ssize_t n = readlink(self.c_str(), link, sizeof link - 1);
    if (n <= 0) return false;
    link[n] = '\0';
    return std::strcmp(link, "anon_inode:[eventfd]") == 0;
}

// ---- Shared memory ----

int IpcSharedCreate(size_t size) {
    int fd = memfd_create("zqipc", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return SetIpcError("shared memory"), -1;
    // The size is set before the seals. The shrink and grow seals then fix it for every holder,
    // and F_SEAL_SEAL stops anyone from removing them, so a mapping of the checked size cannot
    // later fault through truncation.
    if (ftruncate(fd, off_t(size)) != 0 ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        SetIpcError("shared memory");
        close(fd);
        return -1;
    }
    return fd;
}

bool IpcSharedCheck(int fd, size_t* size) {
    int seals = fcntl(fd, F_GET_SEALS);
    // Both the shrink and grow seals must be present; a descriptor without them is refused with
    // EINVAL, because its size could change after it is mapped.
    if (seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_GROW)) != (F_SEAL_SHRINK | F_SEAL_GROW)) {
        errno = EINVAL;
        return SetIpcError("shared memory check"), false;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return SetIpcError("shared memory check"), false;
    *size = size_t(st.st_size);
    return true;
}

void* IpcSharedMap(int fd, size_t size, bool writable) {
    // mmap refuses a length of 0, so errno is set here to give the message a reason.
    if (size == 0) {
        errno = EINVAL;
        return SetIpcError("map"), nullptr;
    }
    void* view =
        mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (view == MAP_FAILED) return SetIpcError("map"), nullptr;
    return view;
}

bool IpcSharedWrite(int fd, size_t offset, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = pwrite(fd, bytes, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        // Partial writes are continued at the advanced offset. A write of 0 bytes counts as a
        // failure so the loop cannot spin forever.
        if (n <= 0) return SetIpcError("write shared memory"), false;
        bytes += n;
        offset += size_t(n);
        size -= size_t(n);
    }
    return true;
}

void IpcSharedUnmap(void* view, size_t size) {
    if (view != nullptr) munmap(view, size);
}

// ---- Timer ----

int IpcTimerCreate(uint64_t intervalMs) {
    int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (fd < 0) return SetIpcError("timer"), -1;
    if (!IpcTimerSet(fd, intervalMs)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool IpcTimerSet(int fd, uint64_t intervalMs) {
    itimerspec interval{};
    interval.it_interval.tv_sec = time_t(intervalMs / 1000);
    interval.it_interval.tv_nsec = long(intervalMs % 1000) * 1000000;
    // The first expiry equals the period, so the timer fires every intervalMs starting one
    // interval from now; 1500 gives 1 s plus 500000000 ns. An interval of 0 leaves both values
    // zero, which disarms the timer.
    interval.it_value = interval.it_interval;
    if (timerfd_settime(fd, 0, &interval, nullptr) != 0) return SetIpcError("timer"), false;
    return true;
}

bool IpcTimerTake(int fd) {
    uint64_t expirations = 0;
    // Gives false when nothing has expired, because the read fails with EAGAIN; the read zeroes
    // the count, so several missed expirations return one true.
    return read(fd, &expirations, sizeof expirations) == ssize_t(sizeof expirations) && expirations > 0;
}

// ---- One instance ----

bool IpcTryLock(const std::string& path, int* fd, bool* held) {
    *fd = -1;
    *held = false;
    // The lock lasts as long as this descriptor is open, so on success the caller owns *fd and
    // must keep it open for as long as it wants to hold the lock.
    int lock = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return SetIpcError("open " + path), false;
    int rc;
    do {
        rc = flock(lock, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    // With LOCK_NB a lock held by another process fails at once with EWOULDBLOCK; *held tells that
    // case apart from other failures.
    if (rc != 0) {
        *held = errno == EWOULDBLOCK;
        SetIpcError("lock " + path);
        close(lock);
        return false;
    }
    *fd = lock;
    return true;
}

// ---- Programs ----

std::string IpcFindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string all = path;
    size_t start = 0;
    // Using <= visits the empty entry after a trailing colon. Empty entries are skipped rather
    // than taken as the current folder, so "/usr/bin::/bin" checks /usr/bin and then /bin.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string dir = all.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return {};
}

bool IpcSpawn(const std::string& program, const std::vector<std::string>& args, int* pid) {
    // The server outlives its starter; it must not hold the starter's output
    // pipes open (a test runner waits for those to close) or its terminal.
    const int rc = detail::Spawn(program, args, {}, true, pid);
    // Spawn returns an errno value, which is put into errno so that the stored message carries the
    // system's text.
    if (rc != 0) {
        errno = rc;
        return SetIpcError("start " + program), false;
    }
    return true;
}

bool IpcChildEnded(int pid, int* status) {
    int st = 0;
    // WNOHANG never blocks; a result of 0 means the child is still running, so the function
    // returns false.
    pid_t rc = waitpid(pid, &st, WNOHANG);
    if (rc == pid) {
        if (status) *status = st;
        return true;
    }
    // ECHILD, meaning no such child of ours (for instance one already reaped), counts as ended,
    // and *status is then left untouched.
    return rc < 0 && errno == ECHILD;
}

// Values of 0 or below are refused, because kill would then signal a whole process group.
bool IpcTerminate(int pid) { return pid > 0 && kill(pid, SIGTERM) == 0; }

}  // namespace zq::platform
