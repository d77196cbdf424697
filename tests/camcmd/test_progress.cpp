// The module's own progress windows, shown offscreen: texts of every kind,
// the name shortening, the bar, the elapsed time, Cancel and Stop, and the
// windows as the transfers drive them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "exifkit.h"
#include "xfer_fixture.h"
#include "zm1progress.h"

namespace zqtest {
namespace {

class Offscreen : public XferEnvironment {
public:
    void SetUp() override {
        XferEnvironment::SetUp();
        // Must be set before the first QApplication exists, and the window library creates that on
        // the first Zm1pOpen. This way windows never need a display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Offscreen);

// Finds the progress window by its object name among the top-level widgets. A hidden window counts
// as none, so a null result after Zm1pClose shows the window closed.
QDialog* OpenWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "Zm1ProgressWindow" && w->isVisible()) return static_cast<QDialog*>(w);
    return nullptr;
}

QString Text(QDialog* w, const char* control) {
    auto* l = w->findChild<QLabel*>(control);
    // Returns a marker for a missing label, so a comparison fails with a readable value rather
    // than dereferencing null.
    return l ? l->text() : QString("<none>");
}

// The window's only button; depending on the kind it reads Cancel, Stop or their Japanese forms.
QPushButton* Button(QDialog* w) { return w->findChild<QPushButton*>("button2"); }

// The window library makes the application object with its first window;
// timers need it earlier.
void MakeApplication() {
    // Once an application object exists, later calls do nothing.
    if (QCoreApplication::instance()) return;
    // Opening and closing one window with no owner and no name creates the application object
    // along the way.
    ASSERT_EQ(Zm1pOpen(0, kZm1pReadUs, nullptr, 0, 0), 0u);
    Zm1pClose(0);
}

// The callers of the command module are not Qt programs: the window library
// brings its own application object.
TEST(ProgressWindow, MakesItsOwnApplicationObject) {
    // This holds only if no earlier test in the same process created an application object.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    ASSERT_EQ(Zm1pOpen(0, kZm1pReadUs, "ZQX00001.JPG", 1, 3), 0u);
    EXPECT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    QDialog* w = OpenWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Text(w, "name102"), "ZQX00001.JPG");
    // The last two arguments of Zm1pOpen appear as index/total.
    EXPECT_EQ(Text(w, "numbers103"), "1/3");
    Zm1pClose(0);
    EXPECT_EQ(OpenWindow(), nullptr);
}

// The expected look of one window kind: its title, button text, whether the button is enabled, and
// whether it has a file-name line and an elapsed-time line.
struct KindCase {
    int kind;
    const char* title;
    const char* button;
    bool enabled;
    bool nameLine;
    bool timeLine;
};

class WindowKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(WindowKindTest, TitleButtonAndLines) {
    const KindCase& c = GetParam();
    ASSERT_EQ(Zm1pOpen(0, c.kind, "A.JPG", 4, 9), 0u);
    QDialog* w = OpenWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8(c.title));
    ASSERT_NE(Button(w), nullptr);
    EXPECT_EQ(Button(w)->text(), QString::fromUtf8(c.button));
    EXPECT_EQ(Button(w)->isEnabled(), c.enabled);
    EXPECT_EQ(Text(w, "numbers103"), "4/9");
    EXPECT_EQ(w->findChild<QLabel*>("name102") != nullptr, c.nameLine);
    EXPECT_EQ(w->findChild<QLabel*>("elapsed1000") != nullptr, c.timeLine);
    // Time windows start at 00:00:00. Every other kind shows a percentage starting at 0%,
    // including the Play and Record kinds that have no name line.
    if (c.timeLine) EXPECT_EQ(Text(w, "elapsed1000"), "00:00:00");
    else EXPECT_EQ(Text(w, "percent101"), "0%");
    Zm1pClose(0);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, WindowKindTest,
    ::testing::Values(KindCase{0, "Copying file to PC...", "Cancel", true, true, false},
                      KindCase{2, "選択画像をコピー", "取消", true, true, false},
                      KindCase{4, "Copying thumbnail data to PC...", "Cancel", true, true, false},
                      KindCase{5, "選択サムネイル画像をコピー", "取消", true, true, false},
                      KindCase{1, "Copying file to camera...", "Cancel", true, true, false},
                      KindCase{3, "カメラにコピー", "取消", true, true, false},
                      KindCase{6, "Playing...", "Stop", true, false, false},
                      KindCase{13, "再生中", "停止", false, false, false},
                      KindCase{9, "記録中", "停止", true, false, false},
                      KindCase{10, "Recording...", "Stop", false, false, false},
                      KindCase{16, "Playing...", "Stop", true, false, true},
                      KindCase{19, "記録中", "停止", true, false, true}));

