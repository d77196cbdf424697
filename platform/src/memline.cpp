/*
 * Simulates a serial cable in memory: two MemEnd backends share one Line, and each write on one
 * end becomes a Chunk queued on the other end's inbound deque. Faults set per end can drop, flip,
 * cut off, prefix, delay or pace the written bytes. A paced chunk starts no earlier than the end
 * of the chunk queued before it, so bytes keep their order. Reads, status and waits all work out
 * under the line's mutex what has arrived by the current time, and the condition variable wakes
 * waiters on every write and on close. The free functions reach one end's state through its port
 * handle.
 */
#include "platform/memline.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "port_table.h"

namespace zq::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes on their way to one end. Paced chunks release their bytes one by
// one at the chunk's rate; delayed chunks all at once after the delay.
struct Chunk {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    Clock::time_point start;
    uint32_t rate = 0;

    // Counts the bytes past pos released by now: at 1000 bytes per second, 2500 us after start
    // gives 2 released, and with pos 1 the answer is 1. An unpaced chunk releases all its
    // remaining bytes once start has passed.
    size_t Ready(Clock::time_point now) const {
        if (now < start) return 0;
        if (rate == 0) return bytes.size() - pos;
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - start).count();
        auto released = static_cast<size_t>(static_cast<uint64_t>(us) * rate / 1000000u);
        released = std::min(released, bytes.size());
        return released > pos ? released - pos : 0;
    }
    Clock::time_point NextRelease() const {
        if (rate == 0) return start;
        // When byte pos+1 comes due, so a waiter can sleep exactly until the next paced byte: with
        // pos 2 at 1000 bytes per second that is start plus 3000 us.
        return start + std::chrono::microseconds((static_cast<uint64_t>(pos) + 1) * 1000000u / rate);
    }
    Clock::time_point End() const {
        if (rate == 0) return start;
        // When the last byte is released; Write queues a new paced chunk no earlier than this.
        return start + std::chrono::microseconds(static_cast<uint64_t>(bytes.size()) * 1000000u / rate);
    }
};

struct EndState {
    std::deque<Chunk> inbound;
    LineFaults faults;          // applied to what this end writes
    // Counts every byte handed to Write, including dropped or cut-off ones; fault offsets are
    // positions in this count.
    uint64_t written = 0;
    // Raw bytes as written, before any fault is applied.
    std::vector<uint8_t> capture;
    // Error bits from InjectLineError; the next Status reports them once and clears them.
    uint32_t pendingErrors = 0;
    bool closed = false;
};

struct Line {
    std::mutex mutex;
    std::condition_variable cv;
    EndState ends[2];
};

// Sums what can be read right now, stopping at the first chunk that is not fully released.
size_t ReadyBytes(EndState& e, Clock::time_point now) {
    size_t total = 0;
    for (auto& c : e.inbound) {
        size_t r = c.Ready(now);
        total += r;
        if (c.pos + r < c.bytes.size()) break;  // later chunks wait behind this one
    }
    return total;
}

class MemEnd : public detail::PortBackend {
public:
    MemEnd(std::shared_ptr<Line> line, int side) : line_(std::move(line)), side_(side) {}

    PortResult Configure(uint32_t baud) override {
        baud_ = baud;
        return PortResult::Ok;
    }
    PortResult GetSpeed(uint32_t* baud) override {
        *baud = baud_;
        return PortResult::Ok;
    }
    PortResult SetModemLine(int, bool) override { return PortResult::Ok; }

    PortResult Status(PortStatus* status) override {
        std::lock_guard<std::mutex> lock(line_->mutex);
        auto& me = line_->ends[side_];
        status->inQueue = static_cast<uint32_t>(ReadyBytes(me, Clock::now()));
        status->errors = me.pendingErrors;
        me.pendingErrors = 0;
        // Hangup is reported only once this end has nothing left queued and the peer has closed.
        if (status->inQueue == 0 && me.inbound.empty() && line_->ends[1 - side_].closed)
            status->errors |= kPortErrHangup;
        return PortResult::Ok;
    }

