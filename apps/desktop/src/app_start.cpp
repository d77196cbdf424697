/*
 * Start-up helpers for main(): InfoRequested reads argv before a QApplication exists,
 * SetUpApplication names the application and arranges the ready report to a starter, and
 * AnotherInstanceRuns turns SingleInstance's role into a yes or no plus a warning line.
 */
#include "desktop/app_start.h"

#include <QApplication>
#include <QFileInfo>

#include <cstring>

#include "desktop/program_start.h"
#include "desktop/single_instance.h"

namespace zq::desktop {

std::optional<QString> InfoRequested(int argc, char** argv, const QString& program, const QString& version,
                                     const QString& usage) {
    // The first matching argument wins, so "--version --help" gives the version; argv[0] is
    // skipped.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return usage;
        if (!std::strcmp(argv[i], "--version")) return program + QLatin1Char(' ') + version + QLatin1Char('\n');
    }
    return std::nullopt;
}

void SetUpApplication(QApplication& app, const QString& program, const QString& version) {
    QApplication::setApplicationName(program);
    QApplication::setApplicationVersion(version);
    ReportReadyWhenWindowShown(app);
}

bool AnotherInstanceRuns(SingleInstance& instance, const QString& program, QString* warning) {
    // Cleared first, so only the Failed case leaves text in it.
    warning->clear();
    QString error;
    switch (instance.Claim(&error)) {
        case SingleInstance::Role::Second:
            return true;
        case SingleInstance::Role::Failed:
            *warning = QStringLiteral("%1: cannot check for another %1 (%2); going on\n").arg(program, error);
            return false;
        case SingleInstance::Role::First:
            break;
    }
    return false;
}

QString ProgramFileName(const QString& fallback) {
    // completeBaseName drops only the last extension: "a.b.c" gives "a.b".
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return name.isEmpty() ? fallback : name;
}

QIcon ProgramIcon(const QString& prefix) {
    QIcon icon;
    icon.addFile(prefix + QStringLiteral("icon-16.png"));
    icon.addFile(prefix + QStringLiteral("icon.png"));
    icon.addFile(prefix + QStringLiteral("icon-48.png"));
    return icon;
}

}  // namespace zq::desktop
