/*
 * Implements get, which copies a selection of files into the --output folder through a
 * camjob::FetchJob, with GetPrinter as the job's listener. GetPrinter turns the job's events into
 * progress bar updates and output lines (plain, JSON, or none with --quiet). It stamps each copy
 * with the camera's date for the file, records in fatal a result that must end the run, and
 * forwards Ctrl-C to the job as a cancel. CmdGet sets the job's options and, on a terminal, sums
 * the selection's sizes for the bar. It then runs the job and maps its result and printer.fatal to
 * an exit code.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "camjob/fetch_job.h"
#include "camjob/files.h"
#include "camjob/results.h"
#include "context.h"

namespace zq::zmxcli {
namespace {

using camjob::FetchFile;
using camjob::FetchStage;

// Turns the fetch job's events into zmx's lines and progress bar, and a
// Ctrl-C into the job's cancel.
class GetPrinter : public camjob::FetchListener {
public:
    GetPrinter(Ctx& c, ProgressBar& bar, const std::string& dir)
        : c_(c), bar_(bar), dir_(dir), json_(c.p.has("json")), quiet_(c.p.has("quiet")) {}
    // Must be called before the job runs; until then Poll has no job to cancel.
    void Watch(camjob::FetchJob* job) { job_ = job; }
    // The exit code that must end the run, or 0. It is set by a size failure, or by a transfer or
    // erase failure that IsRefusal does not accept, and CmdGet reads it after Run.
    int fatal = 0;

    void FileBegins(const FetchFile& f) override {
        Poll();
        bar_.Begin(f.name.empty() ? "file " + std::to_string(f.number) : f.name, f.index, f.count, f.size);
    }
    void FileProgress(const FetchFile&, uint32_t percent) override {
        Poll();
        bar_.Percent(percent);
    }
    void FileEnds(const FetchFile&) override {
        Poll();
        bar_.End();
    }
    void FileStored(const FetchFile& f, const std::string& path, const std::string& soundPath) override {
        Poll();
        // The camera's date, where it keeps one, is the copy's date too.
        ZmxDateTime date{};
        // Stamping is skipped when the camera gives no date for the file.
        if (Code(c_.api.ZmxGetFileDate(c_.h(), f.number, &date)) == 0) {
            StampWithCameraDate(path, date);
            if (!soundPath.empty()) StampWithCameraDate(soundPath, date);
        }
        if (json_)
            c_.out() << JsonFileObject(f.number, f.name, f.size, path, "copied") << "\n" << std::flush;
        else if (!quiet_)
            c_.out() << "copied " << f.number << " " << f.name << " -> " << path << " (" << f.size << " bytes)\n"
                     << std::flush;
    }
    void FileSkipped(const FetchFile& f) override {
        Poll();
        if (json_)
            c_.out() << JsonFileObject(f.number, f.name, f.size, {}, "skipped") << "\n";
        else if (!quiet_)
            c_.out() << "skipped " << f.number << " " << f.name << " (already in " << dir_ << ")\n";
    }
    // Space, Store and Verify failures are only reported. The Size stage sets fatal through
    // CameraFailure.
    void FileFailed(const FetchFile& f, FetchStage stage, uint32_t result, const std::string& detail) override {
        bar_.End();
        if (json_)
            c_.out() << JsonFileObject(f.number, f.name, f.size, {}, result ? Words(result) : detail) << "\n";
        switch (stage) {
        case FetchStage::Space:
            c_.err() << "zmx: not enough space in " << dir_ << " for file " << f.number << " (" << f.size
                     << " bytes)\n";
            break;
        case FetchStage::Size:
            fatal = CameraFailure(c_, "file " + std::to_string(f.number), result);
            break;
        case FetchStage::Transfer:
            c_.err() << "zmx: file " << f.number << ": " << Words(result) << "\n";
            // A refused transfer counts only as a failed file; any other transfer failure ends the
            // run with kExitCamera.
            if (!IsRefusal(result)) fatal = kExitCamera;
            break;
        case FetchStage::Store:
        case FetchStage::Verify:
            c_.err() << "zmx: file " << f.number << " (" << f.name << "): " << detail << "\n";
            break;
        }
    }
    void FileErased(const FetchFile& f) override {
        if (json_)
            c_.out() << JsonFileObject(f.number, f.name, f.size, {}, "erased") << "\n";
        else if (!quiet_)
            c_.out() << "erased " << f.number << MemorySuffix(c_) << "\n";
    }
    // changed means the file at that number is no longer the one copied, so it was left in place.
    // fatal is set only for a nonzero result that is not a refusal.
    void EraseFailed(const FetchFile& f, bool changed, uint32_t result) override {
        if (changed)
            c_.err() << "zmx: file " << f.number << " is no longer " << f.name
                     << " (the camera's files changed since the copy); not erased\n";
        else
            c_.err() << "zmx: erasing file " << f.number << ": " << Words(result) << "\n";
        if (result && !IsRefusal(result)) fatal = kExitCamera;
    }

private:
    // Called from most events, so Ctrl-C reaches the job while it runs. FileFailed, FileErased and
    // EraseFailed do not call it.
    void Poll() {
        if (job_ && c_.cancelled()) job_->Cancel();
    }

    Ctx& c_;
    ProgressBar& bar_;
    std::string dir_;
    camjob::FetchJob* job_ = nullptr;
    bool json_;
    bool quiet_;
};

}  // namespace

int CmdGet(Ctx& c) {
    Selection sel;
    std::string error;
    if (!ParseSelection(c.p.args, &sel, &error)) return Usage(c, error);
    const std::string dir = c.p.get("output", ".");
    // The folder is checked before the camera is opened.
    if (!PrepareOutputFolder(c, dir)) return kExitUsage;
    std::vector<uint16_t> numbers;
    uint16_t total = 0;
    if (int code = OpenAndSelect(c, sel, "get", &numbers, &total)) return code;

    // Copies keep the camera's names, a failed file does not stop the rest, and --new skips files
    // already present in the folder.
    camjob::FetchOptions options;
    options.folder = dir;
    options.files = numbers;
    options.erase = c.p.has("erase");
    options.names = camjob::StoreNames::Camera;
    options.afterFailure = camjob::AfterFailure::Continue;
    options.skipExisting = c.p.has("new");
    auto bar = MakeBar(c);
    // The run's line needs the selection's size; only a terminal shows it.
    if (c.env.progressBar && !c.p.has("quiet")) {
        uint64_t runBytes = 0;
        for (uint16_t n : numbers) {
            uint32_t size = 0;
            // A file whose size cannot be read adds nothing, so the total can be short.
            if (Code(c.api.ZmxGetFileSize(c.h(), n, &size)) == 0) runBytes += size;
        }
        bar->SetRunTotal(runBytes);
    }
    GetPrinter printer(c, *bar, dir);
    camjob::FetchJob job(*c.session, c.images, options, &printer);
    printer.Watch(&job);
    // A Ctrl-C that came before Run is passed on now, since Poll only runs on the job's events.
    if (c.cancelled()) job.Cancel();
    const camjob::FetchResult r = job.Run();
    bar->End();

    size_t failures = r.failed;
    // True when the run was not cut short and every selected file was copied or skipped. For
    // example, 5 selected with 3 copied and 2 skipped counts as all.
    const bool allCopied = !r.cancelled && !r.linkFailed && r.failed == 0 && r.copied + r.skipped == numbers.size();
    // This only reports the situation; no erasing happens here.
    if (options.erase && !allCopied && r.copied > 0)
        c.err() << "zmx: nothing erased, since not every selected file was copied\n";
    if (r.eraseFailures) {
        c.err() << "zmx: Cannot erase " << r.eraseFailures << " files.\n";
        failures += r.eraseFailures;
    }
    if (!c.cancelled() && !c.p.has("json") && !c.p.has("quiet"))
        c.out() << "copied " << r.copied << " of " << numbers.size() << " files, " << FormatBytes(bar->bytes())
                << " in " << FormatDuration(bar->seconds())
                << (r.skipped ? ", " + std::to_string(r.skipped) + " skipped" : std::string()) << "\n";
    // printer.fatal takes precedence over a link failure, which takes precedence over counted file
    // failures.
    if (printer.fatal) return Finish(c, printer.fatal);
    if (r.linkFailed) return Finish(c, kExitCamera);
    return Finish(c, failures ? kExitSomeFiles : kExitOk);
}

}  // namespace zq::zmxcli
