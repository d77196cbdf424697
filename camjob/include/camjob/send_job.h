#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "camjob/session.h"
#include "platform/owned.h"

// Sending files from the computer into the camera, one after the other.
//
// For each path: the preparer turns it into the block the camera takes
// (or says skip or abort); the block goes out with ZmxSendDscFile and
// progress; a pause follows, the preparer's temporary file is removed and
// the block freed. The preplay mode of type codes 4 to 7 is off during the
// run and on again afterwards.
//
// Threading: as the fetch job: Run() on the session's thread, listener
// calls on that thread, Cancel() from any thread.
namespace zq::camjob {

// One file made ready for the camera.
struct PreparedFile {
    enum class Outcome { Ready, Skip, Abort };
    Outcome outcome = Outcome::Skip;
    platform::MemBlock data;    // Ready: the bytes to send
    uint32_t size = 0;          // Ready: the byte count to send
    uint16_t fileType = 0;      // Ready: 1 picture, 3 sound, 4 picture with sound, 6 movie (2, 5 also taken)
    std::string sentName;       // the file that was packaged (shown, at most 13 characters cross)
    std::string temporaryPath;  // a temporary file to remove after the file's turn, or empty
    std::string message;        // Skip or Abort: why, for the program to show (may be empty)
};

// Turns a path into what the camera takes for this model.
class FilePreparer {
public:
    virtual ~FilePreparer() = default;
    virtual PreparedFile Prepare(const std::string& path, const Model& model) = 0;
};

struct SendOptions {
    std::vector<std::string> paths;
    // Files the program's pre-check already counted as unsendable; the run's
    // unexpectedSkips leaves them out.
    size_t precountedUnsendable = 0;
    // Pause after each sent file (the copy-to-camera program: 1000 ms).
    uint32_t pauseMs = 0;
    // A file the camera refuses (IsRefusal) ends the run (Stop) or is counted
    // and the run goes on (Continue); a link failure or cancel always ends it.
    bool continueAfterRefusal = false;
    // Replaceable for tests: can the folder of a path be reached (false ends
    // the run with kCancelled and folderUnreachable set), and the pause.
    std::function<bool(const std::string& path)> folderReachable;
    std::function<void(uint32_t ms)> pause;
};

struct SendFile {
    size_t index = 0;  // 1-based position in the batch
    size_t count = 0;
    std::string path;
    std::string sentName;
    uint32_t size = 0;
    uint16_t number = 0;  // the camera's number for the new file, from the begin event on
};

class SendListener {
public:
    virtual ~SendListener() = default;
    virtual void FileBegins(const SendFile&) {}
    virtual void FileProgress(const SendFile&, uint32_t /*percent*/) {}
    virtual void FileEnds(const SendFile&) {}
    virtual void FileSent(const SendFile&) {}
    virtual void FileSkipped(const SendFile&, const std::string& /*message*/) {}
    virtual void FileFailed(const SendFile&, uint32_t /*result*/) {}
};

struct SendResult {
    // 0, kCancelled (also for a preparer's abort and an unreachable folder),
    // or the camera's result for the file that ended the run.
    uint32_t result = 0;
    size_t sent = 0;
    size_t skipped = 0;
    size_t failed = 0;
    // Skipped during preparation beyond precountedUnsendable.
    size_t unexpectedSkips = 0;
    bool cancelled = false;
    bool aborted = false;            // the preparer answered Abort
    std::string abortMessage;        // its message
    bool folderUnreachable = false;  // the folder of `unreachablePath` could not be reached
    std::string unreachablePath;
    bool linkFailed = false;
};

class SendJob {
public:
    SendJob(CameraSession& session, FilePreparer& preparer, SendOptions options, SendListener* listener);
    SendJob(const SendJob&) = delete;
    SendJob& operator=(const SendJob&) = delete;

    SendResult Run();
    void Cancel() { cancel_.store(true); }
    bool cancelRequested() const { return cancel_.load(); }

private:
    static int ProgressCallback(int event, uint32_t value, uintptr_t context);

    CameraSession& session_;
    FilePreparer& preparer_;
    SendOptions options_;
    SendListener* listener_;
    SendListener quiet_;  // when the caller gives no listener
    std::atomic<bool> cancel_{false};
    SendFile current_;
    const uint16_t* currentNumber_ = nullptr;
};

// The plain preparer of the command-line client: the file's bytes padded
// with zeros to whole kilobytes, the type from the extension; the camera
// checks whether its model takes the file.
class PlainFilePreparer : public FilePreparer {
public:
    PreparedFile Prepare(const std::string& path, const Model& model) override;
};

}  // namespace zq::camjob
