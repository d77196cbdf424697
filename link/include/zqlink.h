#pragma once

// zqlink: the camera link protocol on an already opened serial port.
//
// Frames are DLE-framed and byte-stuffed, carry a CRC-16, a length check and
// a one-byte sequence number, and are acknowledged with DLE ACK / DLE NAK
// (DLE EOT aborts). On top of single frames sit the command exchange
// (SendCommand / RecvCommand / SendRecvCommand, with the camera's progress
// frames) and the bulk data-frame transfer (SendDataFrame / RecvDataFrame).
//
// Threading: the link keeps deliverable-wide state (the 4096-byte read-ahead
// buffer, the abort flag of the reply receiver) without locks. Only one
// exchange may use the link at a time in a process. When the link record's
// workerThread is 1, RecvCommand receives the reply on its own short-lived
// thread while the calling thread waits; callbacks are always called on the
// thread that called the exported operation.
//
// Time-outs: timeoutMs of the link record bounds one operation (one frame
// read, one reply read, one frame write) measured from the start of that
// operation, not from the last byte. 0 means no limit.
//
// Memory: the link never allocates, resizes or frees the link record or a
// data block; it locks them only while it uses them.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/memblock.h"
#include "platform/serial.h"
#include "zqlink_result.h"

namespace zq::link {

static_assert(std::endian::native == std::endian::little,
              "the link record is little-endian and is accessed in place");

// ---- Link record ---------------------------------------------------------
//
// The caller allocates a zero-filled block of kLinkRecordSize bytes for each
// camera command (ZqMemAlloc), fills it and frees it afterwards. The link
// reads every field and writes only useAltRetries (back to 0, see
// SendCommand).

// The ten configuration words kept per session (fields 2 to 11 of the
// record, in record order).
struct LinkConfig {
    uint16_t timeoutMs = 0;       // limit for one frame / reply / frame write; 0 = none
    uint16_t retries = 0;         // attempts per frame; 0 is taken as 1
    uint16_t spareTimeoutMs = 0;  // carried along, not read by the link
    uint16_t altRetries = 0;      // attempts per command frame while useAltRetries is 1
    uint16_t useAltRetries = 0;   // one-shot: 1 = use altRetries for the next command message
    uint16_t closeDelayMs = 0;    // not read by the link
    uint16_t setupDelayMs = 0;    // not read by the link
    uint16_t setupRetries = 0;    // not read by the link
    uint16_t blockSize = 0;       // data bytes per frame: 128 or 1024 (1024 = long frame form)
    uint16_t noAck = 0;           // nonzero: data frames are acknowledged only at the end
};
static_assert(sizeof(LinkConfig) == 20);

struct LinkRecord {
    platform::PortHandle port;  // the open serial port
    LinkConfig config;
    uint16_t workerThread;  // 1: command replies are received on a worker thread
    uint16_t reserved;      // keeps the record at its 28 bytes; zero
};

inline constexpr size_t kLinkRecordSize = 28;
static_assert(sizeof(LinkRecord) == kLinkRecordSize, "natural alignment gives the exact layout; no packing needed");
static_assert(sizeof(platform::PortHandle) == 4);

// Byte offsets of the fields inside the record.
enum LinkField : uint32_t {
    kFieldPort = 0,  // 32-bit
    kFieldTimeoutMs = 4,
    kFieldRetries = 6,
    kFieldSpareTimeoutMs = 8,
    kFieldAltRetries = 10,
    kFieldUseAltRetries = 12,
    kFieldCloseDelayMs = 14,
    kFieldSetupDelayMs = 16,
    kFieldSetupRetries = 18,
    kFieldBlockSize = 20,
    kFieldNoAck = 22,
    kFieldWorkerThread = 24,
};
static_assert(offsetof(LinkRecord, port) == kFieldPort);
static_assert(offsetof(LinkRecord, config) + offsetof(LinkConfig, timeoutMs) == kFieldTimeoutMs);
static_assert(offsetof(LinkRecord, config) + offsetof(LinkConfig, retries) == kFieldRetries);
static_assert(offsetof(LinkRecord, config) + offsetof(LinkConfig, spareTimeoutMs) == kFieldSpareTimeoutMs);
static_assert(offsetof(LinkRecord, config) + offsetof(LinkConfig, altRetries) == kFieldAltRetries);
static_assert(offsetof(LinkRecord, config) + offsetof(LinkConfig, useAltRetries) == kFieldUseAltRetries);
static_assert(offsetof(LinkRecord, config) + offsetof(LinkConfig, closeDelayMs) == kFieldCloseDelayMs);
static_assert(offsetof(LinkRecord, config) + offsetof(LinkConfig, setupDelayMs) == kFieldSetupDelayMs);
static_assert(offsetof(LinkRecord, config) + offsetof(LinkConfig, setupRetries) == kFieldSetupRetries);
static_assert(offsetof(LinkRecord, config) + offsetof(LinkConfig, blockSize) == kFieldBlockSize);
static_assert(offsetof(LinkRecord, config) + offsetof(LinkConfig, noAck) == kFieldNoAck);
static_assert(offsetof(LinkRecord, workerThread) == kFieldWorkerThread);

// Copies the whole record out of / into the block. False (and *out left
// untouched) when the handle is not a block of at least kLinkRecordSize.
inline bool ReadLinkRecord(ZqMem link, LinkRecord* out) {
    if (ZqMemSize(link) < kLinkRecordSize) return false;
    const void* p = ZqMemLock(link);
    if (!p) return false;
    std::memcpy(out, p, kLinkRecordSize);
    ZqMemUnlock(link);
    return true;
}
inline bool WriteLinkRecord(ZqMem link, const LinkRecord& rec) {
    if (ZqMemSize(link) < kLinkRecordSize) return false;
    void* p = ZqMemLock(link);
    if (!p) return false;
    std::memcpy(p, &rec, kLinkRecordSize);
    ZqMemUnlock(link);
    return true;
}

// One 16-bit field (any LinkField but kFieldPort). 0 for a bad block.
inline uint16_t GetLinkWord(ZqMem link, LinkField field) {
    uint16_t v = 0;
    if (ZqMemSize(link) < kLinkRecordSize || field == kFieldPort) return 0;
    const auto* p = static_cast<const uint8_t*>(ZqMemLock(link));
    if (!p) return 0;
    std::memcpy(&v, p + field, sizeof v);
    ZqMemUnlock(link);
    return v;
}
inline bool SetLinkWord(ZqMem link, LinkField field, uint16_t value) {
    if (ZqMemSize(link) < kLinkRecordSize || field == kFieldPort) return false;
    auto* p = static_cast<uint8_t*>(ZqMemLock(link));
    if (!p) return false;
    std::memcpy(p + field, &value, sizeof value);
    ZqMemUnlock(link);
    return true;
}
inline platform::PortHandle GetLinkPort(ZqMem link) {
    LinkRecord rec{};
    return ReadLinkRecord(link, &rec) ? rec.port : platform::kNoPort;
}

// Allocates a filled link record; null when out of memory. The caller frees
// it with ZqMemFree.
inline ZqMem NewLinkRecord(platform::PortHandle port, const LinkConfig& config, uint16_t workerThread) {
    ZqMem block = ZqMemAlloc(kLinkRecordSize);
    if (!block) return nullptr;
    LinkRecord rec{};
    rec.port = port;
    rec.config = config;
    rec.workerThread = workerThread;
    rec.reserved = 0;
    WriteLinkRecord(block, rec);
    return block;
}

// ---- Line constants --------------------------------------------------------

inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kStx = 0x02;  // frame start, short form
inline constexpr uint8_t kSoh = 0x01;  // frame start, long form
inline constexpr uint8_t kEtb = 0x17;  // end of a frame followed by more of the message
inline constexpr uint8_t kEtx = 0x03;  // end of the last frame of a message
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kEot = 0x04;
inline constexpr uint8_t kEnq = 0x05;

inline constexpr uint16_t kLongBlockSize = 1024;  // blockSize that selects the long form
inline constexpr uint8_t kDataFrameCommand = 0xA2;
// Size of the data buffer ReadRecvData writes into, and of the receivers'
// frame buffers.
inline constexpr size_t kFrameBufferSize = 4096;

// Reply kinds of RecvReply / SendReply.
inline constexpr uint16_t kReplyAck = 0;
inline constexpr uint16_t kReplyNak = 1;
inline constexpr uint16_t kReplyOther = 2;  // RecvReply: any other byte after DLE; SendReply: EOT

// Callback codes.
inline constexpr int kCallbackBegin = 1;
inline constexpr int kCallbackEnd = 2;
inline constexpr int kCallbackProgress = 0x10;
// Bits of the begin value when the camera's progress frames start.
inline constexpr uint32_t kBeginNotCancellable = 0x80000000u;
inline constexpr uint32_t kBeginNoPercentage = 0x40000000u;

// ---- Frame codec (the same code the exported operations use) --------------
//
// Exposed for the camera simulator, the tests and the benchmarks, so that
// the camera side of the line speaks exactly the PC side's format.

// CRC-16, CCITT polynomial 0x1021, MSB first, register starting at `crc`
// (0 for a new frame), no final XOR. "abc" gives 0x1EE4.
ZQLINK_API uint16_t LinkCrc16(const uint8_t* data, size_t n, uint16_t crc = 0);

// What the total field counts. The PC sends the header bytes before stuffing
// plus the data length; the camera counts the header bytes as they appear on
// the line (a doubled 0x10 twice), and that is what the PC checks in the
// frames it receives. The two differ only when the command or a length byte
// is 0x10.
enum class TotalRule { PcSends, CameraSends };

// Appends one complete frame (DLE start ... sequence) to *out.
ZQLINK_API void EncodeFrame(std::vector<uint8_t>* out, uint8_t command, const uint8_t* data, uint16_t count,
                            bool isLast, uint8_t sequence, bool longForm, TotalRule rule = TotalRule::PcSends);

struct DecodedFrame {
    uint8_t command = 0;
    uint16_t length = 0;  // as announced by the frame
    bool isLast = false;
    uint8_t sequence = 0;
    std::vector<uint8_t> data;  // at most `capacity` bytes of the announced length
    size_t consumed = 0;        // bytes of the input used, noise before the frame included
};

// Decodes the first frame in bytes[0..n) exactly as ReadRecvData decodes a
// frame from the line (hunt limits, stuffing, total and CRC checks); with
// TotalRule::PcSends it checks the total the way the PC writes it (for the
// camera's side of a line). Stores at
// most `capacity` data bytes; a longer frame is read to its end and reported
// as kLinkCommError. Input that ends before the frame does gives kLinkTimeout.
ZQLINK_API LinkResult DecodeFrame(const uint8_t* bytes, size_t n, bool longForm, size_t capacity,
                                  DecodedFrame* out, TotalRule rule = TotalRule::CameraSends);

}  // namespace zq::link

