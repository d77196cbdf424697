/*
 * Builds the IPC layer's Unix-domain SOCK_SEQPACKET sockets. This covers a listener published at a
 * path in one atomic step, connecting, accepting, looking up the peer's credentials, messages that
 * carry descriptors through SCM_RIGHTS, and a poll-based wait with a deadline. Seqpacket keeps
 * message boundaries, so one IpcSend arrives as one IpcReceive or as nothing. Listening and
 * accepted sockets are non-blocking, while a connected client socket blocks; IpcReceive uses
 * MSG_DONTWAIT, so a receive never waits on either. Failures return -1, false or Error and store
 * their text through SetIpcError.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "ipc_error.h"
#include "platform/ipc.h"

namespace zq::platform {

namespace {

bool FillAddress(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    // The path and its terminating NUL must fit in sun_path; a longer path fails with ENAMETOOLONG
    // instead of binding or connecting to a cut-short name.
    if (path.size() >= sizeof addr->sun_path) {
        errno = ENAMETOOLONG;
        SetIpcError("socket path");
        return false;
    }
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The monotonic clock keeps deadlines unaffected by changes to the wall clock.
int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

int IpcListen(const std::string& path) {
    // The socket is bound under a per-process temporary name and then renamed onto path. rename
    // replaces any old socket file in one step, so a client finds either the old file or the
    // finished new one, never a missing one.
    std::string temp = path + ".new." + std::to_string(getpid());
    sockaddr_un addr{};
    if (!FillAddress(temp, &addr)) return -1;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return SetIpcError("socket"), -1;
    // Removes a temporary file left by an earlier process with the same pid; otherwise bind would
    // fail because the file exists.
    unlink(temp.c_str());
    // The umask makes the socket the owner's from its first moment.
    mode_t old = umask(077);
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    umask(old);
    // On any failure the temporary file is removed and the file at path stays as it was.
    if (rc != 0 || listen(fd, 64) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        SetIpcError("listen on " + path);
        unlink(temp.c_str());
        close(fd);
        return -1;
    }
    return fd;
}

int IpcConnect(const std::string& path) {
    sockaddr_un addr{};
    if (!FillAddress(path, &addr)) return -1;
    // The socket is not non-blocking, so connect waits for the listener instead of failing with
    // EAGAIN.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return SetIpcError("socket"), -1;
    int rc;
    do {
        rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        SetIpcError("connect to " + path);
        close(fd);
        return -1;
    }
    return fd;
}

int IpcAccept(int listenFd) {
    // accept4 sets close-on-exec and non-blocking in the same call that creates the descriptor.
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) SetIpcError("accept");
    return fd;
}

bool IpcPeerCredentials(int fd, int* pid, uint32_t* uid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // SO_PEERCRED gives the peer's pid and uid as they were at connect time; either output pointer
    // may be null.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return SetIpcError("peer credentials"), false;
    if (pid) *pid = cred.pid;
    if (uid) *uid = cred.uid;
    return true;
}

uint32_t IpcOwnUid() { return getuid(); }
int IpcOwnPid() { return getpid(); }

bool IpcSend(int fd, const void* data, size_t size, const int* fds, size_t fdCount) {
    // The control buffer below holds at most kIpcMaxFds descriptors, so more are refused.
    if (fdCount > kIpcMaxFds) {
        errno = EINVAL;
        return SetIpcError("send"), false;
    }
    iovec iov{const_cast<void*>(data), size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kIpcMaxFds)] = {};
    if (fdCount > 0) {
        msg.msg_control = control;
        // The control length covers only the descriptors actually sent, so the kernel sees exactly
        // one message of fdCount descriptors.
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * fdCount);
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fdCount);
        std::memcpy(CMSG_DATA(c), fds, sizeof(int) * fdCount);
    }
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a SIGPIPE.
        n = sendmsg(fd, &msg, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    // A seqpacket send goes whole or not at all, so any other result, including EAGAIN on a full
    // socket, is a failure.
    if (n != ssize_t(size)) return SetIpcError("send"), false;
    return true;
}

IpcReceiveResult IpcReceive(int fd, void* data, size_t capacity, size_t* size, int* fds, size_t maxFds,
                            size_t* fdCount) {
    *size = 0;
    *fdCount = 0;
    iovec iov{data, capacity};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kIpcMaxFds)];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
        // MSG_CMSG_CLOEXEC makes received descriptors close-on-exec from the moment they arrive.
        n = recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return IpcReceiveResult::Empty;
        SetIpcError("receive");
        return IpcReceiveResult::Error;
    }
    // Every descriptor that arrived is either handed out or closed here, so a
    // peer cannot make this process run out of descriptors.
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // For example, three descriptors give CMSG_LEN(12) - CMSG_LEN(0) = 12 bytes, which is 3
        // ints. Descriptors beyond maxFds are closed.
        size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int received;
            std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            if (*fdCount < maxFds) {
                fds[(*fdCount)++] = received;
            } else {
                close(received);
            }
        }
    }
    // A zero-length read with no descriptors is the peer's orderly shutdown; an empty message that
    // carries descriptors still counts as a Message.
    if (n == 0 && *fdCount == 0) return IpcReceiveResult::Closed;
    *size = size_t(n);
    // When the payload exceeded capacity or the descriptors exceeded the control buffer, the cut
    // part is lost, so the whole message is refused and the descriptors it delivered are closed.
    if ((msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
        for (size_t i = 0; i < *fdCount; ++i) close(fds[i]);
        *fdCount = 0;
        errno = EMSGSIZE;
        SetIpcError("receive");
        return IpcReceiveResult::Error;
    }
    return IpcReceiveResult::Message;
}

// Each item's flags are cleared before waiting, so after a timeout all are false. Returns the
// number of ready items, 0 on timeout or -1 on failure; a negative timeout waits without limit.
int IpcWait(IpcWaitItem* items, size_t count, int64_t timeoutMs) {
    std::vector<pollfd> fds(count);
    for (size_t i = 0; i < count; ++i) {
        fds[i].fd = items[i].fd;
        fds[i].events = short((items[i].readable ? POLLIN : 0) | (items[i].hangup ? POLLRDHUP : 0));
        fds[i].revents = 0;
        items[i].ready = items[i].closed = false;
    }
    int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    for (;;) {
        int wait = -1;
        if (deadline >= 0) {
            int64_t left = deadline - NowMs();
            // The time left is clamped to the int range that poll accepts.
            wait = left <= 0 ? 0 : int(left > 0x7FFFFFFF ? 0x7FFFFFFF : left);
        }
        int rc = poll(fds.data(), count, wait);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return SetIpcError("wait"), -1;
        // A poll that returns 0 before the deadline has really passed, for instance because of
        // rounding, is repeated.
        if (rc == 0 && deadline >= 0 && NowMs() < deadline) continue;
        for (size_t i = 0; i < count; ++i) {
            short r = fds[i].revents;
            // Hang-up, error, an invalid descriptor or a peer shutdown count as closed, and a
            // closed item is also ready, so the caller's next read sees Closed or Error.
            items[i].closed = (r & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) != 0;
            items[i].ready = (r & POLLIN) != 0 || items[i].closed;
        }
        return rc;
    }
}

}  // namespace zq::platform
