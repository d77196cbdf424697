// pixstore: "Copy to camera", sends pictures, sounds and movies into the
// camera.
#include <QApplication>
#include <QDir>

#include <cstdio>

#include "about_dialog.h"
#include "camjob/prepare.h"
#include "desktop/app_start.h"
#include "desktop/messages.h"
#include "desktop/single_instance.h"
#include "settings/connection.h"
#include "startup.h"
#include "store_strings.h"
#include "upload_files.h"

int main(int argc, char** argv) {
    const QString name = QStringLiteral("pixstore");
    const QString version = zq::store::ProgramVersion();
    if (const auto info =
            zq::desktop::InfoRequested(argc, argv, name, version, zq::store::Str(zq::store::IDS_USAGE))) {
        std::fputs(info->toLocal8Bit().constData(), stdout);
        return 0;
    }

    QApplication app(argc, argv);
    zq::desktop::SetUpApplication(app, name, version);
    QApplication::setQuitOnLastWindowClosed(false);

    // Without a home folder or its own folder the program has nothing to
    // work with and ends without a word.
    if (QDir::homePath().isEmpty() || QCoreApplication::applicationDirPath().isEmpty()) return 0;

    // camdesk removes the handed-over list once this program reports its
    // first window, so the list is taken before any window appears; taking
    // it also removes it, so that no later start sends it again.
    zq::store::StoreOptions options;
    options.settingsPath = zq::settings::GetSettingsPath();
    options.homeFolder = QDir::homePath();
    const std::vector<std::string> handedOver = zq::store::TakeHandedOverFiles(options.settingsPath);

    // A second start with files to send sends them alongside the first.
    zq::desktop::SingleInstance instance(zq::store::Str(zq::store::IDS_TITLE));
    QString warning;
    if (zq::desktop::AnotherInstanceRuns(instance, name, &warning) && handedOver.empty()) {
        instance.AskFirstToRaise();
        return 0;
    }
    std::fputs(warning.toLocal8Bit().constData(), stderr);

    zq::camjob::PrepareLibrary library;
    std::string why;
    if (!zq::camjob::LoadPrepareLibrary(&library, &why)) {
        std::fprintf(stderr, "pixstore: %s\n", why.c_str());
        zq::desktop::ShowMessage(nullptr, zq::store::Str(zq::store::IDS_TITLE),
                                 zq::store::Str(zq::store::IDS_NO_IMAGE_LIBRARY), QMessageBox::Critical);
        return 1;
    }
    options.library = &library;

    // Qt has taken its own options (-platform, -display ...) by now.
    zq::store::StartParams params;
    if (!zq::store::ObtainStartParams(QCoreApplication::arguments().mid(1), options, &params)) return 0;

    zq::store::CopyToCamera program(options);
    QObject::connect(&instance, &zq::desktop::SingleInstance::raiseRequested, &program,
                     &zq::store::CopyToCamera::BringToFront);
    QObject::connect(&program, &zq::store::CopyToCamera::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    program.Start(params, handedOver);
    return app.exec();
}
