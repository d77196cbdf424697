// The thumbnail view and the small dialogs of the main window against
// camsim: thumbnails fetched once per visible cell, the memo written and
// refused, the file number and range, playback per camera type and its
// Cancel.
#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "camera_files.h"
#include "camsim_session.h"
#include "desktop/progress_bar.h"
#include "elapsed_time_display.h"
#include "file_number_dialog.h"
#include "harness.h"
#include "main_window.h"
#include "memo_dialog.h"
#include "number_entry.h"
#include "playback_window.h"
#include "qt_test_env.h"
#include "range_dialog.h"
#include "startup.h"
#include "thumbnail_dialog.h"
#include "thumbnail_grid.h"

namespace fs = std::filesystem;

namespace zq::fetch {
namespace {

// Each test writes camera files into camera_, opens the main window against camsim for one model,
// drives its buttons and dialogs and checks both the window's state and what camsim logged in its
// trace file. The trace is the only record of what the PC sent: ThumbnailTransfers counts
// thumbnail requests in it, and the ZM-50 test parses command frames from it. Tests wait with Idle
// or QTest::qWaitFor, and QTimer polls watch windows that open and close while those waits run the
// event loop. The playback tests run once per camera given in PlayCase.
class ViewsTest : public CamsimSessionTest {
protected:
    ViewsTest() : CamsimSessionTest("fetchviews") {}

    void SetUp() override {
        CamsimSessionTest::SetUp();
        // A skipped session has no camsim, so no trace directory is made.
        if (IsSkipped()) return;
        fs::create_directories(rt_.Scratch("trace"));
    }

    // camsim writes what it receives into trace_.
    MainWindow* Open(const std::string& model, std::vector<std::string> extra = {}) {
        // The trace arguments go first, ahead of any test-specific camsim options.
        extra.insert(extra.begin(), {"--trace-file", trace_});
        return CamsimSessionTest::Open(model, extra);
    }

    // Clicks a button of the main window; the dialog it opened, if any.
    template <typename Dialog>
    static Dialog* Press(MainWindow* w, int control) {
        // Check failures here are non-fatal, so callers test the returned pointer; a missing
        // button gives nullptr at once, while a disabled one is still clicked.
        auto* b = qobject_cast<QAbstractButton*>(w->Control(control));
        EXPECT_TRUE(b && b->isEnabled()) << control;
        if (!b) return nullptr;
        b->click();
        Dialog* d = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                // The last visible dialog of the type is taken, so a hidden one left from an
                // earlier opening is ignored.
                for (Dialog* c : w->findChildren<Dialog*>())
                    if (c->isVisible()) d = c;
                return d != nullptr;
            },
            5000);
        EXPECT_TRUE(shown) << control;
        return d;
    }

    // Thumbnail requests the camera has received so far.
    int ThumbnailTransfers() const {
        // The whole log is read each time, so counts are cumulative and tests compare them with a
        // count taken earlier.
        const std::string log = harness::ReadFile(trace_);
        // A thumbnail request is a PC-to-camera frame with command A4, whatever the word after
        // "frame".
        static const std::regex request("PC->CAM frame \\w+ cmd A4 ");
        return static_cast<int>(std::distance(std::sregex_iterator(log.begin(), log.end(), request),
                                              std::sregex_iterator()));
    }

    // Every visible entry that can have a thumbnail has one.
    static bool VisibleThumbnailsIn(const PictureTable& table, int count) {
        // count is capped by the table size; kind 3 entries never get a thumbnail and are skipped.
        for (int n = 1; n <= count && n <= table.size(); ++n)
            if (table.Entry(n).kind != 3 && table.Entry(n).thumbnail.isNull()) return false;
        return true;
    }

    // Built from rt_ when the fixture is constructed; SetUp creates its directory.
    std::string trace_ = rt_.Scratch("trace") + "/camsim.log";
};

// n JPG files with a WAV at the 1-based position soundAt, which must lie in 1..n; Kinds(20, 2)
// gives JPG, WAV and 18 more JPGs.
std::vector<std::string> Kinds(int n, int soundAt) {
    std::vector<std::string> kinds(n, "JPG");
    kinds[soundAt - 1] = "WAV";
    return kinds;
}

