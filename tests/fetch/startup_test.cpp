// The start-up before the camera is contacted: the command line or the
// camera-connection dialog, the start-up check's messages, and the about box.
#include <QCoreApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "about_dialog.h"
#include "qt_test_env.h"
#include "settings/connection_dialog.h"
#include "settings/ini.h"
#include "startup.h"

namespace zq::fetch {
namespace {

class StartupTest : public ::testing::Test {
protected:
    // Each test writes its own settings file in a fresh temporary folder, and the USB port lookup
    // is replaced by one returning an empty string.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        options_.settingsPath = dir_.filePath(QStringLiteral("dcctrl.dat")).toStdString();
        options_.findUsbPort = [] { return std::string(); };
    }

    // Ends the next camera-connection dialog with OK or Cancel.
    void AnswerDialog(bool ok) {
        // The dialog runs modally inside ObtainConnectionParams and blocks the test, so this 10 ms
        // timer, fired from the dialog's event loop, finds it and ends it; ticks before it is
        // visible do nothing, and dialogSeen_ records that one appeared.
        QObject::connect(&timer_, &QTimer::timeout, [this, ok] {
            auto* d = qobject_cast<settings::ConnectionDialog*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible()) return;
            dialogSeen_ = true;
            if (ok) {
                d->accept();
            } else {
                d->reject();
            }
        });
        timer_.start(10);
    }

    QTemporaryDir dir_;
    FetchOptions options_;
    QTimer timer_;
    bool dialogSeen_ = false;
};

TEST_F(StartupTest, ThreeArgumentsOpenWithoutTheDialogAndLaterOnesAreIgnored) {
    // A cancel is armed, yet no dialog must appear: "zm-50" in lower case gives model 7, COM3 port
    // 3, 57600 speed code 5, and the fourth and fifth arguments are ignored.
    AnswerDialog(false);
    settings::ConnectionParams p;
    ASSERT_TRUE(ObtainConnectionParams({QStringLiteral("zm-50"), QStringLiteral("COM3"), QStringLiteral("57600"),
                                        QStringLiteral("1"), QStringLiteral("extra")},
                                       options_, &p));
    EXPECT_FALSE(dialogSeen_);
    EXPECT_EQ(p.ModelCode, 7);
    EXPECT_EQ(p.PortNumber, 3);
    EXPECT_EQ(p.SpeedCode, 5);
    EXPECT_EQ(p.UsbFlag, 0);
}

TEST_F(StartupTest, FewerArgumentsAskThroughTheDialogAndIgnoreThem) {
    // The settings file holds ZM-2, COM2 and 19200; with two arguments the dialog opens, and
    // accepting it yields model 4, port 2, speed code 3, not the arguments' values.
    ASSERT_TRUE(settings::IniWriteString(options_.settingsPath, "DC Section", "DC Type", "ZM-2"));
    ASSERT_TRUE(settings::IniWriteString(options_.settingsPath, "DC Section", "Port", "COM2"));
    ASSERT_TRUE(settings::IniWriteString(options_.settingsPath, "DC Section", "Speed", "19200"));
    AnswerDialog(true);
    settings::ConnectionParams p;
    ASSERT_TRUE(ObtainConnectionParams({QStringLiteral("ZM-70"), QStringLiteral("COM4")}, options_, &p));
    EXPECT_TRUE(dialogSeen_);
    EXPECT_EQ(p.ModelCode, 4);
    EXPECT_EQ(p.PortNumber, 2);
    EXPECT_EQ(p.SpeedCode, 3);
}

TEST_F(StartupTest, ADialogNotConfirmedEndsWithoutAWord) {
    AnswerDialog(false);
    testing::MessageWatch watch;
    settings::ConnectionParams p;
    // No arguments and a cancelled dialog return false with no message box.
    EXPECT_FALSE(ObtainConnectionParams({}, options_, &p));
    EXPECT_TRUE(dialogSeen_);
    EXPECT_TRUE(watch.seen().empty());
}

TEST_F(StartupTest, AFailedCheckShowsItsMessageUnderTheProgramsName) {
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{QStringLiteral("ZM-9"), QStringLiteral("COM1"), QStringLiteral("115200")},
         "Camera type specification error. Select from \nZM-1, ZM-2, ZM-50 and ZM-70."},
        {{QStringLiteral("ZM-70"), QStringLiteral("COM1"), QStringLiteral("1234")},
         "Transmission speed specification error. Select from \n9600/19200/38400/57600/115200."},
        {{QStringLiteral("ZM-70"), QStringLiteral("LPT1"), QStringLiteral("115200")},
         "COM port specification error. Select from \nCOM1 to COM4, or USB."},
    };
    // Each bad value returns false with exactly one critical message box, captioned with the
    // executable's base name.
    for (const auto& c : cases) {
        testing::MessageWatch watch;
        settings::ConnectionParams p;
        EXPECT_FALSE(ObtainConnectionParams(c.args, options_, &p));
        ASSERT_EQ(watch.seen().size(), 1u);
        EXPECT_EQ(watch.seen()[0].text.toStdString(), c.message);
        EXPECT_EQ(watch.seen()[0].caption, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
        EXPECT_EQ(watch.seen()[0].icon, QMessageBox::Critical);
    }
}

TEST(AboutDialog, ShowsTheVersion) {
    AboutDialog about(QIcon(QStringLiteral(":/pixfetch/icon.png")));
    // The expected title keeps its trailing space.
    EXPECT_EQ(about.windowTitle(), QStringLiteral("Copy from camera version information "));
    auto* version = about.findChild<QLabel*>(QStringLiteral("versionText"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("Ver." ZQ_PROJECT_VERSION));
}

}  // namespace
}  // namespace zq::fetch
