/*
 * Builds the about box from the caption, a version line with %s replaced by the compiled-in
 * ZQ_VERSION, and two more text lines.
 */
#include "about_dialog.h"

#include "store_strings.h"

namespace zq::store {

QString ProgramVersion() { return QStringLiteral(ZQ_VERSION); }

AboutDialog::AboutDialog(const QIcon& icon, QWidget* parent)
    : desktop::AboutDialog(icon, Str(IDS_ABOUT_CAPTION),
                           {Str(IDS_ABOUT_VERSION).replace(QLatin1String("%s"), ProgramVersion()), Str(IDS_ABOUT_LINE1),
                            Str(IDS_ABOUT_LINE2)},
                           0, parent) {}

}  // namespace zq::store
