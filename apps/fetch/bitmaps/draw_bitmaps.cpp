// Draws pixfetch's bitmaps into PNG files; the PNGs in this folder are its
// output and are what the program carries as resources. Run it again after
// changing a picture:
//   QT_QPA_PLATFORM=offscreen pixfetch_draw_bitmaps apps/fetch/bitmaps
//
// Button faces are drawn in the four shades the program maps to the
// desktop's colours when it loads them (black, dark grey 808080, light grey
// C0C0C0, white), without anti-aliasing so that no blended edge pixel
// escapes the mapping. The kind pictures and icons keep their own colours.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

#include "desktop/button_faces.h"

namespace {

using namespace zq::desktop::faces;

// Navigation arrows on a 20 x 20 face: a triangle pointing left or right,
// with a bar in front of it for first and last.
Content Arrow(bool right, bool bar) {
    // The size arguments are unused; the coordinates assume a 20 x 20 face.
    return [=](QPainter& p, int, int) {
        p.setPen(QColor(kBlack));
        p.setBrush(QColor(kBlack));
        // Pointing right the triangle runs from x 8 to a tip at 13; pointing left it runs from 11
        // to 6. The two tip points at y 9 and 10 make a two-pixel point.
        const int tip = right ? 13 : 6;
        const int base = right ? 8 : 11;
        QPolygon tri;
        tri << QPoint(base, 5) << QPoint(tip, 9) << QPoint(tip, 10) << QPoint(base, 14);
        p.drawPolygon(tri);
        if (bar) {
            // With a one-pixel pen the 1 x 9 rectangle covers 2 x 10 pixels, x 14 to 15 or x 4 to
            // 5, from y 5 to 14, the same height as the triangle.
            const int x = right ? 14 : 4;
            p.drawRect(x, 5, 1, 9);
        }
    };
}

// "MEMORY" and "CARD" on a 48 x 20 face.
Content MemoryLabel(bool card) {
    return [=](QPainter& p, int w, int h) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(9);
        font.setBold(true);
        // Without anti-aliasing every glyph pixel stays pure black, so the load-time mapping
        // recolours all of them.
        font.setStyleStrategy(QFont::NoAntialias);
        p.setFont(font);
        p.setPen(QColor(kBlack));
        // Centred in the whole face, 48 x 20 for both labels.
        p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, card ? QStringLiteral("CARD") : QStringLiteral("MEMORY"));
    };
}

// A disabled memory button of the ZM-50 and ZM-70 marks the memory in use:
// sunken, with its label in black.
QImage DrawCurrentMemory(const Content& content) {
    QImage img(48, 20, QImage::Format_ARGB32);
    QPainter p(&img);
    // The true argument draws the sunken frame; anti-aliasing is turned off so the label keeps to
    // the mapped shades.
    DrawFrame(p, 48, 20, true);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The label lands one pixel right and down of where MemoryLabel centres it.
    p.translate(1, 1);
    content(p, 48, 20);
    return img;
}

