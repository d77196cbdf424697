#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QPixmap>
#include <QRect>
#include <QSet>

#include <array>

#include "camera_requests.h"

namespace zq::fetch {

class PictureTable;

// The grid of the thumbnail view: one 106 x 102 cell per file of the
// table, each with the file's thumbnail (or kind picture) and "No.<n>",
// marked by the mouse and the keyboard in the manner of a file manager.
// It works on the borrowed table in place: selections are written into it
// at once, and it repaints whatever the table reports changed.
//
// Columns and fully visible rows are what fits the inside; the rest of the
// width and height is spread between the cells. The grid scrolls by rows.
//
// The grid never talks to the camera. After painting it asks for the kinds
// and thumbnails its visible cells lack, in cell order, with cellsWanted;
// whoever fetches them writes them into the table and then reports each
// cell with CellAnswered. A cell asked for is not asked for again until it
// is answered; one that came back without what was missing is asked for
// again only after the next scroll, layout or change of the thumbnail
// choice.
class ThumbnailGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kCellWidth = 106;
    static constexpr int kCellHeight = 102;

    enum class ScrollRequest { LineUp, LineDown, PageUp, PageDown, ThumbPosition, Top, Bottom };

    ThumbnailGrid(PictureTable* table, int typeCode, bool showThumbnails, const QString& bitmapPrefix,
                  QWidget* parent = nullptr);

    // Sizes the grid so that its inside (without frame and scroll bar) is
    // `client`.
    void SetClientSize(QSize client);

    void SetShowThumbnails(bool on);
    bool showThumbnails() const { return showThumbnails_; }

    // Recomputes cells, scroll range and position from the inside's size
    // and the table's size; anchor and caret become -1.
    void MakeLayout();

    int entryCount() const { return entryCount_; }
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    int gapX() const { return gapX_; }
    int gapY() const { return gapY_; }
    int rowHeight() const { return rowHeight_; }
    int firstIndex() const { return firstIndex_; }
    int firstRow() const { return firstRow_; }
    int maxFirstIndex() const { return maxFirstIndex_; }
    int anchor() const { return anchor_; }
    int caret() const { return caret_; }
    bool canScroll() const { return canScroll_; }
    // The scroll range as a page-based scroll bar counts it: 0 to
    // scrollRange(), with the inside's height as the page.
    int scrollRange() const { return scrollRange_; }
    int scrollPosition() const { return rowHeight_ * firstRow_; }

    // Rectangles of the visible cell at `position` (row order from the top
    // left), in the inside's coordinates.
    QRect CellRect(int position) const;
    QRect PictureFrameRect(int position) const;
    QRect CaptionRect(int position) const;
    QRect PictureRect(int position) const;  // the 80 x 60 picture, centred in the frame

    void Scroll(ScrollRequest request, int thumbPosition = 0);
    // Page Up/Down, Home, End and the arrows; false for any other key.
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers);

    void CellAnswered(const CellAnswer& answer);

signals:
    void cellsWanted(const zq::fetch::CellRequest& request);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int CellAt(QPoint p) const;
    void SetFirstRow(int row, bool repaintAll);
    void ScrollBarAction(int action);
    void ScrollBarMoved(int value);
    // Exactly the entries from..to (either order) selected; -1, -1 none.
    void SelectRange(int from, int to);
    void SelectOnly(int entry) { SelectRange(entry, entry); }
    void EntriesChanged(int firstRow, int lastRow);
    void PaintCell(QPainter& p, int position);
    void ScheduleRequest();
    void RequestMissing();
    bool Wants(int entry) const;

    PictureTable* table_;
    int typeCode_;
    bool showThumbnails_;
    std::array<QPixmap, 6> kinds_;
    QHash<int, QPixmap> scaled_;  // thumbnails as drawn, by file number
    QSet<int> inFlight_;          // file numbers asked for and not answered
    QSet<int> failed_;            // answered without what was missing

    int entryCount_ = 0;
    int columns_ = 1, rows_ = 1;
    int gapX_ = 0, gapY_ = 0;
    int rowHeight_ = kCellHeight;
    int firstIndex_ = 0, firstRow_ = 0;
    int maxFirstIndex_ = 0;
    int anchor_ = -1, caret_ = -1;
    bool canScroll_ = false;
    int scrollRange_ = 100;
    bool settingScrollBar_ = false;
    bool requestScheduled_ = false;
};

}  // namespace zq::fetch
