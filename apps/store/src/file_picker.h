#pragma once

#include <QDialog>
#include <QIcon>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/volume_list.h"
#include "upload_files.h"

class QComboBox;
class QPushButton;

namespace zq::desktop {
class FolderList;
}

namespace zq::store {

class FileList;
class FileListerThread;

// "Copy to camera", the window in which the user picks files: the volume
// list, the folder list, the file-type list and the list of the current
// folder's files that the program can send. Start copying writes the
// folder as "LastDir" and reports the selected files (startRequested); the
// window stays open for the next batch. End, Escape or the close box close
// it. While a run is going (SetRunning) its controls take no input.
//
// The file list is filled from a thread of its own (reading each file's
// kind takes time): it is empty while listing() and filesListed() follows.
class FilePicker : public QDialog {
    Q_OBJECT
public:
    struct Options {
        std::string settingsPath;   // "dcctrl.dat", for "LastDir"
        QString startFolder;        // "LastDir"; empty or missing starts in homeFolder
        QString homeFolder;
        std::vector<TypeFilter> filters;
        std::function<bool(const QString& path)> listable;
        // The volumes to offer; MountedVolumes when empty.
        std::function<std::vector<desktop::Volume>()> volumes;
        QIcon icon;
        std::array<QIcon, 4> volumeIcons;  // removable, fixed, remote, optical
        QIcon openFolder;
        QIcon closedFolder;
        QIcon fileIcon;
    };

    explicit FilePicker(const Options& options, QWidget* parent = nullptr);
    ~FilePicker() override;

    // The folder whose files are listed, without a trailing "/" (but "/").
    QString currentFolder() const { return current_; }
    void SetRunning(bool running);
    void BringToFront();
    void ShowVersionInformation();
    bool running() const { return running_; }
    bool listing() const { return listing_; }

    void reject() override;

    desktop::VolumeList* volumeList() const { return volumes_; }
    desktop::FolderList* folderList() const { return folders_; }
    QComboBox* typeList() const { return types_; }
    FileList* fileList() const { return files_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* endButton() const { return end_; }

signals:
    // Full paths of the selected files, in list order.
    void startRequested(const QStringList& paths);
    void filesListed();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void ShowFolder(const QString& folder);
    void ChooseVolume(int index);
    void ListFiles();
    void StartCopying();

    Options options_;
    QString current_;
    int volumeIndex_ = -1;
    bool running_ = false;
    bool listing_ = false;
    std::unique_ptr<FileListerThread> lister_;
    desktop::VolumeList* volumes_ = nullptr;
    desktop::FolderList* folders_ = nullptr;
    QComboBox* types_ = nullptr;
    FileList* files_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* end_ = nullptr;
};

}  // namespace zq::store
