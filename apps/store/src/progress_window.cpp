#include "progress_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "store_strings.h"

namespace zq::store {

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
    const int right = r.left() + 1 + (r.width() - 2) * percent_ / 100;
    return QRect(QPoint(r.left() + 1, r.top() + 1), QPoint(right, r.bottom() - 1));
}

void ProgressBar::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (percent_ == 0) return;
    QPainter p(this);
    p.setPen(kBarGrey);
    p.setBrush(kBarGrey);
    // A QPainter rectangle comes out one pixel larger than given by its pen.
    p.drawRect(FilledRect().adjusted(0, 0, -1, -1));
}

ProgressWindow::ProgressWindow(QWidget* owner) : QDialog(owner) {
    setWindowTitle(Str(IDS_PROGRESS_CAPTION));
    setObjectName(QStringLiteral("progressWindow"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("fileCount"));
    count_->setMinimumWidth(80);
    bar_ = new ProgressBar(this);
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
