#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>

#include "desktop/export.h"

namespace zq::desktop {

// The captionless window the copy programs show while the camera is being
// opened: the program icon and two lines of text in a raised frame,
// centred on the screen. The mouse shows the busy cursor for as long as the
// window exists. The window's title (not shown) names the program, for
// message boxes it owns.
class ZQ_DESKTOP_API ConnectingWindow : public QDialog {
    Q_OBJECT
public:
    ConnectingWindow(const QIcon& icon, const QString& title, const QString& line1, const QString& line2,
                     QWidget* parent = nullptr);
    ~ConnectingWindow() override;

    // Shows the window in the middle of the screen.
    void ShowCentred();
};

}  // namespace zq::desktop
