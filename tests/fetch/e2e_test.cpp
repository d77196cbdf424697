// pixfetch's windows against camsim through the real camera server: the
// start-up checks, refreshing, and copying with its stops and cancel.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStorageInfo>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "camera_files.h"
#include "destination_dialog.h"
#include "fetch_strings.h"
#include "harness.h"
#include "main_window.h"
#include "picture_table.h"
#include "platform/serial.h"
#include "progress_window.h"
#include "qt_test_env.h"
#include "settings/ini.h"
#include "startup.h"

namespace fs = std::filesystem;

// Declared at global scope, where QString lives, so gtest finds it by argument-dependent lookup
// and prints QString values in failure messages as quoted text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace zq::fetch {
namespace {

// Upper bound, in milliseconds, for every wait on the session, the camera or a window: two
// minutes, because some tests pace the camera at the line speed or make it answer slowly.
constexpr int kCameraWaitMs = 120000;

// Answers the next destination dialog with a folder and the erase choice.
class DestinationAnswer {
public:
    // The timer fires every 10 ms inside whatever event loop is running. The modal destination
    // dialog runs its own loop, so the object must exist before the click that opens the dialog:
    // that click does not return until the dialog closes.
    DestinationAnswer(const QString& folder, bool erase) {
        QObject::connect(&timer_, &QTimer::timeout, [this, folder, erase] {
            auto* d = qobject_cast<DestinationDialog*>(QApplication::activeModalWidget());
            // Ticks before the dialog appears, or after it has closed, do nothing, so the object
            // can stay alive across the whole copy without touching other windows.
            if (!d || !d->isVisible()) return;
            d->folderField()->setText(folder);
            d->eraseBox()->setChecked(erase);
            // Set before accept(), because accept() ends the dialog's loop and control returns to
            // the code that clicked Copy.
            answered_ = true;
            d->accept();
        });
        timer_.start(10);
    }
    // Copy reads this after the click to tell an answered dialog from one that never appeared.
    bool answered() const { return answered_; }

private:
    QTimer timer_;
    bool answered_ = false;
};

class FetchE2E : public ::testing::Test {
protected:
    // Skips the whole test when the simulator, the server or its shared library is not built.
    // Settings go to a scratch file, and both the program and home folders point at the output
    // folder. The USB port finder is replaced by one that always answers with an empty string, so
    // only the serial port from Params is used.
    void SetUp() override {
        for (const char* program : {"camsim", "zmxhost", "libzmxshare.so"})
            if (!fs::exists(harness::Bin(program))) GTEST_SKIP() << program << " is not built";
        fs::create_directories(cameraDir_);
        options_.settingsPath = rt_.Scratch("settings") + "/dcctrl.dat";
        fs::create_directories(rt_.Scratch("settings"));
        options_.programDir = QString::fromStdString(out_);
        options_.homeFolder = QString::fromStdString(out_);
        options_.findUsbPort = [] { return std::string(); };
        fs::create_directories(out_);
    }

    // The session is destroyed first, while the simulated camera and the servers still answer;
    // then the simulator is stopped, then the servers started under the runtime's directory.
    void TearDown() override {
        session_.reset();
        camsim_.Stop();
        harness::StopServers(rt_.dir());
    }

    // Builds the simulator's arguments (model and files folder) and appends the case's extra
    // flags. It uses EXPECT rather than ASSERT so it can return a bool; callers wrap it in
    // ASSERT_TRUE. The model is recorded even when the start fails.
    bool StartCamera(const std::string& model, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"--model", model, "--files", cameraDir_};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string error;
        const bool ok = camsim_.Start(args, &error);
        EXPECT_TRUE(ok) << error;
        model_ = model;
        return ok;
    }

    // Runs the program's own start-up parsing on the model, the simulator's port name and the
    // speed 115200. On failure the expectation fails and the partly filled parameters are still
    // returned.
    settings::ConnectionParams Params() {
        settings::ConnectionParams p;
        EXPECT_TRUE(ObtainConnectionParams({QString::fromStdString(model_), QString::fromStdString(camsim_.com()),
                                            QStringLiteral("115200"), QStringLiteral("ignored")},
                                           options_, &p));
        return p;
    }