    PortResult PurgeReceive() override {
        std::lock_guard<std::mutex> lock(line_->mutex);
        auto& me = line_->ends[side_];
        auto now = Clock::now();
        // Only what has arrived is thrown away; bytes still on the wire
        // (delayed or paced) arrive later, as on a real line.
        while (!me.inbound.empty()) {
            auto& c = me.inbound.front();
            size_t r = c.Ready(now);
            c.pos += r;
            if (c.pos < c.bytes.size()) break;
            me.inbound.pop_front();
        }
        return PortResult::Ok;
    }

    PortResult Read(void* buf, size_t max, size_t* got) override {
        std::lock_guard<std::mutex> lock(line_->mutex);
        auto& me = line_->ends[side_];
        auto now = Clock::now();
        auto* out = static_cast<uint8_t*>(buf);
        size_t n = 0;
        while (n < max && !me.inbound.empty()) {
            auto& c = me.inbound.front();
            size_t r = std::min(c.Ready(now), max - n);
            std::copy_n(c.bytes.begin() + static_cast<std::ptrdiff_t>(c.pos), r, out + n);
            c.pos += r;
            n += r;
            // A partly released front chunk ends the read, because bytes behind it must not
            // overtake.
            if (c.pos < c.bytes.size()) break;
            me.inbound.pop_front();
        }
        *got = n;
        // With the peer closed and nothing left, an empty read becomes an error rather than zero
        // bytes, so the reader sees the hangup.
        if (n == 0 && me.inbound.empty() && line_->ends[1 - side_].closed) {
            detail::SetErrorText("read: the other end of the line is closed");
            return PortResult::IoError;
        }
        return PortResult::Ok;
    }

    PortResult Write(const void* buf, size_t n, size_t* written) override {
        std::lock_guard<std::mutex> lock(line_->mutex);
        auto& me = line_->ends[side_];
        auto& peer = line_->ends[1 - side_];
        if (me.closed || peer.closed) {
            detail::SetErrorText("write: the other end of the line is closed");
            return PortResult::IoError;
        }
        const auto* in = static_cast<const uint8_t*>(buf);
        me.capture.insert(me.capture.end(), in, in + n);
        LineFaults& f = me.faults;
        std::vector<uint8_t> chunk;
        chunk.reserve(n + f.noiseBeforeNext.size());
        // Noise is sent once, ahead of the next write's bytes.
        chunk.insert(chunk.end(), f.noiseBeforeNext.begin(), f.noiseBeforeNext.end());
        f.noiseBeforeNext.clear();
        uint64_t first = me.written;
        for (size_t i = 0; i < n; ++i) {
            uint64_t off = me.written + i;
            // stopAfter is an offset in the written count: with stopAfter 5, written 3 and n 4,
            // only offsets 3 and 4 go out.
            if (off >= f.stopAfter) break;
            if (std::find(f.dropAt.begin(), f.dropAt.end(), off) != f.dropAt.end()) continue;
            uint8_t b = in[i];
            if (std::find(f.flipAt.begin(), f.flipAt.end(), off) != f.flipAt.end()) b ^= f.flipMask;
            chunk.push_back(b);
        }
        // Advances by n even when bytes were dropped, so fault offsets stay tied to what the
        // caller wrote.
        me.written += n;
        // The hook gets the faulted chunk and the offset of its first written byte, and can change
        // it before the empty check.
        if (f.hook) f.hook(chunk, first);
        *written = n;
        // The caller is told all n bytes were written even when faults removed every one of them.
        if (chunk.empty()) return PortResult::Ok;

        Chunk c;
        c.bytes = std::move(chunk);
        c.rate = f.bytesPerSecond;
        auto start = Clock::now() + std::chrono::milliseconds(f.delayMs);
        // Paced chunks queue behind the peer's last chunk so their releases never overlap; unpaced
        // chunks are held back only by their delay.
        if (c.rate != 0 && !peer.inbound.empty()) start = std::max(start, peer.inbound.back().End());
        c.start = start;
        peer.inbound.push_back(std::move(c));
        line_->cv.notify_all();
        return PortResult::Ok;
    }

