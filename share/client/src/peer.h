#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "zmx.h"
#include "zqipc.h"

namespace zq::share {

// What the client keeps about the server for one session handle; the handle
// is the record's address.
struct IpcPeer {
    char Magic[4] = {'K', 'S', 'M', '\0'};
    int PeerConnection = -1;  // the session's connection to the server
    int PeerProcessId = 0;
    int OwnProcessId = 0;
    int Mapping = -1;  // the request block of the call in progress
    uint8_t* View = nullptr;
    size_t ViewSize = 0;
    int ReplyEvent = -1;
    int CallbackDoneEvent = -1;
    std::atomic<bool> Busy{false};
    // The last request block, kept for the next call of the same size: the
    // server maps whatever block a request brings, and making one costs more
    // than the rest of a small request.
    int SpareMapping = -1;
    uint8_t* SpareView = nullptr;
    size_t SpareSize = 0;
    std::vector<std::pair<uint32_t, int>> Returned;  // blocks the server handed back in this call
};

// Finds or starts the server and makes a new peer for it; null on failure.
IpcPeer* Rendezvous();
// Closes everything the peer holds, clears its magic and frees it.
void DiscardPeer(IpcPeer* peer);

// Callback frame of a mode-1 call: fn runs on every status-3 wake-up with the
// callback's event and value and answers for the caller.
struct Frame {
    int (*fn)(Frame* frame, int event, uint32_t value) = nullptr;
    const uint8_t* payload = nullptr;
    void* record = nullptr;
    const ZmxProgress* progress = nullptr;
};

}  // namespace zq::share

namespace zq::share {

// One request on one session handle: the block, its sending and the waiting,
// and what the server handed back. Releases everything when it goes.
class Call {
public:
    Call() = default;
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    ~Call() { Release(); }

    // Checks the handle and creates the request block for code in progress
    // mode; 0, 0xFF4F (null handle) or 0xFF87.
    uint32_t Begin(ZmxSession handle, uint32_t code, uint16_t mode = 0);
    uint8_t* Payload() { return peer_->View + ipc::kHeaderSize; }
    const ipc::Layout& Layout() const { return *layout_; }

    // A descriptor that goes with the request under its own handle value (the
    // data mapping of a send); the call closes it.
    void Attach(int fd) { attached_ = fd; }

    // Sends the request and waits for its answer, running frame on every
    // callback the server relays. Returns the result.
    uint32_t Send(Frame* frame = nullptr);

    // Takes over the block whose handle value is in the payload cell at
    // offset into a new memory block (null for handle 0).
    bool TakeBlock(size_t offset, ZqMem* block, uint32_t* size);

    void Release();

private:
    void CollectBlocks();

    IpcPeer* peer_ = nullptr;
    const ipc::Layout* layout_ = nullptr;
    uint32_t code_ = 0;
    int attached_ = -1;
};

}  // namespace zq::share
