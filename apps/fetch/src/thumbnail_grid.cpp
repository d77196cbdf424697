/*
 * Shows the table's entries as a grid of fixed-size cells, scrolled a whole row at a time, and
 * makes selections directly in the table by mouse and keys. MakeLayout derives columns, rows, gaps
 * and the scroll bar's range from the viewport's size. SetFirstRow and Scroll move firstRow_ and
 * firstIndex_ and keep the bar in step, with settingScrollBar_ stopping the bar's own signals from
 * coming back. Each paint schedules RequestMissing, which collects the visible entries that lack a
 * kind or thumbnail into one CellRequest. CellAnswered clears inFlight_ and records files still
 * lacking something in failed_, so they are not asked for again until layout, scrolling or the
 * thumbnail switch clears that set.
 */
#include "thumbnail_grid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>

#include "fetch_strings.h"
#include "picture_table.h"

namespace zq::fetch {

namespace {

constexpr int kPictureWidth = 80;
constexpr int kPictureHeight = 60;
constexpr int kFontPixels = 12;

// Request generations are unique in the process, so an answer or a worker
// never mistakes one view's request for another's.
int NextGeneration() {
    // Starts at 0, so the first generation is 1; being atomic, it stays unique across threads too.
    static std::atomic<int> next{0};
    return ++next;
}

// A sunken outline: top and left lines in `topLeft`, bottom and right in
// `bottomRight`; r in inclusive pixel coordinates.
void Outline(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    // right() and bottom() are inclusive, so the lines cover the rectangle's outermost pixels.
    p.setPen(topLeft);
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.drawLine(r.left(), r.top(), r.left(), r.bottom());
    p.setPen(bottomRight);
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
}

// The bottom and right lines only, one pixel inside r.
void InnerBottomRight(QPainter& p, const QRect& r, const QColor& c) {
    p.setPen(c);
    p.drawLine(r.left() + 1, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
    p.drawLine(r.right() - 1, r.top() + 1, r.right() - 1, r.bottom() - 1);
}

}  // namespace

ThumbnailGrid::ThumbnailGrid(PictureTable* table, int typeCode, bool showThumbnails, const QString& bitmapPrefix,
                             QWidget* parent)
    : QAbstractScrollArea(parent), table_(table), typeCode_(typeCode), showThumbnails_(showThumbnails) {
    setObjectName(QStringLiteral("thumbnailGrid"));
    for (int k = 0; k < 6; ++k) kinds_[k] = QPixmap(bitmapPrefix + QStringLiteral("kind-%1.png").arg(k + 1));
    // The bar is always shown, so the width SetClientSize adds for it is always really taken.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    QScrollBar* bar = verticalScrollBar();
    // Without tracking, valueChanged fires only when the dragged thumb is let go, so a drag moves
    // the grid once.
    bar->setTracking(false);
    // Steps, pages and the ends come through actionTriggered; only a released thumb comes through
    // valueChanged.
    connect(bar, &QScrollBar::actionTriggered, this, &ThumbnailGrid::ScrollBarAction);
    connect(bar, &QScrollBar::valueChanged, this, &ThumbnailGrid::ScrollBarMoved);
    connect(table_, &PictureTable::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                // Only thumbnail changes drop cached pixmaps. Row i of the model is removed from
                // the cache as key i + 1.
                if (roles.contains(PictureTable::ThumbnailRole))
                    for (int i = from.row(); i <= to.row(); ++i) scaled_.remove(i + 1);
                EntriesChanged(from.row(), to.row());
            });
    // A reset drops every cached pixmap and lays out again, which also clears the caret and
    // anchor.
    connect(table_, &PictureTable::modelReset, this, [this] {
        scaled_.clear();
        MakeLayout();
    });
}

void ThumbnailGrid::SetClientSize(QSize client) {
    // The frame is counted on both sides, and the width adds the bar's hint so the viewport ends
    // up exactly client-sized.
    const int frame = 2 * frameWidth();
    setFixedSize(client.width() + frame + verticalScrollBar()->sizeHint().width(), client.height() + frame);
    MakeLayout();
}

void ThumbnailGrid::SetShowThumbnails(bool on) {
    showThumbnails_ = on;
    failed_.clear();
    viewport()->update();
}

void ThumbnailGrid::MakeLayout() {
    const QSize client = viewport()->size();
    entryCount_ = table_->size();
    // At least one column and one row, even in a tiny viewport. E.g. with cells 100 wide, a
    // 408-pixel viewport gives 4 columns and spreads the 8 spare pixels as a 2-pixel gap after
    // each.
    columns_ = std::max(1, client.width() / kCellWidth);
    rows_ = std::max(1, client.height() / kCellHeight);
    gapX_ = (client.width() % kCellWidth) / columns_;
    // Spare height is shared out the same way, and each row's step includes its gap.
    gapY_ = std::max(0, client.height() - rows_ * kCellHeight) / rows_;
    rowHeight_ = kCellHeight + gapY_;
    // Any relayout forgets the caret and anchor, so the next key or Shift-click starts afresh.
    anchor_ = caret_ = -1;
    failed_.clear();

    QScrollBar* bar = verticalScrollBar();
    // Scrolling is needed only when the entries go beyond all rows but the last; with 4 columns
    // and 3 rows that means more than 8 entries.
    canScroll_ = columns_ * (rows_ - 1) < entryCount_;
    int page = client.height();
    if (canScroll_) {
        // needed is the rows the entries fill, rounded up. E.g. 20 entries in 4 columns gives 5.
        const int needed = (entryCount_ + columns_ - 1) / columns_;
        // maxFirstIndex_ lies one row beyond the highest first index reachable, which is row
        // maxFirstIndex_ / columns_ - 1. E.g. 20 entries, 4 columns and 3 rows give 12, so the
        // last first row is 2, showing entries 8 to 19.
        maxFirstIndex_ = rows_ >= 2 ? columns_ * (needed - rows_ + 1) : columns_ * (needed - 1);
        // When the page would end more than a row past the last row of entries, for example after
        // the grid grows, the first row is pulled back one row.
        if (firstIndex_ != 0 && columns_ * (needed + 1) < firstIndex_ + rows_ * columns_)
            firstIndex_ = std::max(0, firstIndex_ - columns_);
        firstRow_ = firstIndex_ / columns_;
        // Snaps firstIndex_ to the start of a row.
        firstIndex_ = columns_ * firstRow_;
        scrollRange_ = needed * rowHeight_ + (rows_ < 2 ? client.height() - rowHeight_ : client.height() % rowHeight_);
    } else {
        firstIndex_ = firstRow_ = maxFirstIndex_ = 0;
        // A grid that cannot scroll gets a fixed range of 100 with no page, and the bar is
        // disabled below.
        scrollRange_ = 100;
        page = 0;
    }
    // Raised while the bar is set, so ScrollBarMoved ignores the valueChanged these calls cause.
    settingScrollBar_ = true;
    // A page greater than zero adds one to the upper end. In the unscrollable case the range is
    // 0..100 with a page step of 1.
    bar->setRange(0, std::max(0, scrollRange_ - page + (page > 0 ? 1 : 0)));
    bar->setPageStep(std::max(1, page));
    bar->setSingleStep(rowHeight_);
    bar->setValue(scrollPosition());
    bar->setEnabled(canScroll_);
    settingScrollBar_ = false;
    viewport()->update();
}

QRect ThumbnailGrid::CellRect(int position) const {
    // Maps a page position to pixels; e.g. position 5 in 4 columns is row 1, column 1, at
    // (kCellWidth + gapX_, kCellHeight + gapY_).
    const int r = position / columns_, k = position % columns_;
    return QRect(k * (kCellWidth + gapX_), r * (kCellHeight + gapY_), kCellWidth, kCellHeight);
}

QRect ThumbnailGrid::PictureFrameRect(int position) const {
    const QPoint o = CellRect(position).topLeft();
    // The corners are inclusive, so the frame is 100 x 76, starting 3 pixels into the cell.
    return QRect(QPoint(o.x() + 3, o.y() + 3), QPoint(o.x() + 102, o.y() + 78));
}

QRect ThumbnailGrid::CaptionRect(int position) const {
    const QPoint o = CellRect(position).topLeft();
    // Inclusive corners give an 88 x 18 caption at (9, 81) in the cell.
    return QRect(QPoint(o.x() + 9, o.y() + 81), QPoint(o.x() + 96, o.y() + 98));
}

QRect ThumbnailGrid::PictureRect(int position) const {
    const QRect f = PictureFrameRect(position);
    // Centres 80 x 60 in the 100 x 76 frame: 10 and 8 pixels in, so 13 and 11 from the cell's
    // corner.
    return QRect(f.left() + (f.width() - kPictureWidth) / 2, f.top() + (f.height() - kPictureHeight) / 2,
                 kPictureWidth, kPictureHeight);
}

int ThumbnailGrid::CellAt(QPoint p) const {
    // Gaps between cells belong to no cell and give -1.
    for (int i = 0; i < rows_ * columns_; ++i)
        if (CellRect(i).contains(p)) return i;
    return -1;
}

void ThumbnailGrid::SetFirstRow(int row, bool repaintAll) {
    // Only negative rows are clamped here; callers keep the upper limit.
    if (row < 0) row = 0;
    const int moved = row - firstRow_;
    firstRow_ = row;
    firstIndex_ = columns_ * firstRow_;
    settingScrollBar_ = true;
    verticalScrollBar()->setSliderPosition(scrollPosition());
    verticalScrollBar()->setValue(scrollPosition());
    settingScrollBar_ = false;
    if (moved == 0 && !repaintAll) return;
    // Entries that failed may be asked for again once they come back into view.
    failed_.clear();
    const int pixels = moved * rowHeight_;
    // A move smaller than the page shifts the pixels already drawn and repaints only the exposed
    // strip; anything larger, or a forced repaint, redraws the whole view.
    if (!repaintAll && std::abs(pixels) < rows_ * rowHeight_)
        viewport()->scroll(0, -pixels);
    else
        viewport()->update();
}

void ThumbnailGrid::Scroll(ScrollRequest request, int thumbPosition) {
    if (!canScroll_) return;
    // A page keeps one row in view, so 3 rows page by 2.
    const int page = rows_ > 1 ? rows_ - 1 : 1;
    switch (request) {
        case ScrollRequest::LineUp:
            if (firstIndex_ - columns_ >= 0) SetFirstRow(firstRow_ - 1, false);
            break;
        case ScrollRequest::LineDown:
            // In the 20-entry example this stops with the first row at 2.
            if (firstIndex_ + columns_ < maxFirstIndex_) SetFirstRow(firstRow_ + 1, false);
            break;
        case ScrollRequest::PageUp:
            SetFirstRow(firstIndex_ - rows_ * columns_ < 0 ? 0 : firstRow_ - page, false);
            break;
        case ScrollRequest::PageDown:
            // When a full page ahead would reach maxFirstIndex_, PageDown goes straight to the
            // last first row.
            SetFirstRow(firstIndex_ + rows_ * columns_ < maxFirstIndex_ ? firstRow_ + page
                                                                         : maxFirstIndex_ / columns_ - 1,
                        false);
            break;
        case ScrollRequest::ThumbPosition: {
            // Rounds the pixel position to the nearest row; e.g. with rowHeight_ 100, a thumb at
            // 160 gives (50 + 161) / 100 = 2.
            const int row = (rowHeight_ / 2 + thumbPosition + 1) / rowHeight_;
            if (row != firstRow_) SetFirstRow(row, true);
            break;
        }
        case ScrollRequest::Top:
            // Top and Bottom repaint everything rather than scroll pixels.
            if (firstRow_ != 0) SetFirstRow(0, true);
            break;
        case ScrollRequest::Bottom:
            if (firstRow_ != maxFirstIndex_ / columns_ - 1) SetFirstRow(maxFirstIndex_ / columns_ - 1, true);
            break;
    }
    // A request that moved nothing leaves the thumb where the grid is.
    settingScrollBar_ = true;
    verticalScrollBar()->setSliderPosition(scrollPosition());
    settingScrollBar_ = false;
}

void ThumbnailGrid::ScrollBarAction(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub: Scroll(ScrollRequest::LineUp); break;
        case QAbstractSlider::SliderSingleStepAdd: Scroll(ScrollRequest::LineDown); break;
        case QAbstractSlider::SliderPageStepSub: Scroll(ScrollRequest::PageUp); break;
        case QAbstractSlider::SliderPageStepAdd: Scroll(ScrollRequest::PageDown); break;
        case QAbstractSlider::SliderToMinimum: Scroll(ScrollRequest::Top); break;
        case QAbstractSlider::SliderToMaximum: Scroll(ScrollRequest::Bottom); break;
        default: break;  // dragging the thumb moves nothing until it is let go
    }
}

