/*
 * Builds the file-number prompt around a NumberEntry and leaves acceptance to the entry's own
 * validation.
 */
#include "file_number_dialog.h"

#include <QGridLayout>
#include <QLabel>

#include "dialog_parts.h"
#include "fetch_strings.h"
#include "number_entry.h"

namespace zq::fetch {

FileNumberDialog::FileNumberDialog(int current, int total, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fileNumberDialog"));
    // The lower bound is total itself only when total is 0 or 1, which gives a range of 0 to 0 for
    // an empty memory and 1 to 1 for a single file.
    entry_ = new NumberEntry(current, total < 2 ? total : 1, total, this);
    entry_->setFixedWidth(64);
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(Str(IDS_NUMBER_LABEL), this), 0, 0);
    layout->addWidget(entry_, 0, 1);
    layout->addWidget(OkCancelButtons(this), 1, 0, 1, 2);
    FixDialog(this, IDS_NUMBER_CAPTION);
    entry_->setFocus();
}

int FileNumberDialog::value() const { return entry_->value(); }

void FileNumberDialog::accept() {
    // When the entry is refused, the dialog stays open and focus goes back to the field.
    if (!entry_->Validate()) {
        entry_->setFocus();
        return;
    }
    QDialog::accept();
}

}  // namespace zq::fetch
