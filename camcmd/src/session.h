#pragma once

// Sessions, the session registry, the module defaults and the pattern every
// camera command follows. Shared by all operation files of the module.

#include <cstdint>

#include "platform/memblock.h"
#include "platform/serial.h"
#include "zm1cmd.h"
#include "zm1result.h"
#include "zqlink.h"

namespace zq::cmd {

inline constexpr uint8_t kModelZm1 = 3;
inline constexpr uint8_t kModelZm2 = 4;
inline constexpr uint8_t kModelZm50 = 5;
inline constexpr uint8_t kModelZm70 = 7;

// Camera command bytes of the exchanges.
inline constexpr uint8_t kCmdIdentify = 0x31;
inline constexpr uint8_t kCmdSetSpeed = 0x32;
inline constexpr uint8_t kCmdInfoEpilogue = 0x35;
inline constexpr uint8_t kCmdExtendedError = 0x36;
inline constexpr uint8_t kCmdEndSession = 0x37;
inline constexpr uint8_t kCmdSetItem = 0x50;
inline constexpr uint8_t kCmdGetItem = 0x51;

// The session record, kept in the session's memory block.
struct SessionRecord {
    uint32_t recordSize = 0;
    platform::PortHandle port = platform::kNoPort;
    uint16_t portNumber = 0;
    uint8_t identity[4] = {};  // byte 0 model type, byte 1 variant, byte 3 noAck capability
    uint16_t speedCode = 0;    // the line speed the port is set to
    link::LinkConfig config;
    uint16_t workerThread = 0;
    uint16_t connectionState = 0;

    uint8_t ModelType() const { return identity[0]; }
    uint8_t Variant() const { return identity[1]; }
    // A ZM-1 whose variant byte is 0: older sub-codes, fewer operations.
    bool IsFirstZm1Variant() const { return identity[0] == kModelZm1 && identity[1] == 0; }
};

// ---- Registry ------------------------------------------------------------------

// 0 when `session` is an open session, with a copy of its record in *out
// (when out is not null); 0xFF4B for a null or unknown handle.
uint16_t LookupSession(Zm1Session session, SessionRecord* out);
// Writes the record back into the session's block. False for a bad block.
bool StoreSession(Zm1Session session, const SessionRecord& record);
// Writes the session's useAltRetries word (see CommandLink::CopyUseAltRetriesBack).
bool StoreUseAltRetries(Zm1Session session, uint16_t value);

// ---- Port set-up --------------------------------------------------------------

// Baud rate of a speed code; 0 for code 6 and codes above 7.
uint32_t SpeedCodeBaud(uint16_t speedCode);
// Sets the PC side of the line to a speed code and raises DTR and RTS, each
// step with the module's set-up retries. 0; 0xFF4A for an invalid code;
// 0xFF9B when the current settings cannot be read; 0xFF9A when the new speed
// or the modem lines are refused.
uint16_t SetPortSpeed(platform::PortHandle port, uint16_t speedCode);

// ---- The command pattern -------------------------------------------------------

// The 28-byte link record of one command, built from the session and freed
// when the object goes out of scope.
class CommandLink {
public:
    CommandLink() = default;
    ~CommandLink();
    CommandLink(const CommandLink&) = delete;
    CommandLink& operator=(const CommandLink&) = delete;

    // 0, or 0xFF87 when the record cannot be allocated.
    uint16_t Build(const SessionRecord& session);
    ZqMem Handle() const { return block_; }

    uint16_t Word(link::LinkField field) const { return link::GetLinkWord(block_, field); }
    void SetWord(link::LinkField field, uint16_t value) { link::SetLinkWord(block_, field, value); }
    // The link clears useAltRetries once it has used it; the session follows.
    void CopyUseAltRetriesBack(Zm1Session session) const;

private:
    ZqMem block_ = nullptr;
};

// Session check and link record (steps 1 and 2 of the pattern): 0, 0xFF4B or
// 0xFF87. *record receives a copy of the session record.
uint32_t BeginCommand(Zm1Session session, SessionRecord* record, CommandLink* link);

// Reply length meaning "the whole capacity" for Exchange's minReply.
inline constexpr uint16_t kWholeReply = 0xFFFF;
// Reply length of the status and detail bytes alone, for a minReply that
// takes a reply however far its data came.
inline constexpr uint16_t kReplyHeaderSize = 2;

// Steps 4 to 6: SendRecvCommand, then FinishExchange. A link failure is
// returned as it is. reply must hold `capacity` bytes; *received (when not
// null) gets the number of reply bytes.
uint32_t Exchange(Zm1Session session, CommandLink& link, uint8_t command, const uint8_t* data, uint16_t length,
                  uint8_t* reply, uint16_t capacity, uint16_t* received = nullptr,
                  const LinkCallback* callback = nullptr, uint16_t minReply = kWholeReply);

// Decodes a received reply (for exchanges made with SendCommand/RecvCommand
// directly): copies useAltRetries back into the session, then
//   status 0    -> 0 with the detail byte (reply byte 1) in bits 24-31, or
//                  0xFF94 when fewer than minReply bytes came
//                  (kWholeReply: the capacity);
//   status 0xFF -> reads the extended error byte with command 0x36:
//                  0xFEFF, detail in bits 24-31, that byte in bits 16-23;
//   status s    -> 0xFE00 + s with the detail byte on top.
// An empty reply gives 0xFF94.
uint32_t FinishExchange(Zm1Session session, CommandLink& link, const uint8_t* reply, uint16_t received,
                        uint16_t capacity, uint16_t minReply = kWholeReply);

// The whole pattern for one command without model checks: session check,
// link record, exchange, record freed.
uint32_t RunCommand(Zm1Session session, uint8_t command, const uint8_t* data, uint16_t length, uint8_t* reply,
                    uint16_t capacity, uint16_t* received = nullptr, uint16_t minReply = kWholeReply);

inline uint32_t WithDetail(uint16_t code, uint8_t detail) { return (uint32_t{detail} << 24) | code; }

}  // namespace zq::cmd
