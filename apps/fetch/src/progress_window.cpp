/*
 * Fills the shared progress window with this program's caption, labels and Cancel text.
 */
#include "progress_window.h"

#include "fetch_strings.h"

namespace zq::fetch {

ProgressWindow::ProgressWindow(QWidget* parent)
    : desktop::ProgressWindow(
          {Str(IDS_PROGRESS_CAPTION), Str(IDS_PROGRESS_FILES), Str(IDS_PROGRESS_COUNT), Str(IDS_CANCEL)}, parent) {}

}  // namespace zq::fetch