// Kind 14 is not among the kinds above; it returns 0xFF83 and opens no window.
TEST(ProgressWindow, UnknownKindOpensNothing) { EXPECT_EQ(Zm1pOpen(0, 14, "x", 0, 0), 0xFF83u); }

struct ShortenCase {
    const char* name;
    int controlWidth;
    int textWidth;
    const char* shown;
};

class ShortenTest : public ::testing::TestWithParam<ShortenCase> {};

TEST_P(ShortenTest, KeepsTheHeadAndTheTail) {
    // In the third case, 40 characters in 320 pixels is 8 per character, and 220/8 - 8 = 19 keeps
    // "001/holiday/img.jpg". Cut at its first separator, that gives "/holiday/img.jpg", which
    // follows the head up to the first separator and " ... ".
    const ShortenCase& c = GetParam();
    char out[128];
    Zm1pShortenName(c.name, c.controlWidth, c.textWidth, out, sizeof out);
    // A name that fits (144 ≤ 180) stays whole, and so does one with no separator at all. When the
    // kept tail holds no separator, as in the sixth case, only the head and " ... " remain.
    EXPECT_STREQ(out, c.shown);
}

// Average character width 8: a control of 180 keeps the last 180/8 - 8 = 14
// characters' worth, from the first separator found there.
INSTANTIATE_TEST_SUITE_P(
    Rule, ShortenTest,
    ::testing::Values(ShortenCase{"C:\\Documents\\Pictures\\Holiday\\img001.jpg", 180, 320, "C:\\ ... \\img001.jpg"},
                      ShortenCase{"/home/user/Pictures/2001/holiday/img.jpg", 180, 320, "/ ... /img.jpg"},
                      ShortenCase{"/home/user/Pictures/2001/holiday/img.jpg", 220, 320, "/ ... /holiday/img.jpg"},
                      ShortenCase{"/home/user/pic.jpg", 180, 144, "/home/user/pic.jpg"},
                      ShortenCase{"averyveryverylongnamewithoutanyseparator.jpg", 100, 352,
                                  "averyveryverylongnamewithoutanyseparator.jpg"},
                      ShortenCase{"/a/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", 180, 344, "/ ... "},
                      ShortenCase{"C:\\x\\y", 10, 48, "C:\\ ... "}));

TEST(ProgressWindow, LongPathIsShortenedInTheWindow) {
    // The 60-character directory makes the name far wider than its line, so only the head "/" and
    // a tail from a separator are kept.
    const std::string path = "/home/user/" + std::string(60, 'p') + "/holiday/img001.jpg";
    ASSERT_EQ(Zm1pOpen(0, kZm1pWriteUs, path.c_str(), 1, 1), 0u);
    const QString shown = Text(OpenWindow(), "name102");
    EXPECT_TRUE(shown.startsWith("/ ... /")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("/img001.jpg")) << shown.toStdString();
    Zm1pClose(0);
}

TEST(ProgressWindow, BarAndPercentage) {
    ASSERT_EQ(Zm1pOpen(0, kZm1pReadUs, "A.JPG", 1, 1), 0u);
    QDialog* w = OpenWindow();
    QWidget* bar = w->findChild<QWidget*>("bar100");
    ASSERT_NE(bar, nullptr);
    // At 50%, the sampled point at a quarter of the bar's width must be grey (128,128,128) and the
    // one at three quarters must not.
    Zm1pShowPercent(50);
    EXPECT_EQ(Text(w, "percent101"), "50%");
    const QImage image = bar->grab().toImage();
    const int y = image.height() / 2;
    EXPECT_EQ(image.pixelColor(image.width() / 4, y), QColor(128, 128, 128));
    EXPECT_NE(image.pixelColor(image.width() * 3 / 4, y), QColor(128, 128, 128));
    // A repeated 50 is not recorded again. 255 shows as 0% and 180 as 100%, so the record of shown
    // values reads 50, 0, 100.
    Zm1pShowPercent(50);
    Zm1pShowPercent(255);
    EXPECT_EQ(Text(w, "percent101"), "0%");
    Zm1pShowPercent(180);
    EXPECT_EQ(Text(w, "percent101"), "100%");
    uint8_t shown[8];
    ASSERT_EQ(Zm1pShownPercents(shown, 8), 3u);
    EXPECT_EQ(std::vector<uint8_t>(shown, shown + 3), (std::vector<uint8_t>{50, 0, 100}));
    Zm1pClose(0);
}

