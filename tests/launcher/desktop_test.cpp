/*
 * Tests the desktop helpers that the launcher's programs share. Two tests cover the
 * single-instance guard, which hands a raise request from a second instance to the first over a
 * local socket, and the start-up check built on it. Others cover the about dialog's layout and the
 * --help/--version answers given before Qt starts. The rest cover the program's own name and
 * icons, the choice of picture button look, the palette colour mapping, and starting a program and
 * waiting for its window. The second instance runs on a std::async thread while the main thread
 * spins QTest::qWait, because the first instance can only answer from the Qt event loop.
 */
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <optional>
#include <vector>

#include "desktop/about_dialog.h"
#include "desktop/app_start.h"
#include "desktop/picture_button.h"
#include "desktop/program_start.h"
#include "desktop/single_instance.h"
#include "qt_test_env.h"

namespace zq::desktop {
namespace {

// The main thread polls the future with a zero timeout and processes events between polls.
// Blocking on get() instead would stop the first instance from serving the request, and the test
// would hang. Afterwards a plain file is put where the first instance's socket was, as a crash
// would leave it; a new instance must still claim the First role.
TEST(SingleInstance, SecondAsksFirstToRaiseAndALeftSocketDoesNotBlockTheNext) {
    const QString title = QStringLiteral("Single instance test");
    auto first = std::make_unique<SingleInstance>(title);
    ASSERT_EQ(first->Claim(), SingleInstance::Role::First);
    QSignalSpy raised(first.get(), &SingleInstance::raiseRequested);

    auto second = std::async(std::launch::async, [&title] {
        SingleInstance s(title);
        if (s.Claim() != SingleInstance::Role::Second) return false;
        return s.AskFirstToRaise();
    });
    while (second.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) QTest::qWait(10);
    EXPECT_TRUE(second.get());
    EXPECT_EQ(raised.count(), 1);

    // An instance that ended without cleaning up leaves its socket file.
    const QString socket = first->SocketPath();
    first.reset();
    QFile stale(socket);
    stale.open(QIODevice::WriteOnly);
    stale.close();
    SingleInstance next(title);
    EXPECT_EQ(next.Claim(), SingleInstance::Role::First);
}

TEST(AboutDialog, LinesStandInOrderBesideTheIconWithTheVersionNamed) {
    const QStringList lines{QStringLiteral("Program"), QStringLiteral("Ver.1.2"), QStringLiteral("For cameras")};
    AboutDialog about(QIcon(), QStringLiteral("Caption"), lines, 1);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("Caption"));
    ASSERT_NE(about.versionText(), nullptr);
    EXPECT_EQ(about.versionText(), about.findChild<QLabel*>(QStringLiteral("versionText")));
    EXPECT_EQ(about.versionText()->text(), QStringLiteral("Ver.1.2"));
    about.show();
    int previousTop = -1;
    for (const QString& line : lines) {
        QLabel* label = nullptr;
        for (QLabel* l : about.findChildren<QLabel*>())
            if (l->text() == line) label = l;
        ASSERT_NE(label, nullptr) << line.toStdString();
        EXPECT_GT(label->y(), previousTop) << line.toStdString();
        previousTop = label->y();
    }
}

// expected is nullopt when the arguments ask for no information and the program should go on to
// start normally.
struct InfoCase {
    const char* name;
    std::vector<const char*> args;  // after the program name
    std::optional<QString> expected;
};

class InfoArguments : public ::testing::TestWithParam<InfoCase> {};

// argv is built like main's, with "prog" at index 0. argc counts it, so a case with two arguments
// passes argc 3.
TEST_P(InfoArguments, HelpAndVersionAreAnsweredBeforeTheApplicationStarts) {
    const InfoCase& c = GetParam();
    std::vector<char*> argv{const_cast<char*>("prog")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    const auto info = InfoRequested(static_cast<int>(argv.size()), argv.data(), QStringLiteral("prog"),
                                    QStringLiteral("1.2"), QStringLiteral("usage: prog\n"));
    EXPECT_EQ(info, c.expected);
}

// Only the exact words --help, -h and --version count; "--helpme" and "--versions" are ignored.
// Unrelated arguments before them are skipped. When both are given, the first one wins. The
// version answer is the program name and version joined by a space, e.g. "prog 1.2\n".
INSTANTIATE_TEST_SUITE_P(
    Desktop, InfoArguments,
    ::testing::Values(InfoCase{"None", {}, std::nullopt},
                      InfoCase{"Other", {"-platform", "offscreen"}, std::nullopt},
                      InfoCase{"Help", {"--help"}, QStringLiteral("usage: prog\n")},
                      InfoCase{"ShortHelp", {"-h"}, QStringLiteral("usage: prog\n")},
                      InfoCase{"Version", {"--version"}, QStringLiteral("prog 1.2\n")},
                      InfoCase{"VersionAfterOthers", {"x", "--version"}, QStringLiteral("prog 1.2\n")},
                      InfoCase{"FirstWins", {"--version", "--help"}, QStringLiteral("prog 1.2\n")},
                      InfoCase{"NoPrefixMatch", {"--helpme", "--versions"}, std::nullopt}),
    [](const auto& tp) { return std::string(tp.param.name); });

// warning starts as "left over", so the empty result proves the call cleared it and did not just
// leave it alone. For the unusable case, XDG_RUNTIME_DIR points at a folder where a plain file
// named "zq" takes the guard's place. The call must then answer false and write a warning naming
// the program, and the variable is restored before any expectation can end the test.
TEST(AppStart, AnotherInstanceIsFoundAndAnUnusableGuardOnlyWarns) {
    const QString title = QStringLiteral("App start test");
    SingleInstance first(title);
    QString warning = QStringLiteral("left over");
    EXPECT_FALSE(AnotherInstanceRuns(first, QStringLiteral("prog"), &warning));
    EXPECT_TRUE(warning.isEmpty());

    auto second = std::async(std::launch::async, [&title] {
        SingleInstance s(title);
        QString w;
        return AnotherInstanceRuns(s, QStringLiteral("prog"), &w) && w.isEmpty();
    });
    while (second.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) QTest::qWait(10);
    EXPECT_TRUE(second.get());

    // A file where the runtime folder should be leaves the guard unusable.
    QTemporaryDir blocked;
    ASSERT_TRUE(blocked.isValid());
    QFile file(blocked.filePath(QStringLiteral("zq")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", blocked.path().toLocal8Bit());
    SingleInstance unguarded(QStringLiteral("App start test, no guard"));
    const bool another = AnotherInstanceRuns(unguarded, QStringLiteral("prog"), &warning);
    qputenv("XDG_RUNTIME_DIR", saved);
    EXPECT_FALSE(another);
    EXPECT_TRUE(warning.startsWith(QStringLiteral("prog: cannot check for another prog (")));
    EXPECT_TRUE(warning.endsWith(QStringLiteral("); going on\n")));
}

// The program name is the running executable's file name, so here it is the test binary's. The
// icon prefix ends in '/'; the three PNGs of 16, 32 and 48 pixels found under it must all be
// offered as sizes of one icon.
TEST(AppStart, ProgramNameAndIconComeFromTheProgramsOwnFiles) {
    EXPECT_EQ(ProgramFileName(QStringLiteral("fallback")), QStringLiteral("launcher_tests"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::array<std::pair<const char*, int>, 3> files{{{"icon-16.png", 16}, {"icon.png", 32}, {"icon-48.png", 48}}};
    for (const auto& [name, size] : files) {
        QImage picture(size, size, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(dir.filePath(QString::fromLatin1(name))));
    }
    const QList<QSize> sizes = ProgramIcon(dir.path() + QLatin1Char('/')).availableSizes();
    EXPECT_EQ(sizes, (QList<QSize>{QSize(16, 16), QSize(32, 32), QSize(48, 48)}));
}

// present is indexed in enum order. The test casts the index straight to PictureButton::Look, so
// slots 0 to 3 stand for Normal, Pressed, Focused and Disabled.
struct LookCase {
    const char* name;
    bool down;
    bool focus;
    bool enabled;
    std::array<bool, 4> present;  // normal, pressed, focused, disabled
    PictureButton::Look expected;
};

class ButtonLooks : public ::testing::TestWithParam<LookCase> {};

// Bitmaps are set only for looks marked present. The window is shown and made active first,
// because a widget in an inactive window cannot take focus; qWaitFor then waits until the focus
// has actually arrived. The down state is set last, after focus and enabled state.
TEST_P(ButtonLooks, ChosenByStateAndWhatExists) {
    const LookCase& c = GetParam();
    QWidget window;
    PictureButton button(&window);
    for (int i = 0; i < 4; ++i) {
        if (!c.present[i]) continue;
        QPixmap p(8, 8);
        p.fill(Qt::red);
        button.SetBitmap(static_cast<PictureButton::Look>(i), p);
    }
    window.show();
    QApplication::setActiveWindow(&window);
    button.setEnabled(c.enabled);
    if (c.focus) {
        button.setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return button.hasFocus(); }));
    }
    if (!c.focus) button.clearFocus();
    button.setDown(c.down);
    EXPECT_EQ(button.CurrentLook(), c.expected);
}

// These cases show the fallback when a bitmap is missing. A pressed, focused button without a
// pressed bitmap shows Focused. A focused button without a focused bitmap shows Normal, and so
// does a disabled button without a disabled bitmap.
INSTANTIATE_TEST_SUITE_P(
    States, ButtonLooks,
    ::testing::Values(LookCase{"Idle", false, false, true, {true, true, true, true}, PictureButton::Normal},
                      LookCase{"Pressed", true, true, true, {true, true, true, true}, PictureButton::Pressed},
                      LookCase{"PressedWithoutBitmap", true, true, true, {true, false, true, true},
                               PictureButton::Focused},
                      LookCase{"Focused", false, true, true, {true, true, true, true}, PictureButton::Focused},
                      LookCase{"FocusedWithoutBitmap", false, true, true, {true, true, false, true},
                               PictureButton::Normal},
                      LookCase{"Disabled", false, false, false, {true, true, true, true}, PictureButton::Disabled},
                      LookCase{"DisabledWithoutBitmap", false, false, false, {true, true, true, false},
                               PictureButton::Normal}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Black, 0x808080, 0xC0C0C0 and white become the palette's ButtonText, Dark, Button and Light
// colours, in that order. Any other colour, such as 0x2070D0, passes through unchanged. A resource
// path that does not exist gives a null image rather than an error.
TEST(Bitmaps, TheFourShadesTakeTheDesktopsColours) {
    QPalette palette;
    palette.setColor(QPalette::ButtonText, QColor(1, 2, 3));
    palette.setColor(QPalette::Dark, QColor(4, 5, 6));
    palette.setColor(QPalette::Button, QColor(7, 8, 9));
    palette.setColor(QPalette::Light, QColor(10, 11, 12));
    QImage in(5, 1, QImage::Format_RGB32);
    const QRgb drawn[] = {0xFF000000, 0xFF808080, 0xFFC0C0C0, 0xFFFFFFFF, 0xFF2070D0};
    const QRgb mapped[] = {qRgb(1, 2, 3), qRgb(4, 5, 6), qRgb(7, 8, 9), qRgb(10, 11, 12), 0xFF2070D0};
    for (int x = 0; x < 5; ++x) in.setPixel(x, 0, drawn[x]);
    const QImage out = MapDesktopColours(in, palette);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(out.pixel(x, 0), mapped[x]) << x;
    EXPECT_TRUE(LoadMappedBitmap(QStringLiteral(":/no/such.png"), palette).isNull());
}

TEST(ProgramStart, AProgramThatEndsBeforeShowingAWindowEndsTheWait) {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("pixfetch"));
    ASSERT_TRUE(QFile::link(QStringLiteral(ZQ_BIN_DIR "/launcher_standin"), program));
    QFile mode(program + QStringLiteral(".mode"));
    ASSERT_TRUE(mode.open(QIODevice::WriteOnly));
    mode.write("exit");
    mode.close();
    const StartResult r = StartProgramAndWait(program, {QStringLiteral("x")});
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.windowShown);
    EXPECT_EQ(r.exitCode, 3);

    const StartResult missing = StartProgramAndWait(dir.filePath(QStringLiteral("nothing")), {});
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.error.isEmpty());
}

}  // namespace
}  // namespace zq::desktop
