#include <filesystem>
#include <string>

#include "camjob/files.h"
#include "camjob/results.h"
#include "camjob/send_job.h"
#include "context.h"

namespace zq::zmxcli {
namespace fs = std::filesystem;
namespace {

using camjob::SendFile;

class PutPrinter : public camjob::SendListener {
public:
    PutPrinter(Ctx& c, ProgressBar& bar) : c_(c), bar_(bar) {}
    void Watch(camjob::SendJob* job) { job_ = job; }
    int fatal = 0;

    void FileBegins(const SendFile& f) override {
        Poll();
        bar_.Begin(fs::path(f.path).filename().string(), f.index, f.count, f.size);
    }
    void FileProgress(const SendFile&, uint32_t percent) override {
        Poll();
        bar_.Percent(percent);
    }
    void FileEnds(const SendFile&) override {
        Poll();
        bar_.End();
    }
    void FileSent(const SendFile& f) override {
        Poll();
        c_.out() << "sent " << f.path << " as file " << f.number << "\n" << std::flush;
    }
    void FileSkipped(const SendFile&, const std::string& message) override {
        Poll();
        c_.err() << "zmx: " << message << "\n";
    }
    void FileFailed(const SendFile& f, uint32_t result) override {
        c_.err() << "zmx: " << f.path << ": " << camjob::ResultText(result) << "\n";
        if (!camjob::IsRefusal(result)) fatal = kExitCamera;
    }

private:
    void Poll() {
        if (job_ && c_.cancelled()) job_->Cancel();
    }

    Ctx& c_;
    ProgressBar& bar_;
    camjob::SendJob* job_ = nullptr;
};

}  // namespace

int CmdPut(Ctx& c) {
    for (const std::string& f : c.p.args) {
        std::error_code ec;
        if (!fs::is_regular_file(f, ec)) return Usage(c, f + " is not a file");
        if (camjob::FileTypeFromPath(f) == 0)
            return Usage(c, f + ": the camera takes .jpg, .tif, .wav, .kja, .kta and .avi files");
    }
    if (int code = Open(c, true)) return code;
    camjob::SendOptions options;
    options.paths = c.p.args;
    options.continueAfterRefusal = true;
    options.folderReachable = [](const std::string&) { return true; };
    camjob::PlainFilePreparer preparer;
    auto bar = MakeBar(c);
    PutPrinter printer(c, *bar);
    camjob::SendJob job(*c.session, preparer, options, &printer);
    printer.Watch(&job);
    if (c.cancelled()) job.Cancel();
    const camjob::SendResult r = job.Run();
    bar->End();
    if (printer.fatal || r.linkFailed) return Finish(c, kExitCamera);
    return Finish(c, r.failed + r.skipped ? kExitSomeFiles : kExitOk);
}

}  // namespace zq::zmxcli
