#pragma once

#include <QDialog>

#include <vector>

#include "camera_requests.h"

class QCheckBox;
class QPushButton;

namespace zq::fetch {

class PictureTable;
class ThumbnailGrid;

// "View and select": the thumbnail grid over the main window's table, the
// check box "Displaying thumbnail" (for this dialog only) and OK and
// Cancel. Selections are made in the table as the user makes them; Cancel
// puts back the selections the table had when the dialog opened (when the
// table still has as many entries), OK keeps them. Kinds and thumbnails
// fetched meanwhile stay in the table either way.
//
// The grid's requests for kinds and thumbnails leave through cellsWanted;
// answers come back through CellAnswered. The page and arrow keys reach the
// grid whichever control has the focus.
class ThumbnailDialog : public QDialog {
    Q_OBJECT
public:
    ThumbnailDialog(PictureTable* table, int typeCode, bool showThumbnails, const QString& bitmapPrefix,
                    QWidget* parent = nullptr);

    ThumbnailGrid* grid() const { return grid_; }
    QCheckBox* thumbnailBox() const { return thumbnailBox_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

    void CellAnswered(const CellAnswer& answer);
    void reject() override;

signals:
    void cellsWanted(const zq::fetch::CellRequest& request);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PictureTable* table_;
    std::vector<bool> backup_;
    ThumbnailGrid* grid_ = nullptr;
    QCheckBox* thumbnailBox_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace zq::fetch