    // Starts the session; the main window once it is up and refreshed, or
    // null when the program ended first.
    MainWindow* Open(const settings::ConnectionParams& params) {
        session_ = std::make_unique<FetchSession>(options_);
        MainWindow* window = nullptr;
        // Reset so that a finish left over from an earlier session cannot end the wait below.
        ended_ = false;
        QObject::connect(session_.get(), &FetchSession::mainWindowShown, [&](MainWindow* w) { window = w; });
        QObject::connect(session_.get(), &FetchSession::finished, [this] { ended_ = true; });
        session_->Start(params);
        // Waits for whichever comes first: a start-up error ends the session without ever showing
        // a window, so waiting only for the window would hang for the full timeout.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window != nullptr || ended_; }, kCameraWaitMs));
        if (window) {
            // The window refreshes from the camera as soon as it shows; waiting until it is idle
            // means the table is filled before the test looks at it.
            EXPECT_TRUE(WaitIdle(window));
        }
        return window;
    }
    MainWindow* Open() { return Open(Params()); }

    // qWaitFor keeps processing events while it polls, so results from the camera thread keep
    // arriving during the wait.
    static bool WaitIdle(MainWindow* w) {
        return QTest::qWaitFor([w] { return !w->busy(); }, kCameraWaitMs);
    }

    // The button must be enabled; otherwise click() would do nothing silently. A fatal ASSERT in
    // this void helper returns only from the helper, so callers go on after a failure here.
    static void Click(MainWindow* w, int control) {
        auto* b = qobject_cast<QAbstractButton*>(w->Control(control));
        ASSERT_NE(b, nullptr) << control;
        ASSERT_TRUE(b->isEnabled()) << control;
        b->click();
        ASSERT_TRUE(WaitIdle(w));
    }

    // Makes file n current (from the first file) and selects it.
    static void SelectFile(MainWindow* w, int n) {
        // Starts from the first file because the current position is not known, then makes n − 1
        // Next clicks. Select is clicked only when the file is not yet selected, so a file that is
        // already selected stays selected.
        Click(w, IDC_FIRST);
        for (int i = 1; i < n; ++i) Click(w, IDC_NEXT);
        ASSERT_EQ(w->current(), n);
        if (!w->IsSelected(n)) Click(w, IDC_SELECT);
    }

    // Runs the copy command into folder.
    void Copy(MainWindow* w, const std::string& folder, bool erase) {
        // Created before the click: the dialog is modal, and the answer's timer must fire inside
        // the dialog's own event loop.
        DestinationAnswer answer(QString::fromStdString(folder), erase);
        Click(w, IDC_COPY);
        EXPECT_TRUE(answer.answered());
        ASSERT_TRUE(WaitIdle(w));
    }

    std::vector<std::string> OutFiles() const { return harness::FileNames(out_); }

    // The camera file each stored file came from. Pictures are stored under
    // the image library's names and other files under the camera's, byte for
    // byte; a picture with sound arrives as its sound, byte for byte, and its
    // picture under the sound's name with the sound's name tagged in. A
    // stored file that came from no camera file maps to "".
    std::map<std::string, std::string> Origins(const std::map<std::string, std::string>& files) const {
        std::map<std::string, std::string> origin;
        // Reads four bytes from position at as an unsigned little-endian 32-bit number; for
        // example, bytes 10 00 00 00 give 16.
        auto le32 = [](const std::string& b, size_t at) {
            return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
                                         static_cast<uint8_t>(b[at + 2]) << 16 |
                                         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
        };
        // Every stored file starts with no origin. It is compared whole against each camera file;
        // a .KJA or .KTA file also matches the slice whose offset is read at byte 16 and whose
        // length is read at byte 20. If several camera files match, the last one in map order
        // wins.
        for (const std::string& stored : OutFiles()) {
            const std::string bytes = harness::ReadFile(out_ + "/" + stored);
            origin[stored] = "";
            for (const auto& [name, camera] : files) {
                const bool withSound = name.ends_with(".KJA") || name.ends_with(".KTA");
                if (bytes == camera || (withSound && bytes == camera.substr(le32(camera, 16), le32(camera, 20))))
                    origin[stored] = name;
            }
        }
        // Second pass: a stored picture still without an origin takes that of the .WAV with the
        // same stem, when that sound came from a .KJA or .KTA. Example: X.WAV traced to
        // PIC00003.KJA gives the unmatched X.JPG the origin PIC00003.KJA. count() is checked
        // first, so origin[sound] never inserts into the map while it is being iterated.
        for (auto& [stored, from] : origin) {
            const std::string sound = stored.substr(0, stored.rfind('.')) + ".WAV";
            if (from.empty() && origin.count(sound) && origin[sound].size() > 4 &&
                (origin[sound].ends_with(".KJA") || origin[sound].ends_with(".KTA")))
                from = origin[sound];
        }
        return origin;
    }

