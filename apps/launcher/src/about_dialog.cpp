/*
 * Builds the launcher's about box from the string table, with the version line filled in by
 * ProgramVersion().
 */
#include "about_dialog.h"

#include <QLabel>

#include "launcher_strings.h"

namespace zq::launcher {

// QStringLiteral needs a literal, so ZQ_VERSION must be defined as a string literal when this file
// is compiled.
QString ProgramVersion() { return QStringLiteral(ZQ_VERSION); }

AboutDialog::AboutDialog(const QIcon& icon, QWidget* parent)
    : desktop::AboutDialog(icon, Str(IDS_ABOUT_CAPTION),
                           {Str(IDS_ABOUT_LINE1), Str(IDS_ABOUT_VERSION).arg(ProgramVersion()), Str(IDS_ABOUT_LINE2)},
                           1, parent) {
    // Gives the version label the control id 1013, as the launcher window tags its own controls.
    versionText()->setProperty("controlId", 1013);
}

}  // namespace zq::launcher
