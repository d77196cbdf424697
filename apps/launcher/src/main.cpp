// camdesk: the launcher window "ZM-70 Camera Utility".
#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstring>

#include "about_dialog.h"
#include "desktop/program_start.h"
#include "desktop/single_instance.h"
#include "launcher_window.h"
#include "settings/connection.h"
#include "launcher_strings.h"

namespace {

// 0 to go on, otherwise the exit code + 1.
int HandleArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(zq::launcher::Str(zq::launcher::IDS_USAGE).toLocal8Bit().constData(), stdout);
            return 1;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("camdesk %s\n", qPrintable(zq::launcher::ProgramVersion()));
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (int done = HandleArguments(argc, argv)) return done - 1;

    QApplication app(argc, argv);
    // Qt has taken its own options (-platform, -display ...); camdesk has
    // none but --help and --version.
    const QStringList rest = QCoreApplication::arguments().mid(1);
    if (!rest.isEmpty()) {
        std::fprintf(stderr, "camdesk: unexpected argument '%s' (see camdesk --help)\n", qPrintable(rest.first()));
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("camdesk"));
    QApplication::setApplicationVersion(zq::launcher::ProgramVersion());
    zq::desktop::ReportReadyWhenWindowShown(app);

    const QString title = zq::launcher::Str(zq::launcher::IDS_TITLE);
    zq::desktop::SingleInstance instance(title);
    QString error;
    switch (instance.Claim(&error)) {
        case zq::desktop::SingleInstance::Role::Second:
            instance.AskFirstToRaise();
            return 0;
        case zq::desktop::SingleInstance::Role::Failed:
            std::fprintf(stderr, "camdesk: cannot check for another camdesk (%s); going on\n", qPrintable(error));
            break;
        case zq::desktop::SingleInstance::Role::First:
            break;
    }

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
