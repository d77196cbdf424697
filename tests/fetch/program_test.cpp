// The real pixfetch program: --help, and one instance per user.
#include <QDir>
#include <QImage>
#include <QLocalServer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

#include "camera_files.h"
#include "harness.h"
#include "qt_test_env.h"

namespace {

const QString kProgram = QStringLiteral(ZQ_BIN_DIR "/pixfetch");

QProcessEnvironment Offscreen() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

TEST(Pixfetch, HelpDescribesTheProgram) {
    QProcess p;
    p.start(kProgram, {QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_TRUE(out.startsWith(QStringLiteral("Usage: pixfetch"))) << out.toStdString();
}

TEST(Pixfetch, ASecondStartEndsAndLeavesTheFirstRunning) {
    if (!std::filesystem::exists(harness::Bin("camsim"))) GTEST_SKIP() << "camsim is not built";
    harness::Runtime rt("pixfetch");
    const std::string camera = rt.Scratch("camera");
    std::filesystem::create_directories(camera);
    fetchtest::WriteCameraFiles(7, {"JPG"}, camera);
    harness::Camsim camsim;
    std::string error;
    ASSERT_TRUE(camsim.Start({"--model", "ZM-70", "--files", camera}, &error)) << error;
    const QStringList args = {QStringLiteral("ZM-70"), QString::fromStdString(camsim.com()),
                              QStringLiteral("115200")};

    QTemporaryDir sockets;
    QLocalServer ready;
    ASSERT_TRUE(ready.listen(sockets.filePath(QStringLiteral("ready"))));
    QProcess first;
    QProcessEnvironment env = Offscreen();
    env.insert(QStringLiteral("ZQ_WINDOW_READY"), sockets.filePath(QStringLiteral("ready")));
    first.setProcessEnvironment(env);
    first.start(kProgram, args);
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(ready.waitForNewConnection(30000));

    QProcess second;
    second.setProcessEnvironment(Offscreen());
    second.start(kProgram, args);
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    camsim.Stop();
    harness::StopServers(rt.dir());
}

TEST(Pixfetch, WindowsUnderXvfb) {
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb); the windows are not looked at";
    if (!std::filesystem::exists(harness::Bin("camsim"))) GTEST_SKIP() << "camsim is not built";
    harness::Runtime rt("pixfetch-shots");
    const std::string camera = rt.Scratch("camera");
    std::filesystem::create_directories(camera);
    fetchtest::WriteCameraFiles(7, {"JPG", "WAV", "JPG"}, camera);
    harness::Camsim camsim;
    std::string error;
    ASSERT_TRUE(camsim.Start({"--model", "ZM-70", "--files", camera}, &error)) << error;

    QDir().mkpath(QStringLiteral(ZQ_TEST_OUTPUT_DIR));
    const QString mainShot = QStringLiteral(ZQ_TEST_OUTPUT_DIR "/pixfetch-main-window.png");
    const QString dialogShot = QStringLiteral(ZQ_TEST_OUTPUT_DIR "/pixfetch-destination-dialog.png");
    QFile::remove(mainShot);
    QFile::remove(dialogShot);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=" ZQ_SOURCE_DIR "/tests/fetch/xcb-leaks.supp"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(xvfbRun, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 800x600x24"),
                      QStringLiteral(ZQ_BIN_DIR "/fetch_screenshots"), QString::fromStdString(camsim.com()),
                      mainShot, dialogShot});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    camsim.Stop();
    harness::StopServers(rt.dir());

    for (const QString& path : {mainShot, dialogShot}) {
        const QImage shot(path);
        ASSERT_FALSE(shot.isNull()) << path.toStdString();
        // A window, not an empty screen: many colours.
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 3)
            for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
        EXPECT_GT(colours.size(), 8) << path.toStdString();
        std::printf("screenshot: %s\n", qPrintable(path));
    }
}

}  // namespace
