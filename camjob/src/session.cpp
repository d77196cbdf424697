/*
 * Keeps one camera connection through the Zmx interface, and caches the model, current memory and
 * file counts it reads. Open closes any earlier connection, checks the type code, opens the port,
 * puts the camera into state 2, and then runs the checks chosen by OpenChecks. Any failure after
 * the port is open goes through Fail, so a failed Open leaves the session closed. request_ is kept
 * so that ResumeAfterRefusal can reopen with the same settings. OpenFailureText turns each failure
 * into a message.
 */
#include "camjob/session.h"

#include "camjob/results.h"

namespace zq::camjob {
namespace {

// What this library's own checks report, as the copy-to-camera program does.
constexpr uint32_t kOwnCheckFailed = 0xFFFF;

}  // namespace

// Any value outside the enumeration falls back to "open".
const char* OpenFailureText(OpenFailure failure) {
    switch (failure) {
    case OpenFailure::None: return "open";
    case OpenFailure::BadTypeCode: return "the camera type code is not 2 to 8";
    case OpenFailure::PortInUse: return "the port is already in use";
    case OpenFailure::CannotConnect: return "cannot connect to the camera";
    case OpenFailure::State: return "cannot bring the camera into its PC mode";
    case OpenFailure::Memory: return "cannot read the camera's current memory";
    case OpenFailure::FileCount: return "cannot read the number of files";
    case OpenFailure::CurrentFile: return "cannot read the current file";
    case OpenFailure::NoFiles: return "the camera memory holds no file";
    }
    return "open";
}

// Starts with the model for type code 8 until Open picks one.
CameraSession::CameraSession(const ZmxApi& api) : api_(api), model_(*Model::FromTypeCode(8)) {}

CameraSession::~CameraSession() {
    Close();
}

// Can be called repeatedly: it returns 0 when nothing is open, and otherwise the port's close
// result.
uint32_t CameraSession::Close() {
    if (!open_) return 0;
    open_ = false;
    const uint32_t r = api_.ZmxCloseCommPort(handle_);
    handle_ = nullptr;
    return r;
}

OpenOutcome CameraSession::Fail(OpenFailure failure, uint32_t result) {
    Close();
    return {failure, result};
}

OpenOutcome CameraSession::Open(const ConnectionRequest& request, OpenChecks checks) {
    Close();
    const std::optional<Model> requested = Model::FromTypeCode(request.typeCode);
    // A bad type code is rejected before any port call, and the session stays closed.
    if (!requested) return {OpenFailure::BadTypeCode, kOwnCheckFailed};
    model_ = *requested;
    request_ = request;
    port_ = request.portNumber;
    speed_ = request.speedCode;
    // Byte 0 carries the model family and byte 3 marks USB; the model is rebuilt from identity_
    // after the port opens.
    identity_[0] = model_.familyByte();
    identity_[1] = 0;
    identity_[2] = 0;
    identity_[3] = request.usb ? 1 : 0;
    currentMemory_ = totalFiles_ = currentFile_ = 0;
    uint16_t state = 0;
    const uint32_t r = api_.ZmxOpenCommPort(&handle_, &port_, &speed_, identity_, &currentMemory_, &state);
    if (Code(r) != 0) {
        handle_ = nullptr;
        return {Code(r) == result::kPortInUse ? OpenFailure::PortInUse : OpenFailure::CannotConnect, r};
    }
    open_ = true;
    model_ = Model::FromIdentity(identity_);

    uint32_t rs = api_.ZmxGetCurrentState(handle_, &state);
    // The state is set only when it was read successfully and is not already 2.
    if (Code(rs) == 0 && state != 2) rs = api_.ZmxSetCurrentState(handle_, 2);
    if (Code(rs) != 0) return Fail(OpenFailure::State, rs);

    if (checks == OpenChecks::Fetch) {
        const uint32_t rt = api_.ZmxGetTotalFile(handle_, &totalFiles_);
        if (Code(rt) != 0) return Fail(OpenFailure::FileCount, rt);
        const uint32_t rc = api_.ZmxGetCurrentFile(handle_, &currentFile_);
        // On models with two memories, "no file" for the current file is accepted, and the current
        // file is then taken as 0.
        const bool tolerated = model_.hasTwoMemories() && Code(rc) == result::kCameraNoFile;
        if (Code(rc) != 0 && !tolerated) return Fail(OpenFailure::CurrentFile, rc);
        if (tolerated) currentFile_ = 0;
        // A single-memory camera needs a current file within 1 to the total. For example, a total
        // of 5 with current 0 fails as NoFiles.
        if (!model_.hasTwoMemories() && (totalFiles_ == 0 || currentFile_ < 1 || currentFile_ > totalFiles_))
            return Fail(OpenFailure::NoFiles, kOwnCheckFailed);
    } else if (checks == OpenChecks::Upload) {
        const uint32_t rm = api_.ZmxGetCurrentMemory(handle_, &currentMemory_);
        if (Code(rm) != 0) return Fail(OpenFailure::Memory, rm);
        const uint32_t ri = ReadFileIndex();
        // ReadFileIndex's own range failure maps to NoFiles; interface errors map to FileCount.
        if (ri != 0) return Fail(ri == kOwnCheckFailed ? OpenFailure::NoFiles : OpenFailure::FileCount, ri);
    }
    return {};
}

// An empty memory succeeds with both counts at 0, because the current file is read only when files
// exist. The call fails only when the current file is beyond the total.
uint32_t CameraSession::ReadFileIndex() {
    totalFiles_ = currentFile_ = 0;
    const uint32_t rt = api_.ZmxGetTotalFile(handle_, &totalFiles_);
    if (Code(rt) != 0) return rt;
    if (totalFiles_ > 0) {
        const uint32_t rc = api_.ZmxGetCurrentFile(handle_, &currentFile_);
        if (Code(rc) != 0) return rc;
    }
    return currentFile_ > totalFiles_ ? kOwnCheckFailed : 0;
}

// Unlike SetCurrentMemory, this also rereads the file counts of the selected memory. Both calls
// leave currentMemory_ unchanged when the switch fails.
uint32_t CameraSession::SelectMemory(uint16_t memory) {
    if (!open_) return result::kNotForModel;
    const uint32_t r = api_.ZmxSetCurrentMemory(handle_, memory);
    if (Code(r) != 0) return r;
    currentMemory_ = memory;
    return ReadFileIndex();
}

uint32_t CameraSession::SetCurrentMemory(uint16_t memory) {
    if (!open_) return result::kNotForModel;
    const uint32_t r = api_.ZmxSetCurrentMemory(handle_, memory);
    if (Code(r) == 0) currentMemory_ = memory;
    return r;
}

// Acts only on the extended-error refusal. If the memory probe succeeds, the link is taken as
// intact. If the probe reports kNotForModel, the session is reopened with the same request, and on
// two-memory models the memory that was in use is selected again. Any other probe failure is
// returned as it is.
uint32_t CameraSession::ResumeAfterRefusal(uint32_t refusal) {
    if (!open_ || Code(refusal) != result::kCameraExtendedError) return 0;
    uint16_t memory = 0;
    const uint32_t probe = api_.ZmxGetCurrentMemory(handle_, &memory);
    if (Code(probe) == 0) return 0;
    if (Code(probe) != result::kNotForModel) return probe;
    // Saved before Open, which resets currentMemory_ to 0 and reads it again.
    const uint16_t workedOn = currentMemory_;
    const OpenOutcome again = Open(request_, OpenChecks::State);
    if (!again.ok()) return again.result;
    if (model_.hasTwoMemories() && currentMemory_ != workedOn) {
        const uint32_t r = SetCurrentMemory(workedOn);
        if (Code(r) != 0) return r;
    }
    return 0;
}

}  // namespace zq::camjob
