/*
 * Shared dialog helpers: a button box whose roles go through QDialog::accept and reject, so an
 * overriding accept() with its own validation still runs, and a caption and fixed-size setup.
 */
#include "dialog_parts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLayout>
#include <QPushButton>

#include "fetch_strings.h"

namespace zq::fetch {

QDialogButtonBox* OkCancelButtons(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(Str(IDS_OK), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("okButton"));
    buttons->addButton(Str(IDS_CANCEL), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("cancelButton"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

void FixDialog(QDialog* dialog, int caption) {
    dialog->setWindowTitle(Str(caption));
    // These flags leave out the minimise and maximise boxes. The layout must already be installed
    // before this call, because layout() is dereferenced without a check.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->layout()->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace zq::fetch
