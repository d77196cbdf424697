#pragma once

#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <vector>

// Answers every message box that appears while it lives with a chosen
// button (OK unless told otherwise) and records what each one showed.
namespace storetest {

class MessageAnswer {
public:
    struct Seen {
        QString caption;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };

    explicit MessageAnswer(QMessageBox::StandardButton answer = QMessageBox::Ok);
    const std::vector<Seen>& seen() const { return seen_; }
    QStringList texts() const;

private:
    QTimer timer_;
    std::vector<Seen> seen_;
};

}  // namespace storetest
