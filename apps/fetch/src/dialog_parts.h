#pragma once

class QDialog;
#include <QDialogButtonBox>

namespace zq::fetch {

// "OK" and "Cancel" wired to the dialog's accept and reject, named
// okButton and cancelButton.
QDialogButtonBox* OkCancelButtons(QDialog* dialog);

// Gives a small dialog its caption (a string number) and a fixed size with
// only the close box.
void FixDialog(QDialog* dialog, int caption);

}  // namespace zq::fetch
