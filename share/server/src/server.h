#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "backend.h"
#include "platform/owned.h"
#include "zqipc.h"

namespace zq::host {

// One request while it is being served: the client's objects received with
// it, the mapped block and the server's private copy of the payload.
struct Request {
    int connection = -1;
    int block = -1;
    uint8_t* view = nullptr;
    size_t viewSize = 0;
    int replyEvent = -1;
    int callbackDoneEvent = -1;
    platform::UniqueFd dataMapping;  // the client's data block of a send
    uint32_t dataHandle = 0;
    int keepAlive = -1;
    uint32_t code = 0;
    const ipc::Layout* layout = nullptr;
    uint16_t mode = 0;
    alignas(8) uint8_t payload[ipc::kMaxPayload] = {};
    void* record = nullptr;  // the native transfer record of codes 1002 to 1004 and 1082
    bool clientGone = false;
    bool callbackAbandoned = false;  // a callback went unanswered: the rest are answered "cancel"
};

// What the server keeps about one client connection (one session handle of
// a program): the opens it made and has not closed, and the camera memory
// it works on. Several programs share one camera, and the camera has one
// current memory; each program must still see the memory it chose.
struct Client {
    static constexpr int kUnknownMemory = -1;
    int32_t opens = 0;
    int memory = kUnknownMemory;
    std::string display;  // the program's display settings; empty: it has none
    // Its session was dropped by a reset (0xFEFF, 0xFF68): everything but a
    // new open is answered 0xFF4F, even once another program has opened.
    bool dropped = false;
};

// How long a client may take to answer a progress callback before the
// transfer is cancelled for it, so a stopped or frozen program cannot keep
// every other program from the camera.
inline constexpr uint32_t kCallbackAnswerLimitMs = 60'000;

// The server: one camera session shared by every client on one port, served
// one request at a time from a single thread.
class Server {
public:
    explicit Server(const Backend& backend, uint32_t callbackLimitMs = kCallbackAnswerLimitMs);
    ~Server();

    // Serves until the listening socket fails. Returns the exit code.
    int Run(int listenFd);

    int OpenCount() const { return openCount_; }

    // Serves one request message that arrived on connection with its
    // descriptors (taken over; at most platform::kIpcMaxFds, as IpcReceive
    // gives them). False when the connection is to be dropped.
    bool HandleMessage(int connection, const ipc::WireMessage& message, size_t size, int* fds, size_t fdCount);

    // The runtime folder the server serves, for status reports.
    void SetRuntimeFolder(const std::string& folder) { runtime_ = folder; }

    // The server's state as "name=value" lines: pid, runtime, camera
    // (open/closed), and while open port, speed (code), model (type byte) and
    // opens; programs (connections other than the asking one).
    std::string StatusText(int askingConnection) const;

    // Forgets a connection that has been closed or dropped. The opens it made
    // and did not close are given back; the camera is closed when none
    // remains.
    void DropClient(int connection);

private:
    bool AnswerControl(int connection, uint32_t command);
    uint32_t Dispatch(Request& r);
    uint32_t CallOperation(Request& r);
    uint32_t Open(Request& r);
    uint32_t SelectClientMemory(const Client& client);
    void NoteMemory(const Request& r, Client& client, uint32_t result);
    void ForgetSession();
    uint32_t Transfer(Request& r);
    // Hands block to the client as a mapping and frees it; 0 or 0xFF87.
    uint32_t SendBlock(Request& r, platform::MemBlock block, size_t handleOffset);
    static int ProgressCallback(int event, uint32_t value, uintptr_t context);
    int RelayCallback(Request& r, int event, uint32_t value);
    void SyncRecord(Request& r);

    const Backend& ops_;
    int32_t openCount_ = 0;
    ZmxSession sharedSession_ = nullptr;
    uint16_t sharedPort_ = 0;
    uint16_t sharedSpeed_ = 0;
    uint8_t sharedIdentity_[4] = {};
    int cameraMemory_ = Client::kUnknownMemory;  // the camera's current memory as last set or read
    std::map<int, Client> clients_;              // by connection
    Request* current_ = nullptr;
    int keepAlive_ = -1;  // armed for the length of each request
    uint32_t callbackLimitMs_;
    std::string runtime_;
    size_t connectionCount_ = 0;
    bool stopRequested_ = false;
};

}  // namespace zq::host
