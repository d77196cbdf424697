// pixstore's copy run into a ZM-70 in noAck mode: 10 pictures the camera
// takes as they are (the model's own 1280 x 960 EXIF JPEG, about 225 KB
// each), through the camera server, with the camera's pauses at their full
// length. The windows run in this process on Qt's offscreen platform; the
// run is timed from the memory dialog's OK until the run has ended and the
// session is closed.
//
// camsim paces only what it sends (its replies); what the PC sends crosses
// the pseudo-terminal at memory speed. So the figure measured here is
// everything the run spends besides the line: preparing each picture, the
// announcements and replies, the pause after each file, closing. On a real
// 115200 baud line the run takes at most the line time of the pictures'
// bytes plus this figure, and `bound_ratio` is that sum over the line time
// (10 bits per byte); the goal is at most 1.10. The first case keeps the
// program's pause of 1000 ms after each file, the second shows the run
// without it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "camjob/prepare.h"
#include "harness.h"
#include "startup.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPictures = 10;
constexpr double kLineBytesPerSecond = 115200.0 / 10.0;
constexpr int kWaitMs = 900000;

void BM_SendPictures115200NoAck(benchmark::State& state) {
    const uint32_t pauseMs = static_cast<uint32_t>(state.range(0));
    harness::Runtime rt("bench-store", false);
    const std::string source = rt.Scratch("source");
    const std::string camera = rt.Scratch("camera");
    fs::create_directories(camera + "/internal");
    fs::create_directories(camera + "/card");
    // 1280 x 960 ZM-70 pictures with enough detail to come out near 200 KB.
    const double detail = zq::bench::DetailForSize(1280, 960, 200 * 1024, 1.2, 20);
    uint64_t payload = 0;
    std::vector<std::string> batch;
    for (int i = 1; i <= kPictures; ++i) {
        const std::string pic = zq::bench::WavyPicture(1280, 960, i, detail);
        // The camera takes whole kilobytes: that is what crosses the line.
        payload += (pic.size() + 1023) / 1024 * 1024;
        batch.push_back(source + "/picture" + std::to_string(i) + ".jpg");
        harness::WriteFile(batch.back(), pic);
    }
    harness::Camsim camsim;
    std::string error;
    if (!camsim.Start({"--model", "ZM-70", "--noack", "--baud-pacing", "--files", camera, "--persist", "--memory-kb", "8192"},
                      &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    zq::camjob::PrepareLibrary library;
    if (!zq::camjob::LoadPrepareLibrary(&library, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    zq::store::StoreOptions options;
    options.settingsPath = rt.Scratch("settings") + "/dcctrl.dat";
    options.findUsbPort = [] { return std::string(); };
    options.library = &library;
    options.upload.pauseMs = pauseMs;
    options.upload.temporaryRoot = rt.Scratch("tmp");
    zq::store::StartParams params;
    if (!zq::store::ObtainStartParams({QStringLiteral("ZM-70"), QString::fromStdString(camsim.com()),
                                       QStringLiteral("115200"), QStringLiteral("0")},
                                      options, &params)) {
        state.SkipWithError("bad connection");
        return;
    }
    const double lineSeconds = static_cast<double>(payload) / kLineBytesPerSecond;
    for (auto _ : state) {
        auto program = std::make_unique<zq::store::CopyToCamera>(options);
        bool ended = false;
        uint32_t result = 0xDEAD;
        Clock::time_point start;
        QObject::connect(program.get(), &zq::store::CopyToCamera::runFinished, [&](uint32_t r) { result = r; });
        QObject::connect(program.get(), &zq::store::CopyToCamera::finished, [&] { ended = true; });
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            zq::store::CopyRun* run = program->run();
            zq::store::MemoryDialog* d = run ? run->memoryDialog() : nullptr;
            if (!d || !d->isVisible()) return;
            answer.stop();
            start = Clock::now();
            d->accept();
        });
        answer.start(2);
        program->Start(params, batch);
        if (!QTest::qWaitFor([&] { return ended; }, kWaitMs) || result != 0) {
            state.SkipWithError("the run did not end well");
            return;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (harness::FileNames(camera + "/internal").size() != kPictures) {
            state.SkipWithError("not every picture reached the camera");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["bound_ratio"] = (lineSeconds + seconds) / lineSeconds;
    }
    state.counters["payload_KB"] = static_cast<double>(payload) / 1024.0;
    state.counters["line_s"] = lineSeconds;
    state.SetBytesProcessed(static_cast<int64_t>(payload) * state.iterations());
    camsim.Stop();
    harness::StopServers(rt.dir());
}
BENCHMARK(BM_SendPictures115200NoAck)
    ->ArgName("pause_ms")
    ->Arg(1000)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
