/*
 * Shows a folder's path and its subfolders as one flat list indented by each item's LevelRole:
 * Fill rebuilds the items through AddEntry, which stores level, path flag and full path as item
 * data, and FolderDelegate reads the level back to place icon and name. Double-click and Enter
 * emit folderChosen with the item's PathRole.
 */
#include "desktop/folder_list.h"

#include <QDir>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace zq::desktop {

namespace {

constexpr int kIndent = 10;
constexpr int kRowHeight = 16;
constexpr int kIconSize = 16;

// Draws an entry indented by its level: icon, then name.
class FolderDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int level = index.data(FolderList::LevelRole).toInt();
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        if (selected) p->fillRect(option.rect, pal.highlight());
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        // Level 2 puts the icon 20 pixels in and the name at 39, after the 16-pixel icon and a
        // 3-pixel gap.
        const int x = option.rect.left() + level * kIndent;
        icon.paint(p, QRect(x, option.rect.top(), kIconSize, kIconSize));
        p->setPen(selected ? pal.highlightedText().color() : pal.text().color());
        const QRect text(x + kIconSize + 3, option.rect.top(), option.rect.right() - x - kIconSize - 3,
                         option.rect.height());
        p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int level = index.data(FolderList::LevelRole).toInt();
        const int w = option.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
        // Same layout as paint; every row is kRowHeight high whatever the font.
        return {level * kIndent + kIconSize + 3 + w, kRowHeight};
    }
};

}  // namespace

FolderList::FolderList(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new FolderDelegate(this));
    setUniformItemSizes(true);
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        emit folderChosen(item->data(PathRole).toString());
    });
}

void FolderList::SetIcons(const QIcon& open, const QIcon& closed) {
    open_ = open;
    closed_ = closed;
}

void FolderList::AddEntry(int level, bool onPath, const QString& name, const QString& path) {
    auto* item = new QListWidgetItem(onPath ? open_ : closed_, name, this);
    item->setData(LevelRole, level);
    item->setData(OnPathRole, onPath);
    item->setData(PathRole, path);
}

void FolderList::Fill(const QString& root, const QString& folder) {
    clear();
    folder_ = folder;
    AddEntry(0, true, root, root);
    int level = 0;
    QString path = root;
    // The part after the root is split at "/", empty parts dropped: root "/media/card" and folder
    // "/media/card/DCIM/100" give "/media/card" (level 0), "DCIM" (1) and "100" (2).
    const QString below = folder.mid(root.size());
    for (const QString& part : below.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Root "/" already ends in a slash, so part "home" gives "/home", not "//home".
        path = path.endsWith(QLatin1Char('/')) ? path + part : path + QLatin1Char('/') + part;
        AddEntry(++level, true, part, path);
    }
    // Selects the folder itself, the last path entry, before its subfolders are added below it.
    setCurrentRow(count() - 1);
    const QDir dir(folder);
    const QStringList subfolders =
        dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QString& name : subfolders) AddEntry(level + 1, false, name, dir.filePath(name));
}

QString FolderList::PathAt(int row) const {
    const QListWidgetItem* it = item(row);
    return it ? it->data(PathRole).toString() : QString();
}

void FolderList::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    // Only one printable, non-space character with no modifier searches; a capital typed with
    // Shift, or Space, goes to the list's own handling.
    if (typed.size() == 1 && typed.at(0).isPrint() && !typed.at(0).isSpace() && event->modifiers() == Qt::NoModifier) {
        // Searching starts after the current row (at row 0 when none is current) and stops at the
        // end, so repeating a letter steps through its matches.
        for (int row = currentRow() + 1; row < count(); ++row) {
            if (item(row)->text().startsWith(typed, Qt::CaseInsensitive)) {
                setCurrentRow(row);
                break;
            }
        }
        // The character is consumed even when nothing matches.
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (QListWidgetItem* it = currentItem()) emit folderChosen(it->data(PathRole).toString());
        return;
    }
    QListWidget::keyPressEvent(event);
}

}  // namespace zq::desktop
