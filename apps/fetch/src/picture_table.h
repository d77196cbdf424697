#pragma once

#include <QAbstractListModel>
#include <QImage>

#include <cstdint>
#include <vector>

namespace zq::fetch {

// One camera file of the current memory.
struct PictureEntry {
    bool selected = false;
    uint16_t fileNumber = 0;  // index + 1
    QImage thumbnail;         // null until fetched (or for sounds)
    uint16_t kind = 0;        // 0 not yet known, else the camera's file type 1..6
};

// The program's only model of the camera's files: one entry per file of
// the current memory in file-number order, with the user's selection and
// the thumbnails fetched so far. Lives on the user-interface thread.
// File numbers given to the operations below count from 1; numbers outside
// 1..size() are ignored (or read as "not selected").
class PictureTable : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SelectedRole = Qt::UserRole + 1, FileNumberRole, KindRole, ThumbnailRole };

    explicit PictureTable(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    int size() const { return static_cast<int>(entries_.size()); }
    bool Contains(int fileNumber) const { return fileNumber >= 1 && fileNumber <= size(); }
    const PictureEntry& Entry(int fileNumber) const { return entries_[fileNumber - 1]; }

    // Drops every entry (thumbnails included) and makes `count` fresh ones.
    void Rebuild(int count);

    bool IsSelected(int fileNumber) const;
    // fileNumber 0: every entry.
    void SetSelected(int fileNumber, bool value);
    int SelectedCount() const { return selectedCount_; }
    std::vector<uint16_t> SelectedNumbers() const;

    void SetKind(int fileNumber, uint16_t kind);
    void SetThumbnail(int fileNumber, const QImage& thumbnail);

    // Removes the entry of an erased file; later entries move down but keep
    // their numbers until RenumberAll.
    void Remove(int fileNumber);
    void RenumberAll();

signals:
    void selectionChanged(int selectedCount);

private:
    void Recount();
    void Changed(int fileNumber, int role);

    std::vector<PictureEntry> entries_;
    int selectedCount_ = 0;
};

}  // namespace zq::fetch
