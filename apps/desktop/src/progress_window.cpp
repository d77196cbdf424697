/*
 * A fixed-size modal dialog showing a file count, a ProgressBar above a 0 to 100 % scale, and a
 * Cancel button. Cancelling by the button or by the dialog's reject disables the button and emits
 * cancelRequested just once. This code never closes the dialog; that is left to whoever handles
 * the signal.
 */
#include "desktop/progress_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace zq::desktop {

QHBoxLayout* NewPercentScale(QWidget* parent) {
    auto* scale = new QHBoxLayout;
    scale->setSpacing(0);
    const char* const marks[] = {"0", "25", "50", "75", "100"};
    for (int i = 0; i < 5; ++i) {
        // Stretches between the marks, none before the first, spread the five labels across the
        // width of the bar.
        if (i > 0) scale->addStretch();
        scale->addWidget(new QLabel(QString::fromLatin1(marks[i]), parent));
    }
    scale->addSpacing(4);
    scale->addWidget(new QLabel(QStringLiteral("%"), parent));
    return scale;
}

ProgressWindow::ProgressWindow(const ProgressTexts& texts, QWidget* parent)
    : QDialog(parent), countFormat_(texts.count) {
    setWindowTitle(texts.caption);
    setObjectName(QStringLiteral("progressWindow"));
    // Without a close-button hint the title bar offers no close button, but Escape still reaches
    // reject.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("fileCount"));
    bar_ = new ProgressBar(this);
    bar_->setObjectName(QStringLiteral("progressBar"));
    cancel_ = new QPushButton(texts.cancel, this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    cancel_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &ProgressWindow::reject);

    auto* grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(texts.files, this));
    countRow->addSpacing(12);
    countRow->addWidget(count_);
    countRow->addStretch();
    grid->addLayout(countRow, 0, 0);
    grid->addWidget(bar_, 1, 0);
    grid->addLayout(NewPercentScale(this), 2, 0);
    grid->addWidget(cancel_, 3, 0, Qt::AlignHCenter);
}

void ProgressWindow::SetFile(int index, int count) {
    QString text = countFormat_;
    // Replaces the literal "%d / %d" in the format with the numbers: "File %d / %d" with 3 and 10
    // gives "File 3 / 10". A format without that exact text is shown unchanged.
    count_->setText(text.replace(QLatin1String("%d / %d"), QStringLiteral("%1 / %2").arg(index).arg(count)));
}

void ProgressWindow::reject() {
    // Later calls do nothing, so repeated clicks or Escape emit the signal only once.
    if (cancelled_) return;
    cancelled_ = true;
    cancel_->setEnabled(false);
    emit cancelRequested();
}

}  // namespace zq::desktop