void ThumbnailGrid::ScrollBarMoved(int value) {
    // Ignores values the grid set itself and values that already match its row.
    if (settingScrollBar_ || value == scrollPosition()) return;
    Scroll(ScrollRequest::ThumbPosition, value);
}

// Left empty, so slider changes move nothing by themselves; the view moves only through
// SetFirstRow.
void ThumbnailGrid::scrollContentsBy(int, int) {}

void ThumbnailGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Lays out again for the new viewport once the base class has resized it.
    MakeLayout();
}

void ThumbnailGrid::EntriesChanged(int firstRow, int lastRow) {
    const int visible = rows_ * columns_;
    // Converts table rows to page positions, ignoring rows off the page. E.g. with firstIndex_ 8
    // and 12 visible cells, rows 5 to 10 repaint positions 0 to 2.
    const int from = std::max(firstRow, firstIndex_), to = std::min(lastRow, firstIndex_ + visible - 1);
    for (int i = from; i <= to; ++i) viewport()->update(CellRect(i - firstIndex_));
}

void ThumbnailGrid::SelectRange(int from, int to) {
    // Order doesn't matter. A negative to, as in (-1, -1), selects nothing, which clears the
    // selection.
    if (to >= 0 && from > to) std::swap(from, to);
    for (int i = 0; i < entryCount_ && i < table_->size(); ++i) {
        const bool want = i >= from && i <= to;
        // Only entries whose state differs are written, so the table changes only where it must.
        if (table_->IsSelected(i + 1) != want) table_->SetSelected(i + 1, want);
    }
}

void ThumbnailGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setFocus();
    const int cell = CellAt(event->position().toPoint());
    if (cell < 0) return;
    const int entry = firstIndex_ + cell;
    const Qt::KeyboardModifiers m = event->modifiers();
    // A click on an empty cell past the last entry clears the selection.
    if (entry >= entryCount_) {
        SelectRange(-1, -1);
        anchor_ = caret_ = -1;
        return;
    }
    // A Ctrl click acts on release.
    if (m & Qt::ControlModifier) return;
    if (!(m & Qt::ShiftModifier)) {
        // A plain press on a selected entry waits for the release, so a group that is already
        // selected is not collapsed by the press.
        if (table_->IsSelected(entry + 1)) return;
        SelectOnly(entry);
        anchor_ = caret_ = entry;
        return;
    }
    // Shift-click anchors at the nearest selected entry at or before the click, or else the
    // nearest after it. E.g. with 3 selected, Shift-click on 7 selects 3 to 7. With nothing
    // selected, Shift-click does nothing.
    if (table_->SelectedCount() == 0) return;
    int found = -1;
    for (int i = entry; i >= 0 && found < 0; --i)
        if (table_->IsSelected(i + 1)) found = i;
    for (int i = entry + 1; i < entryCount_ && found < 0; ++i)
        if (table_->IsSelected(i + 1)) found = i;
    SelectRange(found, entry);
    anchor_ = found;
    caret_ = entry;
}

void ThumbnailGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int cell = CellAt(event->position().toPoint());
    if (cell < 0 || firstIndex_ + cell >= entryCount_) return;
    const int entry = firstIndex_ + cell;
    const Qt::KeyboardModifiers m = event->modifiers();
    // Ctrl toggles the entry. The caret moves to it only when it becomes selected, and the anchor
    // follows the caret.
    if (m & Qt::ControlModifier) {
        const bool now = !table_->IsSelected(entry + 1);
        table_->SetSelected(entry + 1, now);
        if (now) caret_ = entry;
        anchor_ = caret_;
    } else if (!(m & Qt::ShiftModifier) && table_->IsSelected(entry + 1)) {
        SelectOnly(entry);
        anchor_ = caret_ = entry;
    }
}

// A double click selects just as a press does.
void ThumbnailGrid::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void ThumbnailGrid::wheelEvent(QWheelEvent* event) {
    event->accept();
    const int turn = event->angleDelta().y();
    if (!canScroll_ || turn == 0) return;
    // Each wheel event scrolls one line whatever its size; a negative delta scrolls down.
    Scroll(turn < 0 ? ScrollRequest::LineDown : ScrollRequest::LineUp);
}

void ThumbnailGrid::keyPressEvent(QKeyEvent* event) {
    // Keys the grid doesn't use, such as Tab, go to the base class.
    if (!HandleKey(event->key(), event->modifiers())) QAbstractScrollArea::keyPressEvent(event);
}