// The 80 x 60 pictures that stand in for a missing thumbnail.
QImage DrawKind(int kind) {
    QImage img(80, 60, QImage::Format_ARGB32);
    img.fill(QColor(0xF4, 0xF4, 0xF0));
    QPainter p(&img);
    // Anti-aliased, unlike the button faces, since these colours are not mapped.
    p.setRenderHint(QPainter::Antialiasing, true);
    // Sky rectangle, hills closed along the bottom edge, and a sun near the top right. For r =
    // (14, 5, 52, 38) the hills run (15,42), (15,36), (31,24), (48,37), (65,24), (65,42) and the
    // sun sits at (57,12).
    auto landscape = [&](QRect r) {
        p.setPen(QColor(0x40, 0x40, 0x40));
        p.setBrush(QColor(0x70, 0xB0, 0xF0));
        p.drawRect(r);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x30, 0x90, 0x40));
        QPolygon hills;
        hills << QPoint(r.left() + 1, r.bottom()) << QPoint(r.left() + 1, r.bottom() - 6)
              << QPoint(r.left() + r.width() / 3, r.top() + r.height() / 2)
              << QPoint(r.left() + r.width() * 2 / 3, r.bottom() - 5) << QPoint(r.right(), r.top() + r.height() / 2)
              << QPoint(r.right(), r.bottom());
        p.drawPolygon(hills);
        p.setBrush(QColor(0xFF, 0xD8, 0x40));
        p.drawEllipse(QPoint(r.right() - 8, r.top() + 7), 3, 3);
    };
    // Two heads at (x, y+14) and (x+12, y+11), with stems rising from their right edges to y and
    // y-3, joined by a slanted beam.
    auto note = [&](int x, int y) {
        p.setPen(QPen(QColor(0x20, 0x20, 0x60), 2));
        p.setBrush(QColor(0x20, 0x20, 0x60));
        p.drawEllipse(QPoint(x, y + 14), 4, 3);
        p.drawEllipse(QPoint(x + 12, y + 11), 4, 3);
        p.drawLine(x + 4, y + 14, x + 4, y);
        p.drawLine(x + 16, y + 11, x + 16, y - 3);
        p.drawLine(x + 4, y, x + 16, y - 3);
    };
    auto label = [&](const QString& text) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(10);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(0x20, 0x20, 0x20));
        // Labels share a 13-pixel strip from y 46 to 58, centred across all 80 pixels.
        p.drawText(QRect(0, 46, 80, 13), Qt::AlignCenter, text);
    };
    // Any kind outside 1 to 6 gives just the background; main only asks for 1 to 6.
    switch (kind) {
        case 1:
            landscape(QRect(14, 5, 52, 38));
            label(QStringLiteral("JPEG"));
            break;
        case 2:
            landscape(QRect(14, 5, 52, 38));
            label(QStringLiteral("TIFF"));
            break;
        case 3:
            note(28, 14);
            label(QStringLiteral("SOUND"));
            break;
        case 4:
        case 5:
            // A narrower landscape on the left makes room for the notes at x 54.
            landscape(QRect(6, 5, 44, 36));
            note(54, 14);
            label(kind == 4 ? QStringLiteral("JPEG+SOUND") : QStringLiteral("TIFF+SOUND"));
            break;
        case 6: {
            p.setPen(QColor(0x20, 0x20, 0x20));
            p.setBrush(QColor(0x30, 0x30, 0x30));
            p.drawRect(10, 4, 60, 40);
            landscape(QRect(18, 10, 44, 28));
            p.setBrush(QColor(0xF4, 0xF4, 0xF0));
            p.setPen(Qt::NoPen);
            // Six film holes on each side, at y 6, 12, 18, 24, 30 and 36, punched in the
            // background colour with no pen.
            for (int y = 6; y < 42; y += 6) {
                p.drawRect(12, y, 3, 3);
                p.drawRect(65, y, 3, 3);
            }
            label(QStringLiteral("MOVIE"));
            break;
        }
    }
    return img;
}

// 16 x 16 folder icons, open and closed.
QImage DrawFolder(bool open) {
    QImage img(16, 16, QImage::Format_ARGB32);
    // Transparent, so that only the folder shows when used as an icon.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(QColor(0x80, 0x60, 0x00));
    p.setBrush(QColor(0xF0, 0xD0, 0x60));
    // The tab overlaps the body's top row; open adds a lighter flap slanting from (3,7)-(15,7)
    // down to (1,13)-(13,13).
    p.drawRect(1, 3, 5, 2);
    p.drawRect(1, 4, 13, 9);
    if (open) {
        p.setBrush(QColor(0xFF, 0xE8, 0x90));
        QPolygon flap;
        flap << QPoint(3, 7) << QPoint(15, 7) << QPoint(13, 13) << QPoint(1, 13);
        p.drawPolygon(flap);
    }
    return img;
}

// 16 x 16 volume icons: removable, fixed, remote, optical.
QImage DrawVolume(int kind) {
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(QColor(0x30, 0x30, 0x30));
    // Kinds 0 to 3 follow the order in the comment above; any other value leaves the icon empty.
    switch (kind) {
        case 0:
            p.setBrush(QColor(0x50, 0x70, 0xC0));
            p.drawRect(4, 1, 8, 13);
            p.setBrush(QColor(0xD0, 0xD0, 0xD0));
            p.drawRect(6, 1, 4, 3);
            break;
        case 1:
            p.setBrush(QColor(0xB0, 0xB0, 0xB0));
            p.drawRect(1, 5, 14, 7);
            p.setPen(QColor(0x20, 0xC0, 0x20));
            p.drawPoint(12, 9);
            break;
        case 2:
            p.setBrush(QColor(0xB0, 0xB0, 0xB0));
            p.drawRect(1, 2, 14, 6);
            p.drawLine(8, 8, 8, 12);
            p.drawLine(2, 13, 14, 13);
            break;
        case 3:
            // Only the disc is anti-aliased; the other volume icons keep hard edges.
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setBrush(QColor(0xE0, 0xE0, 0xF0));
            p.drawEllipse(QPoint(8, 8), 6, 6);
            p.setBrush(QColor(0x90, 0x90, 0x90));
            p.drawEllipse(QPoint(8, 8), 1, 1);
            break;
    }
    return img;
}

