#pragma once

#include <QDialog>
#include <QString>

#include "desktop/export.h"
#include "desktop/progress_bar.h"

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace zq::desktop {

// The scale under a progress bar: 0, 25, 50, 75 and 100 spread over the
// bar's width, then "%". The labels are made children of parent.
ZQ_DESKTOP_API QHBoxLayout* NewPercentScale(QWidget* parent);

struct ProgressTexts {
    QString caption;
    QString files;  // before the count
    QString count;  // "%d / %d" in it stands for the file's number and the number of files
    QString cancel;
};

// The copy programs' progress window: the file being copied as "n / m",
// the bar with its scale, and Cancel; modal, captioned, without a close
// button of its own. Cancel (the button, Escape or the close box) disables
// the button and reports cancelRequested once; the window stays until the
// owner closes it, when the camera side has stopped.
class ZQ_DESKTOP_API ProgressWindow : public QDialog {
    Q_OBJECT
public:
    explicit ProgressWindow(const ProgressTexts& texts, QWidget* parent = nullptr);

    // Shows "n / m" for file index of count; the bar is left as it is.
    void SetFile(int index, int count);
    void SetPercent(int percent) { bar_->SetPercent(percent); }

    ProgressBar* bar() const { return bar_; }
    QLabel* countText() const { return count_; }
    QPushButton* cancelButton() const { return cancel_; }
    bool cancelled() const { return cancelled_; }

    void reject() override;

signals:
    void cancelRequested();

private:
    QString countFormat_;
    ProgressBar* bar_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool cancelled_ = false;
};

}  // namespace zq::desktop
