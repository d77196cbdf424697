/*
 * Tests decoding uncompressed bitmaps with a 40-byte header into top-down RGB pixels, and turning
 * them into PNG. MakeDib builds a bitmap with known pixel values at 8, 24 or 32 bits in either row
 * order; one test decodes each variant and checks every pixel, another corrupts one field at a
 * time and checks that a refusal leaves the output as it was.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "camjob/bitmap.h"
#include "platform/byteorder.h"

namespace zq::camjob {
namespace {

// A 3 x 2 bitmap whose pixel (x, y), counted from the top, is
// (10 * x + y, 100 + x, 200 + y) in red, green, blue; rows padded to four
// bytes, bottom row first unless topDown. An 8-bit one has a colour table
// of coloursUsed entries (256 when 0) with pixel i at entry 7 + i.
std::vector<uint8_t> MakeDib(uint16_t bits, bool topDown, uint32_t coloursUsed = 0) {
    // The pixel formula gives every pixel distinct values, so a swapped channel, row or column
    // shows up as a mismatch.
    constexpr uint32_t kWidth = 3, kHeight = 2;
    // At 8 bits a count of 0 means a full 256-entry table; at 24 bits a nonzero coloursUsed still
    // reserves that many entries before the pixels, which a decoder must skip.
    const uint32_t tableEntries = bits == 8 && coloursUsed == 0 ? 256 : coloursUsed;
    // Rows are rounded up to four bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 * 4 = 12
    // bytes; at 8 bits the 24 bits give 4 bytes.
    const uint32_t stride = (kWidth * bits + 31) / 32 * 4;
    // Zero-filled, so every header field not set below, compression included, is 0.
    std::vector<uint8_t> dib(40 + tableEntries * 4 + stride * kHeight, 0);
    platform::SetLe32(&dib[0], 40);
    platform::SetLe32(&dib[4], kWidth);
    // A negative height marks top-down rows; -2 is stored as its two's-complement bit pattern.
    platform::SetLe32(&dib[8], topDown ? static_cast<uint32_t>(-static_cast<int32_t>(kHeight)) : kHeight);
    platform::SetLe16(&dib[12], 1);
    platform::SetLe16(&dib[14], bits);
    platform::SetLe32(&dib[32], coloursUsed);
    for (uint32_t y = 0; y < kHeight; ++y) {
        // Bottom-up files store y = 0 last, so row 1 comes first in the data.
        const uint32_t row = topDown ? y : kHeight - 1 - y;
        uint8_t* p = &dib[40 + tableEntries * 4 + row * stride];
        for (uint32_t x = 0; x < kWidth; ++x) {
            // Stored blue, green, red, the reverse of the order the decoder must return.
            const uint8_t bgr[3] = {static_cast<uint8_t>(200 + y), static_cast<uint8_t>(100 + x),
                                    static_cast<uint8_t>(10 * x + y)};
            if (bits == 8) {
                // Each pixel gets its own table entry 7 + 3y + x; pixel (2, 1) uses 12, which with
                // coloursUsed 13 is the table's last entry.
                const uint32_t index = 3 * y + x + 7;
                std::copy(bgr, bgr + 3, &dib[40 + index * 4]);
                p[x] = static_cast<uint8_t>(index);
            } else {
                // At 32 bits each pixel takes four bytes and the fourth stays zero.
                std::copy(bgr, bgr + 3, p + x * (bits / 8));
            }
        }
    }
    return dib;
}

TEST(DecodeDib, ReadsEachDepthInEitherRowOrder) {
    const struct {
        uint16_t bits;
        bool topDown;
        uint32_t coloursUsed;
    } cases[] = {{8, false, 0}, {8, true, 0}, {24, false, 0}, {24, true, 0}, {32, false, 0}, {32, true, 0},
                 {8, false, 13}, {24, false, 2}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> dib = MakeDib(c.bits, c.topDown, c.coloursUsed);
        RgbPixels out;
        ASSERT_TRUE(DecodeDib(dib.data(), dib.size(), &out)) << c.bits << " " << c.topDown;
        ASSERT_EQ(out.width, 3u);
        ASSERT_EQ(out.height, 2u);
        ASSERT_EQ(out.rgb.size(), 18u);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 3; ++x) {
                // Whatever the input's row order, output rows run top-down with three bytes a
                // pixel.
                const uint8_t* px = &out.rgb[(y * 3 + x) * 3];
                EXPECT_EQ(px[0], 10 * x + y) << c.bits << " " << c.topDown << " at " << x << "," << y;
                EXPECT_EQ(px[1], 100 + x);
                EXPECT_EQ(px[2], 200 + y);
            }
    }
}

TEST(DecodeDib, RefusesWhatItCannotReadAndLeavesTheOutputAlone) {
    // Copies a bottom-up bitmap and overwrites one 32-bit header field at the given byte offset.
    auto with = [](uint16_t bits, size_t offset, uint32_t value) {
        std::vector<uint8_t> dib = MakeDib(bits, false);
        platform::SetLe32(&dib[offset], value);
        return dib;
    };
    std::vector<uint8_t> indexPastTable = MakeDib(8, false, 13);
    // Sets the first pixel of the first stored row to 13, one past the last entry of a 13-entry
    // table.
    indexPastTable[40 + 13 * 4] = 13;
    std::vector<uint8_t> fourBits = MakeDib(24, false);
    // A bit count of 4, which the decoder must refuse.
    platform::SetLe16(&fourBits[14], 4);
    const std::vector<uint8_t> full = MakeDib(24, false);
    const struct {
        const char* what;
        std::vector<uint8_t> dib;
    } cases[] = {
        {"shorter than the header", std::vector<uint8_t>(full.begin(), full.begin() + 39)},
        {"header longer than the block", with(24, 0, 4000)},
        {"rows cut short", std::vector<uint8_t>(full.begin(), full.end() - 1)},
        {"compressed", with(24, 16, 1)},
        {"four bits a pixel", fourBits},
        {"zero width", with(24, 4, 0)},
        {"zero height", with(24, 8, 0)},
        {"too wide", with(24, 4, 16385)},
        {"colour table past the block", with(24, 32, 1000)},
        {"colour index past the table", indexPastTable},
    };
    for (const auto& c : cases) {
        RgbPixels out;
        // Pre-filled so that a decoder writing anything before failing would be caught.
        out.width = 9;
        out.rgb = {1, 2, 3};
        EXPECT_FALSE(DecodeDib(c.dib.data(), c.dib.size(), &out)) << c.what;
        EXPECT_EQ(out.width, 9u) << c.what;
        EXPECT_EQ(out.rgb, (std::vector<uint8_t>{1, 2, 3})) << c.what;
    }
    RgbPixels out;
    EXPECT_FALSE(DecodeDib(nullptr, 0, &out));
}

TEST(DibToPng, WritesAPngOnlyForADecodableBitmap) {
    const std::vector<uint8_t> dib = MakeDib(24, false);
    std::string png;
    ASSERT_TRUE(DibToPng(dib.data(), dib.size(), &png));
    ASSERT_GT(png.size(), 8u);
    // The first eight bytes must be the standard PNG signature.
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::vector<uint8_t> compressed = dib;
    // Compression set to 1 must make the conversion fail too.
    platform::SetLe32(&compressed[16], 1);
    EXPECT_FALSE(DibToPng(compressed.data(), compressed.size(), &png));
}

}  // namespace
}  // namespace zq::camjob