TEST(ProgressWindow, ElapsedTime) {
    ASSERT_EQ(Zm1pOpen(0, kZm1pRecordTimeUs, nullptr, 1, 1), 0u);
    // 3725 seconds is 1 hour, 2 minutes and 5 seconds.
    Zm1pShowElapsed(3725);
    EXPECT_EQ(Text(OpenWindow(), "elapsed1000"), "01:02:05");
    // Under a minute, all three fields are still filled.
    Zm1pShowElapsed(59);
    EXPECT_EQ(Text(OpenWindow(), "elapsed1000"), "00:00:59");
    Zm1pClose(0);
}

TEST(ProgressWindow, CancelButtonAndOwner) {
    // The owner widget needs the application object before the first window opens.
    MakeApplication();
    QWidget owner;
    owner.show();
    const auto ownerId = reinterpret_cast<uintptr_t>(&owner);
    ASSERT_EQ(Zm1pOpen(ownerId, kZm1pReadJp, "A.JPG", 1, 1), 0u);
    // While the progress window is open, its owner is disabled; Zm1pClose enables it again.
    EXPECT_FALSE(owner.isEnabled());
    // Zm1pPump returns 0 until the button is clicked, then 1.
    EXPECT_EQ(Zm1pPump(), 0);
    Button(OpenWindow())->click();
    EXPECT_EQ(Zm1pPump(), 1);
    Zm1pClose(ownerId);
    EXPECT_TRUE(owner.isEnabled());
    ASSERT_EQ(Zm1pOpen(ownerId, kZm1pReadJp, "A.JPG", 1, 1), 0u);
    // A newly opened window starts unclicked again.
    EXPECT_EQ(Zm1pPump(), 0);
    Zm1pClose(ownerId);
}

// ---- The windows as the transfers drive them --------------------------------

ScriptCamera::Script OneFile(uint32_t size) {
    // Answers only the 0xA0 request: it announces ZQX00001.JPG at the given size, then sends that
    // many pattern bytes.
    return [size](uint8_t command, const Bytes&, ScriptCamera::Context& cam) {
        if (command != 0xA0) return cam.Reply(command, 0x01, 0x00);
        cam.Reply(command, 0x00, 0x00, Announcement("ZQX00001.JPG", size));
        cam.SendData(Pattern(size));
    };
}

std::vector<uint8_t> Shown() {
    // Reads at most 256 recorded percentages; the returned count is clamped to the buffer, so
    // resize never grows the vector.
    std::vector<uint8_t> v(256);
    v.resize(std::min<size_t>(Zm1pShownPercents(v.data(), v.size()), v.size()));
    return v;
}

// Runs `probe` once, while the window of the next transfer is being pumped.
void WhileShowing(std::function<void()> probe) {
    // QTimer needs the application object to exist.
    MakeApplication();
    // A zero-delay timer fires only when events are processed, which happens while the module
    // pumps its window during the next transfer.
    QTimer::singleShot(0, std::move(probe));
}

// The transfer size, the speed code, and whether every change of percentage is expected to show,
// rather than only multiples of ten.
struct RedrawCase {
    uint32_t size;
    uint16_t speedCode;
    bool everyCall;
};

class RedrawTest : public XferTest, public ::testing::WithParamInterface<RedrawCase> {};

