#pragma once

#include <QDialog>
#include <QIcon>

namespace zq::fetch {

// The captionless window shown while the camera is being opened: the
// program icon and "Currently connecting to camera." / "Please wait for a
// minute.", centred on the screen. The mouse shows the busy cursor for as
// long as the window exists. The start-up messages are owned by it.
class ConnectingWindow : public QDialog {
    Q_OBJECT
public:
    explicit ConnectingWindow(const QIcon& icon, QWidget* parent = nullptr);
    ~ConnectingWindow() override;

    // Shows the window in the middle of the screen.
    void ShowCentred();
};

}  // namespace zq::fetch
