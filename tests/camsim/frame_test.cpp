// The simulator's own frame codec, checked against published CRC check
// values and worked frame examples rather than against the PC's link
// library, so that a mistake shared by both cannot hide.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camsim/frame.h"

namespace zq::camsim {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters as bytes, with no terminating zero.
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Bit by bit, straight from the polynomial: the table-driven CRC must agree.
uint16_t CrcByBits(const Bytes& d) {
    // reg holds 17 bits. Each step shifts in the next message bit, highest bit first, and when bit
    // 16 is set it subtracts the polynomial 0x11021. The register starts at zero and no zero bytes
    // are appended.
    uint32_t reg = 0;
    for (uint8_t byte : d) {
        for (int bit = 7; bit >= 0; --bit) {
            reg = (reg << 1) | ((byte >> bit) & 1);
            if (reg & 0x10000) reg ^= 0x11021;
        }
    }
    // Bit 16 is always clear after the conditional xor, so the cast loses nothing.
    return static_cast<uint16_t>(reg);
}

// One message and the register value it must leave.
struct CrcCase {
    Bytes input;
    uint16_t crc;
};

class CrcTest : public testing::TestWithParam<CrcCase> {};

TEST_P(CrcTest, MatchesCheckValue) {
    const auto& c = GetParam();
    // The codec's Crc16 and the bitwise reference are each held to the stated value, so a fault in
    // either one shows up on its own.
    EXPECT_EQ(Crc16(c.input.data(), c.input.size()), c.crc);
    EXPECT_EQ(CrcByBits(c.input), c.crc);
}

INSTANTIATE_TEST_SUITE_P(Vectors, CrcTest,
                         // The published check value of "123456789" (0x31C3) is the
                         // remainder of the message times x^16: the plain register
                         // reaches it after two more zero bytes.
                         testing::Values(CrcCase{B("abc"), 0x1EE4},
                                         CrcCase{B(std::string("123456789") + std::string(2, '\0')), 0x31C3},
                                         CrcCase{{0x31, 0x00}, 0x3100},           // fewer than three bytes: the bytes themselves
                                         CrcCase{{0x31, 0x01, 0x10}, 0x2762},     // the stuffed-data example
                                         CrcCase{{0x01}, 0x0001}, CrcCase{{}, 0x0000}));

TEST(CrcTest, TableEntriesAreThePolynomialMultiples) {
    // T[i] is i times x^16 reduced by the polynomial: the register after
    // feeding i and two zero bytes.
    EXPECT_EQ(Crc16(Bytes{0x01, 0x00, 0x00}.data(), 3), 0x1021);
    EXPECT_EQ(Crc16(Bytes{0xFF, 0x00, 0x00}.data(), 3), 0x1EF0);
}

// what labels a failure, and rule picks how the total byte is counted.
struct EncodeCase {
    const char* what;
    Frame frame;
    TotalRule rule;
    Bytes line;
};

class EncodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, ProducesTheExactLineBytes) {
    const auto& c = GetParam();
    EXPECT_EQ(EncodeFrame(c.frame, c.rule), c.line) << c.what;
}

