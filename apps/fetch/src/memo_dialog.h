#pragma once

#include <QDialog>

class QLineEdit;

namespace zq::fetch {

// "Memo entry": the memo text, at most 20 characters, starting with the
// text the main window shows.
class MemoDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 20;

    explicit MemoDialog(const QString& memo, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QString text() const;

private:
    QLineEdit* field_ = nullptr;
};

}  // namespace zq::fetch
