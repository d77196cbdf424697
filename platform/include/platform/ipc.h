#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"

// Building blocks of the shared-access link between the camera client
// library and its server: local sockets that carry descriptors, sealed
// shared-memory blocks, events, a periodic timer and the start of the server
// program.
//
// Descriptors are plain ints, always opened close-on-exec; -1 means none.
// A failed call returns -1 / false / null and keeps the system's error text
// for IpcLastErrorText() (per thread).
namespace zq::platform {

ZQ_PLATFORM_API std::string IpcLastErrorText();
ZQ_PLATFORM_API void IpcClose(int fd);

// ---- Local sockets (SOCK_SEQPACKET: message boundaries, ordered) ----

// Listens on path (mode 0600). The socket is bound under a temporary name and
// renamed into place, so a stale socket of an ended server is replaced and a
// client never sees a half-made one.
ZQ_PLATFORM_API int IpcListen(const std::string& path);
ZQ_PLATFORM_API int IpcConnect(const std::string& path);
// Non-blocking accept; -1 when nothing is pending. The accepted socket never
// blocks a send: a peer that stops reading makes IpcSend fail instead.
ZQ_PLATFORM_API int IpcAccept(int listenFd);
ZQ_PLATFORM_API bool IpcPeerCredentials(int fd, int* pid, uint32_t* uid);
ZQ_PLATFORM_API uint32_t IpcOwnUid();
ZQ_PLATFORM_API int IpcOwnPid();

inline constexpr size_t kIpcMaxFds = 8;

// Sends one message with up to kIpcMaxFds descriptors (copies travel; the
// sender keeps its own). Never raises SIGPIPE.
ZQ_PLATFORM_API bool IpcSend(int fd, const void* data, size_t size, const int* fds, size_t fdCount);

enum class IpcReceiveResult { Message, Empty, Closed, Error };

// Receives one message without blocking. *size is the message length
// (longer messages are cut and reported as Error), *fdCount the descriptors
// received into fds (close them). Descriptors beyond maxFds are closed.
ZQ_PLATFORM_API IpcReceiveResult IpcReceive(int fd, void* data, size_t capacity, size_t* size, int* fds,
                                            size_t maxFds, size_t* fdCount);

// ---- Waiting ----

struct IpcWaitItem {
    int fd = -1;
    bool readable = false;  // wake when readable (events, timers, messages)
    bool hangup = false;    // wake when the peer has closed (sockets)
    bool ready = false;     // out
    bool closed = false;    // out: hang-up or error
};

// Waits until an item is ready or timeoutMs passes (-1: no limit). Returns
// the number of ready items, 0 on time-out, -1 on failure. Survives signals.
ZQ_PLATFORM_API int IpcWait(IpcWaitItem* items, size_t count, int64_t timeoutMs);

// ---- Events (manual reset) ----

ZQ_PLATFORM_API int IpcEventCreate();
ZQ_PLATFORM_API bool IpcEventSet(int fd);
ZQ_PLATFORM_API void IpcEventReset(int fd);
// True when fd is an event made by IpcEventCreate (an eventfd).
ZQ_PLATFORM_API bool IpcIsEvent(int fd);

// ---- Shared memory blocks ----

// New zero-filled block of size bytes whose size is sealed (it can neither
// grow nor shrink, so a mapping of it can never fault).
ZQ_PLATFORM_API int IpcSharedCreate(size_t size);
// True with the block's size when fd is a sealed shared-memory block.
ZQ_PLATFORM_API bool IpcSharedCheck(int fd, size_t* size);
// Maps the block with all its pages present, so copying out of it does not
// stop on a fault per page.
ZQ_PLATFORM_API void* IpcSharedMap(int fd, size_t size, bool writable);
// Writes into the block without mapping it (the kernel copies straight into
// the block's pages). False unless every byte was written.
ZQ_PLATFORM_API bool IpcSharedWrite(int fd, size_t offset, const void* data, size_t size);
ZQ_PLATFORM_API void IpcSharedUnmap(void* view, size_t size);

// ---- Periodic timer ----

// A descriptor that becomes readable every intervalMs milliseconds (0: a
// timer that is not running).
ZQ_PLATFORM_API int IpcTimerCreate(uint64_t intervalMs);
// Starts the timer anew with this period, or stops it with 0.
ZQ_PLATFORM_API bool IpcTimerSet(int fd, uint64_t intervalMs);
// Takes the expirations so far; true when there was at least one.
ZQ_PLATFORM_API bool IpcTimerTake(int fd);

// ---- One instance ----

// Takes the exclusive lock on path (created 0600 when missing) without
// waiting. True with the descriptor that holds it (the lock lasts until it
// is closed, or the process ends); false with *held true when another
// process holds it, false with *held false on any other failure.
ZQ_PLATFORM_API bool IpcTryLock(const std::string& path, int* fd, bool* held);

// ---- Starting the server ----

// Full path of program name in a PATH folder; empty when none.
ZQ_PLATFORM_API std::string IpcFindInPath(const std::string& name);
// Starts program detached from the caller: in its own session, with its
// standard streams on /dev/null and none of the caller's other descriptors.
ZQ_PLATFORM_API bool IpcSpawn(const std::string& program, const std::vector<std::string>& args, int* pid);
// Collects an ended child without waiting; true (and its status) once ended.
ZQ_PLATFORM_API bool IpcChildEnded(int pid, int* status);
// Asks a process of this user to end (SIGTERM); false when there is none.
ZQ_PLATFORM_API bool IpcTerminate(int pid);

}  // namespace zq::platform
