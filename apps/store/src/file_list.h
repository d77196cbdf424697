#pragma once

#include <QIcon>
#include <QListWidget>
#include <QStringList>

// The picker's list of the files in the current folder that the program
// can send: file icon and name, sorted by name without regard to case,
// several entries selectable at once.
//
// A typed character moves to the next entry after the current one whose
// name starts with it (letters in either case), without wrapping round, and
// makes it the only selected entry.
namespace zq::store {

class FileList : public QListWidget {
    Q_OBJECT
public:
    explicit FileList(QWidget* parent = nullptr);

    void SetIcon(const QIcon& icon) { icon_ = icon; }

    // Shows these names (already sorted) in this order.
    void Fill(const QStringList& names);

    // Names of the selected entries, in list order.
    QStringList SelectedNames() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QIcon icon_;
};

}  // namespace zq::store
