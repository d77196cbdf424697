/*
 * Sends a list of local files to a camera one at a time and tallies the outcome in a SendResult.
 * For each path, Run checks that the folder can be reached, lets a FilePreparer turn the file into
 * a memory block, and hands that block to ZmxSendDscFile. Progress reaches the listener through
 * the static ProgressCallback, which gets the job back from the context word. While a send is
 * running, current_ and currentNumber_ describe the file in flight, and cancel_ is read both
 * between files and during a send. Preplay is switched off before the loop and may be switched
 * back on after it.
 */
#include "camjob/send_job.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "camjob/files.h"
#include "camjob/results.h"
#include "copy_common.h"

namespace zq::camjob {
namespace fs = std::filesystem;

namespace {

// The largest file the camera interface carries, rounded down to whole
// kilobytes.
constexpr uint64_t kLargestSend = 0x7FFFFC00ull;
// At most this many characters of the name cross the interface.
constexpr size_t kSentNameLength = 13;

// Treats the folder as reachable when a filesystem space query on it succeeds. A bare name such as
// "a.jpg" has an empty parent, so the current directory is queried instead.
bool FolderOfPathReachable(const std::string& path) {
    std::error_code ec;
    const fs::path folder = fs::path(path).parent_path();
    static_cast<void>(fs::space(folder.empty() ? fs::path(".") : folder, ec));
    return !ec;
}

}  // namespace

// Fills every hook that was left empty, so Run can call the listener, folderReachable and pause
// without null checks. A null listener is replaced by the quiet_ member.
SendJob::SendJob(CameraSession& session, FilePreparer& preparer, SendOptions options, SendListener* listener)
    : session_(session), preparer_(preparer), options_(std::move(options)), listener_(listener) {
    if (!listener_) listener_ = &quiet_;
    if (!options_.folderReachable) options_.folderReachable = FolderOfPathReachable;
    if (!options_.pause) options_.pause = detail::PlatformPause;
}

SendResult SendJob::Run() {
    SendResult result;
    // PreplayOn is called at the end only when this returned true.
    const bool preplay = detail::PreplayOff(session_);

    const size_t count = options_.paths.size();
    // Cancellation is checked before each file. A file that is already being sent is stopped
    // through the progress callback instead.
    for (size_t i = 0; i < count && !cancel_.load(); ++i) {
        const std::string& path = options_.paths[i];
        SendFile file;
        // index counts from 1, so the third of five paths is reported as 3 of 5.
        file.index = i + 1;
        file.count = count;
        file.path = path;
        // An unreachable folder ends the whole run. It is reported as cancelled and is counted as
        // neither skipped nor failed.
        if (!options_.folderReachable(path)) {
            result.folderUnreachable = true;
            result.unreachablePath = path;
            result.result = result::kCancelled;
            break;
        }
        PreparedFile prepared = preparer_.Prepare(path, session_.model());
        // Deletes any temporary copy the preparer made. It runs after a skip, after an abort, and
        // after every send attempt, whatever its result.
        auto removeTemporary = [&] {
            std::error_code ec;
            if (!prepared.temporaryPath.empty()) fs::remove(prepared.temporaryPath, ec);
        };
        if (prepared.outcome == PreparedFile::Outcome::Skip) {
            removeTemporary();
            ++result.skipped;
            listener_->FileSkipped(file, prepared.message);
            continue;
        }
        if (prepared.outcome == PreparedFile::Outcome::Abort) {
            removeTemporary();
            result.aborted = true;
            result.abortMessage = prepared.message;
            result.result = result::kCancelled;
            break;
        }
        file.sentName = prepared.sentName;
        file.size = prepared.size;
        // Only the last path component crosses, cut to 13 characters: "/tmp/holiday_photo_01.jpg"
        // becomes "holiday_photo". rec.Name points into shown, so shown must live until the send
        // returns.
        const std::string shown = fs::path(prepared.sentName).filename().string().substr(0, kSentNameLength);
        ZmxSendRecord rec{};
        rec.Name = shown.c_str();
        rec.Data = prepared.data.get();
        rec.DataSize = prepared.size;
        rec.FileType = prepared.fileType;
        // ProgressCallback reads these two members. currentNumber_ is cleared right after the call
        // because rec goes out of scope at the end of the iteration.
        current_ = file;
        currentNumber_ = &rec.FileNumber;
        ZmxProgress progress{};
        progress.Callback = &SendJob::ProgressCallback;
        progress.Context = reinterpret_cast<uintptr_t>(this);
        const uint32_t r = session_.api().ZmxSendDscFile(session_.handle(), &rec, kZmxProgressCallback, &progress);
        currentNumber_ = nullptr;
        file.number = rec.FileNumber;
        // The pause follows every send attempt, whether it succeeded or failed, and comes before
        // the temporary file is removed.
        if (options_.pauseMs) options_.pause(options_.pauseMs);
        removeTemporary();
        prepared.data.reset();
        // A cancel that the user asked for is not counted as a failure; the cancelled flag and
        // result are set after the loop.
        if (Code(r) == result::kCancelled && cancel_.load()) break;
        if (Code(r) != 0) {
            ++result.failed;
            // Only the first failing result is kept in result.result; later failures only raise
            // the failed count.
            if (Code(result.result) == 0) result.result = r;
            listener_->FileFailed(file, r);
            // A failure that is not a refusal is treated as a broken link and stops the run. A
            // refusal stops the run unless continueAfterRefusal is set and the session can resume.
            if (!IsRefusal(r)) {
                result.linkFailed = true;
                break;
            }
            if (!options_.continueAfterRefusal) break;
            if (Code(session_.ResumeAfterRefusal(r)) != 0) {
                result.linkFailed = true;
                break;
            }
            continue;
        }
        ++result.sent;
        listener_->FileSent(file);
    }
    // Preplay is not restored after a link failure.
    if (preplay && !result.linkFailed) detail::PreplayOn(session_);
    if (cancel_.load()) {
        result.cancelled = true;
        if (Code(result.result) == 0) result.result = result::kCancelled;
    }
    // Counts only the skips beyond those expected in advance: with 2 precounted and 5 skipped, 3
    // are unexpected.
    if (result.skipped > options_.precountedUnsendable)
        result.unexpectedSkips = result.skipped - options_.precountedUnsendable;
    return result;
}

// At event 1 the camera has already filled in the new file number, so it is copied into current_
// before the listener hears of it. A nonzero return from ReportProgress asks the send to cancel.
int SendJob::ProgressCallback(int event, uint32_t value, uintptr_t context) {
    auto* job = reinterpret_cast<SendJob*>(context);
    if (event == 1 && job->currentNumber_) job->current_.number = *job->currentNumber_;
    return detail::ReportProgress(*job->listener_, job->current_, event, value, job->cancel_);
}

// Every failure returns with only a message. Outcome becomes Ready only after the whole file has
// been read.
PreparedFile PlainFilePreparer::Prepare(const std::string& path, const Model&) {
    PreparedFile p;
    p.sentName = path;
    p.fileType = FileTypeFromPath(path);
    if (p.fileType == 0) {
        p.message = path + ": the camera takes .jpg, .tif, .wav, .kja, .kta and .avi files";
        return p;
    }
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    const uint64_t n = fs::file_size(path, ec);
    if (!in || ec) {
        p.message = "cannot read " + path;
        return p;
    }
    // Keeping n at or below kLargestSend, which is itself a multiple of 1024, means padded also
    // fits in uint32_t.
    if (n == 0 || n > kLargestSend) {
        p.message = path + (n == 0 ? " is empty" : " is too large for the camera");
        return p;
    }
    // The camera takes its files padded with zeros to whole kilobytes.
    const uint64_t padded = (n + 1023) / 1024 * 1024;
    // Rounds up to whole kilobytes: 1500 bytes gives 2048, and 2048 stays 2048.
    platform::MemBlock block = platform::MemBlock::Allocate(static_cast<size_t>(padded));
    if (!block) {
        p.message = "out of memory for " + path;
        return p;
    }
    bool ok;
    {
        // The lock is released at the end of this scope, before the block is moved into p.
        platform::MemLock bytes(block.get());
        in.read(bytes.as<char>(), static_cast<std::streamsize>(n));
        // A short read counts as unreadable.
        ok = static_cast<uint64_t>(in.gcount()) == n;
    }
    if (!ok) {
        p.message = "cannot read " + path;
        return p;
    }
    p.outcome = PreparedFile::Outcome::Ready;
    p.data = std::move(block);
    p.size = static_cast<uint32_t>(padded);
    return p;
}

}  // namespace zq::camjob
