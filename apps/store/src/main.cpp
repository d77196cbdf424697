// pixstore: "Copy to camera", sends pictures, sounds and movies into the
// camera.
#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstring>

#include "about_dialog.h"
#include "camjob/prepare.h"
#include "desktop/messages.h"
#include "desktop/program_start.h"
#include "desktop/single_instance.h"
#include "settings/connection.h"
#include "startup.h"
#include "store_strings.h"
#include "upload_files.h"

namespace {

// 0 to go on, otherwise the exit code + 1.
int HandleArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(zq::store::Str(zq::store::IDS_USAGE).toLocal8Bit().constData(), stdout);
            return 1;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("pixstore %s\n", qPrintable(zq::store::ProgramVersion()));
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (int done = HandleArguments(argc, argv)) return done - 1;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pixstore"));
    QApplication::setApplicationVersion(zq::store::ProgramVersion());
    QApplication::setQuitOnLastWindowClosed(false);
    zq::desktop::ReportReadyWhenWindowShown(app);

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
    QString error;
    switch (instance.Claim(&error)) {
        case zq::desktop::SingleInstance::Role::Second:
            if (handedOver.empty()) {
                instance.AskFirstToRaise();
                return 0;
            }
            break;
        case zq::desktop::SingleInstance::Role::Failed:
            std::fprintf(stderr, "pixstore: cannot check for another pixstore (%s); going on\n", qPrintable(error));
            break;
        case zq::desktop::SingleInstance::Role::First:
            break;
    }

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