// Small transfers redraw the bar only in steps of ten percent.
TEST_P(RedrawTest, SmallTransfersRedrawInTens) {
    const RedrawCase& c = GetParam();
    // The case's speed code is passed as the last argument.
    OpenCamera(4, false, OneFile(c.size), 1, 1000, c.speedCode);
    char name[14];
    int owner = 0;
    FileTransferRecord rec{1, name, nullptr, 0, 0};
    // With no callback but an owner, the module shows its own window, numbered 1/1.
    ProgressSpec spec{nullptr, 0, &owner, 1, 1};
    ASSERT_EQ(Zm1ReceiveDscFile(session_, &rec, 2, &spec) & 0xFFFF, 0u);
    ZqMemFree(rec.Data);
    std::vector<uint8_t> expected;
    // Builds the expected list as if progress came after every 128 bytes: percent is min(got,
    // size)*100/size, capped at 100. Zeros and repeats are left out, and unless everyCall is set
    // only multiples of ten stay. For 10000 bytes, 1024 gives 10, the first entry.
    for (uint32_t got = 128;; got += 128) {
        const uint8_t p = static_cast<uint8_t>(std::min<uint64_t>(100, uint64_t{std::min(got, c.size)} * 100 / c.size));
        if ((c.everyCall || p % 10 == 0) && p != 0 && (expected.empty() || expected.back() != p)) expected.push_back(p);
        if (got >= c.size) break;
    }
    EXPECT_EQ(Shown(), expected);
    EXPECT_EQ(OpenWindow(), nullptr);
}

// 20000 bytes shows every change at speed code 5 but only tens at 7. 10000 bytes at 5 shows tens,
// and 800000 at 7 shows every change.
INSTANTIATE_TEST_SUITE_P(SizesAndSpeeds, RedrawTest,
                         ::testing::Values(RedrawCase{10000, 5, false}, RedrawCase{20000, 5, true},
                                           RedrawCase{20000, 7, false}, RedrawCase{800000, 7, true}));

TEST_F(XferTest, JapaneseReadWindowDuringTheTransfer) {
    OpenCamera(4, false, OneFile(20000));
    char name[14];
    int owner = 0;
    FileTransferRecord rec{1, name, nullptr, 0, 0};
    ProgressSpec spec{nullptr, 0, &owner, 2, 5};
    QString title, button, numbers, shownName;
    // The probe copies the window's texts while it is open, and they are compared after the
    // receive; an empty title means the window was never seen.
    WhileShowing([&] {
        QDialog* w = OpenWindow();
        if (!w) return;
        title = w->windowTitle();
        button = Button(w)->text();
        numbers = Text(w, "numbers103");
        shownName = Text(w, "name102");
    });
    // Mode 3 shows the Japanese read window, with the same title and button as kind 2.
    ASSERT_EQ(Zm1ReceiveDscFile(session_, &rec, 3, &spec) & 0xFFFF, 0u);
    ZqMemFree(rec.Data);
    EXPECT_EQ(title, QString::fromUtf8("選択画像をコピー"));
    EXPECT_EQ(button, QString::fromUtf8("取消"));
    // The numbers come from the spec's last two fields, 2 and 5.
    EXPECT_EQ(numbers, "2/5");
    EXPECT_EQ(shownName, "ZQX00001.JPG");
}

TEST_F(XferTest, CancelButtonStopsTheTransfer) {
    OpenCamera(4, false, OneFile(200000));
    char name[14];
    int owner = 0;
    FileTransferRecord rec{1, name, nullptr, 0, 0};
    ProgressSpec spec{nullptr, 0, &owner, 1, 1};
    bool clicked = false;
    MakeApplication();
    // Clicks Cancel 30 ms in, while the 200000-byte receive is still running.
    QTimer::singleShot(30, [&] {
        if (QDialog* w = OpenWindow()) {
            Button(w)->click();
            clicked = true;
        }
    });
    // The cancelled receive returns 0xFF61, hands back no data and must leave no block allocated.
    EXPECT_EQ(Zm1ReceiveDscFile(session_, &rec, 2, &spec) & 0xFFFF, 0xFF61u);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(rec.Data, nullptr);
    EXPECT_EQ(BlocksLeft(), 0);
    // The camera counts the EOTs on its own thread, so this waits up to 50 × 20 ms for the third
    // one.
    for (int i = 0; i < 50 && camera().EotCount() < 3; ++i) zq::platform::SleepMs(20);
    EXPECT_GE(camera().EotCount(), 3);
}

