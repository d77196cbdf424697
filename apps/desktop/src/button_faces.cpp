/*
 * Draws faces pixel by pixel in the four shades: DrawButton renders the content once into a
 * transparent layer, paints the frame for the look, then lays the layer over it, shifted one pixel
 * when pressed or replaced by its embossed copy when disabled, and finally dots the focus
 * rectangle.
 */
#include "desktop/button_faces.h"

#include <QPainter>

namespace zq::desktop::faces {

void DrawFrame(QPainter& p, int w, int h, bool sunken, const FaceStyle& style) {
    p.fillRect(0, 0, w, h, QColor(kFace));
    auto line = [&](int x0, int y0, int x1, int y1, QRgb c) {
        p.setPen(QColor(c));
        p.drawLine(x0, y0, x1, y1);
    };
    // R and B are the last column and row: w = 24 gives R = 23.
    const int R = w - 1, B = h - 1;
    if (!sunken) {
        // Raised: white top and left, black bottom and right, grey one pixel inside the black; the
        // white lines stop one pixel short so the black corners win.
        line(0, 0, R - 1, 0, kLight);
        line(0, 0, 0, B - 1, kLight);
        line(0, B, R, B, kBlack);
        line(R, 0, R, B, kBlack);
        line(1, B - 1, R - 1, B - 1, kShadow);
        line(R - 1, 1, R - 1, B - 1, kShadow);
        return;
    }
    line(0, 0, R, 0, kBlack);
    line(0, 0, 0, B, kBlack);
    line(1, 1, R - 1, 1, kShadow);
    line(1, 1, 1, B - 1, kShadow);
    if (style.sunkenLightEdge) {
        line(1, B, R, B, kLight);
        line(R, 1, R, B, kLight);
    }
}

QImage Emboss(const QImage& content) {
    QImage out(content.size(), QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    // The white copy goes down first, shifted one pixel; the grey pass then overwrites it where
    // they overlap. Shifted pixels that fall past the edge are dropped.
    for (int pass = 0; pass < 2; ++pass) {
        const int off = pass == 0 ? 1 : 0;
        const QRgb colour = pass == 0 ? kLight : kShadow;
        for (int y = 0; y < content.height(); ++y)
            for (int x = 0; x < content.width(); ++x)
                if (qAlpha(content.pixel(x, y)) != 0 && x + off < out.width() && y + off < out.height())
                    out.setPixel(x + off, y + off, colour);
    }
    return out;
}

QImage DrawButton(int w, int h, const Content& content, Look look, const FaceStyle& style) {
    QImage drawn(w, h, QImage::Format_ARGB32);
    drawn.fill(Qt::transparent);
    {
        QPainter c(&drawn);
        c.setRenderHint(QPainter::Antialiasing, false);
        c.setRenderHint(QPainter::TextAntialiasing, false);
        content(c, w, h);
    }
    QImage img(w, h, QImage::Format_ARGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    DrawFrame(p, w, h, look == Look::Pressed, style);
    if (look == Look::Disabled)
        p.drawImage(0, 0, Emboss(drawn));
    else
        p.drawImage(look == Look::Pressed ? 1 : 0, look == Look::Pressed ? 1 : 0, drawn);
    if (look == Look::Focused) {
        const int in = style.focusInset;
        p.setPen(QColor(kBlack));
        // Every second pixel from the inset: w = 20 with inset 3 gives dots at x = 3, 5 up to 15
        // on the top and bottom rows.
        for (int x = in; x < w - in; x += 2) {
            p.drawPoint(x, in);
            p.drawPoint(x, h - 1 - in);
        }
        for (int y = in; y < h - in; y += 2) {
            p.drawPoint(in, y);
            p.drawPoint(w - 1 - in, y);
        }
    }
    return img;
}

}  // namespace zq::desktop::faces
