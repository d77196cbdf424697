// zmx get all from a ZM-70 in noAck mode with 20 pictures of about 50 KB,
// camsim sending at the real pace of a 115200 baud line, through the camera
// server, with the camera's pauses at their full length. The figure to read
// is the ratio of the run's wall time to the time the line needs for the
// payload alone (10 bits per byte at 115200 baud).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "exifkit.h"
#include "harness.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPictures = 20;
constexpr double kLineBytesPerSecond = 115200.0 / 10.0;

// A 640 x 480 picture with enough detail to come out near 50 KB.
std::string MakePicture(int seed, double detail) {
    const uint32_t w = 640, h = 480;
    std::vector<uint8_t> rgb(w * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const double v = std::sin((x + seed * 13) * detail) * std::cos((y + seed * 7) * detail * 0.7);
            uint8_t* p = &rgb[(y * w + x) * 3];
            p[0] = static_cast<uint8_t>(120 + 100 * v);
            p[1] = static_cast<uint8_t>(y * 255 / h);
            p[2] = static_cast<uint8_t>(200 - 80 * v);
        }
    ZqMem block = nullptr;
    uint32_t size = 0;
    if (ExkMakeCameraPicture(7, 1, rgb.data(), w, h, nullptr, &block, &size) != 0) return {};
    std::string s(static_cast<const char*>(ZqMemLock(block)), size);
    ZqMemUnlock(block);
    ZqMemFree(block);
    return s;
}

void BM_GetAll115200NoAck(benchmark::State& state) {
    harness::Runtime rt("bench", false);
    const std::string camera = rt.Scratch("camera");
    // The detail that gives pictures of about 50 KB.
    double detail = 0.05;
    for (int i = 0; i < 12 && MakePicture(0, detail).size() < 48 * 1024; ++i) detail *= 1.3;
    uint64_t payload = 0;
    for (int i = 1; i <= kPictures; ++i) {
        const std::string pic = MakePicture(i, detail);
        payload += pic.size();
        char name[16];
        std::snprintf(name, sizeof name, "PIC%05d.JPG", i);
        harness::WriteFile(camera + "/" + name, pic);
    }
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
