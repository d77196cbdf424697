#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QContextMenuEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <optional>

#include "about_dialog.h"
#include "desktop/picture_button.h"
#include "launcher_window.h"
#include "qt_test_env.h"
#include "settings/connection.h"
#include "settings/ini.h"

namespace zq::launcher {
namespace {

using testing::MessageWatch;

// The settings file section that holds the connection values.
constexpr const char* kSection = "DC Section";
// The caption expected on every message box the window raises.
const QString kTitle = QStringLiteral("ZM-70 Camera Utility");

// pid stays 0 when the ".run" file has no "pid: " line; TearDown treats 0 as nothing to wait for.
struct RunRecord {
    QStringList args;
    QStringList files;
    qint64 pid = 0;
};

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    void TearDown() override {
        window_.reset();
        // Stand-ins still running end before their folder goes away.
        for (const char* name : {"pixfetch", "pixstore"}) {
            QFile quit(Path(name) + QStringLiteral(".quit"));
            quit.open(QIODevice::WriteOnly);
            auto run = Run(name);
            if (!run || run->pid <= 0) continue;
            EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(static_cast<pid_t>(run->pid), 0) != 0; }, 10000));
        }
    }

    QString Path(const QString& name) const { return dir_.filePath(name); }
    std::string SettingsPath() const { return Path(QStringLiteral("dcctrl.dat")).toStdString(); }

    void Set(const char* key, const char* value) {
        ASSERT_TRUE(settings::IniWriteString(SettingsPath(), kSection, key, value));
    }
    std::string Saved(const char* key) const {
        return settings::IniReadString(SettingsPath(), kSection, key, "<absent>");
    }

    // A stand-in under the program's name that records how it was started.
    void InstallStandIn(const QString& name, const char* mode = "stay") {
        ASSERT_TRUE(QFile::link(QStringLiteral(ZQ_BIN_DIR "/launcher_standin"), Path(name)));
        // The mode word goes into "<name>.mode" beside the link. The tests use "stay" for a
        // program that keeps running and "exit" for one that ends.
        QFile f(Path(name) + QStringLiteral(".mode"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(mode);
    }

    // nullopt means the ".run" file does not exist, which the tests take as the program never
    // having started. Each line is sorted by its prefix: "arg: " and "pid: " are five characters
    // long and "file: " is six, and that many characters are cut from the front of the line.
    std::optional<RunRecord> Run(const QString& name) const {
        QFile f(Path(name) + QStringLiteral(".run"));
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        RunRecord r;
        for (const QByteArray& raw : f.readAll().split('\n')) {
            const QString line = QString::fromLocal8Bit(raw);
            if (line.startsWith(QStringLiteral("arg: "))) r.args << line.mid(5);
            if (line.startsWith(QStringLiteral("file: "))) r.files << line.mid(6);
            if (line.startsWith(QStringLiteral("pid: "))) r.pid = line.mid(5).toLongLong();
        }
        return r;
    }

    // findUsbPort returns the given port every time it is asked; an empty string stands for no USB
    // port found. The window is kept in window_ so that Close and TearDown control when it is
    // destroyed.
    LauncherWindow& Open(const std::string& usbPort = {}, const QString& bitmaps = QStringLiteral(":/camdesk/")) {
        LauncherOptions o;
        o.settingsPath = SettingsPath();
        o.programDir = dir_.path();
        o.findUsbPort = [usbPort] { return usbPort; };
        o.bitmapPrefix = bitmaps;
        window_ = std::make_unique<LauncherWindow>(o);
        window_->show();
        return *window_;
    }
    // Destroying the window is what makes it write the settings file, so tests call this before
    // reading values back.
    void Close() { window_.reset(); }

    // qobject_cast gives null if the control with that id is not a combo box.
    QComboBox* List(int id) const { return qobject_cast<QComboBox*>(window_->Control(id)); }
    QString HelpLine(int id) const { return qobject_cast<QLabel*>(window_->Control(id))->text(); }

    QTemporaryDir dir_;
    std::unique_ptr<LauncherWindow> window_;
};

// The lists as the window opens on a given settings file.
struct FillCase {
    const char* name;
    const char* dcType;
    const char* speed;
    const char* port;
    std::string usb;
    QString shownType;
    bool thumbnailEnabled;
    QString shownSpeed;
    QString shownPort;
    int portEntries;
    bool speedEnabled;
    // What the file holds after the window is closed untouched.
    std::string savedType;
    std::string savedSpeed;
    std::string savedPort;
};

class ListFilling : public LauncherTest, public ::testing::WithParamInterface<FillCase> {};

// Only the keys that the case provides are written before opening. The type list always has 4
// entries and the speed list 5; the port list has 4, or 5 when a USB port is found. Every case
// saves ThumbUpload as "0", because nothing is clicked.
TEST_P(ListFilling, SelectsAndWritesBack) {
    const FillCase& c = GetParam();
    if (c.dcType) Set("DC Type", c.dcType);
    if (c.speed) Set("Speed", c.speed);
    if (c.port) Set("Port", c.port);
    LauncherWindow& w = Open(c.usb);

    EXPECT_EQ(List(IDC_TYPES)->count(), 4);
    EXPECT_EQ(List(IDC_TYPES)->currentText(), c.shownType);
    EXPECT_EQ(w.Control(IDC_THUMBNAIL)->isEnabled(), c.thumbnailEnabled);
    EXPECT_EQ(List(IDC_SPEED)->count(), 5);
    EXPECT_EQ(List(IDC_SPEED)->currentText(), c.shownSpeed);
    EXPECT_EQ(List(IDC_SPEED)->isEnabled(), c.speedEnabled);
    EXPECT_EQ(List(IDC_PORT)->count(), c.portEntries);
    EXPECT_EQ(List(IDC_PORT)->currentText(), c.shownPort);

    Close();
    EXPECT_EQ(Saved("DC Type"), c.savedType);
    EXPECT_EQ(Saved("Speed"), c.savedSpeed);
    EXPECT_EQ(Saved("Port"), c.savedPort);
    EXPECT_EQ(Saved("ThumbUpload"), "0");
}

// With no file, the defaults ZM-70, 115200 and COM1 are shown and written. A lower-case "zm-2" is
// shown as ZM-2 and saved unchanged, and ZM-2 is the only type with the thumbnail box on. An
// unknown type shows ZM-1 but keeps ZM-9 in the file, and an unlisted port shows COM1 but keeps
// COM7. An unlisted speed, by contrast, is replaced by 115200 on disk. "usb" with a USB port found
// shows USB, turns the speed list off and saves "usb"; without a USB port the file keeps "USB".
INSTANTIATE_TEST_SUITE_P(
    Cases, ListFilling,
    ::testing::Values(
        FillCase{"NoFile", nullptr, nullptr, nullptr, "", "ZM-70", false, "115200", "COM1", 4, true, "ZM-70",
                 "115200", "COM1"},
        FillCase{"LowerCaseZm2", "zm-2", "9600", "COM2", "", "ZM-2", true, "9600", "COM2", 4, true, "zm-2", "9600",
                 "COM2"},
        FillCase{"UnknownType", "ZM-9", "19200", "COM1", "", "ZM-1", false, "19200", "COM1", 4, true, "ZM-9",
                 "19200", "COM1"},
        FillCase{"UnlistedSpeed", "ZM-50", "12345", "COM1", "", "ZM-50", false, "115200", "COM1", 4, true, "ZM-50",
                 "115200", "COM1"},
        FillCase{"UnlistedPort", "ZM-70", "57600", "COM7", "", "ZM-70", false, "57600", "COM1", 4, true, "ZM-70",
                 "57600", "COM7"},
        FillCase{"UsbFound", "ZM-70", "115200", "usb", "COM5", "ZM-70", false, "115200", "USB", 5, false, "ZM-70",
                 "115200", "usb"},
        FillCase{"UsbMissing", "ZM-70", "115200", "USB", "", "ZM-70", false, "115200", "COM1", 4, true, "ZM-70",
                 "115200", "USB"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Choosing USB turns the speed list off, and a COM port turns it back on; each choice reaches
// settings() at once. ZM-2 enables the thumbnail box, which a click ticks, and switching to ZM-50
// disables it again. The tick still saves as "1", because ThumbUpload is not cleared when the box
// goes off.
TEST_F(LauncherTest, ChoicesFollowThePortAndThumbnailRules) {
    LauncherWindow& w = Open("COM5");
    List(IDC_PORT)->setCurrentText(QStringLiteral("USB"));
    EXPECT_FALSE(List(IDC_SPEED)->isEnabled());
    EXPECT_EQ(w.settings().Port, "USB");
    List(IDC_PORT)->setCurrentText(QStringLiteral("COM2"));
    EXPECT_TRUE(List(IDC_SPEED)->isEnabled());
    EXPECT_EQ(w.settings().Port, "COM2");

    List(IDC_TYPES)->setCurrentText(QStringLiteral("ZM-2"));
    EXPECT_TRUE(w.Control(IDC_THUMBNAIL)->isEnabled());
    QTest::mouseClick(w.Control(IDC_THUMBNAIL), Qt::LeftButton);
    EXPECT_TRUE(w.settings().ThumbUpload);
    EXPECT_TRUE(qobject_cast<QCheckBox*>(w.Control(IDC_THUMBNAIL))->isChecked());
    List(IDC_TYPES)->setCurrentText(QStringLiteral("ZM-50"));
    EXPECT_FALSE(w.Control(IDC_THUMBNAIL)->isEnabled());
    EXPECT_EQ(w.settings().DcType, "ZM-50");

    List(IDC_SPEED)->setCurrentText(QStringLiteral("38400"));
    Close();
    EXPECT_EQ(Saved("DC Type"), "ZM-50");
    EXPECT_EQ(Saved("Speed"), "38400");
    EXPECT_EQ(Saved("Port"), "COM2");
    EXPECT_EQ(Saved("ThumbUpload"), "1");
}

// Each list is emptied in turn. Each time, exactly one critical box with the internal-error text
// must appear. DcType, Speed and Port must all keep the values they had before, so a list without
// a selection changes nothing.
TEST_F(LauncherTest, ListWithoutSelectionReportsInternalError) {
    Set("DC Type", "ZM-2");
    Set("Port", "COM3");
    Open();
    for (int id : {IDC_TYPES, IDC_SPEED, IDC_PORT}) {
        SCOPED_TRACE(id);
        const auto before = window_->settings();
        MessageWatch watch;
        List(id)->setCurrentIndex(-1);
        ASSERT_EQ(watch.seen().size(), 1u);
        EXPECT_EQ(watch.seen()[0].text, QStringLiteral("Internal error occurs."));
        EXPECT_EQ(watch.seen()[0].caption, kTitle);
        EXPECT_EQ(watch.seen()[0].icon, QMessageBox::Critical);
        EXPECT_EQ(window_->settings().DcType, before.DcType);
        EXPECT_EQ(window_->settings().Speed, before.Speed);
        EXPECT_EQ(window_->settings().Port, before.Port);
    }
}

// The End button, Escape and the window's close box all hide the window. The file is read before
// Close(), so the new speed must already be on disk when the window hides, not only when it is
// destroyed.
TEST_F(LauncherTest, SettingsAreWrittenWhicheverWayTheWindowCloses) {
    struct Way {
        const char* name;
        std::function<void(LauncherWindow&)> close;
    };
    const Way ways[] = {
        {"End", [](LauncherWindow& w) { QTest::mouseClick(w.Control(IDC_END), Qt::LeftButton); }},
        {"Escape", [](LauncherWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"CloseBox", [](LauncherWindow& w) { w.close(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        Set("Speed", "9600");
        LauncherWindow& w = Open();
        List(IDC_SPEED)->setCurrentText(QStringLiteral("57600"));
        way.close(w);
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(Saved("Speed"), "57600");
        Close();
    }
}

struct HelpCase {
    int control;
    QString text;
};

class HelpLines : public LauncherTest, public ::testing::WithParamInterface<HelpCase> {};

// sendEvent delivers the move at once, so the help lines can be checked on the very next line. The
// global position is worked out from the widget's local point.
void MoveMouse(QWidget* widget, QPoint pos) {
    QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// Pointing at a control shows its help text in the first line and leaves the second line empty.
TEST_P(HelpLines, FollowThePointer) {
    Open("COM5");
    QWidget* control = window_->Control(GetParam().control);
    MoveMouse(control, QPoint(5, 5));
    EXPECT_EQ(HelpLine(IDC_HELP1), GetParam().text);
    EXPECT_EQ(HelpLine(IDC_HELP2), QString());
    // Back on the window's background both lines are empty.
    MoveMouse(window_.get(), QPoint(2, 2));
    EXPECT_EQ(HelpLine(IDC_HELP1), QString());
    EXPECT_EQ(HelpLine(IDC_HELP2), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Controls, HelpLines,
    ::testing::Values(HelpCase{IDC_TYPES, "Selecting type of Kesmo digital camera to be connected."},
                      HelpCase{IDC_SPEED, "Setting transmission speed between Kesmo digital camera and PC."},
                      HelpCase{IDC_PORT, "Selecting port to be connected to Kesmo digital camera."},
                      HelpCase{IDC_FETCH, "Receive images from Kesmo digital camera in your PC."},
                      HelpCase{IDC_STORE, "Write images to Kesmo digital camera."}));

// The move goes to the window at the list's centre, because Qt does not hand mouse events to a
// disabled widget. The window must find the disabled list under the pointer by itself and still
// show its help. Over the End button, which has no help text, the line clears.
TEST_F(LauncherTest, HelpLineShowsOverADisabledListAndClearsOverControlsWithoutHelp) {
    Set("Port", "USB");
    LauncherWindow& w = Open("COM5");
    ASSERT_FALSE(List(IDC_SPEED)->isEnabled());
    MoveMouse(&w, List(IDC_SPEED)->geometry().center());
    EXPECT_EQ(HelpLine(IDC_HELP1), QStringLiteral("Setting transmission speed between Kesmo digital camera and PC."));
    MoveMouse(w.Control(IDC_END), QPoint(3, 3));
    EXPECT_EQ(HelpLine(IDC_HELP1), QString());
}

// thumbInFile is the ThumbUpload value seeded in the file, or null to leave it out. fetchArgs and
// storeArgs are the expected arguments after the program's full path.
struct CommandCase {
    const char* name;
    const char* dcType;
    const char* port;
    const char* speed;
    const char* thumbInFile;
    bool clickThumbnail;
    std::string usb;
    QStringList fetchArgs;
    QStringList storeArgs;
};

class CommandLines : public LauncherTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandLines, CarryTheWindowsValues) {
    const CommandCase& c = GetParam();
    Set("DC Type", c.dcType);
    Set("Port", c.port);
    Set("Speed", c.speed);
    if (c.thumbInFile) Set("ThumbUpload", c.thumbInFile);
    LauncherWindow& w = Open(c.usb);
    if (c.clickThumbnail) QTest::mouseClick(w.Control(IDC_THUMBNAIL), Qt::LeftButton);
    EXPECT_EQ(w.CommandLine(LauncherWindow::Program::Fetch), QStringList{Path("pixfetch")} + c.fetchArgs);
    EXPECT_EQ(w.CommandLine(LauncherWindow::Program::Store), QStringList{Path("pixstore")} + c.storeArgs);
}

// Fetch gets type, port and speed; store also gets the thumbnail value. That value is "0" when the
// key is missing, "1" after a click, and passed through as-is, such as "5", when it comes from the
// file. Unlisted values such as "zm-9" and "COM7" go out exactly as the file holds them. A found
// USB port still goes out as "USB", not as the port's device name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLines,
    ::testing::Values(
        CommandCase{"UsbNoThumbnail", "ZM-70", "USB", "115200", nullptr, false, "COM6",
                    {"ZM-70", "USB", "115200"}, {"ZM-70", "USB", "115200", "0"}},
        CommandCase{"ThumbnailClicked", "ZM-2", "COM2", "9600", "0", true, "", {"ZM-2", "COM2", "9600"},
                    {"ZM-2", "COM2", "9600", "1"}},
        CommandCase{"ThumbnailNumberFromFile", "ZM-2", "COM3", "38400", "5", false, "", {"ZM-2", "COM3", "38400"},
                    {"ZM-2", "COM3", "38400", "5"}},
        CommandCase{"UnlistedValuesPassedAsTheyAre", "zm-9", "COM7", "19200", nullptr, false, "",
                    {"zm-9", "COM7", "19200"}, {"zm-9", "COM7", "19200", "0"}}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(LauncherTest, ButtonsStartTheProgramsWithTheCurrentValues) {
    InstallStandIn(QStringLiteral("pixfetch"), "exit");
    InstallStandIn(QStringLiteral("pixstore"), "exit");
    Set("Port", "COM2");
    LauncherWindow& w = Open();
    List(IDC_SPEED)->setCurrentText(QStringLiteral("57600"));
    MessageWatch watch;
    QTest::mouseClick(w.Control(IDC_FETCH), Qt::LeftButton);
    QTest::mouseClick(w.Control(IDC_STORE), Qt::LeftButton);
    EXPECT_TRUE(watch.seen().empty());
    auto fetch = Run(QStringLiteral("pixfetch"));
    auto store = Run(QStringLiteral("pixstore"));
    ASSERT_TRUE(fetch && store);
    EXPECT_EQ(fetch->args, (QStringList{"ZM-70", "COM2", "57600"}));
    EXPECT_EQ(store->args, (QStringList{"ZM-70", "COM2", "57600", "0"}));
}

TEST_F(LauncherTest, StartWaitsForTheWindowAndLeavesTheProgramRunning) {
    InstallStandIn(QStringLiteral("pixfetch"), "stay");
    LauncherWindow& w = Open();
    ASSERT_TRUE(w.StartProgram(LauncherWindow::Program::Fetch));
    auto run = Run(QStringLiteral("pixfetch"));
    ASSERT_TRUE(run);
    ASSERT_GT(run->pid, 0);
    EXPECT_EQ(::kill(static_cast<pid_t>(run->pid), 0), 0) << "the started program should still run";
}

// The settings path lies in a folder that does not exist. done(0) followed by destruction of the
// window must produce exactly one warning, carrying the text that SettingsNotSavedMessage builds
// for that path.
TEST_F(LauncherTest, SettingsThatCannotBeSavedAreReported) {
    LauncherOptions o;
    o.settingsPath = Path(QStringLiteral("gone/dcctrl.dat")).toStdString();
    o.programDir = dir_.path();
    o.findUsbPort = [] { return std::string(); };
    MessageWatch watch;
    {
        LauncherWindow w(o);
        w.show();
        w.done(0);
    }
    ASSERT_EQ(watch.seen().size(), 1u);
    EXPECT_EQ(watch.seen()[0].caption, kTitle);
    EXPECT_EQ(watch.seen()[0].text, QString::fromStdString(settings::SettingsNotSavedMessage(o.settingsPath)));
    EXPECT_EQ(watch.seen()[0].icon, QMessageBox::Warning);
}

struct MissingCase {
    LauncherWindow::Program program;
    QString text;
};

class MissingProgram : public LauncherTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingProgram, ShowsTheFailureMessage) {
    LauncherWindow& w = Open();
    MessageWatch watch;
    EXPECT_FALSE(w.StartProgram(GetParam().program));
    ASSERT_EQ(watch.seen().size(), 1u);
    EXPECT_EQ(watch.seen()[0].text, GetParam().text);
    EXPECT_EQ(watch.seen()[0].caption, kTitle);
    EXPECT_EQ(watch.seen()[0].icon, QMessageBox::Information);
    EXPECT_TRUE(w.isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Programs, MissingProgram,
    ::testing::Values(MissingCase{LauncherWindow::Program::Fetch,
                                  "Failed to run Copy from camera. Make sure that pixfetch exists in the folder "
                                  "where \nZM-70 Camera Utility is installed."},
                      MissingCase{LauncherWindow::Program::Store,
                                  "Failed to run Copy to camera. Make sure that pixstore exists in the folder "
                                  "where \nZM-70 Camera Utility is installed."}));

// The enter event has to be accepted, or Qt would not go on to deliver the drop. The helper stops
// there with an assertion failure when the target refuses it. The files need not exist, since only
// their paths travel in the URLs.
void Drop(QWidget* target, const QStringList& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    const QPointF at(10, 10);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// The list counts as present when a File001 key exists in "Send File Section".
bool SectionPresent(const std::string& file) {
    return settings::IniReadString(file, "Send File Section", "File001", "<absent>") != "<absent>";
}

// Four leftover entries are written before the drop. Three files are dropped, one of them with a
// space in its name. pixstore must receive all three in order along with the window's values. The
// whole section, including the File004 key that the new list would not overwrite, must be gone
// afterwards.
TEST_F(LauncherTest, DroppedFilesAreHandedToPixstoreThroughTheSettingsFile) {
    InstallStandIn(QStringLiteral("pixstore"), "stay");
    // A leftover list longer than the new one must not survive.
    for (const char* key : {"File001", "File002", "File003", "File004"})
        ASSERT_TRUE(settings::IniWriteString(SettingsPath(), "Send File Section", key, "/old"));
    Set("DC Type", "ZM-2");
    LauncherWindow& w = Open();
    ASSERT_TRUE(w.FileDropEnabled());
    const QStringList files{Path("a.jpg"), Path("b picture.jpg"), Path("c.wav")};
    Drop(w.Control(IDC_STORE), files);

    auto run = Run(QStringLiteral("pixstore"));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->files, files);
    EXPECT_EQ(run->args, (QStringList{"ZM-2", "COM1", "115200", "0"}));
    EXPECT_FALSE(SectionPresent(SettingsPath()));
    EXPECT_EQ(settings::IniReadString(SettingsPath(), "Send File Section", "File004", "<absent>"), "<absent>");
}

// longPath is padded with 'x' to exactly 256 characters; for example, a folder path of 40
// characters plus '/' gets 215 x's. fits is the same path cut to 255 characters. The drop stops at
// the first path that is too long, so "after.jpg" is lost along with it, and pixstore gets only
// the two paths before it.
TEST_F(LauncherTest, AnOverlongPathEndsTheDroppedList) {
    InstallStandIn(QStringLiteral("pixstore"), "exit");
    LauncherWindow& w = Open();
    const QString first = Path("first.jpg");
    // The settings file keeps 255 characters of a value: a longer path
    // would reach pixstore cut short.
    QString longPath = dir_.path() + QLatin1Char('/');
    longPath += QString(256 - longPath.size(), QLatin1Char('x'));
    ASSERT_EQ(longPath.size(), 256);
    QString fits = longPath.left(255);
    Drop(w.Control(IDC_STORE), {first, fits, longPath, Path("after.jpg")});
    auto run = Run(QStringLiteral("pixstore"));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->files, (QStringList{first, fits}));
    EXPECT_FALSE(SectionPresent(SettingsPath()));
}

// A drop carrying no URLs must not start pixstore, yet it still removes the File001 list left over
// from before.
TEST_F(LauncherTest, ADropWithoutFilesStartsNothingAndRemovesALeftoverList) {
    InstallStandIn(QStringLiteral("pixstore"), "exit");
    ASSERT_TRUE(settings::IniWriteString(SettingsPath(), "Send File Section", "File001", "/old"));
    LauncherWindow& w = Open();
    Drop(w.Control(IDC_STORE), {});
    EXPECT_FALSE(Run(QStringLiteral("pixstore")));
    EXPECT_FALSE(SectionPresent(SettingsPath()));
}

// Each picture button is sized exactly to its Normal bitmap. Pressed, Focused and Disabled must
// all have loaded from the default prefix, and with all of them present, dropping is on.
TEST_F(LauncherTest, PictureButtonsTakeTheirBitmapsSize) {
    LauncherWindow& w = Open();
    auto* fetch = qobject_cast<desktop::PictureButton*>(w.Control(IDC_FETCH));
    auto* store = qobject_cast<desktop::PictureButton*>(w.Control(IDC_STORE));
    for (auto* b : {fetch, store}) {
        EXPECT_EQ(b->size(), b->Bitmap(desktop::PictureButton::Normal).size());
        for (auto look : {desktop::PictureButton::Pressed, desktop::PictureButton::Focused,
                          desktop::PictureButton::Disabled})
            EXPECT_FALSE(b->Bitmap(look).isNull());
    }
    EXPECT_TRUE(w.FileDropEnabled());
}

// The bitmaps are copied to a folder on disk, with 137 left out, and the window is opened with
// that folder as its prefix. The fetch button's Pressed look is then null, and the window turns
// dropping off.
TEST_F(LauncherTest, WithoutAllBitmapsOfTheFirstButtonDroppingIsOff) {
    QDir().mkpath(Path("bitmaps"));
    for (int id : {129, 130, 135, 136, 138, 139, 140})  // 137 (pressed) missing
        ASSERT_TRUE(QFile::copy(QStringLiteral(":/camdesk/%1.png").arg(id), Path("bitmaps/%1.png").arg(id)));
    LauncherWindow& w = Open({}, Path("bitmaps/"));
    auto* fetch = qobject_cast<desktop::PictureButton*>(w.Control(IDC_FETCH));
    EXPECT_TRUE(fetch->Bitmap(desktop::PictureButton::Pressed).isNull());
    EXPECT_FALSE(fetch->Bitmap(desktop::PictureButton::Normal).isNull());
    EXPECT_FALSE(w.FileDropEnabled());
}

// BringToFront must restore a minimised window and leave it visible.
TEST_F(LauncherTest, BringToFrontShowsAMinimisedWindowNormally) {
    LauncherWindow& w = Open();
    w.showMinimized();
    ASSERT_TRUE(w.isMinimized());
    w.BringToFront();
    EXPECT_FALSE(w.isMinimized());
    EXPECT_TRUE(w.isVisible());
}

// The context menu runs its own blocking loop inside sendEvent. The timer fires from that loop
// after 50 ms, collects the texts of the popup's items and closes it so sendEvent can return.
// Exactly one item, the version entry, is expected.
TEST_F(LauncherTest, WindowMenuOffersTheVersionInformation) {
    LauncherWindow& w = Open();
    QStringList items;
    QTimer::singleShot(50, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions()) items << a->text();
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), w.mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(&w, &event);
    EXPECT_EQ(items, QStringList{"&Version information of ZM-70 Camera Utility..."});
}

// ShowVersionInformation opens a modal dialog and blocks until it ends. The zero-delay timer runs
// inside that dialog's loop, reads its caption and "versionText" label, and accepts it. An
// ASSERT_NE failure there leaves only the lambda. The version is the build's ZQ_PROJECT_VERSION
// with "Ver." in front.
TEST_F(LauncherTest, VersionInformationShowsTheProgramVersion) {
    LauncherWindow& w = Open();
    QString version;
    QString caption;
    QTimer::singleShot(0, [&] {
        auto* about = QApplication::activeModalWidget();
        ASSERT_NE(about, nullptr);
        caption = about->windowTitle();
        version = about->findChild<QLabel*>(QStringLiteral("versionText"))->text();
        qobject_cast<QDialog*>(about)->accept();
    });
    w.ShowVersionInformation();
    EXPECT_EQ(caption, QStringLiteral("ZM-70 Camera Utility Version information"));
    EXPECT_EQ(version, QStringLiteral("Ver." ZQ_PROJECT_VERSION));
}

}  // namespace
}  // namespace zq::launcher
