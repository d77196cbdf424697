/*
 * Builds the memo entry dialog: a label and a one-line field capped at kMaxLength characters and
 * prefilled with the given memo, above OK and Cancel buttons; text() reads the field back once the
 * dialog is done.
 */
#include "memo_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "dialog_parts.h"
#include "fetch_strings.h"

namespace zq::fetch {

MemoDialog::MemoDialog(const QString& memo, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("memoDialog"));
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("memoField"));
    field_->setMaxLength(kMaxLength);
    field_->setText(memo);
    field_->setMinimumWidth(200);
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(Str(IDS_MEMO_LABEL), this), 0, 0);
    layout->addWidget(field_, 0, 1);
    layout->addWidget(OkCancelButtons(this), 1, 0, 1, 2);
    FixDialog(this, IDS_MEMO_CAPTION);
    // Focus goes to the field last, so the user can type straight away.
    field_->setFocus();
}

QString MemoDialog::text() const { return field_->text(); }

}  // namespace zq::fetch
