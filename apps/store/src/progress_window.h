#pragma once

#include <QDialog>

#include "desktop/progress_bar.h"

class QLabel;
class QPushButton;

namespace zq::store {

// "Copying to camera": the file being sent as "n / m", its bar and Cancel.
// Shown for the whole run, so Cancel also works while a file is being
// prepared and during the pause between files; the owner takes no input
// meanwhile. Cancel (the button, Escape or the close box) only reports
// cancelRequested once: the run ends when the camera side has stopped, and
// the owner closes the window then.
class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget* owner = nullptr);

    void SetFile(int index, int count);
    void SetPercent(int percent);

    desktop::ProgressBar* bar() const { return bar_; }
    QLabel* countText() const { return count_; }
    QPushButton* cancelButton() const { return cancel_; }
    bool cancelled() const { return cancelled_; }

    void reject() override;

signals:
    void cancelRequested();

private:
    desktop::ProgressBar* bar_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool cancelled_ = false;
};

}  // namespace zq::store
