#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/serial.h"
#include "zqlink.h"

// The lowest layer of the link: the link record as read at the start of an
// operation, the deliverable-wide read-ahead buffer, and the waits, reads and
// writes on the port. Nothing above this layer touches the port directly.
namespace zq::link::detail {

struct Link {
    ZqMem block = nullptr;
    LinkRecord rec{};

    platform::PortHandle port() const { return rec.port; }
    uint16_t timeoutMs() const { return rec.config.timeoutMs; }
    uint16_t blockSize() const { return rec.config.blockSize; }
    bool noAck() const { return rec.config.noAck != 0; }
    bool longForm() const { return rec.config.blockSize == kLongBlockSize; }
    // Attempts per frame; 0 is taken as 1.
    uint32_t Attempts(bool useAlt) const {
        const uint16_t n = useAlt ? rec.config.altRetries : rec.config.retries;
        return n == 0 ? 1 : n;
    }
};

// Reads the record out of its block; false for a handle that is not a link
// record.
bool LoadLink(ZqMem block, Link* link);

// Clears useAltRetries in the caller's block.
void ClearAltRetries(const Link& link);

// > 0: bytes waiting; 0: timeoutMs has passed since start; -1: line error
// (after a half-second pause and a receive purge).
int WaitForInput(const Link& link, uint32_t start);

// 1 with the next byte (from the read-ahead buffer when it has some), -1 on a
// line error, -2 on time-out.
int ReadByte(const Link& link, uint8_t* b, uint32_t start);

// Puts the bytes on the line; success only once they have left the driver.
// 0, 0xFF91 (write or line error), 0xFF92 (time-out since start).
LinkResult WriteFrameBytes(const Link& link, const uint8_t* bytes, size_t count, uint32_t start);

// Throws away what the driver has received and not yet been read. The
// read-ahead buffer keeps its bytes.
void PurgeQueues(const Link& link);

// Sends DLE EOT three times, each after a purge; 0 or 0xFF91.
LinkResult SendAbort(const Link& link);

// Empties the read-ahead buffer (a new port must not see an old line's bytes).
void ResetReadAhead();

// The bytes held in the read-ahead buffer, and taking some of them.
size_t PeekReadAhead(const uint8_t** at);
void SkipReadAhead(size_t n);

struct PortByteSource {
    const Link& link;
    uint32_t start;
    int Next(uint8_t& b) { return ReadByte(link, &b, start); }
    size_t Peek(const uint8_t** at) const { return PeekReadAhead(at); }
    void Skip(size_t n) { SkipReadAhead(n); }
};

}  // namespace zq::link::detail
