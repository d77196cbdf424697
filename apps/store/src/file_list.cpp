/*
 * A multi-select list of names that all share one icon; its key handling replaces the base class's
 * keyboard search with a jump to the next name that starts with the typed character.
 */
#include "file_list.h"

#include <QKeyEvent>

namespace zq::store {

FileList::FileList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setIconSize(QSize(16, 16));
}

void FileList::Fill(const QStringList& names) {
    clear();
    for (const QString& name : names) addItem(new QListWidgetItem(icon_, name));
}

QStringList FileList::SelectedNames() const {
    QStringList names;
    // Walks the rows instead of using selectedItems(), so the names come out in list order.
    for (int row = 0; row < count(); ++row)
        if (item(row)->isSelected()) names << item(row)->text();
    return names;
}

void FileList::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    if (typed.size() == 1 && typed.at(0).isPrint() && !typed.at(0).isSpace() &&
        (event->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier) {
        // With no current row, currentRow() is -1 and the search starts at row 0. Example: with
        // rows apple, Beach, bird and row 1 current, typing b selects row 2; typing b again finds
        // nothing and the selection stays.
        for (int row = currentRow() + 1; row < count(); ++row) {
            if (item(row)->text().startsWith(typed, Qt::CaseInsensitive)) {
                setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
                scrollToItem(item(row));
                break;
            }
        }
        // The key is consumed even when nothing matched, so the base class's search never runs for
        // such keys.
        return;
    }
    QListWidget::keyPressEvent(event);
}

}  // namespace zq::store
