#include "transport.h"

#include <algorithm>
#include <cstring>

#include "line_ops.h"
#include "platform/clock.h"

namespace zq::link::detail {

namespace pf = zq::platform;

namespace {

// The read-ahead buffer is one per process, not per port: only one exchange
// uses the link at a time (the reply worker reads while its caller waits).
constexpr size_t kReadAheadSize = 4096;
uint8_t g_readAhead[kReadAheadSize];
size_t g_readPos = 0;
size_t g_readFill = 0;

constexpr uint32_t kLineErrorPauseMs = 500;
// Without a time limit a wait still wakes now and then to look at the line's
// error state.
constexpr uint32_t kUnlimitedSliceMs = 1000;

// How long the next wait may last so that the caller notices the moment
// TickExpired turns true ("more than limit").
uint32_t WaitSlice(uint32_t start, uint32_t limitMs) {
    if (limitMs == 0) return kUnlimitedSliceMs;
    return std::min<uint32_t>(pf::TicksLeft(start, limitMs) + 1, kUnlimitedSliceMs);
}

}  // namespace

bool LoadLink(ZqMem block, Link* link) {
    link->block = block;
    return ReadLinkRecord(block, &link->rec);
}

void ClearAltRetries(const Link& link) { SetLinkWord(link.block, kFieldUseAltRetries, 0); }

int WaitForInput(const Link& link, uint32_t start) {
    for (;;) {
        pf::PortStatus st;
        if (pf::GetPortStatus(link.port(), &st) != pf::PortResult::Ok) return -1;
        if (st.errors != 0) {
            pf::PauseMs(kLineErrorPauseMs);
            pf::PurgeReceive(link.port());
            pf::GetPortStatus(link.port(), &st);
            return -1;
        }
        if (st.inQueue != 0) return static_cast<int>(std::min<uint32_t>(st.inQueue, 0x7FFFFFFF));
        if (pf::TickExpired(start, link.timeoutMs())) return 0;
        const pf::PortResult w = pf::WaitReadable(link.port(), WaitSlice(start, link.timeoutMs()));
        if (w == pf::PortResult::IoError || w == pf::PortResult::BadHandle) {
            // A hang-up or a broken device: report it unless the status shows
            // bytes that are still worth reading.
            if (pf::GetPortStatus(link.port(), &st) != pf::PortResult::Ok) return -1;
            if (st.inQueue == 0) return -1;
            return static_cast<int>(std::min<uint32_t>(st.inQueue, 0x7FFFFFFF));
        }
    }
}

int ReadByte(const Link& link, uint8_t* b, uint32_t start) {
    if (g_readPos < g_readFill) {
        *b = g_readAhead[g_readPos++];
        return 1;
    }
    g_readPos = 0;
    g_readFill = 0;
    for (;;) {
        const int n = WaitForInput(link, start);
        if (n < 0) return -1;
        if (n == 0) return -2;
        size_t got = 0;
        const size_t want = std::min<size_t>(static_cast<size_t>(n), kReadAheadSize);
        if (pf::ReadPort(link.port(), g_readAhead, want, &got) == pf::PortResult::Ok && got > 0) {
            g_readFill = got;
            break;
        }
        if (pf::TickExpired(start, link.timeoutMs())) return -2;
    }
    *b = g_readAhead[g_readPos++];
    return 1;
}

LinkResult WriteFrameBytes(const Link& link, const uint8_t* bytes, size_t count, uint32_t start) {
    size_t done = 0;
    for (;;) {
        pf::PortStatus st;
        if (pf::GetPortStatus(link.port(), &st) != pf::PortResult::Ok || st.errors != 0) return kLinkCommError;
        if (done < count) {
            size_t wrote = 0;
            if (pf::WritePort(link.port(), bytes + done, count - done, &wrote) != pf::PortResult::Ok) {
                pf::GetPortStatus(link.port(), &st);
                return kLinkCommError;
            }
            done += wrote;
        }
        pf::PortResult w;
        if (done == count) {
            w = pf::WaitDrained(link.port(), WaitSlice(start, link.timeoutMs()));
            if (w == pf::PortResult::Ok) return kLinkOk;
        } else {
            if (pf::TickExpired(start, link.timeoutMs())) return kLinkTimeout;
            w = pf::WaitWritable(link.port(), WaitSlice(start, link.timeoutMs()));
        }
        if (w != pf::PortResult::Ok && w != pf::PortResult::TimedOut) return kLinkCommError;
        if (pf::TickExpired(start, link.timeoutMs())) return kLinkTimeout;
    }
}

void PurgeQueues(const Link& link) { pf::PurgeReceive(link.port()); }

LinkResult SendAbort(const Link& link) {
    for (int i = 0; i < 3; ++i) {
        PurgeQueues(link);
        if (SendReplyOn(link, kReplyOther) != kLinkOk) return kLinkCommError;
    }
    return kLinkOk;
}

size_t PeekReadAhead(const uint8_t** at) {
    *at = g_readAhead + g_readPos;
    return g_readFill - g_readPos;
}

void SkipReadAhead(size_t n) { g_readPos += std::min(n, g_readFill - g_readPos); }

void ResetReadAhead() {
    g_readPos = 0;
    g_readFill = 0;
}

}  // namespace zq::link::detail
