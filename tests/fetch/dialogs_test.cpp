// The number entry and the small dialogs of the main window: file number,
// range, memo, and the playback windows, without a camera.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "desktop/progress_bar.h"
#include "elapsed_time_display.h"
#include "fetch_strings.h"
#include "file_number_dialog.h"
#include "memo_dialog.h"
#include "number_entry.h"
#include "playback_window.h"
#include "qt_test_env.h"
#include "range_dialog.h"

namespace zq::fetch {
namespace {

// ReadNumber with range 1..12. The table gives: out-of-range numbers are clamped ("0" gives 1,
// "99" and "012" give 12), empty or "." gives 1, and text after the digits such as ".9" or "-" is
// dropped. Letters, a leading space and full-width digits are refused.
TEST(NumberRules, TextsAreReadClampedOrRefused) {
    const struct {
        const char* text;
        bool valid;
        int value;
    } cases[] = {
        {"7", true, 7},   {"0", true, 1},    {"99", true, 12},  {"", true, 1},     {"-4", true, 1},
        {"3.9", true, 3}, {"5-", true, 5},   {".", true, 1},    {"3a", false, 0},  {"a", false, 0},
        {" 4", false, 0}, {"１", false, 0},  {"012", true, 12},
    };
    for (const auto& c : cases) {
        int v = -100;
        EXPECT_EQ(ReadNumber(QString::fromUtf8(c.text), 1, 12, &v), c.valid) << c.text;
        // On refusal the output stays untouched, which the -100 sentinel shows.
        EXPECT_EQ(v, c.valid ? c.value : -100) << c.text;
    }
}

TEST(NumberRules, StepsWrapAtBothEnds) {
    const struct {
        const char* text;
        int step;
        int value;
    } cases[] = {{"12", 1, 1}, {"1", -1, 12}, {"5", 1, 6}, {"5", -1, 4}, {"40", -1, 1}, {"", -1, 12}, {"0", 1, 1}};
    for (const auto& c : cases) {
        int v = 0;
        ASSERT_TRUE(StepNumber(QString::fromLatin1(c.text), c.step, 1, 12, &v)) << c.text;
        EXPECT_EQ(v, c.value) << c.text << " " << c.step;
    }
    int v = 0;
    EXPECT_FALSE(StepNumber(QStringLiteral("x"), 1, 1, 12, &v));
}

// Types `text` into the entry's field of a 12-file memory and moves the
// focus away; the field's text afterwards.
QString TypeAndLeave(NumberEntry& entry, QLineEdit& elsewhere, const QString& text) {
    entry.field()->setFocus();
    // Selecting first makes the typed text replace the old text; Delete on the selection clears it
    // for the empty case.
    entry.field()->selectAll();
    if (text.isEmpty())
        QTest::keyClick(entry.field(), Qt::Key_Delete);
    else
        QTest::keyClicks(entry.field(), text);
    // Moving the focus away is what triggers the correction.
    elsewhere.setFocus();
    return entry.field()->text();
}

TEST(NumberEntry, LeavingTheFieldCorrectsTheText) {
    QWidget window;
    auto* entry = new NumberEntry(5, 1, 12, &window);
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    window.show();
    // The window must be active for the focus changes in TypeAndLeave to take effect.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(entry->field()->maxLength(), 3);
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"0", "1"}, {"99", "12"}, {"7", "7"}, {"3a", "7"}, {"", "1"}};
    for (const auto& c : cases) {
        EXPECT_EQ(TypeAndLeave(*entry, *other, QString::fromLatin1(c.typed)), QString::fromLatin1(c.shown)) << c.typed;
        EXPECT_EQ(entry->value(), QString::fromLatin1(c.shown).toInt()) << c.typed;
    }
}

TEST(NumberEntry, TheArrowsWrapAround) {
    NumberEntry entry(12, 1, 12);
    entry.show();
    // Up from 12 wraps to 1, and down from 1 wraps back to 12.
    entry.upButton()->click();
    EXPECT_EQ(entry.field()->text(), QStringLiteral("1"));
    entry.downButton()->click();
    EXPECT_EQ(entry.field()->text(), QStringLiteral("12"));
    entry.field()->setText(QStringLiteral("4b"));
    entry.upButton()->click();  // an invalid text gets the value back
    EXPECT_EQ(entry.value(), 12);
    EXPECT_EQ(entry.field()->text(), QStringLiteral("12"));
}

