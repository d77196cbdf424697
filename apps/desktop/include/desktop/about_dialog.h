#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <QStringList>

#include "desktop/export.h"

class QLabel;

namespace zq::desktop {

// A program's version information box: the program icon at the top left,
// the given lines of text beside it from top to bottom, and OK. One of the
// lines is the version; its label is named "versionText" so tests and
// screenshots find it whatever its place.
class ZQ_DESKTOP_API AboutDialog : public QDialog {
    Q_OBJECT
public:
    // versionLine indexes lines; the caller puts the version into that line.
    AboutDialog(const QIcon& icon, const QString& caption, const QStringList& lines, int versionLine,
                QWidget* parent = nullptr);

    QLabel* versionText() const { return version_; }

private:
    QLabel* version_ = nullptr;
};

}  // namespace zq::desktop
