// zmx get all from a ZM-70 in noAck mode with 20 pictures of about 50 KB,
// camsim sending at the real pace of a 115200 baud line, through the camera
// server, with the camera's pauses at their full length. The figure to read
// is the ratio of the run's wall time to the time the line needs for the
// payload alone (10 bits per byte at 115200 baud).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "harness.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPictures = 20;
constexpr double kLineBytesPerSecond = 115200.0 / 10.0;

void BM_GetAll115200NoAck(benchmark::State& state) {
    harness::Runtime rt("bench", false);
    const std::string camera = rt.Scratch("camera");
    // 640 x 480 pictures with enough detail to come out near 50 KB.
    const double detail = zq::bench::DetailForSize(640, 480, 48 * 1024, 1.3, 12);
    const uint64_t payload = zq::bench::WriteWavyPictures(camera, kPictures, 640, 480, detail);
    harness::Camsim camsim;
    std::string error;
    if (!camsim.Start({"--model", "ZM-70", "--noack", "--baud-pacing", "--files", camera}, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const double lineSeconds = static_cast<double>(payload) / kLineBytesPerSecond;
    int run = 0;
    for (auto _ : state) {
        const std::string out = rt.Scratch("out" + std::to_string(++run));
        const auto start = std::chrono::steady_clock::now();
        const harness::Result r = harness::Run(
            harness::Bin("zmx"),
            {"--camera", "ZM-70", "--port", camsim.com(), "--speed", "115200", "get", "all", "-o", out},
            rt.Scratch("scratch"), 600000);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (r.code != 0 || harness::FileNames(out).size() != kPictures) {
            state.SkipWithError(("zmx get all failed: " + r.err).c_str());
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["ratio_to_line"] = seconds / lineSeconds;
        fs::remove_all(out);
    }
    state.counters["payload_KB"] = static_cast<double>(payload) / 1024.0;
    state.counters["line_s"] = lineSeconds;
    state.SetBytesProcessed(static_cast<int64_t>(payload) * state.iterations());
}
BENCHMARK(BM_GetAll115200NoAck)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
