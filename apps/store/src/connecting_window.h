#pragma once

#include <QDialog>
#include <QIcon>

namespace zq::store {

// The captionless window shown while the camera session is being opened:
// the program icon and "Currently connecting to camera." / "Please wait
// for a minute.", centred on the screen, over its owner when it has one.
// The mouse shows the busy cursor for as long as the window exists.
class ConnectingWindow : public QDialog {
    Q_OBJECT
public:
    explicit ConnectingWindow(const QIcon& icon, QWidget* owner = nullptr);
    ~ConnectingWindow() override;

    void ShowCentred();
};

}  // namespace zq::store