extern "C" {

// Callback record, passed by address (null: no callback). proc is called
// with (code, value, context): begin (1, value), progress (0x10, percent or
// elapsed seconds), end (2, 0). A nonzero answer to begin or progress asks
// the link to cancel. context is handed back unchanged (pointer-sized here so
// that a caller can pass an address).
typedef int (*LinkCallbackProc)(int code, uint32_t value, uintptr_t context);
struct LinkCallback {
    LinkCallbackProc proc;
    uintptr_t context;
};

// Ordinal 8. Pauses for ms milliseconds (a little more, never less) and
// returns nonzero. Sleeps rather than spinning; tests shorten it through the
// platform's pause divisor. 0 returns at once.
ZQLINK_API int WaitLoop(uint32_t ms);

// Ordinal 4. Encodes one frame (command, count data bytes, ETX when isLast is
// 1, ETB when 0, sequence) in the form chosen by blockSize and writes it.
// Returns 0 once the bytes have left the driver; 0xFF4A (isLast not 0/1, bad
// link record, count > 0 with null data, or count above 1024; nothing
// written), 0xFF91 (write or line error), 0xFF92 (not written within
// timeoutMs of the call's start).
ZQLINK_API uint16_t WriteSendData(ZqMem link, uint8_t command, const uint8_t* data, uint16_t count,
                                  uint16_t isLast, uint8_t sequence);

// Ordinal 5. Receives one frame into the caller's outputs. `data` must hold
// kFrameBufferSize (4096) bytes; a frame announcing more is read to its end,
// only the first 4096 data bytes are stored, and the result is 0xFF91. The
// outputs are filled as far as the frame was read, also on failure (ignore
// them then). Results: 0, 0xFF4A (null output or bad link record), 0xFF4F
// (CRC), 0xFF91 (line error, malformed end, bad total, too long), 0xFF92
// (the whole frame did not arrive within timeoutMs), 0xFF94 (no frame start
// found, bad DLE sequence).
ZQLINK_API uint16_t ReadRecvData(ZqMem link, uint8_t* command, uint8_t* data, uint16_t* length,
                                 uint16_t* isLast, uint16_t* sequence);

// Ordinal 6. Waits for one acknowledgement: *kind 0 = DLE ACK, 1 = DLE NAK,
// 2 = DLE and any other byte. Results: 0, 0xFF4A (null kind), 0xFF4D (bare
// ENQ), 0xFF5C (line error), 0xFF91, 0xFF92 (time-out), 0xFF94 (a byte other
// than DLE or ENQ). Does not use the read-ahead buffer.
ZQLINK_API uint16_t RecvReply(ZqMem link, uint16_t* kind);

// Ordinal 7. Sends DLE ACK (kind 0), DLE NAK (1) or DLE EOT (2). Results: 0,
// 0xFF4A (other kinds; nothing written), 0xFF91.
ZQLINK_API uint16_t SendReply(ZqMem link, uint16_t kind);

// Ordinal 2. Sends size bytes of the block `data` (locked for the transfer)
// as data frames of blockSize bytes (command 0xA2). Callback: begin (1, 0),
// progress (0x10, percent) after each delivered frame, end (2, 0) at every
// exit; a nonzero answer cancels with three DLE EOT. Results: 0, 0xFF4A (bad
// link record or a block smaller than size), 0xFF61 (cancelled), 0xFF68
// (attempts used up), 0xFF91 (an abort sequence could not be sent).
ZQLINK_API uint16_t SendDataFrame(ZqMem link, ZqMem data, uint32_t size, const LinkCallback* callback);

// Ordinal 3. Fills the block *data with data frames from the camera. *size is
// on input the size announced and the capacity used (at most the block's
// size); on output, when the stream's total differs, the total received
// (result 0xFF94, the data is valid). Results: 0, 0xFF4A, 0xFF61, 0xFF68,
// 0xFF91 (line failure in noAck mode, data beyond the capacity, a failed
// abort), 0xFF94.
ZQLINK_API uint16_t RecvDataFrame(ZqMem link, ZqMem* data, uint32_t* size, const LinkCallback* callback);

// Ordinal 9. Sends the command message (arguments 1 to 4 of the exchange).
// Results: 0, 0xFF4A (bad link record, null data with a length), 0xFF4D
// (bare ENQ to the identification command 0x31), 0xFF68.
ZQLINK_API uint16_t SendCommand(ZqMem link, uint8_t command, const uint8_t* sendData, uint16_t sendLength,
                                uint8_t* replyCommand, uint8_t* replyData, uint16_t* replyLength,
                                const LinkCallback* callback);

// Ordinal 10. Receives the reply message to `command` (arguments 1, 2, 5 to
// 8). *replyLength is the capacity of replyData on input and the number of
// bytes received on output. replyData may be null only with a capacity of 0.
// Results: 0, 0xFF4A, 0xFF68, 0xFF87 (worker thread), 0xFF91 (line failure,
// reply longer than the capacity: nothing is written past it), 0xFF94
// (a reply arrived where the caller passed no buffer).
ZQLINK_API uint16_t RecvCommand(ZqMem link, uint8_t command, const uint8_t* sendData, uint16_t sendLength,
                                uint8_t* replyCommand, uint8_t* replyData, uint16_t* replyLength,
                                const LinkCallback* callback);

// Ordinal 1. SendCommand, then (when it returned 0) RecvCommand with the same
// arguments.
ZQLINK_API uint16_t SendRecvCommand(ZqMem link, uint8_t command, const uint8_t* sendData, uint16_t sendLength,
                                    uint8_t* replyCommand, uint8_t* replyData, uint16_t* replyLength,
                                    const LinkCallback* callback);

// Not in the ordinal table. Forgets the bytes held in the read-ahead buffer.
// The buffer is one per process, not per port: call this after opening a
// port so that bytes left over from an earlier line are never served as the
// start of a frame on the new one.
ZQLINK_API void DiscardReadAhead(void);

// Ordinal table: the address of the operation with this ordinal (1 to 10, as
// listed above), null for any other ordinal. Cast it to the matching type
// below before calling.
ZQLINK_API void* ZqLinkProcAddress(uint32_t ordinal);

typedef uint16_t (*LinkExchangeProc)(ZqMem, uint8_t, const uint8_t*, uint16_t, uint8_t*, uint8_t*, uint16_t*,
                                     const LinkCallback*);  // ordinals 1, 9, 10
typedef uint16_t (*SendDataFrameProc)(ZqMem, ZqMem, uint32_t, const LinkCallback*);          // 2
typedef uint16_t (*RecvDataFrameProc)(ZqMem, ZqMem*, uint32_t*, const LinkCallback*);        // 3
typedef uint16_t (*WriteSendDataProc)(ZqMem, uint8_t, const uint8_t*, uint16_t, uint16_t, uint8_t);  // 4
typedef uint16_t (*ReadRecvDataProc)(ZqMem, uint8_t*, uint8_t*, uint16_t*, uint16_t*, uint16_t*);  // 5
typedef uint16_t (*RecvReplyProc)(ZqMem, uint16_t*);                                           // 6
typedef uint16_t (*SendReplyProc)(ZqMem, uint16_t);                                            // 7
typedef int (*WaitLoopProc)(uint32_t);                                                         // 8

}  // extern "C"