    // The destination holds exactly the camera files named, each whole.
    void ExpectCopiesOf(const std::map<std::string, std::string>& files, const std::vector<std::string>& copied) {
        // Each stored file must trace to a camera file, and each origin is counted. A .KJA or .KTA
        // file must arrive as exactly two stored files, any other as one. The arrived names come
        // out in the map's sorted order, so copied must be listed sorted.
        std::map<std::string, int> parts;
        for (const auto& [stored, from] : Origins(files)) {
            EXPECT_FALSE(from.empty()) << stored << " is no camera file";
            ++parts[from];
        }
        std::vector<std::string> arrived;
        for (const auto& [from, count] : parts) {
            if (from.empty()) continue;
            arrived.push_back(from);
            const bool withSound = from.ends_with(".KJA") || from.ends_with(".KTA");
            EXPECT_EQ(count, withSound ? 2 : 1) << from;
        }
        EXPECT_EQ(arrived, copied);
    }

    // Asks the command-line tool for the camera's information through the same port and server,
    // and reads the integer after "files:" (stoi skips the leading space). If the label is missing
    // it returns 0 after the expectation fails.
    uint16_t CameraFileCount() {
        harness::Result r = harness::Run(harness::Bin("zmx"),
                                         {"--camera", model_, "--port", camsim_.com(), "--speed", "115200", "info"},
                                         rt_.Scratch("zmx"));
        const size_t at = r.out.find("files:");
        EXPECT_NE(at, std::string::npos) << r.out << r.err;
        return at == std::string::npos ? 0 : static_cast<uint16_t>(std::stoi(r.out.substr(at + 6)));
    }

    // Must stay declared before cameraDir_ and out_, whose initializers call rt_.Scratch; members
    // are initialized in declaration order.
    harness::Runtime rt_{"fetch"};
    std::string cameraDir_ = rt_.Scratch("camera");
    std::string out_ = rt_.Scratch("out");
    harness::Camsim camsim_;
    std::string model_;
    FetchOptions options_;
    std::unique_ptr<FetchSession> session_;
    // Set by the session's finished signal; Open and the last test wait on it.
    bool ended_ = false;
};

// One start-up scenario: whether the camera holds two JPG files, extra simulator flags, and either
// the one error message expected or, when that is empty, the type code the main window must
// report.
struct StartCase {
    const char* name;
    const char* model;
    bool withFiles;
    std::vector<std::string> camsimArgs;
    QString message;  // empty: the main window opens
    int typeCode;
};

// Prints only the case name, so failure output names the scenario instead of dumping the whole
// struct.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class FetchStart : public FetchE2E, public ::testing::WithParamInterface<StartCase> {};

// When no message is expected, the window must open with no message box, the case's type code and
// the title; with an empty camera it must also show 0/0 with Copy disabled. Otherwise no window,
// the session has ended, and exactly one critical box carries the expected text and caption.
TEST_P(FetchStart, OpensOrSaysWhy) {
    const StartCase& c = GetParam();
    if (c.withFiles) fetchtest::WriteCameraFiles(fetchtest::ModelNamed(c.model).family, {"JPG", "JPG"}, cameraDir_);
    ASSERT_TRUE(StartCamera(c.model, c.camsimArgs));
    testing::MessageWatch watch;
    MainWindow* w = Open();
    if (c.message.isEmpty()) {
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(watch.seen().empty()) << watch.seen()[0].text.toStdString();
        EXPECT_EQ(w->typeCode(), c.typeCode);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Copy from camera"));
        if (!c.withFiles) {
            EXPECT_EQ(w->total(), 0);
            EXPECT_EQ(qobject_cast<QLabel*>(w->Control(IDC_POSITION))->text(), QStringLiteral("0/0"));
            EXPECT_FALSE(w->Control(IDC_COPY)->isEnabled());
        }
        return;
    }
    EXPECT_EQ(w, nullptr);
    EXPECT_TRUE(ended_);
    ASSERT_EQ(watch.seen().size(), 1u);
    EXPECT_EQ(watch.seen()[0].text, c.message);
    EXPECT_EQ(watch.seen()[0].caption, QStringLiteral("Copy from camera"));
    EXPECT_EQ(watch.seen()[0].icon, QMessageBox::Critical);
}

