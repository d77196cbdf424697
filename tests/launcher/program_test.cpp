// The real camdesk program: --help, one instance per user, and a look at
// its window under Xvfb.
#include <QFile>
#include <QImage>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "qt_test_env.h"
#include "xvfb_shot.h"

namespace {

// A copy of camdesk in a folder of its own, so the settings file it keeps
// beside itself is the test's.
class CamdeskCopy {
public:
    CamdeskCopy() {
        EXPECT_TRUE(dir_.isValid());
        for (const char* file : {"camdesk", "libzqplatform.so"})
            EXPECT_TRUE(QFile::copy(QStringLiteral(ZQ_BIN_DIR "/") + QLatin1String(file),
                                    dir_.filePath(QLatin1String(file))))
                << file;
    }
    QString Program() const { return dir_.filePath(QStringLiteral("camdesk")); }
    QString File(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// Starts camdesk offscreen and waits until it reports its window.
bool StartShown(QProcess& p, const QString& program, QLocalServer& ready, const QString& readyPath) {
    if (!ready.listen(readyPath)) return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZQ_WINDOW_READY"), readyPath);
    p.setProcessEnvironment(env);
    p.start(program, {});
    return p.waitForStarted(10000) && ready.waitForNewConnection(20000);
}

TEST(Camdesk, HelpDescribesTheProgram) {
    QProcess p;
    p.start(QStringLiteral(ZQ_BIN_DIR "/camdesk"), {QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_TRUE(out.startsWith(QStringLiteral("Usage: camdesk"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("pixstore")));
}

TEST(Camdesk, AnUnknownArgumentIsRefused) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZQ_BIN_DIR "/camdesk"), {QStringLiteral("--frobnicate")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardError().contains("unexpected argument '--frobnicate'"));
}

TEST(Camdesk, ASecondStartEndsAndLeavesTheFirstRunning) {
    CamdeskCopy copy;
    QTemporaryDir sockets;
    QLocalServer ready;
    QProcess first;
    ASSERT_TRUE(StartShown(first, copy.Program(), ready, sockets.filePath(QStringLiteral("ready"))));

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.start(copy.Program(), {});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
}

TEST(Camdesk, WindowUnderXvfb) {
    const QString xvfbRun = zq::testing::XvfbRun();
    if (xvfbRun.isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb); the window is not looked at";
    CamdeskCopy copy;
    // Settings a person can check on the picture: ZM-2 enables the check box.
    QFile settings(copy.File(QStringLiteral("dcctrl.dat")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[DC Section]\nDC Type=ZM-2\nSpeed=57600\nPort=COM2\nThumbUpload=1\n");
    settings.close();

    const QString out = QStringLiteral(ZQ_TEST_OUTPUT_DIR "/camdesk-window.png");
    const zq::testing::ShotRun run =
        zq::testing::ShootUnderXvfb(xvfbRun, QStringLiteral("640x400x24"), copy.Program(), out);
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();

    const QImage shot(out);
    ASSERT_FALSE(shot.isNull());
    // The window sits in the middle of the screen: the picture there is not
    // the empty screen's single colour.
    EXPECT_GT(zq::testing::DifferingInMiddle(shot), 100);
    std::printf("screenshot: %s\n", qPrintable(out));
}

}  // namespace
