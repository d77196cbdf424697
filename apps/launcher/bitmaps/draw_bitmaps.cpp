// Draws camdesk's bitmaps and icon into PNG files; the PNGs in this folder
// are its output and are what the program carries as resources. Run it
// again after changing a picture:
//   QT_QPA_PLATFORM=offscreen camdesk_draw_bitmaps apps/launcher/bitmaps
//
// The button faces are drawn in the four shades the program maps to the
// desktop's colours when it loads them (black, dark grey 808080, light grey
// C0C0C0, white).
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

#include "desktop/button_faces.h"

namespace {

using namespace zq::desktop::faces;

// Same size as the fixed size the launcher window gives both picture buttons, so a loaded face
// fills the button exactly.
constexpr int kWidth = 168;
constexpr int kHeight = 116;

// Pressed faces keep their white edge; the focus rectangle stands clear of
// the large picture.
constexpr FaceStyle kStyle{true, 5};

// Picks which way the arrow between camera and computer points and which colour it gets.
enum class Direction { FromCamera, ToCamera };

// (x, y) is the top left of the drawing; it covers about 54 x 42 pixels from y + 2 down to y + 42.
void DrawCamera(QPainter& p, int x, int y) {
    // Body, grip, top plate, shutter button, flash window, lens.
    p.setPen(QColor(kBlack));
    p.setBrush(QColor(0x3A, 0x3F, 0x48));
    p.drawRect(x, y + 8, 54, 34);
    p.setBrush(QColor(0x25, 0x28, 0x2E));
    p.drawRect(x, y + 8, 10, 34);
    p.setBrush(QColor(0x9A, 0xA2, 0xAE));
    p.drawRect(x + 14, y + 2, 20, 6);
    p.setBrush(QColor(0xD0, 0x30, 0x30));
    p.drawRect(x + 42, y + 4, 8, 4);
    p.setBrush(QColor(0xF4, 0xF0, 0xD8));
    p.drawRect(x + 40, y + 12, 10, 6);
    p.setBrush(QColor(0x9A, 0xA2, 0xAE));
    p.drawEllipse(QPoint(x + 26, y + 26), 13, 13);
    p.setBrush(QColor(0x10, 0x18, 0x30));
    p.drawEllipse(QPoint(x + 26, y + 26), 9, 9);
    p.setBrush(QColor(0x30, 0x58, 0xA8));
    p.drawEllipse(QPoint(x + 26, y + 26), 5, 5);
    // The lens highlight is drawn without a pen so the 2 x 2 dot gets no black outline.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE8, 0xF0, 0xFF));
    p.drawRect(x + 23, y + 22, 2, 2);
}

// (x, y) is the top left of the monitor; with stand and keyboard the drawing reaches down to y +
// 53.
void DrawComputer(QPainter& p, int x, int y) {
    // Monitor with a picture on its screen, stand, keyboard.
    p.setPen(QColor(kBlack));
    p.setBrush(QColor(0xE8, 0xE4, 0xD4));
    p.drawRect(x, y, 52, 38);
    p.setBrush(QColor(0x10, 0x30, 0x80));
    p.drawRect(x + 5, y + 4, 42, 28);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x60, 0xA8, 0xF0));
    p.drawRect(x + 6, y + 5, 41, 16);
    p.setBrush(QColor(0x30, 0x90, 0x40));
    QPolygon hills;
    hills << QPoint(x + 6, y + 32) << QPoint(x + 6, y + 24) << QPoint(x + 18, y + 16) << QPoint(x + 28, y + 24)
          << QPoint(x + 36, y + 19) << QPoint(x + 47, y + 26) << QPoint(x + 47, y + 32);
    p.drawPolygon(hills);
    p.setBrush(QColor(0xFF, 0xD8, 0x40));
    p.drawEllipse(QPoint(x + 39, y + 10), 3, 3);
    p.setPen(QColor(kBlack));
    p.setBrush(QColor(0xE8, 0xE4, 0xD4));
    p.drawRect(x + 20, y + 38, 12, 4);
    p.drawRect(x + 10, y + 42, 32, 3);
    p.drawRect(x + 2, y + 47, 48, 6);
    p.setPen(QColor(kShadow));
    // Two staggered rows of short dashes, 9 and then 8, each 5 pixels apart, suggest the keys.
    for (int k = 0; k < 9; ++k) p.drawLine(x + 5 + k * 5, y + 49, x + 7 + k * 5, y + 49);
    for (int k = 0; k < 8; ++k) p.drawLine(x + 7 + k * 5, y + 51, x + 9 + k * 5, y + 51);
}

