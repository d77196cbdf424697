/*
 * Builds the fixed-size picker: the file list and type filter on the left, the folder tree and
 * volume list on the right, and the Start and End buttons beside them. Choosing a folder, or a
 * readable volume, goes through ShowFolder, which records current_, refills the folder tree and
 * calls ListFiles; ListFiles is also called when the type changes and hands the listing to the
 * lister thread, whose newest answer fills the file list. Start turns the selection into full
 * paths and emits startRequested, and SetRunning locks the controls and closing while a run is
 * under way.
 */
#include "file_picker.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include "about_dialog.h"
#include "desktop/folder_list.h"
#include "desktop/messages.h"
#include "file_list.h"
#include "file_lister.h"
#include "store_strings.h"

namespace zq::store {

namespace {

// An empty path is never a folder, whatever the current directory is.
bool IsFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

QLabel* Label(int id, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(Str(id), parent);
    label->setBuddy(buddy);
    return label;
}

}  // namespace

FilePicker::FilePicker(const Options& options, QWidget* parent) : QDialog(parent), options_(options) {
    setWindowTitle(Str(IDS_TITLE));
    setObjectName(QStringLiteral("filePicker"));
    // Fixed size: restore, maximize and size have nothing to do.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(options_.icon);

    files_ = new FileList(this);
    files_->setObjectName(QStringLiteral("fileList"));
    files_->SetIcon(options_.fileIcon);
    folders_ = new desktop::FolderList(this);
    folders_->setObjectName(QStringLiteral("folderList"));
    folders_->SetIcons(options_.openFolder, options_.closedFolder);
    types_ = new QComboBox(this);
    types_->setObjectName(QStringLiteral("typeList"));
    volumes_ = new desktop::VolumeList(this);
    volumes_->setObjectName(QStringLiteral("volumeList"));
    volumes_->SetKindIcons(options_.volumeIcons);
    start_ = new QPushButton(Str(IDS_PICKER_START), this);
    start_->setObjectName(QStringLiteral("startButton"));
    start_->setDefault(true);
    end_ = new QPushButton(Str(IDS_PICKER_END), this);
    end_->setObjectName(QStringLiteral("endButton"));
    connect(start_, &QPushButton::clicked, this, &FilePicker::StartCopying);
    connect(end_, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->setHorizontalSpacing(12);
    grid->addWidget(Label(IDS_PICKER_FILES, files_, this), 0, 0);
    grid->addWidget(files_, 1, 0, 3, 1);
    grid->addWidget(Label(IDS_PICKER_TYPE, types_, this), 4, 0);
    grid->addWidget(types_, 5, 0);
    grid->addWidget(Label(IDS_PICKER_FOLDER, folders_, this), 0, 1);
    grid->addWidget(folders_, 1, 1, 3, 1);
    grid->addWidget(Label(IDS_PICKER_DRIVE, volumes_, this), 4, 1);
    grid->addWidget(volumes_, 5, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(start_);
    buttons->addWidget(end_);
    buttons->addStretch();
    grid->addLayout(buttons, 1, 2, 3, 1);
    files_->setFixedSize(200, 220);
    folders_->setFixedSize(220, 220);
    types_->setFixedWidth(200);
    volumes_->setFixedWidth(220);

    lister_ = std::make_unique<FileListerThread>(options_.listable);
    connect(lister_->lister(), &FileLister::listed, this, [this](int request, const QStringList& names) {
        // An answer to any request but the newest is dropped, so a slow listing of a folder
        // already left cannot overwrite the current one; listing_ stays true until the newest
        // answer arrives.
        if (request != lister_->lister()->latest()) return;
        files_->Fill(names);
        listing_ = false;
        emit filesListed();
    });

    // Combo entry i is options_.filters[i], and ListFiles relies on that pairing.
    for (const TypeFilter& f : options_.filters) types_->addItem(QString::fromStdString(f.text));
    types_->setCurrentIndex(0);

    QString start = options_.startFolder;
    // A start folder that is empty or no longer a folder falls back to the home folder.
    if (!IsFolder(start)) start = options_.homeFolder;
    volumes_->Fill(options_.volumes ? options_.volumes() : desktop::MountedVolumes(), start);
    // Remembers the start folder's volume as the last good choice for ChooseVolume to return to.
    volumeIndex_ = volumes_->currentIndex();
    ShowFolder(QDir::cleanPath(start));

    connect(volumes_, &QComboBox::activated, this, &FilePicker::ChooseVolume);
    connect(folders_, &desktop::FolderList::folderChosen, this, &FilePicker::ShowFolder);
    connect(types_, &QComboBox::activated, this, [this] { ListFiles(); });
    files_->setFocus();
}

void FilePicker::ShowFolder(const QString& folder) {
    current_ = folder;
    QString root = desktop::VolumeRootOf(volumes_->volumes(), folder);
    // A folder that lies on no known volume is shown under the filesystem root.
    if (root.isEmpty()) root = QStringLiteral("/");
    folders_->Fill(root, folder);
    ListFiles();
}

void FilePicker::ListFiles() {
    QStringList patterns;
    const int i = types_->currentIndex();
    if (i >= 0 && i < static_cast<int>(options_.filters.size()))
        for (const std::string& p : options_.filters[static_cast<size_t>(i)].patterns)
            patterns << QString::fromStdString(p);
    // When the filters list is empty, or the chosen filter has no patterns, the files are listed
    // by *.*.
    if (patterns.isEmpty()) patterns << QStringLiteral("*.*");
    files_->clear();
    listing_ = true;
    FileLister* l = lister_->lister();
    // Next numbers this request before it is queued, so the listed handler drops the answers to
    // every earlier request.
    const int request = l->Next();
    QMetaObject::invokeMethod(
        l, [l, request, folder = current_, patterns] { l->List(request, folder, patterns); }, Qt::QueuedConnection);
}

// lister_ is a member, so it is destroyed before the QObject base deletes the child widgets: a
// listing in progress is stopped and its thread waited for first.
FilePicker::~FilePicker() = default;

void FilePicker::ChooseVolume(int index) {
    const QString root = volumes_->RootAt(index);
    // The volume is switched only when its root is a readable folder, and volumeIndex_ then
    // records it as the last good choice.
    if (QDir(root).isReadable() && IsFolder(root)) {
        volumeIndex_ = index;
        ShowFolder(root);
        return;
    }
    desktop::ShowMessage(this, Str(IDS_FILE_SELECTION), Str(IDS_DRIVE_NOT_READY), QMessageBox::Critical);
    // On failure the combo returns to the last good volume while the current folder still exists;
    // otherwise both the combo and the view fall back to the home folder and its volume.
    if (IsFolder(current_)) {
        volumes_->setCurrentIndex(volumeIndex_);
        return;
    }
    const int home = volumes_->IndexFor(options_.homeFolder);
    volumes_->setCurrentIndex(home);
    volumeIndex_ = home;
    ShowFolder(QDir::cleanPath(options_.homeFolder));
}

void FilePicker::StartCopying() {
    const QStringList names = files_->SelectedNames();
    if (names.isEmpty()) {
        desktop::ShowMessage(this, Str(IDS_TITLE), Str(IDS_SELECT_IMAGE), QMessageBox::Critical);
        return;
    }
    // Example: the folder /home/u with a.jpg and b.jpg selected gives /home/u/a.jpg and
    // /home/u/b.jpg; a root of / already ends in a slash and gets none added.
    const QString folder = current_.endsWith(QLatin1Char('/')) ? current_ : current_ + QLatin1Char('/');
    QStringList paths;
    for (const QString& name : names) paths << folder + name;
    // The folder is saved, trailing slash included, before the run is requested.
    WriteLastFolder(options_.settingsPath, folder.toStdString());
    emit startRequested(paths);
}

void FilePicker::SetRunning(bool running) {
    running_ = running;
    // End is disabled along with the rest, and reject() refuses while running_ is set, so neither
    // the button nor Escape can close the window during a run.
    for (QWidget* w : {static_cast<QWidget*>(files_), static_cast<QWidget*>(folders_),
                       static_cast<QWidget*>(types_), static_cast<QWidget*>(volumes_),
                       static_cast<QWidget*>(start_), static_cast<QWidget*>(end_)})
        w->setEnabled(!running);
}

void FilePicker::reject() {
    // The run owns the camera session; it ends first, then the window may.
    if (running_) return;
    QDialog::reject();
}

void FilePicker::BringToFront() {
    // showNormal brings the window back from minimized before it is raised.
    showNormal();
    raise();
    activateWindow();
}

void FilePicker::ShowVersionInformation() {
    // Modal: returns only once the box is closed.
    AboutDialog about(options_.icon, this);
    about.exec();
}

void FilePicker::contextMenuEvent(QContextMenuEvent* event) {
    // The version information lives where the system menu would hold it.
    QMenu menu(this);
    // The right-click menu holds a single entry, the version information.
    menu.addAction(Str(IDS_VERSION_MENU), this, &FilePicker::ShowVersionInformation);
    menu.exec(event->globalPos());
}

}  // namespace zq::store
