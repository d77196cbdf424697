/*
 * Reads and writes K4Z pictures: a 48-byte little-endian header, then pixel data of three bytes
 * per pixel, stored raw or PackBits-coded row by row, with a CRC-32 of that data kept in the
 * header. K4zDecodeFile validates the header with ParseHeader, reads header plus data, checks the
 * CRC and unpacks the rows into a Picture. It then hands out the full picture and an 80x60-fitted
 * preview as DIB blocks. K4zEncode builds the same layout from RGB rows into one memory block, and
 * K4zProcAddress exposes the two file functions by ordinal.
 */
#include "k4zconv.h"

#include <new>

#include <zlib.h>

#include "common.h"
#include "file_io.h"
#include "platform/ordinals.h"

using namespace zq::imaging;

namespace {

constexpr size_t kHeaderSize = 48;
constexpr uint32_t kMaxK4zSide = 8192;

struct Header {
    uint32_t width = 0;
    uint32_t height = 0;
    char text[20] = {};
    uint8_t compression = 0;
    uint32_t dataLength = 0;
    uint32_t crc = 0;
};

// The most PackBits can need for one row: a control byte per 128 bytes.
uint64_t PackBitsBound(uint64_t rowBytes) { return rowBytes + (rowBytes + 127) / 128; }

// Header layout: signature at 0, a 16-bit value at 4 that must be 1, header size at 6, width at 8,
// height at 12, 20 text bytes at 16, a byte at 36 that must be 24, compression at 37, data length
// at 40 and CRC at 44. The signature is tested before the size, so a short file without it is an
// unknown format, while a short file with it is damaged.
uint16_t ParseHeader(const uint8_t* p, size_t size, Header& h) {
    if (!StartsWith(p, size, "K4Z\x1A", 4)) return EXK_UNKNOWN_FORMAT;
    if (size < kHeaderSize) return EXK_DAMAGED;
    h.width = Le32(p + 8);
    h.height = Le32(p + 12);
    std::memcpy(h.text, p + 16, 20);
    h.compression = p[37];
    h.dataLength = Le32(p + 40);
    h.crc = Le32(p + 44);
    if (Le16(p + 4) != 1 || Le16(p + 6) != kHeaderSize || p[36] != 24 || h.width == 0 || h.height == 0 ||
        h.width > kMaxK4zSide || h.height > kMaxK4zSide || !DimensionsAllowed(h.width, h.height))
        return EXK_DAMAGED;
    uint64_t rowBytes = static_cast<uint64_t>(h.width) * 3;
    // Raw data must fill the rows exactly: 100x50 needs 15000 bytes. PackBits data must be
    // nonempty and within the worst case, and a 300-byte row allows up to 303 bytes because
    // (300+127)/128 is 3.
    if (h.compression == K4Z_COMPRESSION_NONE) {
        if (h.dataLength != rowBytes * h.height) return EXK_DAMAGED;
    } else if (h.compression == K4Z_COMPRESSION_PACKBITS) {
        if (h.dataLength == 0 || h.dataLength > PackBitsBound(rowBytes) * h.height) return EXK_DAMAGED;
    } else {
        return EXK_DAMAGED;
    }
    return EXK_OK;
}

// Decodes one PackBits row of exactly `row` bytes from data[pos..end).
bool UnpackRow(const uint8_t* data, size_t& pos, size_t end, uint8_t* row, size_t rowBytes) {
    // pos carries over between rows, so each row starts where the previous one ended. A control
    // below 128 copies control+1 literal bytes, one above 128 repeats the next byte 257-control
    // times (253 gives 4), and 128 is skipped. Any run or literal that would pass the end of the
    // row or of the input fails the row.
    size_t filled = 0;
    while (filled < rowBytes) {
        if (pos >= end) return false;
        uint8_t control = data[pos++];
        if (control < 128) {
            size_t count = static_cast<size_t>(control) + 1;
            if (count > end - pos || count > rowBytes - filled) return false;
            std::memcpy(row + filled, data + pos, count);
            pos += count;
            filled += count;
        } else if (control > 128) {
            size_t count = 257u - control;
            if (pos >= end || count > rowBytes - filled) return false;
            std::memset(row + filled, data[pos++], count);
            filled += count;
        }
    }
    return true;
}

void PackRow(const uint8_t* row, size_t n, Bytes& out) {
    size_t i = 0;
    // Three or more equal bytes, up to 128, become a run; otherwise a literal of up to 128 bytes
    // is taken, stopping before the next run of three. The row A A A B gives 254, A for the run,
    // then 0, B for the literal.
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 3) {
            out.push_back(static_cast<uint8_t>(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        size_t literal = 0;
        while (i + literal < n && literal < 128) {
            if (i + literal + 2 < n && row[i + literal] == row[i + literal + 1] &&
                row[i + literal] == row[i + literal + 2])
                break;
            ++literal;
        }
        out.push_back(static_cast<uint8_t>(literal - 1));
        out.insert(out.end(), row + i, row + i + literal);
        i += literal;
    }
}

}  // namespace

extern "C" {

uint16_t K4zIdentifyFile(const char* path, uint16_t* kind) {
    // kind is cleared before the checks so it is 0 on every failure; only 48 bytes are read, and
    // kind becomes 1 only when they form a valid header.
    if (kind) *kind = 0;
    if (!path || !*path || !kind) return EXK_BAD_ARGUMENT;
    Bytes head;
    uint16_t status = ReadFileHead(path, kHeaderSize, head);
    if (status != EXK_OK) return status;
    Header h;
    status = ParseHeader(head.data(), head.size(), h);
    if (status == EXK_OK) *kind = 1;
    return status;
}

uint16_t K4zDecodeFile(const char* path, K4zDecodeResult* result, const K4zDecodeOptions* options, void*) {
    if (result) *result = K4zDecodeResult{};
    if (!path || !*path || !result) return EXK_BAD_ARGUMENT;
    // Only 8 bits for both image and preview is accepted; a null options pointer passes this
    // check.
    if (options && (options->imageBits != 8 || options->previewBits != 8)) {
        result->status = EXK_BAD_ARGUMENT;
        return EXK_BAD_ARGUMENT;
    }
    // Records the status in result as well as returning it, so the two agree on every failure.
    auto fail = [&](uint16_t status) {
        result->status = status;
        return status;
    };
    try {
        Bytes head;
        uint16_t status = ReadFileHead(path, kHeaderSize, head);
        if (status != EXK_OK) return fail(status);
        Header h;
        status = ParseHeader(head.data(), head.size(), h);
        if (status != EXK_OK) return fail(status);
        Bytes file;
        // ReadFileHead stops at the end of the file, so a file shorter than header plus dataLength
        // comes back short and is rejected as damaged; bytes past that length are ignored.
        status = ReadFileHead(path, kHeaderSize + h.dataLength, file);
        if (status != EXK_OK) return fail(status);
        if (file.size() < kHeaderSize + h.dataLength) return fail(EXK_DAMAGED);
        const uint8_t* data = file.data() + kHeaderSize;
        // The CRC covers only the pixel data, not the header.
        if (crc32(0L, data, h.dataLength) != h.crc) return fail(EXK_DAMAGED);
        Picture pic;
        if (!AllocatePicture(pic, h.width, h.height)) return fail(EXK_NO_MEMORY);
        size_t rowBytes = static_cast<size_t>(h.width) * 3;
        if (h.compression == K4Z_COMPRESSION_NONE) {
            std::memcpy(pic.rgb.data(), data, pic.rgb.size());
        } else {
            size_t pos = 0;
            for (uint32_t y = 0; y < h.height; ++y)
                if (!UnpackRow(data, pos, h.dataLength, &pic.rgb[y * rowBytes], rowBytes)) return fail(EXK_DAMAGED);
        }
        Picture small;
        if (!FitPicture(pic, 80, 60, small)) return fail(EXK_NO_MEMORY);
        ZqMem image = nullptr, preview = nullptr;
        status = PictureToDib(pic, &image);
        if (status == EXK_OK) status = PictureToDib(small, &preview);
        // If only the preview conversion fails, the image block already made is released, so no
        // half-filled result is returned.
        if (status != EXK_OK) {
            ZqMemFree(image);
            return fail(status);
        }
        result->image = image;
        result->preview = preview;
        std::memcpy(result->text, h.text, sizeof result->text);
        result->status = EXK_OK;
        return EXK_OK;
    } catch (const std::bad_alloc&) {
        return fail(EXK_NO_MEMORY);
    }
}

void* K4zProcAddress(uint32_t ordinal) {
    switch (ordinal) {
    ZQ_ORDINAL_CASE(1, K4zIdentifyFile)
    ZQ_ORDINAL_CASE(7, K4zDecodeFile)
    default: return nullptr;
    }
}

uint16_t K4zEncode(const uint8_t* rgb, uint32_t width, uint32_t height, const char* text, uint8_t compression,
                   ZqMem* block, uint32_t* size) {
    if (block) *block = nullptr;
    if (size) *size = 0;
    // Applies the same size limits as ParseHeader, so a file written here is not refused there for
    // its dimensions.
    if (!rgb || !block || !size || width == 0 || height == 0 || width > kMaxK4zSide || height > kMaxK4zSide ||
        !DimensionsAllowed(width, height) ||
        (compression != K4Z_COMPRESSION_NONE && compression != K4Z_COMPRESSION_PACKBITS))
        return EXK_BAD_ARGUMENT;
    try {
        size_t rowBytes = static_cast<size_t>(width) * 3;
        Bytes data;
        if (compression == K4Z_COMPRESSION_NONE) {
            data.assign(rgb, rgb + rowBytes * height);
        } else {
            for (uint32_t y = 0; y < height; ++y) PackRow(rgb + y * rowBytes, rowBytes, data);
        }
        // The header starts zero-filled, so bytes 38 and 39 and any text bytes past the given
        // string stay 0.
        Bytes out(kHeaderSize, 0);
        std::memcpy(out.data(), "K4Z\x1A", 4);
        SetLe16(&out[4], 1);
        SetLe16(&out[6], kHeaderSize);
        SetLe32(&out[8], width);
        SetLe32(&out[12], height);
        // At most 20 text bytes are copied and no terminator is stored; a 20-character text fills
        // the field exactly.
        if (text) std::memcpy(&out[16], text, strnlen(text, 20));
        out[36] = 24;
        out[37] = compression;
        SetLe32(&out[40], static_cast<uint32_t>(data.size()));
        SetLe32(&out[44], static_cast<uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size()))));
        out.insert(out.end(), data.begin(), data.end());
        // The block holds header and data in one piece; block and size are set only after it
        // exists, so they stay null and 0 on failure.
        ZqMem b = BytesToBlock(out);
        if (!b) return EXK_NO_MEMORY;
        *block = b;
        *size = static_cast<uint32_t>(out.size());
        return EXK_OK;
    } catch (const std::bad_alloc&) {
        return EXK_NO_MEMORY;
    }
}

}  // extern "C"
