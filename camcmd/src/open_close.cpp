// Opening and closing a camera session.

#include <cstring>

#include "platform/clock.h"
#include "platform/owned.h"
#include "registry.h"
#include "session.h"

namespace zq::cmd {

namespace {

constexpr uint32_t kPauseBeforeOpenMs = 1500;
constexpr uint32_t kPauseBeforeSpeedSwitchMs = 1000;
constexpr uint32_t kPauseAfterSpeedSwitchMs = 10;
constexpr uint16_t kOpenSpeedCode = 0;  // 2400 baud: every camera listens there after power-on

bool ValidRequestedModel(uint8_t model) {
    return model == kModelZm1 || model == kModelZm2 || model == kModelZm50 || model == kModelZm70;
}

// Lowers the modem lines, lets the camera settle, closes the port and frees
// the session block. 0, 0xFF9B when a port step failed, 0xFF69 when the
// block cannot be read (it is freed anyway).
uint16_t ReleasePort(Zm1Session session) {
    SessionRecord rec;
    if (!ReadSessionBlock(session, &rec)) {
        ZqMemFree(session);
        return kZm1SessionLockFailed;
    }
    bool ok = true;
    ok &= platform::SetRts(rec.port, false) == platform::PortResult::Ok;
    ok &= platform::SetDtr(rec.port, false) == platform::PortResult::Ok;
    WaitLoop(rec.config.closeDelayMs);
    ok &= platform::PurgeReceive(rec.port) == platform::PortResult::Ok;
    ok &= platform::ClosePort(rec.port) == platform::PortResult::Ok;
    ZqMemFree(session);
    return ok ? kZm1Ok : kZm1PortError;
}

// The session block and the port of an open in progress. Whatever is still
// held when the open gives up is handed back as its stage needs: a port that
// never became a session is just closed, one whose session block is written
// is released like a closing session's (modem lines down, settle, close),
// and a registered session leaves the registry first.
class OpenInProgress {
public:
    explicit OpenInProgress(ZqMem block) : block_(block) {}
    ~OpenInProgress() {
        if (!block_) return;
        if (registered_) UnregisterSession(block_.get());
        if (sessionWritten_) {
            ReleasePort(block_.release());
            return;
        }
        if (port_ != platform::kNoPort) platform::ClosePort(port_);
    }
    OpenInProgress(const OpenInProgress&) = delete;
    OpenInProgress& operator=(const OpenInProgress&) = delete;

    ZqMem block() const { return block_.get(); }
    void PortOpened(platform::PortHandle port) { port_ = port; }
    void SessionWritten() { sessionWritten_ = true; }
    void Registered() { registered_ = true; }
    // The open succeeded: the block is the caller's session now.
    ZqMem Keep() { return block_.release(); }

private:
    platform::MemBlock block_;
    platform::PortHandle port_ = platform::kNoPort;
    bool sessionWritten_ = false;
    bool registered_ = false;
};

uint32_t SendEndSession(Zm1Session session, CommandLink& link) {
    uint8_t reply[2] = {};
    return Exchange(session, link, kCmdEndSession, nullptr, 0, reply, sizeof reply);
}

uint32_t Identify(Zm1Session session, CommandLink& link, uint8_t identity[4]) {
    const uint8_t data[3] = {0, 0, 0};
    uint8_t reply[6] = {};
    const uint32_t r = Exchange(session, link, kCmdIdentify, data, sizeof data, reply, sizeof reply);
    if (Zm1Code(r) == kZm1Ok) std::memcpy(identity, reply + 2, 4);
    return r;
}

uint32_t SendSpeed(Zm1Session session, CommandLink& link, uint16_t speedCode) {
    if (SpeedCodeBaud(speedCode) == 0) return kZm1BadSpeed;
    const uint8_t data[1] = {static_cast<uint8_t>(speedCode)};
    uint8_t reply[2] = {};
    return Exchange(session, link, kCmdSetSpeed, data, sizeof data, reply, sizeof reply);
}

}  // namespace

// Moves camera and PC to a speed code on an open session: the camera first,
// then, after the camera's own switch-over pause, the PC.
uint32_t SwitchLineSpeed(Zm1Session session, CommandLink& link, platform::PortHandle port, uint16_t speedCode) {
    const uint32_t r = SendSpeed(session, link, speedCode);
    if (Zm1Code(r) != kZm1Ok) return r;
    WaitLoop(kPauseBeforeSpeedSwitchMs);
    const uint16_t p = SetPortSpeed(port, speedCode);
    if (p != kZm1Ok) return p;
    WaitLoop(kPauseAfterSpeedSwitchMs);
    return r;
}

}  // namespace zq::cmd

using namespace zq;
using namespace zq::cmd;

