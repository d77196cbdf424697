/*
 * Sends local files into the camera through a camjob::SendJob, either as they are (--raw) or after
 * the camjob preparation, which may convert a file or attach its sound. CmdPut checks the files
 * and options before Open, wraps the chosen preparer in Remembering and runs the job with
 * PutPrinter as its listener. PutPrinter draws the bar and prints one line or JSON object per
 * file. It also turns Ctrl-C into Cancel calls on the job and the preparer. SoundPolicy gives the
 * preparer the one fixed answer from --unplayable-sound for every picture with an unplayable
 * sound.
 */
#include <filesystem>
#include <memory>
#include <string>

#include "camjob/files.h"
#include "camjob/prepare.h"
#include "camjob/results.h"
#include "camjob/send_job.h"
#include "context.h"

namespace zq::zmxcli {
namespace fs = std::filesystem;
namespace {

using camjob::SendFile;

// Listener for the send job: most events first poll for Ctrl-C, then update the bar or write the
// file's outcome; fatal records whether any failure was more than a refusal.
class PutPrinter : public camjob::SendListener {
public:
    PutPrinter(Ctx& c, ProgressBar& bar) : c_(c), bar_(bar), json_(c.p.has("json")), quiet_(c.p.has("quiet")) {}
    // Must be called before the job runs for Poll to cancel anything; until then job_ is null and
    // Poll does nothing. preparer is null with --raw.
    void Watch(camjob::SendJob* job, camjob::CameraFilePreparer* preparer) {
        job_ = job;
        preparer_ = preparer;
    }
    // 0, or kExitCamera once a failure that is not a refusal was seen; CmdPut then ends with the
    // camera exit code.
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
        // With --json each sent file is one JSON object on its own line, flushed at once so a
        // reader sees it while the job goes on; --quiet silences only the text form.
        if (json_)
            c_.out() << JsonFileObject(f.number, f.sentName, f.size, f.path, "sent") << "\n" << std::flush;
        else if (!quiet_)
            c_.out() << "sent " << f.path << " as file " << f.number << Converted() << MemorySuffix(c_) << "\n"
                     << std::flush;
    }
    void FileSkipped(const SendFile& f, const std::string& message) override {
        Poll();
        c_.err() << "zmx: " << f.path << ": not sent: " << message << "\n";
        // A skipped file appears in JSON with number 0 and no sent name, so readers can tell it
        // from a sent one.
        if (json_) c_.out() << JsonFileObject(0, {}, f.size, f.path, "not sent: " + message) << "\n";
    }
    void FileFailed(const SendFile& f, uint32_t result) override {
        c_.err() << "zmx: " << f.path << ": " << Words(result) << "\n";
        if (json_) c_.out() << JsonFileObject(0, {}, f.size, f.path, Words(result)) << "\n";
        // A refusal only marks this file; any other failure makes the whole run end with the
        // camera exit code, though the job itself is not stopped from here.
        if (!IsRefusal(result)) fatal = kExitCamera;
    }

private:
    // Cancels the job and, when there is one, the preparer, so a conversion in progress stops too;
    // this runs on the listener events, which is how a Ctrl-C during the job reaches it.
    void Poll() {
        if (job_ && c_.cancelled()) {
            job_->Cancel();
            if (preparer_) preparer_->Cancel();
        }
    }
    // Describes what the preparer did to the file it prepared last, such as a conversion in
    // parentheses followed by " with its sound NAME"; empty with --raw, where there is no
    // preparer.
    std::string Converted() const {
        if (!preparer_) return {};
        const camjob::PrepareReport& r = preparer_->lastReport();
        std::string s;
        if (r.converted) s += std::string(" (") + camjob::PrepareActionText(r.action) + ")";
        if (r.soundAttached) s += " with its sound " + r.soundName;
        return s;
    }

