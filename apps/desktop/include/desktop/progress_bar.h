#pragma once

#include <QFrame>

#include "desktop/export.h"

namespace zq::desktop {

// The sunken bar of the copy programs' progress windows: grey (128, 128,
// 128) from the left up to the percentage drawn so far, in 5 % steps,
// never moving back until Reset.
class ZQ_DESKTOP_API ProgressBar : public QFrame {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);

    // Takes a figure (values above 100 read as 100) rounded down to a
    // multiple of 5; redraws only when that is more than what it shows.
    void SetPercent(int percent);
    void Reset();
    int percent() const { return percent_; }
    // The grey area for the figure shown, in the bar's coordinates: from
    // (1, 1) to (1 + (width - 2) * percent / 100, height - 2).
    QRect FilledRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int percent_ = 0;
};

}  // namespace zq::desktop