TEST_F(ViewsTest, EachVisibleThumbnailCostsOneTransferAndReopeningNone) {
    fetchtest::WriteCameraFiles(7, Kinds(20, 2), camera_);
    MainWindow* w = Open("ZM-70");
    ASSERT_NE(w, nullptr);
    qobject_cast<QCheckBox*>(w->Control(IDC_THUMBNAIL))->click();  // file 1's thumbnail, for the pane
    ASSERT_TRUE(Idle(w));
    const int before = ThumbnailTransfers();
    // File 1's request is already in the log; later counts are taken relative to this one.
    ASSERT_GE(before, 1);

    // Closed at once, while the thumbnails are on their way.
    auto* first = Press<ThumbnailDialog>(w, IDC_SELECT_RANGE);
    ASSERT_NE(first, nullptr);
    first->cancelButton()->click();
    // The window must come back to idle even though thumbnail requests were outstanding at the
    // cancel.
    ASSERT_TRUE(Idle(w));

    auto* d = Press<ThumbnailDialog>(w, IDC_SELECT_RANGE);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->thumbnailBox()->isChecked());
    const int visible = d->grid()->rows() * d->grid()->columns();
    // Waits until every cell of the first page holds its thumbnail or is a kind 3 entry.
    ASSERT_TRUE(QTest::qWaitFor([&] { return VisibleThumbnailsIn(w->table(), visible); }, kWaitMs));
    // The pause lets any late request reach the log; since before was taken ahead of the cancelled
    // opening, the expected count also rules out thumbnails fetched then being fetched again.
    QTest::qWait(200);
    // Files 2..visible less the sound: file 1 came with the main window.
    EXPECT_EQ(ThumbnailTransfers() - before, visible - 2);
    EXPECT_EQ(w->table().Entry(2).kind, 3);
    EXPECT_TRUE(w->table().Entry(2).thumbnail.isNull());
    EXPECT_TRUE(w->table().Entry(visible + 1).thumbnail.isNull());  // below the page: not fetched
    d->okButton()->click();
    ASSERT_TRUE(Idle(w));

    // Every visible thumbnail is now in the table, so a third opening must send no request at all.
    const int after = ThumbnailTransfers();
    d = Press<ThumbnailDialog>(w, IDC_SELECT_RANGE);
    ASSERT_NE(d, nullptr);
    // Half a second gives any request time to reach the trace before the count is taken.
    QTest::qWait(500);
    d->okButton()->click();
    ASSERT_TRUE(Idle(w));
    EXPECT_EQ(ThumbnailTransfers(), after);
}

// The ZM-50 plays a file as soon as it is made current unless its preplay
// mode is off: off before the view's thumbnails, on again after them.
TEST_F(ViewsTest, TheZm50sPreplayIsOffWhileTheViewFetches) {
    // Files 2 and 3 need thumbnails from the view; file 1's comes with the checkbox.
    fetchtest::WriteCameraFiles(5, {"JPG", "TIF", "JPG"}, camera_);
    MainWindow* w = Open("ZM-50");
    ASSERT_NE(w, nullptr);
    qobject_cast<QCheckBox*>(w->Control(IDC_THUMBNAIL))->click();
    ASSERT_TRUE(Idle(w));
    // Only the log written after this offset is parsed, leaving out the frames sent while the
    // window opened.
    const size_t start = harness::ReadFile(trace_).size();
    auto* d = Press<ThumbnailDialog>(w, IDC_SELECT_RANGE);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return VisibleThumbnailsIn(w->table(), 3); }, kWaitMs));
    QTest::qWait(300);
    d->okButton()->click();
    ASSERT_TRUE(Idle(w));
    const std::string log = harness::ReadFile(trace_).substr(start);
    std::vector<std::string> order;
    // Matches A4 frames and 50 frames; group 2 only matches a 50 frame ending in ": 17 00" or ":
    // 17 01", so any other 50 frame is skipped.
    static const std::regex event("PC->CAM frame \\w+ cmd (A4|50) [^\\n]*?(: 17 0[01])?\\n");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), event); it != std::sregex_iterator(); ++it) {
        if ((*it)[1] == "A4")
            order.push_back("thumbnail");
        else if ((*it)[2].matched)
            order.push_back((*it)[2].str().back() == '0' ? "preplay off" : "preplay on");
    }
    // Exactly one off before the two thumbnail requests and one on after them; the first 4000
    // characters of the log are printed on failure.
    EXPECT_EQ(order, (std::vector<std::string>{"preplay off", "thumbnail", "thumbnail", "preplay on"}))
        << log.substr(0, 4000);
}

