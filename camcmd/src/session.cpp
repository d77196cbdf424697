/*
 * Holds the module's process-wide state and the command pattern every operation follows. The
 * registry maps port numbers 1 to 256 to session handles. Each session is a ZqMem block holding a
 * SessionRecord, which is copied in and out while locked. An operation calls BeginCommand to check
 * the session, copy its record and build a link record from the port, the configuration and the
 * worker thread. It then calls Exchange, or its own send and receive followed by FinishExchange.
 * FinishExchange writes the link's useAltRetries back into the session and decodes the camera's
 * status byte. Zm1GetConfig and Zm1SetConfig read or replace either the module defaults (null
 * session) or one session's configuration. Zm1SetConfig also sets the module-wide set-up pause and
 * retry count that RetryPortStep uses.
 */
#include "session.h"

#include <array>
#include <cstring>

#include "platform/speed_codes.h"
#include "registry.h"

namespace zq::cmd {

namespace {

// Slot n-1 holds the session on port n; null marks a free port.
std::array<Zm1Session, kMaxPorts> g_registry{};

// Returned by ModuleDefaultConfig and replaced by Zm1SetConfig with a null session.
link::LinkConfig g_defaults{
    .timeoutMs = 2200,
    .retries = 6,
    .spareTimeoutMs = 2200,
    .altRetries = 16,
    .useAltRetries = 0,
    .closeDelayMs = 1000,
    .setupDelayMs = 10,
    .setupRetries = 20,
    .blockSize = 128,
    .noAck = 0,
};
uint16_t g_defaultWorkerThread = 0;

// Every port set-up step of the module uses these, whichever session asks.
uint16_t g_setupPauseMs = 10;
// These follow the most recent successful Zm1SetConfig call, whether it was for the defaults or
// for any session.
uint16_t g_setupRetries = 20;

void CopyConfigOut(const link::LinkConfig& from, Zm1Config* to) {
    to->timeoutMs = from.timeoutMs;
    to->retries = from.retries;
    to->spareTimeoutMs = from.spareTimeoutMs;
    to->altRetries = from.altRetries;
    to->useAltRetries = from.useAltRetries;
    to->closeDelayMs = from.closeDelayMs;
    to->setupDelayMs = from.setupDelayMs;
    to->setupRetries = from.setupRetries;
    to->blockSize = from.blockSize;
    to->noAck = from.noAck;
}

link::LinkConfig ConfigIn(const Zm1Config& from) {
    return link::LinkConfig{
        .timeoutMs = from.timeoutMs,
        .retries = from.retries,
        .spareTimeoutMs = from.spareTimeoutMs,
        .altRetries = from.altRetries,
        .useAltRetries = from.useAltRetries,
        .closeDelayMs = from.closeDelayMs,
        .setupDelayMs = from.setupDelayMs,
        .setupRetries = from.setupRetries,
        .blockSize = from.blockSize,
        .noAck = from.noAck,
    };
}

}  // namespace

// ---- Registry -------------------------------------------------------------------

bool PortInRegistry(uint16_t portNumber) {
    // Ports outside 1 to 256 never count as registered.
    return portNumber >= 1 && portNumber <= kMaxPorts && g_registry[portNumber - 1] != nullptr;
}

void RegisterSession(uint16_t portNumber, Zm1Session session) {
    // An out-of-range port is ignored without an error, and registering a port twice overwrites
    // the earlier handle.
    if (portNumber >= 1 && portNumber <= kMaxPorts) g_registry[portNumber - 1] = session;
}

void UnregisterSession(Zm1Session session) {
    for (auto& entry : g_registry) {
        // Every slot holding this handle is cleared, not just the first one.
        if (entry == session) entry = nullptr;
    }
}

link::LinkConfig ModuleDefaultConfig() { return g_defaults; }
uint16_t ModuleDefaultWorkerThread() { return g_defaultWorkerThread; }

bool ReadSessionBlock(Zm1Session session, SessionRecord* out) {
    // A block smaller than a SessionRecord is refused before it is locked.
    if (ZqMemSize(session) < sizeof(SessionRecord)) return false;
    const void* p = ZqMemLock(session);
    if (!p) return false;
    // The caller gets a snapshot; changes only take effect through WriteSessionBlock.
    std::memcpy(out, p, sizeof(SessionRecord));
    ZqMemUnlock(session);
    return true;
}

bool WriteSessionBlock(Zm1Session session, const SessionRecord& record) {
    if (ZqMemSize(session) < sizeof(SessionRecord)) return false;
    void* p = ZqMemLock(session);
    if (!p) return false;
    std::memcpy(p, &record, sizeof(SessionRecord));
    ZqMemUnlock(session);
    return true;
}

uint16_t LookupSession(Zm1Session session, SessionRecord* out) {
    // The handle must be in the registry before its block is read, so a stale handle is never
    // locked.
    if (session == nullptr) return kZm1BadSession;
    bool found = false;
    for (const auto& entry : g_registry) {
        if (entry == session) {
            found = true;
            break;
        }
    }
    if (!found) return kZm1BadSession;
    SessionRecord copy;
    if (!ReadSessionBlock(session, &copy)) return kZm1BadSession;
    // out may be null when the caller only wants the check.
    if (out) *out = copy;
    return kZm1Ok;
}

bool StoreSession(Zm1Session session, const SessionRecord& record) { return WriteSessionBlock(session, record); }

bool StoreUseAltRetries(Zm1Session session, uint16_t value) {
    SessionRecord rec;
    if (!ReadSessionBlock(session, &rec)) return false;
    // Read-modify-write of this one field, so every other field keeps the block's current value,
    // not the caller's snapshot.
    rec.config.useAltRetries = value;
    return WriteSessionBlock(session, rec);
}

// ---- Port set-up --------------------------------------------------------------

uint16_t RetryPortStep(platform::PortHandle port, const std::function<platform::PortResult()>& step,
                       uint16_t failCode) {
    // A retry count of 0 still makes one attempt. With the defaults, that is up to 20 attempts
    // with a 10 ms pause after each failure.
    const uint16_t attempts = g_setupRetries == 0 ? 1 : g_setupRetries;
    for (uint16_t i = 0; i < attempts; ++i) {
        if (step() == platform::PortResult::Ok) return kZm1Ok;
        platform::PortStatus status;
        // The status result is ignored; the read is made to clear the port's line errors before
        // the pause.
        platform::GetPortStatus(port, &status);
        WaitLoop(g_setupPauseMs);
    }
    return failCode;
}

uint32_t SpeedCodeBaud(uint16_t speedCode) {
    return platform::BaudForSpeedCode(speedCode);
}

uint16_t SetPortSpeed(platform::PortHandle port, uint16_t speedCode) {
    uint32_t current = 0;
    // A failure to read the port's current speed is reported as a port error, not as a speed
    // error.
    if (RetryPortStep(port, [&] { return platform::GetPortSpeed(port, &current); }, kZm1PortError) != kZm1Ok)
        return kZm1PortError;
    const uint32_t baud = SpeedCodeBaud(speedCode);
    // A speed code with no baud rate returns before the port is changed at all.
    if (baud == 0) return kZm1InvalidArgument;
    // Configure, then raise DTR and RTS, in that order. Any step that still fails after its
    // retries reports kZm1BadSpeed.
    if (RetryPortStep(port, [&] { return platform::ConfigurePort(port, baud); }, kZm1BadSpeed) != kZm1Ok)
        return kZm1BadSpeed;
    if (RetryPortStep(port, [&] { return platform::SetDtr(port, true); }, kZm1BadSpeed) != kZm1Ok)
        return kZm1BadSpeed;
    if (RetryPortStep(port, [&] { return platform::SetRts(port, true); }, kZm1BadSpeed) != kZm1Ok)
        return kZm1BadSpeed;
    return kZm1Ok;
}

// ---- Command pattern ------------------------------------------------------------

CommandLink::~CommandLink() {
    if (block_) ZqMemFree(block_);
}

uint16_t CommandLink::Build(const SessionRecord& session) {
    // Freeing the previous record lets Build be called more than once without leaking a block.
    if (block_) ZqMemFree(block_);
    block_ = link::NewLinkRecord(session.port, session.config, session.workerThread);
    return block_ ? kZm1Ok : kZm1OutOfMemory;
}

void CommandLink::CopyUseAltRetriesBack(Zm1Session session) const {
    // The link may change this value during an exchange. Storing it lets the next link built from
    // the session start with the new value.
    StoreUseAltRetries(session, Word(link::kFieldUseAltRetries));
}

uint32_t BeginCommand(Zm1Session session, SessionRecord* record, CommandLink* link) {
    const uint16_t r = LookupSession(session, record);
    if (r != kZm1Ok) return r;
    return link->Build(*record);
}

uint32_t FinishExchange(Zm1Session session, CommandLink& link, const uint8_t* reply, uint16_t received,
                        uint16_t capacity, uint16_t minReply) {
    // Written back before the reply is looked at, so it is saved even when the reply turns out to
    // be a framing error.
    link.CopyUseAltRetriesBack(session);
    if (received == 0 || reply == nullptr) return kZm1FramingError;
    const uint8_t status = reply[0];
    // The detail byte is used only if the reply has at least 2 bytes, and is 0 otherwise.
    const uint8_t detail = received >= 2 ? reply[1] : 0;
    if (status == 0) {
        // With capacity 4 and a minimum of 4, a 3-byte reply is a framing error even though its
        // status says success.
        const uint16_t needed = minReply == kWholeReply ? capacity : minReply;
        // Decoding outputs from bytes the camera never sent would report
        // made-up values as a success.
        if (received < needed) return kZm1FramingError;
        return WithDetail(kZm1Ok, detail);
    }
    // Status 0xFF makes a second request for the extended error. Byte 3 of a full 4-byte answer
    // goes into bits 16 to 23, and a failed or short answer leaves those bits at 0.
    if (status == 0xFF) {
        uint8_t ext[4] = {};
        uint8_t extCommand = 0;
        uint16_t extLength = sizeof ext;
        const uint16_t r = SendRecvCommand(link.Handle(), kCmdExtendedError, nullptr, 0, &extCommand, ext,
                                           &extLength, nullptr);
        uint32_t extByte = 0;
        if (r == kZm1Ok) {
            link.CopyUseAltRetriesBack(session);
            if (extCommand == kCmdExtendedError && extLength >= 4) extByte = ext[3];
        }
        return WithDetail(kZm1CameraExtendedError, detail) | (extByte << 16);
    }
    // Any other non-zero status becomes the status base plus the status byte, along with the
    // detail byte.
    return WithDetail(static_cast<uint16_t>(kZm1CameraStatusBase + status), detail);
}

uint32_t Exchange(Zm1Session session, CommandLink& link, uint8_t command, const uint8_t* data, uint16_t length,
                  uint8_t* reply, uint16_t capacity, uint16_t* received, const LinkCallback* callback,
                  uint16_t minReply) {
    uint8_t replyCommand = 0;
    // got goes in as the room in reply and comes back as the number of bytes received.
    uint16_t got = capacity;
    // Zeroed first, so a failed send or receive reports 0 bytes.
    if (received) *received = 0;
    const uint16_t r =
        SendRecvCommand(link.Handle(), command, data, length, &replyCommand, reply, &got, callback);
    if (r != kZm1Ok) return r;
    if (received) *received = got;
    return FinishExchange(session, link, reply, got, capacity, minReply);
}

uint32_t RunCommand(Zm1Session session, uint8_t command, const uint8_t* data, uint16_t length, uint8_t* reply,
                    uint16_t capacity, uint16_t* received, uint16_t minReply) {
    SessionRecord rec;
    CommandLink link;
    // The link exists only for this one command and is freed when the call returns.
    const uint32_t r = BeginCommand(session, &rec, &link);
    if (r != kZm1Ok) return r;
    return Exchange(session, link, command, data, length, reply, capacity, received, nullptr, minReply);
}

}  // namespace zq::cmd

