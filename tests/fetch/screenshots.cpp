// Shows pixfetch's main window with a thumbnail and its destination dialog
// on the X display it is given (Xvfb in the test) and saves a picture of
// each as the screen shows it.
//   fetch_screenshots COM-PORT MAIN.png DESTINATION.png
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QScreen>
#include <QTest>

#include <cstdio>

#include "destination_dialog.h"
#include "main_window.h"
#include "preview_pane.h"
#include "startup.h"

namespace {

bool Save(QWidget* w, const QString& path) {
    QTest::qWait(300);  // the first paint, and the window manager's if any
    const QRect r = w->frameGeometry();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    if (shot.save(path, "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: fetch_screenshots COM-PORT MAIN.png DESTINATION.png\n");
        return 2;
    }
    zq::fetch::FetchOptions options;
    options.settingsPath = QDir::temp().filePath(QStringLiteral("fetch-screenshots.dat")).toStdString();
    options.programDir = QDir::tempPath();
    options.homeFolder = QDir::homePath();
    options.findUsbPort = [] { return std::string(); };
    zq::settings::ConnectionParams params;
    if (!zq::fetch::ObtainConnectionParams({QStringLiteral("ZM-70"), QString::fromLocal8Bit(argv[1]),
                                            QStringLiteral("115200")},
                                           options, &params))
        return 1;
    zq::fetch::FetchSession session(options);
    zq::fetch::MainWindow* window = nullptr;
    bool ended = false;
    QObject::connect(&session, &zq::fetch::FetchSession::mainWindowShown,
                     [&](zq::fetch::MainWindow* w) { window = w; });
    QObject::connect(&session, &zq::fetch::FetchSession::finished, [&] { ended = true; });
    session.Start(params);
    if (!QTest::qWaitFor([&] { return window || ended; }, 60000) || !window) {
        std::fprintf(stderr, "the main window did not open\n");
        return 1;
    }
    auto idle = [&] { return QTest::qWaitFor([&] { return !window->busy(); }, 60000); };
    idle();
    window->move(20, 20);
    qobject_cast<QCheckBox*>(window->Control(zq::fetch::IDC_THUMBNAIL))->click();
    idle();
    if (window->pane()->image().isNull()) {
        std::fprintf(stderr, "no thumbnail shown\n");
        return 1;
    }
    if (!Save(window, QString::fromLocal8Bit(argv[2]))) return 1;

    zq::fetch::DestinationDialog::Options d;
    d.folder = QDir::tempPath();
    d.homeFolder = QDir::homePath();
    d.settingsPath = options.settingsPath;
    const QString p = options.bitmapPrefix;
    for (int i = 0; i < 4; ++i) d.volumeIcons[i] = QIcon(p + QStringLiteral("volume-%1.png").arg(i));
    d.openFolder = QIcon(p + QStringLiteral("folder-open.png"));
    d.closedFolder = QIcon(p + QStringLiteral("folder-closed.png"));
    zq::fetch::DestinationDialog dialog(d, window);
    dialog.move(40, 40);
    dialog.show();
    const bool saved = Save(&dialog, QString::fromLocal8Bit(argv[3]));
    dialog.close();
    window->close();
    if (!QTest::qWaitFor([&] { return ended; }, 30000)) std::fprintf(stderr, "the program did not end\n");
    return saved ? 0 : 1;
}