// The WRITE window: its Cancel button stops a file going into the camera.
TEST_F(XferTest, WriteWindowCancelStopsTheSend) {
    std::atomic<bool> stored{false};
    lineRate_ = 20000;
    OpenCamera(4, false, [&](uint8_t command, const Bytes&, ScriptCamera::Context& cam) {
        if (command != 0xA1) return cam.Reply(command, 0x01, 0x00);
        cam.Reply(command, 0x00, 0x00, {3, 0});
        Bytes data;
        // Records whether the camera received the whole file; Cancel must keep this false.
        stored = cam.ReceiveData(&data);
    });
    std::vector<uint8_t> rgb(320 * 240 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 31 + i / 960);
    ZqMem block = nullptr;
    uint32_t size = 0;
    // Makes a 320×240 picture for model 4 and pads it, giving the block and size to send.
    ASSERT_EQ(ExkMakeCameraPicture(4, 1, rgb.data(), 320, 240, nullptr, &block, &size), 0);
    ASSERT_EQ(ExkPadForCamera(&block, &size), 0);
    // The 80-character directory forces the name line to be shortened.
    const std::string path = "/home/user/" + std::string(80, 'd') + "/holiday/img001.jpg";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    int owner = 0;
    FileTransferRecord rec{0, name.data(), block, size, 1};
    ProgressSpec spec{nullptr, 0, &owner, 1, 1};
    QString title, shownName;
    MakeApplication();
    QTimer::singleShot(30, [&] {
        if (QDialog* w = OpenWindow()) {
            title = w->windowTitle();
            shownName = Text(w, "name102");
            Button(w)->click();
        }
    });
    EXPECT_EQ(Zm1SendDscFile(session_, &rec, 2, &spec) & 0xFFFF, 0xFF61u);
    EXPECT_EQ(title, "Copying file to camera...");
    EXPECT_TRUE(shownName.startsWith("/ ... /")) << shownName.toStdString();
    for (int i = 0; i < 50 && camera().EotCount() < 3; ++i) zq::platform::SleepMs(20);
    EXPECT_GE(camera().EotCount(), 3);
    EXPECT_FALSE(stored);
    // The block remains the test's to free after the cancelled send; freeing it must leave nothing
    // allocated.
    ZqMemFree(block);
    EXPECT_EQ(BlocksLeft(), 0);
}

TEST_F(XferTest, Zm2PlayWithoutStopOrPercentageShowsNoWindow) {
    OpenCamera(4, false, [](uint8_t command, const Bytes&, ScriptCamera::Context& cam) {
        if (command != 0x70) return cam.Reply(command, 0x01, 0x00);
        // These frames set only kProgress and carry percent 0xFF, so they offer neither Stop nor a
        // percentage and no window may open.
        for (int i = 0; i < 3; ++i) cam.SendProgress(command, 0x04, 0xFF);
        cam.Reply(command, 0x00, 0x00, {1, 0});
    });
    int owner = 0;
    ProgressSpec spec{nullptr, 0, &owner, 1, 1};
    bool sawWindow = false, probed = false;
    WhileShowing([&] {
        probed = true;
        sawWindow = OpenWindow() != nullptr;
    });
    uint16_t file = 1;
    ASSERT_EQ(Zm1Play(session_, &file, 2, &spec) & 0xFFFF, 0u);
    // The probe did run during the play, so a false sawWindow means no window existed then, not
    // that nothing was pumped.
    EXPECT_TRUE(probed);
    EXPECT_FALSE(sawWindow);
}

TEST_F(XferTest, Zm70RecordShowsTheJapaneseTimeWindow) {
    OpenCamera(7, false, [](uint8_t command, const Bytes&, ScriptCamera::Context& cam) {
        if (command != 0x60) return cam.Reply(command, 0x01, 0x00);
        // The 300 ms pause keeps the record running long enough for the probe to find the window.
        zq::platform::SleepMs(300);
        cam.Reply(command, 0x00, 0x00);
    });
    int owner = 0;
    ProgressSpec spec{nullptr, 0, &owner, 1, 2};
    QString title, button, elapsed;
    WhileShowing([&] {
        if (QDialog* w = OpenWindow()) {
            title = w->windowTitle();
            button = Button(w)->text();
            elapsed = Text(w, "elapsed1000");
        }
    });
    // Mode 3 gives the Japanese elapsed-time window, with kind 19's title and button.
    ASSERT_EQ(Zm1Record(session_, 3, &spec) & 0xFFFF, 0u);
    EXPECT_EQ(title, QString::fromUtf8("記録中"));
    EXPECT_EQ(button, QString::fromUtf8("停止"));
    // Only the hh:mm:ss length is checked, since the seconds shown depend on timing.
    EXPECT_EQ(elapsed.size(), 8);
    EXPECT_EQ(OpenWindow(), nullptr);
}

}  // namespace
}  // namespace zqtest
