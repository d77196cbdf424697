// Data-frame transfers: SendDataFrame and RecvDataFrame against a scripted
// camera, on the in-memory line and on a pseudo-terminal.

#include <gtest/gtest.h>

#include <string>

#include "link_peer.h"

namespace zq::link::test {
namespace {

// A data block holding `bytes`, plus guard space behind `size` that the
// receiver must never touch.
struct Block {
    // Handle of the block's memory; the tests own it and free it in the destructor, so a Block
    // must not be copied.
    ZqMem mem = nullptr;
    // RecvDataFrame and SendDataFrame are only told `size`; the extra `guard` bytes lie behind it,
    // and the tests expect them to read zero afterwards.
    Block(size_t size, size_t guard = 0) : mem(ZqMemAlloc(size + guard)) {}
    ~Block() { ZqMemFree(mem); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    // Copies the whole allocation, guard included, so a test can check both the stored data and
    // that nothing was written past the size.
    Bytes Contents() const {
        const auto* p = static_cast<const uint8_t*>(ZqMemLock(mem));
        Bytes out(p, p + ZqMemSize(mem));
        ZqMemUnlock(mem);
        return out;
    }
    // Copies from the start of the block; `b` must not be longer than the allocation.
    void Fill(const Bytes& b) {
        auto* p = static_cast<uint8_t*>(ZqMemLock(mem));
        std::copy(b.begin(), b.end(), p);
        ZqMemUnlock(mem);
    }
};

using Calls = std::vector<std::pair<int, uint32_t>>;

// Runs each TEST_P below twice, once on the in-memory line and once on a pseudo-terminal.
class DataFrames : public testing::TestWithParam<LineKind> {};

// ---- Sending --------------------------------------------------------------

TEST_P(DataFrames, SendTwoLongFramesWithProgress) {
    // With 1024-byte blocks the 2048-byte file goes out as two frames: sequence 0, then sequence 1
    // marked last.
    LinkFixture fx(GetParam(), 1024);
    const Bytes file = Pattern(2048);
    Block block(file.size());
    block.Fill(file);
    fx.Camera([&](CameraPeer& cam) {
        for (uint8_t seq = 0; seq < 2; ++seq) {
            auto f = cam.ReadFrame();
            ASSERT_TRUE(f);
            EXPECT_EQ(f->command, kDataFrameCommand);
            EXPECT_EQ(f->sequence, seq);
            EXPECT_EQ(f->isLast, seq == 1);
            EXPECT_EQ(f->data, Bytes(file.begin() + seq * 1024, file.begin() + (seq + 1) * 1024));
            cam.Ack();
        }
    });
    CallbackLog log;
    EXPECT_EQ(SendDataFrame(fx.link, block.mem, 2048, &log.record), kLinkOk);
    fx.Join();
    // Begin (1), then one progress call (0x10) per acknowledged frame with the percentage sent so
    // far: 1024/2048 gives 50 and 2048/2048 gives 100. End (2) comes last.
    EXPECT_EQ(log.calls, (Calls{{1, 0}, {0x10, 50}, {0x10, 100}, {2, 0}}));
}

// With nothing to send, no frame and no progress call are made; the line stays empty.
TEST(DataFramesSend, EmptyFileCallsBeginAndEndOnly) {
    LinkFixture fx;
    Block block(0);
    CallbackLog log;
    EXPECT_EQ(SendDataFrame(fx.link, block.mem, 0, &log.record), kLinkOk);
    EXPECT_EQ(log.calls, (Calls{{1, 0}, {2, 0}}));
    EXPECT_EQ(pf::LineBytesWritten(fx.pc), 0u);
}

// No camera thread is started: a cancel at begin writes only three two-byte control sequences and
// never waits for an answer. The end callback still follows.
TEST(DataFramesSend, CancelAtBeginSendsThreeEotAndNoData) {
    LinkFixture fx;
    Block block(500);
    CallbackLog log;
    log.answer = [](int code, uint32_t) { return code == kCallbackBegin ? 1 : 0; };
    EXPECT_EQ(SendDataFrame(fx.link, block.mem, 500, &log.record), kLinkCancelled);
    EXPECT_EQ(pf::LineCapture(fx.pc), (Bytes{0x10, 0x04, 0x10, 0x04, 0x10, 0x04}));
    EXPECT_EQ(log.calls, (Calls{{1, 0}, {2, 0}}));
}

// With the fixture's 128-byte blocks the first frame carries 128 of 300 bytes, so its progress
// call reports 128*100/300 = 42. Answering 1 there makes the PC send three EOT sequences and no
// further frame.
TEST(DataFramesSend, CancelAfterFirstFrame) {
    LinkFixture fx;
    Block block(300);
    fx.Camera([](CameraPeer& cam) {
        ASSERT_TRUE(cam.ReadFrame());
        cam.Ack();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(cam.ReadControl(), kEot);
        // A quiet line after the EOTs shows no second frame followed the cancel.
        EXPECT_TRUE(cam.Drain(100).empty());
    });
    CallbackLog log;
    log.answer = [](int code, uint32_t) { return code == kCallbackProgress ? 1 : 0; };
    EXPECT_EQ(SendDataFrame(fx.link, block.mem, 300, &log.record), kLinkCancelled);
    fx.Join();
    EXPECT_EQ(log.calls, (Calls{{1, 0}, {0x10, 42}, {2, 0}}));
}

struct NakCase {
    const char* name;
    int naks;           // NAKs the camera answers before its ACK
    uint16_t retries;   // attempts per frame
    uint16_t result;
};

class SendRetries : public testing::TestWithParam<NakCase> {};

// The camera NAKs a fixed number of times and then ACKs. The PC writes one whole frame per
// attempt, so the byte count shows how many attempts were made.
TEST_P(SendRetries, NakedFrameIsSentAgain) {
    const auto& c = GetParam();
    LinkFixture fx;
    fx.Set(kFieldRetries, c.retries);
    // A short time-out keeps the exhausted cases fast once the camera stops answering.
    fx.Set(kFieldTimeoutMs, 300);
    Block block(10);
    block.Fill(Pattern(10));
    fx.Camera([&](CameraPeer& cam) {
        for (int i = 0; i < c.naks; ++i) {
            // When the PC has used up its attempts, no frame arrives within a second and the
            // script ends.
            if (!cam.ReadFrame(1000)) return;
            cam.Nak();
        }
        if (cam.ReadFrame(1000)) cam.Ack();
    });
    EXPECT_EQ(SendDataFrame(fx.link, block.mem, 10, nullptr), c.result);
    fx.Join();
    const uint64_t frameBytes = Frame(0xA2, Pattern(10), true, 0).size();
    // Attempts = min(NAKs + 1, retries), with a retries value of 0 counted as 1. Two NAKs with
    // three tries gives 3 frames. Three NAKs with three tries is capped at 3. One NAK with zero
    // retries is capped at 1.
    EXPECT_EQ(pf::LineBytesWritten(fx.pc), frameBytes * std::min<uint64_t>(c.naks + 1, std::max<uint16_t>(c.retries, 1)));
}

INSTANTIATE_TEST_SUITE_P(Retries, SendRetries,
                         testing::Values(NakCase{"twoNaksThreeTries", 2, 3, kLinkOk},
                                         NakCase{"threeNaksThreeTries", 3, 3, kLinkRetriesExhausted},
                                         NakCase{"zeroRetriesMeansOne", 1, 0, kLinkRetriesExhausted}),
                         [](const auto& p) { return std::string(p.param.name); });

// SendDataFrame returns before the camera reads anything, so all frames are still waiting on the
// line. 400 bytes in 128-byte blocks makes 4 frames of 128, 128, 128 and 16 bytes, numbered 0 to
// 3.
TEST(DataFramesSend, NoAckStreamsWithoutWaiting) {
    LinkFixture fx;
    fx.Set(kFieldNoAck, 1);
    const Bytes file = Pattern(400);
    Block block(file.size());
    block.Fill(file);
    EXPECT_EQ(SendDataFrame(fx.link, block.mem, 400, nullptr), kLinkOk);
    Bytes got;
    for (uint8_t seq = 0; seq < 4; ++seq) {
        auto f = fx.peer->ReadFrame(500);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->sequence, seq);
        got.insert(got.end(), f->data.begin(), f->data.end());
    }
    EXPECT_EQ(got, file);
}

// ---- Receiving ------------------------------------------------------------

// The camera sends `file` in frames of `frameSize`, waiting for each ACK.
void SendFile(CameraPeer& cam, const Bytes& file, size_t frameSize, bool waitAck = true) {
    // A do-while loop, so an empty file still produces one empty frame marked last. `seq` is a
    // uint8_t and wraps from 255 back to 0.
    size_t at = 0;
    uint8_t seq = 0;
    do {
        const size_t n = std::min(frameSize, file.size() - at);
        cam.SendFrame(kDataFrameCommand, Bytes(file.begin() + at, file.begin() + at + n), at + n == file.size(), seq);
        if (waitAck) {
            // Naming the frame in the failure message makes it clear which ACK was missing; ASSERT
            // only leaves this helper.
            ASSERT_EQ(cam.ReadControl(), kAck) << "frame " << int(seq);
        }
        at += n;
        ++seq;
    } while (at < file.size());
}

// 300*128-5 = 38395 bytes gives 299 full frames and a last one of 123 bytes. The sequence numbers
// run 0..255 and then 0..43, so the receiver must accept the wrap.
TEST_P(DataFrames, Receive300FramesAcrossTheSequenceWrap) {
    LinkFixture fx(GetParam());
    const Bytes file = Pattern(300 * 128 - 5);
    fx.Camera([&](CameraPeer& cam) { SendFile(cam, file, 128); });
    Block block(file.size());
    uint32_t size = static_cast<uint32_t>(file.size());
    // `size` goes in as the capacity and comes back as the number of bytes received.
    EXPECT_EQ(RecvDataFrame(fx.link, &block.mem, &size, nullptr), kLinkOk);
    fx.Join();
    EXPECT_EQ(size, file.size());
    EXPECT_EQ(block.Contents(), file);
}

// Frame 1 is sent twice with the same sequence number. Both copies are acknowledged, but only the
// first may be stored; a stored repeat would show up in the 128-byte guard.
TEST_P(DataFrames, LostAckRepeatIsAcknowledgedAndNotStoredTwice) {
    LinkFixture fx(GetParam());
    const Bytes a = Pattern(128, 1), b = Pattern(128, 2), c = Pattern(50, 3);
    fx.Camera([&](CameraPeer& cam) {
        cam.SendFrame(0xA2, a, false, 0);
        EXPECT_EQ(cam.ReadControl(), kAck);
        cam.SendFrame(0xA2, b, false, 1);
        EXPECT_EQ(cam.ReadControl(), kAck);  // "lost": sent again
        cam.SendFrame(0xA2, b, false, 1);
        EXPECT_EQ(cam.ReadControl(), kAck);
        cam.SendFrame(0xA2, c, true, 2);
        EXPECT_EQ(cam.ReadControl(), kAck);
    });
    const Bytes file = Concat({a, b, c});
    Block block(file.size(), 128);
    uint32_t size = static_cast<uint32_t>(file.size());
    EXPECT_EQ(RecvDataFrame(fx.link, &block.mem, &size, nullptr), kLinkOk);
    fx.Join();
    EXPECT_EQ(size, file.size());
    // The guard must still be all zeros behind a+b+c.
    EXPECT_EQ(block.Contents(), Concat({file, Bytes(128, 0)}));
}

// In no-ACK mode the camera sends all frames without waiting. 1000 bytes makes 8 frames, and the
// PC answers with exactly one DLE ACK at the end.
TEST_P(DataFrames, NoAckReceiverAnswersOnceAtTheEnd) {
    LinkFixture fx(GetParam());
    fx.Set(kFieldNoAck, 1);
    const Bytes file = Pattern(1000);
    Bytes controls;
    fx.Camera([&](CameraPeer& cam) {
        SendFile(cam, file, 128, false);
        controls = cam.Drain(300);
    });
    Block block(file.size());
    uint32_t size = 1000;
    EXPECT_EQ(RecvDataFrame(fx.link, &block.mem, &size, nullptr), kLinkOk);
    fx.Join();
    EXPECT_EQ(block.Contents(), file);
    EXPECT_EQ(controls, (Bytes{0x10, 0x06}));
}

struct StreamCase {
    const char* name;
    uint32_t announced;  // size given to RecvDataFrame (and the block's size)
    size_t sent;         // bytes the camera sends
    uint16_t result;
    uint32_t sizeAfter;
};

class ReceiveSize : public testing::TestWithParam<StreamCase> {};

// The camera stops as soon as a frame is not acknowledged within 500 ms, so a rejected frame ends
// its script.
TEST_P(ReceiveSize, TotalsAgainstTheAnnouncedSize) {
    const auto& c = GetParam();
    LinkFixture fx;
    fx.Set(kFieldTimeoutMs, 300);
    const Bytes file = Pattern(c.sent);
    fx.Camera([&](CameraPeer& cam) {
        size_t at = 0;
        uint8_t seq = 0;
        while (at < file.size()) {
            const size_t n = std::min<size_t>(128, file.size() - at);
            cam.SendFrame(0xA2, Bytes(file.begin() + at, file.begin() + at + n), at + n == file.size(), seq++);
            if (cam.ReadControl(500) != kAck) return;
            at += n;
        }
    });
    // Bytes behind the announced size that must stay zero.
    const size_t guard = 64;
    Block block(c.announced, guard);
    uint32_t size = c.announced;
    EXPECT_EQ(RecvDataFrame(fx.link, &block.mem, &size, nullptr), c.result);
    fx.Join();
    EXPECT_EQ(size, c.sizeAfter);
    const Bytes got = block.Contents();
    // The test expects the received data stored up to the announced size. In beyondCapacity the
    // second frame would reach 256 of 200 bytes; the call fails, but bytes 0..199 must still match
    // and `size` stays at 200.
    const size_t stored = std::min<size_t>(c.announced, c.sent);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + static_cast<long>(stored), got.begin()));
    // In shortStream the 200 bytes never sent must stay zero, not just the guard.
    for (size_t i = c.announced; i < got.size(); ++i) ASSERT_EQ(got[i], 0) << "written past the size at " << i;
}

