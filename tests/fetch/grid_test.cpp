// The thumbnail view on a 4-column grid without a camera: its layout and
// scrolling arithmetic, selection with the mouse and the keyboard, Cancel,
// and what it asks for. A fake fetcher answers the requests from a table of
// file kinds, as the camera thread does.
#include <QCheckBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "picture_table.h"
#include "qt_test_env.h"
#include "thumbnail_dialog.h"
#include "thumbnail_grid.h"

namespace zq::fetch {
namespace {

// A solid 160×120 image whose red channel is seed × 20 mod 256, so files differ by color; seed 3
// gives (60, 200, 40).
QImage Thumb(int seed) {
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(QColor(seed * 20 % 256, 200, 40));
    return image;
}

class GridTest : public ::testing::Test {
protected:
    // kinds[i] is the camera's kind of file i + 1 (3 a sound).
    // `selected`: entries (from 0) selected before the dialog opens.
    void Open(std::vector<uint16_t> kinds, bool showThumbnails = true, const std::vector<int>& selected = {}) {
        // Resets the recorded kinds and requests, rebuilds the table with one entry per kind, and
        // selects the given entries (shifted by one to file numbers). Every request the dialog
        // sends is recorded. The assertions pin the 4 × 3 grid that the other tests' numbers rely
        // on.
        kinds_ = std::move(kinds);
        requests_.clear();
        table_.Rebuild(static_cast<int>(kinds_.size()));
        for (int e : selected) table_.SetSelected(e + 1, true);
        dialog_ = std::make_unique<ThumbnailDialog>(&table_, 8, showThumbnails, QStringLiteral(":/pixfetch/"));
        QObject::connect(dialog_.get(), &ThumbnailDialog::cellsWanted,
                         [this](const CellRequest& r) { requests_.push_back(r); });
        dialog_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
        ASSERT_EQ(grid()->columns(), 4);
        ASSERT_EQ(grid()->rows(), 3);
    }

    ThumbnailGrid* grid() const { return dialog_->grid(); }

    // Answers every request so far as the camera thread would; returns the
    // thumbnails fetched.
    std::vector<int> AnswerAll() {
        std::vector<int> fetched;
        QTest::qWait(20);
        while (!requests_.empty()) {
            const CellRequest r = requests_.front();
            requests_.erase(requests_.begin());
            for (const auto& c : r.cells) {
                CellAnswer a;
                a.generation = r.generation;
                a.fileNumber = c.fileNumber;
                a.kind = c.kind != 0 ? c.kind : kinds_[c.fileNumber - 1];
                if (r.showThumbnails && a.kind != 3 && !c.hasThumbnail) {
                    a.thumbnail = Thumb(c.fileNumber);
                    fetched.push_back(c.fileNumber);
                }
                table_.SetKind(a.fileNumber, a.kind);
                if (!a.thumbnail.isNull()) table_.SetThumbnail(a.fileNumber, a.thumbnail);
                dialog_->CellAnswered(a);
            }
            QTest::qWait(20);
        }
        return fetched;
    }

    // Entries are counted from the start of the table and cells from the top-left visible cell, so
    // the first visible index is subtracted before taking the cell's center.
    void Click(int entry, Qt::KeyboardModifiers m = Qt::NoModifier) {
        const QPoint at = grid()->CellRect(entry - grid()->firstIndex()).center();
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, m, at);
    }

    // The table's numbers start at 1; tests name entries from 0.
    std::vector<int> Selected() const {
        std::vector<int> s;
        for (uint16_t n : table_.SelectedNumbers()) s.push_back(n - 1);
        return s;
    }

