/*
 * Runs a command exchange: the command goes out as acknowledged frames, then the camera's reply is
 * read frame by frame into the caller's buffer. While the camera works it sends progress frames,
 * which are passed to the callback and acknowledged, or answered with an abort once a cancellable
 * operation is cancelled. The reply is read on the calling thread or on a worker thread, while the
 * calling thread reports elapsed steps; g_abort carries a cancel request to the reader.
 * SendRecvCommand runs the two halves in order.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "line_ops.h"
#include "platform/clock.h"

namespace zq::link::detail {
namespace {

constexpr uint8_t kIdentifyCommand = 0x31;
// Flag bits in the second data byte of a progress frame.
constexpr uint8_t kProgressFlag = 0x04;
constexpr uint8_t kCancellableFlag = 0x08;
constexpr uint8_t kNoPercentage = 0xFF;
// While cancelling, the receiver keeps reading for the camera's final reply
// but gives up after this many silent frame reads.
constexpr uint32_t kMaxAbortTimeouts = 7;
// One wait step on the worker path; each step gives one progress callback carrying the number of
// steps so far.
constexpr uint32_t kWorkerStepMs = 1000;

// Written by the calling thread (from its callback's answers), read by the
// reply receiver, which may run on the worker thread.
std::atomic<uint32_t> g_abort{0};

// With onWorker set, read errors are not answered with NAK, and progress frames reach no callback.
struct ReplyArgs {
    const Link* link;
    uint8_t command;
    uint8_t* replyCommand;
    uint8_t* replyData;
    uint16_t* replyLength;
    const LinkCallback* callback;  // null on the worker thread
    bool onWorker;
};

// Sets *begun once the begin callback has been made, so that ReceiveReply knows to make the end
// callback.
LinkResult ReceiveReplyBody(const ReplyArgs& a, bool* begun) {
    const Link& link = *a.link;
    // The caller's record, not the copy: SendCommand of the same exchange has
    // cleared the one-shot switch there.
    const bool useAlt = GetLinkWord(link.block, kFieldUseAltRetries) == 1;
    const uint32_t attempts = link.Attempts(useAlt);
    // A missing reply pointer gives capacity 0, so any reply carrying data fails with
    // kLinkCommError.
    const uint16_t capacity = (a.replyLength && a.replyData) ? *a.replyLength : 0;

    uint8_t expected = 0;
    uint32_t total = 0;
    uint32_t abortTimeouts = 0;
    std::array<uint8_t, kFrameBufferSize> frame;

    for (bool finished = false; !finished;) {
        uint32_t attempt = 0;
        for (bool nextFrame = false; !nextFrame && !finished;) {
            if (attempt >= attempts) return kLinkRetriesExhausted;
            FrameFields f;
            const LinkResult r = ReadFrameFromLine(link, frame.data(), frame.size(), &f);
            if (r != kLinkOk) {
                // After a cancel, each failed read resends the abort and resets the attempts; only
                // time-outs are counted, and the eighth one ends the reply with
                // kLinkRetriesExhausted.
                if (g_abort.load() != 0) {
                    if (SendAbort(link) != kLinkOk) return kLinkCommError;
                    if (r == kLinkTimeout && ++abortTimeouts > kMaxAbortTimeouts) return kLinkRetriesExhausted;
                    attempt = 0;
                    continue;
                }
                if (!a.onWorker) {
                    PurgeQueues(link);
                    SendReplyOn(link, kReplyNak);
                }
                ++attempt;
                continue;
            }
            if (f.command != a.command) {
                SendReplyOn(link, kReplyNak);
                ++attempt;
                continue;
            }
            // A progress frame has sequence 0, at least two data bytes and the progress flag in
            // byte 1; byte 2, when present, is the percentage.
            const bool progress = f.sequence == 0 && f.length >= 2 && (frame[1] & kProgressFlag) != 0;
            if (progress) {
                const bool cancellable = (frame[1] & kCancellableFlag) != 0;
                const uint8_t percent = f.length >= 3 ? frame[2] : kNoPercentage;
                if (!a.onWorker && a.callback) {
                    int answer;
                    if (!*begun) {
                        // For an operation that is not cancellable and has no percentage, begin
                        // gets kBeginNotCancellable | kBeginNoPercentage; later progress frames
                        // report only the percentage.
                        uint32_t value = cancellable ? 0 : kBeginNotCancellable;
                        if (percent == kNoPercentage) value |= kBeginNoPercentage;
                        answer = CallBack(a.callback, kCallbackBegin, value);
                        *begun = true;
                    } else {
                        answer = CallBack(a.callback, kCallbackProgress, percent);
                    }
                    // A request to cancel is kept only when the camera marked the operation
                    // cancellable.
                    if (answer != 0 && cancellable) g_abort.store(1);
                }
                if (g_abort.load() != 0) {
                    if (SendAbort(link) != kLinkOk) return kLinkCommError;
                } else {
                    PurgeQueues(link);
                    SendReplyOn(link, kReplyAck);
                }
                // Progress frames reset the attempts and leave expected at 0, so the reply proper
                // still starts at sequence 0.
                attempt = 0;
                continue;
            }
            if (f.sequence == expected) {
                PurgeQueues(link);
                if (SendReplyOn(link, kReplyAck) != kLinkOk) {
                    // Not accepted: the camera sends it again under the same
                    // sequence number and it is taken then.
                    ++attempt;
                    continue;
                }
                // The ACK goes out before the data is stored; data beyond the caller's capacity
                // ends the reply with kLinkCommError.
                const uint32_t take = std::min<uint32_t>(capacity > total ? capacity - total : 0, f.length);
                std::copy_n(frame.data(), take, a.replyData + total);
                total += take;
                if (take < f.length) return kLinkCommError;
                if (a.replyCommand) *a.replyCommand = f.command;
                ++expected;
                if (f.isLast)
                    finished = true;
                else
                    nextFrame = true;
                continue;
            }
            const bool repetition = static_cast<uint8_t>(f.sequence + 1) == expected;
            PurgeQueues(link);
            SendReplyOn(link, repetition ? kReplyAck : kReplyNak);
            ++attempt;
        }
    }

    // The switch is cleared only when the whole reply has been read; error returns leave it as it
    // is.
    ClearAltRetries(link);
    // When replyLength is given, it receives the byte count; without it, a reply carrying data is
    // a framing error.
    if (a.replyLength) {
        if (total != *a.replyLength) *a.replyLength = static_cast<uint16_t>(total);
    } else if (total != 0) {
        return kLinkFramingError;
    }
    return kLinkOk;
}

LinkResult ReceiveReply(const ReplyArgs& a) {
    bool begun = false;
    const LinkResult r = ReceiveReplyBody(a, &begun);
    if (begun) CallBack(a.callback, kCallbackEnd, 0);
    return r;
}

LinkResult ReceiveReplyOnWorker(const ReplyArgs& callerArgs) {
    const LinkCallback* cb = callerArgs.callback;
    // Begin is reported here, before the worker starts, and the worker itself gets no callback.
    CallBack(cb, kCallbackBegin, 0);

    ReplyArgs workerArgs = callerArgs;
    workerArgs.callback = nullptr;
    workerArgs.onWorker = true;

    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    LinkResult result = kLinkThreadFailed;
    std::thread worker;
    try {
        // The worker captures these locals by reference; the join below keeps them alive until it
        // has returned.
        worker = std::thread([&] {
            const LinkResult r = ReceiveReply(workerArgs);
            std::lock_guard<std::mutex> lock(m);
            result = r;
            finished = true;
            done.notify_one();
        });
    } catch (const std::system_error&) {
        CallBack(cb, kCallbackEnd, 0);
        return kLinkThreadFailed;
    }

    // Tests run the one-second steps faster through the platform's pause
    // divisor; the elapsed count stays in whole steps.
    const uint32_t stepMs = std::max<uint32_t>(1, kWorkerStepMs / std::max<uint32_t>(1, platform::PauseDivisor()));
    uint32_t seconds = 0;
    {
        std::unique_lock<std::mutex> lock(m);
        while (!done.wait_for(lock, std::chrono::milliseconds(stepMs), [&] { return finished; })) {
            ++seconds;
            // The lock is released around the callback so the worker can store its result
            // meanwhile; on every step the answer sets or clears g_abort.
            lock.unlock();
            g_abort.store(CallBack(cb, kCallbackProgress, seconds) != 0 ? 1 : 0);
            lock.lock();
        }
    }
    worker.join();
    CallBack(cb, kCallbackEnd, 0);
    return result;
}

}  // namespace

LinkResult SendCommandMessage(const Link& link, uint8_t command, const uint8_t* data, uint16_t length) {
    const uint16_t frameSize = FrameDataSize(link);
    if (frameSize == 0 || (length > 0 && !data)) {
        ClearAltRetries(link);
        return kLinkInvalidArgument;
    }
    // The attempt count is chosen from the loaded copy's config, while the reply side reads the
    // switch from the block.
    const uint32_t attempts = link.Attempts(link.rec.config.useAltRetries == 1);
    PurgeQueues(link);
    uint8_t sequence = 0;
    uint32_t sent = 0;
    LinkResult result = kLinkOk;
    // Because this is a do-while, length 0 still sends one empty last frame; 450 bytes with a
    // frame size of 200 go out as sequences 0, 1 and 2.
    do {
        const uint16_t count = static_cast<uint16_t>(std::min<uint32_t>(frameSize, length - sent));
        const bool isLast = sent + count == length;
        bool delivered = false;
        for (uint32_t attempt = 0; attempt < attempts && !delivered; ++attempt) {
            PurgeQueues(link);
            if (WriteFrame(link, command, data ? data + sent : nullptr, count, isLast, sequence) != kLinkOk) continue;
            uint16_t kind = 0;
            const LinkResult r = RecvReplyOn(link, &kind);
            // For the identify command, an ENQ ends the send at once instead of using up the
            // attempts.
            if (r == kLinkEnq && command == kIdentifyCommand) {
                ClearAltRetries(link);
                return kLinkEnq;
            }
            delivered = r == kLinkOk && kind == kReplyAck;
        }
        if (!delivered) {
            result = kLinkRetriesExhausted;
            break;
        }
        ++sequence;
        sent += count;
    } while (sent < length);
    ClearAltRetries(link);
    return result;
}

LinkResult ReceiveCommandReply(const Link& link, uint8_t command, uint8_t* replyCommand, uint8_t* replyData,
                               uint16_t* replyLength, const LinkCallback* callback) {
    // g_abort is one value for the whole process, and it is cleared at the start of each reply.
    g_abort.store(0);
    ReplyArgs a{&link, command, replyCommand, replyData, replyLength, callback, false};
    // A workerThread of 1 reads on the worker; any other value reads on this thread.
    if (link.rec.workerThread == 1) return ReceiveReplyOnWorker(a);
    return ReceiveReply(a);
}

}  // namespace zq::link::detail

using namespace zq::link;
using namespace zq::link::detail;

extern "C" {

// The reply parameters are unused; they give the three exports the same signature.
uint16_t SendCommand(ZqMem linkBlock, uint8_t command, const uint8_t* sendData, uint16_t sendLength, uint8_t*,
                     uint8_t*, uint16_t*, const LinkCallback*) {
    Link link;
    if (!LoadLink(linkBlock, &link)) return kLinkInvalidArgument;
    return SendCommandMessage(link, command, sendData, sendLength);
}

uint16_t RecvCommand(ZqMem linkBlock, uint8_t command, const uint8_t*, uint16_t, uint8_t* replyCommand,
                     uint8_t* replyData, uint16_t* replyLength, const LinkCallback* callback) {
    Link link;
    if (!LoadLink(linkBlock, &link)) return kLinkInvalidArgument;
    return ReceiveCommandReply(link, command, replyCommand, replyData, replyLength, callback);
}

// The reply is read only after the whole command was acknowledged, and each half loads the link
// record again.
uint16_t SendRecvCommand(ZqMem linkBlock, uint8_t command, const uint8_t* sendData, uint16_t sendLength,
                         uint8_t* replyCommand, uint8_t* replyData, uint16_t* replyLength,
                         const LinkCallback* callback) {
    const uint16_t r =
        SendCommand(linkBlock, command, sendData, sendLength, replyCommand, replyData, replyLength, callback);
    if (r != kLinkOk) return r;
    return RecvCommand(linkBlock, command, sendData, sendLength, replyCommand, replyData, replyLength, callback);
}

}  // extern "C"
