// The real pixfetch program: --help, and one instance per user.
#include <QLocalServer>
#include <QProcess>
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

}  // namespace
