#pragma once

#include "desktop/progress_window.h"

namespace zq::fetch {

// "Copying from camera": which file of how many is being copied, the bar
// and Cancel. Shown while one file is received; the program's other
// windows take no input meanwhile. Cancel (the button, Escape or the close
// box) only reports cancelRequested: the transfer ends when the camera
// side has stopped, and the owner closes the window then.
class ProgressWindow : public desktop::ProgressWindow {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget* parent = nullptr);
};

}  // namespace zq::fetch
