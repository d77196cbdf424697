/*
 * Builds and runs the single progress window that a transfer shows. Zm1pOpen picks a layout from
 * the kind code and makes sure a QApplication exists on the calling thread. It replaces any window
 * already open and disables the caller's window. While the transfer runs, Zm1pShowPercent,
 * Zm1pShowElapsed and Zm1pPump update the window and report the Cancel/Stop flag, and Zm1pClose
 * re-enables the owner and deletes the window. Every call shares one process-wide State holding
 * the window, its owner and the record of percentages actually drawn, while Zm1pShortenName is the
 * pure text rule behind the file-name line.
 */
#include "zm1progress.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Same value as kZm1NoOwnerWindow; Zm1pOpen returns it for every reason a window cannot be made,
// an unknown kind included.
constexpr uint32_t kNoWindow = 0xFF83;

// The templates are laid out in dialog units of the "System" 8 font, which
// are two pixels wide and two pixels high.
constexpr int kDlu = 2;
// Converts a template rectangle to pixels: Dlu(10, 10, 124, 10) places the bar at (20, 20) with a
// size of 248 by 20.
QRect Dlu(int x, int y, int w, int h) { return QRect(x * kDlu, y * kDlu, w * kDlu, h * kDlu); }

enum class Family { Read, Thumb, Write, Play, Record, PlayTime, RecordTime };

struct Template {
    Family family;
    bool japanese;
    bool stopEnabled;
};

// Maps a public kind code to its layout, language and Stop state; codes outside the table, such as
// 14 and 15, give false and no window is made.
bool TemplateOf(int kind, Template* t) {
    switch (kind) {
        case kZm1pReadUs: *t = {Family::Read, false, true}; return true;
        case kZm1pWriteUs: *t = {Family::Write, false, true}; return true;
        case kZm1pReadJp: *t = {Family::Read, true, true}; return true;
        case kZm1pWriteJp: *t = {Family::Write, true, true}; return true;
        case kZm1pThumbUs: *t = {Family::Thumb, false, true}; return true;
        case kZm1pThumbJp: *t = {Family::Thumb, true, true}; return true;
        case kZm1pPlayUs: *t = {Family::Play, false, true}; return true;
        case kZm1pPlayJp: *t = {Family::Play, true, true}; return true;
        case kZm1pRecordUs: *t = {Family::Record, false, true}; return true;
        case kZm1pRecordJp: *t = {Family::Record, true, true}; return true;
        case kZm1pRecordUsNoStop: *t = {Family::Record, false, false}; return true;
        case kZm1pRecordJpNoStop: *t = {Family::Record, true, false}; return true;
        case kZm1pPlayUsNoStop: *t = {Family::Play, false, false}; return true;
        case kZm1pPlayJpNoStop: *t = {Family::Play, true, false}; return true;
        case kZm1pPlayTimeUs: *t = {Family::PlayTime, false, true}; return true;
        case kZm1pPlayTimeJp: *t = {Family::PlayTime, true, true}; return true;
        case kZm1pRecordTimeUs: *t = {Family::RecordTime, false, true}; return true;
        case kZm1pRecordTimeJp: *t = {Family::RecordTime, true, true}; return true;
        default: return false;
    }
}

QString Title(const Template& t) {
    switch (t.family) {
        case Family::Read: return t.japanese ? QStringLiteral("選択画像をコピー") : QStringLiteral("Copying file to PC...");
        case Family::Thumb:
            return t.japanese ? QStringLiteral("選択サムネイル画像をコピー")
                              : QStringLiteral("Copying thumbnail data to PC...");
        case Family::Write:
            return t.japanese ? QStringLiteral("カメラにコピー") : QStringLiteral("Copying file to camera...");
        case Family::Play:
        case Family::PlayTime: return t.japanese ? QStringLiteral("再生中") : QStringLiteral("Playing...");
        case Family::Record:
        case Family::RecordTime: return t.japanese ? QStringLiteral("記録中") : QStringLiteral("Recording...");
    }
    return {};
}

bool HasNameLine(Family f) { return f == Family::Read || f == Family::Thumb || f == Family::Write; }
bool IsTimeWindow(Family f) { return f == Family::PlayTime || f == Family::RecordTime; }

