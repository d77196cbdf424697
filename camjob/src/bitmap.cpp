/*
 * Converts an uncompressed device-independent bitmap held in memory into a PNG byte string.
 * DecodeDib checks the header fields against the buffer size, then copies the rows top-down into
 * packed 8-bit RGB, resolving 8-bit pixels through the colour table. WritePng hands those rows to
 * libpng, which appends its output to the string through PngWrite. A libpng error returns to the
 * setjmp point and the conversion yields false.
 */
#include "camjob/bitmap.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <utility>

#include "platform/byteorder.h"

namespace zq::camjob {

namespace {

using platform::Le16;
using platform::Le32;

// The smallest header accepted, the size of the standard BITMAPINFOHEADER whose fields are read at
// offsets 4 to 32.
constexpr size_t kInfoHeaderSize = 40;
// Caps each side so the RGB buffer stays bounded: at most 16384 * 3 * 16384 = 805306368 bytes.
constexpr uint32_t kMaxSide = 16384;

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}
void PngFlush(png_structp) {}

// Kept apart so that nothing set after setjmp lives in this frame.
bool WritePng(const RgbPixels* img, std::string* png) {
    png->clear();
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!p) return false;
    png_infop info = png_create_info_struct(p);
    if (!info) {
        png_destroy_write_struct(&p, nullptr);
        return false;
    }
    // libpng jumps back here on any error; the structs are destroyed, and *png may already hold
    // part of a stream.
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        return false;
    }
    png_set_write_fn(p, png, PngWrite, PngFlush);
    png_set_IHDR(p, info, img->width, img->height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(p, info);
    for (uint32_t y = 0; y < img->height; ++y)
        png_write_row(p, img->rgb.data() + static_cast<size_t>(y) * img->width * 3);
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    return true;
}

}  // namespace

bool DecodeDib(const void* dib, size_t size, RgbPixels* out) {
    const auto* d = static_cast<const uint8_t*>(dib);
    if (!d || size < kInfoHeaderSize) return false;
    const uint32_t headerSize = Le32(d);
    const int32_t width = static_cast<int32_t>(Le32(d + 4));
    const int32_t rawHeight = static_cast<int32_t>(Le32(d + 8));
    const uint16_t bits = Le16(d + 14);
    const uint32_t compression = Le32(d + 16);
    uint32_t colours = Le32(d + 32);
    // INT32_MIN is refused because negating it overflows; only compression 0, plain uncompressed
    // rows, is read.
    if (headerSize < kInfoHeaderSize || headerSize > size || width <= 0 || rawHeight == 0 ||
        rawHeight == INT32_MIN || compression != 0)
        return false;
    if (bits != 8 && bits != 24 && bits != 32) return false;
    const uint32_t height = static_cast<uint32_t>(rawHeight < 0 ? -rawHeight : rawHeight);
    if (static_cast<uint32_t>(width) > kMaxSide || height > kMaxSide) return false;
    // An 8-bit image whose colour count is 0 or above 256 is read with a full 256-entry table.
    if (bits == 8 && (colours == 0 || colours > 256)) colours = 256;
    // The division keeps colours * 4 from overflowing while checking that the table fits after the
    // header.
    if (colours > (size - headerSize) / 4) return false;
    const uint64_t table = static_cast<uint64_t>(headerSize) + colours * 4ull;
    // Rows are padded to a multiple of 4 bytes: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12
    // bytes.
    const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    if (table + stride * height > size) return false;

    RgbPixels pixels;
    pixels.width = static_cast<uint32_t>(width);
    pixels.height = height;
    pixels.rgb.resize(static_cast<size_t>(width) * 3 * height);
    for (uint32_t y = 0; y < height; ++y) {
        // A positive height means the rows are stored bottom-up, so output row 0 reads the last
        // stored row; a negative height is read in order.
        const uint32_t srcRow = rawHeight > 0 ? height - 1 - y : y;
        const uint8_t* src = d + table + stride * srcRow;
        uint8_t* dst = pixels.rgb.data() + static_cast<size_t>(y) * width * 3;
        for (int32_t x = 0; x < width; ++x) {
            // An index beyond the colour table fails the whole decode and leaves *out untouched.
            if (bits == 8 && src[x] >= colours) return false;
            // Table entries and 24- or 32-bit pixels both hold blue, green, red in that order; the
            // fourth byte of a 32-bit pixel is ignored.
            const uint8_t* px = bits == 8 ? d + headerSize + src[x] * 4ull : src + x * (bits / 8);
            dst[x * 3] = px[2];
            dst[x * 3 + 1] = px[1];
            dst[x * 3 + 2] = px[0];
        }
    }
    *out = std::move(pixels);
    return true;
}

bool DibToPng(const void* dib, size_t size, std::string* png) {
    RgbPixels pixels;
    if (!DecodeDib(dib, size, &pixels)) return false;
    return WritePng(&pixels, png);
}

}  // namespace zq::camjob
