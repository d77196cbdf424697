#pragma once

#include <QFont>
#include <QFrame>
#include <QString>

#include <array>

namespace zq::fetch {

// The sunken display of a playback's elapsed time, "hh:mm:ss" in embossed
// bold figures as large as the display allows: the font is three quarters
// of the inside height, narrowed until the template "44:44:44" fits three
// quarters of the inside width; the template is centred and each piece is
// drawn at its template character's position, so figures never shift.
class ElapsedTimeDisplay : public QFrame {
    Q_OBJECT
public:
    explicit ElapsedTimeDisplay(QWidget* parent = nullptr);

    // "hh:mm:ss" of s seconds; the hours wrap at 100.
    static QString TimeText(uint32_t seconds);

    void SetSeconds(uint32_t seconds);
    uint32_t seconds() const { return seconds_; }
    QString text() const { return TimeText(seconds_); }

    // The layout for the present size: the font, and where each template
    // character starts (x) and the common top (y), in widget coordinates.
    struct Layout {
        QFont font;
        std::array<int, 8> x{};
        int y = 0;
    };
    Layout MakeLayout() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    uint32_t seconds_ = 0;
};

}  // namespace zq::fetch
