#pragma once

#include <QDialog>

namespace zq::fetch {

class NumberEntry;

// "Select range": file numbers "from" and "to" between 1 and total, both
// starting at the current file. OK keeps the dialog open, with the focus on
// the field to correct, while a field holds no number or "to" lies before
// "from" (the latter with a message box).
class RangeDialog : public QDialog {
    Q_OBJECT
public:
    RangeDialog(int current, int total, QWidget* parent = nullptr);

    NumberEntry* from() const { return from_; }
    NumberEntry* to() const { return to_; }
    void accept() override;

private:
    NumberEntry* from_ = nullptr;
    NumberEntry* to_ = nullptr;
};

}  // namespace zq::fetch
