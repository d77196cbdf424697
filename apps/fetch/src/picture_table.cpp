/*
 * Implements PictureTable as a flat list model over entries_, where row i holds file number i+1
 * until a Remove. Each edit emits the matching model signal (a reset, a row removal or a
 * dataChanged for one role) so attached views update. Each change that can affect the selection
 * ends in Recount, which emits selectionChanged only when the count really changes.
 */
#include "picture_table.h"

namespace zq::fetch {

PictureTable::PictureTable(QObject* parent) : QAbstractListModel(parent) {}

// Flat list: only the invisible root has rows.
int PictureTable::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : size(); }

QVariant PictureTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= size()) return {};
    const PictureEntry& e = entries_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
        // Views showing the display role see the file number.
        case FileNumberRole: return e.fileNumber;
        case SelectedRole: return e.selected;
        case KindRole: return e.kind;
        case ThumbnailRole: return e.thumbnail;
        default: return {};
    }
}

void PictureTable::Rebuild(int count) {
    beginResetModel();
    entries_.clear();
    // A negative count gives an empty table; otherwise the entries are numbered 1..count.
    entries_.resize(count > 0 ? count : 0);
    for (int i = 0; i < size(); ++i) entries_[i].fileNumber = static_cast<uint16_t>(i + 1);
    endResetModel();
    // The fresh entries are unselected, so the count drops to 0 and selectionChanged fires if
    // anything was selected before.
    Recount();
}

bool PictureTable::IsSelected(int fileNumber) const { return Contains(fileNumber) && Entry(fileNumber).selected; }

void PictureTable::SetSelected(int fileNumber, bool value) {
    // File number 0 covers every entry, with one dataChanged spanning all rows.
    if (fileNumber == 0) {
        for (auto& e : entries_) e.selected = value;
        if (!entries_.empty()) emit dataChanged(index(0), index(size() - 1), {SelectedRole});
    } else if (Contains(fileNumber)) {
        entries_[fileNumber - 1].selected = value;
        Changed(fileNumber, SelectedRole);
    }
    Recount();
}

std::vector<uint16_t> PictureTable::SelectedNumbers() const {
    std::vector<uint16_t> numbers;
    for (const auto& e : entries_)
        if (e.selected) numbers.push_back(e.fileNumber);
    return numbers;
}

void PictureTable::SetKind(int fileNumber, uint16_t kind) {
    if (!Contains(fileNumber)) return;
    entries_[fileNumber - 1].kind = kind;
    Changed(fileNumber, KindRole);
}

void PictureTable::SetThumbnail(int fileNumber, const QImage& thumbnail) {
    if (!Contains(fileNumber)) return;
    entries_[fileNumber - 1].thumbnail = thumbnail;
    Changed(fileNumber, ThumbnailRole);
}

void PictureTable::Remove(int fileNumber) {
    if (!Contains(fileNumber)) return;
    beginRemoveRows({}, fileNumber - 1, fileNumber - 1);
    // Removing file 2 of 5 leaves the stored numbers 1,3,4,5 at positions 1..4. Calls by number
    // address positions, so Entry(2) returns the entry stored as 3 until RenumberAll.
    entries_.erase(entries_.begin() + (fileNumber - 1));
    endRemoveRows();
    Recount();
}

void PictureTable::RenumberAll() {
    // Restores fileNumber == position + 1 for every entry.
    for (int i = 0; i < size(); ++i) entries_[i].fileNumber = static_cast<uint16_t>(i + 1);
    if (!entries_.empty()) emit dataChanged(index(0), index(size() - 1), {FileNumberRole});
}

void PictureTable::Recount() {
    int n = 0;
    for (const auto& e : entries_) n += e.selected ? 1 : 0;
    const bool changed = n != selectedCount_;
    selectedCount_ = n;
    if (changed) emit selectionChanged(n);
}

void PictureTable::Changed(int fileNumber, int role) {
    const QModelIndex i = index(fileNumber - 1);
    emit dataChanged(i, i, {role});
}

}  // namespace zq::fetch
