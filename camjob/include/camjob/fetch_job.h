#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "camjob/images.h"
#include "camjob/session.h"

// Copying files from the camera into a folder, then erasing the copied ones
// from the camera when asked.
//
// For each selected file, in ascending order: the free space of the folder's
// volume (64-bit) against the camera's file size; the file's transfer with
// progress; storing through the image library (ordinal 41, and for its
// answer 37 ordinal 34 under the camera's name; or 34 alone); the check that
// the stored file holds every byte it was given. With erase set and every
// selected file copied, the copied files are erased highest number first,
// each only while its number still names the file that was stored (same
// name where the camera tells names, same size): another client may have
// erased or added files meanwhile, which shifts the numbers.
//
// Threading: Run() blocks on the thread that owns the session; the listener
// is called on that thread. Cancel() may be called from any thread at any
// time: the transfer in progress is cancelled through its progress
// callback (kCancelled), nothing further is copied and nothing is erased.
namespace zq::camjob {

enum class StoreNames {
    // Ordinal 41 (the library's own names), then 34 under the camera's name
    // for what it does not store itself.
    Library,
    // Ordinal 34 alone, under the camera's name made safe.
    Camera,
};

enum class AfterFailure {
    // The first failed file ends the run (the copy program).
    Stop,
    // A file the camera refuses (IsRefusal) or the store refuses is counted
    // and the run goes on; a link failure, a file larger than the free space
    // or a cancel still ends it.
    Continue,
};

struct FetchOptions {
    std::string folder;
    std::vector<uint16_t> files;  // camera file numbers, ascending, no repeats
    bool erase = false;
    StoreNames names = StoreNames::Library;
    AfterFailure afterFailure = AfterFailure::Stop;
    // Skip a file already in the folder under its camera name with the
    // camera's size (SameFileThere).
    bool skipExisting = false;
    // After erasing: read the file count again and make
    // min(restoreCurrentFile, count) the current file; 0 leaves it.
    uint16_t restoreCurrentFile = 0;
    // Replaceable for tests: the free space of the folder's volume (false:
    // unknown, counted as 0) and the pause of the first ZM-1 variant.
    std::function<bool(const std::string& folder, uint64_t* bytes)> freeSpace;
    std::function<void(uint32_t ms)> pause;
};

// Why one file failed.
enum class FetchStage {
    Space,     // larger than the free space: result kNoDiskSpace
    Size,      // the size query failed with a link failure
    Transfer,  // the transfer failed or was cancelled (camera result)
    Store,     // the image library refused (its answer)
    Verify,    // the stored file does not hold what was given: kStoreIncomplete
};

struct FetchFile {
    size_t index = 0;      // 1-based position in the run
    size_t count = 0;      // files in the run
    uint16_t number = 0;   // camera file number
    std::string name;      // the camera's name, once known
    uint32_t size = 0;     // the camera's size; from FileStored on the bytes received
};

class FetchListener {
public:
    virtual ~FetchListener() = default;
    // The transfer starts; name and size are the camera's.
    virtual void FileBegins(const FetchFile&) {}
    // Percent 0 to 100 of the transfer in progress.
    virtual void FileProgress(const FetchFile&, uint32_t /*percent*/) {}
    // The transfer has ended, successfully or not.
    virtual void FileEnds(const FetchFile&) {}
    // Stored under storedPath (the picture's path; the sound's, if the
    // library split one off, in soundPath).
    virtual void FileStored(const FetchFile&, const std::string& /*storedPath*/, const std::string& /*soundPath*/) {}
    // Already in the folder (skipExisting).
    virtual void FileSkipped(const FetchFile&) {}
    // The file failed at `stage` with `result`; detail is a readable reason
    // for the Verify stage.
    virtual void FileFailed(const FetchFile&, FetchStage /*stage*/, uint32_t /*result*/,
                            const std::string& /*detail*/) {}
    // Erased from the camera.
    virtual void FileErased(const FetchFile&) {}
    // Not erased: changed is true when its number now names another file,
    // else result is the camera's answer.
    virtual void EraseFailed(const FetchFile&, bool /*changed*/, uint32_t /*result*/) {}
};

struct FetchResult {
    // 0, or the first failure's code: kCancelled, kNoDiskSpace,
    // kStoreIncomplete, an image-library answer or a camera result.
    uint32_t result = 0;
    size_t copied = 0;
    size_t skipped = 0;
    size_t failed = 0;
    size_t erased = 0;
    size_t eraseFailures = 0;
    bool cancelled = false;
    // A link failure (not IsRefusal) ended the run: further calls would only
    // wait out their retries again.
    bool linkFailed = false;
    // The file count after erasing, when it was read.
    bool haveTotalAfterErase = false;
    uint16_t totalAfterErase = 0;
    // The numbers copied, in order.
    std::vector<uint16_t> copiedNumbers;
};

class FetchJob {
public:
    // The session must be open and, like the image library and the
    // listener (which may be null), outlive the job.
    FetchJob(CameraSession& session, const ImageLibrary& images, FetchOptions options, FetchListener* listener);
    FetchJob(const FetchJob&) = delete;
    FetchJob& operator=(const FetchJob&) = delete;

    // Runs the copy (and the erase). The preplay mode of type codes 4 to 7
    // is off during the copy and on again afterwards (not after a link
    // failure).
    FetchResult Run();
    // Asks the run to stop; safe from any thread.
    void Cancel() { cancel_.store(true); }
    bool cancelRequested() const { return cancel_.load(); }

private:
    struct Copied;
    bool CopyOne(size_t index, uint16_t number, FetchResult& result, std::vector<Copied>& copied);
    void EraseCopied(const std::vector<Copied>& copied, FetchResult& result);
    bool StillTheSameFile(const Copied& file, uint32_t* failed);
    uint16_t Store(ZqMem data, uint32_t size, const std::string& cameraName, uint16_t number, uint16_t fileType,
                   std::string* storedPath, std::string* soundPath);
    static int ProgressCallback(int event, uint32_t value, uintptr_t context);

    CameraSession& session_;
    const ImageLibrary& images_;
    FetchOptions options_;
    FetchListener* listener_;
    FetchListener quiet_;  // when the caller gives no listener
    std::atomic<bool> cancel_{false};
    FetchFile current_;
    const char* currentName_ = nullptr;
    const uint32_t* currentSize_ = nullptr;
};

}  // namespace zq::camjob
