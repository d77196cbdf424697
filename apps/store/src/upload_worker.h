#pragma once

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "camjob/prepare.h"
#include "desktop/worker_thread.h"
#include "upload_requests.h"

namespace zq::camjob {
class SendJob;
}

namespace zq::store {

// Where the camera and the image libraries come from. zmxLibrary empty
// takes libzmxshare.so beside the program, which reaches the camera through
// the server zmxhost. library null loads libexifkit.so and libk4zconv.so
// when first needed; a given one must outlive the worker. pauseMs is the
// pause after each sent file; temporaryRoot the folder for the preparation's
// private temporary folders (empty: the system's).
struct UploadOptions {
    std::string zmxLibrary;
    const camjob::PrepareLibrary* library = nullptr;
    uint32_t pauseMs = 1000;
    std::string temporaryRoot;
};

// The camera session of one copy run and every call that touches the
// camera or a file's contents, on a thread of its own so that the windows
// keep painting and Cancel keeps working. Requests arrive as queued slot
// calls and each answers with its signal.
//
// A session is opened by Open and closed by Send when it has run, by Close,
// or at the latest when the worker is destroyed. Cancel() and
// AnswerAudio() may be called from any thread.
class UploadWorker : public QObject {
    Q_OBJECT
public:
    explicit UploadWorker(const UploadOptions& options);
    ~UploadWorker() override;

    // Stops a running send at its next progress report, its preparation at
    // its next step, and answers a pending sound question with Cancel.
    void Cancel();
    void AnswerSound(zq::camjob::SoundAnswer answer);

public slots:
    void Count(const QStringList& paths, int typeCode);
    void Open(const zq::settings::ConnectionParams& params);
    void SelectMemory(int memory);
    void Send(const zq::store::SendRequest& request);
    void Close();

signals:
    void counted(const zq::store::CountAnswer& answer);
    void opened(const zq::store::OpenAnswer& answer);
    void memorySelected(const zq::store::MemoryAnswer& answer);
    // While sending: the file (1-based) of how many goes to the camera, its
    // progress in percent, its end.
    void fileBegins(int index, int count);
    void fileProgress(int percent);
    void fileEnds();
    // The preparation asks about a picture's sound; the thread waits for
    // AnswerSound.
    void soundQuestion(const QString& picturePath, const QString& soundName);
    // The run is over and the session closed.
    void sent(const zq::store::SendAnswer& answer);
    void closed();

private:
    friend class WorkerSoundQuestion;
    camjob::SoundAnswer AskSound(const std::string& picture, const std::string& sound);
    const camjob::PrepareLibrary* Library();

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::mutex lock_;
    std::condition_variable answered_;
    camjob::SendJob* job_ = nullptr;
    camjob::CameraFilePreparer* preparer_ = nullptr;
    bool asking_ = false;
    bool cancelled_ = false;
    std::optional<camjob::SoundAnswer> answer_;
};

// The worker on its own thread, started at construction. Destroying it
// cancels what runs, closes the camera session on the worker's thread and
// waits for it.
class UploadThread : public desktop::WorkerThread<UploadWorker> {
public:
    explicit UploadThread(const UploadOptions& options);
    ~UploadThread();
};

void RegisterUploadTypes();

}  // namespace zq::store
