// Starts a windows program on the X display it is given (Xvfb in the smoke
// test), waits until the program reports its window as shown, saves a
// picture of the screen and ends the program.
//   launcher_screenshot PROGRAM OUTPUT.png
#include <QGuiApplication>
#include <QLocalServer>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: launcher_screenshot PROGRAM OUTPUT.png\n");
        return 2;
    }
    QTemporaryDir dir;
    QLocalServer server;
    const QString socket = dir.path() + QStringLiteral("/ready");
    if (!server.listen(socket)) {
        std::fprintf(stderr, "cannot listen on %s\n", qPrintable(socket));
        return 1;
    }
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZQ_WINDOW_READY"), socket);
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QString::fromLocal8Bit(argv[1]), {});
    if (!program.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start %s\n", argv[1]);
        return 1;
    }
    if (!server.waitForNewConnection(20000)) {
        std::fprintf(stderr, "%s did not report its window\n", argv[1]);
        program.kill();
        program.waitForFinished();
        return 1;
    }
    // Give the window its first paint.
    for (int i = 0; i < 10; ++i) {
        QThread::msleep(50);
        app.processEvents();
    }
    const QPixmap shot = app.primaryScreen()->grabWindow(0);
    const bool saved = shot.save(QString::fromLocal8Bit(argv[2]), "PNG");
    program.terminate();
    if (!program.waitForFinished(5000)) program.kill();
    if (!saved) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
