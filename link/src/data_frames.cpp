/*
 * Moves a caller's data block as numbered data frames, each acknowledged by the camera unless the
 * link is in no-ack mode. Both directions lock the block through TransferScope, report begin,
 * progress and end through the callback, and send the abort message when the callback asks to
 * cancel. Sending cuts the block into FrameDataSize pieces and retries each one; receiving
 * reassembles frames by sequence number, answers bad frames with NAK and acknowledges repetitions
 * again.
 */
#include <algorithm>
#include <array>

#include "line_ops.h"

namespace zq::link::detail {
namespace {

// Done is 64-bit so done * 100 cannot overflow for large blocks, and the result is capped at 100;
// 300 of 1000 bytes gives 30.
uint32_t Percent(uint64_t done, uint32_t size) {
    return static_cast<uint32_t>(std::min<uint64_t>(100, done * 100 / size));
}

// Keeps the data block locked for the whole transfer and calls the end
// callback on every way out.
class TransferScope {
public:
    TransferScope(ZqMem block, const LinkCallback* cb) : block_(block), cb_(cb) {}
    ~TransferScope() {
        if (locked_) ZqMemUnlock(block_);
        CallBack(cb_, kCallbackEnd, 0);
    }
    // Remembers whether locking succeeded, so the destructor unlocks only a block it actually
    // locked.
    uint8_t* Lock() {
        auto* p = static_cast<uint8_t*>(ZqMemLock(block_));
        locked_ = p != nullptr;
        return p;
    }
    TransferScope(const TransferScope&) = delete;
    TransferScope& operator=(const TransferScope&) = delete;

private:
    ZqMem block_;
    const LinkCallback* cb_;
    bool locked_ = false;
};

// True when the frame carries the sequence number just accepted; the 8-bit cast wraps, so with
// expected 0 a frame numbered 255 counts.
bool IsRepetition(uint16_t sequence, uint8_t expected) {
    return static_cast<uint8_t>(sequence + 1) == expected;
}

}  // namespace

LinkResult SendDataStream(const Link& link, ZqMem dataBlock, uint32_t size, const LinkCallback* cb) {
    TransferScope scope(dataBlock, cb);
    const uint16_t frameSize = FrameDataSize(link);
    uint8_t* data = nullptr;
    if (size > 0) {
        // Only a non-empty transfer needs a frame size and a block of at least size bytes; size 0
        // just reports begin and end.
        if (frameSize == 0 || ZqMemSize(dataBlock) < size) return kLinkInvalidArgument;
        data = scope.Lock();
        if (!data) return kLinkInvalidArgument;
    }
    const uint32_t attempts = link.Attempts(false);

    if (CallBack(cb, kCallbackBegin, 0) != 0) return SendAbort(link) == kLinkOk ? kLinkCancelled : kLinkCommError;
    if (size == 0) return kLinkOk;

    uint32_t sent = 0;
    uint8_t sequence = 0;
    while (sent < size) {
        // With a frame size of 200 and size 450, the frames carry 200, 200 and 50 bytes under
        // sequence 0, 1 and 2, and only the third is marked last.
        const uint16_t count = static_cast<uint16_t>(std::min<uint32_t>(frameSize, size - sent));
        const bool isLast = sent + count == size;
        PurgeQueues(link);
        bool delivered = false;
        // A failed write uses up an attempt without waiting for a reply, and so does a NAK, any
        // other reply or a failed receive; in no-ack mode a written frame counts as delivered.
        for (uint32_t attempt = 0; attempt < attempts && !delivered; ++attempt) {
            PurgeQueues(link);
            if (WriteFrame(link, kDataFrameCommand, data + sent, count, isLast, sequence) != kLinkOk) continue;
            if (link.noAck()) {
                delivered = true;
                break;
            }
            uint16_t kind = 0;
            if (RecvReplyOn(link, &kind) == kLinkOk && kind == kReplyAck) {
                PurgeQueues(link);
                delivered = true;
            }
        }
        if (!delivered) return kLinkRetriesExhausted;
        sent += count;
        if (CallBack(cb, kCallbackProgress, Percent(sent, size)) != 0)
            return SendAbort(link) == kLinkOk ? kLinkCancelled : kLinkCommError;
        ++sequence;
    }
    return kLinkOk;
}

LinkResult RecvDataStream(const Link& link, ZqMem dataBlock, uint32_t* sizeInOut, const LinkCallback* cb) {
    TransferScope scope(dataBlock, cb);
    const uint32_t size = *sizeInOut;
    // The block may be smaller than the size announced; never store past it.
    const uint32_t capacity = static_cast<uint32_t>(std::min<size_t>(size, ZqMemSize(dataBlock)));
    // With nothing to store, no block is locked, and any frame carrying data then ends with
    // kLinkCommError because take is 0.
    uint8_t* block = capacity > 0 ? scope.Lock() : nullptr;
    if (capacity > 0 && !block) return kLinkInvalidArgument;
    const uint32_t attempts = link.Attempts(false);
    const bool noAck = link.noAck();

    // The answer to begin takes effect only once the next frame read has finished or failed.
    int cancel = CallBack(cb, kCallbackBegin, 0);
    uint8_t expected = 0;
    uint32_t total = 0;
    // The last frame is stored but its ACK could not be sent: the stream ends
    // as soon as the camera's repetition of it has been acknowledged.
    bool lastAwaitingAck = false;
    bool finished = false;
    std::array<uint8_t, kFrameBufferSize> frame;

    while (!finished) {
        uint32_t attempt = 0;
        bool nextFrame = false;
        while (!nextFrame && !finished) {
            if (attempt >= attempts) return kLinkRetriesExhausted;
            FrameFields f;
            const LinkResult r = ReadFrameFromLine(link, frame.data(), frame.size(), &f);
            if (r != kLinkOk) {
                PurgeQueues(link);
                if (cancel != 0) return SendAbort(link) == kLinkOk ? kLinkCancelled : kLinkCommError;
                // In no-ack mode a bad frame cannot be asked for again, so it ends the stream.
                if (noAck) return kLinkCommError;
                PurgeQueues(link);
                SendReplyOn(link, kReplyNak);
                ++attempt;
                continue;
            }
            if (!noAck) PurgeQueues(link);
            if (cancel != 0) return SendAbort(link) == kLinkOk ? kLinkCancelled : kLinkCommError;

            if (f.sequence == expected && !lastAwaitingAck) {
                // With capacity 1000, total 900 and a 200-byte frame, 100 bytes are stored and the
                // stream ends with kLinkCommError.
                const uint32_t take = std::min<uint32_t>(capacity - total, f.length);
                std::copy_n(frame.data(), take, block + total);
                total += take;
                if (take < f.length) return kLinkCommError;
                if (cb) {
                    if (size == 0) return kLinkInvalidArgument;
                    cancel = CallBack(cb, kCallbackProgress, Percent(total, size));
                }
                // Expected advances before the ACK is sent, so if the ACK fails, the camera's
                // resend arrives as a repetition and is acknowledged below without being stored
                // twice.
                ++expected;
                if (!noAck) {
                    PurgeQueues(link);
                    if (SendReplyOn(link, kReplyAck) != kLinkOk) {
                        lastAwaitingAck = f.isLast != 0;
                        ++attempt;
                        continue;
                    }
                }
                if (f.isLast)
                    finished = true;
                else
                    nextFrame = true;
                continue;
            }

            // A wrong sequence number costs an attempt; a repetition is acknowledged again, and
            // anything else gets a NAK.
            const bool repetition = IsRepetition(f.sequence, expected);
            ++attempt;
            if (noAck) {
                if (!repetition) return kLinkCommError;
                continue;
            }
            PurgeQueues(link);
            const LinkResult sent = SendReplyOn(link, repetition ? kReplyAck : kReplyNak);
            if (repetition && lastAwaitingAck && f.isLast && sent == kLinkOk) finished = true;
        }
    }

    // In no-ack mode a single ACK is sent after the whole stream.
    if (noAck) {
        PurgeQueues(link);
        if (SendReplyOn(link, kReplyAck) != kLinkOk) return kLinkCommError;
    }
    // If 1000 bytes were announced but the last frame came after 800, *sizeInOut becomes 800 and
    // the data stays in the block.
    if (total != size) {
        *sizeInOut = total;
        return kLinkFramingError;
    }
    return kLinkOk;
}

}  // namespace zq::link::detail

using namespace zq::link;
using namespace zq::link::detail;

extern "C" {

uint16_t SendDataFrame(ZqMem linkBlock, ZqMem data, uint32_t size, const LinkCallback* callback) {
    Link link;
    if (!LoadLink(linkBlock, &link)) {
        CallBack(callback, kCallbackEnd, 0);
        return kLinkInvalidArgument;
    }
    return SendDataStream(link, data, size, callback);
}

uint16_t RecvDataFrame(ZqMem linkBlock, ZqMem* data, uint32_t* size, const LinkCallback* callback) {
    Link link;
    // Loading failed before any TransferScope exists, so the end callback is made here.
    if (!data || !size || !LoadLink(linkBlock, &link)) {
        CallBack(callback, kCallbackEnd, 0);
        return kLinkInvalidArgument;
    }
    return RecvDataStream(link, *data, size, callback);
}

}  // extern "C"
