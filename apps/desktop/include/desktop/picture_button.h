#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QPixmap>
#include <QStringList>

#include <array>

#include "desktop/export.h"

namespace zq::desktop {

// Loads a bitmap resource and maps the four shades it is drawn in to the
// desktop's colours, so a picture drawn on a grey face sits on the face
// colour of the user's theme: black -> button text, dark grey (128,128,128)
// -> shadow, light grey (192,192,192) -> button face, white -> light.
// A null pixmap when the resource does not exist.
ZQ_DESKTOP_API QPixmap LoadMappedBitmap(const QString& path, const QPalette& palette);
ZQ_DESKTOP_API QImage MapDesktopColours(QImage image, const QPalette& palette);

// A button that shows one of up to four bitmaps, chosen each time it is
// drawn: pressed (when that bitmap exists), else focused (when it exists),
// else, while disabled, the disabled bitmap (or the normal one), else the
// normal one. The text set with setText is not drawn; it names the button
// for accessibility and tests. Like a push button with the focus, it is
// pressed by Return and Enter as well as by Space (so Return does not fall
// through to the window's default button).
//
// With file dropping enabled it accepts drags of local files and reports a
// drop as filesDropped() with the paths in the drop's order.
class ZQ_DESKTOP_API PictureButton : public QAbstractButton {
    Q_OBJECT
public:
    enum Look { Normal = 0, Pressed, Focused, Disabled };

    explicit PictureButton(QWidget* parent = nullptr);

    // Loads the four bitmaps (resource paths; an empty path means none).
    // True when all four were found: the button then takes the size of its
    // normal bitmap. Otherwise it keeps its size and shows whichever
    // bitmaps were found.
    bool LoadBitmaps(const QString& normal, const QString& pressed, const QString& focused,
                     const QString& disabled);
    void SetBitmap(Look look, const QPixmap& pixmap);
    const QPixmap& Bitmap(Look look) const { return bitmaps_[look]; }

    // Which bitmap the button shows in its present state.
    Look CurrentLook() const;

    void SetFileDropEnabled(bool on);
    bool FileDropEnabled() const { return acceptDrops(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void filesDropped(const QStringList& paths);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::array<QPixmap, 4> bitmaps_;
    QSize size_;
};

}  // namespace zq::desktop
