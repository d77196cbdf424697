// camdesk: the launcher window "ZM-70 Camera Utility".
#include <QApplication>
#include <QDir>

#include <cstdio>

#include "about_dialog.h"
#include "desktop/app_start.h"
#include "desktop/single_instance.h"
#include "launcher_strings.h"
#include "launcher_window.h"
#include "settings/connection.h"

int main(int argc, char** argv) {
    const QString name = QStringLiteral("camdesk");
    const QString version = zq::launcher::ProgramVersion();
    if (const auto info =
            zq::desktop::InfoRequested(argc, argv, name, version, zq::launcher::Str(zq::launcher::IDS_USAGE))) {
        std::fputs(info->toLocal8Bit().constData(), stdout);
        return 0;
    }

    QApplication app(argc, argv);
    // Qt has taken its own options (-platform, -display ...); camdesk has
    // none but --help and --version.
    const QStringList rest = QCoreApplication::arguments().mid(1);
    if (!rest.isEmpty()) {
        std::fprintf(stderr, "camdesk: unexpected argument '%s' (see camdesk --help)\n", qPrintable(rest.first()));
        return 2;
    }
    zq::desktop::SetUpApplication(app, name, version);

    zq::desktop::SingleInstance instance(zq::launcher::Str(zq::launcher::IDS_TITLE));
    QString warning;
    if (zq::desktop::AnotherInstanceRuns(instance, name, &warning)) {
        instance.AskFirstToRaise();
        return 0;
    }
    std::fputs(warning.toLocal8Bit().constData(), stderr);

    // Without a home folder or its own folder the launcher has nothing to
    // work with; it ends without a word, as it always has.
    const QString programDir = QCoreApplication::applicationDirPath();
    if (QDir::homePath().isEmpty() || programDir.isEmpty()) return 0;

    zq::launcher::LauncherOptions options;
    options.settingsPath = zq::settings::GetSettingsPath();
    options.programDir = programDir;
    zq::launcher::LauncherWindow window(options);
    QApplication::setWindowIcon(window.windowIcon());
    QObject::connect(&instance, &zq::desktop::SingleInstance::raiseRequested, &window,
                     &zq::launcher::LauncherWindow::BringToFront);
    window.exec();
    return 0;
}
