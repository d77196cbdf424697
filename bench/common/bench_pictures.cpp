/*
 * Makes the benchmark pictures. WavyPicture fills an RGB buffer with a sine-times-cosine pattern
 * shifted by the seed. CameraPicture hands the pixels to the image library, which encodes an EXIF
 * JPEG that comes back as a string. DetailForSize re-encodes seed 0 until its size is reached.
 * WriteWavyPictures encodes one picture per seed and writes numbered files.
 */
#include "bench_pictures.h"

#include <cmath>
#include <cstdio>
#include <fstream>

#include "exifkit.h"

namespace zq::bench {

namespace {

constexpr uint16_t kFamilyZm70 = 7;
constexpr uint16_t kExifJpeg = 1;

}  // namespace

std::string CameraPicture(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height) {
    ZqMem block = nullptr;
    uint32_t size = 0;
    // A nonzero result means the library refused the pixels. The string then stays empty.
    if (ExkMakeCameraPicture(kFamilyZm70, kExifJpeg, rgb.data(), width, height, nullptr, &block, &size) != 0) return {};
    std::string s(static_cast<const char*>(ZqMemLock(block)), size);
    ZqMemUnlock(block);
    ZqMemFree(block);
    return s;
}

std::string WavyPicture(uint32_t width, uint32_t height, int seed, double detail) {
    std::vector<uint8_t> rgb(width * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // v lies in [-1, 1], so red spans 20 to 220. Green rises from 0 at the top; at row 479
            // of 480 it reaches 254. Each seed step moves the waves 13 pixels in x and 7 in y.
            const double v = std::sin((x + seed * 13) * detail) * std::cos((y + seed * 7) * detail * 0.7);
            uint8_t* p = &rgb[(y * width + x) * 3];
            p[0] = static_cast<uint8_t>(120 + 100 * v);
            p[1] = static_cast<uint8_t>(y * 255 / height);
            p[2] = static_cast<uint8_t>(200 - 80 * v);
        }
    return CameraPicture(rgb, width, height);
}

double DetailForSize(uint32_t width, uint32_t height, size_t minBytes, double factor, int tries) {
    double detail = 0.05;
    // Every try encodes a whole picture. With factor 1.2 and 14 tries, detail tops out near 0.05 ×
    // 12.84 ≈ 0.64. That value is returned even if it is still too small.
    for (int i = 0; i < tries && WavyPicture(width, height, 0, detail).size() < minBytes; ++i) detail *= factor;
    return detail;
}

uint64_t WriteWavyPictures(const std::string& folder, int count, uint32_t width, uint32_t height, double detail) {
    uint64_t written = 0;
    for (int i = 1; i <= count; ++i) {
        const std::string picture = WavyPicture(width, height, i, detail);
        char name[32];
        // i = 1 gives PIC00001.JPG. An empty picture still creates an empty file.
        std::snprintf(name, sizeof name, "PIC%05d.JPG", i);
        std::ofstream(folder + "/" + name, std::ios::binary | std::ios::trunc) << picture;
        written += picture.size();
    }
    return written;
}

}  // namespace zq::bench
