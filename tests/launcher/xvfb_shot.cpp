/*
 * Runs the screenshot helper on a private Xvfb display and judges the picture by how much of its
 * middle differs from the corner colour.
 */
#include "xvfb_shot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace zq::testing {

QString XvfbRun() { return QStandardPaths::findExecutable(QStringLiteral("xvfb-run")); }

ShotRun ShootUnderXvfb(const QString& xvfbRun, const QString& screen, const QString& program, const QString& out) {
    QDir().mkpath(QFileInfo(out).path());
    // Otherwise an old picture could pass for this run's.
    QFile::remove(out);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Overrides the offscreen platform that the test environment puts into this process's
    // environment, so the program draws on the X display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(xvfbRun, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 ") + screen,
                      QStringLiteral(ZQ_BIN_DIR "/launcher_screenshot"), program, out});
    ShotRun run;
    run.finished = p.waitForFinished(60000);
    run.exitCode = p.exitCode();
    run.output = p.readAll();
    return run;
}

int DifferingInMiddle(const QImage& shot) {
    const QRgb corner = shot.pixel(0, 0);
    int differing = 0;
    // Samples every fourth pixel of the middle half in both directions. For 640x400 that is x 160
    // to 476 and y 100 to 296, giving 80 × 50 = 4000 samples.
    for (int y = shot.height() / 4; y < shot.height() * 3 / 4; y += 4)
        for (int x = shot.width() / 4; x < shot.width() * 3 / 4; x += 4) differing += shot.pixel(x, y) != corner;
    return differing;
}

}  // namespace zq::testing
