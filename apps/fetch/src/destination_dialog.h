#pragma once

#include <QDialog>
#include <QIcon>

#include <array>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace zq::desktop {
class FolderList;
class VolumeList;
}

namespace zq::fetch {

// "Selection of folders to be copied": the folder the copy goes to and
// whether the copied files are erased from the camera afterwards. Modal;
// lives for one copy command.
//
// On OK the folder field's text (combined with the folder shown, see
// CombineFolder) must name an existing folder, or one the user agrees to
// create; otherwise the dialog stays open with a message. Accepting writes
// "ImgEraseCheck" to the settings file. Cancel changes nothing.
class DestinationDialog : public QDialog {
    Q_OBJECT
public:
    struct Options {
        QString folder;            // the folder to start in ("LastDir" or the program folder)
        QString homeFolder;        // where to start when `folder` does not exist
        std::string settingsPath;  // "dcctrl.dat"
        int typeCode = 8;          // the erase box is offered from type code 2
        std::array<QIcon, 4> volumeIcons;  // removable, fixed, remote, optical
        QIcon openFolder;
        QIcon closedFolder;
    };

    explicit DestinationDialog(const Options& options, QWidget* parent = nullptr);

    QString currentFolder() const { return current_; }
    bool eraseAfterCopy() const { return erase_; }

    // Controls, for tests.
    QLineEdit* folderField() const { return field_; }
    desktop::FolderList* folderList() const { return folders_; }
    desktop::VolumeList* volumeList() const { return volumes_; }
    QCheckBox* eraseBox() const { return eraseBox_; }
    QLabel* freeSpace() const { return free_; }

    void accept() override;

private:
    void ShowFolder(const QString& folder);
    void ChooseVolume(int index);
    bool CheckFolder(const QString& folder);

    Options options_;
    QString current_;
    bool erase_ = false;
    int volumeIndex_ = -1;
    QLineEdit* field_ = nullptr;
    desktop::FolderList* folders_ = nullptr;
    desktop::VolumeList* volumes_ = nullptr;
    QCheckBox* eraseBox_ = nullptr;
    QLabel* free_ = nullptr;
};

}  // namespace zq::fetch
