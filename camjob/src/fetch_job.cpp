/*
 * Copies a list of camera files into a folder one at a time, then optionally erases them from the
 * camera. Run switches preplay off and calls CopyOne for each file number until one returns false
 * or a cancel is seen. It switches preplay back on unless the link failed, and erases only when
 * every file was either copied or skipped with no failure. CopyOne checks the size against free
 * space, may skip a file already in the folder, and receives the file with progress reported
 * through ProgressCallback. It then stores the file through the image library and verifies what
 * landed on disk. A refusal can be survived through ResumeAfterRefusal; any other failure marks
 * the link as failed.
 */
#include "camjob/fetch_job.h"

#include <algorithm>
#include <filesystem>

#include "camjob/files.h"
#include "camjob/results.h"
#include "copy_common.h"
#include "platform/owned.h"

namespace zq::camjob {
namespace fs = std::filesystem;

namespace {

// The first ZM-1 variant's pause before each size query and each transfer.
constexpr uint32_t kZm1PauseMs = 2000;
// Name buffers of the image library's storing in a folder.
constexpr size_t kStoredNameSize = 260;

std::string Join(const std::string& folder, const std::string& name) {
    return (fs::path(folder) / name).string();
}

}  // namespace

// cameraSize is what StillTheSameFile compares against before erasing, so an unknown size falls
// back to the received byte count.
struct FetchJob::Copied {
    FetchFile file;
    // The camera's size as the size query gave it, else the bytes received.
    uint32_t cameraSize = 0;
};

FetchJob::FetchJob(CameraSession& session, const ImageLibrary& images, FetchOptions options,
                   FetchListener* listener)
    : session_(session), images_(images), options_(std::move(options)), listener_(listener) {
    // Defaults are filled in here so the rest of the job calls the listener, freeSpace and pause
    // without null checks.
    if (!listener_) listener_ = &quiet_;
    if (!options_.freeSpace) options_.freeSpace = [](const std::string& f, uint64_t* b) { return FreeSpace(f, b); };
    if (!options_.pause) options_.pause = detail::PlatformPause;
}

FetchResult FetchJob::Run() {
    FetchResult result;
    // Remembers whether preplay was switched off, so it is switched back on only in that case.
    const bool preplay = detail::PreplayOff(session_);

    std::vector<Copied> copied;
    for (size_t i = 0; i < options_.files.size(); ++i) {
        // Cancel is checked before each file; a cancel during a transfer ends the loop through
        // CopyOne returning false.
        if (cancel_.load()) break;
        if (!CopyOne(i, options_.files[i], result, copied)) break;
    }
    // After a link failure every further command would only wait out its
    // retries again.
    if (preplay && !result.linkFailed) detail::PreplayOn(session_);

    if (cancel_.load()) {
        result.cancelled = true;
        // kCancelled becomes the run's result only when no failure code was recorded before it.
        if (Code(result.result) == 0) result.result = result::kCancelled;
    }
    for (const Copied& c : copied) result.copiedNumbers.push_back(c.file.number);
    // With 5 files, 4 copied and 1 skipped as already present and no failure, erasing runs; a
    // single failure or cancel blocks all erasing.
    const bool allCopied = !result.cancelled && !result.linkFailed && result.failed == 0 &&
                           copied.size() + result.skipped == options_.files.size();
    if (options_.erase && allCopied && !copied.empty()) EraseCopied(copied, result);
    return result;
}

bool FetchJob::CopyOne(size_t index, uint16_t number, FetchResult& result, std::vector<Copied>& copied) {
    const ZmxApi& api = session_.api();
    const bool stopOnFailure = options_.afterFailure == AfterFailure::Stop;
    FetchFile file;
    file.index = index + 1;
    file.count = options_.files.size();
    file.number = number;
    // Only the first failing code becomes the run's result; later failures are counted and
    // reported only.
    auto fail = [&](FetchStage stage, uint32_t code, const std::string& detail) {
        ++result.failed;
        if (Code(result.result) == 0) result.result = code;
        listener_->FileFailed(file, stage, code, detail);
    };

    if (session_.model().pausesWhileCopying()) options_.pause(kZm1PauseMs);
    uint32_t size = 0;
    const uint32_t rs = api.ZmxGetFileSize(session_.handle(), number, &size);
    if (Code(rs) == 0) {
        file.size = size;
        uint64_t freeBytes = 0;
        // A failed free-space query counts as 0 bytes, so any file of nonzero size then fails with
        // kNoDiskSpace.
        if (!options_.freeSpace(options_.folder, &freeBytes)) freeBytes = 0;
        if (size > freeBytes) {
            fail(FetchStage::Space, result::kNoDiskSpace, {});
            return false;
        }
    } else if (!IsRefusal(rs) && !stopOnFailure) {
        // The copy program skips the size check; the client takes a failed
        // link for what it is.
        result.linkFailed = true;
        fail(FetchStage::Size, rs, {});
        return false;
    } else if (const uint32_t lost = session_.ResumeAfterRefusal(rs)) {
        result.linkFailed = true;
        fail(FetchStage::Size, lost, {});
        return false;
    }

    // Skipping needs the camera size, because SameFileThere compares sizes.
    if (options_.skipExisting && Code(rs) == 0) {
        char name[kZmxFileNameSize + 2] = {};
        if (Code(api.ZmxGetFileName(session_.handle(), number, name)) == 0 &&
            SameFileThere(options_.folder, SafeFileName(name, number, FileTypeFromName(name)), size)) {
            file.name = name;
            ++result.skipped;
            listener_->FileSkipped(file);
            return true;
        }
    }

    if (session_.model().pausesWhileCopying()) options_.pause(kZm1PauseMs);
    char name[kZmxFileNameSize + 2] = {};
    ZmxReceiveRecord rec{};
    rec.FileNumber = number;
    rec.Name = name;
    // The camera fills rec.Name and rec.DataSize during the transfer; these pointers let
    // ProgressCallback put them into current_ at the begin event.
    current_ = file;
    currentName_ = name;
    currentSize_ = &rec.DataSize;
    ZmxProgress progress{};
    progress.Callback = &FetchJob::ProgressCallback;
    progress.Context = reinterpret_cast<uintptr_t>(this);
    const uint32_t r = api.ZmxReceiveDscFile(session_.handle(), &rec, kZmxProgressCallback, &progress);
    platform::MemBlock data(rec.Data);
    // Cleared right after the transfer so no later callback reads these stack buffers.
    currentName_ = nullptr;
    currentSize_ = nullptr;
    file.name = name;
    if (Code(r) != 0) {
        // A transfer the user cancelled is not counted as a failure.
        if (Code(r) == result::kCancelled && cancel_.load()) return false;
        const bool refusal = IsRefusal(r);
        if (!refusal) result.linkFailed = true;
        fail(FetchStage::Transfer, r, {});
        // A refusal under Continue is counted, the session is resumed if the camera server dropped
        // it, and the next file follows.
        if (!refusal || stopOnFailure) return false;
        if (const uint32_t lost = session_.ResumeAfterRefusal(r)) {
            result.linkFailed = true;
            if (Code(result.result) == 0) result.result = lost;
            return false;
        }
        return true;
    }
    // Cancelled after the last frame: the file is complete, but the user
    // asked to stop, so nothing more is written.
    if (cancel_.load()) return false;

    std::string storedPath, soundPath;
    const uint16_t answer = Store(data.get(), rec.DataSize, name, number, rec.FileType, &storedPath, &soundPath);
    if (answer != store::kStored) {
        fail(FetchStage::Store, answer, StoreAnswerText(answer));
        // Under Continue, a store failure is counted and the run goes on.
        return !stopOnFailure;
    }
    std::string problem;
    bool whole;
    if (soundPath.empty()) {
        platform::MemLock bytes(data.get());
        whole = StoredWhole(storedPath, bytes.data(), rec.DataSize, &problem);
    } else {
        // A picture with sound was split in two and the picture's EXIF
        // rewritten to name its sound: both parts must be there, not empty.
        std::error_code e1, e2;
        // file_size reports an error as the largest value, which is above 0, so the error codes
        // must be checked as well.
        whole = fs::file_size(storedPath, e1) > 0 && !e1 && fs::file_size(soundPath, e2) > 0 && !e2;
        if (!whole) problem = storedPath + " or " + soundPath + " is missing or empty";
    }
    if (!whole) {
        fail(FetchStage::Verify, result::kStoreIncomplete, problem);
        return !stopOnFailure;
    }
    Copied c;
    c.file = file;
    c.file.size = rec.DataSize;
    // When the size query failed, the received byte count stands in for the camera's size.
    c.cameraSize = Code(rs) == 0 ? size : rec.DataSize;
    copied.push_back(c);
    ++result.copied;
    listener_->FileStored(c.file, storedPath, soundPath);
    return true;
}

// Tries the library's own folder naming first; when the library answers kNotStoredByLibrary, or
// has no such function, falls back to storing under a safe name.
uint16_t FetchJob::Store(ZqMem data, uint32_t size, const std::string& cameraName, uint16_t number,
                         uint16_t fileType, std::string* storedPath, std::string* soundPath) {
    storedPath->clear();
    soundPath->clear();
    if (options_.names == StoreNames::Library && images_.StoreInFolder) {
        char picture[kStoredNameSize] = {}, sound[kStoredNameSize] = {};
        const uint16_t answer = images_.StoreInFolder(data, size, options_.folder.c_str(), picture, sound);
        if (answer == store::kStored) {
            *storedPath = Join(options_.folder, picture);
            if (sound[0]) *soundPath = Join(options_.folder, sound);
        }
        // Any other answer, a failure included, is final and no fallback is tried.
        if (answer != store::kNotStoredByLibrary) return answer;
    }
    if (!images_.StoreAsPath) return store::kNothingToStore;
    const std::string safe = SafeFileName(cameraName, number, fileType);
    // The library takes the next free name itself; the one it will take is
    // the first free one now.
    const std::string stored = FreeName(options_.folder, safe);
    // When FreeName found no free name, the reported path falls back to the safe name itself.
    const uint16_t answer = images_.StoreAsPath(data, size, Join(options_.folder, safe).c_str());
    if (answer == store::kStored) *storedPath = Join(options_.folder, stored.empty() ? safe : stored);
    return answer;
}

// True only when the camera still shows the same name and size at that number; *failed stays 0
// when the file merely differs and holds a result when the link failed.
bool FetchJob::StillTheSameFile(const Copied& c, uint32_t* failed) {
    *failed = 0;
    const ZmxApi& api = session_.api();
    char name[kZmxFileNameSize + 2] = {};
    const uint32_t rn = api.ZmxGetFileName(session_.handle(), c.file.number, name);
    // A different name means another file now holds this number, which is not a link failure.
    if (Code(rn) == 0 && c.file.name != name) return false;
    if (Code(rn) != 0 && !IsFieldRefusal(rn)) return *failed = rn, false;
    if (const uint32_t lost = session_.ResumeAfterRefusal(rn)) return *failed = lost, false;
    uint32_t size = 0;
    const uint32_t rs = api.ZmxGetFileSize(session_.handle(), c.file.number, &size);
    if (Code(rs) != 0 && !IsRefusal(rs)) return *failed = rs, false;
    if (const uint32_t lost = session_.ResumeAfterRefusal(rs)) return *failed = lost, false;
    // A refused size query counts as a different file, with *failed left at 0.
    return Code(rs) == 0 && size == c.cameraSize;
}

void FetchJob::EraseCopied(const std::vector<Copied>& copied, FetchResult& result) {
    const ZmxApi& api = session_.api();
    // Highest number first, so that the numbers still to be erased stay valid.
    for (auto it = copied.rbegin(); it != copied.rend(); ++it) {
        uint32_t failed = 0;
        if (!StillTheSameFile(*it, &failed)) {
            ++result.eraseFailures;
            // failed == 0 tells the listener that the file had changed, as opposed to a link
            // failure.
            listener_->EraseFailed(it->file, failed == 0, failed);
            // Once the link is lost, no further file is erased.
            if (failed) {
                result.linkFailed = true;
                return;
            }
            continue;
        }
        uint16_t n = it->file.number;
        const uint32_t r = api.ZmxEraseFile(session_.handle(), &n);
        if (Code(r) != 0) {
            ++result.eraseFailures;
            listener_->EraseFailed(it->file, false, r);
            if (!IsRefusal(r)) {
                result.linkFailed = true;
                return;
            }
            if (Code(session_.ResumeAfterRefusal(r)) != 0) {
                result.linkFailed = true;
                return;
            }
            continue;
        }
        ++result.erased;
        listener_->FileErased(it->file);
    }
    // The restored current file is clamped to the new total: restoring 7 with 5 files left sets 5.
    uint16_t total = 0;
    if (Code(api.ZmxGetTotalFile(session_.handle(), &total)) == 0) {
        result.haveTotalAfterErase = true;
        result.totalAfterErase = total;
        if (options_.restoreCurrentFile)
            api.ZmxSetCurrentFile(session_.handle(), std::min(options_.restoreCurrentFile, total));
    }
}

// context is the job pointer that CopyOne put into the progress record.
int FetchJob::ProgressCallback(int event, uint32_t value, uintptr_t context) {
    auto* job = reinterpret_cast<FetchJob*>(context);
    if (event == 1) {
        // At the begin event the name and size are taken from the record the camera has just
        // filled.
        if (job->currentName_) job->current_.name = job->currentName_;
        if (job->currentSize_) job->current_.size = *job->currentSize_;
    }
    return detail::ReportProgress(*job->listener_, job->current_, event, value, job->cancel_);
}

}  // namespace zq::camjob
