/*
 * Lets the user pick a copy destination among mounted volumes and their folders, or type one, and
 * choose whether to erase after copying. ShowFolder keeps current_, the folder list, the text
 * field and the free-space figure in step, and ChooseVolume goes back to the last good volume when
 * a root cannot be read. On OK the typed text is joined with current_, checked or created, and the
 * erase choice is saved to the settings file.
 */
#include "destination_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "desktop/folder_list.h"
#include "desktop/messages.h"
#include "desktop/volume_list.h"
#include "destination_rules.h"
#include "fetch_strings.h"
#include "settings/ini.h"

namespace zq::fetch {

namespace {

constexpr const char* kDownLoadSection = "DownLoadInfo";
constexpr const char* kKeyEraseCheck = "ImgEraseCheck";
constexpr int kFieldLimit = 255;

bool IsFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

}  // namespace

DestinationDialog::DestinationDialog(const Options& options, QWidget* parent)
    : QDialog(parent), options_(options) {
    setWindowTitle(Str(IDS_DEST_CAPTION));
    setObjectName(QStringLiteral("destinationDialog"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("folderField"));
    field_->setMaxLength(kFieldLimit);
    folders_ = new desktop::FolderList(this);
    folders_->setObjectName(QStringLiteral("folderList"));
    folders_->SetIcons(options_.openFolder, options_.closedFolder);
    volumes_ = new desktop::VolumeList(this);
    volumes_->setObjectName(QStringLiteral("volumeList"));
    volumes_->SetKindIcons(options_.volumeIcons);
    eraseBox_ = new QCheckBox(Str(IDS_DEST_ERASE), this);
    eraseBox_->setObjectName(QStringLiteral("eraseBox"));
    free_ = new QLabel(this);
    free_->setObjectName(QStringLiteral("freeSpace"));
    auto* folderLabel = new QLabel(Str(IDS_DEST_FOLDER), this);
    folderLabel->setBuddy(field_);
    auto* volumeLabel = new QLabel(Str(IDS_DEST_DRIVE), this);
    volumeLabel->setBuddy(volumes_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(Str(IDS_OK), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(Str(IDS_CANCEL), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &DestinationDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DestinationDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->addWidget(folderLabel, 0, 0);
    grid->addWidget(field_, 1, 0);
    grid->addWidget(folders_, 2, 0, 3, 1);
    grid->addWidget(volumeLabel, 5, 0);
    grid->addWidget(volumes_, 6, 0);
    grid->addWidget(eraseBox_, 7, 0);
    auto* freeRow = new QHBoxLayout;
    freeRow->addWidget(new QLabel(Str(IDS_DEST_FREE), this));
    freeRow->addWidget(free_);
    freeRow->addStretch();
    grid->addLayout(freeRow, 8, 0);
    grid->addWidget(buttons, 0, 1, 3, 1, Qt::AlignTop);
    folders_->setFixedSize(300, 160);
    field_->setFixedWidth(300);
    volumes_->setFixedWidth(300);
    buttons->setOrientation(Qt::Vertical);

    QString start = options_.folder;
    // A saved start folder that no longer exists falls back to the home folder.
    if (!IsFolder(start)) start = options_.homeFolder;
    volumes_->Fill(desktop::MountedVolumes(), start);
    // volumeIndex_ remembers the last volume that could be shown, so ChooseVolume can put the box
    // back on it.
    volumeIndex_ = volumes_->currentIndex();
    ShowFolder(start);
    erase_ = settings::IniReadInt(options_.settingsPath, kDownLoadSection, kKeyEraseCheck, 0) != 0;
    eraseBox_->setChecked(erase_);
    // At typeCode 1 and below the box is disabled, and accept then stores false whatever it shows.
    eraseBox_->setEnabled(options_.typeCode > 1);

    connect(volumes_, &QComboBox::activated, this, &DestinationDialog::ChooseVolume);
    connect(folders_, &desktop::FolderList::folderChosen, this, &DestinationDialog::ShowFolder);
    field_->setFocus();
}

void DestinationDialog::ShowFolder(const QString& folder) {
    current_ = folder;
    QString root = desktop::VolumeRootOf(volumes_->volumes(), folder);
    // A folder on no listed volume is shown under /.
    if (root.isEmpty()) root = QStringLiteral("/");
    folders_->Fill(root, folder);
    field_->setText(folder);
    // %u becomes the folder's free kilobytes, e.g. 2048.
    free_->setText(Str(IDS_DEST_FREE_VALUE).replace(QLatin1String("%u"), QString::number(FreeKilobytes(folder))));
}

void DestinationDialog::ChooseVolume(int index) {
    const QString root = volumes_->RootAt(index);
    if (QDir(root).isReadable() && IsFolder(root)) {
        volumeIndex_ = index;
        ShowFolder(root);
        return;
    }
    desktop::ShowMessage(this, Str(IDS_CAPTION), Str(IDS_DRIVE_NOT_READY), QMessageBox::Critical);
    // If the folder shown still exists, the box only returns to the previous volume; otherwise it
    // moves to the home folder's volume, and if that root is not a folder either, nothing else
    // changes.
    if (IsFolder(current_)) {
        volumes_->setCurrentIndex(volumeIndex_);
        return;
    }
    const int home = volumes_->IndexFor(options_.homeFolder);
    const QString homeRoot = volumes_->RootAt(home);
    if (IsFolder(homeRoot)) {
        volumes_->setCurrentIndex(home);
        volumeIndex_ = home;
        ShowFolder(homeRoot);
    }
}

bool DestinationDialog::CheckFolder(const QString& folder) {
    // A root folder is accepted without the length and existence checks.
    if (IsRootFolder(folder)) return true;
    if (folder.size() >= kMaxFolderLength) {
        desktop::ShowMessage(this, Str(IDS_CAPTION), Str(IDS_FOLDER_TOO_LONG), QMessageBox::Critical);
        return false;
    }
    if (IsFolder(folder)) return true;
    const QString question = Str(IDS_CREATE_FOLDER).replace(QLatin1String("%s"), folder);
    if (desktop::ShowMessage(this, Str(IDS_CAPTION), question, QMessageBox::Warning,
                             QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return false;
    // QDir::mkdir makes one level only, so a missing parent fails here; a path that exists but is
    // not a folder, such as a file, gets the name-taken message, any other failure the too-long
    // one.
    if (QDir().mkdir(folder)) return true;
    const int message = QFileInfo::exists(folder) ? IDS_FOLDER_NAME_TAKEN : IDS_FOLDER_TOO_LONG;
    desktop::ShowMessage(this, Str(IDS_CAPTION), Str(message), QMessageBox::Critical);
    return false;
}

void DestinationDialog::accept() {
    // A refused text leaves the folder the list shows, so pressing OK again
    // with the same relative text does not nest it a second time.
    const QString folder = CombineFolder(current_, field_->text());
    if (!CheckFolder(folder)) return;
    current_ = folder;
    erase_ = eraseBox_->isEnabled() && eraseBox_->isChecked();
    // The erase choice is saved only on OK; cancelling leaves the stored value as it was.
    settings::IniWriteString(options_.settingsPath, kDownLoadSection, kKeyEraseCheck, erase_ ? "1" : "0");
    QDialog::accept();
}

}  // namespace zq::fetch
