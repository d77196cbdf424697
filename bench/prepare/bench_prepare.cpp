// Preparing a phone's picture for the camera, as the copy-to-camera program
// and zmx put do for every such file: classify, read, decode (turned
// upright), scale, write the model's JPEG, package the block.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "camjob/prepare.h"
#include "samples.h"

namespace {
namespace fs = std::filesystem;

// Textured pixels: a gradient with noise, so that the JPEG has as much
// detail to code as a photograph (a flat gradient decodes several times
// faster and would flatter the figure).
std::vector<uint8_t> Photo(uint32_t w, uint32_t h) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    std::mt19937 rng(7);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            const int n = int(rng() % 48) - 24;
            p[0] = uint8_t(std::clamp(int(x * 255 / w) + n, 0, 255));
            p[1] = uint8_t(std::clamp(int(y * 255 / h) + n, 0, 255));
            p[2] = uint8_t(std::clamp(int((x ^ y) & 0xFF) / 2 + 64 + n, 0, 255));
        }
    return rgb;
}

struct Fixture {
    fs::path folder;
    std::string path;
    zq::camjob::PrepareLibrary lib;
    bool ok = false;

    Fixture(uint16_t orientation) {
        folder = fs::temp_directory_path() / ("bench-prepare-" + std::to_string(getpid()));
        fs::create_directories(folder);
        path = (folder / "IMG_0001.JPG").string();
        // A phone's JPEG: EXIF of another maker, quality 92, 4:2:0, lying
        // on its side with Orientation 6 when portrait is asked for.
        namespace samples = zq::imaging::test;
        samples::WriteFile(path, samples::PhoneJpeg(Photo(4000, 3000), 4000, 3000, orientation, 92));
        std::string error;
        ok = zq::camjob::LoadPrepareLibrary(&lib, &error);
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

// The whole preparation of one 4000 x 3000 phone picture for a model
// (type code in the argument), as the send loop calls it.
void BM_PreparePhonePicture(benchmark::State& state) {
    Fixture f(static_cast<uint16_t>(state.range(1)));
    if (!f.ok) {
        state.SkipWithError("image libraries not found beside the program");
        return;
    }
    const auto model = *zq::camjob::Model::FromTypeCode(static_cast<uint16_t>(state.range(0)));
    zq::camjob::CameraFilePreparer preparer(f.lib, {});
    for (auto _ : state) {
        zq::camjob::PreparedFile p = preparer.Prepare(f.path, model);
        if (p.outcome != zq::camjob::PreparedFile::Outcome::Ready) state.SkipWithError("not ready");
        benchmark::DoNotOptimize(p.size);
    }
}
// ZM-70 landscape and portrait (turned upright), then ZM-2 and ZM-50.
BENCHMARK(BM_PreparePhonePicture)
    ->Args({8, 1})
    ->Args({8, 6})
    ->Args({4, 1})
    ->Args({7, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// Classification alone: what the pre-check costs per picked file.
void BM_ClassifyPhonePicture(benchmark::State& state) {
    Fixture f(1);
    if (!f.ok) {
        state.SkipWithError("image libraries not found beside the program");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(zq::camjob::ClassifyFile(f.lib, f.path));
}
BENCHMARK(BM_ClassifyPhonePicture)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
