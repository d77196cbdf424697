// Stands in for pixfetch and pixstore: records how it was started (its
// arguments and the "Send File Section" of the settings file beside it) in
// <its path>.run, then, as <its path>.mode says:
//   "stay" (default): reports its window as shown, and runs until
//                     <its path>.quit appears (at most 30 s);
//   "exit":           ends at once with code 3, without reporting.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <string>

#include "desktop/program_start.h"
#include "settings/ini.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString self = QString::fromLocal8Bit(argv[0]);
    const std::string settings = (QFileInfo(self).absolutePath() + QStringLiteral("/dcctrl.dat")).toStdString();

    QFile run(self + QStringLiteral(".run"));
    if (!run.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 2;
    for (int i = 1; i < argc; ++i) run.write(QByteArray("arg: ") + argv[i] + '\n');
    for (int n = 1;; ++n) {
        char key[16];
        std::snprintf(key, sizeof key, "File%03d", n);
        const std::string value = zq::settings::IniReadString(settings, "Send File Section", key, "");
        if (value.empty()) break;
        run.write(QByteArray("file: ") + QByteArray::fromStdString(value) + '\n');
    }
    run.write(QByteArray("pid: ") + QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    run.close();

    QFile mode(self + QStringLiteral(".mode"));
    if (mode.open(QIODevice::ReadOnly) && mode.readAll().trimmed() == "exit") return 3;

    zq::desktop::ReportReadyNow();
    for (int i = 0; i < 300 && !QFile::exists(self + QStringLiteral(".quit")); ++i) QThread::msleep(100);
    return 0;
}
