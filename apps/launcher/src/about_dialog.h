#pragma once

#include <QIcon>

#include "desktop/about_dialog.h"

namespace zq::launcher {

// "ZM-70 Camera Utility Version information": the program icon, the
// version compiled into the program, two fixed lines and OK.
class AboutDialog : public desktop::AboutDialog {
public:
    explicit AboutDialog(const QIcon& icon, QWidget* parent = nullptr);
};

// The version shown in the about box and by --version.
QString ProgramVersion();

}  // namespace zq::launcher
