// pixfetch's thumbnail view against camsim (ZM-70, full line speed of the
// pseudo-terminal): how soon the grid shows its first page of frames and
// numbers, how many thumbnail transfers the first and a second opening
// cost, and what the program holds in memory with 1,000 thumbnails cached.
// Transfers are counted in camsim's trace (thumbnail requests, command A4).
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "bench_pictures.h"
#include "harness.h"
#include "main_window.h"
#include "startup.h"
#include "thumbnail_dialog.h"
#include "thumbnail_grid.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Upper bound for every wait here, ten minutes.
constexpr int kWaitMs = 600000;

// Reads the whole trace afresh on each call. Callers subtract a count taken earlier to get the
// transfers of one phase.
int ThumbnailRequests(const std::string& trace) {
    const std::string log = harness::ReadFile(trace);
    static const std::regex request("PC->CAM frame \\w+ cmd A4 ");
    return static_cast<int>(
        std::distance(std::sregex_iterator(log.begin(), log.end(), request), std::sregex_iterator()));
}

// The VmRSS value is in kB. For "VmRSS:   51200 kB", stod skips the blanks, stops at " kB" and
// gives 51200 / 1024 = 50.0 MB. Returns 0 when no such line exists.
double ResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// A camera of `files` pictures with pixfetch's main window on it, thumbnails
// on.
struct Fixture {
    // Declared first because the trace initialiser just below calls rt.Scratch.
    harness::Runtime rt{"bench-thumbs", false};
    std::string trace = rt.Scratch("trace") + "/camsim.log";
    harness::Camsim camsim;
    std::unique_ptr<zq::fetch::FetchSession> session;
    zq::fetch::MainWindow* w = nullptr;
    std::string error;

    // Writes the pictures and starts camsim limited to that many files, tracing to trace. It then
    // opens the session for a ZM-70 at 115200 on the simulator's port and waits for the main
    // window. Last, it turns thumbnails on and waits again. On failure it returns false with error
    // filled in.
    bool Open(int files) {
        const std::string camera = rt.Scratch("camera");
        fs::create_directories(camera);
        fs::create_directories(rt.Scratch("trace"));
        fs::create_directories(rt.Scratch("settings"));
        zq::bench::WriteWavyPictures(camera, files, 320, 240, 4.0);
        if (!camsim.Start({"--model", "ZM-70", "--files", camera, "--max-files", std::to_string(files),
                           "--trace-file", trace},
                          &error))
            return false;
        zq::fetch::FetchOptions options;
        options.settingsPath = rt.Scratch("settings") + "/dcctrl.dat";
        options.findUsbPort = [] { return std::string(); };
        zq::settings::ConnectionParams params;
        if (!zq::fetch::ObtainConnectionParams(
                {QStringLiteral("ZM-70"), QString::fromStdString(camsim.com()), QStringLiteral("115200")}, options,
                &params)) {
            error = "bad connection";
            return false;
        }
        session = std::make_unique<zq::fetch::FetchSession>(options);
        // Connected before Start so that the shown signal cannot arrive unheard.
        QObject::connect(session.get(), &zq::fetch::FetchSession::mainWindowShown,
                         [this](zq::fetch::MainWindow* m) { w = m; });
        session->Start(params);
        if (!QTest::qWaitFor([&] { return w != nullptr; }, kWaitMs) || !Idle()) {
            error = "the main window did not open";
            return false;
        }
        qobject_cast<QCheckBox*>(w->Control(zq::fetch::IDC_THUMBNAIL))->click();
        return Idle();
    }

    // Dereferences w, so it may run only after mainWindowShown has set it.
    bool Idle() { return QTest::qWaitFor([&] { return !w->busy(); }, kWaitMs); }

    // Searches for the dialog right after the click, without waiting, and returns the first
    // visible one. Returns null if none is visible.
    zq::fetch::ThumbnailDialog* OpenView() {
        qobject_cast<QAbstractButton*>(w->Control(zq::fetch::IDC_SELECT_RANGE))->click();
        for (auto* d : w->findChildren<zq::fetch::ThumbnailDialog*>())
            if (d->isVisible()) return d;
        return nullptr;
    }

    // Entries are 1-based, and to is clipped to the table's size. The callers ignore the result,
    // so a timeout only ends the wait.
    bool ThumbnailsOf(int from, int to) {
        return QTest::qWaitFor(
            [&] {
                for (int n = from; n <= to && n <= w->table().size(); ++n)
                    if (w->table().Entry(n).thumbnail.isNull()) return false;
                return true;
            },
            kWaitMs);
    }

    // The session goes first, then the simulator, then the servers started in the runtime folder.
    ~Fixture() {
        session.reset();
        camsim.Stop();
        harness::StopServers(rt.dir());
    }
};

