/*
 * Builds a frameless, fixed-size popup whose raised panel holds the icon beside two connecting
 * lines. The wait cursor is pushed in the constructor and popped in the destructor, so it stays
 * busy for as long as the window exists.
 */
#include "connecting_window.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>

#include "store_strings.h"

namespace zq::store {

ConnectingWindow::ConnectingWindow(const QIcon& icon, QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("connectingWindow"));
    setWindowTitle(Str(IDS_TITLE));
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
    grid->addWidget(new QLabel(Str(IDS_CONNECTING1), frame), 0, 1);
    grid->addWidget(new QLabel(Str(IDS_CONNECTING2), frame), 1, 1);
    auto* outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->addWidget(frame, 0, 0);
    // Override cursors stack; this push is matched by the single restoreOverrideCursor in the
    // destructor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

ConnectingWindow::~ConnectingWindow() { QApplication::restoreOverrideCursor(); }

void ConnectingWindow::ShowCentred() {
    // Sizing first makes rect() the final size, so the centring below uses the real dimensions.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Example: an available area of 1920 by 1040 has centre (959, 519) and a 300 by 100 window
        // has centre (149, 49), so the window moves to (810, 470). With no primary screen it is
        // shown wherever the window system puts it.
        move(area.center() - rect().center());
    }
    show();
}

}  // namespace zq::store
