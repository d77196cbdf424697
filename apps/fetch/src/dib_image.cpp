#include "dib_image.h"

#include <QByteArray>

#include <cstdint>
#include <cstring>

namespace zq::fetch {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr uint32_t kBitFields = 3;

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

QImage DibToImage(const void* dib, size_t size) {
    const auto* d = static_cast<const uint8_t*>(dib);
    if (!d || size < kInfoHeaderSize) return {};
    const uint32_t headerSize = Le32(d);
    const uint16_t bits = Le16(d + 14);
    const uint32_t compression = Le32(d + 16);
    const uint32_t used = Le32(d + 32);
    if (headerSize < kInfoHeaderSize || headerSize > size || bits == 0 || bits > 32) return {};
    const uint64_t masks = (compression == kBitFields && headerSize == kInfoHeaderSize) ? 12 : 0;
    const uint64_t colours = used != 0 ? used : (bits <= 8 ? (1u << bits) : 0);
    const uint64_t pixels = headerSize + masks + 4 * colours;
    if (pixels > size) return {};

    // Qt reads the bitmap as a BMP file: the same bytes behind a file header
    // that says where the pixel rows start.
    QByteArray file(static_cast<qsizetype>(kFileHeaderSize + size), '\0');
    auto* f = reinterpret_cast<uint8_t*>(file.data());
    f[0] = 'B';
    f[1] = 'M';
    PutLe32(f + 2, static_cast<uint32_t>(file.size()));
    PutLe32(f + 10, static_cast<uint32_t>(kFileHeaderSize + pixels));
    std::memcpy(f + kFileHeaderSize, d, size);
    QImage image;
    if (!image.loadFromData(file, "BMP")) return {};
    return image;
}

}  // namespace zq::fetch
