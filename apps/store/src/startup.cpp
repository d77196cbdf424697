/*
 * Turns the command line or the connection dialog into StartParams, then drives the program.
 * CopyToCamera starts the upload thread, then either sends a handed-over list at once or shows the
 * picker, and creates one CopyRun per batch. A batch disables the picker until RunEnded. Closing
 * the picker, or the end of a batch started without one, calls End, which stops the thread and
 * emits finished.
 */
#include "startup.h"

#include "copy_run.h"
#include "desktop/app_start.h"
#include "desktop/messages.h"
#include "file_picker.h"
#include "settings/connection_dialog.h"
#include "store_strings.h"
#include "upload_files.h"

namespace zq::store {

namespace {

constexpr int kConnectionArguments = 4;

QString ProgramName() { return desktop::ProgramFileName(QStringLiteral("pixstore")); }

}  // namespace

bool ObtainStartParams(const QStringList& args, const StoreOptions& options, StartParams* params) {
    settings::ConnectionSettings s;
    if (args.size() >= kConnectionArguments) {
        s.DcType = args[0].toStdString();
        s.Port = args[1].toStdString();
        s.Speed = args[2].toStdString();
        // trimmed() lets " 1" count; text that is not a number reads as 0, so no thumbnails.
        s.ThumbUpload = args[3].trimmed().toLongLong() != 0;
    } else {
        settings::ConnectionDialog::Options o;
        o.settingsPath = options.settingsPath;
        o.usbPort = options.findUsbPort ? options.findUsbPort() : settings::FindUsbSerialPort();
        o.messageCaption = ProgramName();
        settings::ConnectionDialog dialog(settings::ConnectionDialog::Program::Store, o);
        dialog.setWindowIcon(desktop::ProgramIcon(options.bitmapPrefix));
        if (dialog.exec() != QDialog::Accepted) return false;
        // The dialog has written the settings file; reading it back gives the values it saved.
        s = settings::LoadConnectionSettings(options.settingsPath);
    }
    const settings::ConnectionError e = settings::ResolveConnectionParams(s, &params->connection, options.findUsbPort);
    if (e != settings::ConnectionError::None) {
        desktop::ShowMessage(nullptr, ProgramName(),
                             QString::fromStdString(settings::ConnectionErrorMessage(e, settings::SettingsProgram::Store)),
                             QMessageBox::Critical);
        return false;
    }
    // E.g. type code 3 with flag 1 gives false; code 4 with flag 1 gives true.
    params->thumbnails = params->connection.ModelCode > 3 && s.ThumbUpload;
    return true;
}

CopyToCamera::CopyToCamera(const StoreOptions& options, QObject* parent)
    : QObject(parent), options_(options), icon_(desktop::ProgramIcon(options.bitmapPrefix)) {}

// The run and the picker go before the thread, whose worker the run was built on.
CopyToCamera::~CopyToCamera() {
    delete run_;
    delete picker_;
    thread_.reset();
}

void CopyToCamera::Start(const StartParams& params, const std::vector<std::string>& handedOver) {
    params_ = params;
    UploadOptions upload = options_.upload;
    if (!upload.library) upload.library = options_.library;
    thread_ = std::make_unique<UploadThread>(upload);
    // A handed-over list runs with no picker and no owner window, so its RunEnded leads straight
    // to End.
    if (!handedOver.empty()) {
        QStringList paths;
        for (const std::string& p : handedOver) paths << QString::fromStdString(p);
        RunBatch(paths, nullptr);
        return;
    }
    FilePicker::Options o;
    o.settingsPath = options_.settingsPath;
    o.startFolder = QString::fromStdString(ReadLastFolder(options_.settingsPath));
    o.homeFolder = options_.homeFolder;
    for (int id : FilterStringsFor(params_.connection.ModelCode))
        o.filters.push_back(ParseTypeFilter(Str(id).toStdString()));
    const camjob::PrepareLibrary* lib = options_.library;
    // Captures the library pointer; a file is listed only when a library is set and its kind is
    // offered.
    o.listable = [lib](const QString& path) {
        return lib && camjob::KindOffered(camjob::ClassifyFile(*lib, path.toStdString()));
    };
    o.volumes = options_.volumes;
    o.icon = icon_;
    const QString& b = options_.bitmapPrefix;
    for (int i = 0; i < 4; ++i) o.volumeIcons[static_cast<size_t>(i)] = QIcon(b + QStringLiteral("volume-%1.png").arg(i));
    o.openFolder = QIcon(b + QStringLiteral("folder-open.png"));
    o.closedFolder = QIcon(b + QStringLiteral("folder-closed.png"));
    o.fileIcon = QIcon(b + QStringLiteral("file.png"));
    picker_ = new FilePicker(o);
    // Closing the picker by any means ends the program through End.
    connect(picker_, &FilePicker::startRequested, this, [this](const QStringList& paths) { RunBatch(paths, picker_); });
    connect(picker_, &QDialog::finished, this, &CopyToCamera::End);
    picker_->show();
    emit pickerShown(picker_);
}

void CopyToCamera::RunBatch(const QStringList& paths, QWidget* owner) {
    // A batch asked for while one is running is dropped.
    if (run_) return;
    CopyRun::Settings s;
    s.params = params_.connection;
    s.thumbnails = params_.thumbnails;
    s.icon = icon_;
    run_ = new CopyRun(thread_->worker(), s, owner, this);
    if (picker_) picker_->SetRunning(true);
    // Queued so the run has returned from emitting finished before RunEnded schedules its
    // deletion.
    connect(run_, &CopyRun::finished, this, &CopyToCamera::RunEnded, Qt::QueuedConnection);
    run_->Start(paths);
}

void CopyToCamera::RunEnded(uint32_t result) {
    if (run_) run_->deleteLater();
    run_ = nullptr;
    emit runFinished(result);
    if (picker_) {
        picker_->SetRunning(false);
        return;
    }
    End();
}

void CopyToCamera::End() {
    // Both the picker's finished and RunEnded can reach here; finished is emitted only once.
    if (ended_) return;
    ended_ = true;
    if (picker_) picker_->hide();
    // Destroying the thread cancels its worker first.
    thread_.reset();
    emit finished();
}

void CopyToCamera::BringToFront() {
    // While a run is going, its window is the one brought forward.
    if (run_ && run_->running()) {
        run_->BringToFront();
    } else if (picker_) {
        picker_->BringToFront();
    }
}

}  // namespace zq::store
