// Draws pixstore's bitmaps into PNG files; the PNGs in this folder are its
// output and are what the program carries as resources. Run it again after
// changing a picture:
//   QT_QPA_PLATFORM=offscreen pixstore_draw_bitmaps apps/store/bitmaps
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

using Draw = std::function<void(QPainter&, double unit)>;

// Draws into a transparent square of size pixels and writes it to folder/name as PNG. The drawing
// functions work on a 16-unit grid, so unit is size/16 (2 at 32 pixels, 3 at 48). Antialiasing is
// on only above 16 pixels, so 16-pixel pictures keep hard edges. On a failed write it prints the
// path and returns false.
bool Save(const QString& folder, const char* name, int size, const Draw& draw) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, size > 16);
    draw(p, size / 16.0);
    p.end();
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    if (image.save(path, "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

// The program icon: a picture going down into a camera.
void Icon(QPainter& p, double u) {
    // A body with a round lens, then a downward arrow above it whose point, at y 7.5, overlaps the
    // body's top edge at 7.
    p.setPen(QPen(QColor(30, 30, 30), u * 0.6));
    p.setBrush(QColor(70, 90, 120));
    p.drawRoundedRect(QRectF(1 * u, 7 * u, 14 * u, 8 * u), u, u);
    p.setBrush(QColor(200, 220, 240));
    p.drawEllipse(QPointF(8 * u, 11 * u), 2.6 * u, 2.6 * u);
    p.setBrush(QColor(230, 60, 40));
    QPainterPath arrow;
    arrow.moveTo(6 * u, 1 * u);
    arrow.lineTo(10 * u, 1 * u);
    arrow.lineTo(10 * u, 4 * u);
    arrow.lineTo(12 * u, 4 * u);
    arrow.lineTo(8 * u, 7.5 * u);
    arrow.lineTo(4 * u, 4 * u);
    arrow.lineTo(6 * u, 4 * u);
    arrow.closeSubpath();
    p.drawPath(arrow);
}

// The closed folder is a body and a tab. The open one adds a lighter flap over the body, spanning
// x 3..15.5 at its top and 1..13.5 at its bottom.
void Folder(QPainter& p, double u, bool open) {
    p.setPen(QPen(QColor(110, 90, 20), u * 0.8));
    p.setBrush(QColor(240, 200, 80));
    p.drawRect(QRectF(1 * u, 4 * u, 13 * u, 9 * u));
    p.drawRect(QRectF(1 * u, 2.5 * u, 5 * u, 1.5 * u));
    if (open) {
        p.setBrush(QColor(255, 230, 140));
        QPainterPath flap;
        flap.moveTo(3 * u, 7 * u);
        flap.lineTo(15.5 * u, 7 * u);
        flap.lineTo(13.5 * u, 13 * u);
        flap.lineTo(1 * u, 13 * u);
        flap.closeSubpath();
        p.drawPath(flap);
    }
}

// A white page holding a blue rectangle whose lower two units are covered by a green strip.
void File(QPainter& p, double u) {
    p.setPen(QPen(QColor(60, 60, 60), u * 0.8));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3 * u, 1 * u, 10 * u, 14 * u));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 150, 220));
    p.drawRect(QRectF(5 * u, 4 * u, 6 * u, 5 * u));
    p.setBrush(QColor(60, 140, 60));
    p.drawRect(QRectF(5 * u, 7 * u, 6 * u, 2 * u));
}

// kind picks the shape and indexes body, so it must be 0..3. Kind 3 is a disc with a white centre,
// kind 0 a tall rectangle with a yellow band, and kinds 1 and 2 a wide box with a small green
// mark. Kind 2 adds a post and a base line below it.
void Volume(QPainter& p, double u, int kind) {
    const QColor body[] = {QColor(180, 180, 190), QColor(150, 150, 150), QColor(120, 160, 200), QColor(200, 200, 210)};
    p.setPen(QPen(QColor(50, 50, 50), u * 0.8));
    p.setBrush(body[kind]);
    if (kind == 3) {
        p.drawEllipse(QRectF(1.5 * u, 1.5 * u, 13 * u, 13 * u));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(6.5 * u, 6.5 * u, 3 * u, 3 * u));
        return;
    }
    if (kind == 0) {
        p.drawRect(QRectF(4 * u, 2 * u, 8 * u, 12 * u));
        p.setBrush(QColor(220, 180, 60));
        p.drawRect(QRectF(5.5 * u, 3 * u, 5 * u, 2 * u));
        return;
    }
    p.drawRect(QRectF(1 * u, 5 * u, 14 * u, 7 * u));
    p.setBrush(kind == 2 ? QColor(40, 120, 40) : QColor(60, 200, 60));
    p.drawRect(QRectF(11 * u, 9.5 * u, 2 * u, 1 * u));
    if (kind == 2) {
        p.drawLine(QPointF(8 * u, 12 * u), QPointF(8 * u, 15 * u));
        p.drawLine(QPointF(3 * u, 15 * u), QPointF(13 * u, 15 * u));
    }
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Exits with 2 for a wrong argument count, 1 when any file cannot be written, and 0 otherwise.
    if (argc != 2) {
        std::fprintf(stderr, "usage: pixstore_draw_bitmaps FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // && stops at the first failed write, and the loop below then draws nothing more.
    bool ok = Save(out, "icon-16.png", 16, Icon) && Save(out, "icon.png", 32, Icon) &&
              Save(out, "icon-48.png", 48, Icon) &&
              Save(out, "folder-open.png", 16, [](QPainter& p, double u) { Folder(p, u, true); }) &&
              Save(out, "folder-closed.png", 16, [](QPainter& p, double u) { Folder(p, u, false); }) &&
              Save(out, "file.png", 16, File);
    for (int kind = 0; kind < 4 && ok; ++kind) {
        // One file per Volume kind, volume-0.png to volume-3.png.
        const QByteArray name = QStringLiteral("volume-%1.png").arg(kind).toLatin1();
        ok = Save(out, name.constData(), 16, [kind](QPainter& p, double u) { Volume(p, u, kind); });
    }
    return ok ? 0 : 1;
}
