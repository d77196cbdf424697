/*
 * Fills the shared progress window with this program's texts.
 */
#include "progress_window.h"

#include <QLabel>

#include "store_strings.h"

namespace zq::store {

ProgressWindow::ProgressWindow(QWidget* owner)
    : desktop::ProgressWindow(
          {Str(IDS_PROGRESS_CAPTION), Str(IDS_PROGRESS_FILES), Str(IDS_PROGRESS_COUNT), Str(IDS_CANCEL)}, owner) {
    countText()->setMinimumWidth(80);
}

void ProgressWindow::SetFile(int index, int count) {
    desktop::ProgressWindow::SetFile(index, count);
    // Each file's bar starts empty, after the base sets its "n / m".
    bar()->Reset();
}

}  // namespace zq::store
