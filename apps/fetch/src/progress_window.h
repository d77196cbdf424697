#pragma once

#include <QDialog>

#include "desktop/progress_bar.h"

class QLabel;
class QPushButton;

namespace zq::fetch {

// "Copying from camera": which file of how many is being copied, the bar
// and Cancel. Shown while one file is received; the program's other
// windows take no input meanwhile. Cancel (the button, Escape or the close
// box) only reports cancelRequested: the transfer ends when the camera
// side has stopped, and the owner closes the window then.
class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget* parent = nullptr);

    // "n / m" of the file being copied.
    void SetFile(int sequence, int count);
    void SetPercent(int percent) { bar_->SetPercent(percent); }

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

}  // namespace zq::fetch
