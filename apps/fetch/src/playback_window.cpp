/*
 * Builds the modal window shown during camera playback, in one of two forms chosen at
 * construction: an elapsed-time display, or a progress bar with a percent scale. SetProgress sends
 * each value to whichever form exists. Cancel and reject emit cancelRequested at most once, and
 * only while cancelling is allowed.
 */
#include "playback_window.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/progress_bar.h"
#include "desktop/progress_window.h"
#include "elapsed_time_display.h"
#include "fetch_strings.h"

namespace zq::fetch {

PlaybackWindow::PlaybackWindow(Shows shows, QWidget* parent) : QDialog(parent), shows_(shows) {
    setWindowTitle(Str(IDS_PLAY_CAPTION));
    setObjectName(QStringLiteral("playbackWindow"));
    // Title bar only: without the close-button hint the window offers no close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    cancel_ = new QPushButton(Str(IDS_CANCEL), this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    cancel_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &PlaybackWindow::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (shows_ == Shows::ElapsedTime) {
        layout->addWidget(new QLabel(Str(IDS_PLAY_ELAPSED), this));
        elapsed_ = new ElapsedTimeDisplay(this);
        elapsed_->setFixedSize(220, 52);
        layout->addWidget(elapsed_);
    } else {
        bar_ = new desktop::ProgressBar(this);
        bar_->setObjectName(QStringLiteral("progressBar"));
        layout->addWidget(bar_);
        layout->addLayout(desktop::NewPercentScale(this));
    }
    layout->addWidget(cancel_, 0, Qt::AlignHCenter);
}

void PlaybackWindow::SetProgress(uint32_t value) {
    if (elapsed_)
        elapsed_->SetSeconds(value);
    else
        bar_->SetPercent(static_cast<int>(value % 65536));
}

void PlaybackWindow::SetCancellable(bool cancellable) {
    cancellable_ = cancellable;
    // Once cancelled, the button stays disabled even if cancelling becomes allowed again.
    cancel_->setEnabled(cancellable && !cancelled_);
}

void PlaybackWindow::reject() {
    // QDialog::reject is never called, so the window stays open after a cancel; it only reports
    // the request.
    if (cancelled_ || !cancellable_) return;
    cancelled_ = true;
    cancel_->setEnabled(false);
    emit cancelRequested();
}

}  // namespace zq::fetch