// Builds a Frame from its parts; short form unless longForm is set.
Frame F(uint8_t cmd, Bytes data, bool last, uint8_t seq, bool longForm = false) {
    Frame f;
    f.command = cmd;
    f.data = std::move(data);
    f.isLast = last;
    f.sequence = seq;
    f.longForm = longForm;
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, EncodeTest,
    testing::Values(
        EncodeCase{"identification without data", F(0x31, {}, true, 7), TotalRule::ValueBytes,
                   {0x10, 0x02, 0x31, 0x00, 0x10, 0x03, 0x00, 0x31, 0x02, 0x07}},
        EncodeCase{"one data byte 0x10 is doubled", F(0x31, {0x10}, true, 0), TotalRule::ValueBytes,
                   {0x10, 0x02, 0x31, 0x01, 0x10, 0x10, 0x10, 0x03, 0x62, 0x27, 0x03, 0x00}},
        EncodeCase{"ETB frame", F(0x95, {0x02}, false, 1), TotalRule::LineBytes,
                   [] {
                       // The CRC covers command, length and data only, not the start code or the
                       // DLE ETB end. It is written low byte first, as 0x62 0x27 for 0x2762 in the
                       // stuffed-data case. Under LineBytes the total here is 3, the count of 0x95
                       // 0x01 0x02.
                       const uint16_t crc = CrcByBits({0x95, 0x01, 0x02});
                       return Bytes{0x10, 0x02, 0x95, 0x01, 0x02, 0x10, 0x17, uint8_t(crc), uint8_t(crc >> 8), 0x03, 0x01};
                   }()},
        EncodeCase{"a camera counts a stuffed length byte twice",
                   F(0xA2, Bytes(16, 0x00), true, 0), TotalRule::LineBytes,
                   [] {
                       // The length 16 is 0x10 and is doubled on the line. LineBytes counts the
                       // bytes as sent, 1 + 2 + 16 = 19 = 0x13, while the CRC is taken over the
                       // values without stuffing.
                       Bytes b{0x10, 0x02, 0xA2, 0x10, 0x10};
                       b.insert(b.end(), 16, 0x00);
                       const Bytes crcIn = [] { Bytes c{0xA2, 0x10}; c.insert(c.end(), 16, 0); return c; }();
                       const uint16_t crc = CrcByBits(crcIn);
                       b.insert(b.end(), {0x10, 0x03, uint8_t(crc), uint8_t(crc >> 8), 0x13, 0x00});
                       return b;
                   }()},
        EncodeCase{"long form: two length and two total bytes", F(0xA2, {0xAA, 0xBB}, true, 0x10, true),
                   TotalRule::LineBytes, [] {
                       // The long form starts with DLE 0x01 instead of DLE STX; its length 02 00
                       // and its total 05 00 are two bytes each, with the total counting A2 02 00
                       // AA BB.
                       const uint16_t crc = CrcByBits({0xA2, 0x02, 0x00, 0xAA, 0xBB});
                       // CRC, total and sequence are never stuffed, not even 0x10.
                       return Bytes{0x10, 0x01, 0xA2, 0x02, 0x00, 0xAA, 0xBB, 0x10, 0x03,
                                    uint8_t(crc), uint8_t(crc >> 8), 0x05, 0x00, 0x10};
                   }()}));

// Passes the bytes one at a time and keeps only the events that are not None.
void Feed(LineDecoder& d, const Bytes& in, std::vector<LineDecoder::Event>* events) {
    for (uint8_t b : in) {
        const auto e = d.Feed(b);
        if (e != LineDecoder::Event::None) events->push_back(e);
    }
}

TEST(DecoderTest, ReadsBackWhatTheEncoderWrites) {
    for (bool longForm : {false, true})
        for (TotalRule rule : {TotalRule::LineBytes, TotalRule::ValueBytes})
            for (size_t n : {0u, 1u, 16u, 128u, 255u, 1024u}) {
                // The short form's length is one byte, so sizes above 255 are tried only in the
                // long form.
                if (n > 255 && !longForm) continue;
                Bytes data(n);
                // At i = 0 the byte is 0x10, so every frame that has data includes a byte that
                // must be doubled on the line.
                for (size_t i = 0; i < n; ++i) data[i] = uint8_t(i * 7 + 0x10 * (i % 3 == 0));
                // Command and sequence are also 0x10; isLast follows whether n is even, so frames
                // ending in ETX and in ETB are both read back.
                const Frame in = F(0x10, data, n % 2 == 0, 0x10, longForm);
                LineDecoder d;
                std::vector<LineDecoder::Event> ev;
                Feed(d, EncodeFrame(in, rule), &ev);
                // Exactly one event for the whole frame: no extra Frame, BadFrame or Control.
                ASSERT_EQ(ev, std::vector<LineDecoder::Event>{LineDecoder::Event::Frame}) << n << " " << longForm;
                EXPECT_EQ(d.frame().command, 0x10);
                EXPECT_EQ(d.frame().data, data);
                EXPECT_EQ(d.frame().isLast, in.isLast);
                EXPECT_EQ(d.frame().sequence, 0x10);
                EXPECT_EQ(d.frame().longForm, longForm);
            }
}

