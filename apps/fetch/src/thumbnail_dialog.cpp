/*
 * Builds the grid over the table above a row holding the thumbnail check box, OK and Cancel. Each
 * entry's selection is recorded at construction so that reject can restore it. Cell requests from
 * the grid pass out through cellsWanted, and answers return through CellAnswered to the grid. An
 * event filter on the check box and buttons hands navigation keys to the grid.
 */
#include "thumbnail_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialog_parts.h"
#include "fetch_strings.h"
#include "picture_table.h"
#include "thumbnail_grid.h"

namespace zq::fetch {

namespace {

// Four columns of three rows with a little room between the cells.
constexpr int kClientWidth = 4 * ThumbnailGrid::kCellWidth + 8;
constexpr int kClientHeight = 3 * ThumbnailGrid::kCellHeight + 6;

}  // namespace

ThumbnailDialog::ThumbnailDialog(PictureTable* table, int typeCode, bool showThumbnails, const QString& bitmapPrefix,
                                 QWidget* parent)
    : QDialog(parent), table_(table) {
    setObjectName(QStringLiteral("thumbnailDialog"));

    thumbnailBox_ = new QCheckBox(Str(IDS_THUMBNAIL_BOX), this);
    thumbnailBox_->setObjectName(QStringLiteral("thumbnailBox"));
    thumbnailBox_->setChecked(showThumbnails);
    grid_ = new ThumbnailGrid(table, typeCode, showThumbnails, bitmapPrefix, this);
    // Fixes the grid's outer size from the wanted viewport size and lays the cells out for it.
    grid_->SetClientSize(QSize(kClientWidth, kClientHeight));
    ok_ = new QPushButton(Str(IDS_OK), this);
    ok_->setObjectName(QStringLiteral("okButton"));
    ok_->setDefault(true);
    cancel_ = new QPushButton(Str(IDS_CANCEL), this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(thumbnailBox_);
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid_);
    layout->addLayout(buttons);
    FixDialog(this, IDS_GRID_CAPTION);

    // Only the three controls are filtered; the grid handles its own keys in keyPressEvent.
    for (QWidget* w : std::initializer_list<QWidget*>{thumbnailBox_, ok_, cancel_}) w->installEventFilter(this);
    // The check box changes only this grid's display, not the table's data.
    connect(thumbnailBox_, &QCheckBox::toggled, grid_, &ThumbnailGrid::SetShowThumbnails);
    connect(grid_, &ThumbnailGrid::cellsWanted, this, &ThumbnailDialog::cellsWanted);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    // Cancel goes through the overridden reject, as do Escape and the close box, so every way of
    // cancelling restores the selections.
    connect(cancel_, &QPushButton::clicked, this, &ThumbnailDialog::reject);

    // backup_[n - 1] holds the selection of table entry n, which counts from 1.
    backup_.resize(table_->size());
    for (int n = 1; n <= table_->size(); ++n) backup_[n - 1] = table_->IsSelected(n);
    grid_->setFocus();
}

void ThumbnailDialog::CellAnswered(const CellAnswer& answer) { grid_->CellAnswered(answer); }

void ThumbnailDialog::reject() {
    // A table whose size has changed no longer lines up with the backup, so its selections are
    // left as they are. Only entries that differ are written back.
    if (static_cast<int>(backup_.size()) == table_->size())
        for (int n = 1; n <= table_->size(); ++n)
            if (table_->IsSelected(n) != backup_[n - 1]) table_->SetSelected(n, backup_[n - 1]);
    QDialog::reject();
}

bool ThumbnailDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The grid's keys move its selection whichever control has the focus.
        if (grid_->HandleKey(key->key(), key->modifiers())) return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace zq::fetch