TEST(NumberEntry, TheFieldTakesAsManyDigitsAsTheLargestNumber) {
    // The maximum of 12 allows 3 characters and the maximum of 2500 allows 4.
    EXPECT_EQ(NumberEntry(1, 1, 12).field()->maxLength(), 3);
    EXPECT_EQ(NumberEntry(1, 1, 2500).field()->maxLength(), 4);
}

TEST(FileNumberDialog, StartsAtTheCurrentFileAndRefusesATextThatIsNoNumber) {
    FileNumberDialog d(4, 12);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Specification of file No."));
    d.show();
    EXPECT_EQ(d.entry()->field()->text(), QStringLiteral("4"));
    d.entry()->field()->setText(QStringLiteral("9x"));
    // "9x" is refused: the dialog stays open and the text goes back to 4. "30" is then clamped to
    // 12 and accepted.
    d.accept();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.entry()->field()->text(), QStringLiteral("4"));
    d.entry()->field()->setText(QStringLiteral("30"));
    d.accept();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.value(), 12);
}

TEST(FileNumberDialog, AMemoryOfOneOrNoFilesHasOnlyThatNumber) {
    // With a total of 0 or 1, any typed number or an empty field gives the total itself. Validate
    // is called directly to apply the correction without a focus change.
    for (int total : {0, 1}) {
        FileNumberDialog d(total, total);
        d.entry()->field()->setText(QStringLiteral("5"));
        d.accept();
        EXPECT_EQ(d.value(), total);
        d.entry()->field()->clear();
        d.entry()->Validate();
        EXPECT_EQ(d.value(), total);
    }
}

TEST(RangeDialog, AReversedRangeIsRefusedWithAMessage) {
    RangeDialog d(5, 12);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Select range"));
    d.show();
    d.to()->field()->setText(QStringLiteral("3"));
    zq::testing::MessageWatch watch;
    // From 5 to 3 is reversed, so one critical message appears and the dialog stays open.
    d.accept();
    EXPECT_TRUE(d.isVisible());
    ASSERT_EQ(watch.seen().size(), 1u);
    EXPECT_EQ(watch.seen()[0].text, QStringLiteral("Incorrect specification.\nSpecify a range like 2 - 8."));
    EXPECT_EQ(watch.seen()[0].caption, QStringLiteral("Copy from camera"));
    EXPECT_EQ(watch.seen()[0].icon, QMessageBox::Critical);

    d.from()->field()->setText(QStringLiteral("3"));
    d.to()->field()->setText(QStringLiteral("5"));
    d.accept();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.from()->value(), 3);
    EXPECT_EQ(d.to()->value(), 5);
    // The valid range closes the dialog without a second message.
    EXPECT_EQ(watch.seen().size(), 1u);
}

TEST(RangeDialog, AToFieldThatIsNoNumberTakesTheFromValue) {
    RangeDialog d(2, 12);
    d.show();
    d.from()->field()->setText(QStringLiteral("6"));
    d.to()->field()->setText(QStringLiteral("z"));
    // "z" in the to field is replaced by the from value 6, and the dialog stays open. "q" in the
    // from field is then restored to 6.
    d.accept();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.to()->field()->text(), QStringLiteral("6"));
    d.from()->field()->setText(QStringLiteral("q"));
    d.accept();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.from()->field()->text(), QStringLiteral("6"));
}

