#pragma once

#include <QDialog>
#include <QFrame>

class QLabel;
class QPushButton;

namespace zq::store {

// The sunken bar of the progress window: grey up to the percentage drawn
// so far, in 5 % steps, never moving back until Reset.
class ProgressBar : public QFrame {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);

    // Takes a figure (values above 100 read as 100) rounded down to a
    // multiple of 5; redraws only when that is more than what it shows.
    void SetPercent(int percent);
    void Reset();
    int percent() const { return percent_; }
    // The grey area for the figure shown, in the bar's coordinates.
    QRect FilledRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int percent_ = 0;
};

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

}  // namespace zq::store