// Compared exactly, including the space before the line breaks.
const QString kNoFiles = QStringLiteral("File does not exist in camera memory. \n\nDisconnecting camera.");

// ZM-1 and ZM-2 with an empty camera refuse to start. ZM-50 (with --no-card) and ZM-70 open even
// when empty. The other two cases check the type code chosen for a sub-model and a variant. Case
// names become the test names.
INSTANTIATE_TEST_SUITE_P(
    Cameras, FetchStart,
    ::testing::Values(StartCase{"Zm1WithoutFiles", "ZM-1", false, {}, kNoFiles, 0},
                      StartCase{"Zm2WithoutFiles", "ZM-2", false, {}, kNoFiles, 0},
                      StartCase{"Zm50WithoutFiles", "ZM-50", false, {"--no-card"}, {}, 7},
                      StartCase{"Zm70WithoutFiles", "ZM-70", false, {}, {}, 8},
                      StartCase{"Zm2SubModel2", "ZM-2", true, {"--submodel", "2"}, {}, 6},
                      StartCase{"Zm1FirstVariant", "ZM-1", true, {"--variant", "1"}, {}, 3}),
    [](const auto& p) { return std::string(p.param.name); });

// A program that holds the port without the camera server keeps the server
// from opening it: the user is told that the port is in use, as for a port
// the program's own sessions hold (message 525), not that no camera answers.
TEST_F(FetchE2E, APortHeldByAProgramOutsideTheServerIsReportedAsInUse) {
    fetchtest::WriteCameraFiles(7, {"JPG"}, cameraDir_);
    ASSERT_TRUE(StartCamera("ZM-70"));
    platform::PortHandle held = platform::kNoPort;
    // Opens the simulator's device directly, outside the server, before the session starts, so the
    // server finds it taken.
    ASSERT_EQ(platform::OpenPortPath(camsim_.device(), &held), platform::PortResult::Ok);
    testing::MessageWatch watch;
    EXPECT_EQ(Open(), nullptr);
    // Closed before the assertions, so a failing ASSERT does not leave the port held for later
    // tests.
    platform::ClosePort(held);
    ASSERT_EQ(watch.seen().size(), 1u);
    EXPECT_EQ(watch.seen()[0].text,
              QStringLiteral("COM port already used.\n\nQuit other programs occupying the COM port."));
}

TEST_F(FetchE2E, APortWithoutACameraIsReported) {
    testing::MessageWatch watch;
    settings::ConnectionParams p;
    // Built by hand rather than through Params, since no simulator runs here.
    p.ModelCode = 8;
    p.PortNumber = 200;  // nothing registered under COM200
    p.SpeedCode = 7;
    EXPECT_EQ(Open(p), nullptr);
    ASSERT_EQ(watch.seen().size(), 1u);
    EXPECT_EQ(watch.seen()[0].text,
              QStringLiteral("Cannot connect to camera.\n\nMake sure that camera is correctly connected to COM port."));
}

