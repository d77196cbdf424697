/*
 * Builds, sends and receives the link's frames and its two-byte DLE replies on the serial port,
 * and exports C entry points that load the link record from its block and check arguments before
 * calling the line primitives. An outgoing frame is encoded whole into a stack buffer and then
 * handed to WriteFrameBytes. An incoming frame is decoded by ReadFrame, fed from the shared
 * read-ahead buffer through PortByteSource. Replies are read one byte at a time straight from the
 * port. Every wait counts from a start tick taken when the operation begins, against timeoutMs,
 * where 0 means no limit.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "line_ops.h"
#include "platform/clock.h"

namespace zq::link::detail {

namespace pf = zq::platform;

// Frame layout: DLE, STX (short) or SOH (long), command, length low byte, length high byte (long
// form only), data, DLE, ETX or ETB, CRC low and high, total low byte, total high byte (long form
// only), sequence.
size_t EncodeFrameBytes(uint8_t* out, uint8_t command, const uint8_t* data, uint16_t count, bool isLast,
                        uint8_t sequence, bool longForm, TotalRule rule) {
    uint8_t* p = out;
    uint16_t crc = 0;
    uint32_t total = (longForm ? 3u : 2u) + count;
    auto stuffed = [&](uint8_t v) {
        // A DLE goes out doubled, but the CRC takes it only once, so the CRC covers the unstuffed
        // bytes.
        if (v == kDle) *p++ = kDle;
        *p++ = v;
        crc = CrcStep(crc, v);
    };
    *p++ = kDle;
    *p++ = longForm ? kSoh : kStx;
    // Under CameraSends, the total also counts the doubling of any DLE among the command and
    // length bytes, but not in the data. Example: a short frame with command kDle and count 2
    // gives 2 + 2 = 4, then 5.
    if (rule == TotalRule::CameraSends) {
        total += command == kDle;
        total += (count & 0xFF) == kDle;
        if (longForm) total += (count >> 8) == kDle;
    }
    stuffed(command);
    stuffed(static_cast<uint8_t>(count & 0xFF));
    if (longForm) stuffed(static_cast<uint8_t>(count >> 8));
    // Runs without a DLE are copied whole; only a DLE needs the byte path.
    for (uint16_t i = 0; i < count;) {
        const void* dle = std::memchr(data + i, kDle, count - i);
        // run is the number of bytes before the next DLE, or all the remaining bytes when there is
        // none.
        const size_t run = dle ? static_cast<size_t>(static_cast<const uint8_t*>(dle) - (data + i)) : count - i;
        std::memcpy(p, data + i, run);
        crc = CrcBulk(crc, data + i, run);
        p += run;
        i = static_cast<uint16_t>(i + run);
        // Sends the DLE that stopped the run through the doubling path and steps past it.
        if (i < count) stuffed(data[i++]);
    }
    *p++ = kDle;
    *p++ = isLast ? kEtx : kEtb;
    *p++ = static_cast<uint8_t>(crc & 0xFF);
    *p++ = static_cast<uint8_t>(crc >> 8);
    *p++ = static_cast<uint8_t>(total & 0xFF);
    if (longForm) *p++ = static_cast<uint8_t>(total >> 8);
    *p++ = sequence;
    return static_cast<size_t>(p - out);
}

uint16_t FrameDataSize(const Link& link) {
    const uint16_t bs = link.blockSize();
    // In long form the result is kMaxLongData, whatever blockSize is.
    if (link.longForm()) return kMaxLongData;
    return std::min<uint16_t>(bs, kMaxShortData);
}

LinkResult WriteFrame(const Link& link, uint8_t command, const uint8_t* data, uint16_t count, bool isLast,
                      uint8_t sequence) {
    // The tick is taken before encoding, so the time limit for the write covers the encoding as
    // well.
    const uint32_t start = pf::TickCount();
    std::array<uint8_t, kMaxFrameBytes> frame;
    const size_t n = EncodeFrameBytes(frame.data(), command, data, count, isLast, sequence, link.longForm());
    return WriteFrameBytes(link, frame.data(), n, start);
}

LinkResult ReadFrameFromLine(const Link& link, uint8_t* data, size_t capacity, FrameFields* f) {
    PortByteSource src{link, pf::TickCount()};
    return ReadFrame(src, link.blockSize(), data, capacity, f);
}

namespace {

// One byte straight from the port, bypassing the read-ahead buffer.
// 1 with a byte, 0 when nothing was read, -1 when the read failed with line
// errors reported.
int ReadOneDirect(const Link& link, uint8_t* b) {
    size_t got = 0;
    if (pf::ReadPort(link.port(), b, 1, &got) != pf::PortResult::Ok) {
        pf::PortStatus st;
        const pf::PortResult s = pf::GetPortStatus(link.port(), &st);
        if (s != pf::PortResult::Ok || st.errors != 0) return -1;
        return 0;
    }
    return got == 1 ? 1 : 0;
}

}  // namespace

LinkResult RecvReplyOn(const Link& link, uint16_t* kind) {
    const uint32_t start = pf::TickCount();
    for (;;) {
        if (pf::TickExpired(start, link.timeoutMs())) return kLinkTimeout;
        // Waits for input without reading it, so a line error surfaces here as a reply-line error
        // before any byte is taken.
        int n = WaitForInput(link, start);
        if (n < 0) return kLinkReplyLineError;
        if (n == 0) return kLinkTimeout;
        uint8_t b = 0;
        int r = ReadOneDirect(link, &b);
        if (r < 0) return kLinkCommError;
        if (r == 0) continue;
        // A lone ENQ is reported as kLinkEnq. Any other first byte that is not DLE is a framing
        // error.
        if (b != kDle) return b == kEnq ? kLinkEnq : kLinkFramingError;

        n = WaitForInput(link, start);
        if (n < 0) return kLinkReplyLineError;
        if (n == 0) return kLinkTimeout;
        r = ReadOneDirect(link, &b);
        if (r < 0) return kLinkCommError;
        if (r == 0) continue;
        *kind = b == kAck ? kReplyAck : (b == kNak ? kReplyNak : kReplyOther);
        return kLinkOk;
    }
}

LinkResult SendReplyOn(const Link& link, uint16_t kind) {
    // kind indexes this table: 0 ACK, 1 NAK, 2 EOT.
    static constexpr uint8_t kCodes[3] = {kAck, kNak, kEot};
    if (kind > 2) return kLinkInvalidArgument;
    const uint32_t start = pf::TickCount();
    const uint8_t bytes[2] = {kDle, kCodes[kind]};
    size_t wrote = 0;
    if (pf::WritePort(link.port(), bytes, 2, &wrote) != pf::PortResult::Ok) {
        pf::PortStatus st;
        pf::GetPortStatus(link.port(), &st);
        return kLinkCommError;
    }
    if (wrote != 2) return kLinkCommError;
    // Success means the two bytes have left this side; a limit of 0 waits for
    // that as long as it takes, like every other wait of the link.
    for (;;) {
        const uint32_t slice =
            link.timeoutMs() == 0 ? 1000 : std::min<uint32_t>(pf::TicksLeft(start, link.timeoutMs()) + 1, 1000);
        const pf::PortResult w = pf::WaitDrained(link.port(), slice);
        if (w == pf::PortResult::Ok) return kLinkOk;
        // An exhausted limit counts as kLinkCommError here, not kLinkTimeout.
        if (w != pf::PortResult::TimedOut || pf::TickExpired(start, link.timeoutMs())) return kLinkCommError;
    }
}

}  // namespace zq::link::detail

using namespace zq::link;
using namespace zq::link::detail;

extern "C" {

int WaitLoop(uint32_t ms) {
    // ms 0 returns at once.
    if (ms != 0) pf::PauseMs(ms);
    return 1;
}

uint16_t WriteSendData(ZqMem linkBlock, uint8_t command, const uint8_t* data, uint16_t count, uint16_t isLast,
                       uint8_t sequence) {
    Link link;
    if (isLast > 1 || !LoadLink(linkBlock, &link)) return kLinkInvalidArgument;
    // data may be null only when there is no data to send.
    if (count > 0 && !data) return kLinkInvalidArgument;
    if (count > (link.longForm() ? kMaxLongData : kMaxShortData)) return kLinkInvalidArgument;
    return WriteFrame(link, command, data, count, isLast == 1, sequence);
}

uint16_t ReadRecvData(ZqMem linkBlock, uint8_t* command, uint8_t* data, uint16_t* length, uint16_t* isLast,
                      uint16_t* sequence) {
    Link link;
    if (!command || !data || !length || !isLast || !sequence || !LoadLink(linkBlock, &link))
        return kLinkInvalidArgument;
    FrameFields f;
    // The capacity passed is kFrameBufferSize, so the caller's data buffer must hold that many
    // bytes.
    const LinkResult r = ReadFrameFromLine(link, data, kFrameBufferSize, &f);
    *command = f.command;
    *length = f.length;
    *isLast = f.isLast;
    *sequence = f.sequence;
    return r;
}

uint16_t RecvReply(ZqMem linkBlock, uint16_t* kind) {
    Link link;
    if (!kind || !LoadLink(linkBlock, &link)) return kLinkInvalidArgument;
    return RecvReplyOn(link, kind);
}

uint16_t SendReply(ZqMem linkBlock, uint16_t kind) {
    Link link;
    if (kind > 2 || !LoadLink(linkBlock, &link)) return kLinkInvalidArgument;
    return SendReplyOn(link, kind);
}

}  // extern "C"
