/*
 * Runs every camera call on the worker's thread and answers each queued request with a signal.
 * Open loads the Zmx interface and the image library into Impl and opens the session; every later
 * slot checks Impl's session first and answers a failure when Open failed or Close has run. Copy
 * hands the session and image library to a FetchJob whose listener, CopyEvents, turns file events
 * into signals and gathers erase results into the answer, while Cancel reaches that job through
 * job_ under jobLock_. Thumbnails for Refresh and FetchCells go through Impl::Thumbnail, and Play
 * passes a PlayContext to the camera's progress callback, which reads the playback cancel flag.
 */
#include "camera_worker.h"

#include <QMetaObject>

#include <algorithm>
#include <optional>

#include "camjob/binding.h"
#include "camjob/fetch_job.h"
#include "camjob/files.h"
#include "camjob/images.h"
#include "camjob/results.h"
#include "camjob/session.h"
#include "dib_image.h"
#include "fetch_strings.h"
#include "platform/owned.h"

namespace zq::fetch {

namespace {

// 1 << 30 bytes is 1 GiB, the smallest size FileBegins refuses.
constexpr uint32_t kImpossibleSize = uint32_t{1} << 30;

// Every Zmx call in this file is judged by this test: success only when the extracted code is kOk.
bool Ok(uint32_t result) { return camjob::Code(result) == camjob::result::kOk; }

// The message the start-up shows for where the open stopped; 0 ends
// without one.
int OpenMessage(const camjob::OpenOutcome& outcome) {
    using camjob::OpenFailure;
    // BadTypeCode, like None, ends with no message from here; for FileCount and CurrentFile the
    // camera's code decides, e.g. kCameraNoFile gives IDS_NO_FILES and any other code
    // IDS_CANNOT_CONNECT_FILES.
    switch (outcome.failure) {
        case OpenFailure::None:
        case OpenFailure::BadTypeCode: return 0;
        case OpenFailure::PortInUse: return IDS_PORT_IN_USE;
        case OpenFailure::CannotConnect:
        case OpenFailure::State:
        case OpenFailure::Memory: return IDS_CANNOT_CONNECT;
        case OpenFailure::FileCount:
        case OpenFailure::CurrentFile:
            return camjob::Code(outcome.result) == camjob::result::kCameraNoFile ? IDS_NO_FILES
                                                                                 : IDS_CANNOT_CONNECT_FILES;
        case OpenFailure::NoFiles: return IDS_NO_FILES;
    }
    // Reached only for a failure value outside the cases listed, which is reported as a plain
    // connect failure.
    return IDS_CANNOT_CONNECT;
}

// Hands the copy's events to the windows as queued signals.
class CopyEvents : public camjob::FetchListener {
public:
    CopyEvents(CameraWorker* worker, CopyAnswer* answer) : worker_(worker), answer_(answer) {}

    void FileBegins(const camjob::FetchFile& f) override {
        // A size with either of its two highest bits set is no file a camera
        // holds: the transfer is refused before any window opens for it.
        if (f.size >= kImpossibleSize) {
            // This runs inside job.Run(), so Cancel finds job_ set under jobLock_; no fileBegins
            // is sent, so the window opens no progress window for the refused file.
            worker_->Cancel();
            emit worker_->fileRefused();
            return;
        }
        emit worker_->fileBegins(static_cast<int>(f.index), static_cast<int>(f.count));
    }
    void FileProgress(const camjob::FetchFile&, uint32_t percent) override {
        emit worker_->fileProgress(static_cast<int>(percent));
    }
    void FileEnds(const camjob::FetchFile&) override { emit worker_->fileEnds(); }
    void FileStored(const camjob::FetchFile& f, const std::string&, const std::string&) override {
        emit worker_->fileStored(f.number);
    }
    // Erase results are gathered into the answer rather than signalled, so they reach the windows
    // only with copied.
    void FileErased(const camjob::FetchFile& f) override { answer_->erased.push_back(f.number); }
    void EraseFailed(const camjob::FetchFile&, bool, uint32_t) override { ++answer_->eraseFailures; }

private:
    CameraWorker* worker_;
    CopyAnswer* answer_;
};

// What the playback's progress callback works with.
struct PlayContext {
    CameraWorker* worker;
    std::atomic<bool>* cancelled;
};

constexpr int kPlayBegin = 1;
constexpr int kPlayEnd = 2;
constexpr int kPlayProgress = 0x10;

// Called by the camera during ZmxPlay with context pointing at Play's PlayContext on the stack; -1
// from a progress report asks the playback to stop, 0 lets it go on.
int PlayCallback(int event, uint32_t value, uintptr_t context) {
    auto* c = reinterpret_cast<PlayContext*>(context);
    switch (event) {
        case kPlayBegin:
            // Each playback clears the flag at its begin report, so a CancelPlayback left from an
            // earlier playback, or made before this begin, does not stop it.
            c->cancelled->store(false);
            emit c->worker->playBegins(value);
            return 0;
        case kPlayEnd: emit c->worker->playEnds(); return 0;
        case kPlayProgress:
            if (c->cancelled->load()) return -1;
            emit c->worker->playProgress(value);
            return 0;
        default: return 0;
    }
}

}  // namespace

// session is empty until Open succeeds and again after a failed Open or Close; api() is usable
// once zmx is loaded, handle() only while session is set, which every slot checks first.
struct CameraWorker::Impl {
    CameraOptions options;
    camjob::ZmxLibrary zmx;
    std::optional<camjob::CameraSession> session;
    camjob::ImageLibrary images;
    bool haveImages = false;

