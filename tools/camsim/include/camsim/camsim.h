#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/serial.h"

// The camera simulator's engine: one camera of the ZM family answering the
// PC on an open port (the master side of a pseudo-terminal in the camsim
// program, one end of an in-memory line in tests).
//
// Threading: Run blocks the calling thread until the stop flag is set.
// SetTrace must be called before Run. The counters are atomic; Files,
// FileData and ThumbnailData may be called from another thread while Run
// goes on: they wait until the command being served is done.
namespace zq::camsim {

enum class Model { ZM1, ZM2, ZM50, ZM70 };

// Model type byte the camera reports (identity byte 0).
uint8_t ModelTypeByte(Model m);
// "ZM-1" ... from a model; parse accepts "ZM-1", "zm1", "1" and so on.
const char* ModelName(Model m);
bool ParseModel(const std::string& text, Model* out);

// Statuses the simulated camera answers with (reply byte 0). The camera's
// documented statuses are kept; the others are this camera family's
// answers for requests it cannot serve.
enum Status : uint8_t {
    kOk = 0x00,
    kUnknownCommand = 0x01,   // command not known to this model
    kUnknownItem = 0x02,      // item or sub-code not known to this model
    kBadValue = 0x03,         // value out of range, malformed request
    kOutOfSequence = 0x04,    // format or erase without its preparation
    kNotNow = 0x05,           // not possible in the current state (speed too high)
    kNoSuchFile = 0x07,
    kMemoryFull = 0x09,
    kWriteProtected = 0x0F,
    kNoDate = 0x10,           // first ZM-1 variant: the file carries no date
    kTooManyFiles = 0x14,
    kExtended = 0xFF,         // details with command 0x36
};

// Extended error bytes (read with command 0x36 after a status 0xFF).
enum ExtendedError : uint8_t {
    kExtNone = 0x00,
    kExtNoCard = 0x21,
    kExtTransferFailed = 0x23,
    kExtUnsupportedKind = 0x24,
    kExtFaultInjected = 0x2F,  // default of an injected 0xFF status
};

struct CommandFault {
    uint8_t command = 0;
    uint8_t status = 0;
    uint8_t extended = kExtFaultInjected;
    uint32_t count = 0;  // 0: every time; else only the first count times
};

struct Faults {
    uint32_t noiseBytes = 0;            // noise before every frame the camera sends
    std::set<uint64_t> corruptFrames;   // frames sent by the camera (1-based) that go out damaged once
    std::set<uint64_t> dropAcks;        // acknowledgements (1-based) the camera does not send
    uint32_t enqAtIdentify = 0;         // first N identification commands answered with a bare ENQ
    uint64_t offAfterFrames = 0;        // after this many frames sent the camera is silent (0: never)
    uint32_t slowMs = 0;                // pause before every reply
    std::vector<CommandFault> commands; // a chosen status for a chosen command
};

struct CameraOptions {
    Model model = Model::ZM70;
    int variant = -1;              // identity byte 1 (ZM-1 variant, ZM-2 sub-model); -1: model default
    bool noAck = false;            // identity byte 3: unacknowledged data frames
    bool card = true;              // a card is inserted (ZM-50, ZM-70)
    bool cardWriteProtected = false;
    bool baudPacing = false;       // write no faster than the negotiated speed
    std::string filesDir;          // empty: built-in sample files
    bool persist = false;          // write changes back to filesDir
    uint32_t maxFiles = 0;         // per memory; 0: model default
    uint32_t memoryKb = 0;         // capacity of each memory; 0: model default
    uint32_t playMs = 3000;        // length of a playback
    uint32_t recordMs = 3000;      // length of a recording (ZM-70)
    bool playCancellable = true;   // ZM-2 progress frames offer cancellation
    bool playPercent = true;       // ZM-2 progress frames carry a percentage
    uint32_t ackTimeoutMs = 3000;  // wait for the PC's acknowledgement before sending again
    Faults faults;
};

// One file as the camera holds it.
struct FileInfo {
    std::string name;  // 8.3 name as the camera reports it ("ZQX00001.JPG")
    uint32_t size = 0;
    bool protect = false;
    std::string memo;
};

// Line statistics, readable while Run is running.
struct Counters {
    std::atomic<uint64_t> framesSent{0};
    std::atomic<uint64_t> framesReceived{0};
    std::atomic<uint64_t> badFramesReceived{0};
    std::atomic<uint64_t> commands{0};
    std::atomic<uint32_t> baud{2400};
};

class Camera {
public:
    // Loads the files (or makes the sample set). False and a message when
    // the options are inconsistent or the folder cannot be read.
    static std::unique_ptr<Camera> Create(const CameraOptions& options, std::string* error);
    ~Camera();

    // Readable log of every frame and control sequence in both directions.
    void SetTrace(std::function<void(const std::string& line)> trace);

    // Serves the PC on port until stop becomes true (checked at least every
    // 100 ms). The port stays the caller's.
    void Run(platform::PortHandle port, const std::atomic<bool>& stop);

    const Counters& counters() const;
    // Files of memory 0 (internal) or 1 (card), in file-number order.
    std::vector<FileInfo> Files(int memory) const;
    std::vector<uint8_t> FileData(int memory, int number) const;
    std::vector<uint8_t> ThumbnailData(int memory, int number) const;
    int MemoryCount() const;

    struct Impl;

private:
    explicit Camera(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zq::camsim
