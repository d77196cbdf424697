/*
 * Carries out the copy command on the window's thread: it asks for a destination, checks that a
 * file can be made there, then queues a CopyRequest to the worker and follows its signals. Each
 * fileBegins replaces the progress window, fileEnds and copied delete it, and copied applies the
 * result to the table and shows the messages. Finish refreshes the window, stores the folder as
 * the next start and emits finished; a cancelled dialog emits finished without it.
 */
#include "copy_command.h"

#include <QStorageInfo>
#include <QTemporaryFile>

#include "camera_worker.h"
#include "copy_result.h"
#include "desktop/messages.h"
#include "destination_dialog.h"
#include "fetch_strings.h"
#include "main_window.h"
#include "progress_window.h"
#include "settings/ini.h"

namespace zq::fetch {

namespace {

constexpr const char* kDownLoadSection = "DownLoadInfo";
constexpr const char* kKeyLastDir = "LastDir";

// Names the volume of a destination in the messages that speak of a disk.
QString VolumeOf(const QString& folder) {
    const QStorageInfo info(folder);
    // When the folder's volume cannot be found, the folder itself is named.
    return info.isValid() ? info.rootPath() : folder;
}

// A folder accepts new files when a temporary file can be made in it.
bool FolderWritable(const QString& folder) {
    if (folder.isEmpty()) return false;
    // QTemporaryFile replaces the six X's with a unique name and removes the probe file when it is
    // destroyed on return.
    QTemporaryFile probe(folder + QStringLiteral("/ZQCXXXXXX"));
    return probe.open();
}

}  // namespace

CopyCommand::CopyCommand(const Options& options, MainWindow* window, CameraWorker* worker)
    : QObject(window), options_(options), window_(window), worker_(worker) {}

CopyCommand::~CopyCommand() { delete progress_; }

void CopyCommand::Run() {
    QString start = QString::fromStdString(
        settings::IniReadString(options_.settingsPath, kDownLoadSection, kKeyLastDir, ""));
    // An empty LastDir starts the dialog in the program's folder.
    if (start.isEmpty()) start = options_.programDir;

    DestinationDialog::Options d;
    d.folder = start;
    d.homeFolder = options_.homeFolder;
    d.settingsPath = options_.settingsPath;
    d.typeCode = options_.typeCode;
    const QString& p = options_.bitmapPrefix;
    for (int i = 0; i < 4; ++i) d.volumeIcons[i] = QIcon(p + QStringLiteral("volume-%1.png").arg(i));
    d.openFolder = QIcon(p + QStringLiteral("folder-open.png"));
    d.closedFolder = QIcon(p + QStringLiteral("folder-closed.png"));
    DestinationDialog dialog(d, window_);
    if (dialog.exec() != QDialog::Accepted) {
        emit finished();
        return;
    }
    folder_ = dialog.currentFolder();

    if (!FolderWritable(folder_)) {
        window_->ShowError(IDS_WRITE_PROTECTED, VolumeOf(folder_));
        // A refused folder still goes through Finish, so it is stored as the next start folder.
        Finish();
        return;
    }

    CopyRequest request;
    request.numbers = window_->table().SelectedNumbers();
    request.folder = folder_;
    // Erasing is asked for only at typeCode 2 and above, whatever the dialog's box says.
    request.erase = options_.typeCode >= 2 && dialog.eraseAfterCopy();
    request.current = window_->current();
    // Connections whose receiver is this object are removed when it is destroyed, so they last no
    // longer than this command.
    connect(worker_, &CameraWorker::fileBegins, this, &CopyCommand::FileBegins);
    connect(worker_, &CameraWorker::fileProgress, this, [this](int percent) {
        if (progress_) progress_->SetPercent(percent);
    });
    connect(worker_, &CameraWorker::fileEnds, this, &CopyCommand::FileEnds);
    connect(worker_, &CameraWorker::fileStored, this, [this](int n) { window_->SetSelected(n, false); });
    connect(worker_, &CameraWorker::fileRefused, this, [this] { window_->ShowError(IDS_NO_DIALOG); });
    connect(worker_, &CameraWorker::copied, this, &CopyCommand::Copied);
    // The request is copied into the lambda and Copy runs on the worker's thread; Run returns at
    // once.
    QMetaObject::invokeMethod(worker_, [w = worker_, request] { w->Copy(request); }, Qt::QueuedConnection);
}

void CopyCommand::FileBegins(int sequence, int count) {
    // progress_ is a QPointer, so a delete here, in FileEnds or in Copied clears it and a later
    // delete finds null.
    delete progress_;
    progress_ = new ProgressWindow(window_);
    progress_->SetFile(sequence, count);
    connect(progress_, &ProgressWindow::cancelRequested, this, [this] { worker_->Cancel(); });
    progress_->show();
}

void CopyCommand::FileEnds() { delete progress_; }

void CopyCommand::Copied(const CopyAnswer& answer) {
    delete progress_;
    for (uint16_t n : answer.copied) window_->SetSelected(n, false);
    if (!answer.erased.empty() || answer.eraseFailures != 0) window_->ErasedFiles(answer);
    // %d becomes the count of failed erases, e.g. 2.
    if (answer.eraseFailures != 0)
        desktop::ShowMessage(window_, Str(IDS_CAPTION),
                             Str(IDS_ERASE_FAILED).replace(QLatin1String("%d"), QString::number(answer.eraseFailures)),
                             QMessageBox::Information);
    if (const int message = CopyResultMessage(answer.result))
        window_->ShowError(message, message == IDS_NO_SPACE ? VolumeOf(folder_) : QString());
    Finish();
}

void CopyCommand::Finish() {
    window_->Refresh();
    settings::IniWriteString(options_.settingsPath, kDownLoadSection, kKeyLastDir, folder_.toStdString());
    emit finished();
}

}  // namespace zq::fetch
