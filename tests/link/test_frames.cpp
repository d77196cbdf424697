// Single frames and acknowledgements: the exact bytes on the line, the
// decoder's checks, time limits and the read-ahead buffer.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "link_peer.h"

namespace zq::link::test {
namespace {

// Copies the characters without the terminating zero, so "abc" gives three bytes.
Bytes Str(const char* s) { return Bytes(s, s + std::strlen(s)); }

// ---- CRC --------------------------------------------------------------------

struct CrcCase {
    const char* name;
    Bytes input;
    // The register after running over input from a start value of 0.
    uint16_t crc;
};

class CrcTest : public testing::TestWithParam<CrcCase> {};

TEST_P(CrcTest, RegisterHoldsPlainRemainder) {
    const auto& c = GetParam();
    EXPECT_EQ(LinkCrc16(c.input.data(), c.input.size()), c.crc);
}

// The register goes on the line low byte first: identifyHeader's 0x3100 appears as 00 31 in the
// identifyNoData frame below, and identifyWithDle's 0x2762 as 62 27 in dataByteDle.
INSTANTIATE_TEST_SUITE_P(
    CheckValues, CrcTest,
    testing::Values(CrcCase{"empty", {}, 0x0000},
                    CrcCase{"abc", Str("abc"), 0x1EE4},
                    // The register is not augmented: the common XMODEM check
                    // value appears only once two zero bytes follow.
                    CrcCase{"digits", Str("123456789"), 0xBEEF},
                    CrcCase{"digitsAugmented", Concat({Str("123456789"), Bytes{0, 0}}), 0x31C3},
                    CrcCase{"identifyHeader", {0x31, 0x00}, 0x3100},
                    CrcCase{"identifyWithDle", {0x31, 0x01, 0x10}, 0x2762}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CrcTest, ChainingPiecesGivesTheWholeRegister) {
    // Pieces of every length from 1 to 9 take both the four-byte and the
    // byte path; the register must come out the same.
    const Bytes data = Pattern(1000, 5);
    const uint16_t whole = LinkCrc16(data.data(), data.size());
    for (size_t piece = 1; piece <= 9; ++piece) {
        // The third argument carries the register from one call to the next; starting at 0 matches
        // the one-call value.
        uint16_t crc = 0;
        for (size_t at = 0; at < data.size(); at += piece)
            crc = LinkCrc16(data.data() + at, std::min(piece, data.size() - at), crc);
        EXPECT_EQ(crc, whole) << "pieces of " << piece;
    }
}

// ---- Encoding: the exact bytes WriteSendData puts on the line ------------------

struct EncodeCase {
    const char* name;
    uint16_t blockSize;
    uint8_t command;
    Bytes data;
    uint16_t isLast;
    uint8_t sequence;
    Bytes expected;
};

class EncodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, LineBytes) {
    const auto& c = GetParam();
    // Block size 128 gives the short form: start 10 02, a one-byte length and a one-byte total.
    // Block size 1024 gives the long form: start 10 01 with two-byte length and total, low byte
    // first.
    LinkFixture fx(LineKind::Memory, c.blockSize);
    ASSERT_EQ(WriteSendData(fx.link, c.command, c.data.data(), static_cast<uint16_t>(c.data.size()), c.isLast,
                            c.sequence),
              kLinkOk);
    EXPECT_EQ(pf::LineCapture(fx.pc), c.expected);
}

Bytes LongExpected() {
    // Command A2, two data bytes, ETB, sequence 0x10 (not stuffed).
    const Bytes body{0xA2, 0x02, 0x00, 0x01, 0x02};
    const uint16_t crc = LinkCrc16(body.data(), body.size());
    // Traced: the long start, command, length 02 00, the two data bytes, the end pair 10 17 for a
    // frame that is not last, the CRC, total 05 00 (command, two length bytes, two data bytes) and
    // the sequence.
    return {0x10, 0x01, 0xA2, 0x02, 0x00, 0x01, 0x02, 0x10, 0x17, uint8_t(crc), uint8_t(crc >> 8), 0x05, 0x00, 0x10};
}

Bytes LongLength0x110() {
    // 272 data bytes of 0x10: the low length byte 0x10 and every data byte
    // are doubled; the total 0x0113 is sent plain.
    Bytes hdr{0xA2, 0x10, 0x01};
    Bytes data(272, 0x10);
    // The CRC runs over the unstuffed command, length and data; stuffing only touches what goes on
    // the line.
    const uint16_t crc = LinkCrc16(Concat({hdr, data}).data(), hdr.size() + data.size());
    Bytes out{0x10, 0x01, 0xA2, 0x10, 0x10, 0x01};
    for (size_t i = 0; i < data.size(); ++i) out.insert(out.end(), {0x10, 0x10});
    // The total 0x0113 = 3 + 272 counts each doubled byte once and goes out as 13 01.
    out.insert(out.end(), {0x10, 0x03, uint8_t(crc), uint8_t(crc >> 8), 0x13, 0x01, 0x00});
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, EncodeTest,
    testing::Values(
        EncodeCase{"identifyNoData", 128, 0x31, {}, 1, 5, {0x10, 0x02, 0x31, 0x00, 0x10, 0x03, 0x00, 0x31, 0x02, 0x05}},
        EncodeCase{"dataByteDle",
                   128,
                   0x31,
                   {0x10},
                   1,
                   0,
                   {0x10, 0x02, 0x31, 0x01, 0x10, 0x10, 0x10, 0x03, 0x62, 0x27, 0x03, 0x00}},
        // Command 0x10 is doubled; its CRC 0x1000 is not (high byte 0x10 plain).
        EncodeCase{"commandDleCrcDle",
                   128,
                   0x10,
                   {},
                   0,
                   0x10,
                   {0x10, 0x02, 0x10, 0x10, 0x00, 0x10, 0x17, 0x00, 0x10, 0x02, 0x10}},
        EncodeCase{"longForm", 1024, 0xA2, {0x01, 0x02}, 0, 0x10, LongExpected()},
        EncodeCase{"longLengthLowByteDle", 1024, 0xA2, Bytes(272, 0x10), 1, 0, LongLength0x110()}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(EncodeTest, TotalOf0x10IsSentOnce) {
    LinkFixture fx;
    // The total, 16 = 0x10, is the byte just before the sequence 0. The byte before the total
    // belongs to the CRC, so it must not be a second 0x10.
    const Bytes data(14, 0x41);  // total 2 + 14 = 0x10
    ASSERT_EQ(WriteSendData(fx.link, 0x20, data.data(), 14, 1, 0), kLinkOk);
    const Bytes line = pf::LineCapture(fx.pc);
    ASSERT_GE(line.size(), 2u);
    EXPECT_EQ(line[line.size() - 2], 0x10);
    EXPECT_NE(line[line.size() - 3], 0x10);
    DecodedFrame f;
    // DecodeFrame is given the PC rule for totals, the rule used by the PC-side writer.
    EXPECT_EQ(DecodeFrame(line.data(), line.size(), false, 4096, &f, TotalRule::PcSends), kLinkOk);
    EXPECT_EQ(f.data, data);
}

// The two sides count a doubled length byte differently; each decoder
// accepts exactly the other side's frames.
TEST(EncodeTest, TotalRulesOfTheTwoSides) {
    struct Case {
        TotalRule written, checked;
        uint16_t result;
    };
    // Sixteen bytes make the length byte 0x10, which goes on the line doubled; the rules differ
    // only on whether that doubled byte counts once or twice.
    const Bytes sixteen(16, 0x41);  // length byte 0x10
    for (const Case c : {Case{TotalRule::PcSends, TotalRule::PcSends, kLinkOk},
                         Case{TotalRule::CameraSends, TotalRule::CameraSends, kLinkOk},
                         Case{TotalRule::PcSends, TotalRule::CameraSends, kLinkCommError},
                         Case{TotalRule::CameraSends, TotalRule::PcSends, kLinkCommError}}) {
        // Frame builds the line under the written rule, and DecodeFrame checks it under the other;
        // a mismatch gives a comm error, not a CRC error.
        const Bytes line = Frame(0x31, sixteen, true, 0, false, c.written);
        DecodedFrame f;
        EXPECT_EQ(DecodeFrame(line.data(), line.size(), false, 4096, &f, c.checked), c.result);
    }
}

// ---- Invalid arguments: nothing reaches the line -------------------------------

TEST(InvalidArguments, NothingIsWritten) {
    LinkFixture fx;
    const uint8_t byte = 1;
    const Bytes big(256, 0);
    // The write counter starts at zero and is checked after every call, so any one call that wrote
    // would be caught.
    uint16_t kind = 0;
    struct Call {
        const char* what;
        std::function<uint16_t()> call;
    };
    const std::vector<Call> calls = {
        {"end flag 2", [&] { return WriteSendData(fx.link, 0x31, &byte, 1, 2, 0); }},
        {"data missing", [&] { return WriteSendData(fx.link, 0x31, nullptr, 1, 1, 0); }},
        {"short form too long", [&] { return WriteSendData(fx.link, 0x31, big.data(), 256, 1, 0); }},
        {"no link record", [&] { return WriteSendData(nullptr, 0x31, &byte, 1, 1, 0); }},
        {"reply kind 3", [&] { return SendReply(fx.link, 3); }},
        {"reply without link", [&] { return SendReply(nullptr, 0); }},
        {"no kind output", [&] { return RecvReply(fx.link, nullptr); }},
        {"recv without link", [&] { return RecvReply(nullptr, &kind); }},
        {"data frame without link", [&] { return SendDataFrame(nullptr, nullptr, 0, nullptr); }},
        {"command without data", [&] { return SendCommand(fx.link, 0x31, nullptr, 4, nullptr, nullptr, nullptr, nullptr); }},
    };
    for (const auto& c : calls) {
        EXPECT_EQ(c.call(), kLinkInvalidArgument) << c.what;
        EXPECT_EQ(pf::LineBytesWritten(fx.pc), 0u) << c.what;
    }
}

// ---- Decoding: what ReadRecvData accepts and rejects ---------------------------

struct DecodeCase {
    // One case for ReadRecvData: what the camera side sends, the expected result and, on success
    // only, the command and data.
    const char* name;
    uint16_t blockSize;
    Bytes line;
    uint16_t result;
    uint8_t command;
    Bytes data;
};

// A frame built by hand so that its total, stuffing or CRC can be wrong.
Bytes ShortFrameRaw(const Bytes& stuffedHeader, const Bytes& values, const Bytes& stuffedData, uint8_t total,
                    int crcXor = 0) {
    // The CRC covers the unstuffed values, and crcXor can spoil it. The stuffed header and data go
    // on the line as given, followed by the total and sequence 0.
    const uint16_t crc = LinkCrc16(values.data(), values.size()) ^ crcXor;
    return Concat({{0x10, 0x02}, stuffedHeader, stuffedData, {0x10, 0x03, uint8_t(crc), uint8_t(crc >> 8), total, 0x00}});
}

Bytes Noise(size_t n) { return Bytes(n, 0x55); }

std::vector<DecodeCase> DecodeCases() {
    const Bytes sixteen = Pattern(16, 3);
    Bytes sixteenStuffed;
    // Every 0x10 in the pattern is doubled, as it would be on the line.
    for (uint8_t b : sixteen) {
        if (b == 0x10) sixteenStuffed.push_back(0x10);
        sixteenStuffed.push_back(b);
    }
    // The values the CRC covers: command, the length 0x10 and the sixteen bytes. The length goes
    // on the line doubled.
    const Bytes lenDleValues = Concat({{0x31, 0x10}, sixteen});
    const Bytes good = Frame(0x31, {1, 2, 3}, true, 0);
    Bytes badEnd = good;
    badEnd[badEnd.size() - 6] = 0x55;  // the ETX
    Bytes crcFlip = good;
    // Flipping the low bit of the CRC's low byte keeps the framing intact, so the decoder reports
    // a CRC error rather than a framing error.
    crcFlip[crcFlip.size() - 4] ^= 0x01;
    return {
        {"plain", 128, good, kLinkOk, 0x31, {1, 2, 3}},
        {"lengthDleCountsTwice", 128, ShortFrameRaw({0x31, 0x10, 0x10}, lenDleValues, sixteenStuffed, 0x13), kLinkOk,
         0x31, sixteen},
        {"lengthDleCountedOnce", 128, ShortFrameRaw({0x31, 0x10, 0x10}, lenDleValues, sixteenStuffed, 0x12),
         kLinkCommError, 0x31, sixteen},
        {"commandDle", 128, ShortFrameRaw({0x10, 0x10, 0x00}, {0x10, 0x00}, {}, 0x03), kLinkOk, 0x10, {}},
        {"crcMismatch", 128, crcFlip, kLinkCrcError, 0x31, {1, 2, 3}},
        {"badEnd", 128, badEnd, kLinkCommError, 0x31, {1, 2, 3}},
        {"dataDleThenOther", 128, {0x10, 0x02, 0x31, 0x02, 0x10, 0x41, 0x00}, kLinkFramingError, 0x31, {}},
        {"commandDleThenOther", 128, ShortFrameRaw({0x10, 0x20, 0x00}, {0x20, 0x00}, {}, 0x03), kLinkFramingError,
         0x20, {}},
        {"noise534", 128, Concat({Noise(534), good}), kLinkOk, 0x31, {1, 2, 3}},
        {"noise535", 128, Concat({Noise(535), good}), kLinkFramingError, 0, {}},
        {"noise600", 128, Concat({Noise(600), good}), kLinkFramingError, 0, {}},
        {"noiseLong4122", 1024, Concat({Noise(4122), Frame(0xA2, {9}, true, 0, true)}), kLinkOk, 0xA2, {9}},
        {"noiseLong4123", 1024, Concat({Noise(4123), Frame(0xA2, {9}, true, 0, true)}), kLinkFramingError, 0, {}},
        // A DLE followed by anything but the start byte is dropped with it;
        // the byte after a DLE is not counted.
        {"dlePairsInNoise", 128, Concat({Bytes(600, 0x10), good}), kLinkOk, 0x31, {1, 2, 3}},
        {"wrongStartForm", 1024, good, kLinkTimeout, 0, {}},
    };
}

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, ReadRecvData) {
    const auto& c = GetParam();
    LinkFixture fx(LineKind::Memory, c.blockSize);
    // The 300 ms limit bounds the cases where no frame is accepted, such as wrongStartForm.
    fx.Set(kFieldTimeoutMs, 300);
    fx.peer->Write(c.line);
    uint8_t command = 0;
    uint16_t length = 0, isLast = 0, sequence = 0;
    // The buffer has the full kFrameBufferSize the read may fill.
    std::vector<uint8_t> data(kFrameBufferSize);
    EXPECT_EQ(ReadRecvData(fx.link, &command, data.data(), &length, &isLast, &sequence), c.result);
    if (c.result == kLinkOk) {
        EXPECT_EQ(command, c.command);
        ASSERT_EQ(length, c.data.size());
        EXPECT_EQ(Bytes(data.begin(), data.begin() + length), c.data);
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, DecodeTest, testing::ValuesIn(DecodeCases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(DecodeTest, FrameLongerThanTheBufferIsReadAndRejected) {
    LinkFixture fx(LineKind::Memory, 1024);
    const Bytes big = Pattern(5000);
    // The first frame is 5000 data bytes in the long form; the second, sequence 1, shows where the
    // reader stands afterwards.
    fx.peer->Write(Concat({Frame(0xA2, big, false, 0, true), Frame(0xA2, {7, 8}, true, 1, true)}));
    // The guard after the 4096 bytes the contract promises must stay intact.
    std::vector<uint8_t> buffer(kFrameBufferSize + 64, 0xEE);
    uint8_t command = 0;
    uint16_t length = 0, isLast = 0, sequence = 0;
    // The frame is refused, but length still reports the 5000 bytes it declared.
    EXPECT_EQ(ReadRecvData(fx.link, &command, buffer.data(), &length, &isLast, &sequence), kLinkCommError);
    EXPECT_EQ(length, 5000);
    // Only the first kFrameBufferSize data bytes are copied.
    EXPECT_TRUE(std::equal(big.begin(), big.begin() + kFrameBufferSize, buffer.begin()));
    for (size_t i = kFrameBufferSize; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "written past at " << i;
    // The whole oversized frame was consumed: the next one is intact.
    EXPECT_EQ(ReadRecvData(fx.link, &command, buffer.data(), &length, &isLast, &sequence), kLinkOk);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(sequence, 1);
}

// ---- Time limits --------------------------------------------------------------

TEST(TimeLimit, CountsFromTheStartOfTheRead) {
    // Bytes keep trickling in (one every 25 ms), yet the whole frame has to
    // be there within the limit.
    struct Case {
        // With a limit of 150 ms the read times out; with 3000 ms it succeeds.
        uint16_t timeoutMs;
        uint16_t result;
    };
    for (const Case c : {Case{150, kLinkTimeout}, Case{3000, kLinkOk}}) {
        LinkFixture fx;
        fx.Set(kFieldTimeoutMs, c.timeoutMs);
        pf::LineFaults slow;
        // At 40 bytes a second the frame of about twenty bytes takes some 500 ms to arrive, well
        // over 150 ms; each byte resets nothing.
        slow.bytesPerSecond = 40;
        pf::SetLineFaults(fx.cam, slow);
        fx.peer->Write(Frame(0x31, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true, 0));
        uint8_t command = 0;
        uint16_t length = 0, isLast = 0, sequence = 0;
        std::vector<uint8_t> data(kFrameBufferSize);
        EXPECT_EQ(ReadRecvData(fx.link, &command, data.data(), &length, &isLast, &sequence), c.result)
            << "limit " << c.timeoutMs;
    }
}

// Each time-limit test runs once on the memory line and once on a pseudo-terminal.
class LineTimeLimits : public testing::TestWithParam<LineKind> {};

TEST_P(LineTimeLimits, SilentLineTimesOutNoEarlierThanTheLimit) {
    LinkFixture fx(GetParam());
    fx.Set(kFieldTimeoutMs, 120);
    const uint32_t start = pf::TickCount();
    uint16_t kind = 0;
    EXPECT_EQ(RecvReply(fx.link, &kind), kLinkTimeout);
    // The read must not give up before the full 120 ms.
    EXPECT_GT(pf::TicksSince(start), 120u);
}

TEST_P(LineTimeLimits, NoLimitWaitsForALateCamera) {
    LinkFixture fx(GetParam());
    // A limit of 0 means no limit, so the read waits for the frame sent 300 ms later; sequence 9
    // shows that frame is the one read.
    fx.Set(kFieldTimeoutMs, 0);
    fx.Camera([](CameraPeer& cam) {
        pf::SleepMs(300);
        cam.SendFrame(0x31, {4}, true, 9);
    });
    uint8_t command = 0, data[kFrameBufferSize];
    uint16_t length = 0, isLast = 0, sequence = 0;
    EXPECT_EQ(ReadRecvData(fx.link, &command, data, &length, &isLast, &sequence), kLinkOk);
    EXPECT_EQ(sequence, 9);
}

TEST_P(LineTimeLimits, CameraGoneEndsAnUnlimitedWait) {
    LinkFixture fx(GetParam());
    fx.Set(kFieldTimeoutMs, 0);
    fx.Camera([&fx](CameraPeer&) {
        pf::SleepMs(100);
        // Closing the camera end ends the unlimited wait with a comm error instead of blocking
        // forever.
        pf::ClosePort(fx.cam);
        fx.cam = pf::kNoPort;
    });
    uint8_t command = 0, data[kFrameBufferSize];
    uint16_t length = 0, isLast = 0, sequence = 0;
    EXPECT_EQ(ReadRecvData(fx.link, &command, data, &length, &isLast, &sequence), kLinkCommError);
}

TEST(TimeLimit, TickWrapDuringAWait) {
    LinkFixture fx;
    fx.Set(kFieldTimeoutMs, 150);
    // Put the tick 50 ms before its 32-bit wrap.
    pf::SetTickOffset(0);
    // The offset is added to the real count; the first call zeroes it so TickCount reads the real
    // count, and then 0 - 50 - real puts it 50 ms before the wrap.
    pf::SetTickOffset(0u - 50u - pf::TickCount());
    // The wait is measured on steady_clock because the tick itself wraps during it.
    const auto start = std::chrono::steady_clock::now();
    uint16_t kind = 0;
    const uint16_t r = RecvReply(fx.link, &kind);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The offset is reset so later tests see the real tick.
    pf::SetTickOffset(0);
    EXPECT_EQ(r, kLinkTimeout);
    EXPECT_GE(waited, std::chrono::milliseconds(150));
}

INSTANTIATE_TEST_SUITE_P(Lines, LineTimeLimits, testing::Values(LineKind::Memory, LineKind::Pty), LineName);

// ---- Read-ahead -----------------------------------------------------------------

TEST(ReadAhead, BytesBehindAFrameSurviveAPurge) {
    LinkFixture fx;
    // Both frames arrive together, so the first read takes in bytes of the second.
    fx.peer->Write(Concat({Frame(0x31, {1}, false, 0), Frame(0x31, {2}, true, 1)}));
    uint8_t command = 0, data[kFrameBufferSize];
    uint16_t length = 0, isLast = 0, sequence = 0;
    ASSERT_EQ(ReadRecvData(fx.link, &command, data, &length, &isLast, &sequence), kLinkOk);
    EXPECT_EQ(sequence, 0);
    // Purging the port's receive queue does not reach the bytes the reader already holds, so the
    // second frame is still read whole.
    pf::PurgeReceive(fx.pc);
    ASSERT_EQ(ReadRecvData(fx.link, &command, data, &length, &isLast, &sequence), kLinkOk);
    EXPECT_EQ(sequence, 1);
    EXPECT_EQ(data[0], 2);
    EXPECT_EQ(isLast, 1);
}

TEST(ReadAhead, DiscardForgetsHeldBytes) {
    LinkFixture fx;
    fx.Set(kFieldTimeoutMs, 100);
    fx.peer->Write(Concat({Frame(0x31, {1}, false, 0), Frame(0x31, {2}, true, 1)}));
    uint8_t command = 0, data[kFrameBufferSize];
    uint16_t length = 0, isLast = 0, sequence = 0;
    ASSERT_EQ(ReadRecvData(fx.link, &command, data, &length, &isLast, &sequence), kLinkOk);
    // DiscardReadAhead takes no link argument. After it, the held second frame is gone and the
    // next read times out after 100 ms.
    DiscardReadAhead();
    EXPECT_EQ(ReadRecvData(fx.link, &command, data, &length, &isLast, &sequence), kLinkTimeout);
}

// ---- Acknowledgements -----------------------------------------------------------

struct ReplyCase {
    const char* name;
    Bytes line;
    uint16_t result;
    uint16_t kind;
};

class RecvReplyTest : public testing::TestWithParam<ReplyCase> {};

TEST_P(RecvReplyTest, Kinds) {
    const auto& c = GetParam();
    LinkFixture fx;
    // Silence gets 100 ms so that case ends quickly; the rest get 2000 ms, which they must not
    // need.
    fx.Set(kFieldTimeoutMs, 2000);
    if (c.line.empty()) fx.Set(kFieldTimeoutMs, 100);
    fx.peer->Write(c.line);
    // The sentinel is overwritten on success; kind is compared only then.
    uint16_t kind = 0xBEEF;
    const uint32_t start = pf::TickCount();
    EXPECT_EQ(RecvReply(fx.link, &kind), c.result);
    if (c.result == kLinkOk) {
        EXPECT_EQ(kind, c.kind);
    }
    // Only a silent line waits out the limit.
    if (!c.line.empty()) {
        EXPECT_LT(pf::TicksSince(start), 2000u);
    }
}

// The ack and nak pairs give their own kinds, and the eot pair gives kReplyOther. A lone enq byte
// gives kLinkEnq rather than a kind, and any other byte gives a framing error.
INSTANTIATE_TEST_SUITE_P(Replies, RecvReplyTest,
                         testing::Values(ReplyCase{"ack", {0x10, 0x06}, kLinkOk, kReplyAck},
                                         ReplyCase{"nak", {0x10, 0x15}, kLinkOk, kReplyNak},
                                         ReplyCase{"eot", {0x10, 0x04}, kLinkOk, kReplyOther},
                                         ReplyCase{"enq", {0x05}, kLinkEnq, 0},
                                         ReplyCase{"stray", {0x41}, kLinkFramingError, 0},
                                         ReplyCase{"silence", {}, kLinkTimeout, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(RecvReplyTest, LineErrorWhileWaiting) {
    LinkFixture fx;
    pf::InjectLineError(fx.pc, pf::kPortErrOverrun);
    uint16_t kind = 0;
    // A line error while waiting for a reply has its own code. During a frame read, the next test
    // shows it becomes a comm error.
    EXPECT_EQ(RecvReply(fx.link, &kind), kLinkReplyLineError);
}

TEST(RecvReplyTest, LineErrorDuringFrameRead) {
    LinkFixture fx;
    pf::InjectLineError(fx.pc, pf::kPortErrFrame);
    uint8_t command = 0, data[kFrameBufferSize];
    uint16_t length = 0, isLast = 0, sequence = 0;
    EXPECT_EQ(ReadRecvData(fx.link, &command, data, &length, &isLast, &sequence), kLinkCommError);
}

TEST(SendReplyTest, ControlSequences) {
    LinkFixture fx;
    // Kinds 0, 1 and 2 write the ack, nak and eot pairs that RecvReply reads; kind 3 is refused,
    // as tested above.
    for (uint16_t kind : {0, 1, 2}) ASSERT_EQ(SendReply(fx.link, kind), kLinkOk);
    EXPECT_EQ(pf::LineCapture(fx.pc), (Bytes{0x10, 0x06, 0x10, 0x15, 0x10, 0x04}));
}

// ---- Exports ----------------------------------------------------------------------

TEST(Exports, OrdinalTable) {
    const std::vector<std::pair<uint32_t, void*>> table = {
        {1, reinterpret_cast<void*>(&SendRecvCommand)}, {2, reinterpret_cast<void*>(&SendDataFrame)},
        {3, reinterpret_cast<void*>(&RecvDataFrame)},   {4, reinterpret_cast<void*>(&WriteSendData)},
        {5, reinterpret_cast<void*>(&ReadRecvData)},    {6, reinterpret_cast<void*>(&RecvReply)},
        {7, reinterpret_cast<void*>(&SendReply)},       {8, reinterpret_cast<void*>(&WaitLoop)},
        {9, reinterpret_cast<void*>(&SendCommand)},     {10, reinterpret_cast<void*>(&RecvCommand)},
        {0, nullptr},                                   {11, nullptr},
        {0xFFFFFFFF, nullptr}};
    for (const auto& [ordinal, address] : table) EXPECT_EQ(ZqLinkProcAddress(ordinal), address) << ordinal;
}

TEST(Exports, ResultTextsAreDistinct) {
    const uint16_t codes[] = {kLinkOk,          kLinkInvalidArgument,  kLinkEnq,          kLinkCrcError,
                              kLinkReplyLineError, kLinkCancelled,    kLinkRetriesExhausted, kLinkThreadFailed,
                              kLinkCommError,   kLinkTimeout,          kLinkFramingError};
    std::set<std::string> texts;
    // Eleven codes give eleven distinct texts.
    for (uint16_t c : codes) texts.insert(LinkResultText(c));
    EXPECT_EQ(texts.size(), std::size(codes));
    // An unknown code gets a text unlike any of the known ones.
    EXPECT_EQ(texts.count(LinkResultText(0x1234)), 0u);
}

TEST(Exports, WaitLoopLastsAtLeastItsPause) {
    struct Case {
        uint32_t divisor, ms, atLeast;
    };
    // Divisor 10 shortens the 1000 ms pause, yet the wait must last at least 100 ms.
    for (const Case c : {Case{1, 60, 60}, Case{10, 1000, 100}}) {
        pf::SetPauseDivisor(c.divisor);
        const uint32_t start = pf::TickCount();
        EXPECT_NE(WaitLoop(c.ms), 0);
        EXPECT_GE(pf::TicksSince(start), c.atLeast);
    }
    // WaitLoop also returns nonzero for a pause of 0.
    EXPECT_NE(WaitLoop(0), 0);
    // The divisor is reset to 1 so later tests pause in full.
    pf::SetPauseDivisor(1);
}

}  // namespace
}  // namespace zq::link::test