// 200 files: the time from the button to the end of the grid's first paint
// (the grid asks for thumbnails right after it), the transfers of the first
// opening (the first file's thumbnail is already in from the main window)
// and of a second one.
void BM_ThumbnailViewOf200(benchmark::State& state) {
    Fixture f;
    if (!f.Open(200)) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    for (auto _ : state) {
        const int before = ThumbnailRequests(f.trace);
        Clock::time_point painted{};
        QMetaObject::Connection asked;
        const Clock::time_point start = Clock::now();
        qobject_cast<QAbstractButton*>(f.w->Control(zq::fetch::IDC_SELECT_RANGE))->click();
        zq::fetch::ThumbnailDialog* d = nullptr;
        for (auto* c : f.w->findChildren<zq::fetch::ThumbnailDialog*>())
            if (c->isVisible()) d = c;
        if (!d) {
            state.SkipWithError("no thumbnail view");
            return;
        }
        // Connected only after the click returns. The first cellsWanted emission marks the end of
        // the first paint, measured from start, taken before the click.
        asked = QObject::connect(d->grid(), &zq::fetch::ThumbnailGrid::cellsWanted, [&] {
            if (painted == Clock::time_point{}) painted = Clock::now();
        });
        if (!QTest::qWaitFor([&] { return painted != Clock::time_point{}; }, kWaitMs)) {
            state.SkipWithError("the grid never painted");
            return;
        }
        // Entry 2 is checked because entry 1's thumbnail is already in from the main window.
        const bool noneYet = f.w->table().Entry(2).thumbnail.isNull();
        const int visible = d->grid()->rows() * d->grid()->columns();
        f.ThumbnailsOf(1, visible);
        // Gives requests still in flight time to reach the trace before counting.
        QTest::qWait(300);
        const int first = ThumbnailRequests(f.trace) - before;
        d->okButton()->click();
        f.Idle();

        const int reopenBefore = ThumbnailRequests(f.trace);
        zq::fetch::ThumbnailDialog* again = f.OpenView();
        // The second opening is judged by a fixed 500 ms window of requests, not by waiting for
        // thumbnails.
        QTest::qWait(500);
        if (again) again->okButton()->click();
        f.Idle();
        const int second = ThumbnailRequests(f.trace) - reopenBefore;

        // Milliseconds from before the click to the first cellsWanted, reported as the iteration
        // time in seconds.
        const double ms = std::chrono::duration<double, std::milli>(painted - start).count();
        state.SetIterationTime(ms / 1000.0);
        state.counters["first_page_ms"] = ms;
        state.counters["painted_before_any_thumbnail"] = noneYet ? 1 : 0;
        state.counters["visible_cells"] = visible;
        state.counters["transfers_first_open"] = first;
        state.counters["transfers_reopen"] = second;
    }
}
BENCHMARK(BM_ThumbnailViewOf200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// 1,000 files, every thumbnail fetched by paging through the view: the
// resident memory of the whole program (windows, camera thread, table)
// before the view opens and with all 1,000 cached.
void BM_ThousandCachedThumbnails(benchmark::State& state) {
    Fixture f;
    if (!f.Open(1000)) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    // Baseline taken with thumbnails on, before the view opens.
    const double empty = ResidentMegabytes();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        zq::fetch::ThumbnailDialog* d = f.OpenView();
        if (!d) {
            state.SkipWithError("no thumbnail view");
            return;
        }
        zq::fetch::ThumbnailGrid* g = d->grid();
        const int page = g->rows() * g->columns();
        for (;;) {
            // firstIndex is 0-based, so a page covers firstIndex + 1 to firstIndex + page, capped
            // at 1000. With firstIndex 980 and page 30, that is 981 to 1000, after which the loop
            // breaks.
            f.ThumbnailsOf(g->firstIndex() + 1, std::min(g->firstIndex() + page, 1000));
            if (g->firstIndex() + page >= 1000) break;
            g->Scroll(zq::fetch::ThumbnailGrid::ScrollRequest::PageDown);
            g->Scroll(zq::fetch::ThumbnailGrid::ScrollRequest::LineDown);
        }
        d->okButton()->click();
        f.Idle();
        int cached = 0;
        // Counts the cached thumbnails over the whole table, including any fetched outside the
        // view.
        for (int n = 1; n <= f.w->table().size(); ++n) cached += !f.w->table().Entry(n).thumbnail.isNull();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.counters["cached_thumbnails"] = cached;
        state.counters["resident_MB"] = ResidentMegabytes();
        state.counters["resident_before_MB"] = empty;
    }
}
BENCHMARK(BM_ThousandCachedThumbnails)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
