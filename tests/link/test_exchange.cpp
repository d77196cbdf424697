// Command exchanges: the command message, the reply with its progress
// frames, alternate retries and the reply worker thread.

#include <gtest/gtest.h>

#include <string>

#include "link_peer.h"

namespace zq::link::test {
namespace {

using Calls = std::vector<std::pair<int, uint32_t>>;

// What one SendRecvCommand call produced: its result, the reply's command byte, and the reply
// bytes that fit the capacity.
struct Reply {
    uint16_t result = 0;
    uint8_t command = 0;
    Bytes data;
};

// Runs SendRecvCommand with a reply buffer of `capacity` bytes (plus a guard
// that must stay untouched).
Reply Exchange(LinkFixture& fx, uint8_t command, const Bytes& send, uint16_t capacity,
               const LinkCallback* cb = nullptr) {
    // The guard behind the capacity is filled with 0xEE, so any write past the capacity shows up
    // as a changed byte.
    constexpr size_t kGuard = 32;
    Bytes buffer(capacity + kGuard, 0xEE);
    // In: the reply capacity. Out: the reply length reported by the link.
    uint16_t length = capacity;
    Reply r;
    // An empty command message is passed as nullptr with length 0.
    r.result = SendRecvCommand(fx.link, command, send.empty() ? nullptr : send.data(),
                               static_cast<uint16_t>(send.size()), &r.command, buffer.data(), &length, cb);
    EXPECT_LE(length, capacity);
    // Clamped to the capacity, so a reported length that is too large cannot copy guard bytes into
    // the reply.
    r.data.assign(buffer.begin(), buffer.begin() + std::min<uint16_t>(length, capacity));
    for (size_t i = capacity; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE) << "written past at " << i;
    return r;
}

// The camera reads the whole command message, acknowledging each frame.
Bytes TakeCommand(CameraPeer& cam, uint8_t command, std::vector<DecodedFrame>* frames = nullptr) {
    Bytes data;
    for (;;) {
        auto f = cam.ReadFrame();
        if (!f) return data;
        EXPECT_EQ(f->command, command);
        data.insert(data.end(), f->data.begin(), f->data.end());
        cam.Ack();
        const bool last = f->isLast;
        if (frames) frames->push_back(*f);
        if (last) return data;
    }
}

// The camera sends a reply message in frames of `frameSize`, waiting for each ACK.
void GiveReply(CameraPeer& cam, uint8_t command, const Bytes& reply, size_t frameSize = 128) {
    size_t at = 0;
    uint8_t seq = 0;
    do {
        const size_t n = std::min(frameSize, reply.size() - at);
        cam.SendFrame(command, Bytes(reply.begin() + at, reply.begin() + at + n), at + n == reply.size(), seq);
        if (cam.ReadControl() != kAck) {
            ADD_FAILURE() << "no ACK for reply frame " << int(seq);
            return;
        }
        at += n;
        ++seq;
    } while (at < reply.size());
}

// Reply bytes whose second byte never looks like a progress flag.
Bytes ReplyBytes(size_t n) {
    // Clears bit 0x04 of the second byte of every 128-byte frame (offsets 1, 129, 257, ...), the
    // bit set in each ProgressFrame's flags. This keeps GiveReply's frames from being read as
    // progress frames.
    Bytes b = Pattern(n, 11);
    for (size_t i = 1; i < n; i += 128) b[i] &= ~0x04;
    // A zero first byte matches the status byte used in ProgressFrame.
    if (!b.empty()) b[0] = 0;  // camera status: fine
    return b;
}

class Exchanges : public testing::TestWithParam<LineKind> {};

struct MessageCase {
    const char* name;
    size_t sendLength;
    std::vector<uint16_t> frameLengths;
};

class CommandMessage : public testing::TestWithParam<MessageCase> {};

// The camera sees the command message split into 128-byte frames. 300 bytes gives 128, 128 and 44.
// An empty message is still one empty frame. Exactly 128 bytes is one frame, with no empty one
// after it.
TEST_P(CommandMessage, CutIntoFrames) {
    const auto& c = GetParam();
    LinkFixture fx;
    const Bytes send = Pattern(c.sendLength, 5);
    const Bytes reply = ReplyBytes(3);
    std::vector<DecodedFrame> frames;
    Bytes received;
    fx.Camera([&](CameraPeer& cam) {
        received = TakeCommand(cam, 0x42, &frames);
        GiveReply(cam, 0x42, reply);
    });
    // A capacity of 64 is plenty for the 3-byte reply; this test is about the command side.
    const Reply r = Exchange(fx, 0x42, send, 64);
    fx.Join();
    EXPECT_EQ(r.result, kLinkOk);
    EXPECT_EQ(r.command, 0x42);
    EXPECT_EQ(r.data, reply);
    EXPECT_EQ(received, send);
    ASSERT_EQ(frames.size(), c.frameLengths.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        // The command message numbers its frames from 0 and marks only the final one as last.
        EXPECT_EQ(frames[i].sequence, i);
        EXPECT_EQ(frames[i].length, c.frameLengths[i]);
        EXPECT_EQ(frames[i].isLast, i + 1 == frames.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, CommandMessage,
                         testing::Values(MessageCase{"threeFrames", 300, {128, 128, 44}},
                                         MessageCase{"empty", 0, {0}},
                                         MessageCase{"exactlyOneBlock", 128, {128}}),
                         [](const auto& p) { return std::string(p.param.name); });

// A 38400-byte reply is 300 frames, so its sequence numbers wrap past 255. 65535 is the largest
// capacity a uint16_t length can announce.
TEST_P(Exchanges, LongReplyKeepsSequenceAcrossTheWrap) {
    LinkFixture fx(GetParam());
    const Bytes reply = ReplyBytes(300 * 128);
    fx.Camera([&](CameraPeer& cam) {
        TakeCommand(cam, 0x51);
        GiveReply(cam, 0x51, reply);
    });
    const Reply r = Exchange(fx, 0x51, {}, 65535);
    fx.Join();
    EXPECT_EQ(r.result, kLinkOk);
    EXPECT_EQ(r.data, reply);
}

// Frame 1 is repeated after its ACK. The PC ACKs it again but must store it once, so the reply is
// exactly a, b, c.
TEST_P(Exchanges, LostAckRepeatOfAReplyFrameIsNotStoredTwice) {
    LinkFixture fx(GetParam());
    const Bytes a = ReplyBytes(128), b = Pattern(128, 2), c = Pattern(20, 3);
    fx.Camera([&](CameraPeer& cam) {
        TakeCommand(cam, 0x60);
        cam.SendFrame(0x60, a, false, 0);
        EXPECT_EQ(cam.ReadControl(), kAck);
        cam.SendFrame(0x60, b, false, 1);
        EXPECT_EQ(cam.ReadControl(), kAck);
        cam.SendFrame(0x60, b, false, 1);
        EXPECT_EQ(cam.ReadControl(), kAck);
        cam.SendFrame(0x60, c, true, 2);
        EXPECT_EQ(cam.ReadControl(), kAck);
    });
    const Reply r = Exchange(fx, 0x60, {1}, 1000);
    fx.Join();
    EXPECT_EQ(r.result, kLinkOk);
    EXPECT_EQ(r.data, Concat({a, b, c}));
}

TEST_P(Exchanges, ReplyLongerThanTheBuffer) {
    LinkFixture fx(GetParam());
    const Bytes reply = ReplyBytes(150);
    fx.Camera([&](CameraPeer& cam) {
        TakeCommand(cam, 0x61);
        GiveReply(cam, 0x61, reply);
    });
    // The first frame fits, the second one overruns the buffer by 10 bytes.
    const Reply r = Exchange(fx, 0x61, {}, 140);
    fx.Join();
    EXPECT_EQ(r.result, kLinkCommError);
    // The 12 bytes of the second frame that still fit are stored. The 10 bytes beyond the capacity
    // are not; the guard check in Exchange covers that.
    EXPECT_EQ(r.data, Bytes(reply.begin(), reply.begin() + 140));
}

TEST(ExchangeReply, ShorterReplyReportsItsLength) {
    LinkFixture fx;
    const Bytes reply = ReplyBytes(10);
    fx.Camera([&](CameraPeer& cam) {
        TakeCommand(cam, 0x62);
        GiveReply(cam, 0x62, reply);
    });
    // The reported length shrinks to the 10 bytes received, out of a capacity of 200.
    const Reply r = Exchange(fx, 0x62, {}, 200);
    fx.Join();
    EXPECT_EQ(r.result, kLinkOk);
    EXPECT_EQ(r.data, reply);
}

// A reply carrying 0x64 to command 0x63 is NAKed, not accepted. The correct reply sent next
// completes the exchange.
TEST(ExchangeReply, WrongCommandByteIsNaked) {
    LinkFixture fx;
    const Bytes reply = ReplyBytes(4);
    fx.Camera([&](CameraPeer& cam) {
        TakeCommand(cam, 0x63);
        cam.SendFrame(0x64, reply, true, 0);
        EXPECT_EQ(cam.ReadControl(), kNak);
        GiveReply(cam, 0x63, reply);
    });
    const Reply r = Exchange(fx, 0x63, {}, 16);
    fx.Join();
    EXPECT_EQ(r.result, kLinkOk);
    EXPECT_EQ(r.data, reply);
}

// The camera stays silent after the command. Each 80 ms time-out makes the PC send a NAK, three
// times for three attempts, before it gives up. The 400 ms drain outlasts all three.
TEST(ExchangeReply, SilentCameraUsesUpTheAttemptsWithNaks) {
    LinkFixture fx;
    fx.Set(kFieldTimeoutMs, 80);
    fx.Set(kFieldRetries, 3);
    Bytes controls;
    fx.Camera([&](CameraPeer& cam) {
        TakeCommand(cam, 0x65);
        controls = cam.Drain(400);
    });
    const Reply r = Exchange(fx, 0x65, {}, 16);
    fx.Join();
    EXPECT_EQ(r.result, kLinkRetriesExhausted);
    EXPECT_EQ(controls, (Bytes{0x10, 0x15, 0x10, 0x15, 0x10, 0x15}));
}

// ---- Acknowledgements of the command message ---------------------------------

struct EnqCase {
    const char* name;
    uint8_t command;
    uint16_t result;
    size_t framesWritten;
};

class EnqAnswer : public testing::TestWithParam<EnqCase> {};

// The camera answers every command frame with a bare ENQ byte. For 0x31 the PC stops after one
// frame with kLinkEnq. For 0x32 it treats ENQ as a failed attempt and resends until both attempts
// are used.
TEST_P(EnqAnswer, OnlyTheIdentificationStopsAtOnce) {
    const auto& c = GetParam();
    LinkFixture fx;
    fx.Set(kFieldRetries, 2);
    fx.Set(kFieldTimeoutMs, 300);
    fx.Camera([&](CameraPeer& cam) {
        for (size_t i = 0; i < c.framesWritten; ++i) {
            ASSERT_TRUE(cam.ReadFrame());
            cam.Write({kEnq});
        }
    });
    EXPECT_EQ(SendCommand(fx.link, c.command, nullptr, 0, nullptr, nullptr, nullptr, nullptr), c.result);
    fx.Join();
    // Each attempt writes one empty single-frame command, so the byte count equals the number of
    // frames sent.
    EXPECT_EQ(pf::LineBytesWritten(fx.pc), c.framesWritten * Frame(c.command, {}, true, 0).size());
}

INSTANTIATE_TEST_SUITE_P(Enq, EnqAnswer,
                         testing::Values(EnqCase{"identify", 0x31, kLinkEnq, 1},
                                         EnqCase{"other", 0x32, kLinkRetriesExhausted, 2}),
                         [](const auto& p) { return std::string(p.param.name); });

struct AltCase {
    const char* name;
    uint16_t useAlt;
    int naks;              // NAKs to the command frame
    int badReplyFrames;    // corrupt reply frames before the good one
    uint16_t result;
};

class AltRetries : public testing::TestWithParam<AltCase> {};

// With the alternate count of 16 switched on, the command frame may be NAKed 15 times and then
// succeed on the 16th attempt. Without it, two NAKs use up both attempts. The reply's own frames
// always get the plain 2 attempts.
TEST_P(AltRetries, AppliesToTheCommandMessageOnly) {
    const auto& c = GetParam();
    LinkFixture fx;
    fx.Set(kFieldRetries, 2);
    fx.Set(kFieldAltRetries, 16);
    fx.Set(kFieldUseAltRetries, c.useAlt);
    fx.Set(kFieldTimeoutMs, 300);
    const Bytes reply = ReplyBytes(5);
    fx.Camera([&](CameraPeer& cam) {
        for (int i = 0; i < c.naks; ++i) {
            if (!cam.ReadFrame(1000)) return;
            cam.Nak();
        }
        if (!cam.ReadFrame(1000)) return;
        cam.Ack();
        for (int i = 0; i < c.badReplyFrames; ++i) {
            Bytes bad = Frame(0x70, reply, true, 0);
            // Corrupting byte 5 makes the PC reject the frame; the script checks that the
            // rejection is a NAK.
            bad[5] ^= 0x20;
            cam.Write(bad);
            if (cam.ReadControl(1000) != kNak) return;
        }
        // A good reply is only sent when success is expected. Otherwise the script ends and the PC
        // runs out of attempts.
        if (c.result == kLinkOk) GiveReply(cam, 0x70, reply);
    });
    const Reply r = Exchange(fx, 0x70, {1, 2, 3}, 16);
    fx.Join();
    EXPECT_EQ(r.result, c.result);
    // The test expects the use-alternate flag to read 0 after the exchange, whatever the result.
    EXPECT_EQ(GetLinkWord(fx.link, kFieldUseAltRetries), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Retries, AltRetries,
    testing::Values(AltCase{"fifteenNaksWithAlt", 1, 15, 0, kLinkOk},
                    AltCase{"twoNaksWithoutAlt", 0, 2, 0, kLinkRetriesExhausted},
                    // The reply of the same exchange has `retries` (2) attempts.
                    AltCase{"replyUsesPlainRetries", 1, 0, 2, kLinkRetriesExhausted},
                    AltCase{"replyWithinPlainRetries", 1, 0, 1, kLinkOk}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Progress frames ------------------------------------------------------------

Bytes ProgressFrame(uint8_t command, uint8_t flags, uint8_t percent) {
    // Three data bytes (status 0, flags, percent) in a single last frame, always with sequence 0.
    return Frame(command, {0x00, flags, percent}, true, 0);
}

struct ProgressCase {
    const char* name;
    uint8_t flags;
    std::vector<uint8_t> percents;
    int cancelAtCall;             // callback call (0-based) that answers nonzero; -1 none
    Calls calls;                  // expected callback calls
    std::vector<int> controls;    // what the camera receives after each progress frame
};

class ProgressFrames : public testing::TestWithParam<ProgressCase> {};

// The camera sends progress frames between the command and the reply. After each one it records
// the PC's answer. On an EOT it expects two more EOTs, sends nothing further, and then gives the
// real reply, which the exchange still returns with kLinkOk.
TEST_P(ProgressFrames, CallbacksAndAnswers) {
    const auto& c = GetParam();
    LinkFixture fx;
    const Bytes reply = ReplyBytes(6);
    std::vector<int> controls;
    fx.Camera([&](CameraPeer& cam) {
        TakeCommand(cam, 0x80);
        for (uint8_t pct : c.percents) {
            cam.Write(ProgressFrame(0x80, c.flags, pct));
            int code = cam.ReadControl();
            controls.push_back(code);
            if (code == kEot) {
                EXPECT_EQ(cam.ReadControl(), kEot);
                EXPECT_EQ(cam.ReadControl(), kEot);
                break;
            }
        }
        GiveReply(cam, 0x80, reply);
    });
    CallbackLog log;
    int call = 0;
    // The counter covers every callback call, begin included, so call 1 is the first progress
    // call.
    log.answer = [&](int, uint32_t) { return call++ == c.cancelAtCall ? 1 : 0; };
    const Reply r = Exchange(fx, 0x80, {}, 32, &log.record);
    fx.Join();
    EXPECT_EQ(r.result, kLinkOk);
    EXPECT_EQ(r.data, reply);
    EXPECT_EQ(log.calls, c.calls);
    EXPECT_EQ(controls, c.controls);
}

// The first progress frame brings only the begin call, whose value depends on the frame's flags
// and percent as listed. Progress calls start with the second frame. In cancelAtFifty, that
// frame's cancel turns its ACK into EOTs, and the 90% frame is never sent.
INSTANTIATE_TEST_SUITE_P(
    Progress, ProgressFrames,
    testing::Values(
        ProgressCase{"threeFrames", 0x0C, {10, 50, 90}, -1, {{1, 0}, {0x10, 50}, {0x10, 90}, {2, 0}},
                     {kAck, kAck, kAck}},
        ProgressCase{"cancelAtFifty", 0x0C, {10, 50, 90}, 1, {{1, 0}, {0x10, 50}, {2, 0}}, {kAck, kEot}},
        // Not cancellable: a nonzero answer changes nothing.
        ProgressCase{"notCancellable", 0x04, {10, 50}, 1, {{1, 0x80000000u}, {0x10, 50}, {2, 0}}, {kAck, kAck}},
        ProgressCase{"noPercentage", 0x0C, {0xFF, 0xFF}, -1, {{1, 0x40000000u}, {0x10, 0xFF}, {2, 0}},
                     {kAck, kAck}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Reply worker thread ----------------------------------------------------------

TEST_P(Exchanges, WorkerReportsElapsedSteps) {
    LinkFixture fx(GetParam());
    fx.Set(kFieldWorkerThread, 1);
    pf::SetPauseDivisor(50);  // one-second steps of 20 ms
    const Bytes reply = ReplyBytes(40);
    fx.Camera([&](CameraPeer& cam) {
        TakeCommand(cam, 0x90);
        pf::SleepMs(150);
        GiveReply(cam, 0x90, reply);
    });
    CallbackLog log;
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::thread::id> threads;
    log.answer = [&](int, uint32_t) {
        threads.push_back(std::this_thread::get_id());
        return 0;
    };
    const Reply r = Exchange(fx, 0x90, {}, 64, &log.record);
    fx.Join();
    EXPECT_EQ(r.result, kLinkOk);
    EXPECT_EQ(r.data, reply);
    ASSERT_GE(log.calls.size(), 4u);
    EXPECT_EQ(log.calls.front(), (std::pair<int, uint32_t>{1, 0}));
    EXPECT_EQ(log.calls.back(), (std::pair<int, uint32_t>{2, 0}));
    for (size_t i = 1; i + 1 < log.calls.size(); ++i)
        EXPECT_EQ(log.calls[i], (std::pair<int, uint32_t>{0x10, static_cast<uint32_t>(i)}));
    // Every callback, including the elapsed-step reports, must run on the thread that called
    // Exchange, not on the worker.
    for (auto id : threads) EXPECT_EQ(id, caller);
}

// The camera reads the command and then stays silent. Every progress call answers cancel, so the
// exchange ends with its attempts used up.
TEST(ExchangeWorker, CancelWhileTheCameraIsSilentEndsAfterEightTimeouts) {
    LinkFixture fx;
    fx.Set(kFieldWorkerThread, 1);
    fx.Set(kFieldTimeoutMs, 40);
    pf::SetPauseDivisor(50);
    Bytes controls;
    fx.Camera([&](CameraPeer& cam) {
        TakeCommand(cam, 0x91);
        controls = cam.Drain(500);
    });
    CallbackLog log;
    log.answer = [](int code, uint32_t) { return code == kCallbackProgress ? 1 : 0; };
    const Reply r = Exchange(fx, 0x91, {}, 64, &log.record);
    fx.Join();
    EXPECT_EQ(r.result, kLinkRetriesExhausted);
    // Until the first elapsed step the worker reads without a NAK; after it,
    // every time-out is answered with three EOT, eight times.
    Bytes eots;
    // Eight time-outs times three EOTs gives 24 DLE EOT pairs.
    for (int i = 0; i < 24; ++i) eots.insert(eots.end(), {kDle, kEot});
    ASSERT_GE(controls.size(), eots.size());
    // Only the tail is compared, because the drain also collects any bytes sent before the EOTs.
    EXPECT_EQ(Bytes(controls.end() - static_cast<long>(eots.size()), controls.end()), eots);
    // Every control byte seen is a DLE or an EOT, so no NAK was sent at any point.
    for (uint8_t b : controls) EXPECT_TRUE(b == kDle || b == kEot);
}

// Runs each Exchanges test on both line kinds.
INSTANTIATE_TEST_SUITE_P(Lines, Exchanges, testing::Values(LineKind::Memory, LineKind::Pty), LineName);

}  // namespace
}  // namespace zq::link::test