// The camera is opened on the camera thread: while it answers slowly, the
// connecting window is up with the busy cursor and the user-interface
// thread goes on handling events.
TEST_F(FetchE2E, TheWindowsStayLiveWhileTheCameraOpens) {
    fetchtest::WriteCameraFiles(7, {"JPG"}, cameraDir_);
    // Every answer is delayed by 150 ms, so opening the camera spans many 20 ms ticks of the timer
    // below.
    ASSERT_TRUE(StartCamera("ZM-70", {"--slow-ms", "150"}));
    const settings::ConnectionParams params = Params();
    session_ = std::make_unique<FetchSession>(options_);
    MainWindow* window = nullptr;
    QObject::connect(session_.get(), &FetchSession::mainWindowShown, [&](MainWindow* w) { window = w; });
    int ticks = 0;
    bool connectingSeen = false;
    bool busyCursor = false;
    // This timer ticks only while the user-interface thread processes events, so more than five
    // ticks show it was not blocked while the camera opened.
    QTimer ui;
    QObject::connect(&ui, &QTimer::timeout, [&] {
        // Nothing is counted once the main window is up; only the connecting phase matters.
        if (window) return;
        ++ticks;
        // The connecting window exists only during the connection, so each tick checks for null
        // and remembers whether it was ever seen visible.
        if (desktop::ConnectingWindow* c = session_->connectingWindow()) connectingSeen = connectingSeen || c->isVisible();
        busyCursor = busyCursor ||
                     (QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor);
    });
    ui.start(20);
    session_->Start(params);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window != nullptr; }, kCameraWaitMs));
    EXPECT_GT(ticks, 5);
    EXPECT_TRUE(connectingSeen);
    EXPECT_TRUE(busyCursor);
    // Once the main window shows, the connecting window is gone and the wait cursor has been
    // removed.
    EXPECT_EQ(session_->connectingWindow(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(FetchE2E, AChangedFileCountResetsTheTableWithAMessageOnlyWhenFilesWereSelected) {
    fetchtest::WriteCameraFiles(7, std::vector<std::string>(6, "JPG"), cameraDir_);
    ASSERT_TRUE(StartCamera("ZM-70"));
    MainWindow* w = Open();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->table().size(), 6);
    SelectFile(w, 2);
    ASSERT_EQ(w->SelectedCount(), 1);

    // Asks for the current count and removes the file with that number, the last one, through the
    // same server, as another program would.
    auto eraseLast = [&] {
        const std::string last = std::to_string(CameraFileCount());
        harness::Result r = harness::Run(
            harness::Bin("zmx"), {"--camera", "ZM-70", "--port", camsim_.com(), "--speed", "115200", "rm", last},
            rt_.Scratch("zmx"));
        ASSERT_EQ(r.code, 0) << r.err;
    };
    eraseLast();  // another program, through the same server
    {
        testing::MessageWatch watch;
        // First change: six files became five while one was selected, so exactly one message
        // appears and the table is rebuilt with no selections.
        w->Refresh();
        ASSERT_TRUE(WaitIdle(w));
        ASSERT_EQ(watch.seen().size(), 1u);
        EXPECT_EQ(watch.seen()[0].text,
                  QStringLiteral("No. of data on camera altered.\n\nAll selections reset, looking like card changed."));
    }
    EXPECT_EQ(w->table().size(), 5);
    EXPECT_EQ(w->SelectedCount(), 0);

    // Second change with nothing selected: the table shrinks to four without any message.
    eraseLast();
    testing::MessageWatch watch;
    w->Refresh();
    ASSERT_TRUE(WaitIdle(w));
    EXPECT_TRUE(watch.seen().empty());
    EXPECT_EQ(w->table().size(), 4);
}

TEST_F(FetchE2E, CopiesFiveOfTenEraseThemAndKeepTheOthersThumbnails) {
    const auto files = fetchtest::WriteCameraFiles(7, std::vector<std::string>(10, "JPG"), cameraDir_);
    ASSERT_TRUE(StartCamera("ZM-70"));
    MainWindow* w = Open();
    ASSERT_NE(w, nullptr);
    auto* thumbnails = qobject_cast<QCheckBox*>(w->Control(IDC_THUMBNAIL));
    ASSERT_TRUE(thumbnails->isEnabled());
    // Turns thumbnails on; the refresh this starts must finish before navigating.
    thumbnails->click();
    ASSERT_TRUE(WaitIdle(w));
    // Visit every file: each one's thumbnail is fetched once and kept.
    for (int n : {2, 4, 6, 8, 10}) SelectFile(w, n);
    Click(w, IDC_FIRST);
    for (int n = 1; n <= 10; ++n) {
        EXPECT_FALSE(w->table().Entry(n).thumbnail.isNull()) << n;
        EXPECT_EQ(w->table().Entry(n).kind, 1) << n;
    }
    // Kept to check that thumbnails follow their files through the erase: after files 2, 4, 6, 8
    // and 10 are erased, old files 1 and 3 become entries 1 and 2.
    const QImage keptFirst = w->table().Entry(1).thumbnail;
    const QImage keptThird = w->table().Entry(3).thumbnail;
    ASSERT_EQ(w->SelectedCount(), 5);

    testing::MessageWatch watch;
    Copy(w, out_, true);
    EXPECT_TRUE(watch.seen().empty()) << watch.seen()[0].text.toStdString();
    ExpectCopiesOf(files, {"PIC00002.JPG", "PIC00004.JPG", "PIC00006.JPG", "PIC00008.JPG", "PIC00010.JPG"});
    EXPECT_EQ(w->table().size(), 5);
    EXPECT_EQ(w->total(), 5);
    EXPECT_EQ(w->SelectedCount(), 0);
    // The remaining files are renumbered 1 to 5 in the table.
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(w->table().Entry(n).fileNumber, n);
    EXPECT_EQ(w->table().Entry(1).thumbnail, keptFirst);
    EXPECT_EQ(w->table().Entry(2).thumbnail, keptThird);
    EXPECT_EQ(CameraFileCount(), 5);
    // The destination is remembered in the settings file as the last folder used.
    EXPECT_EQ(settings::IniReadString(options_.settingsPath, "DownLoadInfo", "LastDir", ""), out_);
}

TEST_F(FetchE2E, CancelInTheThirdFileKeepsTwoAndErasesNothing) {
    const auto files = fetchtest::WriteCameraFiles(7, std::vector<std::string>(5, "JPG"), cameraDir_);
    // Paced at the line speed, each file takes long enough to cancel.
    ASSERT_TRUE(StartCamera("ZM-70", {"--baud-pacing"}));
    MainWindow* w = Open();
    ASSERT_NE(w, nullptr);
    Click(w, IDC_SELECT_ALL);
    ASSERT_EQ(w->SelectedCount(), 5);
    bool cancelled = false;
    // With the window as context object, the lambda runs on the window's thread, not the camera
    // thread that emits fileBegins.
    QObject::connect(session_->worker(), &CameraWorker::fileBegins, w, [&](int sequence, int count) {
        if (sequence != 3) return;
        EXPECT_EQ(count, 5);
        // The click is deferred to the next pass of the event loop instead of being made inside
        // the signal handler; by then the progress window shows 3 / 5.
        QTimer::singleShot(0, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* p = qobject_cast<ProgressWindow*>(top);
                if (!p || !p->isVisible()) continue;
                EXPECT_EQ(p->countText()->text(), QStringLiteral("3 / 5"));
                p->cancelButton()->click();
                cancelled = true;
            }
        });
    });
    testing::MessageWatch watch;
    Copy(w, out_, true);
    // Only the two whole files arrive. Their selections are cleared, files 3 to 5 stay selected,
    // and because of the cancel nothing is erased from the camera.
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(watch.seen().empty());
    ExpectCopiesOf(files, {"PIC00001.JPG", "PIC00002.JPG"});
    EXPECT_FALSE(w->IsSelected(1));
    EXPECT_FALSE(w->IsSelected(2));
    for (int n = 3; n <= 5; ++n) EXPECT_TRUE(w->IsSelected(n)) << n;
    EXPECT_EQ(w->table().size(), 5);
    EXPECT_EQ(CameraFileCount(), 5);
}

