// pixfetch: "Copy from camera", copies the camera's files into a folder.
#include <QApplication>
#include <QDir>

#include <cstdio>

#include "about_dialog.h"
#include "desktop/app_start.h"
#include "desktop/single_instance.h"
#include "fetch_strings.h"
#include "settings/connection.h"
#include "startup.h"

int main(int argc, char** argv) {
    const QString name = QStringLiteral("pixfetch");
    const QString version = zq::fetch::ProgramVersion();
    if (const auto info =
            zq::desktop::InfoRequested(argc, argv, name, version, zq::fetch::Str(zq::fetch::IDS_USAGE))) {
        std::fputs(info->toLocal8Bit().constData(), stdout);
        return 0;
    }

    QApplication app(argc, argv);
    zq::desktop::SetUpApplication(app, name, version);
    QApplication::setQuitOnLastWindowClosed(false);

    zq::desktop::SingleInstance instance(zq::fetch::Str(zq::fetch::IDS_TITLE));
    QString warning;
    if (zq::desktop::AnotherInstanceRuns(instance, name, &warning)) {
        instance.AskFirstToRaise();
        return 0;
    }
    std::fputs(warning.toLocal8Bit().constData(), stderr);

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
