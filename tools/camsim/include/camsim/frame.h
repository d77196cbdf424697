#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The camera's own view of the line format: DLE-framed, byte-stuffed frames
// with a CRC-16, a length check and a sequence number, and the two-byte DLE
// control sequences. Written independently of the PC's link library on
// purpose: the simulator checks that library, so the two must not share a
// mistake.
namespace zq::camsim {

inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kStx = 0x02;  // start, short form (block size 128)
inline constexpr uint8_t kSoh = 0x01;  // start, long form (block size 1024)
inline constexpr uint8_t kEtb = 0x17;  // more frames of the message follow
inline constexpr uint8_t kEtx = 0x03;  // last frame of the message
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kEot = 0x04;
inline constexpr uint8_t kEnq = 0x05;
inline constexpr uint8_t kDataCommand = 0xA2;

// CRC-16 with the CCITT polynomial 0x1021, most significant bit first,
// register starting at 0, no final XOR.
uint16_t Crc16(const uint8_t* bytes, size_t n, uint16_t crc = 0);

struct Frame {
    uint8_t command = 0;
    std::vector<uint8_t> data;
    bool isLast = true;
    uint8_t sequence = 0;
    bool longForm = false;
};

// How the sender fills the total field. The camera counts the header bytes
// as they appear on the line (a stuffed command or length byte counts
// twice); the PC counts them before stuffing.
enum class TotalRule { LineBytes, ValueBytes };

// One frame as it goes on the line.
std::vector<uint8_t> EncodeFrame(const Frame& frame, TotalRule rule = TotalRule::LineBytes);

// DLE and a control code (ACK, NAK, EOT).
inline std::vector<uint8_t> EncodeControl(uint8_t code) { return {kDle, code}; }

// Incremental decoder for everything that arrives on the line: frames of
// either form, DLE control sequences and bare ENQ bytes. Bytes outside any
// of these are counted as noise and skipped.
class LineDecoder {
public:
    enum class Event {
        None,      // need more bytes
        Frame,     // frame() holds a good frame
        BadFrame,  // a frame arrived but failed a check; badReason() says which
        Control,   // DLE followed by control(); ACK, NAK, EOT or anything else
        Enq,       // a bare ENQ
    };
    enum class BadReason { None, Crc, Total, End, Stuffing, TooLong };

    // Largest data part accepted; longer frames are refused as TooLong
    // rather than buffered.
    explicit LineDecoder(size_t maxData = 4096) : maxData_(maxData) {}

    Event Feed(uint8_t byte);
    const Frame& frame() const { return frame_; }
    uint8_t control() const { return control_; }
    BadReason badReason() const { return bad_; }
    uint64_t noiseBytes() const { return noise_; }
    // True between a frame start and the frame's last byte.
    bool inFrame() const { return state_ != State::Hunt && state_ != State::AfterDle; }
    void Reset();

private:
    enum class State {
        Hunt, AfterDle, Command, Length0, Length1, Data, EndDle, EndCode, Crc0, Crc1, Total0, Total1, Sequence
    };
    // Reads one stuffed value; returns true when a value is complete.
    bool Unstuff(uint8_t byte, uint8_t* value, int* lineBytes);
    Event Fail(BadReason reason);

    size_t maxData_;
    State state_ = State::Hunt;
    bool pendingDle_ = false;
    bool stuffError_ = false;
    Frame frame_;
    uint8_t control_ = 0;
    BadReason bad_ = BadReason::None;
    uint64_t noise_ = 0;
    uint16_t length_ = 0;
    uint16_t crc_ = 0;
    uint16_t rxCrc_ = 0;
    uint16_t rxTotal_ = 0;
    int headerLineBytes_ = 0;
    int headerValueBytes_ = 0;
};

}  // namespace zq::camsim
