#include "about_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>

#include "store_strings.h"

namespace zq::store {

QString ProgramVersion() { return QStringLiteral(ZQ_VERSION); }

AboutDialog::AboutDialog(const QIcon& icon, QWidget* parent) : QDialog(parent) {
    setWindowTitle(Str(IDS_ABOUT_CAPTION));
    setObjectName(QStringLiteral("aboutDialog"));
    auto* picture = new QLabel(this);
    picture->setPixmap(icon.pixmap(32, 32));
    auto* version = new QLabel(Str(IDS_ABOUT_VERSION).replace(QLatin1String("%s"), ProgramVersion()), this);
    version->setObjectName(QStringLiteral("versionText"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QGridLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setHorizontalSpacing(16);
    layout->addWidget(picture, 0, 0, 3, 1, Qt::AlignTop);
    layout->addWidget(version, 0, 1);
    layout->addWidget(new QLabel(Str(IDS_ABOUT_LINE1), this), 1, 1);
    layout->addWidget(new QLabel(Str(IDS_ABOUT_LINE2), this), 2, 1);
    layout->addWidget(buttons, 3, 0, 1, 2);
}

}  // namespace zq::store
