#include "progress_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "store_strings.h"

namespace zq::store {

ProgressWindow::ProgressWindow(QWidget* owner) : QDialog(owner) {
    setWindowTitle(Str(IDS_PROGRESS_CAPTION));
    setObjectName(QStringLiteral("progressWindow"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("fileCount"));
    count_->setMinimumWidth(80);
    bar_ = new desktop::ProgressBar(this);
    bar_->setObjectName(QStringLiteral("progressBar"));
    cancel_ = new QPushButton(Str(IDS_CANCEL), this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    cancel_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &ProgressWindow::reject);

    auto* grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(Str(IDS_PROGRESS_FILES), this));
    countRow->addSpacing(12);
    countRow->addWidget(count_);
    countRow->addStretch();
    grid->addLayout(countRow, 0, 0);
    grid->addWidget(bar_, 1, 0);
    auto* scale = new QHBoxLayout;
    scale->setSpacing(0);
    const char* const marks[] = {"0", "25", "50", "75", "100"};
    for (int i = 0; i < 5; ++i) {
        if (i > 0) scale->addStretch();
        scale->addWidget(new QLabel(QString::fromLatin1(marks[i]), this));
    }
    scale->addSpacing(4);
    scale->addWidget(new QLabel(QStringLiteral("%"), this));
    grid->addLayout(scale, 2, 0);
    grid->addWidget(cancel_, 3, 0, Qt::AlignHCenter);
}

void ProgressWindow::SetFile(int index, int count) {
    count_->setText(
        Str(IDS_PROGRESS_COUNT).replace(QLatin1String("%d / %d"), QStringLiteral("%1 / %2").arg(index).arg(count)));
    bar_->Reset();
}

void ProgressWindow::SetPercent(int percent) { bar_->SetPercent(percent); }

void ProgressWindow::reject() {
    if (cancelled_) return;
    cancelled_ = true;
    cancel_->setEnabled(false);
    emit cancelRequested();
}

}  // namespace zq::store