    PictureTable table_;
    std::vector<uint16_t> kinds_;
    std::unique_ptr<ThumbnailDialog> dialog_;
    std::vector<CellRequest> requests_;
};

std::vector<uint16_t> Pictures(int n) { return std::vector<uint16_t>(n, 1); }

TEST_F(GridTest, CellsFollowTheClientSize) {
    Open(Pictures(30));
    // Cells are 106 × 102; the width left over after whole cells is shared among the 4 columns.
    // Example: a viewport 432 wide leaves 432 mod 106 = 8, so the gap is 2.
    EXPECT_EQ(grid()->gapX(), (grid()->viewport()->width() % 106) / 4);
    EXPECT_EQ(grid()->rowHeight(), 102 + grid()->gapY());
    const QRect cell = grid()->CellRect(5);  // row 1, column 1
    // Cell 5 is row 1, column 1 in a 4-column grid, so it starts one column plus one gap to the
    // right and one row height down.
    EXPECT_EQ(cell, QRect(106 + grid()->gapX(), grid()->rowHeight(), 106, 102));
    EXPECT_EQ(grid()->PictureFrameRect(5), QRect(QPoint(cell.left() + 3, cell.top() + 3),
                                                 QPoint(cell.left() + 102, cell.top() + 78)));
    EXPECT_EQ(grid()->CaptionRect(5), QRect(QPoint(cell.left() + 9, cell.top() + 81),
                                            QPoint(cell.left() + 96, cell.top() + 98)));
    EXPECT_EQ(grid()->PictureRect(5), QRect(cell.left() + 13, cell.top() + 11, 80, 60));
}

TEST_F(GridTest, ScrollArithmeticForOneAndSeveralRows) {
    struct Case {
        int entries;
        int rowsOfClient;
        bool canScroll;
        int maxFirstIndex;
    };
    // 4 columns; R = rows the entries need.
    const Case cases[] = {
        {8, 3, false, 0},   // fits in rows - 1
        {9, 3, true, 4},    // R 3: 4 * (3 - 3 + 1)
        {200, 3, true, 192},
        {9, 1, true, 8},    // one row: 4 * (R - 1)
        {3, 1, true, 0},    // one row always scrolls
    };
    for (const Case& c : cases) {
        table_.Rebuild(c.entries);
        ThumbnailGrid grid(&table_, 8, false, QStringLiteral(":/pixfetch/"));
        // The width is 4 cells plus 8 spare pixels, so exactly 4 columns fit; the height is the
        // requested number of rows plus 6 pixels.
        grid.SetClientSize(QSize(4 * 106 + 8, c.rowsOfClient * 102 + 6));
        grid.show();
        SCOPED_TRACE(::testing::Message() << c.entries << " entries, " << c.rowsOfClient << " rows");
        ASSERT_EQ(grid.columns(), 4);
        ASSERT_EQ(grid.rows(), c.rowsOfClient);
        EXPECT_EQ(grid.canScroll(), c.canScroll);
        EXPECT_EQ(grid.maxFirstIndex(), c.maxFirstIndex);
        EXPECT_EQ(grid.verticalScrollBar()->isEnabled(), c.canScroll);
        const int h = grid.viewport()->height(), rh = grid.rowHeight();
        const int needed = (c.entries + 3) / 4;
        // 100 when the grid cannot scroll. Otherwise the needed rows times the row height, plus h
        // − rh for a one-row client or h mod rh for a taller one. Example: 200 entries in 3 rows
        // need 50 rows, so 50 × rh + h mod rh.
        EXPECT_EQ(grid.scrollRange(), !c.canScroll ? 100 : needed * rh + (c.rowsOfClient < 2 ? h - rh : h % rh));
        if (!c.canScroll) continue;

        using R = ThumbnailGrid::ScrollRequest;
        grid.Scroll(R::LineDown);
        EXPECT_EQ(grid.firstIndex(), c.maxFirstIndex > 4 ? 4 : 0);
        EXPECT_EQ(grid.scrollPosition(), rh * grid.firstRow());
        // The last first row: maxFirstIndex / 4 − 1, and at least 0. For 200 entries that is 192 /
        // 4 − 1 = 47.
        const int bottom = std::max(0, c.maxFirstIndex / 4 - 1);
        grid.Scroll(R::Bottom);
        EXPECT_EQ(grid.firstRow(), bottom);
        grid.Scroll(R::LineDown);  // nothing beyond the bottom
        EXPECT_EQ(grid.firstRow(), bottom);
        grid.Scroll(R::Top);
        EXPECT_EQ(grid.firstIndex(), 0);
        grid.Scroll(R::LineUp);
        EXPECT_EQ(grid.firstIndex(), 0);
        grid.Scroll(R::PageDown);
        // A page is one row less than the client holds, and one row when only one fits. PageDown
        // lands on that row unless 4 × rows is not below maxFirstIndex, in which case it goes to
        // the bottom. For 200 entries in 3 rows, 12 < 192 gives row 2.
        const int page = c.rowsOfClient > 1 ? c.rowsOfClient - 1 : 1;
        EXPECT_EQ(grid.firstRow(), 4 * c.rowsOfClient < c.maxFirstIndex ? page : bottom);
        grid.Scroll(R::PageUp);
        EXPECT_EQ(grid.firstRow(), 0);
        // The thumb positions below need at least three first rows to choose from.
        if (bottom < 2) continue;
        // Half a row is the boundary: 1.5 rows minus 2 pixels rounds down to row 1, and 1.5 rows
        // rounds up to row 2, whose first entry is 8.
        grid.Scroll(R::ThumbPosition, rh + rh / 2 - 2);  // rounds to the nearer row
        EXPECT_EQ(grid.firstRow(), 1);
        grid.Scroll(R::ThumbPosition, rh + rh / 2);
        EXPECT_EQ(grid.firstRow(), 2);
        EXPECT_EQ(grid.firstIndex(), 8);
        EXPECT_EQ(grid.verticalScrollBar()->value(), grid.scrollPosition());
    }
}

TEST_F(GridTest, TheWheelScrollsOneRowEachWay) {
    Open(Pictures(40));
    // One notch down (−120) scrolls one row, 4 entries; one notch up scrolls back.
    QWheelEvent down(QPointF(10, 10), grid()->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(grid()->viewport(), &down);
    EXPECT_EQ(grid()->firstIndex(), 4);
    QWheelEvent up(QPointF(10, 10), grid()->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(grid()->viewport(), &up);
    EXPECT_EQ(grid()->firstIndex(), 0);
}

TEST_F(GridTest, ClickSelectsOneAndAClickInAGroupLeavesItAloneOnRelease) {
    Open(Pictures(12));
    Click(2);
    EXPECT_EQ(Selected(), (std::vector<int>{2}));
    EXPECT_EQ(grid()->anchor(), 2);
    Click(5, Qt::ControlModifier);
    Click(7, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (std::vector<int>{2, 5, 7}));
    // The press on a selected entry keeps the group; the release leaves it alone.
    const QPoint at = grid()->CellRect(5).center();
    // Pressing on an entry that is already selected keeps the group; only the release narrows the
    // selection to that entry.
    QTest::mousePress(grid()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(Selected(), (std::vector<int>{2, 5, 7}));
    QTest::mouseRelease(grid()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(Selected(), (std::vector<int>{5}));
    EXPECT_EQ(table_.SelectedCount(), 1);
}

TEST_F(GridTest, CtrlClickTogglesOneCellOnly) {
    Open(Pictures(12));
    Click(1);
    Click(4, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (std::vector<int>{1, 4}));
    EXPECT_EQ(grid()->caret(), 4);
    EXPECT_EQ(grid()->anchor(), 4);
    // A Ctrl-click on a selected entry removes just that one; anchor and caret both move to the
    // clicked entry.
    Click(1, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (std::vector<int>{4}));
    EXPECT_EQ(grid()->anchor(), grid()->caret());
}

TEST_F(GridTest, ShiftClickExtendsFromTheNearestSelectedEntry) {
    struct Case {
        std::vector<int> before;
        int clicked;
        std::vector<int> after;
        int anchor;
    };
    const Case cases[] = {
        {{2, 9}, 6, {2, 3, 4, 5, 6}, 2},  // the nearest before wins over one after
        {{9}, 6, {6, 7, 8, 9}, 9},        // none before: the nearest after
        {{4}, 4, {4}, 4},
        {{}, 6, {}, -1},                  // nothing selected: nothing happens
    };
    for (const Case& c : cases) {
        // Each case opens a new dialog over a rebuilt table with the case's selection.
        Open(Pictures(12), true, c.before);
        Click(c.clicked, Qt::ShiftModifier);
        EXPECT_EQ(Selected(), c.after) << c.clicked;
        EXPECT_EQ(grid()->anchor(), c.anchor) << c.clicked;
    }
}

TEST_F(GridTest, APressBesideTheEntriesClearsTheSelection) {
    Open(Pictures(6));
    Click(0);
    Click(4, Qt::ControlModifier);
    // With 6 entries, cell 9 lies in the grid but holds no entry; pressing it clears the
    // selection, and anchor and caret become −1.
    Click(9);  // a cell without entry
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(grid()->anchor(), -1);
    EXPECT_EQ(grid()->caret(), -1);
}

TEST_F(GridTest, TheFirstArrowKeySelectsEntryZeroWithoutMoving) {
    Open(Pictures(12));
    // With no caret yet, the first arrow key only selects entry 0; the second one moves.
    QTest::keyClick(grid(), Qt::Key_Right);
    EXPECT_EQ(Selected(), (std::vector<int>{0}));
    EXPECT_EQ(grid()->caret(), 0);
    QTest::keyClick(grid(), Qt::Key_Right);
    EXPECT_EQ(Selected(), (std::vector<int>{1}));
}

TEST_F(GridTest, ShiftDownFromTheFirstCellSelectsFiveEntries) {
    Open(Pictures(12));
    Click(0);
    // Down moves the caret one row, 4 entries; with Shift, the range from the anchor at 0 to 4 is
    // selected.
    QTest::keyClick(grid(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(grid()->anchor(), 0);
    EXPECT_EQ(grid()->caret(), 4);
}

TEST_F(GridTest, KeysMoveTheCaretAndScrollWhateverHasTheFocus) {
    Open(Pictures(50));  // 13 rows of 4, 3 visible
    // Keys sent to the OK button and to the thumbnail box still reach the grid.
    dialog_->okButton()->setFocus();
    QTest::keyClick(dialog_->okButton(), Qt::Key_Down);  // selects entry 0
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers m;
        int caret;
        int firstIndex;
        std::vector<int> selected;
    };
    // Moving into the last visible row scrolls one row. PageDown moves two rows (one less than the
    // 3 visible) and scrolls to match. End shows the last three rows, starting at 40. Shift+PageUp
    // keeps the anchor at 49 and selects 41 to 49.
    const Step steps[] = {
        {Qt::Key_Down, Qt::NoModifier, 4, 0, {4}},
        {Qt::Key_Down, Qt::NoModifier, 8, 4, {8}},  // into the last full row: one row down
        {Qt::Key_Left, Qt::ShiftModifier, 7, 4, {7, 8}},
        {Qt::Key_PageDown, Qt::NoModifier, 15, 12, {15}},
        {Qt::Key_End, Qt::NoModifier, 49, 40, {49}},
        {Qt::Key_PageUp, Qt::ShiftModifier, 41, 32, {41, 42, 43, 44, 45, 46, 47, 48, 49}},
        {Qt::Key_Home, Qt::NoModifier, 0, 0, {0}},
        {Qt::Key_Up, Qt::NoModifier, 0, 0, {0}},
    };
    for (const Step& s : steps) {
        QTest::keyClick(dialog_->thumbnailBox(), s.key, s.m);
        EXPECT_EQ(grid()->caret(), s.caret) << s.key;
        EXPECT_EQ(grid()->firstIndex(), s.firstIndex) << s.key;
        EXPECT_EQ(Selected(), s.selected) << s.key;
    }
}

TEST_F(GridTest, CancelRestoresSelectionsAndKeepsWhatWasFetched) {
    // File 2 is a sound. Entry 5 is selected before opening, and that selection is what Cancel
    // must bring back.
    Open({1, 3, 1, 1, 1, 1}, true, {5});
    AnswerAll();
    Click(1);
    Click(2, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (std::vector<int>{1, 2}));
    dialog_->cancelButton()->click();
    EXPECT_EQ(Selected(), (std::vector<int>{5}));
    EXPECT_EQ(table_.SelectedCount(), 1);
    // Cancel restores only the selections; kinds and thumbnails learned while the dialog was open
    // stay in the table.
    EXPECT_EQ(table_.Entry(2).kind, 3);
    EXPECT_FALSE(table_.Entry(1).thumbnail.isNull());
}

TEST_F(GridTest, OkKeepsTheSelections) {
    Open(Pictures(6));
    Click(3);
    dialog_->okButton()->click();
    EXPECT_EQ(Selected(), (std::vector<int>{3}));
}

TEST_F(GridTest, AsksForTheVisibleCellsOnceInOrderAndNeverASoundsThumbnail) {
    std::vector<uint16_t> kinds = Pictures(40);
    // Files 2 and 7 are sounds.
    kinds[1] = 3;
    kinds[6] = 3;
    Open(kinds);
    QTest::qWait(20);
    ASSERT_EQ(requests_.size(), 1u);
    std::vector<int> asked;
    for (const auto& c : requests_[0].cells) asked.push_back(c.fileNumber);
    std::vector<int> visible;
    for (int n = 1; n <= 12; ++n) visible.push_back(n);
    EXPECT_EQ(asked, visible);
    std::vector<int> fetched = AnswerAll();
    // All twelve visible cells are asked for, but the two sounds get no thumbnail.
    EXPECT_EQ(fetched, (std::vector<int>{1, 3, 4, 5, 6, 8, 9, 10, 11, 12}));
    EXPECT_TRUE(requests_.empty());

    grid()->Scroll(ThumbnailGrid::ScrollRequest::LineDown);
    fetched = AnswerAll();
    // After scrolling one row, only row 13 to 16 is new. Scrolling back fetches nothing, because
    // those cells already have what they need.
    EXPECT_EQ(fetched, (std::vector<int>{13, 14, 15, 16}));  // only the new row
    grid()->Scroll(ThumbnailGrid::ScrollRequest::LineUp);
    EXPECT_TRUE(AnswerAll().empty());
}

TEST_F(GridTest, CellsDroppedByAnEarlierRequestAreAskedForAgain) {
    Open(Pictures(40));
    QTest::qWait(20);
    ASSERT_EQ(requests_.size(), 1u);
    // The first request is held unanswered while the view scrolls, so cells 5 to 12 are still
    // pending.
    const CellRequest first = requests_[0];
    requests_.clear();
    grid()->Scroll(ThumbnailGrid::ScrollRequest::LineDown);
    QTest::qWait(20);
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].cells.front().fileNumber, 13);  // cells 5-12 are still on their way
    // Answering the held cells as skipped makes the grid ask again for those still visible (5 to
    // 12), while 1 to 4 are now out of view.
    for (const auto& c : first.cells) {
        CellAnswer a;
        a.generation = first.generation;
        a.fileNumber = c.fileNumber;
        a.skipped = true;
        dialog_->CellAnswered(a);
    }
    std::vector<int> fetched = AnswerAll();
    // Sorted, because the test does not fix the order in which the cells come back.
    std::sort(fetched.begin(), fetched.end());
    std::vector<int> visible;
    for (int n = 5; n <= 16; ++n) visible.push_back(n);
    EXPECT_EQ(fetched, visible);
}

TEST_F(GridTest, WithoutThumbnailsOnlyKindsAreAskedFor) {
    Open(Pictures(8), false);
    // Without thumbnails only kinds are answered. Turning the box on asks again, and all 8
    // entries, which fit on the 12 visible cells, get thumbnails.
    EXPECT_TRUE(AnswerAll().empty());
    EXPECT_EQ(table_.Entry(8).kind, 1);
    dialog_->thumbnailBox()->click();
    EXPECT_EQ(AnswerAll().size(), 8u);
}

TEST_F(GridTest, PaintsFramesCaptionsAndPictures) {
    Open({1, 3, 1, 1, 1});
    AnswerAll();
    // Table file 1, which is entry 0, is selected so its caption uses the highlight color.
    table_.SetSelected(1, true);
    QPalette pal = grid()->palette();
    pal.setColor(QPalette::Button, QColor(10, 20, 30));
    pal.setColor(QPalette::Light, QColor(250, 250, 240));
    pal.setColor(QPalette::Dark, QColor(90, 90, 90));
    pal.setColor(QPalette::Highlight, QColor(0, 0, 160));
    pal.setColor(QPalette::Base, QColor(255, 255, 255));
    grid()->setPalette(pal);
    QImage shot(grid()->viewport()->size(), QImage::Format_RGB32);
    grid()->viewport()->render(&shot);
    const QRect cell = grid()->CellRect(0);
    // The cell frame has a Dark top edge, a Light bottom edge and a black line just inside the
    // top.
    EXPECT_EQ(shot.pixelColor(cell.left() + 5, cell.top()), QColor(90, 90, 90));
    EXPECT_EQ(shot.pixelColor(cell.left() + 5, cell.bottom()), QColor(250, 250, 240));
    EXPECT_EQ(shot.pixelColor(cell.left() + 5, cell.top() + 1), QColor(Qt::black));
    // Caption backgrounds: Highlight for a selected entry, Base for an unselected one, and Button
    // for cell 7, which has no entry among the 5.
    const QRect selected = grid()->CaptionRect(0), plain = grid()->CaptionRect(2), empty = grid()->CaptionRect(7);
    EXPECT_EQ(shot.pixelColor(selected.left() + 2, selected.top() + 2), QColor(0, 0, 160));
    EXPECT_EQ(shot.pixelColor(plain.left() + 2, plain.top() + 2), QColor(255, 255, 255));
    EXPECT_EQ(shot.pixelColor(empty.left() + 2, empty.top() + 2), QColor(10, 20, 30));
    // "No.3" drawn in black inside the unselected caption.
    bool dark = false;
    for (int x = plain.left() + 2; x < plain.right() - 2; ++x)
        for (int y = plain.top() + 2; y < plain.bottom() - 2; ++y) dark |= shot.pixelColor(x, y) == QColor(Qt::black);
    EXPECT_TRUE(dark);
    // The thumbnail is a single color, so the picture's center shows the same color as any of its
    // pixels.
    EXPECT_EQ(shot.pixelColor(grid()->PictureRect(0).center()), Thumb(1).pixelColor(0, 0));
    const QImage sound = QImage(QStringLiteral(":/pixfetch/kind-3.png")).convertToFormat(QImage::Format_RGB32);
    // The sound cell shows the kind-3 image from the resources, pixel for pixel, in the picture
    // rectangle.
    EXPECT_EQ(shot.copy(grid()->PictureRect(1)), sound);
}

}  // namespace
}  // namespace zq::fetch
