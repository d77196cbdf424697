#pragma once

// A camera played by a test: a thread on the far end of a pseudo-terminal
// registered as a COM port. It speaks the frame format with its own small
// encoder and decoder (independent of the link's), acknowledges every frame
// from the PC, records each command message exactly as it arrived and
// answers from a table of replies that the test fills.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "camera_frame.h"
#include "platform/serial.h"

namespace camtest {

using camframe::Bytes;
using camframe::Crc16;
using camframe::EncodeFrame;

struct Message {
    uint8_t command = 0;
    Bytes data;
    bool operator==(const Message&) const = default;
};

enum class Behaviour {
    Answer,   // acknowledge and reply from the table
    Silent,   // neither acknowledge nor reply (switched off)
    Garbage,  // answer every frame with line noise
    Enq,      // answer every frame with a bare ENQ
};

class ScriptedCamera {
public:
    // Starts a camera of this model type on a new pty registered as COM comNumber.
    ScriptedCamera(int comNumber, uint8_t model, uint8_t variant = 1, uint8_t noAck = 0);
    ~ScriptedCamera();

    // Reply to a command message whose bytes (command, then data) start with
    // `prefix`; the longest matching prefix wins. Replies given here replace
    // the defaults of a working camera (identification, speed, close,
    // current memory 0, state 0). A reply's second byte must not have bit 2
    // (0x04) set: the PC takes such a first frame for a progress frame.
    void Reply(const Bytes& prefix, const Bytes& reply);
    // No reply at all (the frame is acknowledged, the camera stays quiet).
    void NoReply(const Bytes& prefix);
    void SetBehaviour(Behaviour b) { behaviour_ = b; }
    // Answers the next n frames from the PC with NAK (as after line noise).
    void NakNext(int n) { nakNext_ = n; }

    // Command messages received so far, in order.
    std::vector<Message> Received();
    void ClearReceived();
    // How many command messages with this command byte arrived.
    size_t CountOf(uint8_t command);

    int ComNumber() const { return com_; }

private:
    void Run();
    bool ReadByte(uint8_t* b, uint32_t timeoutMs);
    bool ReadFrame(bool longForm, uint8_t* command, Bytes* data, bool* isLast, uint8_t* seq, bool* crcOk);
    void Write(const Bytes& bytes);
    void SendMessage(uint8_t command, const Bytes& reply, bool longForm);
    std::optional<Bytes> Lookup(const Message& m);

    int com_;
    zq::platform::PortHandle master_ = zq::platform::kNoPort;
    std::mutex mu_;
    std::map<Bytes, std::optional<Bytes>> table_;
    std::vector<Message> received_;
    std::atomic<Behaviour> behaviour_{Behaviour::Answer};
    std::atomic<bool> stop_{false};
    std::atomic<int> nakNext_{0};
    std::thread thread_;
    Bytes pending_;
};

// Per-process test environment: a private runtime folder (port directory)
// and short fixed pauses.
void PrepareTestEnvironment();

}  // namespace camtest