// Control 100: the frame of the bar, filled from the left in solid gray.
class Bar : public QFrame {
public:
    explicit Bar(QWidget* parent) : QFrame(parent) {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
    }
    void SetPercent(int percent) {
        percent_ = percent;
        update();
    }

protected:
    // Fills inside the one-pixel box from the left: with an inner width of 246 pixels, 50 percent
    // gives 246 * 50 / 100 = 123 pixels, and 0 percent draws nothing beyond the frame.
    void paintEvent(QPaintEvent* e) override {
        QFrame::paintEvent(e);
        const QRect inner = rect().adjusted(1, 1, -1, -1);
        const int w = inner.width() * percent_ / 100;
        if (w <= 0) return;
        QPainter p(this);
        p.fillRect(QRect(inner.left(), inner.top(), w, inner.height()), QColor(128, 128, 128));
    }

private:
    int percent_ = 0;
};

// Lays out its controls in dialog units and keeps pointers only to the ones it updates later. A
// Cancel/Stop press is recorded in cancelled_ instead of closing the window, and the transfer loop
// reads it through Zm1pPump.
class ProgressWindow : public QDialog {
public:
    ProgressWindow(QWidget* owner, const Template& t, const QByteArray& name, uint32_t first, uint32_t second)
        : QDialog(owner) {
        setObjectName(QStringLiteral("Zm1ProgressWindow"));
        setModal(false);
        setWindowTitle(Title(t));
        const bool time = IsTimeWindow(t.family);
        // Sizes in dialog units per layout; a Read window is 144 by 92 units, or 288 by 184
        // pixels, and the button sits 20 units above the bottom edge.
        const int height = time ? 85 : (t.family == Family::Play ? 93 : 92);
        const int width = HasNameLine(t.family) ? 144 : ((t.family == Family::Play && t.japanese) ? 146 : 145);
        setFixedSize(width * kDlu, height * kDlu);

        auto label = [this](const QString& text, const QRect& r, const char* objectName = nullptr) {
            auto* l = new QLabel(text, this);
            l->setGeometry(r);
            if (objectName) l->setObjectName(QString::fromLatin1(objectName));
            return l;
        };

        int y = 10;
        if (time) {
            label(t.japanese ? QStringLiteral("経過時間 .....") : QStringLiteral("The process time ..."), Dlu(10, 12, 86, 9));
            elapsed_ = label(QStringLiteral("00:00:00"), Dlu(98, 12, 40, 9), "elapsed1000");
            y = 28;
        } else {
            bar_ = new Bar(this);
            bar_->setObjectName(QStringLiteral("bar100"));
            bar_->setGeometry(Dlu(10, 10, 124, 10));
            const char* marks[] = {"0", "25", "50", "75", "100"};
            for (int i = 0; i < 5; ++i) label(QString::fromLatin1(marks[i]), Dlu(8 + i * 30, 21, 14, 8));
            label(t.japanese ? QStringLiteral("処理済み状況 .....") : QStringLiteral("The process status ..."),
                  Dlu(10, 33, 90, 9));
            percent_ = label(QStringLiteral("0%"), Dlu(104, 33, 30, 9), "percent101");
            y = 45;
            if (HasNameLine(t.family)) {
                label(t.japanese ? QStringLiteral("ﾌｧｲﾙ名") : QStringLiteral("Filename"), Dlu(10, y, 34, 9));
                name_ = label(QString(), Dlu(46, y, 90, 9), "name102");
                ShowName(name);
                y += 12;
            }
        }
        label(t.japanese ? QStringLiteral("ﾌｧｲﾙ数") : QStringLiteral("File No."), Dlu(10, y, 34, 9));
        label(QStringLiteral("%1/%2").arg(first).arg(second), Dlu(46, y, 90, 9), "numbers103");

        // Play, Record and both time families label the button Stop, the transfer families Cancel;
        // the NoStop kinds disable the button, leaving only Escape or the close box to set the
        // flag.
        const bool play = t.family == Family::Play || t.family == Family::Record || time;
        QString button = play ? (t.japanese ? QStringLiteral("停止") : QStringLiteral("Stop"))
                              : (t.japanese ? QStringLiteral("取消") : QStringLiteral("Cancel"));
        auto* b = new QPushButton(button, this);
        b->setObjectName(QStringLiteral("button2"));
        b->setGeometry(Dlu(47, height - 20, 50, 14));
        b->setEnabled(t.stopEnabled);
        b->setDefault(true);
        connect(b, &QPushButton::clicked, this, [this] { cancelled_ = true; });
    }

