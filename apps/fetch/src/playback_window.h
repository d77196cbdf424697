#pragma once

#include <QDialog>

#include <cstdint>

class QPushButton;

namespace zq::desktop {
class ProgressBar;
}

namespace zq::fetch {

class ElapsedTimeDisplay;

// "Currently playback": what the camera reports while it plays a file,
// and Cancel. The ZM-70 reports the seconds played ("Lapsed time"), the
// other cameras a percentage (the copy's bar and scale). Cancel (the
// button, Escape or the close box) only reports cancelRequested, once; the
// owner closes the window when the camera has stopped.
class PlaybackWindow : public QDialog {
    Q_OBJECT
public:
    enum class Shows { Percentage, ElapsedTime };

    explicit PlaybackWindow(Shows shows, QWidget* parent = nullptr);

    // A progress report: seconds, or a percentage in the low 16 bits.
    void SetProgress(uint32_t value);
    // A playback the camera cannot stop: Cancel disabled, Escape ignored.
    void SetCancellable(bool cancellable);

    Shows shows() const { return shows_; }
    desktop::ProgressBar* bar() const { return bar_; }
    ElapsedTimeDisplay* elapsed() const { return elapsed_; }
    QPushButton* cancelButton() const { return cancel_; }
    bool cancelled() const { return cancelled_; }

    void reject() override;

signals:
    void cancelRequested();

private:
    Shows shows_;
    desktop::ProgressBar* bar_ = nullptr;
    ElapsedTimeDisplay* elapsed_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool cancelled_ = false;
    bool cancellable_ = true;
};

}  // namespace zq::fetch
