/*
 * Runs the camera side of a copy run. UploadWorker takes one request at a time (Count, Open,
 * SelectMemory, Send, Close) and answers each with one signal carrying a plain answer value. Impl
 * keeps the camera-server binding, at most one CameraSession and a preparation library loaded on
 * demand. A session comes from Open and is dropped after every Send, on a failed Open and on
 * Close, so each batch opens again. Cancel and AnswerSound share lock_ with a running Send and a
 * pending sound question.
 */
#include "upload_worker.h"

#include <QMetaObject>

#include "camjob/binding.h"
#include "camjob/prepare.h"
#include "camjob/results.h"
#include "camjob/send_job.h"
#include "camjob/session.h"
#include "store_strings.h"

namespace zq::store {

namespace {

// 0 means no message, so BadTypeCode gets none; a failure value outside these cases falls back to
// IDS_CANNOT_CONNECT.
int OpenMessage(const camjob::OpenOutcome& outcome) {
    using camjob::OpenFailure;
    switch (outcome.failure) {
        case OpenFailure::None:
        case OpenFailure::BadTypeCode: return 0;
        case OpenFailure::PortInUse: return IDS_PORT_IN_USE;
        case OpenFailure::CannotConnect:
        case OpenFailure::State: return IDS_CANNOT_CONNECT;
        case OpenFailure::Memory:
        case OpenFailure::FileCount:
        case OpenFailure::CurrentFile:
        case OpenFailure::NoFiles: return IDS_CANNOT_CONNECT_DATA;
    }
    return IDS_CANNOT_CONNECT;
}

// Hands the send job's events to the windows as queued signals.
class SendEvents : public camjob::SendListener {
public:
    explicit SendEvents(UploadWorker* worker) : worker_(worker) {}
    // Index, count and percent narrow to int for the signals.
    void FileBegins(const camjob::SendFile& f) override {
        emit worker_->fileBegins(static_cast<int>(f.index), static_cast<int>(f.count));
    }
    void FileProgress(const camjob::SendFile&, uint32_t percent) override {
        emit worker_->fileProgress(static_cast<int>(percent));
    }
    void FileEnds(const camjob::SendFile&) override { emit worker_->fileEnds(); }

private:
    UploadWorker* worker_;
};

std::vector<std::string> ToStd(const QStringList& paths) {
    std::vector<std::string> v;
    v.reserve(static_cast<size_t>(paths.size()));
    for (const QString& p : paths) v.push_back(p.toStdString());
    return v;
}

}  // namespace

// The sound question of the preparation, asked through the windows.
class WorkerSoundQuestion : public camjob::SoundQuestion {
public:
    explicit WorkerSoundQuestion(UploadWorker* worker) : worker_(worker) {}
    // Blocks the preparation until AskSound has an answer or a cancel.
    camjob::SoundAnswer AskAboutSound(const std::string& picturePath, const std::string& soundName) override {
        return worker_->AskSound(picturePath, soundName);
    }

private:
    UploadWorker* worker_;
};

// ownLibrary is loaded only when options.library is null; ownLoaded records whether that load
// succeeded.
struct UploadWorker::Impl {
    UploadOptions options;
    camjob::ZmxLibrary zmx;
    std::optional<camjob::CameraSession> session;
    camjob::PrepareLibrary ownLibrary;
    bool ownLoaded = false;
};

// Queued signals copy these types between threads, which needs them registered at run time.
void RegisterUploadTypes() {
    qRegisterMetaType<CountAnswer>();
    qRegisterMetaType<OpenAnswer>();
    qRegisterMetaType<MemoryAnswer>();
    qRegisterMetaType<SendRequest>();
    qRegisterMetaType<SendAnswer>();
    qRegisterMetaType<camjob::SoundAnswer>();
    qRegisterMetaType<zq::settings::ConnectionParams>();
}

UploadWorker::UploadWorker(const UploadOptions& options) : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
}

UploadWorker::~UploadWorker() { impl_->session.reset(); }

// A failed load leaves ownLoaded false, so the next call tries again; until then this returns
// null.
const camjob::PrepareLibrary* UploadWorker::Library() {
    Impl& d = *impl_;
    if (d.options.library) return d.options.library;
    if (!d.ownLoaded) {
        std::string error;
        d.ownLoaded = camjob::LoadPrepareLibrary(&d.ownLibrary, &error);
    }
    return d.ownLoaded ? &d.ownLibrary : nullptr;
}

// cancelled_ stays set until the next Open. A Send that starts afterwards cancels its job before
// running, and AskSound answers Cancel at once; a question already waiting is answered Cancel to
// wake it.
void UploadWorker::Cancel() {
    std::lock_guard<std::mutex> lock(lock_);
    cancelled_ = true;
    if (job_) job_->Cancel();
    if (preparer_) preparer_->Cancel();
    if (asking_ && !answer_) {
        answer_ = camjob::SoundAnswer::Cancel;
        answered_.notify_all();
    }
}

void UploadWorker::AnswerSound(camjob::SoundAnswer answer) {
    std::lock_guard<std::mutex> lock(lock_);
    // Only a pending, still unanswered question takes the answer; a later or duplicate call is
    // ignored, so Cancel and a button press cannot both count.
    if (!asking_ || answer_) return;
    answer_ = answer;
    answered_.notify_all();
}

