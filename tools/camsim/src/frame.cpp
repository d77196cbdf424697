/*
 * Encodes and decodes link frames. A frame is DLE then STX (short) or SOH (long), a command and
 * length header, the data, DLE then ETX (last) or ETB (more), CRC low and high, a one- or two-byte
 * total, and a sequence byte. Header and data are DLE-stuffed on the line; the trailer is not.
 * LineDecoder rebuilds frames one byte at a time, checking stuffing, length, total and CRC, and
 * reports bare ENQs and DLE control codes found between frames.
 */
#include "camsim/frame.h"

#include <array>

namespace zq::camsim {
namespace {

// Each entry is i moved into the top byte and shifted eight times, XORing in 0x1021 whenever the
// top bit falls out, as a most-significant-bit-first CRC register does.
constexpr std::array<uint16_t, 256> MakeTable() {
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint16_t r = static_cast<uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b) r = static_cast<uint16_t>((r & 0x8000) ? (r << 1) ^ 0x1021 : (r << 1));
        t[i] = r;
    }
    return t;
}
constexpr std::array<uint16_t, 256> kTable = MakeTable();

// A header or data byte equal to DLE goes out twice, so a receiver can tell it from a framing DLE.
void PutStuffed(std::vector<uint8_t>& out, uint8_t v) {
    out.push_back(v);
    if (v == kDle) out.push_back(kDle);
}

}  // namespace

// The crc argument carries the register between calls, so a frame's header and data can be fed in
// separate calls starting from 0.
uint16_t Crc16(const uint8_t* bytes, size_t n, uint16_t crc) {
    // The register is fed the message bytes themselves (no augmenting
    // zeros), so it ends with the plain remainder of the message.
    for (size_t i = 0; i < n; ++i)
        crc = static_cast<uint16_t>(((crc << 8) & 0xFFFF) ^ kTable[crc >> 8] ^ bytes[i]);
    return crc;
}

std::vector<uint8_t> EncodeFrame(const Frame& f, TotalRule rule) {
    const size_t n = f.data.size();
    // The length counts data bytes before stuffing; a long frame adds its high byte.
    std::vector<uint8_t> header{f.command, static_cast<uint8_t>(n & 0xFF)};
    if (f.longForm) header.push_back(static_cast<uint8_t>(n >> 8));

    std::vector<uint8_t> out;
    // Reserves for the worst case, in which every header and data byte is doubled, plus the
    // framing bytes.
    out.reserve(2 * (n + header.size()) + 10);
    out.push_back(kDle);
    out.push_back(f.longForm ? kSoh : kStx);
    uint16_t crc = 0;
    size_t headerLine = 0;
    for (uint8_t b : header) {
        PutStuffed(out, b);
        // headerLine counts each header byte as it will appear on the line, two for a doubled DLE.
        headerLine += (b == kDle) ? 2 : 1;
        crc = Crc16(&b, 1, crc);
    }
    for (uint8_t b : f.data) PutStuffed(out, b);
    // The CRC covers the header and data values before stuffing, not the leading DLE and STX/SOH.
    crc = Crc16(f.data.data(), n, crc);
    out.push_back(kDle);
    out.push_back(f.isLast ? kEtx : kEtb);
    out.push_back(static_cast<uint8_t>(crc & 0xFF));
    out.push_back(static_cast<uint8_t>(crc >> 8));
    // The total is the data length plus the header as measured by the rule. A short header with
    // one byte equal to DLE, and five data bytes, gives 8 under LineBytes and 7 otherwise. Only
    // the total's low byte is sent for a short frame.
    const size_t total = (rule == TotalRule::LineBytes ? headerLine : header.size()) + n;
    out.push_back(static_cast<uint8_t>(total & 0xFF));
    if (f.longForm) out.push_back(static_cast<uint8_t>((total >> 8) & 0xFF));
    out.push_back(f.sequence);
    return out;
}

// Returns to hunting for DLE and drops any half-read stuffing; noise_ and bad_ survive a reset.
void LineDecoder::Reset() {
    state_ = State::Hunt;
    pendingDle_ = false;
    stuffError_ = false;
}

// bad_ keeps the reason after the decoder has reset.
LineDecoder::Event LineDecoder::Fail(BadReason reason) {
    bad_ = reason;
    Reset();
    return Event::BadFrame;
}

// A DLE yields no value and is held; the next byte is the value, counted as two line bytes. If
// that byte is not a second DLE, stuffError_ is set but the value still passes, so the caller
// decides when to fail.
bool LineDecoder::Unstuff(uint8_t byte, uint8_t* value, int* lineBytes) {
    if (pendingDle_) {
        pendingDle_ = false;
        if (byte != kDle) stuffError_ = true;
        *value = byte;
        *lineBytes = 2;
        return true;
    }
    if (byte == kDle) {
        pendingDle_ = true;
        return false;
    }
    *value = byte;
    *lineBytes = 1;
    return true;
}