    bool cancelled() const { return cancelled_; }
    void SetPercent(int p) {
        if (bar_) bar_->SetPercent(p);
        if (percent_) percent_->setText(QStringLiteral("%1%").arg(p));
    }
    void SetElapsed(const QString& text) {
        if (elapsed_) elapsed_->setText(text);
    }

protected:
    // Escape and the close box act as the Cancel button: the transfer decides
    // when the window goes away.
    void reject() override { cancelled_ = true; }

private:
    // Measures the UTF-8 name in the label's font and lets Zm1pShortenName choose the text. The
    // buffer of size + 8 covers the longest possible result: the whole name, plus " ... " and a
    // repeated separator, is size + 6 bytes, then its zero.
    void ShowName(const QByteArray& name) {
        const QFontMetrics fm(name_->font());
        const int textWidth = fm.horizontalAdvance(QString::fromUtf8(name));
        std::vector<char> out(static_cast<size_t>(name.size()) + 8);
        const size_t n = Zm1pShortenName(name.constData(), name_->width(), textWidth, out.data(), out.size());
        name_->setText(QString::fromUtf8(out.data(), static_cast<qsizetype>(std::min(n, out.size() - 1))));
    }

    Bar* bar_ = nullptr;
    QLabel* percent_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* elapsed_ = nullptr;
    bool cancelled_ = false;
};

// The one progress window of the process and what belongs to it.
struct State {
    QPointer<ProgressWindow> window;
    QPointer<QWidget> owner;
    int lastPercent = 0;
    // Percentages actually redrawn since the last Zm1pOpen, read back by Zm1pShownPercents;
    // Zm1pClose leaves them in place.
    std::vector<uint8_t> shown;
};

State& state() {
    static State s;
    return s;
}

// Any non-empty platform or display variable counts as a usable display; without one no
// QApplication is attempted.
bool DisplayConfigured() {
    for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* s = std::getenv(v);
        if (s && *s) return true;
    }
    return false;
}

// The caller may be a program without any Qt; the application object made
// here lives until the process ends.
bool EnsureApplication() {
    if (!QCoreApplication::instance()) {
        if (!DisplayConfigured()) return false;
        // Static because QApplication keeps referring to argc and argv for its whole lifetime.
        static int argc = 1;
        static char arg0[] = "zm1cmd";
        static char* argv[] = {arg0, nullptr};
        new QApplication(argc, argv);
    }
    // A plain QCoreApplication made by the caller cannot host widgets, and widgets work only on
    // the application's thread, so both cases refuse.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Matches the value against each widget's address and native window id without ever dereferencing
// it, so an unknown or stale value simply yields null.
QWidget* FindOwner(uintptr_t owner) {
    if (owner == 0) return nullptr;
    for (QWidget* w : QApplication::allWidgets()) {
        if (reinterpret_cast<uintptr_t>(w) == owner) return w;
        if (w->internalWinId() != 0 && static_cast<uintptr_t>(w->internalWinId()) == owner) return w;
    }
    return nullptr;
}

}  // namespace

