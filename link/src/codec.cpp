/*
 * Gives code outside the line layer the frame format: a CRC over any buffer, encoding one frame
 * onto the end of a byte vector, and decoding one frame from memory with the same template reader
 * the line uses. It also supplies result texts and a lookup of the exported operations by ordinal.
 * Decoding wraps the input in MemorySource, whose end reads as a time-out, so a frame cut short
 * returns kLinkTimeout rather than a line error.
 */
#include <algorithm>
#include <array>

#include "frame_codec.h"
#include "transport.h"
#include "platform/ordinals.h"

namespace zq::link {

// The crc argument is the register to continue from, so a buffer can be checked in pieces: the
// result over A, passed back in with B, equals the result over A followed by B.
uint16_t LinkCrc16(const uint8_t* data, size_t n, uint16_t crc) {
    return detail::CrcBulk(crc, data, n);
}

void EncodeFrame(std::vector<uint8_t>* out, uint8_t command, const uint8_t* data, uint16_t count, bool isLast,
                 uint8_t sequence, bool longForm, TotalRule rule) {
    // The long form's length field could announce more than a written frame
    // ever carries; the encoder follows the field, not the writers' limit.
    const size_t at = out->size();
    // Room for the worst case, with every header and data byte doubled, is appended after what out
    // already holds; for count 100 that is 215 bytes, which are then trimmed to the n actually
    // written.
    out->resize(at + 2 + 2 * (1 + 2 + size_t{count}) + 2 + 2 + 2 + 1);
    const size_t n = detail::EncodeFrameBytes(out->data() + at, command, data, count, isLast, sequence, longForm, rule);
    out->resize(at + n);
}

namespace {

struct MemorySource {
    const uint8_t* p;
    size_t n;
    size_t pos = 0;
    int Next(uint8_t& b) {
        if (pos >= n) return -2;
        b = p[pos++];
        return 1;
    }
    // Peek and Skip let the reader copy runs between DLE bytes straight from the buffer.
    size_t Peek(const uint8_t** at) const {
        *at = p + pos;
        return n - pos;
    }
    void Skip(size_t k) { pos += k; }
};

}  // namespace

LinkResult DecodeFrame(const uint8_t* bytes, size_t n, bool longForm, size_t capacity, DecodedFrame* out,
                       TotalRule rule) {
    if (!out || (!bytes && n > 0)) return kLinkInvalidArgument;
    MemorySource src{bytes, n};
    detail::FrameFields f;
    out->data.resize(std::min<size_t>(capacity, 0xFFFF));
    // The short form is read as block size 128, which also sets how much noise the start hunt
    // skips: 535 bytes, or 4123 in the long form.
    const LinkResult r = detail::ReadFrame(src, longForm ? kLongBlockSize : 128, out->data.data(),
                                           out->data.size(), &f, rule);
    // The fields are filled even when decoding fails, and consumed counts every byte read,
    // including noise before the frame start.
    out->data.resize(f.stored);
    out->command = f.command;
    out->length = f.length;
    out->isLast = f.isLast != 0;
    out->sequence = static_cast<uint8_t>(f.sequence);
    out->consumed = src.pos;
    return r;
}

}  // namespace zq::link

using namespace zq::link;

extern "C" {

const char* LinkResultText(uint16_t result) {
    switch (result) {
        case kLinkOk: return "success";
        case kLinkInvalidArgument: return "invalid argument";
        case kLinkEnq: return "the camera answered ENQ instead of an acknowledgement";
        case kLinkCrcError: return "CRC error in a received frame";
        case kLinkReplyLineError: return "line error while waiting for an acknowledgement";
        case kLinkCancelled: return "transfer cancelled";
        case kLinkRetriesExhausted: return "attempts exhausted";
        case kLinkThreadFailed: return "the reply worker thread failed";
        case kLinkCommError: return "communication error";
        case kLinkTimeout: return "time-out";
        case kLinkFramingError: return "framing error";
        default: return "unknown link result";
    }
}

void DiscardReadAhead(void) { detail::ResetReadAhead(); }

// Ordinals 1 to 10 each select one exported operation; any other ordinal returns null.
void* ZqLinkProcAddress(uint32_t ordinal) {
    switch (ordinal) {
        ZQ_ORDINAL_CASE(1, SendRecvCommand)
        ZQ_ORDINAL_CASE(2, SendDataFrame)
        ZQ_ORDINAL_CASE(3, RecvDataFrame)
        ZQ_ORDINAL_CASE(4, WriteSendData)
        ZQ_ORDINAL_CASE(5, ReadRecvData)
        ZQ_ORDINAL_CASE(6, RecvReply)
        ZQ_ORDINAL_CASE(7, SendReply)
        ZQ_ORDINAL_CASE(8, WaitLoop)
        ZQ_ORDINAL_CASE(9, SendCommand)
        ZQ_ORDINAL_CASE(10, RecvCommand)
        default: return nullptr;
    }
}

}  // extern "C"
