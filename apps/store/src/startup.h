#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "copy_run.h"
#include "desktop/volume_list.h"
#include "file_picker.h"
#include "settings/connection.h"
#include "upload_worker.h"

namespace zq::store {

// What the program is started with; tests fill it with their own folders,
// camera library and preparation.
struct StoreOptions {
    std::string settingsPath;  // "dcctrl.dat"
    QString homeFolder;        // where the picker starts without a usable "LastDir"
    QString bitmapPrefix = QStringLiteral(":/pixstore/");
    // The image libraries, loaded by the program; they must outlive it.
    const camjob::PrepareLibrary* library = nullptr;
    UploadOptions upload;
    std::function<std::string()> findUsbPort;  // FindUsbSerialPort when empty
    std::function<std::vector<desktop::Volume>()> volumes;  // MountedVolumes when empty
};

// The connection and thumbnail setting of this start.
struct StartParams {
    settings::ConnectionParams connection;
    bool thumbnails = false;  // only ever set for type codes above 3
};

// From the first four arguments (camera type, port, speed, thumbnail flag
// as a decimal number; further ones ignored) or, with fewer, from the
// camera-connection dialog and the settings file it writes. False when the
// program is to end: the dialog was not confirmed (nothing shown), or the
// start-up check failed (its message shown, with the program's name as
// caption).
bool ObtainStartParams(const QStringList& args, const StoreOptions& options, StartParams* params);

// The program after start-up: sends the handed-over files at once, or
// shows the file picker and runs one copy per "Start copying" until it is
// closed. finished() when there is nothing more to do; the camera session
// is closed by then.
class CopyToCamera : public QObject {
    Q_OBJECT
public:
    explicit CopyToCamera(const StoreOptions& options, QObject* parent = nullptr);
    ~CopyToCamera() override;

    // handedOver: the list taken from the settings file at start-up.
    void Start(const StartParams& params, const std::vector<std::string>& handedOver);
    void BringToFront();

    FilePicker* picker() const { return picker_; }
    CopyRun* run() const { return run_; }
    UploadWorker* worker() const { return thread_ ? thread_->worker() : nullptr; }

signals:
    void pickerShown(zq::store::FilePicker* picker);
    // A copy run ended with its result.
    void runFinished(uint32_t result);
    void finished();

private:
    void RunBatch(const QStringList& paths, QWidget* owner);
    void RunEnded(uint32_t result);
    void End();

    StoreOptions options_;
    StartParams params_;
    QIcon icon_;
    std::unique_ptr<UploadThread> thread_;
    QPointer<FilePicker> picker_;
    QPointer<CopyRun> run_;
    bool ended_ = false;
};

}  // namespace zq::store
