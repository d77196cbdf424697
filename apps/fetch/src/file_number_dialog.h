#pragma once

#include <QDialog>

namespace zq::fetch {

class NumberEntry;

// "Specification of file No.": one number between 1 and total (total and
// total when total is below 2, so 0 for an empty memory), starting at the
// current file. OK with a text that is no number puts the previous value
// back and keeps the dialog open; value() is the number chosen.
class FileNumberDialog : public QDialog {
    Q_OBJECT
public:
    FileNumberDialog(int current, int total, QWidget* parent = nullptr);

    NumberEntry* entry() const { return entry_; }
    int value() const;
    void accept() override;

private:
    NumberEntry* entry_ = nullptr;
};

}  // namespace zq::fetch
