/*
 * Finds or starts the session server and sets up a session with it, then carries each request
 * through a shared request block. Rendezvous connects to the server's socket, starting the server
 * when nothing answers, and accepts it only when it runs under the same user. Call::Begin takes
 * the session for one request and sizes its block, Send passes the block with its descriptors and
 * waits for the reply while serving callbacks, and TakeBlock hands out the memory blocks gathered
 * after the reply. Call::Release ends every request and keeps the block as a spare that a later
 * request of the same size reuses. DiscardPeer frees everything a session holds.
 */
#include <unistd.h>

#include <cstring>
#include <string>

#include "peer.h"
#include "platform/clock.h"
#include "platform/ipc.h"
#include "platform/library.h"
#include "platform/runtime.h"

namespace zq::share {

using namespace zq::ipc;
namespace pf = zq::platform;

namespace {

// Together with kStartLimitMs this allows up to 1000 connection attempts, 10 ms apart, while a
// started server gets ready.
constexpr uint32_t kStartPollMs = 10;

// Prefers an executable kServerProgram in the folder of the module that holds Rendezvous and
// otherwise searches PATH; an empty result means no server can be started.
std::string ServerProgram() {
    std::string here = pf::ModuleFolder(reinterpret_cast<const void*>(&Rendezvous));
    std::string beside = here + "/" + kServerProgram;
    // The emptiness check keeps an unknown module folder from turning into a lookup of "/zmxhost"
    // at the file system root.
    if (!here.empty() && access(beside.c_str(), X_OK) == 0) return beside;
    return pf::IpcFindInPath(kServerProgram);
}

// Starts the server and connects once it is ready, which is when its socket
// in the private runtime folder answers. Two clients starting a server at the
// same moment both end up connected to the one that won the server's lock.
int StartServer(const std::string& path) {
    std::string program = ServerProgram();
    int pid = -1;
    if (program.empty() || !pf::IpcSpawn(program, {}, &pid)) return -1;
    for (uint32_t waited = 0; waited < kStartLimitMs; waited += kStartPollMs) {
        int fd = pf::IpcConnect(path);
        if (fd >= 0) return fd;
        // A server that ended has either failed or stepped aside for one
        // that already answers; one more look tells which.
        if (pf::IpcChildEnded(pid, nullptr)) return pf::IpcConnect(path);
        pf::SleepMs(kStartPollMs);
    }
    return -1;
}

}  // namespace

// Returns null when the socket path is unknown, no server can be reached or started, the peer runs
// as another user, or an event cannot be made; the caller owns the peer and frees it with
// DiscardPeer.
IpcPeer* Rendezvous() {
    std::string path;
    if (!ServerSocketPath(&path, nullptr)) return nullptr;
    int fd = pf::IpcConnect(path);
    if (fd < 0) fd = StartServer(path);
    if (fd < 0) return nullptr;
    int pid = 0;
    uint32_t uid = 0;
    // A socket that some other user's process answers is closed and refused, so requests only go
    // to a server of the same user.
    if (!pf::IpcPeerCredentials(fd, &pid, &uid) || uid != pf::IpcOwnUid()) {
        pf::IpcClose(fd);
        return nullptr;
    }
    auto* peer = new IpcPeer;
    peer->PeerConnection = fd;
    peer->PeerProcessId = pid;
    peer->OwnProcessId = pf::IpcOwnPid();
    peer->ReplyEvent = pf::IpcEventCreate();
    peer->CallbackDoneEvent = pf::IpcEventCreate();
    if (peer->ReplyEvent < 0 || peer->CallbackDoneEvent < 0) {
        DiscardPeer(peer);
        return nullptr;
    }
    // Progress windows of this program's requests belong on its display.
    // Without the message the server treats the program as one without a
    // display, which is also what a failure to send it amounts to.
    std::string display = DisplayText();
    int mapping = display.empty() ? -1 : DisplayToMapping(display);
    if (mapping >= 0) {
        // The mapping travels once as the message handle and once as the only attached value, both
        // holding this process's descriptor number.
        WireMessage m{kDisplayMessage, uint32_t(mapping), 1, {uint32_t(mapping)}};
        pf::IpcSend(fd, &m, sizeof m, &mapping, 1);
        pf::IpcClose(mapping);
    }
    return peer;
}

// Null is ignored, and every descriptor, mapping, spare and returned block the peer holds is
// closed before the peer is deleted.
void DiscardPeer(IpcPeer* peer) {
    if (peer == nullptr) return;
    pf::IpcClose(peer->PeerConnection);
    pf::IpcSharedUnmap(peer->View, peer->ViewSize);
    pf::IpcClose(peer->Mapping);
    pf::IpcClose(peer->ReplyEvent);
    pf::IpcClose(peer->CallbackDoneEvent);
    for (auto& [value, fd] : peer->Returned) pf::IpcClose(fd);
    pf::IpcSharedUnmap(peer->SpareView, peer->SpareSize);
    pf::IpcClose(peer->SpareMapping);
    // Clears the marker that Call::Begin compares with "KSM", so the freed peer no longer matches
    // it.
    std::memset(peer->Magic, 0, sizeof peer->Magic);
    delete peer;
}

// Only one request per session runs at a time: Busy is set here and cleared in Release, so a
// second Begin on a busy session fails. On success the block holds its total size, for example 40
// + 48 = 88 bytes for a LAYOUT_A code in progress mode 1.
uint32_t Call::Begin(ZmxSession handle, uint32_t code, uint16_t mode) {
    if (handle == nullptr) return kResultNoSession;
    auto* peer = static_cast<IpcPeer*>(handle);
    if (std::memcmp(peer->Magic, "KSM", 4) != 0) return kResultBlockFailed;
    if (peer->Busy.exchange(true)) return kResultBlockFailed;
    peer_ = peer;
    layout_ = FindLayout(code);
    code_ = code;
    size_t size = kHeaderSize + (layout_ ? PayloadSize(*layout_, mode) : 0);
    // A spare from the last request is reused only when its size matches exactly; it is then
    // zeroed, while a new mapping needs no zeroing.
    if (peer->SpareMapping >= 0 && peer->SpareSize == size) {
        std::swap(peer->Mapping, peer->SpareMapping);
        std::swap(peer->View, peer->SpareView);
        peer->ViewSize = size;
        std::memset(peer->View, 0, size);
    } else {
        peer->Mapping = pf::IpcSharedCreate(size);
        peer->View = peer->Mapping >= 0 ? static_cast<uint8_t*>(pf::IpcSharedMap(peer->Mapping, size, true)) : nullptr;
        peer->ViewSize = size;
    }
    // Release also clears Busy and closes a mapping whose view could not be made.
    if (peer->View == nullptr) {
        Release();
        return kResultBlockFailed;
    }
    StoreCell(peer->View, kTotalSize, uint32_t(size));
    return 0;
}

// Needs a successful Begin first. The reply and callback-done events are reset before the message
// goes out, so a signal left over from an earlier request cannot pass for this one's reply.
uint32_t Call::Send(Frame* frame) {
    IpcPeer& p = *peer_;
    uint8_t* v = p.View;
    StoreCell(v, kClientProcessId, uint32_t(p.OwnProcessId));
    StoreCell(v, kReplyEvent, uint32_t(p.ReplyEvent));
    StoreCell(v, kRequestCode, code_);
    // Clears the result and every callback cell, offsets 20 to 36, before the status becomes
    // pending.
    for (size_t offset = kResult; offset < kHeaderSize; offset += 4) StoreCell(v, offset, 0);
    StoreCell(v, kStatus, kStatusPending);
    if (frame != nullptr) StoreCell(v, kCallbackDoneEvent, uint32_t(p.CallbackDoneEvent));

    WireMessage m{};
    int fds[kMaxMessageHandles];
    auto attach = [&](int fd) {
        m.values[m.count] = uint32_t(fd);
        fds[m.count++] = fd;
    };
    m.kind = frame != nullptr ? kCallbackMessage : kPlainMessage;
    m.handle = uint32_t(p.Mapping);
    attach(p.Mapping);
    attach(p.ReplyEvent);
    if (frame != nullptr) attach(p.CallbackDoneEvent);
    // With the block, reply event, callback-done event and a data mapping, the attachments reach
    // kMaxMessageHandles, 4.
    if (attached_ >= 0) attach(attached_);
    pf::IpcEventReset(p.ReplyEvent);
    if (frame != nullptr) pf::IpcEventReset(p.CallbackDoneEvent);
    if (!pf::IpcSend(p.PeerConnection, &m, sizeof m, fds, m.count)) return kResultNoServer;
    // Once sent, the local descriptor of the data mapping is closed; after a failed send it stays
    // in attached_ until Release closes it.
    pf::IpcClose(attached_);
    attached_ = -1;

    for (;;) {
        pf::IpcWaitItem items[2];
        items[0].fd = p.ReplyEvent;
        items[0].readable = true;
        items[1].fd = p.PeerConnection;
        items[1].hangup = true;
        // A wait that fails or passes kWaitLimitMs with nothing ready ends the request as
        // kResultNoServer.
        if (pf::IpcWait(items, 2, kWaitLimitMs) <= 0) return kResultNoServer;
        if (items[0].ready) pf::IpcEventReset(p.ReplyEvent);
        uint32_t status = LoadCell(v, kStatus);
        if (status == kStatusDone) {
            // Only codes whose layout has a Handle cell have blocks to collect; they are read off
            // the connection before the result is returned.
            if (layout_ != nullptr && FindField(*layout_, Cell::Handle) >= 0) CollectBlocks();
            return LoadCell(v, kResult);
        }
        // A server that is gone answers nothing more; waiting for it would
        // only run into the 24-hour limit.
        if (items[1].closed) return kResultNoServer;
        // The server's question is in the callback cells; the frame's answer goes back in
        // kCallbackResult and the callback-done event tells the server it is there.
        if (items[0].ready && status == kStatusCallback && frame != nullptr) {
            int answer = frame->fn(frame, int(LoadCell(v, kCallbackEvent)), LoadCell(v, kCallbackValue));
            StoreCell(v, kCallbackResult, uint32_t(answer));
            pf::IpcEventSet(p.CallbackDoneEvent);
        }
    }
}

// Reads messages until IpcReceive reports anything but a message. Only a block message of the full
// size, with one descriptor and a nonzero handle, is kept, keyed by the server's handle value; the
// descriptors of any other message are closed.
void Call::CollectBlocks() {
    for (;;) {
        WireMessage m{};
        size_t size = 0;
        int fds[pf::kIpcMaxFds];
        size_t count = 0;
        auto got = pf::IpcReceive(peer_->PeerConnection, &m, sizeof m, &size, fds, pf::kIpcMaxFds, &count);
        if (got != pf::IpcReceiveResult::Message) return;
        if (size == sizeof m && m.kind == kBlockMessage && count == 1 && m.handle != 0) {
            peer_->Returned.emplace_back(m.handle, fds[0]);
        } else {
            for (size_t i = 0; i < count; ++i) pf::IpcClose(fds[i]);
        }
    }
}

// Handle 0 means an empty block and succeeds with null and 0. Otherwise the matching returned
// mapping is removed from the list and read into a new block, which also closes its descriptor; a
// handle with no returned mapping gives false.
bool Call::TakeBlock(size_t offset, ZqMem* block, uint32_t* size) {
    *block = nullptr;
    *size = 0;
    uint32_t handle = GetDword(Payload(), offset);
    if (handle == 0) return true;
    auto& returned = peer_->Returned;
    for (auto it = returned.begin(); it != returned.end(); ++it) {
        if (it->first == handle) {
            int fd = it->second;
            returned.erase(it);
            return MappingToBlock(fd, block, size);
        }
    }
    return false;
}

// Ends a request whether or not Begin got as far as a view. A mapped block becomes the spare in
// place of the old one, and returned blocks nobody took are closed.
void Call::Release() {
    pf::IpcClose(attached_);
    attached_ = -1;
    if (peer_ == nullptr) return;
    if (peer_->View != nullptr) {
        pf::IpcSharedUnmap(peer_->SpareView, peer_->SpareSize);
        pf::IpcClose(peer_->SpareMapping);
        peer_->SpareMapping = peer_->Mapping;
        peer_->SpareView = peer_->View;
        peer_->SpareSize = peer_->ViewSize;
    } else {
        pf::IpcClose(peer_->Mapping);
    }
    peer_->View = nullptr;
    peer_->ViewSize = 0;
    peer_->Mapping = -1;
    for (auto& [value, fd] : peer_->Returned) pf::IpcClose(fd);
    peer_->Returned.clear();
    // Busy is cleared last, after the peer no longer refers to this request's block or blocks.
    peer_->Busy.store(false);
    peer_ = nullptr;
}

}  // namespace zq::share