    const camjob::ZmxApi& api() const { return zmx.api(); }
    ZmxSession handle() const { return session->handle(); }
    QImage Thumbnail(uint16_t fileNumber, uint16_t* kind);
};

// Has to run before a queued connection carries any of these types across threads, or Qt cannot
// queue those arguments.
void RegisterCameraTypes() {
    qRegisterMetaType<OpenAnswer>();
    qRegisterMetaType<RefreshRequest>();
    qRegisterMetaType<RefreshAnswer>();
    qRegisterMetaType<CopyRequest>();
    qRegisterMetaType<CopyAnswer>();
    qRegisterMetaType<CellRequest>();
    qRegisterMetaType<CellAnswer>();
    qRegisterMetaType<PlayAnswer>();
    qRegisterMetaType<zq::settings::ConnectionParams>();
}

CameraWorker::CameraWorker(const CameraOptions& options) : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
}

// Close emits closed, so the destructor sends that signal as well.
CameraWorker::~CameraWorker() { Close(); }

// job_ is non-null only while Copy's job.Run() is on the stack; the lock keeps Copy from clearing
// and destroying the job between this check and the call.
void CameraWorker::Cancel() {
    std::lock_guard<std::mutex> lock(jobLock_);
    if (job_) job_->Cancel();
}

void CameraWorker::Open(const zq::settings::ConnectionParams& params) {
    Impl& d = *impl_;
    OpenAnswer a;
    std::string error;
    // With no library configured, the address of a function of this program is passed along with
    // libzmxshare.so so the library is looked up beside the program.
    const bool bound = d.options.zmxLibrary.empty()
                           ? d.zmx.LoadBeside(reinterpret_cast<const void*>(&RegisterCameraTypes), "libzmxshare.so",
                                              &error)
                           : d.zmx.Load(d.options.zmxLibrary, &error);
    if (!bound) {
        a.message = IDS_CANNOT_CONNECT;
        a.result = camjob::result::kServerUnreachable;
        emit opened(a);
        return;
    }
    // Without the image library the window shows kind pictures in place of
    // thumbnails; copying checks for it again and reports its absence.
    d.haveImages = camjob::LoadImageLibrary(&d.images, &error);
    // A new session is built on each Open from the freshly loaded api.
    d.session.emplace(d.zmx.api());
    const camjob::ConnectionRequest request{params.ModelCode, params.PortNumber, params.SpeedCode,
                                                 params.UsbFlag != 0};
    const camjob::OpenOutcome outcome = d.session->Open(request, camjob::OpenChecks::Fetch);
    a.opened = outcome.ok();
    a.message = OpenMessage(outcome);
    a.result = outcome.result;
    // typeCode and family are read before the reset below; that reset clears a failed session so
    // later slots answer failure.
    a.typeCode = d.session->model().typeCode();
    a.family = d.session->identity()[0];
    if (!a.opened) d.session.reset();
    emit opened(a);
}

// Returns a null image when the image library is missing or any step fails; *kind is replaced with
// the camera's file type only when an image comes back, so callers otherwise keep their own kind.
QImage CameraWorker::Impl::Thumbnail(uint16_t fileNumber, uint16_t* kind) {
    if (!haveImages) return {};
    char name[kZmxFileNameSize] = {};
    ZmxReceiveRecord record{};
    record.FileNumber = fileNumber;
    record.Name = name;
    const uint32_t r = api().ZmxReceiveThumbnailData(handle(), &record, kZmxProgressNone, nullptr);
    // record.Data is taken into data before the result is checked, so every return below passes it
    // through data's destructor.
    platform::MemBlock data(record.Data);
    if (!Ok(r)) return {};
    platform::MemBlock dib;
    if (images.ThumbnailToDib(session->identity()[0], data.get(), dib.receive()) != camjob::store::kStored)
        return {};
    QImage image;
    // A failed lock leaves image null, which is returned without touching *kind.
    if (void* p = ZqMemLock(dib.get())) {
        image = DibToImage(p, dib.size());
        ZqMemUnlock(dib.get());
    }
    if (!image.isNull()) *kind = record.FileType;
    return image;
}

