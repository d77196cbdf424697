/*
 * Builds the about box as one grid: the icon in column 0 spans every text row, each line is a
 * label in column 1, and OK lies across both columns in the row after the last line; the label at
 * versionLine is kept for versionText().
 */
#include "desktop/about_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>

namespace zq::desktop {

AboutDialog::AboutDialog(const QIcon& icon, const QString& caption, const QStringList& lines, int versionLine,
                         QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(caption);
    setObjectName(QStringLiteral("aboutDialog"));
    auto* picture = new QLabel(this);
    picture->setPixmap(icon.pixmap(32, 32));
    auto* layout = new QGridLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setHorizontalSpacing(16);
    const int rows = static_cast<int>(lines.size());
    layout->addWidget(picture, 0, 0, rows, 1, Qt::AlignTop);
    for (int i = 0; i < rows; ++i) {
        auto* label = new QLabel(lines[i], this);
        // A versionLine outside 0 to rows - 1 matches no row, and versionText() then stays null.
        if (i == versionLine) {
            label->setObjectName(QStringLiteral("versionText"));
            version_ = label;
        }
        layout->addWidget(label, i, 1);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons, rows, 0, 1, 2);
}

}  // namespace zq::desktop
