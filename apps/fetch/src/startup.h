#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

#include "camera_worker.h"
#include "desktop/connecting_window.h"
#include "desktop/worker_thread.h"
#include "main_window.h"
#include "settings/connection.h"

namespace zq::fetch {

// What the program is started with; tests fill it with their own folders
// and camera library.
struct FetchOptions {
    std::string settingsPath;  // "dcctrl.dat"
    QString programDir;        // the default destination of a copy
    QString homeFolder;        // the destination dialog's fallback
    QString bitmapPrefix = QStringLiteral(":/pixfetch/");
    CameraOptions camera;
    std::function<std::string()> findUsbPort;  // FindUsbSerialPort when empty
};

// The connection to open: from the first three arguments (camera type,
// port, speed; further ones ignored) or, with fewer, from the
// camera-connection dialog and the settings file it writes. False when the
// program is to end: the dialog was not confirmed (nothing shown), or the
// start-up check failed (its message shown, with the program's name as
// caption).
bool ObtainConnectionParams(const QStringList& args, const FetchOptions& options,
                            settings::ConnectionParams* params);

// Opening the camera with the connecting window, then the main window
// until it closes. The camera session lives on the camera thread and is
// closed on every path before finished() is emitted.
class FetchSession : public QObject {
    Q_OBJECT
public:
    explicit FetchSession(const FetchOptions& options, QObject* parent = nullptr);
    ~FetchSession() override;

    void Start(const settings::ConnectionParams& params);

    desktop::ConnectingWindow* connectingWindow() const { return connecting_; }
    MainWindow* mainWindow() const { return window_; }
    CameraWorker* worker() const { return thread_ ? thread_->worker() : nullptr; }
    void BringToFront();

signals:
    void mainWindowShown(zq::fetch::MainWindow* window);
    // The program has nothing more to do; the session is closed.
    void finished();

private:
    void Opened(const OpenAnswer& answer);
    void End();

    FetchOptions options_;
    std::unique_ptr<desktop::WorkerThread<CameraWorker>> thread_;
    QPointer<desktop::ConnectingWindow> connecting_;
    QPointer<MainWindow> window_;
    bool ended_ = false;
    // The port being opened, for the permission advice of a failed open.
    uint16_t portNumber_ = 0;
};

}  // namespace zq::fetch