INSTANTIATE_TEST_SUITE_P(Totals, ReceiveSize,
                         testing::Values(StreamCase{"exact", 1200, 1200, kLinkOk, 1200},
                                         StreamCase{"shortStream", 1200, 1000, kLinkFramingError, 1000},
                                         StreamCase{"beyondCapacity", 200, 300, kLinkCommError, 200}),
                         [](const auto& p) { return std::string(p.param.name); });

// One bit of byte 10 is flipped. The PC must answer NAK and then accept the same frame when it is
// sent again unchanged.
TEST(DataFramesRecv, CorruptFrameIsNakedAndReadAgain) {
    LinkFixture fx;
    const Bytes data = Pattern(100);
    fx.Camera([&](CameraPeer& cam) {
        Bytes bad = Frame(0xA2, data, true, 0);
        bad[10] ^= 0x40;
        cam.Write(bad);
        EXPECT_EQ(cam.ReadControl(), kNak);
        cam.SendFrame(0xA2, data, true, 0);
        EXPECT_EQ(cam.ReadControl(), kAck);
    });
    Block block(100);
    uint32_t size = 100;
    EXPECT_EQ(RecvDataFrame(fx.link, &block.mem, &size, nullptr), kLinkOk);
    fx.Join();
    EXPECT_EQ(block.Contents(), data);
}

