#pragma once

// A scripted camera for the transfer tests: it answers the session commands
// itself and hands every other command to the test's script, which decides
// byte by byte what the camera says and sends. It speaks the line format
// through its own small frame code, written for the tests from the format
// alone, so that the link's encoder and decoder are checked against an
// independent implementation.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "camera_frame.h"
#include "platform/serial.h"

namespace zqtest {

using camframe::Bytes;
using camframe::Crc16;
using camframe::EncodeFrame;

struct LineEvent {
    enum Kind { Frame, BadFrame, Control, Timeout } kind = Timeout;
    uint8_t command = 0;
    Bytes data;
    bool last = false;
    uint8_t sequence = 0;
    uint8_t control = 0;  // ACK, NAK, EOT ...
};

struct DataOptions {
    std::set<uint32_t> corruptFrames;  // 0-based frame numbers sent damaged once
    std::set<uint32_t> ignoreAcks;     // frames whose first acknowledgement the camera "does not hear"
    uint32_t stopAfterFrames = UINT32_MAX;  // the camera falls silent after this many frames
    uint32_t blockSize = 0;            // 0: the session's
};

enum class DataOutcome { Done, Cancelled, NoAnswer };

class ScriptCamera {
public:
    struct Context;
    using Script = std::function<void(uint8_t command, const Bytes& data, Context& cam)>;

    // model: 3, 4, 5 or 7. noAck: the camera's unacknowledged-data capability.
    ScriptCamera(uint8_t model, bool noAck, Script script, uint8_t variant = 1);
    ~ScriptCamera();

    // Makes the camera's bytes leave no faster than a serial line of this
    // many bytes per second would carry them (0: as fast as possible).
    // Call before Start.
    void SetLineRate(uint32_t bytesPerSecond) { lineRate_ = bytesPerSecond; }

    // Starts the camera on a new pseudo-terminal registered as COM<n>.
    bool Start(int comNumber, std::string* error);
    void Stop();

    // What the camera saw.
    int EotCount() const { return eots_.load(); }
    std::vector<uint8_t> Commands() const;
    Bytes LastCommandData() const;

    struct Context {
        ScriptCamera* cam;
        void Reply(uint8_t command, const Bytes& reply);
        void Reply(uint8_t command, uint8_t status, uint8_t detail, const Bytes& rest = {});
        DataOutcome SendData(const Bytes& data, const DataOptions& options = {});
        // Receives a data stream from the PC; false when it was cancelled.
        bool ReceiveData(Bytes* out);
        // A progress frame; true when the PC acknowledged it, false for EOT.
        bool SendProgress(uint8_t command, uint8_t flags, uint8_t percent);
        bool longForm() const;
        bool noAck() const;
    };

private:
    void Run();
    LineEvent Next(uint32_t timeoutMs);
    bool ReadByte(uint8_t* b, uint32_t timeoutMs);
    void Write(const Bytes& b);
    void WriteControl(uint8_t code);
    // Sends one frame until the PC acknowledges it: true on ACK; false when
    // it never answers, or at an EOT when endOnEot is set.
    bool SendAcked(const Bytes& frame, bool* eot, bool endOnEot);
    void HandleSessionCommand(uint8_t command, const Bytes& data, Context& ctx);

    uint8_t model_;
    uint8_t variant_;
    bool noAck_;
    bool longForm_ = false;
    Script script_;
    zq::platform::PortHandle port_ = zq::platform::kNoPort;
    int com_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> eots_{0};
    mutable std::mutex mu_;
    std::vector<uint8_t> commands_;
    Bytes lastData_;
    uint32_t lineRate_ = 0;
    std::chrono::steady_clock::time_point lineFree_{};
    Bytes pending_;
    size_t pendingPos_ = 0;
};

}  // namespace zqtest
