/*
 * Draws a fixed-size sunken frame that fills with grey in 5% steps, only ever growing until Reset
 * empties it.
 */
#include "desktop/progress_bar.h"

#include <QPainter>

namespace zq::desktop {

namespace {

constexpr int kStep = 5;
const QColor kBarGrey(128, 128, 128);

}  // namespace

ProgressBar::ProgressBar(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setFixedSize(240, 18);
}

void ProgressBar::SetPercent(int percent) {
    if (percent > 100) percent = 100;
    // Rounds down to a multiple of kStep, so 47 becomes 45. A result not above the shown percent,
    // such as a step backwards, is ignored.
    const int p = percent - percent % kStep;
    if (p <= percent_) return;
    percent_ = p;
    update();
}

void ProgressBar::Reset() {
    percent_ = 0;
    update();
}

QRect ProgressBar::FilledRect() const {
    const QRect r = rect();
    // Inside the one-pixel frame: a width of 240 at 50% gives right = 0 + 1 + 238 * 50 / 100 =
    // 120.
    const int right = r.left() + 1 + (r.width() - 2) * percent_ / 100;
    return QRect(QPoint(r.left() + 1, r.top() + 1), QPoint(right, r.bottom() - 1));
}

void ProgressBar::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (percent_ == 0) return;
    QPainter p(this);
    p.setPen(kBarGrey);
    p.setBrush(kBarGrey);
    // A QPainter rectangle is drawn one pixel larger than given by its pen.
    p.drawRect(FilledRect().adjusted(0, 0, -1, -1));
}

}  // namespace zq::desktop
