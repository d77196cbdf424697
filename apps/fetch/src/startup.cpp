/*
 * Gets the connection either from the command line or from the connection dialog, then runs
 * FetchSession. Start creates the camera worker thread, shows the connecting window and queues
 * Open on the worker. Opened either reports a failure and ends, or builds the main window and
 * removes the connecting window. End runs once, whether after a failed open or after the main
 * window finishes: it resets the thread and then emits finished.
 */
#include "startup.h"

#include "desktop/app_start.h"
#include "desktop/messages.h"
#include "fetch_strings.h"
#include "main_window.h"
#include "settings/connection.h"
#include "settings/connection_dialog.h"

namespace zq::fetch {

namespace {

constexpr int kConnectionArguments = 3;

}  // namespace

bool ObtainConnectionParams(const QStringList& args, const FetchOptions& options,
                            settings::ConnectionParams* params) {
    settings::ConnectionSettings s;
    // Three or more arguments skip the dialog; the strings are taken as they are and checked only
    // by ResolveConnectionParams.
    if (args.size() >= kConnectionArguments) {
        s.DcType = args[0].toStdString();
        s.Port = args[1].toStdString();
        s.Speed = args[2].toStdString();
    } else {
        settings::ConnectionDialog::Options o;
        o.settingsPath = options.settingsPath;
        o.usbPort = options.findUsbPort ? options.findUsbPort() : settings::FindUsbSerialPort();
        o.messageCaption = desktop::ProgramFileName(QStringLiteral("pixfetch"));
        settings::ConnectionDialog dialog(settings::ConnectionDialog::Program::Fetch, o);
        dialog.setWindowIcon(desktop::ProgramIcon(options.bitmapPrefix));
        if (dialog.exec() != QDialog::Accepted) return false;
        // After OK, the settings are read back from the file the dialog wrote.
        s = settings::LoadConnectionSettings(options.settingsPath);
    }
    // Both paths meet here, so the arguments and the dialog get the same check and the same error
    // box.
    const settings::ConnectionError e = settings::ResolveConnectionParams(s, params, options.findUsbPort);
    if (e == settings::ConnectionError::None) return true;
    desktop::ShowMessage(nullptr, desktop::ProgramFileName(QStringLiteral("pixfetch")),
                         QString::fromStdString(settings::ConnectionErrorMessage(e, settings::SettingsProgram::Fetch)),
                         QMessageBox::Critical);
    return false;
}

FetchSession::FetchSession(const FetchOptions& options, QObject* parent) : QObject(parent), options_(options) {}

FetchSession::~FetchSession() {
    // Both are QPointers, so a window that is already gone is null here and the delete does
    // nothing. The windows go before the thread.
    delete window_;
    delete connecting_;
    thread_.reset();
}

void FetchSession::Start(const settings::ConnectionParams& params) {
    portNumber_ = params.PortNumber;
    RegisterCameraTypes();
    thread_ = std::make_unique<desktop::WorkerThread<CameraWorker>>(options_.camera);
    connecting_ = new desktop::ConnectingWindow(desktop::ProgramIcon(options_.bitmapPrefix), Str(IDS_TITLE),
                                                Str(IDS_CONNECTING1), Str(IDS_CONNECTING2));
    connecting_->ShowCentred();
    // Connected before Open is queued, so the answer can't arrive before anything listens for it.
    connect(thread_->worker(), &CameraWorker::opened, this, &FetchSession::Opened);
    // params is captured by value, because the queued call runs later on the worker's thread.
    QMetaObject::invokeMethod(thread_->worker(), [w = thread_->worker(), params] { w->Open(params); },
                              Qt::QueuedConnection);
}

void FetchSession::Opened(const OpenAnswer& answer) {
    if (!answer.opened) {
        // A zero message id ends the session without a box.
        if (answer.message != 0) {
            QString text = Str(answer.message);
            // The advice is looked up for "COM" plus the port number (e.g. port 3 gives "COM3")
            // and is appended after a blank line only when it is non-empty.
            const std::string advice = settings::PortPermissionAdvice("COM" + std::to_string(portNumber_));
            if (!advice.empty()) text += QStringLiteral("\n\n") + QString::fromStdString(advice);
            desktop::ShowMessage(connecting_, Str(IDS_CAPTION), text, QMessageBox::Critical);
        }
        End();
        return;
    }
    MainOptions o;
    o.settingsPath = options_.settingsPath;
    o.programDir = options_.programDir;
    o.homeFolder = options_.homeFolder;
    o.bitmapPrefix = options_.bitmapPrefix;
    window_ = new MainWindow(o, thread_->worker(), answer.typeCode, answer.family);
    // Closing must not delete the window. The session deletes it in its destructor, and window_
    // stays valid for mainWindow() until then.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    connect(window_, &QDialog::finished, this, &FetchSession::End);
    // The QPointer becomes null, so BringToFront from now on raises the main window.
    delete connecting_;
    window_->show();
    emit mainWindowShown(window_);
}

void FetchSession::End() {
    // End can be reached both from a failed open and from the main window's finished, so only the
    // first call does anything.
    if (ended_) return;
    ended_ = true;
    delete connecting_;
    // The window is only hidden; the destructor deletes it.
    if (window_) window_->hide();
    // Closes the camera session on its thread before the program goes on.
    thread_.reset();
    emit finished();
}

void FetchSession::BringToFront() {
    // Raises whichever window exists at the time: the main window, or while opening, the
    // connecting window.
    if (window_) {
        window_->BringToFront();
    } else if (connecting_) {
        connecting_->raise();
        connecting_->activateWindow();
    }
}

}  // namespace zq::fetch
