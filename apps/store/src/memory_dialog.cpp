/*
 * Builds the destination-memory question: a caption, two radio buttons with the current memory
 * checked, and OK and Cancel wired to accept and reject; choice() reads the result after exec.
 */
#include "memory_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "store_strings.h"

namespace zq::store {

MemoryDialog::MemoryDialog(int currentMemory, QWidget* owner) : QDialog(owner) {
    setWindowTitle(Str(IDS_MEMORY_CAPTION));
    setObjectName(QStringLiteral("memoryDialog"));
    // Title bar with a close box only, no minimize or maximize buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    memory_ = new QRadioButton(Str(IDS_MEMORY), this);
    memory_->setObjectName(QStringLiteral("memoryButton"));
    card_ = new QRadioButton(Str(IDS_CARD), this);
    card_->setObjectName(QStringLiteral("cardButton"));
    (currentMemory == 0 ? memory_ : card_)->setChecked(true);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(Str(IDS_OK), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(Str(IDS_CANCEL), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    // The dialog takes the layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new QLabel(Str(IDS_MEMORY_TEXT), this));
    layout->addWidget(memory_);
    layout->addWidget(card_);
    layout->addWidget(buttons);
}

// The two buttons share a parent and so exclude each other: 1 for CARD, else 0. Any currentMemory
// other than 0 starts with CARD checked.
int MemoryDialog::choice() const { return card_->isChecked() ? 1 : 0; }

}  // namespace zq::store