// Compares the camera's memory and file count with what the window last knew and asks for a
// rebuild when either changed; then, if the current file changed, it finds that file's kind and
// maybe a thumbnail, and finally reads its memo.
void CameraWorker::Refresh(const RefreshRequest& request) {
    Impl& d = *impl_;
    RefreshAnswer a;
    // Without a session both reads count as failed, and a rebuild is asked only when the window
    // showed files.
    if (!d.session) {
        a.memory = request.memory;
        a.memoryFailed = a.totalFailed = true;
        a.rebuild = request.total != 0;
        emit refreshed(a);
        return;
    }
    const camjob::ZmxApi& api = d.api();
    uint16_t m = request.memory;
    if (!Ok(api.ZmxGetCurrentMemory(d.handle(), &m))) {
        a.memoryFailed = true;
        // A failed memory read keeps the window's memory, so it alone triggers no rebuild; a
        // failed total reads as 0, which does when the window had files.
        m = request.memory;
    }
    uint16_t t = 0;
    if (!Ok(api.ZmxGetTotalFile(d.handle(), &t))) {
        a.totalFailed = true;
        t = 0;
    }
    uint16_t f = 0;
    if (!Ok(api.ZmxGetCurrentFile(d.handle(), &f))) f = 0;

    uint16_t current = request.current;
    std::vector<RefreshRequest::Known> known = request.known;
    // Example: the window knew memory 1 with 12 files and the camera now reports 9; entries is
    // read again as 9, known becomes 9 empty entries, and current 0 makes any current file from 1
    // to 9 load below.
    if (m != request.memory || t != request.total) {
        a.rebuild = true;
        uint16_t n = 0;
        a.entries = Ok(api.ZmxGetTotalFile(d.handle(), &n)) ? n : 0;
        known.assign(a.entries, {});
        current = 0;
    }
    // Files are numbered from 1, so known[f - 1] is indexed and f <= known.size() keeps it in
    // range; f 0 means no current file.
    if (request.typeCode >= 4 && f > 0 && f != current && f <= known.size()) {
        const RefreshRequest::Known& e = known[f - 1];
        a.loaded = true;
        if (e.kind != 0 && e.hasThumbnail) {
            a.kind = e.kind;
        } else {
            // A name the kind cannot be told from counts as a JPEG picture
            // without a thumbnail.
            a.kind = 1;
            char name[kZmxFileNameSize] = {};
            const uint16_t kind =
                Ok(api.ZmxGetFileName(d.handle(), f, name)) ? camjob::FileTypeFromName(name) : uint16_t{0};
            if (kind != 0) {
                a.kind = kind;
                // Kind 3 gets no thumbnail read; Thumbnail changes a.kind only when it returns an
                // image.
                if (kind != 3 && request.showThumbnails) a.thumbnail = d.Thumbnail(f, &a.kind);
            }
        }
    }
    a.memory = m;
    a.total = t;
    a.current = f;
    if (t > 0 && f > 0 && request.typeCode >= 2 && request.typeCode <= 8) {
        char memo[kZmxMemoSize] = {};
        if (Ok(api.ZmxGetMemo(d.handle(), f, memo))) {
            a.memoRead = true;
            a.memo = QString::fromLocal8Bit(memo);
        }
    }
    emit refreshed(a);
}

void CameraWorker::MoveTo(Move move, uint16_t total) {
    Impl& d = *impl_;
    if (!d.session) {
        emit moved(false);
        return;
    }
    const camjob::ZmxApi& api = d.api();
    uint32_t r = 0;
    uint16_t n = 0;
    switch (move) {
        // With total 0 file 0 is set, otherwise file 1; Last instead uses the count the camera
        // reports, not total.
        case Move::First: r = api.ZmxSetCurrentFile(d.handle(), std::min<uint16_t>(total, 1)); break;
        case Move::Last:
            r = api.ZmxGetTotalFile(d.handle(), &n);
            if (Ok(r)) r = api.ZmxSetCurrentFile(d.handle(), n);
            break;
        case Move::Previous: r = api.ZmxReverseFile(d.handle(), &n); break;
        case Move::Next: r = api.ZmxForwardFile(d.handle(), &n); break;
    }
    emit moved(Ok(r));
}

void CameraWorker::SelectMemory(int memory) {
    Impl& d = *impl_;
    emit memorySelected(d.session &&
                        Ok(d.api().ZmxSetCurrentMemory(d.handle(), static_cast<uint16_t>(memory))));
}

