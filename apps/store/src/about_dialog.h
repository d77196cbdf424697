#pragma once

#include <QDialog>
#include <QIcon>

namespace zq::store {

// "Copy to camera version information": the program icon, "Ver." and the
// version compiled into the program, two lines about the program, and OK.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(const QIcon& icon, QWidget* parent = nullptr);
};

// The version shown in the about box and by --version.
QString ProgramVersion();

}  // namespace zq::store
