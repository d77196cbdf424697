// Pictures of the suite's windows for the user manual.
//
//   zq_window_shot camdesk OUTPUT.png            the launcher window
//   zq_window_shot connection OUTPUT.png         the camera-connection dialog
//   zq_window_shot program OUTPUT.png WAIT_MS PROGRAM [ARGS...]
//                                                a program's window
//
// The first two show the very window classes the programs show, with the
// settings a new user sees (ZM-70, 115200, COM1) and the USB link offered.
// The third starts a program of the suite and waits until it reports its
// first window (ZQ_WINDOW_READY). A first window that gives way to another
// (a "connecting" window before the main window) is waited out: the picture
// is taken once the screen has changed and then stayed the same for a
// moment, or after WAIT_MS at the latest. Only the part of the screen that
// is not the black background of the X server (Xvfb -br) is kept.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLocalServer>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "launcher_window.h"
#include "settings/connection_dialog.h"

namespace {

constexpr int kPaintRounds = 10;
constexpr unsigned long kPaintPauseMs = 50;
constexpr unsigned long kStillMs = 750;

void LetItPaint() {
    for (int i = 0; i < kPaintRounds; ++i) {
        QThread::msleep(kPaintPauseMs);
        QApplication::processEvents();
    }
}

bool Save(const QImage& image, const char* path) {
    if (image.isNull() || !image.save(QString::fromLocal8Bit(path), "PNG")) {
        std::fprintf(stderr, "zq_window_shot: cannot write %s\n", path);
        return false;
    }
    return true;
}

// The smallest rectangle holding every pixel that is not pure black.
QRect ContentBox(const QImage& screen) {
    QRect box;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if ((screen.pixel(x, y) & 0xFFFFFF) != 0) box |= QRect(x, y, 1, 1);
    return box;
}

int ShootWidget(QWidget& w, const char* output) {
    w.show();
    LetItPaint();
    return Save(w.grab().toImage(), output) ? 0 : 1;
}

QImage GrabScreen() {
    return QApplication::primaryScreen()->grabWindow(0).toImage();
}

// The screen once it has moved on from first and then stood still, or the
// screen at the deadline.
QImage SettledScreen(const QImage& first, int waitMs) {
    QElapsedTimer clock;
    clock.start();
    QImage last = first;
    bool moved = false;
    while (clock.elapsed() < waitMs) {
        QThread::msleep(kStillMs);
        QApplication::processEvents();
        const QImage now = GrabScreen();
        if (moved && now == last) return now;
        moved = moved || now != first;
        last = now;
    }
    return last;
}

int ShootProgram(int argc, char** argv) {
    const char* output = argv[2];
    const int waitMs = std::atoi(argv[3]);
    QTemporaryDir dir;
    QLocalServer server;
    const QString socket = dir.path() + QStringLiteral("/ready");
    if (!server.listen(socket)) {
        std::fprintf(stderr, "zq_window_shot: cannot listen on %s\n", qPrintable(socket));
        return 1;
    }
    QStringList args;
    for (int i = 5; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZQ_WINDOW_READY"), socket);
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QString::fromLocal8Bit(argv[4]), args);
    if (!program.waitForStarted(10000) || !server.waitForNewConnection(30000)) {
        std::fprintf(stderr, "zq_window_shot: %s showed no window\n", argv[4]);
        program.kill();
        program.waitForFinished();
        return 1;
    }
    LetItPaint();
    const QImage screen = SettledScreen(GrabScreen(), waitMs);
    program.terminate();
    if (!program.waitForFinished(5000)) program.kill();
    const QRect box = ContentBox(screen);
    return Save(box.isEmpty() ? screen : screen.copy(box), output) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool known = argc >= 3 && (!std::strcmp(argv[1], "camdesk") || !std::strcmp(argv[1], "connection") ||
                                     (!std::strcmp(argv[1], "program") && argc >= 5));
    if (!known) {
        std::fprintf(stderr,
                     "usage: zq_window_shot camdesk|connection OUTPUT.png\n"
                     "       zq_window_shot program OUTPUT.png WAIT_MS PROGRAM [ARGS...]\n");
        return 2;
    }
    if (!std::strcmp(argv[1], "program")) return ShootProgram(argc, argv);

    // A settings file of its own, so the pictures never depend on (or
    // change) the user's settings.
    QTemporaryDir settingsDir;
    const std::string settingsPath = settingsDir.filePath(QStringLiteral("dcctrl.dat")).toStdString();
    const auto usbPort = [] { return std::string("COM5"); };
    if (!std::strcmp(argv[1], "camdesk")) {
        zq::launcher::LauncherOptions options;
        options.settingsPath = settingsPath;
        options.programDir = settingsDir.path();
        options.findUsbPort = usbPort;
        zq::launcher::LauncherWindow window(options);
        return ShootWidget(window, argv[2]);
    }
    zq::settings::ConnectionDialog dialog(zq::settings::ConnectionDialog::Program::Fetch,
                                          {settingsPath, usbPort(), QStringLiteral("pixfetch")});
    return ShootWidget(dialog, argv[2]);
}
