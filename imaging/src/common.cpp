/*
 * Pictures held as packed top-down RGB are sized, reduced, turned upright and centred here, and
 * converted to and from 24-bit DIB memory blocks and byte vectors. Every transform allocates its
 * output through AllocatePicture, except FitPicture's plain copy, so the size limits and
 * zero-filled pixels hold for those outputs. A failed allocation leaves the output empty. The
 * transforms read one picture and write another, so a caller chains them through separate Picture
 * objects.
 */
#include "common.h"

#include <algorithm>
#include <new>

namespace zq::imaging {

// The picture is emptied before the checks, so on failure it reads as 0 x 0 rather than keeping
// old pixels.
bool AllocatePicture(Picture& pic, uint32_t width, uint32_t height) {
    pic.width = pic.height = 0;
    pic.rgb.clear();
    if (!DimensionsAllowed(width, height)) return false;
    try {
        // Zero-filled, which is what gives Letterbox its black border.
        pic.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    pic.width = width;
    pic.height = height;
    return true;
}

bool FitPicture(const Picture& in, uint32_t maxWidth, uint32_t maxHeight, Picture& out) {
    if (in.width == 0 || in.height == 0 || maxWidth == 0 || maxHeight == 0) return false;
    if (in.width <= maxWidth && in.height <= maxHeight) {
        try {
            out = in;
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    // Scale by the tighter of the two ratios; integer arithmetic keeps the
    // result inside the box whatever the rounding.
    uint64_t w, h;
    // The aspect ratios are compared by cross-multiplying in 64 bits, so no division decides the
    // branch. For 3000 x 4000 into 640 x 480, 1,440,000 < 2,560,000 picks the height branch: h =
    // 480 and w = 3000 * 480 / 4000 = 360. The max with 1 keeps a very thin picture at least one
    // pixel across.
    if (static_cast<uint64_t>(in.width) * maxHeight >= static_cast<uint64_t>(in.height) * maxWidth) {
        w = maxWidth;
        h = std::max<uint64_t>(1, static_cast<uint64_t>(in.height) * maxWidth / in.width);
    } else {
        h = maxHeight;
        w = std::max<uint64_t>(1, static_cast<uint64_t>(in.width) * maxHeight / in.height);
    }
    if (!AllocatePicture(out, static_cast<uint32_t>(w), static_cast<uint32_t>(h))) return false;
    // Each output pixel averages the source rectangle it covers.
    for (uint32_t oy = 0; oy < out.height; ++oy) {
        // Output row oy averages source rows [y0, y1). For 4000 rows into 480, row 0 takes rows 0
        // to 7 and row 1 takes rows 8 to 15. The guard below keeps each range non-empty, so n is
        // never zero.
        uint32_t y0 = static_cast<uint32_t>(static_cast<uint64_t>(oy) * in.height / out.height);
        uint32_t y1 = static_cast<uint32_t>(static_cast<uint64_t>(oy + 1) * in.height / out.height);
        if (y1 <= y0) y1 = y0 + 1;
        for (uint32_t ox = 0; ox < out.width; ++ox) {
            uint32_t x0 = static_cast<uint32_t>(static_cast<uint64_t>(ox) * in.width / out.width);
            uint32_t x1 = static_cast<uint32_t>(static_cast<uint64_t>(ox + 1) * in.width / out.width);
            if (x1 <= x0) x1 = x0 + 1;
            uint64_t sum[3] = {0, 0, 0};
            for (uint32_t y = y0; y < y1; ++y) {
                const uint8_t* row = &in.rgb[(static_cast<size_t>(y) * in.width + x0) * 3];
                for (uint32_t x = x0; x < x1; ++x, row += 3) {
                    sum[0] += row[0];
                    sum[1] += row[1];
                    sum[2] += row[2];
                }
            }
            uint64_t n = static_cast<uint64_t>(y1 - y0) * (x1 - x0);
            uint8_t* o = &out.rgb[(static_cast<size_t>(oy) * out.width + ox) * 3];
            // Rounds to nearest: a sum of 5 over 2 pixels gives (5 + 1) / 2 = 3.
            for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
        }
    }
    return true;
}

bool OrientPicture(const Picture& in, uint16_t orientation, Picture& out) {
    // Orientations 5 to 8 transpose the picture, so width and height swap; values outside 2 to 8
    // copy pixels unchanged.
    bool swap = orientation >= 5 && orientation <= 8;
    uint32_t w = swap ? in.height : in.width, h = swap ? in.width : in.height;
    if (!AllocatePicture(out, w, h)) return false;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // The source pixel that lands at (x, y) once the picture is upright.
            uint32_t sx = x, sy = y;
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y; sy = x; break;
            // For a 4 x 3 source, orientation 6 gives a 3 x 4 output whose top-left pixel is
            // source (0, 2), the bottom-left pixel: a clockwise quarter turn.
            case 6: sx = y; sy = w - 1 - x; break;
            case 7: sx = h - 1 - y; sy = w - 1 - x; break;
            case 8: sx = h - 1 - y; sy = x; break;
            default: break;
            }
            std::memcpy(&out.rgb[(static_cast<size_t>(y) * w + x) * 3],
                        &in.rgb[(static_cast<size_t>(sy) * in.width + sx) * 3], 3);
        }
    }
    return true;
}

bool Letterbox(const Picture& in, uint32_t width, uint32_t height, Picture& out) {
    if (in.width > width || in.height > height) return false;
    if (!AllocatePicture(out, width, height)) return false;
    // Odd margins leave the extra pixel on the right or bottom: 600 x 450 on 640 x 480 gives left
    // 20 and top 15.
    uint32_t left = (width - in.width) / 2, top = (height - in.height) / 2;
    for (uint32_t y = 0; y < in.height; ++y)
        std::memcpy(&out.rgb[((static_cast<size_t>(top) + y) * width + left) * 3],
                    &in.rgb[static_cast<size_t>(y) * in.width * 3], static_cast<size_t>(in.width) * 3);
    return true;
}

namespace {
constexpr uint32_t kDibHeader = 40;
// Rows of a 24-bit DIB are padded to a multiple of four bytes: width 5 needs 15 bytes and gets 16,
// while width 4 stays at 12.
size_t DibStride(uint32_t width) { return (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3); }
}  // namespace

uint16_t PictureToDib(const Picture& pic, ZqMem* dib) {
    *dib = nullptr;
    // The vector must match width * height * 3 exactly because the copy loop below reads that many
    // bytes from it.
    if (!DimensionsAllowed(pic.width, pic.height) || pic.rgb.size() != static_cast<size_t>(pic.width) * pic.height * 3)
        return EXK_BAD_ARGUMENT;
    size_t stride = DibStride(pic.width);
    size_t imageSize = stride * pic.height;
    ZqMem block = ZqMemAlloc(kDibHeader + imageSize);
    if (!block) return EXK_NO_MEMORY;
    auto* p = static_cast<uint8_t*>(ZqMemLock(block));
    // Header fields in order: header size, width, a positive height for bottom-up rows, one plane,
    // 24 bits, no compression and the padded image size, then the horizontal and vertical
    // resolution.
    SetLe32(p + 0, kDibHeader);
    SetLe32(p + 4, pic.width);
    SetLe32(p + 8, pic.height);
    SetLe16(p + 12, 1);
    SetLe16(p + 14, 24);
    SetLe32(p + 16, 0);
    SetLe32(p + 20, static_cast<uint32_t>(imageSize));
    SetLe32(p + 24, 2835);
    SetLe32(p + 28, 2835);
    for (uint32_t y = 0; y < pic.height; ++y) {
        // Output row y takes picture row height-1-y because the DIB stores the bottom row first,
        // and each pixel is written as B, G, R.
        const uint8_t* src = &pic.rgb[static_cast<size_t>(pic.height - 1 - y) * pic.width * 3];
        uint8_t* dst = p + kDibHeader + y * stride;
        for (uint32_t x = 0; x < pic.width; ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    ZqMemUnlock(block);
    *dib = block;
    return EXK_OK;
}

uint16_t DibToPicture(ZqMem dib, Picture& pic) {
    size_t size = ZqMemSize(dib);
    if (size < kDibHeader) return EXK_BAD_ARGUMENT;
    auto* p = static_cast<const uint8_t*>(ZqMemLock(dib));
    if (!p) return EXK_BAD_ARGUMENT;
    uint16_t status = EXK_OK;
    int32_t width = static_cast<int32_t>(Le32(p + 4));
    int32_t rawHeight = static_cast<int32_t>(Le32(p + 8));
    bool topDown = rawHeight < 0;
    int64_t height = topDown ? -static_cast<int64_t>(rawHeight) : rawHeight;
    // Only the layout PictureToDib writes is accepted, plus top-down DIBs whose negative height is
    // turned positive.
    if (Le32(p) != kDibHeader || Le16(p + 14) != 24 || Le32(p + 16) != 0 || width <= 0 ||
        !DimensionsAllowed(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) {
        status = EXK_BAD_ARGUMENT;
    } else if (kDibHeader + DibStride(static_cast<uint32_t>(width)) * static_cast<size_t>(height) > size) {
        status = EXK_DAMAGED;
    } else if (!AllocatePicture(pic, static_cast<uint32_t>(width), static_cast<uint32_t>(height))) {
        status = EXK_NO_MEMORY;
    } else {
        size_t stride = DibStride(pic.width);
        for (uint32_t y = 0; y < pic.height; ++y) {
            uint32_t srcRow = topDown ? y : pic.height - 1 - y;
            const uint8_t* src = p + kDibHeader + srcRow * stride;
            uint8_t* dst = &pic.rgb[static_cast<size_t>(y) * pic.width * 3];
            for (uint32_t x = 0; x < pic.width; ++x, src += 3, dst += 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
        }
    }
    ZqMemUnlock(dib);
    return status;
}

bool BlockToBytes(ZqMem block, size_t size, Bytes& out) {
    out.clear();
    size_t have = ZqMemSize(block);
    if (!block || have == 0) return false;
    // The copy never reads past the block, whatever size the caller asks for; an empty block is a
    // failure.
    size = std::min(size, have);
    auto* p = static_cast<const uint8_t*>(ZqMemLock(block));
    if (!p) return false;
    bool ok = true;
    try {
        out.assign(p, p + size);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    ZqMemUnlock(block);
    return ok;
}

ZqMem BytesToBlock(const uint8_t* data, size_t size) {
    ZqMem block = ZqMemAlloc(size);
    if (!block) return nullptr;
    if (size) {
        std::memcpy(ZqMemLock(block), data, size);
        ZqMemUnlock(block);
    }
    return block;
}

void CopyText(char* dest, size_t capacity, const std::string& text) {
    if (!dest || capacity == 0) return;
    // The text is cut to capacity - 1 bytes so the terminator always fits; capacity 1 yields an
    // empty string.
    size_t n = std::min(capacity - 1, text.size());
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

}  // namespace zq::imaging