extern "C" {

uint32_t Zm1pOpen(uintptr_t owner, int kind, const char* name, uint32_t first, uint32_t second) {
    Template t{};
    if (!TemplateOf(kind, &t) || !EnsureApplication()) return kNoWindow;
    State& s = state();
    // Only one window may exist: an open one is closed first, which also re-enables its owner.
    if (s.window) Zm1pClose(reinterpret_cast<uintptr_t>(s.owner.data()));
    s.lastPercent = 0;
    s.shown.clear();
    QWidget* ownerWidget = FindOwner(owner);
    // Owned, not parented: a disabled parent would disable its child window
    // and with it the Cancel button.
    auto* w = new ProgressWindow(nullptr, t, QByteArray(name ? name : ""), first, second);
    s.window = w;
    s.owner = ownerWidget;
    if (ownerWidget) {
        ownerWidget->setEnabled(false);
        // winId forces a native window so windowHandle is non-null and the progress window can be
        // made transient for the owner's top-level window.
        w->winId();
        if (w->windowHandle() && ownerWidget->window()->windowHandle())
            w->windowHandle()->setTransientParent(ownerWidget->window()->windowHandle());
    }
    w->show();
    w->raise();
    w->activateWindow();
    w->setFocus();
    return 0;
}

void Zm1pShowPercent(uint32_t percent) {
    State& s = state();
    if (!s.window) return;
    // Thus 255 becomes 0 and 150 becomes 100. Because lastPercent starts at 0, a sequence 0, 10,
    // 10, 20 records and redraws only 10 and 20.
    if (percent == 255) percent = 0;
    if (percent > 100) percent = 100;
    if (static_cast<int>(percent) == s.lastPercent) return;
    s.lastPercent = static_cast<int>(percent);
    s.shown.push_back(static_cast<uint8_t>(percent));
    s.window->SetPercent(static_cast<int>(percent));
}

void Zm1pShowElapsed(uint32_t seconds) {
    State& s = state();
    if (!s.window) return;
    char text[32];
    // For example 3725 seconds shows 01:02:05; hours do not wrap, so 100 hours or more print three
    // digits.
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    s.window->SetElapsed(QString::fromLatin1(text));
}

int Zm1pPump(void) {
    State& s = state();
    // Pending clicks and key presses are delivered only here, so cancelled_ can change only during
    // this call; it stays set until the window is replaced.
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    return s.window && s.window->cancelled() ? 1 : 0;
}

void Zm1pClose(uintptr_t owner) {
    State& s = state();
    // Prefers the owner recorded at open; the argument is looked up only when none was recorded or
    // that widget is gone.
    QWidget* o = s.owner ? s.owner.data() : FindOwner(owner);
    if (o) o->setEnabled(true);
    // Deleted directly, since reject() only sets the cancel flag and would leave the window open.
    if (s.window) delete s.window.data();
    s.window = nullptr;
    s.owner = nullptr;
}

size_t Zm1pShortenName(const char* name, int controlWidth, int textWidth, char* out, size_t outSize) {
    const std::string full = name ? name : "";
    std::string result = full;
    const size_t firstSep = full.find_first_of("\\/");
    // Example: "A:/DCIM/100/FILE0001.JPG" (24 chars) measured at 240 for a 220 control gives
    // average 10 and n = 22 - 8 = 14. The search from index 10 finds '/' at 11, giving "A:/ ...
    // /FILE0001.JPG"; with a 180 control n is 10, and no separator after index 14 leaves "A:/ ...
    // ".
    if (textWidth > controlWidth && firstSep != std::string::npos && !full.empty()) {
        // The floor of 1 keeps the next line from dividing by zero when characters average under
        // one pixel.
        const int average = std::max(1, textWidth / static_cast<int>(full.size()));
        const int n = controlWidth / average - 8;
        result = full.substr(0, firstSep + 1) + " ... ";
        if (n > 0) {
            // When n reaches the length, the search starts at 0 and the first separator appears
            // again after " ... ".
            const size_t from = full.size() > static_cast<size_t>(n) ? full.size() - static_cast<size_t>(n) : 0;
            const size_t sep = full.find_first_of("\\/", from);
            if (sep != std::string::npos) result += full.substr(sep);
        }
    }
    if (out && outSize > 0) {
        const size_t n = std::min(result.size(), outSize - 1);
        std::memcpy(out, result.data(), n);
        out[n] = '\0';
    }
    return result.size();
}

size_t Zm1pShownPercents(uint8_t* out, size_t max) {
    const State& s = state();
    if (out) std::memcpy(out, s.shown.data(), std::min(max, s.shown.size()));
    return s.shown.size();
}

}  // extern "C"