using namespace zq;
using namespace zq::cmd;

extern "C" {

uint32_t Zm1GetConfig(Zm1Session session, Zm1Config* config) {
    if (config == nullptr) return kZm1InvalidArgument;
    // A null session means the module defaults, which can be read without any open session.
    if (session == nullptr) {
        CopyConfigOut(g_defaults, config);
        return kZm1Ok;
    }
    SessionRecord rec;
    const uint16_t r = LookupSession(session, &rec);
    if (r != kZm1Ok) return r;
    CopyConfigOut(rec.config, config);
    return kZm1Ok;
}

uint32_t Zm1SetConfig(Zm1Session session, const Zm1Config* config) {
    if (config == nullptr) return kZm1InvalidArgument;
    // The link's frame buffers are sized for these two block sizes only.
    if (config->blockSize != 128 && config->blockSize != link::kLongBlockSize) return kZm1InvalidArgument;
    if (session == nullptr) {
        g_defaults = ConfigIn(*config);
    } else {
        SessionRecord rec;
        const uint16_t r = LookupSession(session, &rec);
        if (r != kZm1Ok) return r;
        rec.config = ConfigIn(*config);
        // Failing to write the block back reports kZm1BadSession, the same as an unknown handle.
        if (!StoreSession(session, rec)) return kZm1BadSession;
    }
    // Reached only after a successful store. The set-up pause and retries then apply module-wide,
    // whichever session was given.
    g_setupPauseMs = config->setupDelayMs;
    g_setupRetries = config->setupRetries;
    return kZm1Ok;
}

}  // extern "C"
