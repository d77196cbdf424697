#include "file_list.h"

#include <QCollator>
#include <QDir>
#include <QKeyEvent>

#include <algorithm>

namespace zq::store {

FileList::FileList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setIconSize(QSize(16, 16));
}

void FileList::Fill(const QString& folder, const QStringList& patterns,
                    const std::function<bool(const QString& path)>& listable) {
    clear();
    const QDir dir(folder);
    QStringList names = dir.entryList(patterns, QDir::Files | QDir::Hidden, QDir::NoSort);
    names.removeDuplicates();
    QCollator order;
    order.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return order.compare(a, b) < 0; });
    for (const QString& name : names) {
        if (listable && !listable(dir.filePath(name))) continue;
        addItem(new QListWidgetItem(icon_, name));
    }
}

QStringList FileList::SelectedNames() const {
    QStringList names;
    for (int row = 0; row < count(); ++row)
        if (item(row)->isSelected()) names << item(row)->text();
    return names;
}

void FileList::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    if (typed.size() == 1 && typed.at(0).isPrint() && !typed.at(0).isSpace() &&
        (event->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier) {
        for (int row = currentRow() + 1; row < count(); ++row) {
            if (item(row)->text().startsWith(typed, Qt::CaseInsensitive)) {
                setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
                scrollToItem(item(row));
                break;
            }
        }
        return;
    }
    QListWidget::keyPressEvent(event);
}

}  // namespace zq::store