TEST_F(ViewsTest, ScrollingWhileThumbnailsArriveFetchesTheNewPageOnce) {
    // 40 files whose only WAV is file 40.
    fetchtest::WriteCameraFiles(7, Kinds(40, 40), camera_);
    MainWindow* w = Open("ZM-70");
    ASSERT_NE(w, nullptr);
    qobject_cast<QCheckBox*>(w->Control(IDC_THUMBNAIL))->click();
    ASSERT_TRUE(Idle(w));
    const int before = ThumbnailTransfers();
    auto* d = Press<ThumbnailDialog>(w, IDC_SELECT_RANGE);
    ASSERT_NE(d, nullptr);
    // 50 ms in, the first page's requests are still outstanding when the grid pages down.
    QTest::qWait(50);
    d->grid()->Scroll(ThumbnailGrid::ScrollRequest::PageDown);
    // firstIndex() counts from 0, Entry() from 1; e.g. a first index of 12 on a 3 by 4 grid covers
    // entries 13 to 24.
    const int from = d->grid()->firstIndex() + 1;
    const int to = from + d->grid()->rows() * d->grid()->columns() - 1;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int n = from; n <= to; ++n)
                if (w->table().Entry(n).thumbnail.isNull()) return false;
            return true;
        },
        kWaitMs));
    QTest::qWait(300);
    int fetched = 0;
    // File 1's thumbnail came before before was taken, so counting starts at 2; equal counts mean
    // no entry was requested twice and no request went to an entry left without a thumbnail.
    for (int n = 2; n <= w->table().size(); ++n) fetched += !w->table().Entry(n).thumbnail.isNull();
    EXPECT_EQ(ThumbnailTransfers() - before, fetched);  // none twice
    d->okButton()->click();
    ASSERT_TRUE(Idle(w));
}

TEST_F(ViewsTest, TheFileNumberDialogMovesTheCamera) {
    fetchtest::WriteCameraFiles(7, Kinds(6, 6), camera_);
    MainWindow* w = Open("ZM-70");
    ASSERT_NE(w, nullptr);
    auto* d = Press<FileNumberDialog>(w, IDC_FILE_NUMBER);
    ASSERT_NE(d, nullptr);
    // The number is typed into the entry's field and the dialog accepted directly, without a click
    // on OK.
    d->entry()->field()->setText(QStringLiteral("4"));
    d->accept();
    ASSERT_TRUE(Idle(w));
    EXPECT_EQ(w->current(), 4);
    // The position label reads current/total.
    EXPECT_EQ(qobject_cast<QLabel*>(w->Control(IDC_POSITION))->text(), QStringLiteral("4/6"));
}

TEST_F(ViewsTest, ARangeSelectsItsFilesAndKeepsTheOthers) {
    fetchtest::WriteCameraFiles(3, {"JPG", "JPG", "JPG", "JPG", "JPG", "JPG"}, camera_);
    // On the ZM-1 with variant 0 the control that opens the thumbnail view on the ZM-70 opens the
    // range dialog.
    MainWindow* w = Open("ZM-1", {"--variant", "0"});
    ASSERT_NE(w, nullptr);
    // File 1 is selected beforehand so the check shows the range adds to a selection rather than
    // replacing it.
    w->SetSelected(1, true);
    auto* d = Press<RangeDialog>(w, IDC_SELECT_RANGE);
    ASSERT_NE(d, nullptr);
    d->from()->field()->setText(QStringLiteral("3"));
    d->to()->field()->setText(QStringLiteral("5"));
    d->accept();
    ASSERT_TRUE(Idle(w));
    // Files 3 to 5 inclusive join file 1, and the count label shows the four.
    EXPECT_EQ(w->table().SelectedNumbers(), (std::vector<uint16_t>{1, 3, 4, 5}));
    EXPECT_EQ(qobject_cast<QLabel*>(w->Control(IDC_COUNT))->text(), QStringLiteral("4"));
}

