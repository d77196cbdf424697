// The real pixfetch program: --help, and one instance per user.
#include <QDir>
#include <QImage>
#include <QLocalServer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

#include "camera_files.h"
#include "harness.h"
#include "qt_test_env.h"
#include "xvfb_shot.h"

namespace {

// The pixfetch binary in the build's binary folder; every test here runs it as a separate process,
// never in-process.
const QString kProgram = QStringLiteral(ZQ_BIN_DIR "/pixfetch");

// Copies the current environment and sets Qt's offscreen platform, so pixfetch can create its
// windows with no display present; callers apply the result to each QProcess themselves.
QProcessEnvironment Offscreen() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Starts tool, one of this folder's screenshot programs, with its
// arguments on a virtual X screen; standard output and error merged.
void StartOnXvfb(QProcess& p, const QString& xvfbRun, QStringList tool) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Points LeakSanitizer at this folder's suppression file, since these tools use the real xcb
    // platform rather than offscreen.
    env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=" ZQ_SOURCE_DIR "/tests/fetch/xcb-leaks.supp"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Only the first element changes: the tool name becomes a path in the binary folder, and the
    // rest pass through as the tool's own arguments.
    tool[0] = QStringLiteral(ZQ_BIN_DIR "/") + tool[0];
    // xvfb-run's -a picks a free display number, and -s hands the server a single 800x600 screen
    // at 24-bit depth; the tool and its arguments follow.
    p.start(xvfbRun,
            QStringList{QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 800x600x24")} + tool);
}

// The colours of every third pixel in each direction: a window, not an
// empty screen, shows many.
qsizetype Colours(const QImage& shot) {
    // On a 3-pixel grid a 300x200 window gives 100x67 = 6,700 samples; a blank capture yields one
    // colour or very few, which the callers' threshold of more than 8 rejects.
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
    return colours.size();
}

TEST(Pixfetch, HelpDescribesTheProgram) {
    QProcess p;
    p.start(kProgram, {QStringLiteral("--help")});
    // Fails both when the program could not start and when it runs past 10 seconds.
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    // The whole output is printed on failure, so an unexpected help text is visible in the log.
    EXPECT_TRUE(out.startsWith(QStringLiteral("Usage: pixfetch"))) << out.toStdString();
}

TEST(Pixfetch, ASecondStartEndsAndLeavesTheFirstRunning) {
    // Skipped rather than failed, since without camsim there is no port to give pixfetch.
    if (!std::filesystem::exists(harness::Bin("camsim"))) GTEST_SKIP() << "camsim is not built";
    harness::Runtime rt("pixfetch");
    const std::string camera = rt.Scratch("camera");
    std::filesystem::create_directories(camera);
    fetchtest::WriteCameraFiles(7, {"JPG"}, camera);
    harness::Camsim camsim;
    std::string error;
    // camsim serves the folder's files as the named model; on failure it fills error, which the
    // assertion prints.
    ASSERT_TRUE(camsim.Start({"--model", "ZM-70", "--files", camera}, &error)) << error;
    // Model, port and speed: three arguments take the command-line path, so no connection dialog
    // blocks the offscreen instance.
    const QStringList args = {QStringLiteral("ZM-70"), QString::fromStdString(camsim.com()),
                              QStringLiteral("115200")};

    QTemporaryDir sockets;
    QLocalServer ready;
    ASSERT_TRUE(ready.listen(sockets.filePath(QStringLiteral("ready"))));
    QProcess first;
    QProcessEnvironment env = Offscreen();
    // Only the first instance gets the socket path; the test blocks on a connection to it before
    // starting the second, so the second start cannot race the first's start-up.
    env.insert(QStringLiteral("ZQ_WINDOW_READY"), sockets.filePath(QStringLiteral("ready")));
    first.setProcessEnvironment(env);
    first.start(kProgram, args);
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(ready.waitForNewConnection(30000));

    QProcess second;
    second.setProcessEnvironment(Offscreen());
    second.start(kProgram, args);
    // The second instance must end on its own within 15 seconds, normally and with code 0, while
    // the first is still running.
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    // The first instance is ended before camsim stops and the runtime folder's servers are shut
    // down.
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    camsim.Stop();
    harness::StopServers(rt.dir());
}

TEST(Pixfetch, WindowsUnderXvfb) {
    // An empty path means xvfb-run was not found, and the test is skipped.
    const QString xvfbRun = zq::testing::XvfbRun();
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

    // Old pictures are removed first, so a file left by an earlier run cannot pass the checks
    // below.
    QDir().mkpath(QStringLiteral(ZQ_TEST_OUTPUT_DIR));
    const QString mainShot = QStringLiteral(ZQ_TEST_OUTPUT_DIR "/pixfetch-main-window.png");
    const QString dialogShot = QStringLiteral(ZQ_TEST_OUTPUT_DIR "/pixfetch-destination-dialog.png");
    QFile::remove(mainShot);
    QFile::remove(dialogShot);
    QProcess p;
    StartOnXvfb(p, xvfbRun,
                {QStringLiteral("fetch_screenshots"), QString::fromStdString(camsim.com()), mainShot, dialogShot});
    // Two minutes covers the X server's start, the camera session and the thumbnail fetch.
    ASSERT_TRUE(p.waitForFinished(120000));
    // With merged channels, readAll returns the tool's error output as well, shown when the exit
    // code is not 0.
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    camsim.Stop();
    harness::StopServers(rt.dir());

    // Each file must load as an image and show more than 8 sampled colours.
    for (const QString& path : {mainShot, dialogShot}) {
        const QImage shot(path);
        ASSERT_FALSE(shot.isNull()) << path.toStdString();
        EXPECT_GT(Colours(shot), 8) << path.toStdString();
        std::printf("screenshot: %s\n", qPrintable(path));
    }
}

// The thumbnail view with thumbnails and the playback windows of both kinds
// as the screen shows them.
TEST(Pixfetch, ViewsUnderXvfb) {
    const QString xvfbRun = zq::testing::XvfbRun();
    if (xvfbRun.isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb); the windows are not looked at";
    if (!std::filesystem::exists(harness::Bin("camsim"))) GTEST_SKIP() << "camsim is not built";
    harness::Runtime rt("pixfetch-view-shots");
    QDir().mkpath(QStringLiteral(ZQ_TEST_OUTPUT_DIR));
    // Per run: camsim model, file family for WriteCameraFiles, file kinds in order, grid picture
    // path or null, and playback picture path.
    const struct {
        const char* model;
        uint16_t family;
        std::vector<std::string> kinds;
        const char* grid;
        const char* playback;
    } runs[] = {
        {"ZM-70", 7, {"JPG", "WAV", "TIF", "KJA", "JPG", "KTA", "JPG", "JPG", "AVI", "JPG", "TIF", "JPG", "JPG", "WAV"},
         ZQ_TEST_OUTPUT_DIR "/pixfetch-thumbnail-view.png", ZQ_TEST_OUTPUT_DIR "/pixfetch-playback-time.png"},
        {"ZM-2", 4, {"JPG", "WAV"}, nullptr, ZQ_TEST_OUTPUT_DIR "/pixfetch-playback-percent.png"},
    };
    // Only paths the tool is asked to write are collected, so the null grid of the second run is
    // never checked.
    std::vector<QString> shots;
    for (const auto& run : runs) {
        const std::string camera = rt.Scratch(std::string("camera-") + run.model);
        std::filesystem::create_directories(camera);
        fetchtest::WriteCameraFiles(run.family, run.kinds, camera);
        harness::Camsim camsim;
        std::string error;
        ASSERT_TRUE(camsim.Start({"--model", run.model, "--files", camera, "--play-ms", "8000"}, &error)) << error;
        // A null grid becomes "-", which the loop below skips and the tool receives in place of a
        // path.
        const QString grid = run.grid ? QString::fromLatin1(run.grid) : QStringLiteral("-");
        const QString playback = QString::fromLatin1(run.playback);
        for (const QString& s : {grid, playback}) {
            if (s == QStringLiteral("-")) continue;
            QFile::remove(s);
            shots.push_back(s);
        }
        QProcess p;
        StartOnXvfb(p, xvfbRun,
                    {QStringLiteral("fetch_view_screenshots"), QString::fromLatin1(run.model),
                     QString::fromStdString(camsim.com()), grid, playback});
        // Runs go one after another; each camsim is stopped before the next run starts its own.
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
        camsim.Stop();
    }
    // The runtime folder's servers are stopped once, after both runs, and only then are the
    // pictures checked.
    harness::StopServers(rt.dir());
    for (const QString& path : shots) {
        const QImage shot(path);
        ASSERT_FALSE(shot.isNull()) << path.toStdString();
        EXPECT_GT(Colours(shot), 8) << path.toStdString();
        std::printf("screenshot: %s\n", qPrintable(path));
    }
}

}  // namespace
