// The picture table: selection, rebuilding, and the shrinking after an erase.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "picture_table.h"

namespace zq::fetch {
namespace {

TEST(PictureTable, SelectionIsCountedAndBoundedByTheTable) {
    PictureTable t;
    // The spy records each selectionChanged emission; its first argument is the new selected
    // count.
    QSignalSpy counts(&t, &PictureTable::selectionChanged);
    EXPECT_FALSE(t.IsSelected(1));  // empty table
    t.Rebuild(4);
    t.SetSelected(2, true);
    t.SetSelected(4, true);
    // Numbers outside 1 to the table size change nothing and emit nothing.
    t.SetSelected(5, true);   // outside: ignored
    t.SetSelected(-1, true);  // outside: ignored
    EXPECT_EQ(t.SelectedCount(), 2);
    EXPECT_TRUE(t.IsSelected(2));
    EXPECT_FALSE(t.IsSelected(0));
    EXPECT_FALSE(t.IsSelected(5));
    EXPECT_EQ(t.SelectedNumbers(), (std::vector<uint16_t>{2, 4}));
    // Number 0 addresses all entries: selecting gives 4 and deselecting gives 0, so the spy totals
    // 4 emissions (2, 4, all on, all off).
    t.SetSelected(0, true);
    EXPECT_EQ(t.SelectedCount(), 4);
    t.SetSelected(0, false);
    EXPECT_EQ(t.SelectedCount(), 0);
    ASSERT_EQ(counts.count(), 4);
    EXPECT_EQ(counts.last().at(0).toInt(), 0);
}

TEST(PictureTable, ARebuildDropsSelectionsKindsAndThumbnails) {
    PictureTable t;
    t.Rebuild(3);
    t.SetSelected(1, true);
    t.SetKind(1, 4);
    QImage thumb(8, 6, QImage::Format_RGB32);
    thumb.fill(Qt::red);
    t.SetThumbnail(1, thumb);
    // Rebuilding to 2 resets every entry, including the one that had a selection, kind and
    // thumbnail.
    t.Rebuild(2);
    ASSERT_EQ(t.size(), 2);
    EXPECT_EQ(t.SelectedCount(), 0);
    for (int n = 1; n <= 2; ++n) {
        EXPECT_EQ(t.Entry(n).fileNumber, n);
        EXPECT_EQ(t.Entry(n).kind, 0);
        EXPECT_TRUE(t.Entry(n).thumbnail.isNull());
        EXPECT_FALSE(t.Entry(n).selected);
    }
}

TEST(PictureTable, ErasedEntriesGoAndTheOthersKeepTheirThumbnails) {
    PictureTable t;
    t.Rebuild(5);
    for (int n = 1; n <= 5; ++n) {
        QImage thumb(4, 3, QImage::Format_RGB32);
        // The red channel holds the entry's original number, so each thumbnail's source can be
        // traced after renumbering.
        thumb.fill(QColor(n, 0, 0));
        t.SetThumbnail(n, thumb);
        t.SetKind(n, 1);
    }
    t.SetSelected(3, true);
    // Highest number first, as the erase runs.
    t.Remove(4);
    t.Remove(2);
    t.Remove(9);  // outside: ignored
    // Entries 1, 3 and 5 remain and become 1 to 3; the selection on the old entry 3 now answers to
    // number 2.
    t.RenumberAll();
    ASSERT_EQ(t.size(), 3);
    const int was[] = {1, 3, 5};
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(t.Entry(n).fileNumber, n);
        EXPECT_EQ(qRed(t.Entry(n).thumbnail.pixel(0, 0)), was[n - 1]);
    }
    EXPECT_TRUE(t.IsSelected(2));
    EXPECT_EQ(t.SelectedCount(), 1);
}

}  // namespace
}  // namespace zq::fetch