TEST(MemoDialog, AMemoLongerThanTwentyCharactersCannotBeTyped) {
    MemoDialog d(QStringLiteral("old"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Memo entry"));
    d.show();
    EXPECT_EQ(d.text(), QStringLiteral("old"));
    d.field()->selectAll();
    QTest::keyClicks(d.field(), QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
    // Only the first 20 of the 26 letters typed are kept.
    EXPECT_EQ(d.text(), QStringLiteral("abcdefghijklmnopqrst"));
}

TEST(ElapsedTime, SecondsShowAsHoursMinutesAndSeconds) {
    const struct {
        uint32_t seconds;
        const char* text;
    } cases[] = {{0, "00:00:00"}, {3725, "01:02:05"}, {59, "00:00:59"}, {360000 + 61, "00:01:01"}};
    for (const auto& c : cases) EXPECT_EQ(ElapsedTimeDisplay::TimeText(c.seconds), QString::fromLatin1(c.text));
}

TEST(ElapsedTime, TheTemplateIsCentredAndFitsTheDisplay) {
    for (QSize size : {QSize(220, 52), QSize(80, 60)}) {
        ElapsedTimeDisplay d;
        d.setFixedSize(size);
        const ElapsedTimeDisplay::Layout l = d.MakeLayout();
        const QRect r = d.contentsRect();
        const QFontMetrics m(l.font);
        const int cx = m.horizontalAdvance(Str(IDS_TIME_TEMPLATE));
        // The font is at most three quarters of the contents height, and the template fits the
        // width.
        EXPECT_LE(l.font.pixelSize(), 3 * r.height() / 4) << size.width();
        EXPECT_LE(cx, r.width()) << size.width();
        // x[0] centres the template horizontally; x[2] and x[5] lie at the advance of "44" and
        // "44:44" from it; y centres the line vertically.
        EXPECT_EQ(l.x[0], r.left() + (r.width() - cx) / 2);
        EXPECT_EQ(l.x[2], l.x[0] + m.horizontalAdvance(QStringLiteral("44")));
        EXPECT_EQ(l.x[5], l.x[0] + m.horizontalAdvance(QStringLiteral("44:44")));
        EXPECT_EQ(l.y, r.top() + (r.height() - m.height()) / 2);
    }
}

TEST(ElapsedTime, FiguresAreDrawnEmbossed) {
    ElapsedTimeDisplay d;
    d.setFixedSize(220, 52);
    // Each role gets a distinct colour, so the pixels of the Dark shadow and the ButtonText
    // figures can be counted separately.
    QPalette pal;
    pal.setColor(QPalette::Button, QColor(200, 200, 200));
    pal.setColor(QPalette::Dark, QColor(100, 0, 0));
    pal.setColor(QPalette::ButtonText, QColor(0, 0, 100));
    d.setPalette(pal);
    d.SetSeconds(3725);
    QImage shot(d.size(), QImage::Format_RGB32);
    d.render(&shot);
    int shadow = 0, text = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            shadow += shot.pixelColor(x, y) == QColor(100, 0, 0);
            text += shot.pixelColor(x, y) == QColor(0, 0, 100);
        }
    // More than 20 pixels of each colour shows that both the shadow and the figures were drawn.
    EXPECT_GT(shadow, 20);
    EXPECT_GT(text, 20);
}

TEST(PlaybackWindow, EachKindShowsItsDisplayAndReportsCancelOnce) {
    PlaybackWindow percent(PlaybackWindow::Shows::Percentage);
    EXPECT_EQ(percent.windowTitle(), QStringLiteral("Currently playback"));
    ASSERT_NE(percent.bar(), nullptr);
    EXPECT_EQ(percent.elapsed(), nullptr);
    percent.SetProgress(0x10000 + 47);  // the low 16 bits are the percentage
    // A low 16-bit value of 47 shows as 45 on the bar.
    EXPECT_EQ(percent.bar()->percent(), 45);

    PlaybackWindow time(PlaybackWindow::Shows::ElapsedTime);
    ASSERT_NE(time.elapsed(), nullptr);
    EXPECT_EQ(time.bar(), nullptr);
    bool label = false;
    // The elapsed-time kind has a "Lapsed time" label among its children and no bar.
    for (QLabel* l : time.findChildren<QLabel*>()) label |= l->text() == QStringLiteral("Lapsed time");
    EXPECT_TRUE(label);
    time.SetProgress(3725);
    EXPECT_EQ(time.elapsed()->text(), QStringLiteral("01:02:05"));

    QSignalSpy cancel(&time, &PlaybackWindow::cancelRequested);
    time.show();
    QTest::mouseClick(time.cancelButton(), Qt::LeftButton);
    QTest::keyClick(&time, Qt::Key_Escape);
    // Clicking Cancel and then pressing Escape emits cancelRequested only once, and the window
    // itself stays open.
    EXPECT_EQ(cancel.count(), 1);
    EXPECT_TRUE(time.isVisible());

    PlaybackWindow fixed(PlaybackWindow::Shows::Percentage);
    QSignalSpy none(&fixed, &PlaybackWindow::cancelRequested);
    // Turning cancelling off disables the button, and Escape then emits nothing.
    fixed.SetCancellable(false);
    fixed.show();
    EXPECT_FALSE(fixed.cancelButton()->isEnabled());
    QTest::keyClick(&fixed, Qt::Key_Escape);
    EXPECT_EQ(none.count(), 0);
}

}  // namespace
}  // namespace zq::fetch