// The progress call after the first frame (128*100/1000 = 12) answers cancel, yet that frame is
// still ACKed. The cancel shows as three EOTs in place of the next frame's ACK, and no second
// progress call is made.
TEST(DataFramesRecv, CancelTakesEffectAfterTheNextFrame) {
    LinkFixture fx;
    fx.Camera([&](CameraPeer& cam) {
        cam.SendFrame(0xA2, Pattern(128), false, 0);
        EXPECT_EQ(cam.ReadControl(), kAck);
        cam.SendFrame(0xA2, Pattern(128), false, 1);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(cam.ReadControl(), kEot);
    });
    CallbackLog log;
    log.answer = [](int code, uint32_t) { return code == kCallbackProgress ? 1 : 0; };
    Block block(1000);
    uint32_t size = 1000;
    EXPECT_EQ(RecvDataFrame(fx.link, &block.mem, &size, &log.record), kLinkCancelled);
    fx.Join();
    EXPECT_EQ(log.calls, (Calls{{1, 0}, {0x10, 12}, {2, 0}}));
}

TEST(DataFramesRecv, ZeroSizeWithCallbackIsInvalid) {
    LinkFixture fx;
    // Only an empty frame gets that far: any data byte is beyond a capacity of 0.
    fx.Camera([](CameraPeer& cam) { cam.SendFrame(0xA2, {}, true, 0); });
    CallbackLog log;
    Block block(16);
    uint32_t size = 0;
    // Begin and end callbacks still happen around the invalid-argument result.
    EXPECT_EQ(RecvDataFrame(fx.link, &block.mem, &size, &log.record), kLinkInvalidArgument);
    fx.Join();
    EXPECT_EQ(log.calls, (Calls{{1, 0}, {2, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Lines, DataFrames, testing::Values(LineKind::Memory, LineKind::Pty), LineName);

}  // namespace
}  // namespace zq::link::test
