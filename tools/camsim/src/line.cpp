/*
 * Carries the simulated camera's side of the serial link. Outgoing frames and control codes pass
 * through SendFrame, SendControl, SendAck and SendEnq into Write, which can pace bytes at the
 * negotiated speed. The send path also applies the configured faults: switching off after a number
 * of frames, noise before frames, corrupted CRCs and lost ACKs. Incoming bytes are read into rx_
 * and fed one at a time to a LineDecoder, and Next turns its events into RxEvents, first handing
 * out any controls that PollEot set aside in pending_. Once off_ is set, nothing more is sent and
 * received events are dropped.
 */
#include "line.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/clock.h"

namespace zq::camsim {
namespace {

using platform::PortResult;

constexpr uint32_t kPollMs = 50;
constexpr uint32_t kWriteTimeoutMs = 5000;

const char* ControlName(uint8_t c) {
    switch (c) {
    case kAck: return "ACK";
    case kNak: return "NAK";
    case kEot: return "EOT";
    default: return nullptr;
    }
}

// Gives up to max bytes as space-separated hex pairs, with " ..." when d is longer; buf fits one "
// XX" and its terminator.
std::string Hex(const std::vector<uint8_t>& d, size_t max) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < d.size() && i < max; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", d[i]);
        s += buf;
    }
    if (d.size() > max) s += " ...";
    return s;
}

RxEvent Event(RxEvent::Kind kind) {
    RxEvent ev;
    ev.kind = kind;
    return ev;
}

}  // namespace

// Used in traces; shows at most 24 data bytes.
std::string DescribeFrame(const Frame& f) {
    char head[96];
    std::snprintf(head, sizeof head, "frame %s cmd %02X seq %u %s len %zu", f.longForm ? "long" : "short",
                  f.command, f.sequence, f.isLast ? "ETX" : "ETB", f.data.size());
    std::string s = head;
    if (!f.data.empty()) s += ": " + Hex(f.data, 24);
    return s;
}

CameraLine::CameraLine(platform::PortHandle port, const std::atomic<bool>& stop, Faults& faults,
                       Counters& counters, bool pacing, std::function<void(const std::string&)> trace)
    : port_(port), stop_(stop), faults_(faults), counters_(counters), pacing_(pacing), trace_(std::move(trace)),
      decoder_(65535) {}

void CameraLine::Trace(const std::string& s) {
    if (trace_) trace_(s);
}

void CameraLine::Write(const std::vector<uint8_t>& bytes, bool followsOn) {
    if (off_) return;
    // With pacing on, bytes leave in slices of about 10 ms at the negotiated
    // speed (ten bits per byte on an 8N1 line). Every slice's due time counts
    // from when the line last became free, not from the slice's own start, so
    // the time spent writing and waking up never adds up across a file.
    const uint32_t baud = counters_.baud ? counters_.baud.load() : 2400;
    // A slice of baud/1000 bytes lasts about 10 ms, so at 9600 baud it is 9 bytes. A counted baud
    // of 0 is taken as 2400, and without pacing the whole buffer is one slice.
    const size_t slice = pacing_ ? std::max<size_t>(1, baud / 1000) : bytes.size();
    size_t done = 0;
    const uint32_t start = platform::TickCount();
    const auto now = std::chrono::steady_clock::now();
    // A stall of the simulator's host longer than this is not made up for by
    // a burst: the line is taken to have been idle.
    constexpr auto kMaxCatchUp = std::chrono::milliseconds(500);
    // keepSchedule resumes from lineFreeAt_ even when that time has passed, but only for a
    // followsOn write within 500 ms of it. Otherwise pacing restarts at now, or later if the line
    // is still busy.
    const bool keepSchedule = followsOn && now - lineFreeAt_ < kMaxCatchUp;
    const auto base = pacing_ ? (keepSchedule ? lineFreeAt_ : std::max(now, lineFreeAt_)) : now;
    while (done < bytes.size() && !stop_) {
        const size_t want = std::min(slice, bytes.size() - done);
        size_t put = 0;
        size_t sliceDone = 0;
        while (sliceDone < want) {
            // Partial writes are retried after waiting for the port. A port error, stop, or 5 s
            // since this Write began abandons the rest without reporting it.
            PortResult r = platform::WritePort(port_, bytes.data() + done + sliceDone, want - sliceDone, &put);
            if (r != PortResult::Ok) return;
            sliceDone += put;
            if (sliceDone < want) {
                if (platform::TickExpired(start, kWriteTimeoutMs) || stop_) return;
                platform::WaitWritable(port_, kPollMs);
            }
        }
        done += want;
        if (pacing_) {
            // Due time for the bytes sent so far is done*10,000,000/baud microseconds after base,
            // so 96 bytes at 9600 baud are due 100 ms in.
            lineFreeAt_ = base + std::chrono::microseconds(uint64_t(done) * 10'000'000ull / baud);
            std::this_thread::sleep_until(lineFreeAt_);
        }
    }
}

