#pragma once

// Camera pictures for the benchmarks: EXIF JPEGs of the ZM-70 family made
// from pixels by the image library, so camsim serves and takes them as a
// camera's own files.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zq::bench {

// rgb holds width x height pixels of three bytes each. Returns the
// picture's bytes, empty when the library refused the pixels.
std::string CameraPicture(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height);

// A picture of smooth colour waves; the larger detail, the shorter the
// waves and the larger the JPEG. seed shifts the waves so that no two
// pictures are the same.
std::string WavyPicture(uint32_t width, uint32_t height, int seed, double detail);

// The detail that makes WavyPicture come out at least minBytes long:
// starting at 0.05, multiplied by factor at most tries times.
double DetailForSize(uint32_t width, uint32_t height, size_t minBytes, double factor, int tries);

// Writes WavyPictures with seeds 1 to count into folder (which must exist)
// as PIC00001.JPG, PIC00002.JPG ...; returns the bytes written.
uint64_t WriteWavyPictures(const std::string& folder, int count, uint32_t width, uint32_t height, double detail);

}  // namespace zq::bench