TEST_F(FetchE2E, AFullDestinationStopsBeforeTheFileThatDoesNotFit) {
    const auto files = fetchtest::WriteCameraFiles(7, std::vector<std::string>(4, "JPG"), cameraDir_);
    int asked = 0;
    // Every free-space query after the second reports 100 bytes; the first two report 1 TiB (1 <<
    // 40).
    options_.camera.freeSpace = [&asked](const std::string&, uint64_t* bytes) {
        *bytes = ++asked <= 2 ? uint64_t{1} << 40 : 100;  // the third file finds the disk full
        return true;
    };
    ASSERT_TRUE(StartCamera("ZM-70"));
    MainWindow* w = Open();
    ASSERT_NE(w, nullptr);
    Click(w, IDC_SELECT_ALL);
    testing::MessageWatch watch;
    Copy(w, out_, true);
    ASSERT_EQ(watch.seen().size(), 1u);
    // The message names the root of the volume that holds the output folder, as QStorageInfo
    // reports it.
    const QString volume = QStorageInfo(QString::fromStdString(out_)).rootPath();
    EXPECT_EQ(watch.seen()[0].text,
              QStringLiteral("Insufficient space in %1 disk.\n\nDelete unnecessary files to secure sufficient disk "
                             "source or use another disk.")
                  .arg(volume));
    ExpectCopiesOf(files, {"PIC00001.JPG", "PIC00002.JPG"});
    EXPECT_TRUE(w->IsSelected(3));
    EXPECT_EQ(CameraFileCount(), 4);  // nothing erased
}

