#pragma once

#include <cstdint>

#include "camjob/binding.h"
#include "camjob/model.h"

// A camera session opened through the Zmx interface with the start-up
// checks of the copy programs, closed by its destructor on every path.
//
// Threading: a session and everything that uses it (the jobs) belong to one
// thread at a time; it may be handed to a worker thread as a whole.
namespace zq::camjob {

// What the session is opened with: the settings' type code 2 to 8, the COM
// port number, the speed code and whether the port was found as the USB link.
struct ConnectionRequest {
    uint16_t typeCode = 8;
    uint16_t portNumber = 1;
    uint16_t speedCode = 7;
    bool usb = false;
};

// The checks after ZmxOpenCommPort.
enum class OpenChecks {
    // Operating state 2 only (the command-line client's commands).
    State,
    // Copy from the camera: state 2, then the file count and the current
    // file; the ZM-50 and ZM-70 (type codes 7, 8) may answer "no file" to the
    // current-file query and may have no file; the others need at least one
    // file and 1 <= current <= count.
    Fetch,
    // Copy to the camera: state 2, the current memory, the file count and,
    // when there are files, the current file, which may not exceed the count.
    Upload,
};

// Where an open stopped, for the program's message.
enum class OpenFailure {
    None,
    BadTypeCode,    // the type code is not 2 to 8; the camera was not contacted
    PortInUse,      // ZmxOpenCommPort answered kPortInUse
    CannotConnect,  // ZmxOpenCommPort failed otherwise
    State,          // reading or setting the operating state failed
    Memory,         // reading the current memory failed (Upload)
    FileCount,      // the file count failed
    CurrentFile,    // the current-file query failed (not tolerated)
    NoFiles,        // no file, or the current file out of range
};

const char* OpenFailureText(OpenFailure failure);

struct OpenOutcome {
    OpenFailure failure = OpenFailure::None;
    // The failing call's result; 0xFFFF for this library's own checks (a bad
    // type code, no file, a current file out of range).
    uint32_t result = 0;
    bool ok() const { return failure == OpenFailure::None; }
};

class CameraSession {
public:
    // The api must outlive the session.
    explicit CameraSession(const ZmxApi& api);
    ~CameraSession();
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    // Opens and checks. On any failure after ZmxOpenCommPort succeeded the
    // session is closed again before this returns. Opening an open session
    // closes it first.
    OpenOutcome Open(const ConnectionRequest& request, OpenChecks checks);
    // Closes (ZmxCloseCommPort) when open; the result of the close, 0 when
    // there was nothing to close.
    uint32_t Close();

    // Makes `memory` (0 internal, 1 card) current and reads the file count
    // and current file again as the Upload checks do. A failure, or a current
    // file beyond the count, leaves the session open and returns the result
    // (0xFFFF for the comparison).
    uint32_t SelectMemory(uint16_t memory);

    // Makes `memory` current (ZmxSetCurrentMemory alone) and keeps it as the
    // memory the session works on.
    uint32_t SetCurrentMemory(uint16_t memory);

    // For a run that goes on after `refusal`, a refusal of one file or value
    // (IsRefusal). The camera server drops every program's session after the
    // camera's extended error (0xFEFF), which also stands for refusals such
    // as "no card" or a kind the camera does not take. After such a result
    // the session is asked for its memory; when it is gone it is opened
    // again with the same request (operating state 2 only) and put back on
    // the memory it worked on. 0: the session is usable; otherwise the
    // failing result (the session is closed when the new open failed). Any
    // other refusal: 0 without a call.
    uint32_t ResumeAfterRefusal(uint32_t refusal);

    bool isOpen() const { return open_; }
    ZmxSession handle() const { return handle_; }
    const ZmxApi& api() const { return api_; }
    // The type code refined from the camera's identity once open; the
    // requested one before.
    const Model& model() const { return model_; }
    // The connection descriptor: family, sub-model, -, USB flag.
    const uint8_t* identity() const { return identity_; }
    uint16_t portNumber() const { return port_; }
    uint16_t speedCode() const { return speed_; }
    // As the open reported it, then as SelectMemory and SetCurrentMemory
    // made it.
    uint16_t currentMemory() const { return currentMemory_; }
    uint16_t totalFiles() const { return totalFiles_; }
    uint16_t currentFile() const { return currentFile_; }

private:
    OpenOutcome Fail(OpenFailure failure, uint32_t result);
    uint32_t ReadFileIndex();

    const ZmxApi& api_;
    ConnectionRequest request_;
    ZmxSession handle_ = nullptr;
    bool open_ = false;
    Model model_;
    uint8_t identity_[4] = {};
    uint16_t port_ = 0;
    uint16_t speed_ = 0;
    uint16_t currentMemory_ = 0;
    uint16_t totalFiles_ = 0;
    uint16_t currentFile_ = 0;
};

}  // namespace zq::camjob
