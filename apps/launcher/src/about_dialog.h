#pragma once

#include <QDialog>
#include <QIcon>

namespace zq::launcher {

// "ZM-70 Camera Utility Version information": the program icon, the
// version compiled into the program, two fixed lines and OK.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    AboutDialog(const QIcon& icon, QWidget* parent = nullptr);
};

// The version shown in the about box and by --version.
QString ProgramVersion();

}  // namespace zq::launcher