TEST_F(ViewsTest, TheMemoIsWrittenOrTheCamerasMemoShownWithAMessage) {
    fetchtest::WriteCameraFiles(7, Kinds(2, 2), camera_);
    // Open passes a --fail option to camsim; the checks below expect the first memo write to be
    // refused and the second to succeed.
    MainWindow* w = Open("ZM-70", {"--fail", "0x94:0x07:0:1"});
    ASSERT_NE(w, nullptr);
    auto* memo = qobject_cast<QLabel*>(w->Control(IDC_MEMO_TEXT));
    const QString before = memo->text();
    {
        testing::MessageWatch watch;
        auto* d = Press<MemoDialog>(w, IDC_MEMO);
        ASSERT_NE(d, nullptr);
        d->field()->setText(QStringLiteral("refused"));
        d->accept();
        ASSERT_TRUE(Idle(w));
        ASSERT_EQ(watch.seen().size(), 1u);
        EXPECT_EQ(watch.seen()[0].text, QStringLiteral("Failed memo setting."));
        EXPECT_EQ(watch.seen()[0].icon, QMessageBox::Critical);
        EXPECT_EQ(memo->text(), before);  // read back from the camera
    }
    testing::MessageWatch watch;
    auto* d = Press<MemoDialog>(w, IDC_MEMO);
    ASSERT_NE(d, nullptr);
    d->field()->setText(QStringLiteral("Harbour at dawn"));
    d->accept();
    ASSERT_TRUE(Idle(w));
    // A successful write shows no message and puts the new text in the label straight away.
    EXPECT_TRUE(watch.seen().empty());
    EXPECT_EQ(memo->text(), QStringLiteral("Harbour at dawn"));
    w->Refresh();  // what the camera now holds
    ASSERT_TRUE(Idle(w));
    EXPECT_EQ(memo->text(), QStringLiteral("Harbour at dawn"));
}

// name becomes the test name suffix; shows is the display the playback window is expected to use
// for the model.
struct PlayCase {
    const char* name;
    const char* model;
    PlaybackWindow::Shows shows;
};

class Playback : public ViewsTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(Playback, TheWindowFollowsTheCameraTypeAndClosesAtTheEnd) {
    const PlayCase& c = GetParam();
    // One WAV file in the model's own family.
    fetchtest::WriteCameraFiles(fetchtest::ModelNamed(c.model).family, {"WAV"}, camera_);
    // camsim plays for 2.5 s, long enough for many 20 ms polls.
    MainWindow* w = Open(c.model, {"--play-ms", "2500"});
    ASSERT_NE(w, nullptr);
    testing::MessageWatch watch;
    bool seen = false;
    PlaybackWindow::Shows shows{};
    QString elapsed;
    int percent = 0;
    QTimer poll;
    // Idle runs the event loop, so this timer fires while playback is under way and records what
    // the visible window shows; percent keeps the highest value seen.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (PlaybackWindow* p : w->findChildren<PlaybackWindow*>()) {
            if (!p->isVisible()) continue;
            seen = true;
            shows = p->shows();
            if (p->elapsed()) elapsed = p->elapsed()->text();
            if (p->bar()) percent = std::max(percent, p->bar()->percent());
        }
    });
    poll.start(20);
    qobject_cast<QAbstractButton*>(w->Control(IDC_PLAYBACK))->click();
    ASSERT_TRUE(Idle(w));
    poll.stop();
    EXPECT_TRUE(seen);
    EXPECT_EQ(shows, c.shows);
    // An elapsed-time window must have moved past zero, a percentage window must have shown some
    // progress.
    if (c.shows == PlaybackWindow::Shows::ElapsedTime)
        EXPECT_NE(elapsed, QStringLiteral("00:00:00"));
    else
        EXPECT_GT(percent, 0);
    EXPECT_TRUE(watch.seen().empty());
    // Once idle, no playback window is left visible.
    for (PlaybackWindow* p : w->findChildren<PlaybackWindow*>()) EXPECT_FALSE(p->isVisible());
}

