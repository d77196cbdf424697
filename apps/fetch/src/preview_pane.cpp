/*
 * Paints the main window's preview of the current file: a raised frame centred in the pane, and
 * inside it either the file's thumbnail stretched to 80 x 60 or one of six kind pictures loaded
 * once at construction. Show stores the image and kind and asks for a repaint. SetTypeCode and
 * SetShowThumbnails only store state, which the next paint uses.
 */
#include "preview_pane.h"

#include <QMouseEvent>
#include <QPainter>

namespace zq::fetch {

namespace {

constexpr int kFrameWidth = 100;
constexpr int kFrameHeight = 76;
constexpr int kPictureWidth = 80;
constexpr int kPictureHeight = 60;

// Halves the spare room with integer division, in widget coordinates; e.g. a 120 x 90 pane and the
// 100 x 76 frame give a frame at (10, 7).
QRect Centred(const QRect& area, int w, int h) {
    return QRect((area.width() - w) / 2, (area.height() - h) / 2, w, h);
}

}  // namespace

PreviewPane::PreviewPane(const QString& bitmapPrefix, QWidget* parent) : QWidget(parent) {
    // Slot k holds kind-(k+1).png, so kind n is kinds_[n - 1].
    for (int k = 0; k < 6; ++k) kinds_[k] = QPixmap(bitmapPrefix + QStringLiteral("kind-%1.png").arg(k + 1));
    setMinimumSize(kFrameWidth, kFrameHeight);
}

void PreviewPane::Show(const QImage& image, int kind) {
    image_ = image;
    kind_ = kind;
    update();
}

QRect PreviewPane::FrameRect() const { return Centred(rect(), kFrameWidth, kFrameHeight); }
QRect PreviewPane::PictureRect() const { return Centred(rect(), kPictureWidth, kPictureHeight); }

void PreviewPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.button());

    const QRect f = FrameRect();
    // right() and bottom() are inclusive. The light top and left lines stop one pixel short, so
    // the black bottom and right lines own the corners, and the dark inner pair gives the edge its
    // second pixel.
    const int l = f.left(), t = f.top(), r = f.right(), b = f.bottom();
    p.setPen(pal.light().color());
    p.drawLine(l, t, r - 1, t);
    p.drawLine(l, t, l, b - 1);
    p.setPen(Qt::black);
    p.drawLine(l, b, r, b);
    p.drawLine(r, t, r, b);
    p.setPen(pal.dark().color());
    p.drawLine(l + 1, b - 1, r - 1, b - 1);
    p.drawLine(r - 1, t + 1, r - 1, b - 1);

    const QRect picture = PictureRect();
    // drawImage stretches the thumbnail to the 80 x 60 rectangle without keeping its aspect ratio.
    if (typeCode_ >= 4 && !image_.isNull() && showThumbnails_) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(picture, image_);
        return;
    }
    // A kind outside 1..6, such as 0, falls back to picture 1, which is drawn at its own size from
    // the picture's top-left corner.
    const int k = kind_ >= 1 && kind_ <= 6 ? kind_ : 1;
    p.drawPixmap(picture.topLeft(), kinds_[k - 1]);
}

// Accepting the press and release keeps clicks from reaching the parent widget.
void PreviewPane::mousePressEvent(QMouseEvent* event) { event->accept(); }
void PreviewPane::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

}  // namespace zq::fetch
