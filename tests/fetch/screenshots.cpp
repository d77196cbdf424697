// Shows pixfetch's main window with a thumbnail and its destination dialog
// on the X display it is given (Xvfb in the test) and saves a picture of
// each as the screen shows it.
//   fetch_screenshots COM-PORT MAIN.png DESTINATION.png
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QTest>

#include <cstdio>

#include "destination_dialog.h"
#include "main_window.h"
#include "preview_pane.h"
#include "screenshot_session.h"

using fetchshot::Save;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: fetch_screenshots COM-PORT MAIN.png DESTINATION.png\n");
        return 2;
    }
    fetchshot::Session session(QStringLiteral("fetch-screenshots.dat"));
    zq::fetch::MainWindow* window = session.Open(QStringLiteral("ZM-70"), QString::fromLocal8Bit(argv[1]));
    if (!window) return 1;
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
    d.settingsPath = session.options().settingsPath;
    const QString p = session.options().bitmapPrefix;
    for (int i = 0; i < 4; ++i) d.volumeIcons[i] = QIcon(p + QStringLiteral("volume-%1.png").arg(i));
    d.openFolder = QIcon(p + QStringLiteral("folder-open.png"));
    d.closedFolder = QIcon(p + QStringLiteral("folder-closed.png"));
    zq::fetch::DestinationDialog dialog(d, window);
    dialog.move(40, 40);
    dialog.show();
    const bool saved = Save(&dialog, QString::fromLocal8Bit(argv[3]));
    dialog.close();
    session.Close();
    return saved ? 0 : 1;
}
