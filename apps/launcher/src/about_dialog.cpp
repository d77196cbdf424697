#include "about_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>

#include "launcher_strings.h"

namespace zq::launcher {

QString ProgramVersion() { return QStringLiteral(ZQ_VERSION); }

AboutDialog::AboutDialog(const QIcon& icon, QWidget* parent) : QDialog(parent) {
    setWindowTitle(Str(IDS_ABOUT_CAPTION));
    setObjectName(QStringLiteral("aboutDialog"));
    auto* picture = new QLabel(this);
    picture->setPixmap(icon.pixmap(32, 32));
    auto* version = new QLabel(Str(IDS_ABOUT_VERSION).arg(ProgramVersion()), this);
    version->setObjectName(QStringLiteral("versionText"));
    version->setProperty("controlId", 1013);
    auto* line1 = new QLabel(Str(IDS_ABOUT_LINE1), this);
    auto* line2 = new QLabel(Str(IDS_ABOUT_LINE2), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QGridLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(picture, 0, 0, 3, 1, Qt::AlignTop);
    layout->addWidget(line1, 0, 1);
    layout->addWidget(version, 1, 1);
    layout->addWidget(line2, 2, 1);
    layout->addWidget(buttons, 3, 0, 1, 2);
    layout->setHorizontalSpacing(16);
}

}  // namespace zq::launcher