// A folder this process cannot write into, or empty when it has none.
std::string ReadOnlyFolder(const std::string& scratch) {
    fs::create_directories(scratch);
    // Takes away write permission. The access() check shows whether that worked; for the superuser
    // it does not, and the fallbacks below are tried.
    chmod(scratch.c_str(), 0555);
    if (access(scratch.c_str(), W_OK) != 0) return scratch;
    // The superuser writes anywhere but on a read-only file system.
    for (const char* ro : {"/sys/kernel", "/proc/sys"})
        if (fs::is_directory(ro) && access(ro, W_OK) != 0) return ro;
    // Empty means no folder closed to this process was found, and the caller skips the test.
    return {};
}

TEST_F(FetchE2E, AReadOnlyDestinationIsReportedAndNothingIsCopied) {
    fetchtest::WriteCameraFiles(7, {"JPG", "JPG"}, cameraDir_);
    const std::string ro = ReadOnlyFolder(rt_.Scratch("readonly"));
    if (ro.empty()) GTEST_SKIP() << "no folder here is closed to this process";
    ASSERT_TRUE(StartCamera("ZM-70"));
    MainWindow* w = Open();
    ASSERT_NE(w, nullptr);
    Click(w, IDC_SELECT_ALL);
    testing::MessageWatch watch;
    Copy(w, ro, true);
    // Gives write permission back to the scratch folder, so it can be removed afterwards.
    chmod(rt_.Scratch("readonly").c_str(), 0755);
    ASSERT_EQ(watch.seen().size(), 1u);
    EXPECT_EQ(watch.seen()[0].text,
              QStringLiteral("Disk %1: is write-protected. \n\nCannot save on write-protected disk.")
                  .arg(QStorageInfo(QString::fromStdString(ro)).rootPath()));
    // Nothing was copied or erased, and both selections are still in place.
    EXPECT_EQ(w->SelectedCount(), 2);
    EXPECT_EQ(CameraFileCount(), 2);
    // LastDir is written whatever the outcome.
    EXPECT_EQ(settings::IniReadString(options_.settingsPath, "DownLoadInfo", "LastDir", ""), ro);
}

TEST_F(FetchE2E, AFileOfTheSameNameIsNeverOverwritten) {
    // A JPG and a WAV. Copying without erase, each existing name must survive while both files
    // still arrive under free names.
    const auto files = fetchtest::WriteCameraFiles(7, {"JPG", "WAV"}, cameraDir_);
    // The camera's names and the image library's first name are taken.
    const std::vector<std::string> taken = {"PIC00001.JPG", "PIC00002.WAV", "ZQIM0001.JPG"};
    for (const std::string& name : taken) harness::WriteFile(out_ + "/" + name, "already here");
    ASSERT_TRUE(StartCamera("ZM-70"));
    MainWindow* w = Open();
    ASSERT_NE(w, nullptr);
    Click(w, IDC_SELECT_ALL);
    testing::MessageWatch watch;
    Copy(w, out_, false);
    EXPECT_TRUE(watch.seen().empty()) << watch.seen()[0].text.toStdString();
    const std::vector<std::string> names = OutFiles();
    // Five: the three files already there plus one copy of each camera file.
    ASSERT_EQ(names.size(), 5u);
    for (const std::string& name : taken) EXPECT_EQ(harness::ReadFile(out_ + "/" + name), "already here") << name;
    // Each camera file's bytes must appear in exactly one stored file; the new names themselves
    // are not checked.
    for (const auto& [name, bytes] : files) {
        int copies = 0;
        for (const std::string& n : names) copies += harness::ReadFile(out_ + "/" + n) == bytes;
        EXPECT_EQ(copies, 1) << name;
    }
}