void CameraLine::SendFrame(const Frame& f, bool followsOn) {
    if (off_) return;
    const uint64_t number = ++framesSent_;
    // Frames are counted before the check: with offAfterFrames 3, frames 1-3 go out and the fourth
    // switches the camera off instead.
    if (faults_.offAfterFrames && number > faults_.offAfterFrames) {
        Trace("CAM    switched off: nothing more is sent");
        off_ = true;
        return;
    }
    std::vector<uint8_t> bytes;
    if (faults_.noiseBytes) {
        // Noise never holds a DLE, so it cannot be mistaken for a frame start.
        uint32_t x = static_cast<uint32_t>(number * 2654435761u);
        for (uint32_t i = 0; i < faults_.noiseBytes; ++i) {
            x = x * 1103515245u + 12345u;
            uint8_t b = static_cast<uint8_t>(x >> 16);
            if (b == kDle || b == kEnq) b = 0x55;
            bytes.push_back(b);
        }
    }
    const auto frame = EncodeFrame(f, TotalRule::LineBytes);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    // Each listed frame number is corrupted once and then removed from the set. Counting back four
    // bytes from the end lands on a CRC byte in both short and long frames.
    const bool corrupt = faults_.corruptFrames.erase(number) > 0;
    if (corrupt) bytes[bytes.size() - 4] ^= 0x5A;  // the CRC's low byte
    ++counters_.framesSent;
    Trace(std::string("CAM->PC ") + DescribeFrame(f) + (corrupt ? " [corrupted]" : ""));
    Write(bytes, followsOn);
}

void CameraLine::SendControl(uint8_t code) {
    if (off_) return;
    const char* name = ControlName(code);
    Trace(std::string("CAM->PC ") + (name ? name : "DLE ?"));
    Write(EncodeControl(code));
}

void CameraLine::SendAck() {
    if (off_) return;
    const uint64_t number = ++acksSent_;
    // ACKs have their own count; each listed ACK is traced as lost and not written, once.
    if (faults_.dropAcks.erase(number) > 0) {
        Trace("CAM->PC ACK [lost]");
        return;
    }
    SendControl(kAck);
}

void CameraLine::SendEnq() {
    if (off_) return;
    Trace("CAM->PC ENQ");
    // ENQ goes out bare, without a DLE, which is how the decoder's hunt state recognises it.
    Write({kEnq});
}

bool CameraLine::ReadSome(uint32_t waitMs) {
    PortResult r = platform::WaitReadable(port_, waitMs);
    if (r != PortResult::Ok) {
        // A port error still waits up to 50 ms, so a caller looping on ReadSome does not spin.
        if (r == PortResult::IoError) platform::SleepMs(std::min<uint32_t>(waitMs, kPollMs));
        return false;
    }
    uint8_t buf[4096];
    size_t got = 0;
    // Each call appends up to 4096 bytes to rx_; a timeout or an empty read returns false.
    if (platform::ReadPort(port_, buf, sizeof buf, &got) != PortResult::Ok || got == 0) return false;
    rx_.insert(rx_.end(), buf, buf + got);
    return true;
}

RxEvent CameraLine::Next(uint32_t timeoutMs) {
    // Controls that PollEot set aside are returned before anything new is decoded.
    if (!pending_.empty()) {
        RxEvent ev = pending_.front();
        pending_.pop_front();
        return ev;
    }
    const uint32_t start = platform::TickCount();
    for (;;) {
        while (!rx_.empty()) {
            const uint8_t b = rx_.front();
            rx_.pop_front();
            RxEvent ev;
            switch (decoder_.Feed(b)) {
            case LineDecoder::Event::None:
                continue;
            case LineDecoder::Event::Frame:
                ev.kind = RxEvent::Frame;
                ev.frame = decoder_.frame();
                ++counters_.framesReceived;
                Trace("PC->CAM " + DescribeFrame(ev.frame));
                break;
            case LineDecoder::Event::BadFrame:
                ev.kind = RxEvent::BadFrame;
                ++counters_.badFramesReceived;
                Trace("PC->CAM bad frame");
                break;
            case LineDecoder::Event::Control: {
                ev.kind = RxEvent::Control;
                ev.control = decoder_.control();
                const char* name = ControlName(ev.control);
                char other[16];
                std::snprintf(other, sizeof other, "DLE %02X", ev.control);
                Trace(std::string("PC->CAM ") + (name ? name : other));
                break;
            }
            case LineDecoder::Event::Enq:
                ev.kind = RxEvent::Enq;
                Trace("PC->CAM ENQ");
                break;
            }
            if (off_) continue;  // a switched-off camera hears nothing
            return ev;
        }
        if (stop_) return Event(RxEvent::Stopped);
        uint32_t wait = kPollMs;
        // A timeout of 0 waits until stop_; otherwise each read waits at most 50 ms, or the time
        // left plus one.
        if (timeoutMs) {
            if (platform::TickExpired(start, timeoutMs)) return Event(RxEvent::Timeout);
            wait = std::min(wait, platform::TicksLeft(start, timeoutMs) + 1);
        }
        ReadSome(wait);
    }
}

// Throws away queued events, buffered bytes and any partial frame, repeating until nothing arrives
// for quietMs or stop_ is set.
void CameraLine::DrainQuiet(uint32_t quietMs) {
    pending_.clear();
    for (;;) {
        rx_.clear();
        decoder_.Reset();
        if (stop_ || !ReadSome(quietMs)) return;
    }
}

bool CameraLine::PollEot() {
    ReadSome(0);
    // The loop stops as soon as decoder_.inFrame() is true, leaving the rest of rx_ for Next to
    // decode. EOT returns true at once, other control codes are queued for Next, and ENQs read
    // here are not kept.
    while (!rx_.empty() && !decoder_.inFrame()) {
        const uint8_t b = rx_.front();
        rx_.pop_front();
        const auto e = decoder_.Feed(b);
        if (e == LineDecoder::Event::Control) {
            Trace(std::string("PC->CAM ") + (ControlName(decoder_.control()) ? ControlName(decoder_.control()) : "DLE ?"));
            if (decoder_.control() == kEot) return true;
            // A fast PC may acknowledge the whole stream before the camera
            // looks after its last frame: keep that for the wait that follows.
            RxEvent ev;
            ev.kind = RxEvent::Control;
            ev.control = decoder_.control();
            pending_.push_back(ev);
        }
    }
    return false;
}

}  // namespace zq::camsim
