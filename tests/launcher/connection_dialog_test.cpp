/*
 * Tests the connection settings dialog against a settings file in a fresh temporary folder. Each
 * test seeds "DC Section" with IniWriteString, opens the dialog with Options, and drives its
 * lists, check box and buttons. It then reads the file back with IniReadString to see what the
 * dialog wrote when it ended. A MessageWatch records the message boxes the dialog raises, so error
 * paths can be checked for text, caption and icon without a person clicking them away.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include "qt_test_env.h"
#include "settings/connection_dialog.h"
#include "settings/ini.h"

namespace zq::settings {
namespace {

using Program = ConnectionDialog::Program;

// Every test gets its own QTemporaryDir, so settings written by one test never reach another;
// SetUp stops the test at once if the folder could not be made.
class ConnectionDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    std::string Path() const { return dir_.filePath(QStringLiteral("dcctrl.dat")).toStdString(); }
    // Returns "<absent>" when the key is missing, so a test can tell a key that was never written
    // from one written empty.
    std::string Saved(const char* key) const { return IniReadString(Path(), "DC Section", key, "<absent>"); }

    // The three fields are the settings file path, the USB port to report (empty by default) and
    // the caption that the dialog's message boxes carry, which the tests below check as "pixstore"
    // or "pixfetch".
    ConnectionDialog::Options Options(const std::string& usb = {}) const {
        return {Path(), usb, QStringLiteral("pixstore")};
    }

    QTemporaryDir dir_;
};

// One row per program. savedThumbUpload is the ThumbUpload value expected in the file afterwards,
// "<absent>" when that program should not write the key at all.
struct KindCase {
    Program program;
    QString caption;
    bool hasThumbnail;
    std::string savedThumbUpload;
};

class DialogKinds : public ConnectionDialogTest, public ::testing::WithParamInterface<KindCase> {};

// The file holds the lower-case "zm-2": the list shows "ZM-2", but the file gets "zm-2" back, so
// an untouched type is saved as it was read. The inner block destroys the dialog before the file
// is read, because the dialog writes when it goes away.
TEST_P(DialogKinds, CaptionCheckBoxAndWhatIsWritten) {
    const KindCase& c = GetParam();
    ASSERT_TRUE(IniWriteString(Path(), "DC Section", "DC Type", "zm-2"));
    {
        ConnectionDialog d(c.program, Options());
        EXPECT_EQ(d.windowTitle(), c.caption);
        EXPECT_EQ(d.thumbnailBox() != nullptr, c.hasThumbnail);
        EXPECT_EQ(d.cameraTypeList()->currentText(), QStringLiteral("ZM-2"));
        if (d.thumbnailBox()) {
            EXPECT_TRUE(d.thumbnailBox()->isEnabled());
            d.show();
            QTest::mouseClick(d.thumbnailBox(), Qt::LeftButton);
            EXPECT_TRUE(d.settings().ThumbUpload);
        }
        d.speedList()->setCurrentText(QStringLiteral("19200"));
    }
    EXPECT_EQ(Saved("Speed"), "19200");
    EXPECT_EQ(Saved("DC Type"), "zm-2");
    EXPECT_EQ(Saved("ThumbUpload"), c.savedThumbUpload);
}

// The fetch dialog has no thumbnail box and leaves ThumbUpload out of the file. The store dialog
// enables the box, and one click saves "1".
INSTANTIATE_TEST_SUITE_P(Programs, DialogKinds,
                         ::testing::Values(KindCase{Program::Fetch, "Camera connection", false, "<absent>"},
                                           KindCase{Program::Store, "Setting connection to camera", true, "1"}));

// exec() runs its own event loop and does not return until the dialog ends. The zero-delay timer
// is therefore how the test acts inside that loop. It picks USB, checks that the speed list turns
// off, and then ends the dialog in one of three ways. Ok accepts; Cancel and Escape reject, yet
// "USB" must reach the file in every case.
TEST_F(ConnectionDialogTest, SettingsAreWrittenWhenTheDialogEndsWhicheverWay) {
    struct Way {
        const char* name;
        std::function<void(ConnectionDialog&)> end;
        int result;
    };
    const Way ways[] = {
        {"Ok",
         [](ConnectionDialog& d) {
             QTest::mouseClick(d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
         },
         QDialog::Accepted},
        {"Cancel",
         [](ConnectionDialog& d) {
             QTest::mouseClick(d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
         },
         QDialog::Rejected},
        {"Escape", [](ConnectionDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(IniWriteString(Path(), "DC Section", "Port", "COM1"));
        ConnectionDialog d(Program::Fetch, Options("COM9"));
        QTimer::singleShot(0, &d, [&] {
            d.portList()->setCurrentText(QStringLiteral("USB"));
            EXPECT_FALSE(d.speedList()->isEnabled());
            way.end(d);
        });
        EXPECT_EQ(d.exec(), way.result);
        // Read back while the dialog still exists: the program reads the
        // file right after exec() returns.
        EXPECT_EQ(Saved("Port"), "USB");
    }
}

// With no file present the port starts as COM1. Clearing the selection must raise exactly one
// critical box and must leave the port setting unchanged.
TEST_F(ConnectionDialogTest, ListWithoutSelectionReportsTheInternalMemoryError) {
    ConnectionDialog d(Program::Store, Options());
    testing::MessageWatch watch;
    d.portList()->setCurrentIndex(-1);
    ASSERT_EQ(watch.seen().size(), 1u);
    EXPECT_EQ(watch.seen()[0].text, QStringLiteral("Error occurred in internal memory."));
    EXPECT_EQ(watch.seen()[0].caption, QStringLiteral("pixstore"));
    EXPECT_EQ(watch.seen()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(d.settings().Port, "COM1");
}

// The settings file is placed under a folder that is never created, so the write has to fail.
// accept() triggers the one save attempt; destroying the dialog afterwards must not report the
// failure a second time.
TEST_F(ConnectionDialogTest, SaveThatFailsIsReportedWithTheFileName) {
    // A folder that does not exist cannot take the file, for root as well.
    const std::string path = dir_.filePath(QStringLiteral("gone/dcctrl.dat")).toStdString();
    testing::MessageWatch watch;
    {
        ConnectionDialog d(Program::Fetch, {path, {}, QStringLiteral("pixfetch")});
        d.show();
        d.accept();
    }
    ASSERT_EQ(watch.seen().size(), 1u) << "one report, not a second one when the dialog is destroyed";
    EXPECT_EQ(watch.seen()[0].text, QString::fromStdString(SettingsNotSavedMessage(path)));
    EXPECT_TRUE(watch.seen()[0].text.contains(QString::fromStdString(path)));
    EXPECT_EQ(watch.seen()[0].caption, QStringLiteral("pixfetch"));
    EXPECT_EQ(watch.seen()[0].icon, QMessageBox::Warning);
}

}  // namespace
}  // namespace zq::settings