extern "C" {

uint32_t Zm1OpenCommPort(Zm1Session* session, uint16_t* portNumber, uint16_t* speedCode, uint8_t* identity,
                         uint16_t* currentMemory, uint16_t* currentState) {
    if (session == nullptr) return kZm1InvalidArgument;
    // A failed open leaves no handle behind: a stale value could later alias
    // a new block.
    *session = nullptr;
    if (!portNumber || !speedCode || !identity || !currentMemory || !currentState) return kZm1InvalidArgument;
    *currentMemory = 0;
    *currentState = 0;

    OpenInProgress open(ZqMemAlloc(sizeof(SessionRecord)));
    if (!open.block()) return kZm1OutOfMemory;
    const ZqMem block = open.block();
    const uint16_t port = *portNumber;
    const uint16_t speed = *speedCode;
    if (port == 0 || port > kMaxPorts) return kZm1InvalidArgument;
    if (PortInRegistry(port)) return kZm1PortAlreadyOpen;
    if (!ValidRequestedModel(identity[0])) return kZm1InvalidArgument;

    // The camera needs this quiet time on the line before it is addressed.
    platform::PauseMs(kPauseBeforeOpenMs);
    platform::PortHandle h = platform::kNoPort;
    // Another program holding the port is the same situation for the user as
    // this process holding it: "already in use", not "cannot connect".
    const platform::PortResult opened = platform::OpenPortNumber(port, &h);
    if (opened == platform::PortResult::InUse) return kZm1PortAlreadyOpen;
    if (opened != platform::PortResult::Ok) return kZm1PortError;
    open.PortOpened(h);
    uint32_t baud = 0;
    if (RetryPortStep(h, [&] { return platform::GetPortSpeed(h, &baud); }, kZm1PortError) != kZm1Ok) return kZm1PortError;
    // Refuse a speed the PC side cannot do before the camera is woken up.
    const uint16_t check = SetPortSpeed(h, speed);
    if (check != kZm1Ok) {
        platform::ConfigurePort(h, SpeedCodeBaud(kOpenSpeedCode));
        return check;
    }
    const uint32_t openBaud = SpeedCodeBaud(kOpenSpeedCode);
    if (RetryPortStep(h, [&] { return platform::ConfigurePort(h, openBaud); }, kZm1PortError) != kZm1Ok ||
        RetryPortStep(h, [&] { return platform::SetDtr(h, true); }, kZm1PortError) != kZm1Ok ||
        RetryPortStep(h, [&] { return platform::SetRts(h, true); }, kZm1PortError) != kZm1Ok) {
        return kZm1PortError;
    }
    // The link's read-ahead buffer serves every port of the process: bytes
    // left from an earlier session must not become the start of a frame here.
    ::DiscardReadAhead();

    SessionRecord rec;
    rec.recordSize = sizeof(SessionRecord);
    rec.port = h;
    rec.portNumber = port;
    rec.identity[0] = identity[0];
    rec.speedCode = kOpenSpeedCode;
    rec.config = ModuleDefaultConfig();
    rec.workerThread = ModuleDefaultWorkerThread();
    rec.connectionState = 2;
    WriteSessionBlock(block, rec);
    open.SessionWritten();

    CommandLink link;
    if (link.Build(rec) != kZm1Ok) return kZm1OutOfMemory;
    uint8_t camera[4] = {};
    uint32_t r = Identify(block, link, camera);
    if (Zm1Code(r) != kZm1Ok) return r;
    std::memcpy(identity, camera, 4);
    const uint8_t model = camera[0];
    if (model < kModelZm1) return kZm1BadModelType;
    if (model >= kModelZm70 && speed <= 1) return kZm1BadSpeed;

    r = SendSpeed(block, link, speed);
    if (Zm1Code(r) != kZm1Ok) return r;
    WaitLoop(kPauseBeforeSpeedSwitchMs);
    const uint16_t p = SetPortSpeed(h, speed);
    if (p != kZm1Ok) {
        if (p == kZm1BadSpeed) SendEndSession(block, link);
        return p;
    }
    WaitLoop(kPauseAfterSpeedSwitchMs);

    ReadSessionBlock(block, &rec);
    std::memcpy(rec.identity, camera, 4);
    rec.speedCode = speed;
    rec.config.blockSize = model >= kModelZm70 ? link::kLongBlockSize : 128;
    rec.workerThread = model >= kModelZm70 ? 1 : 0;
    rec.config.noAck = camera[3] != 0 ? 1 : 0;
    WriteSessionBlock(block, rec);
    RegisterSession(port, block);
    open.Registered();

    r = Zm1GetCurrentMemory(block, currentMemory);
    if (Zm1Code(r) == kZm1Ok) r = Zm1GetCurrentState(block, currentState);
    if (Zm1Code(r) != kZm1Ok) {
        *currentMemory = 0;
        *currentState = 0;
        return r;
    }
    *session = open.Keep();
    return r;
}

uint32_t Zm1CloseCommPort(Zm1Session session) {
    SessionRecord rec;
    const uint16_t found = LookupSession(session, &rec);
    if (found != kZm1Ok) return found;
    UnregisterSession(session);

    CommandLink link;
    if (link.Build(rec) != kZm1Ok) {
        // Without a link record the camera cannot be told, but the port
        // must still be given back.
        ReleasePort(session);
        return kZm1OutOfMemory;
    }
    const uint32_t r = SendEndSession(session, link);
    const uint16_t released = ReleasePort(session);
    if (Zm1Code(r) == kZm1Ok) return WithDetail(released, Zm1DetailByte(r));
    return r;
}

}  // extern "C"
