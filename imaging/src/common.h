#pragma once

// Helpers shared by exifkit and k4zconv: byte access, limits, pictures in
// memory and their conversion to and from platform memory blocks.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "exifkit.h"
#include "platform/byteorder.h"
#include "platform/memblock.h"

namespace zq::imaging {

using Bytes = std::vector<uint8_t>;

// Nothing larger is read into memory: the biggest camera file is a few
// megabytes, a phone picture rarely above 20.
inline constexpr size_t kMaxFileBytes = 64u * 1024 * 1024;
// Decoded pictures are checked against these before any pixel memory is
// allocated.
inline constexpr uint32_t kMaxSide = 16384;
inline constexpr uint64_t kMaxPixels = 25'000'000;

inline bool DimensionsAllowed(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

using platform::Le16;
using platform::Le32;
using platform::SetLe16;
using platform::SetLe32;
inline void PutLe16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutLe32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline bool StartsWith(const uint8_t* data, size_t size, const char* magic, size_t n) {
    return size >= n && std::memcmp(data, magic, n) == 0;
}

// A picture in memory: R, G, B bytes, rows top to bottom, no padding.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    Bytes rgb;
};

// Allocates a picture's pixels; false (and nothing allocated) when the size
// is outside the limits or memory runs out.
bool AllocatePicture(Picture& pic, uint32_t width, uint32_t height);

// Area-averaging reduction to fit inside maxWidth x maxHeight, keeping the
// aspect ratio; a picture that already fits is copied unchanged.
bool FitPicture(const Picture& in, uint32_t maxWidth, uint32_t maxHeight, Picture& out);

// Turns a picture upright as its EXIF Orientation (1 to 8) asks.
bool OrientPicture(const Picture& in, uint16_t orientation, Picture& out);

// Centres a picture (already fitted) on a black canvas of exactly w x h.
bool Letterbox(const Picture& in, uint32_t width, uint32_t height, Picture& out);

// Packed device-independent bitmap, 24 bits, bottom-up.
uint16_t PictureToDib(const Picture& pic, ZqMem* dib);
uint16_t DibToPicture(ZqMem dib, Picture& pic);

// Copies of blocks. BlockToBytes takes min(size, block size) bytes;
// BytesToBlock returns null when out of memory.
bool BlockToBytes(ZqMem block, size_t size, Bytes& out);
ZqMem BytesToBlock(const uint8_t* data, size_t size);
inline ZqMem BytesToBlock(const Bytes& b) { return BytesToBlock(b.data(), b.size()); }

// Whole file into memory (at most limit bytes). EXK_IO_ERROR when it cannot
// be read, EXK_TOO_LARGE when it is bigger.
uint16_t ReadWholeFile(const std::string& path, Bytes& out, size_t limit = kMaxFileBytes);

// The first bytes of a file (fewer when it is shorter).
uint16_t ReadFileHead(const std::string& path, size_t count, Bytes& out);

// Copies a C string into a fixed buffer, truncating and terminating.
void CopyText(char* dest, size_t capacity, const std::string& text);

}  // namespace zq::imaging