// Runs the whole copy on this thread and answers once with copied; the image library is loaded
// here if Open could not load it.
void CameraWorker::Copy(const CopyRequest& request) {
    Impl& d = *impl_;
    CopyAnswer a;
    std::string error;
    if (!d.session) {
        a.result = camjob::result::kServerUnreachable;
    } else if (!d.haveImages && !camjob::LoadImageLibrary(&d.images, &error)) {
        // Nothing can be stored without the image library.
        a.result = camjob::result::kNotAvailable;
    } else {
        d.haveImages = true;
        camjob::FetchOptions o;
        o.folder = request.folder.toStdString();
        o.files = request.numbers;
        o.erase = request.erase;
        o.names = camjob::StoreNames::Library;
        o.afterFailure = camjob::AfterFailure::Stop;
        o.restoreCurrentFile = request.current;
        // The job's own free-space figure is replaced only when CameraOptions supplies one.
        if (d.options.freeSpace) o.freeSpace = d.options.freeSpace;
        CopyEvents events(this, &a);
        // events and job live only in this block; job_ points at job just for the span of Run so
        // Cancel can reach it.
        camjob::FetchJob job(*d.session, d.images, std::move(o), &events);
        {
            std::lock_guard<std::mutex> lock(jobLock_);
            job_ = &job;
        }
        const camjob::FetchResult r = job.Run();
        {
            std::lock_guard<std::mutex> lock(jobLock_);
            job_ = nullptr;
        }
        a.result = r.result;
        a.copied = r.copiedNumbers;
        a.totalRead = r.haveTotalAfterErase;
        a.total = r.totalAfterErase;
    }
    emit copied(a);
}

// Each cell gets its own cellDone; once SetCellGeneration moves away from request.generation,
// every remaining cell is answered with skipped set and no camera call.
void CameraWorker::FetchCells(const CellRequest& request) {
    Impl& d = *impl_;
    const bool preplay = request.typeCode == 7 && d.session;
    // The ZM-50 would start playing each file the thumbnail is read from.
    if (preplay) d.api().ZmxSetPreplayMode(d.handle(), 0);
    for (const CellRequest::Cell& cell : request.cells) {
        CellAnswer a;
        a.generation = request.generation;
        a.fileNumber = cell.fileNumber;
        a.kind = cell.kind;
        if (!d.session || request.generation != cellGeneration_.load()) {
            a.skipped = true;
            emit cellDone(a);
            continue;
        }
        // A kind of 0 is taken from the file name for typeCode 4 and above; cells whose thumbnail
        // the window already has are not read again.
        if (a.kind == 0 && request.typeCode >= 4) {
            char name[kZmxFileNameSize] = {};
            if (Ok(d.api().ZmxGetFileName(d.handle(), cell.fileNumber, name)))
                a.kind = camjob::FileTypeFromName(name);
        }
        if (request.showThumbnails && a.kind != 0 && a.kind != 3 && !cell.hasThumbnail) {
            uint16_t kind = a.kind;
            a.thumbnail = d.Thumbnail(cell.fileNumber, &kind);
            if (!a.thumbnail.isNull()) a.kind = kind;
        }
        emit cellDone(a);
    }
    // Preplay mode is set back only after every cell, skipped or not, has been answered.
    if (preplay) d.api().ZmxSetPreplayMode(d.handle(), 1);
}

void CameraWorker::SetCurrentFile(uint16_t fileNumber) {
    Impl& d = *impl_;
    emit currentFileSet(d.session && Ok(d.api().ZmxSetCurrentFile(d.handle(), fileNumber)));
}

void CameraWorker::SetMemo(uint16_t fileNumber, const QString& text) {
    Impl& d = *impl_;
    if (d.session && Ok(d.api().ZmxSetMemo(d.handle(), fileNumber, text.toLocal8Bit().constData()))) {
        emit memoSet(true, text);
        return;
    }
    char memo[kZmxMemoSize] = {};
    const bool read = d.session && Ok(d.api().ZmxGetMemo(d.handle(), fileNumber, memo));
    emit memoSet(false, read ? QString::fromLocal8Bit(memo) : QString());
}

// context is used by PlayCallback only while ZmxPlay runs; played follows ZmxPlay's return, even
// when no begin report came.
void CameraWorker::Play() {
    Impl& d = *impl_;
    PlayAnswer a;
    if (!d.session) {
        a.result = camjob::result::kServerUnreachable;
        emit played(a);
        return;
    }
    PlayContext context{this, &playCancelled_};
    ZmxProgress progress{};
    progress.Callback = &PlayCallback;
    progress.Context = reinterpret_cast<uintptr_t>(&context);
    uint16_t fileNumber = 0;
    a.result = d.api().ZmxPlay(d.handle(), &fileNumber, kZmxProgressCallback, &progress);
    emit played(a);
}

// closed is emitted even when no session was open.
void CameraWorker::Close() {
    Impl& d = *impl_;
    if (d.session) d.session.reset();
    emit closed();
}

}  // namespace zq::fetch
