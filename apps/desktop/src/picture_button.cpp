/*
 * Draws a button only from bitmaps, one each for the normal, pressed, focused and disabled looks,
 * after turning their four base shades into the current palette's colours. LoadBitmaps loads and
 * maps all four, and sizes the button to the normal bitmap only when every one loaded. paintEvent
 * then picks a face through CurrentLook. Unmodified Return or Enter animates a click. When file
 * drops are enabled, the local paths of dropped URLs are passed on through filesDropped.
 */
#include "desktop/picture_button.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

namespace zq::desktop {

QImage MapDesktopColours(QImage image, const QPalette& palette) {
    // Converted to 32-bit ARGB so that each scan line can be read and written as QRgb values
    // below.
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb text = palette.color(QPalette::Active, QPalette::ButtonText).rgb();
    const QRgb shadow = palette.color(QPalette::Active, QPalette::Dark).rgb();
    const QRgb face = palette.color(QPalette::Active, QPalette::Button).rgb();
    const QRgb light = palette.color(QPalette::Active, QPalette::Light).rgb();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            // Only fully opaque pixels are recoloured, so a partly transparent pixel keeps its own
            // colour.
            if (qAlpha(p) != 255) continue;
            // Compares the colour alone with alpha masked off: opaque 0xFF808080 matches 0x808080
            // and takes the palette's Dark colour.
            switch (p & 0xFFFFFF) {
                case 0x000000: line[x] = text; break;
                case 0x808080: line[x] = shadow; break;
                case 0xC0C0C0: line[x] = face; break;
                case 0xFFFFFF: line[x] = light; break;
                default: break;
            }
        }
    }
    return image;
}

QPixmap LoadMappedBitmap(const QString& path, const QPalette& palette) {
    // An empty path or an unreadable file gives a null pixmap, which LoadBitmaps counts as a
    // failure and CurrentLook skips over.
    if (path.isEmpty()) return {};
    QImage image(path);
    if (image.isNull()) return {};
    return QPixmap::fromImage(MapDesktopColours(image, palette));
}

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Size reported by sizeHint until a full set of bitmaps is loaded.
    size_ = QSize(64, 64);
}

bool PictureButton::LoadBitmaps(const QString& normal, const QString& pressed, const QString& focused,
                                const QString& disabled) {
    const QString paths[4] = {normal, pressed, focused, disabled};
    bool all = true;
    for (int i = 0; i < 4; ++i) {
        bitmaps_[i] = LoadMappedBitmap(paths[i], palette());
        // all stays true only if each of the four loaded. Every slot is still overwritten, so a
        // failed path also clears whatever bitmap was there before.
        all = all && !bitmaps_[i].isNull();
    }
    if (all) {
        size_ = bitmaps_[Normal].deviceIndependentSize().toSize();
        setFixedSize(size_);
    }
    updateGeometry();
    update();
    return all;
}

void PictureButton::SetBitmap(Look look, const QPixmap& pixmap) {
    bitmaps_[look] = pixmap;
    update();
}

PictureButton::Look PictureButton::CurrentLook() const {
    // Checked in this order, so pressed beats focused and focused beats disabled; a state whose
    // bitmap is null falls through to Normal.
    if (isDown() && !bitmaps_[Pressed].isNull()) return Pressed;
    if (hasFocus() && !bitmaps_[Focused].isNull()) return Focused;
    if (!isEnabled() && !bitmaps_[Disabled].isNull()) return Disabled;
    return Normal;
}

void PictureButton::SetFileDropEnabled(bool on) { setAcceptDrops(on); }

QSize PictureButton::sizeHint() const { return size_; }

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPixmap& pixmap = bitmaps_[CurrentLook()];
    // If even the chosen bitmap is null, nothing is drawn over the background.
    if (!pixmap.isNull()) painter.drawPixmap(0, 0, pixmap);
}

void PictureButton::keyPressEvent(QKeyEvent* event) {
    // With any modifier held, the key goes to the base class instead.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PictureButton::dragEnterEvent(QDragEnterEvent* event) {
    // Accepting here is what lets move and drop events follow; drags without URLs are never
    // offered a drop.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void PictureButton::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void PictureButton::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasUrls()) return;
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Non-local URLs are skipped, so the signal can carry an empty list.
        if (url.isLocalFile()) paths.push_back(url.toLocalFile());
    }
    event->acceptProposedAction();
    emit filesDropped(paths);
}

}  // namespace zq::desktop