    PortResult WaitReadable(uint32_t timeoutMs) override {
        std::unique_lock<std::mutex> lock(line_->mutex);
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        auto& me = line_->ends[side_];
        for (;;) {
            // Waiting on an end that is already closed fails at once, without error text.
            if (me.closed) return PortResult::IoError;
            auto now = Clock::now();
            if (ReadyBytes(me, now) > 0) return PortResult::Ok;
            if (me.inbound.empty() && line_->ends[1 - side_].closed) {
                detail::SetErrorText("the other end of the line is closed");
                return PortResult::IoError;
            }
            if (now >= deadline) return PortResult::TimedOut;
            auto until = deadline;
            // Wakes no later than the next paced release, since no notify marks that moment; the
            // loop checks everything again after every wakeup.
            if (!me.inbound.empty()) until = std::min(until, me.inbound.front().NextRelease());
            line_->cv.wait_until(lock, until);
        }
    }

    // A memory line never blocks a writer and has no output queue, so both waits succeed at once.
    PortResult WaitWritable(uint32_t) override { return PortResult::Ok; }
    PortResult WaitDrained(uint32_t) override { return PortResult::Ok; }

    void Shutdown() override {
        std::lock_guard<std::mutex> lock(line_->mutex);
        line_->ends[side_].closed = true;
        line_->cv.notify_all();
    }

    // The free functions below reach this end's state through these; they must hold Mutex while
    // using State.
    EndState& State() { return line_->ends[side_]; }
    std::mutex& Mutex() { return line_->mutex; }

private:
    std::shared_ptr<Line> line_;
    int side_;
    // Only stored and reported back; the pace of the bytes comes from the faults' bytesPerSecond.
    uint32_t baud_ = 9600;
};

// Null when the handle is unknown or its backend is not a MemEnd.
std::shared_ptr<MemEnd> FindEnd(PortHandle h) {
    return std::dynamic_pointer_cast<MemEnd>(detail::LookupPort(h));
}

}  // namespace

PortResult CreateMemLine(PortHandle* endA, PortHandle* endB) {
    if (endA == nullptr || endB == nullptr) return PortResult::IoError;
    // Both ends share the Line, which lives as long as either end does.
    auto line = std::make_shared<Line>();
    *endA = detail::RegisterPort(std::make_shared<MemEnd>(line, 0));
    *endB = detail::RegisterPort(std::make_shared<MemEnd>(line, 1));
    return PortResult::Ok;
}

PortResult SetLineFaults(PortHandle from, const LineFaults& faults) {
    auto end = FindEnd(from);
    if (!end) return PortResult::BadHandle;
    std::lock_guard<std::mutex> lock(end->Mutex());
    // These faults act on bytes written from this end, on their way to the other end.
    end->State().faults = faults;
    return PortResult::Ok;
}

uint64_t LineBytesWritten(PortHandle from) {
    auto end = FindEnd(from);
    if (!end) return 0;
    std::lock_guard<std::mutex> lock(end->Mutex());
    return end->State().written;
}

std::vector<uint8_t> LineCapture(PortHandle from) {
    auto end = FindEnd(from);
    if (!end) return {};
    std::lock_guard<std::mutex> lock(end->Mutex());
    return end->State().capture;
}

void ResetLineStats(PortHandle from) {
    auto end = FindEnd(from);
    if (!end) return;
    std::lock_guard<std::mutex> lock(end->Mutex());
    // Zeroing written also makes fault offsets count from 0 again for the next write.
    end->State().written = 0;
    end->State().capture.clear();
}

PortResult InjectLineError(PortHandle end, uint32_t errorBits) {
    auto e = FindEnd(end);
    if (!e) return PortResult::BadHandle;
    std::lock_guard<std::mutex> lock(e->Mutex());
    // Bits pile up until the next Status on this end reads and clears them.
    e->State().pendingErrors |= errorBits;
    return PortResult::Ok;
}

}  // namespace zq::platform