struct DamageCase {
    const char* what;
    // Counted from the end of the frame: 1 is the sequence byte, 2 the total, 3 and 4 the high and
    // low CRC bytes, 5 the ETX, 7 the data byte 0x01, and 8 the data byte 0x00.
    size_t offsetFromEnd;  // which byte of a good frame to change
    uint8_t value;
    LineDecoder::BadReason reason;
};

class DecoderDamageTest : public testing::TestWithParam<DamageCase> {};

TEST_P(DecoderDamageTest, RefusesTheFrameAndFindsTheNextOne) {
    const auto& c = GetParam();
    Bytes bad = EncodeFrame(F(0x51, {0x00, 0x01}, true, 0));
    // With offset 8 the data becomes 10 01, which is also the long-form start pair, and it must
    // still be refused as bad stuffing.
    bad[bad.size() - c.offsetFromEnd] = c.value;
    const Bytes good = EncodeFrame(F(0x51, {0x12}, true, 0));
    LineDecoder d;
    std::vector<LineDecoder::Event> ev;
    Feed(d, bad, &ev);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.front(), LineDecoder::Event::BadFrame) << c.what;
    EXPECT_EQ(d.badReason(), c.reason) << c.what;
    // The damaged bytes must yield no Frame at all, not even one resynchronised partway through
    // them.
    EXPECT_EQ(std::count(ev.begin(), ev.end(), LineDecoder::Event::Frame), 0) << c.what;
    ev.clear();
    // The same decoder has to find the next good frame without a reset.
    Feed(d, good, &ev);
    ASSERT_EQ(ev, std::vector<LineDecoder::Event>{LineDecoder::Event::Frame});
    EXPECT_EQ(d.frame().data, Bytes{0x12});
}

// Frame: 10 02 51 02 00 01 10 03 crcL crcH total seq
INSTANTIATE_TEST_SUITE_P(Damage, DecoderDamageTest,
                         testing::Values(DamageCase{"CRC", 4, 0x00, LineDecoder::BadReason::Crc},
                                         DamageCase{"data byte", 7, 0x02, LineDecoder::BadReason::Crc},
                                         DamageCase{"total", 2, 0x07, LineDecoder::BadReason::Total},
                                         DamageCase{"end code", 5, 0x04, LineDecoder::BadReason::End},
                                         DamageCase{"lone DLE in the data", 8, 0x10, LineDecoder::BadReason::Stuffing}));

TEST(DecoderTest, SkipsNoiseAndReportsControlsAndEnq) {
    // 00 55 FF come before any DLE and count as noise. DLE followed by a byte that is not a start
    // code is reported as a control, even 0x99, and a lone 0x05 is reported as Enq.
    Bytes in{0x00, 0x55, 0xFF, 0x10, 0x06, 0x10, 0x15, 0x05, 0x10, 0x04, 0x10, 0x99};
    const Bytes f = EncodeFrame(F(0x37, {}, true, 0));
    in.insert(in.end(), f.begin(), f.end());
    LineDecoder d;
    std::vector<LineDecoder::Event> ev;
    std::vector<uint8_t> controls;
    for (uint8_t b : in) {
        const auto e = d.Feed(b);
        if (e == LineDecoder::Event::None) continue;
        ev.push_back(e);
        if (e == LineDecoder::Event::Control) controls.push_back(d.control());
    }
    using E = LineDecoder::Event;
    EXPECT_EQ(ev, (std::vector<E>{E::Control, E::Control, E::Enq, E::Control, E::Control, E::Frame}));
    EXPECT_EQ(controls, (Bytes{0x06, 0x15, 0x04, 0x99}));
    // Only the three bytes before the first DLE count as noise; the 0x05 was reported as Enq and
    // is not counted.
    EXPECT_EQ(d.noiseBytes(), 3u);
}

}  // namespace
}  // namespace zq::camsim
