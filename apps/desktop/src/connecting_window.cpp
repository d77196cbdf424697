/*
 * Builds a frameless, fixed-size dialog holding one raised panel whose grid puts the icon to the
 * left of the two lines; the busy cursor is pushed in the constructor and popped in the
 * destructor. ShowCentred sizes the window, then centres it on the primary screen's available
 * area.
 */
#include "desktop/connecting_window.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>

namespace zq::desktop {

ConnectingWindow::ConnectingWindow(const QIcon& icon, const QString& title, const QString& line1,
                                   const QString& line2, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("connectingWindow"));
    setWindowTitle(title);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(2);
    auto* picture = new QLabel(frame);
    picture->setPixmap(icon.pixmap(32, 32));
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(20, 16, 28, 16);
    grid->setHorizontalSpacing(18);
    grid->addWidget(picture, 0, 0, 2, 1, Qt::AlignVCenter);
    grid->addWidget(new QLabel(line1, frame), 0, 1);
    grid->addWidget(new QLabel(line2, frame), 1, 1);
    auto* outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->addWidget(frame, 0, 0);
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

ConnectingWindow::~ConnectingWindow() { QApplication::restoreOverrideCursor(); }

void ConnectingWindow::ShowCentred() {
    // Sizing first makes rect() the final size: a 300 x 100 window on an area from (0,0) to
    // (1919,1039) has centres (149,49) and (959,519), so it moves to (810,470).
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    show();
}

}  // namespace zq::desktop
