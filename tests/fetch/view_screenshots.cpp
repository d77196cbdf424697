// Shows pixfetch's thumbnail view and its playback window against a camera
// on the X display it is given (Xvfb in the test) and saves a picture of
// each as the screen shows it:
//   fetch_view_screenshots ZM-70 COM-PORT GRID.png PLAYBACK.png
//   fetch_view_screenshots ZM-2 COM-PORT - PLAYBACK.png
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <cstdio>

#include "desktop/progress_bar.h"
#include "elapsed_time_display.h"
#include "main_window.h"
#include "playback_window.h"
#include "screenshot_session.h"
#include "thumbnail_dialog.h"
#include "thumbnail_grid.h"

namespace {

using fetchshot::Save;
using zq::fetch::MainWindow;

// Drives a running main window through two scenes and saves a picture of each. GridShot turns
// thumbnails on, opens the thumbnail view, waits until every visible cell's thumbnail has arrived,
// makes a selection with the mouse and saves the dialog. PlaybackShot makes the last file current,
// starts playback and saves the playback window once it shows progress. Both wait for the main
// window to report not busy before and after each camera step, and both close the window they
// opened before returning. Shown, used by both, waits up to 10 s for a visible child window of the
// given type and gives nullptr on timeout.
template <typename Window>
Window* Shown(MainWindow* w) {
    Window* found = nullptr;
    const bool ok = QTest::qWaitFor(
        [&] {
            // Keeps the last visible match in findChildren order; found is not reset between
            // polls, so once set it stays set.
            for (Window* c : w->findChildren<Window*>())
                if (c->isVisible()) found = c;
            return found != nullptr;
        },
        10000);
    return ok ? found : nullptr;
}

bool GridShot(MainWindow* w, const QString& path) {
    qobject_cast<QCheckBox*>(w->Control(zq::fetch::IDC_THUMBNAIL))->click();
    // Turning the thumbnail box on starts a camera transfer; the range button is only clicked
    // after it has ended, within 60 s.
    if (!QTest::qWaitFor([&] { return !w->busy(); }, 60000)) return false;
    qobject_cast<QAbstractButton*>(w->Control(zq::fetch::IDC_SELECT_RANGE))->click();
    auto* d = Shown<zq::fetch::ThumbnailDialog>(w);
    if (!d) {
        std::fprintf(stderr, "the thumbnail view did not open\n");
        return false;
    }
    d->move(40, 40);
    zq::fetch::ThumbnailGrid* grid = d->grid();
    // Only one page of cells is waited for, e.g. 4 rows by 5 columns gives entries 1 to 20, or
    // fewer if the table is shorter; kind 3 entries are left out since they never get a thumbnail.
    const int visible = grid->rows() * grid->columns();
    const bool arrived = QTest::qWaitFor(
        [&] {
            for (int n = 1; n <= visible && n <= w->table().size(); ++n)
                if (w->table().Entry(n).kind != 3 && w->table().Entry(n).thumbnail.isNull()) return false;
            return true;
        },
        60000);
    if (!arrived) {
        std::fprintf(stderr, "the thumbnails did not arrive\n");
        return false;
    }
    // Plain, Shift and Control clicks on cells 1, 3 and 6 put the selection these clicks make into
    // the picture.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(1).center());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, grid->CellRect(3).center());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, grid->CellRect(6).center());
    const bool saved = Save(d, path);
    // OK closes the view; the wait below lets the transfer it starts finish before the caller goes
    // on.
    d->okButton()->click();
    return saved && QTest::qWaitFor([&] { return !w->busy(); }, 60000);
}

bool PlaybackShot(MainWindow* w, const QString& path) {
    qobject_cast<QAbstractButton*>(w->Control(zq::fetch::IDC_LAST))->click();
    if (!QTest::qWaitFor([&] { return !w->busy(); }, 60000)) return false;
    auto* play = qobject_cast<QAbstractButton*>(w->Control(zq::fetch::IDC_PLAYBACK));
    // A disabled playback button means the last file cannot be played, and no playback picture is
    // taken.
    if (!play->isEnabled()) {
        std::fprintf(stderr, "the last file cannot be played\n");
        return false;
    }
    play->click();
    auto* p = Shown<zq::fetch::PlaybackWindow>(w);
    if (!p) {
        std::fprintf(stderr, "no playback window\n");
        return false;
    }
    p->move(60, 60);
    // The window shows either an elapsed time or a percentage bar, chosen by whether elapsed() is
    // set; waiting for 2 s or 30 % puts a display with progress into the picture. A timeout is
    // only reported: the picture is still saved.
    if (!QTest::qWaitFor([&] { return p->elapsed() ? p->elapsed()->seconds() >= 2 : p->bar()->percent() >= 30; },
                         20000))
        std::fprintf(stderr, "the playback reported no progress\n");
    const bool saved = Save(p, path);
    // Cancel stops the playback; the wait after it lets the camera finish before the session
    // closes.
    p->cancelButton()->click();
    return saved && QTest::qWaitFor([&] { return !w->busy(); }, 60000);
}

}  // namespace

int main(int argc, char** argv) {
    // The QApplication is built before the argument check, since the usage message is the only
    // path that needs none.
    QApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: fetch_view_screenshots MODEL COM-PORT GRID.png|- PLAYBACK.png\n");
        return 2;
    }
    fetchshot::Session session(QStringLiteral("fetch-view-screenshots.dat"));
    // A null window ends the run with 1, as does a camera still busy after 60 s.
    MainWindow* window = session.Open(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    if (!window) return 1;
    if (!QTest::qWaitFor([&] { return !window->busy(); }, 60000)) return 1;
    window->move(20, 20);
    const QString grid = QString::fromLocal8Bit(argv[3]);
    // A grid path of "-" skips the thumbnail view, as in the ZM-2 usage line; a failed grid step
    // also skips playback through the && below.
    bool ok = grid == QStringLiteral("-") || GridShot(window, grid);
    ok = ok && PlaybackShot(window, QString::fromLocal8Bit(argv[4]));
    // Exit codes: 0 when both pictures were saved, 1 on any failure, 2 for a wrong argument count.
    session.Close();
    return ok ? 0 : 1;
}
