/*
 * Paints the elapsed time by measuring the time template in a bold, serif-hinted font, shrinking
 * the font to fit, and drawing each two-digit piece at its template character's offset. SetSeconds
 * repaints only when the value changes. paintEvent rebuilds the layout from contentsRect on every
 * paint, so a resize needs no extra step.
 */
#include "elapsed_time_display.h"

#include <QFontMetrics>
#include <QPainter>

#include "fetch_strings.h"

namespace zq::fetch {

namespace {

QFont TimeFont(int pixels) {
    QFont f(Str(IDS_TIME_FONT));
    f.setStyleHint(QFont::Serif, QFont::PreferQuality);
    f.setWeight(QFont::Bold);
    // The pixel size must be positive, so a frame with no height still gets a 1-pixel font.
    f.setPixelSize(pixels > 0 ? pixels : 1);
    return f;
}

QString TwoDigits(uint32_t v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

}  // namespace

ElapsedTimeDisplay::ElapsedTimeDisplay(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setObjectName(QStringLiteral("elapsedTime"));
}

QString ElapsedTimeDisplay::TimeText(uint32_t s) {
    // Example: 3725 s gives hours 1, minutes 125 / 60 = 2 and seconds 5, so "01:02:05"; 360000 s
    // is 100 hours and wraps to "00:00:00".
    return TwoDigits((s / 3600) % 100) + QLatin1Char(':') + TwoDigits((s % 3600) / 60) + QLatin1Char(':') +
           TwoDigits(s % 60);
}

void ElapsedTimeDisplay::SetSeconds(uint32_t seconds) {
    if (seconds == seconds_) return;
    seconds_ = seconds;
    update();
}

ElapsedTimeDisplay::Layout ElapsedTimeDisplay::MakeLayout() const {
    const QString tmpl = Str(IDS_TIME_TEMPLATE);
    const QRect r = contentsRect();
    const int w = r.width(), h = r.height();
    Layout l;
    l.font = TimeFont(3 * h / 4);
    QFontMetrics m(l.font);
    int cx = m.horizontalAdvance(tmpl), cy = m.height();
    // The template measured at the height-based size is compared with three quarters of the width.
    // If it is too wide, the new pixel size is that width times the measured height-to-width
    // ratio, in integer arithmetic.
    if (cx > 0 && cy > 0 && 3 * w / 4 < (3 * h / 4) * cx / cy) {
        l.font = TimeFont((3 * w / 4) * cy / cx);
        m = QFontMetrics(l.font);
        cx = m.horizontalAdvance(tmpl);
        cy = m.height();
    }
    l.y = r.top() + (h - cy) / 2;
    // There is one slot per template character, and each slot holds the centred start plus the
    // advance of the characters before it. The size check keeps the loop inside a shorter
    // template.
    for (int i = 0; i < static_cast<int>(l.x.size()) && i <= tmpl.size(); ++i)
        l.x[i] = r.left() + (w - cx) / 2 + m.horizontalAdvance(tmpl.left(i));
    return l;
}

void ElapsedTimeDisplay::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(contentsRect(), pal.button());
    const Layout l = MakeLayout();
    p.setFont(l.font);
    const QFontMetrics m(l.font);
    const QString tmpl = Str(IDS_TIME_TEMPLATE);
    const uint32_t s = seconds_;
    // Pieces start at template characters 0, 2 and 5. The second and third carry the template's
    // own separator in front, so the colons come from the template string.
    const struct {
        int at;
        QString text;
    } pieces[] = {{0, TwoDigits((s / 3600) % 100)},
                  {2, tmpl.mid(2, 1) + TwoDigits((s % 3600) / 60)},
                  {5, tmpl.mid(5, 1) + TwoDigits(s % 60)}};
    for (const auto& piece : pieces) {
        const QPoint at(l.x[piece.at], l.y);
        const QRect extent(at + QPoint(1, 1), QSize(m.horizontalAdvance(piece.text) + 1, m.height() + 1));
        p.fillRect(extent, pal.button());
        // The text is drawn twice: first in the dark colour one pixel down and right, then in the
        // button-text colour at the position itself, which gives the embossed look.
        p.setPen(pal.dark().color());
        p.drawText(at + QPoint(1, 1 + m.ascent()), piece.text);
        p.setPen(pal.buttonText().color());
        p.drawText(at + QPoint(0, m.ascent()), piece.text);
    }
}

}  // namespace zq::fetch