LineDecoder::Event LineDecoder::Feed(uint8_t byte) {
    uint8_t v = 0;
    int line = 0;
    switch (state_) {
    // Outside a frame, every byte except DLE and a bare ENQ counts as noise.
    case State::Hunt:
        if (byte == kDle) {
            state_ = State::AfterDle;
        } else if (byte == kEnq) {
            return Event::Enq;
        } else {
            ++noise_;
        }
        return Event::None;
    case State::AfterDle:
        // STX or SOH starts a new frame and clears everything kept from the last one.
        if (byte == kStx || byte == kSoh) {
            frame_ = Frame{};
            frame_.longForm = (byte == kSoh);
            crc_ = 0;
            headerLineBytes_ = headerValueBytes_ = 0;
            stuffError_ = pendingDle_ = false;
            bad_ = BadReason::None;
            state_ = State::Command;
            return Event::None;
        }
        state_ = State::Hunt;
        if (byte == kDle) {
            // A doubled DLE outside a frame is noise; the second one may
            // still start a sequence.
            state_ = State::AfterDle;
            ++noise_;
            return Event::None;
        }
        // Any other byte after DLE is reported as a control code, read through control().
        control_ = byte;
        return Event::Control;
    case State::Command:
        if (!Unstuff(byte, &v, &line)) return Event::None;
        frame_.command = v;
        crc_ = Crc16(&v, 1, crc_);
        headerLineBytes_ += line;
        ++headerValueBytes_;
        state_ = State::Length0;
        return Event::None;
    case State::Length0:
        if (!Unstuff(byte, &v, &line)) return Event::None;
        length_ = v;
        crc_ = Crc16(&v, 1, crc_);
        headerLineBytes_ += line;
        ++headerValueBytes_;
        // A short frame goes to data after one length byte; the break leads to the check at the
        // end of Feed.
        state_ = frame_.longForm ? State::Length1 : State::Data;
        break;
    case State::Length1:
        if (!Unstuff(byte, &v, &line)) return Event::None;
        length_ = static_cast<uint16_t>(length_ | (v << 8));
        crc_ = Crc16(&v, 1, crc_);
        headerLineBytes_ += line;
        ++headerValueBytes_;
        state_ = State::Data;
        break;
    case State::Data:
        if (!Unstuff(byte, &v, &line)) return Event::None;
        if (stuffError_) return Fail(BadReason::Stuffing);
        frame_.data.push_back(v);
        crc_ = Crc16(&v, 1, crc_);
        break;
    // The trailer is not stuffed: a single DLE, then ETX or ETB, then the raw CRC, total and
    // sequence bytes.
    case State::EndDle:
        if (byte != kDle) return Fail(BadReason::End);
        state_ = State::EndCode;
        return Event::None;
    case State::EndCode:
        if (byte != kEtx && byte != kEtb) return Fail(BadReason::End);
        frame_.isLast = (byte == kEtx);
        state_ = State::Crc0;
        return Event::None;
    case State::Crc0:
        rxCrc_ = byte;
        state_ = State::Crc1;
        return Event::None;
    case State::Crc1:
        rxCrc_ = static_cast<uint16_t>(rxCrc_ | (byte << 8));
        state_ = State::Total0;
        return Event::None;
    case State::Total0:
        rxTotal_ = byte;
        state_ = frame_.longForm ? State::Total1 : State::Sequence;
        return Event::None;
    case State::Total1:
        rxTotal_ = static_cast<uint16_t>(rxTotal_ | (byte << 8));
        state_ = State::Sequence;
        return Event::None;
    case State::Sequence: {
        frame_.sequence = byte;
        state_ = State::Hunt;
        // A frame is rejected for stuffing first, then for its total, then for its CRC; short
        // frames compare only the total's low byte.
        if (stuffError_) return Fail(BadReason::Stuffing);
        const uint16_t mask = frame_.longForm ? 0xFFFF : 0xFF;
        // Either way of counting the header is taken: the PC counts the
        // header before stuffing, a camera as it appears on the line.
        const bool totalOk = rxTotal_ == ((headerLineBytes_ + length_) & mask) ||
                             rxTotal_ == ((headerValueBytes_ + length_) & mask);
        if (!totalOk) return Fail(BadReason::Total);
        if (rxCrc_ != crc_) return Fail(BadReason::Crc);
        return Event::Frame;
    }
    }
    // A header or data value was just completed: decide what comes next.
    if (state_ == State::Data) {
        // Reached after the last length byte and after each data value. A stuffing error anywhere
        // in the header or data fails here, a declared length over maxData_ fails as TooLong, and
        // a zero length goes straight to the end DLE.
        if (stuffError_) return Fail(BadReason::Stuffing);
        if (length_ > maxData_) return Fail(BadReason::TooLong);
        if (frame_.data.size() >= length_) state_ = State::EndDle;
    }
    return Event::None;
}

}  // namespace zq::camsim