// The head is 12 pixels long and 20 tall, the shaft 8 tall; from 70 to 98 the shaft runs 70 to 86
// and the tip lands at 98, and swapping the ends mirrors it.
void DrawArrow(QPainter& p, int x0, int x1, int y, QColor colour) {
    // A broad arrow from x0 to x1 (either way) along y.
    const int dir = x1 > x0 ? 1 : -1;
    const int head = 12 * dir;
    QPolygon arrow;
    arrow << QPoint(x0, y - 4) << QPoint(x1 - head, y - 4) << QPoint(x1 - head, y - 10) << QPoint(x1, y)
          << QPoint(x1 - head, y + 10) << QPoint(x1 - head, y + 4) << QPoint(x0, y + 4);
    p.setPen(QColor(kBlack));
    p.setBrush(colour);
    p.drawPolygon(arrow);
}

// The picture and label of one button.
Content ButtonContent(Direction direction, const QString& label) {
    // The lambda captures direction and label by value, so the Content stays valid after this call
    // returns; the height argument is not used.
    return [=](QPainter& p, int w, int) {
        // Camera at 14 to 68, computer from 102; the arrow fills the gap between 70 and 98 at
        // height 40.
        DrawCamera(p, 14, 16);
        DrawComputer(p, 102, 12);
        if (direction == Direction::FromCamera)
            DrawArrow(p, 70, 98, 40, QColor(0x20, 0x70, 0xD0));
        else
            DrawArrow(p, 98, 70, 40, QColor(0xD0, 0x50, 0x10));
        // A fixed pixel size keeps the label the same size on every machine, and without
        // antialiasing its edges stay pure black.
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        font.setBold(true);
        font.setStyleStrategy(QFont::NoAntialias);
        p.setFont(font);
        p.setPen(QColor(kBlack));
        // The label box is inset 4 pixels on each side, so it is 160 pixels wide on a 168-wide
        // face, and sits below the pictures at y 78.
        p.drawText(QRect(4, 78, w - 8, 24), Qt::AlignCenter, label);
    };
}

// The picture is always drawn at 32 x 32; other sizes are scaled from that image.
QImage DrawIcon(int size) {
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(kBlack));
    p.setBrush(QColor(0x3A, 0x3F, 0x48));
    p.drawRect(1, 8, 29, 19);
    p.setBrush(QColor(0x9A, 0xA2, 0xAE));
    p.drawRect(8, 4, 10, 4);
    p.setBrush(QColor(0xD0, 0x30, 0x30));
    p.drawRect(23, 5, 5, 3);
    p.setBrush(QColor(0x9A, 0xA2, 0xAE));
    p.drawEllipse(QPoint(15, 17), 8, 8);
    p.setBrush(QColor(0x30, 0x58, 0xA8));
    p.drawEllipse(QPoint(15, 17), 4, 4);
    p.setPen(QColor(kBlack));
    p.setBrush(QColor(0xF4, 0xF0, 0xD8));
    p.drawRect(24, 11, 4, 3);
    p.end();
    // Returns the 32-pixel drawing unchanged, and smoothly scales it for any other size, such as
    // 16 or 48.
    return size == 32 ? img : img.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Reports a failed write on stderr and returns false, so main can go on writing the other files.
bool Save(const QImage& img, const QString& dir, const QString& name) {
    const QString path = dir + QLatin1Char('/') + name;
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The application object is created before any drawing because rendering text with QFont needs
    // it.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: camdesk_draw_bitmaps OUTPUT-FOLDER\n");
        // Exit code 2 for wrong usage keeps it apart from 1, which means a file could not be
        // written.
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    struct Item {
        int id;
        Direction direction;
        const char* label;
        Look look;
    };
    // Each button has four faces (normal, pressed, focused, disabled), and each id becomes its PNG
    // file name.
    const Item items[] = {
        {129, Direction::FromCamera, "Copy from camera (R)", Look::Normal},
        {137, Direction::FromCamera, "Copy from camera (R)", Look::Pressed},
        {136, Direction::FromCamera, "Copy from camera (R)", Look::Focused},
        {135, Direction::FromCamera, "Copy from camera (R)", Look::Disabled},
        {130, Direction::ToCamera, "Copy to camera (S)", Look::Normal},
        {140, Direction::ToCamera, "Copy to camera (S)", Look::Pressed},
        {139, Direction::ToCamera, "Copy to camera (S)", Look::Focused},
        {138, Direction::ToCamera, "Copy to camera (S)", Look::Disabled},
    };
    bool ok = true;
    for (const Item& it : items) {
        const Content content = ButtonContent(it.direction, QString::fromLatin1(it.label));
        const QString name = QStringLiteral("%1.png").arg(it.id);
        // Save comes before && ok, so every file is still written after an earlier failure.
        ok = Save(DrawButton(kWidth, kHeight, content, it.look, kStyle), dir, name) && ok;
    }
    ok = Save(DrawIcon(32), dir, QStringLiteral("128.png")) && ok;
    ok = Save(DrawIcon(16), dir, QStringLiteral("128-16.png")) && ok;
    ok = Save(DrawIcon(48), dir, QStringLiteral("128-48.png")) && ok;
    // 0 only if every image was written.
    return ok ? 0 : 1;
}
