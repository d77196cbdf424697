#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crc16.h"
#include "zqlink.h"

// The frame format shared by the line operations, the exported codec and the
// fuzz and benchmark programs. The reader is a template over its byte source
// so that frames are decoded identically from the line and from memory.
namespace zq::link::detail {

// Largest encoded frame: DLE start, header and data all doubled, DLE end,
// CRC, two total bytes, sequence.
inline constexpr size_t kMaxFrameBytes = 2 + 2 * (1 + 2 + kLongBlockSize) + 2 + 2 + 2 + 1;

// Largest data part a frame of each form may carry when written.
inline constexpr uint16_t kMaxShortData = 255;
inline constexpr uint16_t kMaxLongData = kLongBlockSize;

inline bool IsLongForm(uint16_t blockSize) { return blockSize == kLongBlockSize; }

// Bytes of noise the hunt for a frame start examines before it gives up;
// 0 = no limit (block sizes the camera does not use).
inline uint32_t HuntLimit(uint16_t blockSize) {
    if (blockSize == 128) return 535;
    if (blockSize == kLongBlockSize) return 4123;
    return 0;
}

// Encodes into out (at least kMaxFrameBytes); count must not exceed the
// form's maximum. Returns the number of bytes.
size_t EncodeFrameBytes(uint8_t* out, uint8_t command, const uint8_t* data, uint16_t count, bool isLast,
                        uint8_t sequence, bool longForm, TotalRule rule = TotalRule::PcSends);

struct FrameFields {
    uint8_t command = 0;
    uint16_t length = 0;
    uint16_t isLast = 0;
    uint16_t sequence = 0;
    size_t stored = 0;  // data bytes written to the caller's buffer
};

// Source contract: int Next(uint8_t& b) returns 1 with a byte, -1 after a
// line error, -2 on time-out (or the end of a memory buffer);
// size_t Peek(const uint8_t** at) shows the bytes available without waiting
// (possibly none) and Skip(n) consumes n of them.
template <class Source>
LinkResult ReadFrame(Source& src, uint16_t blockSize, uint8_t* data, size_t capacity, FrameFields* f,
                     TotalRule rule = TotalRule::CameraSends) {
    const bool longForm = IsLongForm(blockSize);
    const uint8_t startByte = longForm ? kSoh : kStx;
    const uint32_t limit = HuntLimit(blockSize);
    uint8_t b = 0;
    auto fail = [](int r) -> LinkResult { return r == -1 ? kLinkCommError : kLinkTimeout; };
    int r;

    uint32_t counted = 0;
    for (;;) {
        if ((r = src.Next(b)) != 1) return fail(r);
        if (limit != 0 && counted >= limit) return kLinkFramingError;
        ++counted;
        if (b != kDle) continue;
        if ((r = src.Next(b)) != 1) return fail(r);
        if (b == startByte) break;
    }

    uint16_t crc = 0;
    bool badDle = false;
    uint32_t headerLineBytes = 0;
    const bool countStuffing = rule == TotalRule::CameraSends;
    auto readHeaderByte = [&](uint8_t& v) -> int {
        int rr = src.Next(v);
        if (rr != 1) return rr;
        ++headerLineBytes;
        if (v == kDle) {
            rr = src.Next(v);
            if (rr != 1) return rr;
            if (countStuffing) ++headerLineBytes;
            if (v != kDle) badDle = true;
        }
        crc = CrcStep(crc, v);
        return 1;
    };

    if ((r = readHeaderByte(b)) != 1) return fail(r);
    f->command = b;
    if ((r = readHeaderByte(b)) != 1) return fail(r);
    uint16_t length = b;
    if (longForm) {
        if ((r = readHeaderByte(b)) != 1) return fail(r);
        length = static_cast<uint16_t>(length | (b << 8));
    }
    f->length = length;

    for (uint32_t i = 0; i < length;) {
        // Bytes already at hand up to the next DLE go in one piece.
        const uint8_t* at = nullptr;
        const size_t avail = std::min<size_t>(src.Peek(&at), length - i);
        if (avail > 0) {
            const void* dle = std::memchr(at, kDle, avail);
            const size_t run = dle ? static_cast<size_t>(static_cast<const uint8_t*>(dle) - at) : avail;
            if (run > 0) {
                crc = CrcBulk(crc, at, run);
                if (i < capacity) {
                    const size_t keep = std::min<size_t>(run, capacity - i);
                    std::memcpy(data + i, at, keep);
                    f->stored = i + keep;
                }
                src.Skip(run);
                i += static_cast<uint32_t>(run);
                continue;
            }
        }
        if ((r = src.Next(b)) != 1) return fail(r);
        if (b == kDle) {
            if ((r = src.Next(b)) != 1) return fail(r);
            if (b != kDle) return kLinkFramingError;
        }
        crc = CrcStep(crc, b);
        if (i < capacity) {
            data[i] = b;
            f->stored = i + 1;
        }
        ++i;
    }

    if ((r = src.Next(b)) != 1) return fail(r);
    if (b != kDle) return kLinkCommError;
    if ((r = src.Next(b)) != 1) return fail(r);
    if (b == kEtx)
        f->isLast = 1;
    else if (b == kEtb)
        f->isLast = 0;
    else
        return kLinkCommError;

    uint8_t lo = 0, hi = 0;
    if ((r = src.Next(lo)) != 1) return fail(r);
    if ((r = src.Next(hi)) != 1) return fail(r);
    const uint16_t receivedCrc = static_cast<uint16_t>(lo | (hi << 8));
    if ((r = src.Next(lo)) != 1) return fail(r);
    uint32_t total = lo;
    if (longForm) {
        if ((r = src.Next(hi)) != 1) return fail(r);
        total |= static_cast<uint32_t>(hi) << 8;
    }
    // The total field is one byte (two in the long form) wide; a frame near
    // the form's maximum wraps it, so compare within that width.
    const uint32_t totalMask = longForm ? 0xFFFF : 0xFF;
    if (total != ((headerLineBytes + length) & totalMask)) return kLinkCommError;

    if ((r = src.Next(b)) != 1) return fail(r);
    f->sequence = b;

    if (length > capacity) return kLinkCommError;
    if (receivedCrc != crc) return kLinkCrcError;
    return badDle ? kLinkFramingError : kLinkOk;
}

}  // namespace zq::link::detail