    Ctx& c_;
    ProgressBar& bar_;
    camjob::SendJob* job_ = nullptr;
    camjob::CameraFilePreparer* preparer_ = nullptr;
    bool json_;
    bool quiet_;
};

// A picture names a sound the camera cannot play back: what --unplayable-sound
// says, with a line about each picture.
class SoundPolicy : public camjob::SoundQuestion {
public:
    SoundPolicy(Ctx& c, camjob::SoundAnswer answer) : c_(c), answer_(answer) {}
    // Gives the same answer for every picture. Yes is reported as sending the picture without its
    // sound, Next as not sending the picture and anything else as stopping.
    camjob::SoundAnswer AskAboutSound(const std::string& picturePath, const std::string& soundName) override {
        const char* what = answer_ == camjob::SoundAnswer::Yes    ? "sending the picture without it"
                           : answer_ == camjob::SoundAnswer::Next ? "not sending the picture"
                                                                   : "stopping";
        c_.err() << "zmx: " << picturePath << ": the camera cannot play back its sound file " << soundName << "; "
                 << what << "\n";
        return answer_;
    }

private:
    Ctx& c_;
    camjob::SoundAnswer answer_;
};

// Remembers which file the preparation was given last: the one a stop names.
class Remembering : public camjob::FilePreparer {
public:
    explicit Remembering(camjob::FilePreparer& inner) : inner_(inner) {}
    // The path is recorded before delegating, so even a Prepare that fails or stops leaves last
    // naming that file; CmdPut prints it when the job aborts.
    camjob::PreparedFile Prepare(const std::string& path, const camjob::Model& model) override {
        last = path;
        return inner_.Prepare(path, model);
    }
    std::string last;

private:
    camjob::FilePreparer& inner_;
};

// Checks every --raw argument against the camera's own file types before the camera is opened; 0
// when all pass, otherwise the usage exit code for the first that fails.
int PutAsTheyAre(Ctx& c) {
    for (const std::string& f : c.p.args) {
        if (camjob::FileTypeFromPath(f) == 0)
            return Usage(c, f + ": with --raw the camera takes .jpg, .tif, .wav, .kja, .kta and .avi files");
    }
    return 0;
}

// Files no model takes are named with the reason before the camera is
// contacted; false when none is left to send.
bool AnySendable(Ctx& c, const camjob::PrepareLibrary& lib, std::vector<std::string>* paths) {
    // kept collects the arguments that at least one model takes, in their given order.
    std::vector<std::string> kept;
    for (const std::string& f : c.p.args) {
        const uint16_t kind = camjob::ClassifyFile(lib, f);
        bool anyModel = false;
        // A file is kept when ChooseAction does not skip it for at least one type code from 2 to
        // 8; once one code accepts it, || stops asking the rest.
        for (uint16_t typeCode = 2; typeCode <= 8; ++typeCode)
            anyModel = anyModel || camjob::ChooseAction(typeCode, kind, true) != camjob::PrepareAction::Skip;
        if (anyModel) {
            kept.push_back(f);
            continue;
        }
        // Only for a picture with sound of the ZM-2 or ZM-70 kind does the message point to --raw
        // as a way to send it unchanged.
        const bool cameraPair =
            kind == camjob::kind::kZm2PictureWithSound || kind == camjob::kind::kZm70PictureWithSound;
        // The reason text is asked for type code 8 in every case.
        c.err() << "zmx: " << f << ": not sent: " << camjob::SkipReasonText(kind, 8)
                << (cameraPair ? " (--raw sends it as it is)" : "") << "\n";
    }
    *paths = std::move(kept);
    // kept replaces *paths even when empty, so after false the caller's list holds nothing.
    return !paths->empty();
}

}  // namespace

