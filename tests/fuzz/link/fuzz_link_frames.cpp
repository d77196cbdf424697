// Arbitrary line bytes from the camera's end into the frame reader, the
// acknowledgement reader and the data-frame receiver. Buffers are heap blocks
// of exactly the promised size so that AddressSanitizer sees any overrun.
//
// Input: byte 0 chooses the operation and the link settings, bytes 1-2 the
// size announced to the data-frame receiver, the rest is what the camera sends.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/clock.h"
#include "platform/memline.h"
#include "zqlink.h"

namespace {

namespace pf = zq::platform;
using namespace zq::link;

struct Line {
    pf::PortHandle pc = pf::kNoPort;
    pf::PortHandle cam = pf::kNoPort;
    Line() {
        pf::SetPauseDivisor(1000);
        if (pf::CreateMemLine(&pc, &cam) != pf::PortResult::Ok) std::abort();
    }
};

Line& TheLine() {
    static Line line;
    return line;
}

void Require(bool ok) {
    if (!ok) __builtin_trap();
}

bool IsLinkResult(uint16_t r, std::initializer_list<uint16_t> allowed) {
    for (uint16_t a : allowed)
        if (r == a) return true;
    return false;
}

void DrainCameraSide(pf::PortHandle cam) {
    uint8_t sink[4096];
    size_t got = 0;
    do {
        got = 0;
        pf::ReadPort(cam, sink, sizeof sink, &got);
    } while (got > 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    Line& line = TheLine();
    const uint8_t mode = data[0];
    const uint32_t announced = data[1] | (data[2] << 8);
    const uint8_t* bytes = data + 3;
    const size_t n = size - 3;

    DiscardReadAhead();
    pf::PurgeReceive(line.pc);
    DrainCameraSide(line.cam);

    LinkConfig config;
    config.timeoutMs = 1;  // the end of the input is a silent camera
    config.retries = 1 + (mode >> 4 & 3);
    config.blockSize = (mode & 1) ? kLongBlockSize : 128;
    config.noAck = (mode >> 1) & 1;
    ZqMem link = NewLinkRecord(line.pc, config, 0);
    Require(link != nullptr);

    size_t written = 0;
    if (n > 0) pf::WritePort(line.cam, bytes, n, &written);

    switch ((mode >> 2) & 3) {
        case 0: {
            std::vector<uint8_t> buffer(kFrameBufferSize);
            uint8_t command = 0;
            uint16_t length = 0, isLast = 0, sequence = 0;
            const uint16_t r = ReadRecvData(link, &command, buffer.data(), &length, &isLast, &sequence);
            Require(IsLinkResult(r, {kLinkOk, kLinkCrcError, kLinkCommError, kLinkTimeout, kLinkFramingError}));
            DecodedFrame f;
            const uint16_t d = DecodeFrame(bytes, n, config.blockSize == kLongBlockSize, kFrameBufferSize, &f);
            Require(d == r || r == kLinkTimeout || d == kLinkTimeout);
            Require(f.data.size() <= kFrameBufferSize && f.consumed <= n);
            break;
        }
        case 1: {
            uint16_t kind = 0xFFFF;
            const uint16_t r = RecvReply(link, &kind);
            Require(IsLinkResult(r, {kLinkOk, kLinkEnq, kLinkReplyLineError, kLinkCommError, kLinkTimeout,
                                     kLinkFramingError}));
            Require(r != kLinkOk || kind <= kReplyOther);
            break;
        }
        default: {
            ZqMem block = ZqMemAlloc(announced);
            Require(block != nullptr);
            uint32_t got = announced;
            const uint16_t r = RecvDataFrame(link, &block, &got, nullptr);
            Require(IsLinkResult(r, {kLinkOk, kLinkInvalidArgument, kLinkCancelled, kLinkRetriesExhausted,
                                     kLinkCommError, kLinkFramingError}));
            Require(got <= announced);
            ZqMemFree(block);
            break;
        }
    }
    ZqMemFree(link);
    return 0;
}
