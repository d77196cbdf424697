#pragma once

#include <QIcon>

#include "desktop/about_dialog.h"

namespace zq::fetch {

// "Copy from camera version information": the program icon, "Ver." and the
// version compiled into the program, and OK.
class AboutDialog : public desktop::AboutDialog {
public:
    explicit AboutDialog(const QIcon& icon, QWidget* parent = nullptr);
};

// The version shown in the about box and by --version.
QString ProgramVersion();

}  // namespace zq::fetch
