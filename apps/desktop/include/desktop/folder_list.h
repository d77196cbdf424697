#pragma once

#include <QIcon>
#include <QListWidget>
#include <QString>

#include "desktop/export.h"

// The folder list of the copy programs' folder dialogs: the path of the
// current folder, one entry per level from its volume's root (open-folder
// icon), then the folder's subfolders in name order (closed-folder icon),
// each indented by its level. The last path entry is the selected one.
//
// Double-click or Enter on an entry makes it the current folder
// (folderChosen). A typed character moves the selection to the next entry
// after the selected one whose name starts with it (letters in either
// case), without wrapping round.
namespace zq::desktop {

class ZQ_DESKTOP_API FolderList : public QListWidget {
    Q_OBJECT
public:
    enum Role { LevelRole = Qt::UserRole + 1, OnPathRole, PathRole };

    explicit FolderList(QWidget* parent = nullptr);

    void SetIcons(const QIcon& open, const QIcon& closed);

    // Lists `folder` below the volume root `root` (root is a leading folder
    // of folder, or equal to it). Subfolders that cannot be read are left
    // out. Hidden folders (names starting with ".") are listed too.
    void Fill(const QString& root, const QString& folder);

    QString folder() const { return folder_; }
    // Full path of the entry in row.
    QString PathAt(int row) const;

signals:
    void folderChosen(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void AddEntry(int level, bool onPath, const QString& name, const QString& path);

    QIcon open_;
    QIcon closed_;
    QString folder_;
};

}  // namespace zq::desktop