// Argument checks, option checks and the classification of the files all come before Open, so a
// usage error never touches the camera.
int CmdPut(Ctx& c) {
    for (const std::string& f : c.p.args) {
        std::error_code ec;
        if (!fs::is_regular_file(f, ec)) return Usage(c, f + " is not a file");
    }
    const bool raw = c.p.has("raw");
    // Without --unplayable-sound, or with send, the picture goes without its sound (Yes).
    camjob::SoundAnswer soundAnswer = camjob::SoundAnswer::Yes;
    if (c.p.has("unplayable-sound")) {
        const std::string v = c.p.get("unplayable-sound");
        if (v == "skip") soundAnswer = camjob::SoundAnswer::Next;
        else if (v == "stop") soundAnswer = camjob::SoundAnswer::Cancel;
        else if (v != "send") return Usage(c, "--unplayable-sound takes send, skip or stop");
    }

    camjob::SendOptions options;
    // Refused files do not end the job, and every destination folder is treated as reachable.
    options.continueAfterRefusal = true;
    options.folderReachable = [](const std::string&) { return true; };
    camjob::PrepareLibrary lib;
    size_t notSendable = 0;
    if (raw) {
        if (int code = PutAsTheyAre(c)) return code;
        // With --raw the arguments are handed on unchanged and no preparation library is loaded.
        options.paths = c.p.args;
    } else {
        std::string error;
        if (!camjob::LoadPrepareLibrary(&lib, &error)) {
            c.err() << "zmx: " << error << "\n";
            return kExitCamera;
        }
        // When no file is left the run ends as a usage error, before the camera is opened.
        if (!AnySendable(c, lib, &options.paths)) {
            c.err() << "zmx put: none of the files can be sent to a camera\n";
            return kExitUsage;
        }
        // Counted so that files dropped before the job still turn the exit code into
        // kExitSomeFiles; 5 arguments with 3 kept gives 2.
        notSendable = c.p.args.size() - options.paths.size();
    }
    if (int code = Open(c, true)) return code;

    SoundPolicy sound(c, soundAnswer);
    camjob::PrepareOptions prepareOptions;
    prepareOptions.thumbnailFlag = c.p.has("thumbnails");
    prepareOptions.soundQuestion = &sound;
    // With --raw the plain preparer is used and prepared stays null; PutPrinter and the abort
    // message below both test for that.
    camjob::PlainFilePreparer plain;
    std::unique_ptr<camjob::CameraFilePreparer> prepared;
    camjob::FilePreparer* preparer = &plain;
    if (!raw) {
        prepared = std::make_unique<camjob::CameraFilePreparer>(lib, prepareOptions);
        preparer = prepared.get();
    }
    // Remembering wraps whichever preparer was chosen, and the job only ever sees the wrapper.
    Remembering remembering(*preparer);
    auto bar = MakeBar(c);
    PutPrinter printer(c, *bar);
    camjob::SendJob job(*c.session, remembering, options, &printer);
    // Watch comes after the job exists, since PutPrinter needs its address to cancel it.
    printer.Watch(&job, prepared.get());
    // A Ctrl-C that arrived during Open would otherwise be noticed only at the first listener
    // event.
    if (c.cancelled()) {
        job.Cancel();
        if (prepared) prepared->Cancel();
    }
    const camjob::SendResult r = job.Run();
    bar->End();
    // Two prepare reasons replace the job's abort message with a plainer one; without a message
    // the abort reads "stopped".
    if (r.aborted) {
        std::string message = r.abortMessage.empty() ? "stopped" : r.abortMessage;
        if (prepared && prepared->lastReport().reason == camjob::PrepareReason::SoundImposed)
            message = "a ZM-1 picture cannot carry a ZM-2 sound as it is; --thumbnails re-encodes it for the ZM-2";
        if (prepared && prepared->lastReport().reason == camjob::PrepareReason::BlockFailed)
            message = "the data for the camera cannot be made (image library status " +
                      std::to_string(prepared->lastReport().blockStatus) + "); no further file was sent";
        // remembering.last names the file whose preparation came last, the one the stop concerns.
        c.err() << "zmx: " << remembering.last << ": " << message << "\n";
    }
    // A link failure or a non-refusal failure gives the camera exit code; otherwise any abort, or
    // a non-zero sum of failed, skipped and unsendable files, gives kExitSomeFiles.
    if (printer.fatal || r.linkFailed) return Finish(c, kExitCamera);
    return Finish(c, r.aborted || r.failed + r.skipped + notSendable ? kExitSomeFiles : kExitOk);
}

}  // namespace zq::zmxcli
