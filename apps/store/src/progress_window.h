#pragma once

#include "desktop/progress_window.h"

namespace zq::store {

// "Copying to camera": the file being sent as "n / m", its bar and Cancel.
// Shown for the whole run, so Cancel also works while a file is being
// prepared and during the pause between files; the owner takes no input
// meanwhile. Cancel (the button, Escape or the close box) only reports
// cancelRequested once: the run ends when the camera side has stopped, and
// the owner closes the window then.
class ProgressWindow : public desktop::ProgressWindow {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget* owner = nullptr);

    // The next file: its "n / m" and an empty bar.
    void SetFile(int index, int count);
};

}  // namespace zq::store
