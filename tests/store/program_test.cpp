// The real pixstore program: a second start with and without handed-over
// files, and the file picker under Xvfb.
#include <QImage>
#include <QLocalServer>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "harness.h"
#include "samples.h"
#include "settings/ini.h"
#include "xvfb_shot.h"

namespace {

namespace fs = std::filesystem;
namespace sample = zq::imaging::test;

// pixstore in a folder of its own, so the settings file it keeps beside
// itself is the test's; the libraries and the server it loads from its
// folder are links to the build's.
class StoreCopy {
public:
    // copy_file without options throws if pixstore is already in the folder, so each StoreCopy
    // needs a fresh folder.
    explicit StoreCopy(const std::string& folder) : dir_(folder) {
        fs::create_directories(dir_);
        fs::copy_file(harness::Bin("pixstore"), dir_ + "/pixstore");
        for (const char* f : {"libzqplatform.so", "libzmxshare.so", "libexifkit.so", "libk4zconv.so", "zmxhost",
                              "libzmxcmd.so", "libzm1cmd.so", "libzm1progress.so", "libzqlink.so"})
            fs::create_symlink(harness::Bin(f), dir_ + "/" + f);
    }
    QString Program() const { return QString::fromStdString(dir_ + "/pixstore"); }
    std::string Settings() const { return dir_ + "/dcctrl.dat"; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

// Child processes get Qt's offscreen platform, so they need no display.
QProcessEnvironment Offscreen() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

class StoreProgram : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"pixstore", "camsim", "zmxhost", "libzmxshare.so"})
            if (!fs::exists(harness::Bin(program))) GTEST_SKIP() << program << " is not built";
        copy_ = std::make_unique<StoreCopy>(rt_.Scratch("programs"));
    }
    // A first program still running is asked to end, then killed if it has not finished within 10
    // seconds.
    void TearDown() override {
        if (first_.state() != QProcess::NotRunning) {
            first_.terminate();
            if (!first_.waitForFinished(10000)) first_.kill();
        }
        camsim_.Stop();
        harness::StopServers(rt_.dir());
    }

    // Starts the first pixstore with the connection on its command line and
    // waits until its picker is up.
    bool StartFirst(const QStringList& args) {
        // The first program is handed a local socket path through ZQ_WINDOW_READY. Its connection
        // to ready_ within 30 seconds is the signal StartFirst waits for.
        const QString readyPath = QString::fromStdString(rt_.Scratch("ready") + "/first");
        // If the socket path cannot be listened on, the first program is not started at all.
        if (!ready_.listen(readyPath)) return false;
        QProcessEnvironment env = Offscreen();
        env.insert(QStringLiteral("ZQ_WINDOW_READY"), readyPath);
        first_.setProcessEnvironment(env);
        first_.start(copy_->Program(), args);
        return first_.waitForStarted(10000) && ready_.waitForNewConnection(30000);
    }

    harness::Runtime rt_{"storeprog"};
    harness::Camsim camsim_;
    std::unique_ptr<StoreCopy> copy_;
    QLocalServer ready_;
    QProcess first_;
};

TEST_F(StoreProgram, ASecondStartWithoutFilesEndsAndLeavesTheFirstRunning) {
    // No camsim runs here; the second start is given the same four arguments as the first.
    const QStringList args = {QStringLiteral("ZM-2"), QStringLiteral("COM200"), QStringLiteral("115200"),
                              QStringLiteral("0")};
    ASSERT_TRUE(StartFirst(args));
    QProcess second;
    second.setProcessEnvironment(Offscreen());
    second.start(copy_->Program(), args);
    // The second start must end by itself within 15 seconds with exit code 0, while the first
    // keeps running.
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first_.state(), QProcess::Running);
}

TEST_F(StoreProgram, ASecondStartWithHandedOverFilesSendsThemAndEnds) {
    const std::string cameraDir = rt_.Scratch("camera");
    std::string error;
    ASSERT_TRUE(camsim_.Start({"--model", "ZM-2", "--files", cameraDir, "--persist"}, &error)) << error;
    const QStringList args = {QStringLiteral("ZM-2"), QString::fromStdString(camsim_.com()),
                              QStringLiteral("115200"), QStringLiteral("0")};
    ASSERT_TRUE(StartFirst(args));

    const std::string picture = rt_.Scratch("source") + "/handed over.jpg";
    sample::WriteFile(picture, sample::FamilyJpeg(4, 320, 240));
    // The handed-over list is written into the copy's settings file before the second start.
    ASSERT_TRUE(zq::settings::IniWriteString(copy_->Settings(), "Send File Section", "File001", picture));
    QProcess second;
    second.setProcessEnvironment(Offscreen());
    // Merged channels make all of the second program's output appear in the failure message.
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(copy_->Program(), args);
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    // Reading back the default "gone" shows the entry was removed once the list was taken.
    EXPECT_EQ(zq::settings::IniReadString(copy_->Settings(), "Send File Section", "File001", "gone"), "gone");
    EXPECT_EQ(sample::ListFolder(cameraDir).size(), 1u);
    EXPECT_EQ(first_.state(), QProcess::Running);
}

TEST_F(StoreProgram, PickerUnderXvfb) {
    const QString xvfbRun = zq::testing::XvfbRun();
    if (xvfbRun.isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb); the window is not looked at";
    if (!fs::exists(harness::Bin("launcher_screenshot"))) GTEST_SKIP() << "launcher_screenshot is not built";
    // A folder a person can check on the picture, and a starter that gives
    // the program its connection.
    const std::string pictures = rt_.Scratch("Pictures");
    // These are written into the folder the picker starts in.
    for (const char* name : {"beach.jpg", "garden.jpg", "harbour.jpg"})
        sample::WriteFile(pictures + "/" + name, sample::FamilyJpeg(7, 160, 120));
    // The list opens on the first filter, the camera's own K4Z pictures.
    for (const char* name : {"Birthday.k4z", "kitchen.k4z", "market.k4z", "Zoo.k4z"})
        sample::WriteFile(pictures + "/" + name, sample::K4z(64, 48, "k4z picture", 0));
    fs::create_directories(pictures + "/holiday");
    // The trailing slash matches the LastDir form that ReadLastFolder returns in the rules tests.
    ASSERT_TRUE(zq::settings::IniWriteString(copy_->Settings(), "UpLoadInfo", "LastDir", pictures + "/"));
    const std::string starter = copy_->dir() + "/pixstore-zm70";
    {
        std::ofstream s(starter);
        // The starter script runs pixstore from its own folder with the arguments ZM-70 COM200
        // 115200 0.
        s << "#!/bin/sh\nexec \"$(dirname \"$0\")/pixstore\" ZM-70 COM200 115200 0\n";
    }
    // owner_all replaces the file's permissions, making the script executable by its owner.
    fs::permissions(starter, fs::perms::owner_all);

    const QString out = QStringLiteral(ZQ_TEST_OUTPUT_DIR "/picker.png");
    const zq::testing::ShotRun run =
        zq::testing::ShootUnderXvfb(xvfbRun, QStringLiteral("800x500x24"), QString::fromStdString(starter), out);
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    const QImage shot(out);
    ASSERT_FALSE(shot.isNull());
    // DifferingInMiddle must report more than 100 for the shot, or the expectation fails.
    EXPECT_GT(zq::testing::DifferingInMiddle(shot), 100);
    std::printf("screenshot: %s\n", qPrintable(out));
}

}  // namespace