bool ThumbnailGrid::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End: break;
        default: return false;
    }
    // With no entries the navigation keys are consumed and do nothing.
    if (entryCount_ == 0) return true;
    if (key != Qt::Key_Home && key != Qt::Key_End && canScroll_) {
        const int c = caret_ < 0 ? 0 : caret_;
        // A caret off the page brings its row into view first, or the last first row when the
        // caret is at or past maxFirstIndex_. Home and End skip this and jump on their own.
        if (c < firstIndex_ || c >= firstIndex_ + rows_ * columns_)
            SetFirstRow(c >= maxFirstIndex_ ? maxFirstIndex_ / columns_ - 1 : c / columns_, true);
    }
    // The first navigation key with no caret selects entry 0 and moves nothing.
    if (anchor_ < 0 && caret_ < 0) {
        anchor_ = caret_ = 0;
        SelectOnly(0);
        return true;
    }
    const int last = entryCount_ - 1;
    // A page is all rows but one: 8 entries for 4 columns and 3 rows.
    const int page = columns_ * (rows_ > 1 ? rows_ - 1 : rows_);
    // True once the caret reaches the page's last row. E.g. with 4 x 3 cells and firstIndex_ 0,
    // caret 8 scrolls a line down.
    auto beyond = [&] { return caret_ - firstIndex_ >= (rows_ > 1 ? columns_ * (rows_ - 1) : columns_ * rows_); };
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            caret_ = std::max(0, caret_ - (key == Qt::Key_Left ? 1 : columns_));
            if (caret_ < firstIndex_) Scroll(ScrollRequest::LineUp);
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            caret_ = std::min(last, caret_ + (key == Qt::Key_Right ? 1 : columns_));
            if (beyond()) Scroll(ScrollRequest::LineDown);
            break;
        case Qt::Key_PageUp:
            // Within a full page of the start, PageUp goes to entry 0; otherwise it moves back one
            // page.
            caret_ = caret_ - columns_ * rows_ < 0 ? 0 : caret_ - page;
            Scroll(ScrollRequest::PageUp);
            break;
        case Qt::Key_PageDown:
            caret_ = caret_ + columns_ * rows_ >= entryCount_ ? last : caret_ + page;
            Scroll(ScrollRequest::PageDown);
            break;
        case Qt::Key_Home:
            caret_ = 0;
            Scroll(ScrollRequest::Top);
            break;
        case Qt::Key_End:
            caret_ = last;
            Scroll(ScrollRequest::Bottom);
            break;
    }
    // Without Shift the anchor follows the caret, so only the caret's entry stays selected.
    if (!(modifiers & Qt::ShiftModifier)) anchor_ = caret_;
    SelectRange(anchor_, caret_);
    return true;
}

void ThumbnailGrid::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    // The whole viewport is filled, but only cells that meet the damaged region are drawn.
    p.setClipRegion(event->region());
    p.fillRect(viewport()->rect(), palette().button());
    QFont font(Str(IDS_GRID_FONT));
    font.setPixelSize(kFontPixels);
    font.setWeight(QFont::Normal);
    p.setFont(font);
    for (int i = 0; i < rows_ * columns_; ++i)
        if (event->region().intersects(CellRect(i))) PaintCell(p, i);
    // Every paint schedules a pass looking for missing kinds and thumbnails.
    ScheduleRequest();
}

