/*
 * Lays out a from–to row of number entries with OK and Cancel, and checks them on OK in a fixed
 * order: "from", then "to", then their order.
 */
#include "range_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "dialog_parts.h"
#include "fetch_strings.h"
#include "number_entry.h"

namespace zq::fetch {

RangeDialog::RangeDialog(int current, int total, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("rangeDialog"));
    // Both entries start at the current file and accept 1 to total.
    from_ = new NumberEntry(current, 1, total, this);
    from_->setObjectName(QStringLiteral("fromEntry"));
    to_ = new NumberEntry(current, 1, total, this);
    to_->setObjectName(QStringLiteral("toEntry"));
    for (NumberEntry* e : {from_, to_}) e->setFixedWidth(64);
    auto* row = new QHBoxLayout;
    row->addWidget(from_);
    row->addWidget(new QLabel(Str(IDS_RANGE_DASH), this));
    row->addWidget(to_);
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(Str(IDS_RANGE_LABEL), this), 0, 0);
    layout->addLayout(row, 0, 1);
    layout->addWidget(OkCancelButtons(this), 1, 0, 1, 2);
    FixDialog(this, IDS_RANGE_CAPTION);
    from_->setFocus();
}

void RangeDialog::accept() {
    if (!from_->Validate()) {
        from_->setFocus();
        return;
    }
    if (!to_->Validate()) {
        // "from" is valid by now, so a blank "to" is set to it and makes a range of one; e.g. from
        // 5 and a blank to give 5–5.
        to_->SetValue(from_->value());
        to_->setFocus();
        return;
    }
    // E.g. from 7 and to 3 shows the message and moves the focus back to "from".
    if (to_->value() < from_->value()) {
        desktop::ShowMessage(this, Str(IDS_CAPTION), Str(IDS_BAD_RANGE), QMessageBox::Critical);
        from_->setFocus();
        return;
    }
    QDialog::accept();
}

}  // namespace zq::fetch
