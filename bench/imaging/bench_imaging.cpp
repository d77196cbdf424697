// Image library costs that users feel: a thumbnail per cell of the
// thumbnail view, the check before every file sent, identification of every
// picked file, and re-encoding a phone picture for the camera.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "exifkit.h"
#include "k4zconv.h"

namespace {

// Builds a w x h RGB buffer, three bytes per pixel, row by row, so every benchmark gets the same
// input without reading any files.
std::vector<uint8_t> Gradient(uint32_t w, uint32_t h) {
    // Widening to size_t before multiplying keeps the byte count from wrapping in 32 bits; 4000 x
    // 3000 gives 36,000,000 bytes.
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            // Each channel wraps modulo 256, so the pixel at x = 300, y = 10 is (44, 10, 38),
            // since 300 ^ 10 = 294.
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x ^ y);
        }
    return rgb;
}

// Owns one ZqMem block and its byte count, and frees the block when the benchmark function
// returns, so setup data lasts through all iterations.
struct Block {
    ZqMem block = nullptr;
    uint32_t size = 0;
    ~Block() { ZqMemFree(block); }
};

// Writes the block's bytes to a file in P_tmpdir and returns its path. The process id in the name
// keeps concurrent runs apart, and the caller unlinks the file. The block stays locked only for
// the write.
std::string TempFile(const char* name, const Block& content) {
    std::string path = std::string(P_tmpdir) + "/bench-imaging-" + std::to_string(getpid()) + "-" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(ZqMemLock(content.block), 1, content.size, f);
    ZqMemUnlock(content.block);
    std::fclose(f);
    return path;
}

// The thumbnail data is built once, outside the loop, so each iteration times only the conversion
// to a DIB and the freeing of the DIB. The argument is the family given to both calls.
void BM_ThumbnailToDib(benchmark::State& state) {
    uint16_t family = static_cast<uint16_t>(state.range(0));
    auto rgb = Gradient(640, 480);
    Block data;
    ExkMakeThumbnailData(family, rgb.data(), 640, 480, &data.block, &data.size);
    for (auto _ : state) {
        ZqMem dib = nullptr;
        if (ExkThumbnailToDib(family, data.block, &dib) != 0) state.SkipWithError("conversion failed");
        ZqMemFree(dib);
    }
}
BENCHMARK(BM_ThumbnailToDib)->Arg(4)->Arg(5)->Arg(7);

void BM_CheckBeforeSending(benchmark::State& state) {
    auto rgb = Gradient(1280, 960);
    Block picture;
    // The picture is built and padded once, so the loop times only CheckXIFLoadableMem.
    ExkMakeCameraPicture(7, 1, rgb.data(), 1280, 960, nullptr, &picture.block, &picture.size);
    ExkPadForCamera(&picture.block, &picture.size);
    for (auto _ : state) {
        uint16_t type = 0;
        if (CheckXIFLoadableMem(picture.block, picture.size, 7, nullptr, &type) != 0)
            state.SkipWithError("check failed");
    }
    // Throughput counts the padded size, because that is the buffer each check reads.
    state.SetBytesProcessed(int64_t(state.iterations()) * picture.size);
}
BENCHMARK(BM_CheckBeforeSending)->Unit(benchmark::kMillisecond);

// Each iteration runs both identifiers on the same file, so the reported time is their sum. Their
// results are not checked.
void BM_IdentifyFile(benchmark::State& state) {
    auto rgb = Gradient(1280, 960);
    Block picture;
    ExkMakeCameraPicture(7, 1, rgb.data(), 1280, 960, nullptr, &picture.block, &picture.size);
    std::string path = TempFile("identify.jpg", picture);
    for (auto _ : state) {
        uint16_t format = 0, variant = 0, kind = 0;
        uint32_t extra = 0;
        K4zIdentifyFile(path.c_str(), &kind);
        ExkIdentifyFile(path.c_str(), &format, &extra, &variant);
    }
    unlink(path.c_str());
}
BENCHMARK(BM_IdentifyFile)->Unit(benchmark::kMicrosecond);

// A 4000 x 3000 picture (as a phone takes it) re-encoded for a ZM-70: read,
// decode, scale, write.
void BM_ReencodePhonePicture(benchmark::State& state) {
    auto rgb = Gradient(4000, 3000);
    Block source;
    ExkMakeCameraPicture(7, 1, rgb.data(), 4000, 3000, nullptr, &source.block, &source.size);
    std::string path = TempFile("phone.jpg", source);
    std::string out = path + ".out";
    for (auto _ : state) {
        // The record starts zeroed in every iteration, so the frees at the end see null for
        // anything the read did not fill.
        ExkImageRecord record{};
        uint16_t format = 0;
        ZqMem decoded = nullptr, scaled = nullptr;
        ExkWriterOptions writer{0, 1000, 10, 0};
        // The short-circuit runs the decode only after a successful read, and the scale only after
        // a successful decode.
        if (ExkReadImageFile(path.c_str(), &record, &format, nullptr, 0) != 0 ||
            ExkDecodeImage(record.image, &decoded) != 0 || ExkScaleImage(decoded, 2, &scaled) != 0) {
            state.SkipWithError("re-encoding failed");
        } else {
            // Clearing record.image on success means the final ZqMemFree of record.image releases
            // that block only on the failure path.
            record.image = nullptr;
            ExkImageRecord written{};
            written.image = scaled;
            if (ExkWriteImageFile(out.c_str(), 7, &written, &writer, 0) != 0) state.SkipWithError("write failed");
        }
        // Everything allocated in the iteration is freed before the next one, so memory does not
        // build up across iterations.
        ZqMemFree(decoded);
        ZqMemFree(scaled);
        ZqMemFree(record.image);
        ZqMemFree(record.thumbnail);
    }
    // Both the source file and the written output are removed once timing ends.
    unlink(path.c_str());
    unlink(out.c_str());
}
BENCHMARK(BM_ReencodePhonePicture)->Unit(benchmark::kMillisecond);

// Encodes a 1024 x 768 K4z file once, then times decoding it from disk. The image and the preview
// are freed in every iteration.
void BM_K4zDecode(benchmark::State& state) {
    auto rgb = Gradient(1024, 768);
    Block file;
    K4zEncode(rgb.data(), 1024, 768, "bench", 1, &file.block, &file.size);
    std::string path = TempFile("pic.k4z", file);
    for (auto _ : state) {
        K4zDecodeResult result{};
        if (K4zDecodeFile(path.c_str(), &result, nullptr, nullptr) != 0) state.SkipWithError("decode failed");
        ZqMemFree(result.image);
        ZqMemFree(result.preview);
    }
    unlink(path.c_str());
}
BENCHMARK(BM_K4zDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