TEST_P(Playback, CancelStopsTheCameraWithoutAMessage) {
    const PlayCase& c = GetParam();
    fetchtest::WriteCameraFiles(fetchtest::ModelNamed(c.model).family, {"WAV"}, camera_);
    // The ZM-2 reports a tenth of the playback at a time, so Cancel is
    // heard within 3 s; the ZM-70 is asked every second.
    MainWindow* w = Open(c.model, {"--play-ms", "30000"});
    ASSERT_NE(w, nullptr);
    testing::MessageWatch watch;
    QTimer poll;
    bool cancelled = false;
    // Clicks Cancel once per window: cancelled() is true after the first click, so later polls
    // skip that window.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (PlaybackWindow* p : w->findChildren<PlaybackWindow*>())
            if (p->isVisible() && !p->cancelled()) {
                p->cancelButton()->click();
                cancelled = true;
            }
    });
    poll.start(50);
    qobject_cast<QAbstractButton*>(w->Control(IDC_PLAYBACK))->click();
    ASSERT_TRUE(Idle(w));
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(watch.seen().empty());
    // camsim's trace records that the PC stopped the playback.
    EXPECT_NE(harness::ReadFile(trace_).find("playback stopped by the PC"), std::string::npos);
}

// A ZM-2 that cannot stop its playback: the window without Cancel; one
// that reports no percentage either: no window at all. Neither is an error.
TEST_F(ViewsTest, APlaybackTheCameraCannotStopHasNoCancel) {
    const struct {
        std::vector<std::string> args;
        bool window;
    } cases[] = {{{"--play-not-cancellable"}, true}, {{"--play-not-cancellable", "--play-no-percent"}, false}};
    for (const auto& c : cases) {
        fetchtest::WriteCameraFiles(4, {"WAV"}, camera_);
        std::vector<std::string> args = {"--play-ms", "1500"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        MainWindow* w = Open("ZM-2", args);
        ASSERT_NE(w, nullptr);
        testing::MessageWatch watch;
        bool seen = false, cancellable = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (PlaybackWindow* p : w->findChildren<PlaybackWindow*>())
                if (p->isVisible()) {
                    seen = true;
                    // Records whether Cancel was enabled at any poll during playback.
                    cancellable |= p->cancelButton()->isEnabled();
                }
        });
        poll.start(20);
        qobject_cast<QAbstractButton*>(w->Control(IDC_PLAYBACK))->click();
        ASSERT_TRUE(Idle(w));
        // The argument count tells the two cases apart in a failure message.
        EXPECT_EQ(seen, c.window) << c.args.size();
        EXPECT_FALSE(cancellable);
        EXPECT_TRUE(watch.seen().empty());
        // The session and camsim are torn down so the next case opens a fresh camera with its own
        // options.
        session_.reset();
        camsim_.Stop();
    }
}

TEST_F(ViewsTest, AFailedPlaybackIsReported) {
    fetchtest::WriteCameraFiles(4, {"WAV"}, camera_);
    // Open passes a --fail option to camsim; the test expects the playback to end with exactly one
    // message.
    MainWindow* w = Open("ZM-2", {"--fail", "0x70:0x07"});
    ASSERT_NE(w, nullptr);
    testing::MessageWatch watch;
    qobject_cast<QAbstractButton*>(w->Control(IDC_PLAYBACK))->click();
    ASSERT_TRUE(Idle(w));
    ASSERT_EQ(watch.seen().size(), 1u);
    EXPECT_EQ(watch.seen()[0].text, QStringLiteral("Failed to playback file."));
}

// The lambda names each instance after PlayCase::name, so the cases appear as Zm2 and Zm70.
INSTANTIATE_TEST_SUITE_P(Cameras, Playback,
                         ::testing::Values(PlayCase{"Zm2", "ZM-2", PlaybackWindow::Shows::Percentage},
                                           PlayCase{"Zm70", "ZM-70", PlaybackWindow::Shows::ElapsedTime}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace zq::fetch
