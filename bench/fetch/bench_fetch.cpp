// pixfetch's copy command from a ZM-70 in noAck mode with 20 pictures of
// about 54 KB, camsim sending at the real pace of a 115200 baud line,
// through the camera server, with the camera's pauses at their full length.
// The windows run in this process on Qt's offscreen platform; the copy is
// started with the window's copy button and timed from the destination
// dialog's OK until the window has refreshed after the copy. The figure to
// read is the ratio of that time to the time the line needs for the payload
// alone (10 bits per byte at 115200 baud); the goal is at most 1.10.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "destination_dialog.h"
#include "harness.h"
#include "main_window.h"
#include "startup.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPictures = 20;
constexpr double kLineBytesPerSecond = 115200.0 / 10.0;
constexpr int kWaitMs = 600000;

void BM_CopyCommand115200NoAck(benchmark::State& state) {
    harness::Runtime rt("bench-fetch", false);
    const std::string camera = rt.Scratch("camera");
    // 640 x 480 pictures with enough detail to come out near 54 KB.
    const double detail = zq::bench::DetailForSize(640, 480, 52 * 1024, 1.2, 14);
    const uint64_t payload = zq::bench::WriteWavyPictures(camera, kPictures, 640, 480, detail);
    harness::Camsim camsim;
    std::string error;
    if (!camsim.Start({"--model", "ZM-70", "--noack", "--baud-pacing", "--files", camera}, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    fs::create_directories(rt.Scratch("settings"));
    zq::fetch::FetchOptions options;
    options.settingsPath = rt.Scratch("settings") + "/dcctrl.dat";
    options.findUsbPort = [] { return std::string(); };
    zq::settings::ConnectionParams params;
    if (!zq::fetch::ObtainConnectionParams(
            {QStringLiteral("ZM-70"), QString::fromStdString(camsim.com()), QStringLiteral("115200")}, options,
            &params)) {
        state.SkipWithError("bad connection");
        return;
    }
    auto session = std::make_unique<zq::fetch::FetchSession>(options);
    zq::fetch::MainWindow* w = nullptr;
    QObject::connect(session.get(), &zq::fetch::FetchSession::mainWindowShown,
                     [&](zq::fetch::MainWindow* m) { w = m; });
    session->Start(params);
    auto idle = [&] { return QTest::qWaitFor([&] { return !w->busy(); }, kWaitMs); };
    if (!QTest::qWaitFor([&] { return w != nullptr; }, kWaitMs) || !idle()) {
        state.SkipWithError("the main window did not open");
        return;
    }
    const double lineSeconds = static_cast<double>(payload) / kLineBytesPerSecond;
    int run = 0;
    for (auto _ : state) {
        qobject_cast<QAbstractButton*>(w->Control(zq::fetch::IDC_SELECT_ALL))->click();
        if (!idle()) break;
        const std::string out = rt.Scratch("out" + std::to_string(++run));
        fs::create_directories(out);
        Clock::time_point start;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* d = qobject_cast<zq::fetch::DestinationDialog*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible()) return;
            answer.stop();
            d->folderField()->setText(QString::fromStdString(out));
            start = Clock::now();
            d->accept();
        });
        answer.start(5);
        qobject_cast<QAbstractButton*>(w->Control(zq::fetch::IDC_COPY))->click();
        if (!idle()) {
            state.SkipWithError("the copy did not end");
            return;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (harness::FileNames(out).size() != kPictures) {
            state.SkipWithError("not every picture was copied");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["ratio_to_line"] = seconds / lineSeconds;
        fs::remove_all(out);
    }
    state.counters["payload_KB"] = static_cast<double>(payload) / 1024.0;
    state.counters["line_s"] = lineSeconds;
    state.SetBytesProcessed(static_cast<int64_t>(payload) * state.iterations());
    session.reset();
    camsim.Stop();
    harness::StopServers(rt.dir());
}
BENCHMARK(BM_CopyCommand115200NoAck)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
