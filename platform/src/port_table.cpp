/*
 * Keeps the process-wide table from integer handles to port backends, plus the public port
 * functions that route through it. Each public call looks up the backend under the table mutex,
 * checks its own arguments, and then calls the backend with the mutex released. The shared_ptr it
 * holds keeps the backend alive even if another thread closes the port in the middle of the call.
 * Error text is kept per thread and read back through LastPortErrorText.
 */
#include "port_table.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace zq::platform {
namespace detail {
namespace {

std::mutex g_mutex;
// The next handle to try, starting at 1.
PortHandle g_next = 1;

std::unordered_map<PortHandle, std::shared_ptr<PortBackend>>& Table() {
    // Never destroyed, so lookups made during static teardown still find the table.
    static auto* table = new std::unordered_map<PortHandle, std::shared_ptr<PortBackend>>();
    return *table;
}

// Kept per thread so that one thread's port call cannot overwrite the text another thread is about
// to read.
thread_local std::string t_lastError;

}  // namespace

PortHandle RegisterPort(std::shared_ptr<PortBackend> backend) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto& table = Table();
    // Handles are not reused soon after a close, so a stale handle held by
    // a late caller does not reach a port opened since.
    while (g_next == kNoPort || table.count(g_next) != 0) ++g_next;
    PortHandle h = g_next++;
    table.emplace(h, std::move(backend));
    return h;
}

std::shared_ptr<PortBackend> LookupPort(PortHandle handle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Table().find(handle);
    return it == Table().end() ? nullptr : it->second;
}

std::shared_ptr<PortBackend> RemovePort(PortHandle handle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Table().find(handle);
    if (it == Table().end()) return nullptr;
    // Handed back so the caller can shut the backend down after the table lock is released.
    auto backend = std::move(it->second);
    Table().erase(it);
    return backend;
}

PortResult SystemError(const char* call, int err) {
    // The text is the call name, a colon and the system's message, e.g. "flock: " followed by the
    // text for EBUSY, which maps to InUse.
    t_lastError = std::string(call) + ": " + std::strerror(err);
    switch (err) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
        case ENOTDIR:
            return PortResult::NotFound;
        case EACCES:
        case EPERM:
            return PortResult::AccessDenied;
        case EBUSY:
        case EWOULDBLOCK:
            return PortResult::InUse;
        default:
            return PortResult::IoError;
    }
}

void SetErrorText(const std::string& text) { t_lastError = text; }

// ConfigurePort rejects any other rate with BadSpeed before a backend sees it.
bool IsSupportedSpeed(uint32_t baud) {
    switch (baud) {
        case 2400:
        case 4800:
        case 9600:
        case 19200:
        case 38400:
        case 57600:
        case 115200:
            return true;
        default:
            return false;
    }
}

size_t PortCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Table().size();
}

std::string LastError() { return t_lastError; }

}  // namespace detail

const char* PortResultText(PortResult r) {
    switch (r) {
        case PortResult::Ok: return "ok";
        case PortResult::NotFound: return "no such port";
        case PortResult::InUse: return "port already in use";
        case PortResult::AccessDenied: return "access denied";
        case PortResult::BadHandle: return "not an open port";
        case PortResult::BadSpeed: return "unsupported speed";
        case PortResult::IoError: return "input/output error";
        case PortResult::TimedOut: return "timed out";
        case PortResult::Unsupported: return "not supported by the device";
    }
    // Reached only for a value outside the listed results.
    return "unknown port result";
}

std::string LastPortErrorText() { return detail::LastError(); }

size_t OpenPortCount() { return detail::PortCount(); }

// Declares a local backend and returns BadHandle from the enclosing function when the handle is
// unknown.
#define ZQ_WITH_PORT(handle)                     \
    auto backend = detail::LookupPort(handle);   \
    if (!backend) return PortResult::BadHandle

PortResult ConfigurePort(PortHandle port, uint32_t baud) {
    ZQ_WITH_PORT(port);
    if (!detail::IsSupportedSpeed(baud)) return PortResult::BadSpeed;
    return backend->Configure(baud);
}

PortResult GetPortSpeed(PortHandle port, uint32_t* baud) {
    ZQ_WITH_PORT(port);
    if (baud == nullptr) return PortResult::IoError;
    return backend->GetSpeed(baud);
}

PortResult SetDtr(PortHandle port, bool on) {
    ZQ_WITH_PORT(port);
    return backend->SetModemLine(0x002 /* DTR */, on);
}

PortResult SetRts(PortHandle port, bool on) {
    ZQ_WITH_PORT(port);
    return backend->SetModemLine(0x004 /* RTS */, on);
}

PortResult GetPortStatus(PortHandle port, PortStatus* status) {
    ZQ_WITH_PORT(port);
    if (status == nullptr) return PortResult::IoError;
    *status = PortStatus{};
    return backend->Status(status);
}

PortResult PurgeReceive(PortHandle port) {
    ZQ_WITH_PORT(port);
    return backend->PurgeReceive();
}

PortResult ReadPort(PortHandle port, void* buf, size_t max, size_t* got) {
    ZQ_WITH_PORT(port);
    if (got == nullptr || (buf == nullptr && max != 0)) return PortResult::IoError;
    *got = 0;
    if (max == 0) return PortResult::Ok;
    return backend->Read(buf, max, got);
}

PortResult WritePort(PortHandle port, const void* buf, size_t n, size_t* written) {
    ZQ_WITH_PORT(port);
    if (written == nullptr || (buf == nullptr && n != 0)) return PortResult::IoError;
    *written = 0;
    if (n == 0) return PortResult::Ok;
    return backend->Write(buf, n, written);
}

PortResult WaitReadable(PortHandle port, uint32_t timeoutMs) {
    ZQ_WITH_PORT(port);
    return backend->WaitReadable(timeoutMs);
}

PortResult WaitWritable(PortHandle port, uint32_t timeoutMs) {
    ZQ_WITH_PORT(port);
    return backend->WaitWritable(timeoutMs);
}

PortResult WaitDrained(PortHandle port, uint32_t timeoutMs) {
    ZQ_WITH_PORT(port);
    return backend->WaitDrained(timeoutMs);
}

PortResult ClosePort(PortHandle port) {
    auto backend = detail::RemovePort(port);
    if (!backend) return PortResult::BadHandle;
    // Runs once the handle is gone from the table, so no new call can find it, and wakes any
    // waiter already inside; the backend is destroyed when its last holder lets go.
    backend->Shutdown();
    return PortResult::Ok;
}

}  // namespace zq::platform
