#pragma once

#include <QDialog>
#include <QFrame>

class QLabel;
class QPushButton;

namespace zq::fetch {

// The sunken bar of the progress window: grey up to the percentage drawn
// so far, in 5 % steps, never moving back.
class ProgressBar : public QFrame {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);

    // Takes a new figure (0..100, larger values read as 100), rounded down
    // to a multiple of 5; the bar is redrawn only when that is more than
    // what it shows.
    void SetPercent(int percent);
    int percent() const { return percent_; }
    // The grey area for the figure shown, in the bar's coordinates.
    QRect FilledRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int percent_ = 0;
};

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

    ProgressBar* bar() const { return bar_; }
    QLabel* countText() const { return count_; }
    QPushButton* cancelButton() const { return cancel_; }
    bool cancelled() const { return cancelled_; }

    void reject() override;

signals:
    void cancelRequested();

private:
    ProgressBar* bar_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool cancelled_ = false;
};

}  // namespace zq::fetch