void ThumbnailGrid::PaintCell(QPainter& p, int position) {
    const QPalette& pal = palette();
    const QColor face = pal.button().color(), shadow = pal.dark().color(), light = pal.light().color();
    const QRect cell = CellRect(position);
    Outline(p, cell, shadow, light);
    p.setPen(Qt::black);
    p.drawRect(cell.adjusted(1, 1, -2, -2));

    const QRect frame = PictureFrameRect(position);
    p.fillRect(frame, face);
    Outline(p, frame, shadow, light);
    InnerBottomRight(p, frame, face);

    const int entry = firstIndex_ + position;
    const bool has = entry < entryCount_ && entry < table_->size();
    const bool selected = has && table_->IsSelected(entry + 1);
    const QRect caption = CaptionRect(position);
    // Selected entries get the highlight, other entries the base colour, and empty cells the
    // button face.
    p.fillRect(caption, selected ? pal.highlight() : has ? pal.base() : pal.button());
    Outline(p, caption, shadow, light);
    InnerBottomRight(p, caption, face);
    if (!has) return;

    const PictureEntry& e = table_->Entry(entry + 1);
    const QString text = Str(IDS_NUMBER_FORMAT).replace(QLatin1String("%d"), QString::number(e.fileNumber));
    const QRect clip = caption.adjusted(2, 2, -2, -2);
    const int width = p.fontMetrics().horizontalAdvance(text);
    p.save();
    p.setClipRect(clip, Qt::IntersectClip);
    p.setPen(selected ? pal.highlightedText().color() : QColor(Qt::black));
    // Text wider than the caption starts 2 pixels in, left-aligned, and is clipped, so its start
    // stays readable; otherwise it is centred.
    if (width > caption.width())
        p.drawText(caption.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    else
        p.drawText(caption, Qt::AlignCenter, text);
    p.restore();

    const QRect picture = PictureRect(position);
    // Each thumbnail is stretched to 80 x 60 once per file number and kept in scaled_ until the
    // table changes it or resets.
    if (typeCode_ >= 4 && showThumbnails_ && !e.thumbnail.isNull()) {
        auto it = scaled_.find(e.fileNumber);
        if (it == scaled_.end())
            it = scaled_.insert(e.fileNumber, QPixmap::fromImage(e.thumbnail.scaled(
                                                  picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        p.drawPixmap(picture.topLeft(), *it);
    } else {
        // A kind outside 1..6 falls back to picture 1.
        const int k = e.kind >= 1 && e.kind <= 6 ? e.kind : 1;
        p.drawPixmap(picture.topLeft(), kinds_[k - 1]);
    }
}

bool ThumbnailGrid::Wants(int entry) const {
    const PictureEntry& e = table_->Entry(entry + 1);
    // Entries already asked for, or that failed since the last clear, are never wanted.
    if (inFlight_.contains(e.fileNumber) || failed_.contains(e.fileNumber)) return false;
    if (typeCode_ < 4) return false;
    // An unknown kind, 0, is wanted whether or not thumbnails are shown; a thumbnail is wanted
    // only when shown, missing and the kind is not 3.
    if (e.kind == 0) return true;
    return showThumbnails_ && e.kind != 3 && e.thumbnail.isNull();
}

void ThumbnailGrid::ScheduleRequest() {
    // Many paints before the event loop turns give a single RequestMissing.
    if (requestScheduled_) return;
    requestScheduled_ = true;
    QTimer::singleShot(0, this, &ThumbnailGrid::RequestMissing);
}

void ThumbnailGrid::RequestMissing() {
    requestScheduled_ = false;
    // The flag is cleared first, so a later paint can schedule again. A hidden grid asks for
    // nothing.
    if (!isVisible()) return;
    CellRequest r;
    r.typeCode = typeCode_;
    r.showThumbnails = showThumbnails_;
    for (int i = 0; i < rows_ * columns_; ++i) {
        const int entry = firstIndex_ + i;
        // The scan stops at the first position past the entries.
        if (entry >= entryCount_ || entry >= table_->size()) break;
        if (!Wants(entry)) continue;
        const PictureEntry& e = table_->Entry(entry + 1);
        r.cells.push_back({e.fileNumber, e.kind, !e.thumbnail.isNull()});
    }
    if (r.cells.empty()) return;
    // A generation is used up only when a request is actually sent.
    r.generation = NextGeneration();
    // Marked in flight so that repaints before the answer don't ask again.
    for (const auto& c : r.cells) inFlight_.insert(c.fileNumber);
    emit cellsWanted(r);
}

void ThumbnailGrid::CellAnswered(const CellAnswer& a) {
    inFlight_.remove(a.fileNumber);
    // Cells dropped by a superseded request are asked for again once the
    // request running now is done, so that the two never take turns
    // stopping each other.
    if (inFlight_.isEmpty()) ScheduleRequest();
    // A skipped file is not marked failed, so a later pass may ask for it again.
    if (a.skipped) return;
    if (table_->Contains(a.fileNumber)) {
        const PictureEntry& e = table_->Entry(a.fileNumber);
        const bool thumbnailMissing = showThumbnails_ && e.kind != 3 && e.thumbnail.isNull();
        // A file still lacking its kind, or a thumbnail it should have, is marked failed, so it is
        // not asked for again until failed_ is cleared.
        if (e.kind == 0 || thumbnailMissing) failed_.insert(a.fileNumber);
        EntriesChanged(a.fileNumber - 1, a.fileNumber - 1);
    }
}

}  // namespace zq::fetch
