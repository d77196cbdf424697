#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "audio_question.h"
#include "desktop/connecting_window.h"
#include "memory_dialog.h"
#include "progress_window.h"
#include "settings/connection.h"
#include "upload_requests.h"

namespace zq::store {

class UploadWorker;

// One copy run: the pre-check of the batch, the connecting window while
// the session opens, the destination memory of the two-memory cameras, the
// "Copying to camera" window while the files go out, and one closing
// message. Every camera call and preparation runs on the worker's thread;
// this object only shows windows and passes requests on, so the windows
// stay painted and Cancel works throughout.
//
// Messages and windows are owned by `owner` (the picker, or none). The run
// ends with finished(), the camera session closed, on every path.
class CopyRun : public QObject {
    Q_OBJECT
public:
    struct Settings {
        settings::ConnectionParams params;
        bool thumbnails = false;
        QIcon icon;
    };

    CopyRun(UploadWorker* worker, const Settings& settings, QWidget* owner, QObject* parent = nullptr);
    ~CopyRun() override;

    // Starts the run for the batch (full paths, in order); an empty batch
    // finishes at once.
    void Start(const QStringList& paths);
    bool running() const { return running_; }
    void BringToFront();

    // The windows while they are up, for tests.
    desktop::ConnectingWindow* connectingWindow() const { return connecting_; }
    ProgressWindow* progressWindow() const { return progress_; }
    MemoryDialog* memoryDialog() const { return memory_; }
    AudioQuestion* audioQuestion() const { return question_; }

signals:
    // The run is over; result is what the sending ended with (0 also for a
    // run stopped before sending).
    void finished(uint32_t result);

private:
    void Counted(const CountAnswer& answer);
    void Opened(const OpenAnswer& answer);
    void AskMemory();
    void MemoryChosen(int result);
    void MemorySelected(const MemoryAnswer& answer);
    void Send();
    void FileBegins(int index, int count);
    void AskAudio(const QString& picture, const QString& sound);
    void Sent(const SendAnswer& answer);
    void Stop(uint32_t result);
    void Message(int id, const QString& arg = {});

    UploadWorker* worker_;
    Settings settings_;
    QPointer<QWidget> owner_;
    QStringList paths_;
    int precounted_ = 0;
    uint16_t typeCode_ = 0;
    uint16_t currentMemory_ = 0;
    bool running_ = false;
    bool busyCursor_ = false;
    QPointer<desktop::ConnectingWindow> connecting_;
    QPointer<ProgressWindow> progress_;
    QPointer<MemoryDialog> memory_;
    QPointer<AudioQuestion> question_;
};

}  // namespace zq::store