TEST_F(FetchE2E, ACameraThatStopsAnsweringKeepsTheFilesBeforeAndTheProgramGoesOn) {
    const auto files = fetchtest::WriteCameraFiles(7, std::vector<std::string>(4, "JPG"), cameraDir_);
    ASSERT_TRUE(StartCamera("ZM-70"));
    MainWindow* w = Open();
    ASSERT_NE(w, nullptr);
    Click(w, IDC_SELECT_ALL);
    // The camera falls silent in the second file's data stream (stopped
    // from the camera thread itself, as the transfer begins).
    QObject::connect(
        session_->worker(), &CameraWorker::fileBegins, session_->worker(),
        [this](int sequence, int) {
            // The direct connection runs this in the emitting camera thread, so the simulator is
            // stopped before the second file's data is read, with no queue delay.
            if (sequence == 2) kill(camsim_.pid(), SIGSTOP);
        },
        Qt::DirectConnection);
    testing::MessageWatch watch;
    Copy(w, out_, true);
    // Resumed so that the information query below and TearDown can reach the simulator.
    kill(camsim_.pid(), SIGCONT);
    ASSERT_FALSE(watch.seen().empty());
    EXPECT_EQ(watch.seen()[0].text, Str(IDS_COPY_FAILED));
    ExpectCopiesOf(files, {"PIC00001.JPG"});
    // The server dropped the session after the link failure, so the refresh
    // that follows the copy cannot reach the camera either: it says so and
    // empties the table instead of hanging.
    for (size_t i = 1; i < watch.seen().size(); ++i)
        EXPECT_EQ(watch.seen()[i].text, Str(i + 1 < watch.seen().size() ? IDS_CANNOT_CONNECT : IDS_CARD_CHANGED)) << i;
    EXPECT_FALSE(w->busy());
    EXPECT_EQ(w->table().size(), 0);
    EXPECT_EQ(CameraFileCount(), 4);  // nothing erased
    // The window still answers: End closes it and the program ends.
    Click(w, IDC_END);
    // The session's finished signal shows the program really ended after End.
    EXPECT_TRUE(QTest::qWaitFor([this] { return ended_; }, kCameraWaitMs));
}

}  // namespace
}  // namespace zq::fetch

namespace fetchtest {
// Lets gtest print a model by its name. It sits in fetchtest so argument-dependent lookup finds it
// next to CameraModel.
void PrintTo(const CameraModel& m, std::ostream* os) { *os << m.name; }
}  // namespace fetchtest

namespace zq::fetch {
namespace {

class FetchEveryModel : public FetchE2E, public ::testing::WithParamInterface<fetchtest::CameraModel> {};

// Each model writes its own mix of file kinds, copies them all without erase, and expects every
// file once, whole. The map keys are already sorted, which is the order ExpectCopiesOf compares
// in.
TEST_P(FetchEveryModel, EveryKindArrivesByteForByte) {
    const fetchtest::CameraModel& m = GetParam();
    const auto files = fetchtest::WriteCameraFiles(m.family, m.kinds, cameraDir_);
    ASSERT_TRUE(StartCamera(m.name));
    MainWindow* w = Open();
    ASSERT_NE(w, nullptr);
    Click(w, IDC_SELECT_ALL);
    ASSERT_EQ(w->SelectedCount(), static_cast<int>(files.size()));
    testing::MessageWatch watch;
    Copy(w, out_, false);
    EXPECT_TRUE(watch.seen().empty()) << watch.seen()[0].text.toStdString();
    std::vector<std::string> names;
    for (const auto& kv : files) names.push_back(kv.first);
    ExpectCopiesOf(files, names);
    EXPECT_EQ(w->SelectedCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Models, FetchEveryModel, ::testing::ValuesIn(fetchtest::CameraModels()),
                         [](const auto& p) {
                             std::string n = p.param.name;
                             // Hyphens are removed because gtest accepts only letters, digits and
                             // underscores in parameter names; ZM-70 becomes ZM70.
                             n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                             return n;
                         });

}  // namespace
}  // namespace zq::fetch