camjob::SoundAnswer UploadWorker::AskSound(const std::string& picture, const std::string& sound) {
    std::unique_lock<std::mutex> lock(lock_);
    if (cancelled_) return camjob::SoundAnswer::Cancel;
    asking_ = true;
    answer_.reset();
    // The lock is released while the question is emitted, so Cancel or AnswerSound can take it,
    // even from a directly connected handler.
    lock.unlock();
    emit soundQuestion(QString::fromStdString(picture), QString::fromStdString(sound));
    lock.lock();
    // The predicate also covers an answer that arrived before the wait began, and spurious
    // wake-ups.
    answered_.wait(lock, [this] { return answer_.has_value(); });
    asking_ = false;
    return *answer_;
}

// ok stays false and unsendable 0 when no preparation library can be loaded.
void UploadWorker::Count(const QStringList& paths, int typeCode) {
    CountAnswer a;
    if (const camjob::PrepareLibrary* lib = Library()) {
        a.ok = true;
        a.unsendable =
            static_cast<int>(camjob::CountUnsendableFiles(*lib, ToStd(paths), static_cast<uint16_t>(typeCode)));
    }
    emit counted(a);
}

void UploadWorker::Open(const zq::settings::ConnectionParams& params) {
    Impl& d = *impl_;
    OpenAnswer a;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // A new session starts uncancelled; a Cancel from an earlier batch no longer counts.
        cancelled_ = false;
    }
    std::string error;
    if (!d.zmx.loaded()) {
        // The binding is loaded once and kept. With no library path set, LoadBeside is used with
        // an address inside this program.
        const bool bound = d.options.zmxLibrary.empty()
                               ? d.zmx.LoadBeside(reinterpret_cast<const void*>(&RegisterUploadTypes),
                                                  "libzmxshare.so", &error)
                               : d.zmx.Load(d.options.zmxLibrary, &error);
        if (!bound) {
            a.message = IDS_CANNOT_CONNECT;
            a.result = camjob::result::kServerUnreachable;
            emit opened(a);
            return;
        }
    }
    d.session.emplace(d.zmx.api());
    const camjob::ConnectionRequest request{params.ModelCode, params.PortNumber, params.SpeedCode,
                                                 params.UsbFlag != 0};
    const camjob::OpenOutcome outcome = d.session->Open(request, camjob::OpenChecks::Upload);
    a.opened = outcome.ok();
    a.message = OpenMessage(outcome);
    a.result = outcome.result;
    // Type code and memory are read before a failed session is dropped, so once the binding is
    // loaded they come back in every case.
    a.typeCode = d.session->model().typeCode();
    a.currentMemory = d.session->currentMemory();
    if (!a.opened) d.session.reset();
    emit opened(a);
}

void UploadWorker::SelectMemory(int memory) {
    Impl& d = *impl_;
    MemoryAnswer a;
    if (d.session && d.session->isOpen()) {
        a.ok = camjob::Code(d.session->SelectMemory(static_cast<uint16_t>(memory))) == camjob::result::kOk;
        a.memory = d.session->currentMemory();
    }
    emit memorySelected(a);
}

void UploadWorker::Send(const SendRequest& request) {
    Impl& d = *impl_;
    SendAnswer a;
    const camjob::PrepareLibrary* lib = Library();
    // Any missing piece ends the batch as kServerUnreachable with nothing sent, and the session is
    // dropped.
    if (!d.session || !d.session->isOpen() || !lib) {
        a.result = camjob::result::kServerUnreachable;
        d.session.reset();
        emit sent(a);
        return;
    }
    WorkerSoundQuestion question(this);
    camjob::PrepareOptions po;
    po.thumbnailFlag = request.thumbnails;
    po.soundQuestion = &question;
    po.temporaryRoot = d.options.temporaryRoot;
    camjob::CameraFilePreparer preparer(*lib, po);
    camjob::SendOptions o;
    o.paths = ToStd(request.paths);
    o.precountedUnsendable = static_cast<size_t>(request.precounted);
    o.pauseMs = d.options.pauseMs;
    SendEvents events(this);
    camjob::SendJob job(*d.session, preparer, std::move(o), &events);
    {
        std::lock_guard<std::mutex> lock(lock_);
        job_ = &job;
        preparer_ = &preparer;
        if (cancelled_) {
            job.Cancel();
            preparer.Cancel();
        }
    }
    const camjob::SendResult r = job.Run();
    {
        // Cleared before the locals go out of scope, so Cancel never touches a destroyed job.
        std::lock_guard<std::mutex> lock(lock_);
        job_ = nullptr;
        preparer_ = nullptr;
    }
    // The session closes after every batch, whatever its result.
    d.session.reset();
    a.result = r.result;
    a.sent = static_cast<int>(r.sent);
    a.skipped = static_cast<int>(r.skipped);
    a.unexpectedSkips = static_cast<int>(r.unexpectedSkips);
    a.aborted = r.aborted;
    a.abortMessage = QString::fromStdString(r.abortMessage);
    a.folderUnreachable = r.folderUnreachable;
    a.unreachablePath = QString::fromStdString(r.unreachablePath);
    emit sent(a);
}

void UploadWorker::Close() {
    impl_->session.reset();
    emit closed();
}

UploadThread::UploadThread(const UploadOptions& options) : WorkerThread(options) {
    // Before the owner's first queued request.
    RegisterUploadTypes();
}

UploadThread::~UploadThread() {
    // A worker waiting for an audio answer would never take the close.
    worker()->Cancel();
}

}  // namespace zq::store
