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

#include "desktop/about_dialog.h"
#include "desktop/picture_button.h"
#include "desktop/program_start.h"
#include "desktop/single_instance.h"
#include "qt_test_env.h"

namespace zq::desktop {
namespace {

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

struct LookCase {
    const char* name;
    bool down;
    bool focus;
    bool enabled;
    std::array<bool, 4> present;  // normal, pressed, focused, disabled
    PictureButton::Look expected;
};

class ButtonLooks : public ::testing::TestWithParam<LookCase> {};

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