QImage DrawIcon(int size) {
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(QColor(kBlack));
    p.setBrush(QColor(0x3A, 0x3F, 0x48));
    p.drawRect(1, 4, 20, 14);
    p.setBrush(QColor(0x9A, 0xA2, 0xAE));
    p.drawEllipse(QPoint(11, 11), 5, 5);
    p.setBrush(QColor(0xF0, 0xD0, 0x60));
    p.drawRect(12, 18, 18, 12);
    p.setBrush(QColor(0x20, 0x70, 0xD0));
    QPolygon arrow;
    arrow << QPoint(18, 20) << QPoint(24, 20) << QPoint(24, 16) << QPoint(29, 23) << QPoint(24, 29)
          << QPoint(24, 25) << QPoint(18, 25);
    p.drawPolygon(arrow);
    // Painting is ended before the image is read by scaled below.
    p.end();
    // Always drawn at 32 x 32; 16 and 48 are smooth scalings of it, square to square.
    return size == 32 ? img : img.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool Save(const QImage& img, const QString& dir, const QString& name) {
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    // Reports the failed path and returns false rather than stopping, so the remaining files are
    // still written.
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // QGuiApplication comes before any drawing because fonts and text rendering need it.
    QGuiApplication app(argc, argv);
    // Exactly one argument, the output folder; anything else prints the usage and exits with 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: pixfetch_draw_bitmaps OUTPUT-FOLDER\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // File suffixes indexed by the same l that is cast to Look, so their order must match Look's
    // order.
    const char* const looks[] = {"normal", "pushed", "focused", "disabled"};
    struct Nav {
        const char* name;
        Content content;
    };
    const Nav navs[] = {{"first", Arrow(false, true)},
                        {"previous", Arrow(false, false)},
                        {"next", Arrow(true, false)},
                        {"last", Arrow(true, true)}};
    bool ok = true;
    // Names are name-look, e.g. "first-normal.png". ok stands last in each &&, so Save still runs
    // after an earlier failure.
    for (const Nav& n : navs)
        for (int l = 0; l < 4; ++l)
            ok = Save(DrawButton(20, 20, n.content, static_cast<Look>(l)), dir,
                      QStringLiteral("%1-%2").arg(QLatin1String(n.name), QLatin1String(looks[l]))) &&
                 ok;
    for (bool card : {false, true}) {
        const QString name = card ? QStringLiteral("card") : QStringLiteral("memory");
        const Content c = MemoryLabel(card);
        for (int l = 0; l < 4; ++l)
            ok = Save(DrawButton(48, 20, c, static_cast<Look>(l)), dir,
                      name + QLatin1Char('-') + QLatin1String(looks[l])) &&
                 ok;
        // Each label also gets a "-current" face, "memory-current.png" and "card-current.png".
        ok = Save(DrawCurrentMemory(c), dir, name + QStringLiteral("-current")) && ok;
    }
    // kind-1.png to kind-6.png.
    for (int kind = 1; kind <= 6; ++kind) ok = Save(DrawKind(kind), dir, QStringLiteral("kind-%1").arg(kind)) && ok;
    ok = Save(DrawFolder(true), dir, QStringLiteral("folder-open")) && ok;
    ok = Save(DrawFolder(false), dir, QStringLiteral("folder-closed")) && ok;
    // volume-0.png to volume-3.png, in the order DrawVolume draws them.
    for (int v = 0; v < 4; ++v) ok = Save(DrawVolume(v), dir, QStringLiteral("volume-%1").arg(v)) && ok;
    ok = Save(DrawIcon(32), dir, QStringLiteral("icon")) && ok;
    ok = Save(DrawIcon(16), dir, QStringLiteral("icon-16")) && ok;
    ok = Save(DrawIcon(48), dir, QStringLiteral("icon-48")) && ok;
    // 1 if any file failed to save, 0 when all were written.
    return ok ? 0 : 1;
}
