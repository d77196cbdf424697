/*
 * Decodes PNG and BMP images held in memory into a Picture of packed 8-bit RGB rows, or probes
 * them for width and height only. PNG goes through libpng's simplified read interface. BMP headers
 * are parsed by hand in ParseBmp, so BmpProbe and BmpDecode share one set of checks. Results are
 * EXK_ status codes.
 */
#include <new>

#include <png.h>

#include "codecs.h"

namespace zq::imaging {

uint16_t PngProbe(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height) {
    width = height = 0;
    if (!StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8)) return EXK_UNKNOWN_FORMAT;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // begin_read parses only the header, so the dimensions are known without decoding pixels; the
    // record is freed on every exit path.
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        png_image_free(&image);
        return EXK_DAMAGED;
    }
    width = image.width;
    height = image.height;
    png_image_free(&image);
    return EXK_OK;
}

uint16_t PngDecode(const uint8_t* data, size_t size, Picture& pic) {
    pic = Picture{};
    if (!StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8)) return EXK_UNKNOWN_FORMAT;
    // The simplified interface keeps libpng's messages in the image record
    // instead of printing them.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        png_image_free(&image);
        return EXK_DAMAGED;
    }
    // Size limits are checked before the pixel buffer is allocated, so an oversized header never
    // causes a large allocation.
    if (!DimensionsAllowed(image.width, image.height)) {
        png_image_free(&image);
        return EXK_TOO_LARGE;
    }
    // Asking for RGB makes libpng convert grey, palette and alpha images to three bytes per pixel;
    // any alpha is composited onto the white background passed below.
    image.format = PNG_FORMAT_RGB;
    if (!AllocatePicture(pic, image.width, image.height)) {
        png_image_free(&image);
        return EXK_NO_MEMORY;
    }
    png_color white = {255, 255, 255};
    // The row stride of width*3 bytes matches the tightly packed rows of pic.rgb; on failure the
    // partly filled picture is dropped.
    if (!png_image_finish_read(&image, &white, pic.rgb.data(), static_cast<png_int_32>(pic.width * 3), nullptr)) {
        png_image_free(&image);
        pic = Picture{};
        return EXK_DAMAGED;
    }
    png_image_free(&image);
    return EXK_OK;
}

namespace {

// Geometry of a checked BMP: stride is the 4-byte-aligned length of one stored row, and
// pixelOffset is where stored row 0 starts.
struct BmpLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    bool topDown = false;
    uint32_t bytesPerPixel = 0;
    size_t pixelOffset = 0;
    size_t stride = 0;
};

uint16_t ParseBmp(const uint8_t* data, size_t size, BmpLayout& bmp) {
    if (!StartsWith(data, size, "BM", 2)) return EXK_UNKNOWN_FORMAT;
    // A 14-byte file header plus an info header of at least 40 bytes must be present before any
    // field is read.
    if (size < 14 + 40) return EXK_DAMAGED;
    uint32_t headerSize = Le32(data + 14);
    if (headerSize < 40 || 14 + static_cast<size_t>(headerSize) > size) return EXK_DAMAGED;
    int32_t width = static_cast<int32_t>(Le32(data + 18));
    int32_t height = static_cast<int32_t>(Le32(data + 22));
    uint16_t planes = Le16(data + 26), bits = Le16(data + 28);
    uint32_t compression = Le32(data + 30);
    // A negative height marks top-down row order; INT32_MIN is refused because negating it would
    // overflow.
    if (width <= 0 || height == 0 || height == INT32_MIN || planes != 1) return EXK_DAMAGED;
    if ((bits != 24 && bits != 32) || compression != 0) return EXK_UNUSABLE;
    bmp.width = static_cast<uint32_t>(width);
    bmp.topDown = height < 0;
    bmp.height = static_cast<uint32_t>(height < 0 ? -height : height);
    if (!DimensionsAllowed(bmp.width, bmp.height)) return EXK_UNUSABLE;
    bmp.bytesPerPixel = bits / 8u;
    bmp.pixelOffset = Le32(data + 10);
    // Stored rows are padded to a multiple of 4 bytes: width 3 at 24 bits is 9 bytes, rounded up
    // to 12.
    bmp.stride = (static_cast<size_t>(bmp.width) * bmp.bytesPerPixel + 3) & ~static_cast<size_t>(3);
    // pixelOffset is checked against size first so that size - pixelOffset cannot wrap.
    if (bmp.pixelOffset < 14 + static_cast<size_t>(headerSize) || bmp.pixelOffset > size ||
        bmp.stride * bmp.height > size - bmp.pixelOffset)
        return EXK_DAMAGED;
    return EXK_OK;
}

}  // namespace

uint16_t BmpProbe(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height) {
    BmpLayout bmp;
    // The dimensions are copied even on failure: after a late rejection they hold the parsed
    // values, after an early one 0.
    uint16_t status = ParseBmp(data, size, bmp);
    width = bmp.width;
    height = bmp.height;
    return status;
}

uint16_t BmpDecode(const uint8_t* data, size_t size, Picture& pic) {
    pic = Picture{};
    BmpLayout bmp;
    uint16_t status = ParseBmp(data, size, bmp);
    if (status != EXK_OK) return status;
    if (!AllocatePicture(pic, bmp.width, bmp.height)) return EXK_NO_MEMORY;
    for (uint32_t y = 0; y < bmp.height; ++y) {
        // Bottom-up files store the last row first: with height 4, output row 0 reads stored row
        // 3.
        uint32_t srcRow = bmp.topDown ? y : bmp.height - 1 - y;
        const uint8_t* src = data + bmp.pixelOffset + srcRow * bmp.stride;
        uint8_t* dst = &pic.rgb[static_cast<size_t>(y) * bmp.width * 3];
        for (uint32_t x = 0; x < bmp.width; ++x, src += bmp.bytesPerPixel, dst += 3) {
            // Stored order is blue, green, red; for 32-bit pixels the fourth byte is skipped by
            // the bytesPerPixel step.
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return EXK_OK;
}

}  // namespace zq::imaging
