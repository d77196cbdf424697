#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <array>

namespace zq::fetch {

// The main window's picture of the current file: a raised 100 x 76 frame
// centred in the pane and in it, 80 x 60, the file's thumbnail (stretched)
// when thumbnails are shown and the camera has them, else the picture of
// the file's kind. Clicks stay in the pane and do nothing.
class PreviewPane : public QWidget {
    Q_OBJECT
public:
    // Kind pictures are read as <bitmapPrefix>kind-<1..6>.png.
    PreviewPane(const QString& bitmapPrefix, QWidget* parent = nullptr);

    void SetTypeCode(int typeCode) { typeCode_ = typeCode; }
    void SetShowThumbnails(bool on) { showThumbnails_ = on; }
    bool showThumbnails() const { return showThumbnails_; }
    // The image is the table's; a null image shows the kind picture.
    void Show(const QImage& image, int kind);
    const QImage& image() const { return image_; }
    int imageKind() const { return kind_; }

    // Where the frame and the picture go for the pane's present size.
    QRect FrameRect() const;
    QRect PictureRect() const;

    QSize sizeHint() const override { return {120, 90}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::array<QPixmap, 6> kinds_;
    QImage image_;
    int kind_ = 1;
    int typeCode_ = 0;
    bool showThumbnails_ = false;
};

}  // namespace zq::fetch
