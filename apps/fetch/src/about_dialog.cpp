/*
 * Fills the shared about box with the program's caption and a version line whose "%s" is replaced
 * by the ZQ_VERSION compiled in.
 */
#include "about_dialog.h"

#include "fetch_strings.h"

namespace zq::fetch {

QString ProgramVersion() { return QStringLiteral(ZQ_VERSION); }

AboutDialog::AboutDialog(const QIcon& icon, QWidget* parent)
    : desktop::AboutDialog(icon, Str(IDS_ABOUT_CAPTION),
                           {Str(IDS_ABOUT_VERSION).replace(QLatin1String("%s"), ProgramVersion())}, 0, parent) {}

}  // namespace zq::fetch
