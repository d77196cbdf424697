// pixfetch: "Copy from camera", copies the camera's files into a folder.
#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstring>

#include "about_dialog.h"
#include "desktop/program_start.h"
#include "desktop/single_instance.h"
#include "fetch_strings.h"
#include "settings/connection.h"
#include "startup.h"

namespace {

// 0 to go on, otherwise the exit code + 1.
int HandleArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(zq::fetch::Str(zq::fetch::IDS_USAGE).toLocal8Bit().constData(), stdout);
            return 1;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("pixfetch %s\n", qPrintable(zq::fetch::ProgramVersion()));
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (int done = HandleArguments(argc, argv)) return done - 1;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pixfetch"));
    QApplication::setApplicationVersion(zq::fetch::ProgramVersion());
    QApplication::setQuitOnLastWindowClosed(false);
    zq::desktop::ReportReadyWhenWindowShown(app);

    zq::desktop::SingleInstance instance(zq::fetch::Str(zq::fetch::IDS_TITLE));
    QString error;
    switch (instance.Claim(&error)) {
        case zq::desktop::SingleInstance::Role::Second:
            instance.AskFirstToRaise();
            return 0;
        case zq::desktop::SingleInstance::Role::Failed:
            std::fprintf(stderr, "pixfetch: cannot check for another pixfetch (%s); going on\n", qPrintable(error));
            break;
        case zq::desktop::SingleInstance::Role::First:
            break;
    }

    // Without a home folder or its own folder the program has nothing to
    // work with and ends without a word.
    const QString programDir = QCoreApplication::applicationDirPath();
    if (QDir::homePath().isEmpty() || programDir.isEmpty()) return 0;

    zq::fetch::FetchOptions options;
    options.settingsPath = zq::settings::GetSettingsPath();
    options.programDir = programDir;
    options.homeFolder = QDir::homePath();

    // Qt has taken its own options (-platform, -display ...) by now.
    zq::settings::ConnectionParams params;
    if (!zq::fetch::ObtainConnectionParams(QCoreApplication::arguments().mid(1), options, &params)) return 0;

    zq::fetch::FetchSession session(options);
    QObject::connect(&instance, &zq::desktop::SingleInstance::raiseRequested, &session,
                     &zq::fetch::FetchSession::BringToFront);
    QObject::connect(&session, &zq::fetch::FetchSession::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    session.Start(params);
    return app.exec();
}
