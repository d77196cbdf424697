#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "camsim/camsim.h"
#include "camsim/frame.h"
#include "platform/serial.h"

namespace zq::camsim {

// What the camera hears on the line.
struct RxEvent {
    enum Kind { Frame, BadFrame, Control, Enq, Timeout, Stopped } kind = Timeout;
    camsim::Frame frame;
    uint8_t control = 0;
};

// The camera's end of the line: frames and control sequences out (with the
// injected faults, the speed pacing and the trace), events in.
class CameraLine {
public:
    CameraLine(platform::PortHandle port, const std::atomic<bool>& stop, Faults& faults, Counters& counters,
               bool pacing, std::function<void(const std::string&)> trace);

    // followsOn: the frame goes out right behind the camera's previous one,
    // with no wait for the PC in between (the frames of an unacknowledged
    // stream). A camera's UART then sends them back to back, so with pacing
    // the frame keeps the previous one's schedule even when the simulator
    // itself was held up between the two.
    void SendFrame(const Frame& f, bool followsOn = false);
    void SendControl(uint8_t code);   // ACK, NAK, EOT
    void SendAck();                   // an ACK that the lost-acknowledgement fault may swallow
    void SendEnq();

    // Next event within timeoutMs (0: wait until something arrives or stop).
    RxEvent Next(uint32_t timeoutMs);
    // Takes back an event so that the next Next returns it.
    void PushBack(const RxEvent& ev) { pending_.push_back(ev); }
    // Discards input until the line has been quiet for quietMs.
    void DrainQuiet(uint32_t quietMs);
    // True when an EOT (or any control) is waiting without blocking; used
    // between frames of an unacknowledged stream.
    bool PollEot();

    bool switchedOff() const { return off_; }
    void SetBaud(uint32_t baud) { counters_.baud = baud; }
    uint32_t baud() const { return counters_.baud; }
    bool stopping() const { return stop_.load(); }

private:
    void Write(const std::vector<uint8_t>& bytes, bool followsOn = false);
    void Trace(const std::string& s);
    bool ReadSome(uint32_t waitMs);

    platform::PortHandle port_;
    const std::atomic<bool>& stop_;
    Faults& faults_;
    Counters& counters_;
    bool pacing_;
    std::chrono::steady_clock::time_point lineFreeAt_{};
    std::function<void(const std::string&)> trace_;
    LineDecoder decoder_;
    std::deque<uint8_t> rx_;
    std::deque<RxEvent> pending_;
    uint64_t framesSent_ = 0;
    uint64_t acksSent_ = 0;
    bool off_ = false;
};

std::string DescribeFrame(const Frame& f);

}  // namespace zq::camsim
