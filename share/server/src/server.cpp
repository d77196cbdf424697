/*
 * Runs the camera server. Run polls the listening socket and the client connections, accepts only
 * peers with the server's own user id, and passes each message to HandleMessage. HandleMessage
 * checks a request's shared block and its descriptors, then Dispatch routes the request to open,
 * close or CallOperation, all acting on one session shared by every client. Opens are counted for
 * the whole server and for each client, and the port closes when the count reaches zero, when a
 * departing client held the last opens, or when a result forces a reset. During a transfer
 * current_ points at the running request, so ProgressCallback can relay progress through the block
 * and its events.
 */
#include "server.h"

#include <array>
#include <cstring>

#include "platform/clock.h"
#include "platform/ipc.h"
#include "platform/owned.h"

namespace zq::host {

using namespace zq::ipc;
namespace pf = zq::platform;

namespace {

// Stands for the server's own window where the command module wants an owner
// for its progress window: never followed, only compared.
const char kOwnWindow = 0;
// Each call returns the same address, so comparisons against it always match.
void* OwnWindow() { return const_cast<char*>(&kOwnWindow); }

// Only the low 16 bits decide success or a reset. For example, 0x00010000 gives 0 and counts as
// success.
uint16_t Code16(uint32_t result) { return uint16_t(result & 0xFFFF); }

// The server's mapping of a request block, unmapped when the request ends.
class SharedView {
public:
    // The descriptor is not owned here. Only the mapping is undone, so view_ must not be used
    // after HandleMessage returns.
    SharedView(void* view, size_t size) : view_(static_cast<uint8_t*>(view)), size_(size) {}
    ~SharedView() { pf::IpcSharedUnmap(view_, size_); }
    SharedView(const SharedView&) = delete;
    SharedView& operator=(const SharedView&) = delete;
    uint8_t* bytes() const { return view_; }

private:
    uint8_t* view_;
    size_t size_;
};

// A result whose low half is either code makes Dispatch close and forget the shared session for
// every client.
bool ForcesReset(uint32_t result) { return Code16(result) == 0xFEFF || Code16(result) == 0xFF68; }

using GetWordProc = uint32_t (*)(ZmxSession, uint16_t*);
using SetWordProc = uint32_t (*)(ZmxSession, uint16_t);
using GetDwordProc = uint32_t (*)(ZmxSession, uint32_t*);

}  // namespace

// The keep-alive timer starts disarmed. If its descriptor is negative, every well-formed request
// is answered with kResultNoServer.
Server::Server(const Backend& backend, uint32_t callbackLimitMs)
    : ops_(backend), keepAlive_(pf::IpcTimerCreate(0)), callbackLimitMs_(callbackLimitMs) {}

Server::~Server() { pf::IpcClose(keepAlive_); }

// A false return makes Run drop the connection. True means the message was answered and the client
// is still there.
bool Server::HandleMessage(int connection, const WireMessage& message, size_t size, int* fds, size_t fdCount) {
    // Whatever came with the message is closed when the message has been
    // handled, on every path, unless a step takes it over.
    std::array<pf::UniqueFd, pf::kIpcMaxFds> owned;
    // Every received descriptor is wrapped first, so early returns close them. fds[] keeps raw
    // numbers that stay valid until owned is destroyed at return.
    for (size_t i = 0; i < fdCount; ++i) owned[i].reset(fds[i]);
    if (size == sizeof message && message.kind == kControlMessage) return AnswerControl(connection, message.handle);
    if (size == sizeof message && message.kind == kDisplayMessage) {
        // Exactly one descriptor must come, named by both handle and values[0]. Its ownership
        // passes to MappingToDisplay, with this client's display as the destination.
        if (fdCount != 1 || message.count != 1 || message.handle != message.values[0]) return false;
        return MappingToDisplay(owned[0].release(), &clients_[connection].display);
    }
    // A camera request carries between 1 and kMaxMessageHandles descriptors, and count must match
    // what arrived, so values[i] names fds[i].
    if (size != sizeof message || (message.kind != kPlainMessage && message.kind != kCallbackMessage) ||
        fdCount == 0 || message.count != fdCount || fdCount > kMaxMessageHandles) {
        return false;
    }
    // A repeated handle value refuses the message. For example, values {5, 5} fail, so each value
    // that lookup finds names one descriptor.
    for (size_t i = 0; i < fdCount; ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (message.values[i] == 0 || message.values[i] == message.values[j]) return false;
        }
    }
    // Index of the descriptor that the sender knows by handle value; -1 when the
    // message did not carry it.
    auto lookup = [&](uint32_t value) -> int {
        // A zero value never matches, so a cell left unset in the block yields -1.
        for (size_t i = 0; value != 0 && i < fdCount; ++i) {
            if (message.values[i] == value) return int(i);
        }
        return -1;
    };

    Request r;
    r.connection = connection;
    r.keepAlive = keepAlive_;
    // The message's handle names the request block. Its size must hold the header and at most
    // kMaxPayload more bytes, which bounds the payload that Dispatch copies.
    int blockIndex = lookup(message.handle);
    size_t blockSize = 0;
    if (blockIndex < 0 || !pf::IpcSharedCheck(fds[blockIndex], &blockSize) || blockSize < kHeaderSize ||
        blockSize > kHeaderSize + kMaxPayload) {
        return false;
    }
    r.block = fds[blockIndex];
    // The block is mapped writable because the result, status, callback cells and block handles
    // are written back into it.
    SharedView view(pf::IpcSharedMap(r.block, blockSize, true), blockSize);
    r.view = view.bytes();
    r.viewSize = blockSize;
    // The reply event's handle value is read from the block and must be one of this message's
    // descriptors. A failed mapping gives -1 here.
    int replyIndex = r.view ? lookup(LoadCell(r.view, kReplyEvent)) : -1;
    if (replyIndex < 0 || !pf::IpcIsEvent(fds[replyIndex])) {
        // Nobody could be told the answer: the request is dropped, and with it
        // the connection, so the client learns at once that it is refused.
        return false;
    }
    r.replyEvent = fds[replyIndex];

    // A size cell that disagrees with the real block size, or a status other than pending, still
    // gets an answer, but that answer is kResultBlockFailed.
    bool malformed = LoadCell(r.view, kTotalSize) != blockSize || LoadCell(r.view, kStatus) != kStatusPending;
    uint32_t callbackDone = LoadCell(r.view, kCallbackDoneEvent);
    // The callback-done event is optional. Naming one that was not sent, or that is not an event,
    // marks the request malformed.
    if (callbackDone != 0) {
        int index = lookup(callbackDone);
        if (index < 0 || !pf::IpcIsEvent(fds[index])) {
            malformed = true;
        } else {
            r.callbackDoneEvent = fds[index];
        }
    }
    r.code = LoadCell(r.view, kRequestCode);
    // A code with no layout is still dispatched. Open and close work without one, and any other
    // code ends without a camera call.
    r.layout = FindLayout(r.code);
    size_t payloadSize = blockSize - kHeaderSize;
    if (r.layout != nullptr) {
        // The payload's mode selects the layout's expected size. A payload of any other length is
        // malformed.
        r.mode = PayloadMode(*r.layout, r.view + kHeaderSize, payloadSize);
        malformed = malformed || PayloadSize(*r.layout, r.mode) != payloadSize;
        int handle = FindField(*r.layout, Cell::Handle);
        // The descriptor named by an input handle field becomes the transfer's data. One already
        // serving as block, reply or callback-done event is left in place, so it is not closed or
        // consumed twice.
        if (!malformed && handle >= 0 && (r.layout->fields[handle].dir & kIn) != 0) {
            r.dataHandle = GetDword(r.view + kHeaderSize, r.layout->fields[handle].offset);
            int index = lookup(r.dataHandle);
            if (index >= 0 && index != blockIndex && index != replyIndex && fds[index] != r.callbackDoneEvent) {
                r.dataMapping = std::move(owned[size_t(index)]);  // taken over by the transfer
            }
        }
    }
    // Both events are reset before any work, so a set left from an earlier request cannot pass for
    // this one's answer.
    pf::IpcEventReset(r.replyEvent);
    if (r.callbackDoneEvent >= 0) pf::IpcEventReset(r.callbackDoneEvent);

    uint32_t result;
    if (malformed) {
        result = kResultBlockFailed;
    } else if (keepAlive_ < 0 || !pf::IpcTimerSet(keepAlive_, kWaitLimitMs)) {
        result = kResultNoServer;
    } else if (message.kind == kCallbackMessage) {
        // A callback message is served only if its layout can carry a callback in this mode and a
        // callback-done event came with it.
        bool carries = r.layout != nullptr && CarriesCallback(*r.layout, r.mode) && r.callbackDoneEvent >= 0;
        result = carries ? Dispatch(r) : kResultNoServer;
    } else if (r.layout != nullptr && r.layout->modeOffset != kNoMode && r.mode == 1) {
        // A plain request has nobody waiting for callbacks; whatever callback
        // address it carries is the client's and must not reach the camera code.
        result = kResultNoServer;
    } else {
        result = Dispatch(r);
    }
    // The timer is disarmed and the data mapping released before the status is stored, so both
    // happen before the client is told the request is done.
    if (keepAlive_ >= 0) pf::IpcTimerSet(keepAlive_, 0);
    r.dataMapping.reset();

    // The result goes in before the status turns done and the event is set.
    StoreCell(r.view, kResult, result);
    StoreCell(r.view, kStatus, kStatusDone);
    pf::IpcEventSet(r.replyEvent);
    // If the client vanished during a callback, its connection is dropped by Run once the answer
    // has been written.
    return !r.clientGone;
}

// Builds key=value lines. For example, two opens on port 1 at speed 3 add camera=open, port=1,
// speed=3, model=<first identity element> and opens=2.
std::string Server::StatusText(int askingConnection) const {
    std::string text = "pid=" + std::to_string(pf::IpcOwnPid()) + "\nruntime=" + runtime_ + "\n";
    if (openCount_ > 0 && sharedSession_ != nullptr) {
        text += "camera=open\nport=" + std::to_string(sharedPort_) + "\nspeed=" + std::to_string(sharedSpeed_) +
                "\nmodel=" + std::to_string(sharedIdentity_[0]) + "\nopens=" + std::to_string(openCount_) + "\n";
    } else {
        text += "camera=closed\n";
    }
    // The asking connection is left out of the count, so 3 connections with one asking give
    // programs=2. connectionCount_ is the count taken after Run's last wait.
    size_t others = connectionCount_ - (askingConnection >= 0 && connectionCount_ > 0 ? 1 : 0);
    return text + "programs=" + std::to_string(others) + "\n";
}

// Status and stop requests come between camera requests, never inside one.
// A stop is refused while programs have the camera open, unless forced: then
// the camera is closed first, so it is left ready for the next open.
bool Server::AnswerControl(int connection, uint32_t command) {
    // Any other command drops the connection.
    if (command != kControlStatus && command != kControlStop && command != kControlStopForce) return false;
    uint32_t answer = kControlDone;
    if (command == kControlStop && openCount_ > 0) {
        answer = kControlRefused;
    } else if (command != kControlStatus) {
        if (openCount_ > 0 && sharedSession_ != nullptr) ops_.ZmxCloseCommPort(sharedSession_);
        ForgetSession();
        // Run checks this after finishing the current pass over messages, then closes the listener
        // and every connection.
        stopRequested_ = true;
    }
    std::string text = StatusText(connection);
    // The text travels as a shared mapping, sent with the answer and closed here afterwards. If no
    // mapping can be made, the connection is dropped.
    int mapping = DisplayToMapping(text);
    if (mapping < 0) return false;
    WireMessage m{kControlMessage, answer, 1, {uint32_t(mapping)}};
    bool sent = pf::IpcSend(connection, &m, sizeof m, &mapping, 1);
    pf::IpcClose(mapping);
    return sent;
}

// The operation works on r.payload, a copy of the block's payload, and the out cells are written
// back only by CopyOutCells at the end and by SyncRecord during callbacks.
uint32_t Server::Dispatch(Request& r) {
    size_t payloadSize = r.viewSize - kHeaderSize;
    std::memcpy(r.payload, r.view + kHeaderSize, payloadSize);
    if (r.layout != nullptr) TerminateTexts(*r.layout, r.payload);

    Client& client = clients_[r.connection];
    // current_ lets the static ProgressCallback find this request. It is cleared before copying
    // out, so a later callback does nothing.
    current_ = &r;
    uint32_t result;
    // With no session open, only code 1000 is served. A success gives this client one open and the
    // memory the camera reported.
    if (openCount_ <= 0) {
        result = r.code == 1000 ? Open(r) : kResultNoSession;
        if (Code16(result) == 0) {
            client.opens = 1;
            client.memory = cameraMemory_;
            client.dropped = false;
        }
    } else if (r.code == 1000) {
        // A second open must name the port already in use. Instead of reopening, it reads the
        // current memory and state and fills the reply as an open would: port, speed, 4 identity
        // bytes, memory and state.
        if (GetWord(r.payload, 0) != sharedPort_) {
            result = kResultOtherPort;
        } else {
            uint16_t memory = 0;
            uint16_t state = 0;
            result = ops_.ZmxGetCurrentMemory(sharedSession_, &memory);
            if (Code16(result) == 0) result = ops_.ZmxGetCurrentState(sharedSession_, &state);
            if (Code16(result) == 0) {
                ++openCount_;
                ++client.opens;
                client.dropped = false;
                cameraMemory_ = memory;
                client.memory = memory;
                result = 0;
                PutWord(r.payload, 0, sharedPort_);
                PutWord(r.payload, 2, sharedSpeed_);
                std::memcpy(r.payload + 4, sharedIdentity_, 4);
                PutWord(r.payload, 8, memory);
                PutWord(r.payload, 10, state);
            }
        }
    } else if (client.dropped) {
        // A session dropped by a reset stays dropped when another program
        // has opened the camera since: its requests, and above all its
        // close, must not act on that program's session.
        result = kResultNoSession;
    } else if (r.code == 1001) {
        // Closes count from any client; a client's own tally only decides what
        // is given back when its connection goes without a close.
        if (client.opens > 0) --client.opens;
        result = 0;
        // Only the server's last close shuts the port. For example, with two clients holding one
        // open each, the first close leaves openCount_ at 1 and answers 0.
        if (--openCount_ == 0) {
            result = ops_.ZmxCloseCommPort(sharedSession_);
            ForgetSession();
        }
    } else if (r.layout != nullptr) {
        // The camera is first moved back to this client's memory. NoteMemory then records a memory
        // change made by codes 1011 and 1012.
        result = SelectClientMemory(client);
        if (Code16(result) == 0) result = CallOperation(r);
        NoteMemory(r, client, result);
    } else {
        result = kResultUnknownCode;
    }
    current_ = nullptr;

    // Out cells are copied back for every code that has a layout, whether it succeeded or not.
    if (r.layout != nullptr) CopyOutCells(*r.layout, r.payload, r.view + kHeaderSize);
    // A forcing result ends the session for every client, not just the one that asked, and the
    // next open starts afresh.
    if (ForcesReset(result)) {
        if (openCount_ > 0 && sharedSession_ != nullptr) ops_.ZmxCloseCommPort(sharedSession_);
        ForgetSession();
    }
    return result;
}

// Puts the camera on the memory this client works on, when another client
// has moved it since. Only a memory the client saw or chose is restored; a
// failure (no card any more) is the request's result, and the request is not
// carried out on the wrong memory.
uint32_t Server::SelectClientMemory(const Client& client) {
    // If the client's memory is unknown, or is the one already selected, no camera call is made.
    if (client.memory == Client::kUnknownMemory || client.memory == cameraMemory_) return 0;
    // A camera that refuses the selection stays where it was.
    uint32_t result = ops_.ZmxSetCurrentMemory(sharedSession_, uint16_t(client.memory));
    // cameraMemory_ follows only a successful selection, so a refused one is tried again on the
    // client's next request.
    if (Code16(result) == 0) cameraMemory_ = client.memory;
    return result;
}

void Server::NoteMemory(const Request& r, Client& client, uint32_t result) {
    // Only successful 1011 and 1012 requests change the tracked memory. The value is read from the
    // layout's first field, so both layouts keep the memory word there.
    if (Code16(result) != 0 || (r.code != 1011 && r.code != 1012)) return;
    cameraMemory_ = GetWord(r.payload, r.layout->fields[0].offset);
    client.memory = cameraMemory_;
}

// Does not close the port. Callers close it first when a session is open. A client that held opens
// is marked dropped and gets kResultNoSession until it opens again.
void Server::ForgetSession() {
    sharedSession_ = nullptr;
    openCount_ = 0;
    cameraMemory_ = Client::kUnknownMemory;
    for (auto& [connection, client] : clients_) {
        const bool opened = client.opens > 0;
        client = Client{};
        client.dropped = opened;
    }
}

// Gives back the opens a departing client never closed. For example, with openCount_ 3, a client
// holding 2 leaves 1 and the port open, while one holding 3 closes it.
void Server::DropClient(int connection) {
    auto it = clients_.find(connection);
    if (it == clients_.end()) return;
    int32_t unclosed = it->second.opens;
    clients_.erase(it);
    if (unclosed <= 0 || openCount_ <= 0) return;
    openCount_ -= unclosed;
    if (openCount_ <= 0) {
        if (sharedSession_ != nullptr) ops_.ZmxCloseCommPort(sharedSession_);
        ForgetSession();
    }
}

// The payload is the open call's in/out area: port at 0, speed at 2, 4 identity bytes at 4, memory
// at 8 and state at 10. On success these become the shared values that later openers receive.
uint32_t Server::Open(Request& r) {
    uint8_t* p = r.payload;
    ZmxSession session = nullptr;
    auto* port = reinterpret_cast<uint16_t*>(p + 0);
    auto* speed = reinterpret_cast<uint16_t*>(p + 2);
    uint32_t result = ops_.ZmxOpenCommPort(&session, port, speed, p + 4, reinterpret_cast<uint16_t*>(p + 8),
                                           reinterpret_cast<uint16_t*>(p + 10));
    if (Code16(result) == 0) {
        sharedSession_ = session;
        sharedPort_ = GetWord(p, 0);
        sharedSpeed_ = GetWord(p, 2);
        std::memcpy(sharedIdentity_, p + 4, 4);
        cameraMemory_ = GetWord(p, 8);
        openCount_ = 1;
    }
    return result;
}

// Passes pointers into the private payload at the layout's field offsets, so outputs land in the
// copy that Dispatch writes back.
uint32_t Server::CallOperation(Request& r) {
    const Layout& layout = *r.layout;
    uint8_t* p = r.payload;
    ZmxSession s = sharedSession_;
    auto off = [&](int i) { return layout.fields[i].offset; };
    auto inW = [&](int i) { return GetWord(p, off(i)); };
    auto w = [&](int i) { return reinterpret_cast<uint16_t*>(p + off(i)); };
    auto d = [&](int i) { return reinterpret_cast<uint32_t*>(p + off(i)); };
    auto c = [&](int i) { return reinterpret_cast<char*>(p + off(i)); };
    auto record = [&](int i) { return static_cast<void*>(p + off(i)); };

    // The one-value getters and setters differ only in the operation.
    if (layout.fieldCount == 1 && r.code != 1005) {
        const Field& f = layout.fields[0];
        void* proc = ops_.procAddress(layout.ordinal);
        if (f.cell == Cell::Word && f.dir == kOut) return reinterpret_cast<GetWordProc>(proc)(s, w(0));
        if (f.cell == Cell::Word && f.dir == kIn) return reinterpret_cast<SetWordProc>(proc)(s, inW(0));
        if (f.cell == Cell::Dword && f.dir == kOut) return reinterpret_cast<GetDwordProc>(proc)(s, d(0));
    }

    ZmxProgress progress{};
    int pi = FindField(layout, Cell::Progress);
    // Mode 1 relays progress through ProgressCallback with this server as context. Modes 2 and 3
    // leave progress to a window, with two dwords after the field's first four bytes passed
    // through.
    if (pi >= 0 && r.mode == 1) {
        progress.Callback = &Server::ProgressCallback;
        progress.Context = reinterpret_cast<uintptr_t>(this);
    } else if (pi >= 0 && (r.mode == 2 || r.mode == 3)) {
        // The window goes on the requesting program's display: one from a
        // terminal gets none, and a server started from a terminal takes the
        // display of the first desktop program that asks for a window.
        if (!ApplyDisplayText(clients_[r.connection].display)) return kResultNoDisplay;
        progress.Window = OwnWindow();
        progress.Param1 = GetDword(p, off(pi) + 4);
        progress.Param2 = GetDword(p, off(pi) + 8);
    }

    switch (r.code) {
        case 1002:
        case 1004: {
            // r.record exposes the live record while the call runs, so SyncRecord can copy its
            // size and type to the client at each callback. It is cleared before the record leaves
            // scope.
            ZmxReceiveRecord rec{};
            rec.FileNumber = inW(0);
            rec.Name = c(5);
            r.record = &rec;
            uint32_t result = r.code == 1002 ? ops_.ZmxReceiveDscFile(s, &rec, r.mode, &progress)
                                             : ops_.ZmxReceiveThumbnailData(s, &rec, r.mode, &progress);
            r.record = nullptr;
            pf::MemBlock data(rec.Data);
            PutDword(p, off(3), rec.DataSize);
            PutWord(p, off(4), rec.FileType);
            // Only a successful transfer's data is handed to SendBlock. Otherwise an empty block
            // is passed, which just zeroes the handle cell.
            uint32_t passed = SendBlock(r, Code16(result) == 0 ? std::move(data) : pf::MemBlock(), off(2));
            // A failed send outranks the camera's result. For example, camera result 0 with a
            // failed send answers kResultBlockFailed.
            return passed != 0 ? passed : result;
        }
        case 1003: {
            pf::MemBlock data;
            uint32_t size = GetDword(p, off(3));
            // The declared size is capped at kMaxDataBlock, and a non-zero size needs a data
            // descriptor.
            if (size > kMaxDataBlock) return kResultBlockFailed;
            if (r.dataHandle != 0) {
                uint32_t mapped = 0;
                // If the mapping cannot be taken, the handle cell in the shared block is zeroed
                // and the request fails before any camera call.
                bool taken = r.dataMapping && MappingToBlock(r.dataMapping.release(), data.receive(), &mapped);
                if (!taken) {
                    PutDword(r.view + kHeaderSize, off(2), 0);
                    return kResultBlockFailed;
                }
            } else if (size != 0) {
                return kResultBlockFailed;
            }
            ZmxSendRecord rec{};
            rec.FileNumber = inW(0);
            rec.Name = c(5);
            rec.Data = data.get();
            rec.DataSize = size;
            rec.FileType = inW(4);
            r.record = &rec;
            uint32_t result = ops_.ZmxSendDscFile(s, &rec, r.mode, &progress);
            r.record = nullptr;
            // FileNumber and FileType are written back from the record after the call.
            PutWord(p, off(0), rec.FileNumber);
            PutWord(p, off(4), rec.FileType);
            return result;
        }
        case 1082: {
            ZmxExtReceiveRecord rec{};
            rec.Path = c(3);
            r.record = &rec;
            // The path record follows the same pattern as 1002: the data size goes to field 2 and
            // the block handle to field 1.
            uint32_t result = ops_.ZmxExtReceiveFile(s, &rec, r.mode, &progress);
            r.record = nullptr;
            pf::MemBlock data(rec.Data);
            PutDword(p, off(2), rec.DataSize);
            uint32_t passed = SendBlock(r, Code16(result) == 0 ? std::move(data) : pf::MemBlock(), off(1));
            return passed != 0 ? passed : result;
        }
        case 1005: return ops_.ZmxEraseFile(s, w(0));
        case 1006: return ops_.ZmxFormatMemory(s);
        case 1013: return ops_.ZmxGetFileAmount(s, inW(0), w(1), w(2));
        case 1014: return ops_.ZmxGetFileAttribute(s, inW(0), w(1));
        case 1015: return ops_.ZmxSetFileAttribute(s, inW(0), inW(1));
        case 1016: return ops_.ZmxGetFileDate(s, inW(0), static_cast<ZmxDateTime*>(record(1)));
        case 1017: return ops_.ZmxGetFileName(s, inW(0), c(1));
        case 1018: return ops_.ZmxGetFileSize(s, inW(0), d(1));
        case 1019: return ops_.ZmxGetMemo(s, inW(0), c(1));
        case 1020: return ops_.ZmxSetMemo(s, inW(0), c(1));
        case 1026: return ops_.ZmxCopyMemoryFile(s, inW(0), inW(1));
        case 1055: return ops_.ZmxGetRecordParameter(s, w(0), w(1), w(2));
        case 1056: return ops_.ZmxSetRecordParameter(s, inW(0), inW(1), inW(2));
        case 1059: return ops_.ZmxPlay(s, w(0), r.mode, &progress);
        case 1060: return ops_.ZmxRecord(s, r.mode, &progress);
        case 1061: return ops_.ZmxGetClock(s, static_cast<ZmxDateTime*>(record(0)));
        case 1062: return ops_.ZmxSetClock(s, static_cast<ZmxDateTime*>(record(0)));
        case 1063: return ops_.ZmxGetDistinction(s, c(0));
        case 1064: return ops_.ZmxSetDistinction(s, c(0));
        case 1067: return ops_.ZmxGetDigitalPrintNum(s, inW(0), w(1));
        case 1068: return ops_.ZmxSetDigitalPrintNum(s, inW(0), inW(1));
        case 1069: return ops_.ZmxGetConfig(s, static_cast<ZmxConfig*>(record(0)));
        case 1070: return ops_.ZmxSetConfig(s, static_cast<const ZmxConfig*>(record(0)));
        case 1071: return ops_.ZmxGetMemo0(s, inW(0), w(1), c(2));
        case 1072: return ops_.ZmxSetMemo0(s, inW(0), inW(1), c(2));
        case 1077: return ops_.ZmxExtDriveCapacity(s, inW(0), d(1));
        case 1078: return ops_.ZmxExtDriveFree(s, inW(0), d(1));
        case 1079:
        case 1081: {
            pf::MemBlock list;
            uint32_t result = r.code == 1079 ? ops_.ZmxExtDriveList(s, w(0), list.receive())
                                             : ops_.ZmxExtDirectoryFileList(s, c(0), w(1), list.receive());
            // The list's handle cell is field 1 for code 1079 and field 2 for code 1081.
            int handle = r.code == 1079 ? 1 : 2;
            uint32_t passed = SendBlock(r, Code16(result) == 0 ? std::move(list) : pf::MemBlock(), off(handle));
            return passed != 0 ? passed : result;
        }
        case 1080: return ops_.ZmxExtDirectoryFileInfo(s, c(0), static_cast<ZmxExtFileInfo*>(record(1)));
        default: return kResultUnknownCode;
    }
}

// Sends a block to the client as a new mapping and writes its handle value into the shared block.
// The cell is zeroed first, so it reads 0 for an empty block or any failure. Returns 0 or
// kResultBlockFailed.
uint32_t Server::SendBlock(Request& r, pf::MemBlock block, size_t handleOffset) {
    uint8_t* cell = r.view + kHeaderSize;
    PutDword(cell, handleOffset, 0);
    size_t size = block.size();
    if (size == 0) return 0;
    int fd = BlockToMapping(block.get(), size);
    // The block is released once the mapping exists, before sending.
    block.reset();
    if (fd < 0) return kResultBlockFailed;
    WireMessage m{kBlockMessage, uint32_t(fd), 1, {uint32_t(fd)}};
    // No send is tried after the client is gone.
    bool sent = !r.clientGone && pf::IpcSend(r.connection, &m, sizeof m, &fd, 1);
    // The copy in flight belongs to the client from here on; an unread one is
    // released with the connection.
    pf::IpcClose(fd);
    if (!sent) return kResultBlockFailed;
    // The value written matches the handle of the block message just sent, so the client can pair
    // the two.
    PutDword(cell, handleOffset, uint32_t(fd));
    return 0;
}

// Brings the client's block up to date during a transfer. The live record's size and type go into
// the payload, then the out cells are copied to the shared block before the client is asked.
void Server::SyncRecord(Request& r) {
    if (r.record == nullptr) return;
    uint8_t* p = r.payload;
    const Layout& layout = *r.layout;
    switch (r.code) {
        case 1002:
        case 1004: {
            auto* rec = static_cast<ZmxReceiveRecord*>(r.record);
            PutDword(p, layout.fields[3].offset, rec->DataSize);
            PutWord(p, layout.fields[4].offset, rec->FileType);
            break;
        }
        case 1003: {
            auto* rec = static_cast<ZmxSendRecord*>(r.record);
            PutWord(p, layout.fields[0].offset, rec->FileNumber);
            PutWord(p, layout.fields[4].offset, rec->FileType);
            break;
        }
        case 1082:
            PutDword(p, layout.fields[2].offset, static_cast<ZmxExtReceiveRecord*>(r.record)->DataSize);
            break;
        default: break;
    }
    TerminateTexts(layout, p);
    CopyOutCells(layout, p, r.view + kHeaderSize);
}

// The static entry handed to the Zmx code. context carries the Server and current_ the running
// request, and with no request it returns 0.
int Server::ProgressCallback(int event, uint32_t value, uintptr_t context) {
    auto* server = reinterpret_cast<Server*>(context);
    if (server == nullptr || server->current_ == nullptr) return 0;
    return server->RelayCallback(*server->current_, event, value);
}

// Asks the client about one progress event: event and value cells, status kStatusCallback, then
// the reply event. The client answers through kCallbackResult and the callback-done event, where 0
// continues and 1 cancels.
int Server::RelayCallback(Request& r, int event, uint32_t value) {
    // Once the client is gone or a callback has been abandoned, later callbacks answer at once
    // without asking.
    if (r.clientGone) return 0;
    if (r.callbackAbandoned) return 1;
    SyncRecord(r);
    StoreCell(r.view, kCallbackEvent, uint32_t(event));
    StoreCell(r.view, kCallbackValue, value);
    // The done event is reset before the status changes, so an earlier set cannot answer this
    // callback.
    pf::IpcEventReset(r.callbackDoneEvent);
    StoreCell(r.view, kStatus, kStatusCallback);
    pf::IpcEventSet(r.replyEvent);

    const uint32_t asked = pf::TickCount();
    for (;;) {
        pf::IpcWaitItem items[3];
        items[0].fd = r.callbackDoneEvent;
        items[0].readable = true;
        items[1].fd = r.connection;
        items[1].hangup = true;
        items[2].fd = r.keepAlive;
        items[2].readable = true;
        // The timeout is measured each pass from the fixed time asked, so keep-alive wakeups do
        // not extend the limit. For example, with a 60000 ms limit, a wake at 45000 ms leaves
        // about 15000 ms.
        int n = pf::IpcWait(items, 3, int64_t(pf::TicksLeft(asked, callbackLimitMs_)));
        // A failed wait lets the operation continue.
        if (n < 0) return 0;
        if (n == 0) {
            // A program that is stopped or frozen would hold the camera for
            // everyone; its transfer is cancelled instead, which also tells
            // the camera, and the program learns it from the result.
            r.callbackAbandoned = true;
            return 1;
        }
        if (items[0].ready) {
            pf::IpcEventReset(r.callbackDoneEvent);
            return int(LoadCell(r.view, kCallbackResult));
        }
        if (items[1].closed) {
            // The client has gone: nobody will answer, so the operation goes on
            // as if the callback had said "continue".
            r.clientGone = true;
            return 0;
        }
        // A keep-alive tick sets the reply event again while the status still reads callback, then
        // the wait resumes.
        if (items[2].ready && pf::IpcTimerTake(r.keepAlive)) pf::IpcEventSet(r.replyEvent);
    }
}

// A single-threaded loop. Each pass waits on the listener and every connection, takes at most one
// message per ready connection, then applies drops and accepts.
int Server::Run(int listenFd) {
    std::vector<int> connections;
    size_t next = 0;
    uint32_t ownUid = pf::IpcOwnUid();
    std::vector<pf::IpcWaitItem> items;
    for (;;) {
        items.assign(connections.size() + 1, {});
        items[0].fd = listenFd;
        items[0].readable = true;
        for (size_t i = 0; i < connections.size(); ++i) {
            items[i + 1].fd = connections[i];
            items[i + 1].readable = true;
        }
        if (pf::IpcWait(items.data(), items.size(), -1) < 0) return -1;
        // Counted before this pass's drops and accepts, for StatusText.
        connectionCount_ = connections.size();

        std::vector<bool> drop(connections.size(), false);
        size_t count = connections.size();
        for (size_t k = 0; k < count; ++k) {
            // The starting connection rotates each pass. With 3 connections, passes start at 0,
            // then 1, then 2.
            size_t i = (next + k) % count;
            if (!items[i + 1].ready) continue;
            WireMessage message{};
            size_t size = 0;
            int fds[pf::kIpcMaxFds];
            size_t fdCount = 0;
            auto got = pf::IpcReceive(connections[i], &message, sizeof message, &size, fds, pf::kIpcMaxFds, &fdCount);
            // A receive with no message leaves the connection open.
            if (got == pf::IpcReceiveResult::Empty) continue;
            if (got != pf::IpcReceiveResult::Message ||
                !HandleMessage(connections[i], message, size, fds, fdCount)) {
                drop[i] = true;
            }
        }
        if (stopRequested_) {
            // Nobody may connect to a server on its way out: the listening
            // socket goes first, so a program that saw its connection close
            // finds no server and starts a new one.
            pf::IpcClose(listenFd);
            for (int fd : connections) pf::IpcClose(fd);
            return 0;
        }
        if (count > 0) next = (next + 1) % count;
        // Removing from the back keeps the remaining indices in drop valid. DropClient runs first
        // so the client's opens are given back.
        for (size_t i = count; i-- > 0;) {
            if (drop[i]) {
                DropClient(connections[i]);
                pf::IpcClose(connections[i]);
                connections.erase(connections.begin() + long(i));
            }
        }
        if (items[0].ready) {
            // Accepts every pending connection. A peer whose user id differs, or cannot be read,
            // is closed at once.
            for (int fd; (fd = pf::IpcAccept(listenFd)) >= 0;) {
                uint32_t uid = 0;
                if (!pf::IpcPeerCredentials(fd, nullptr, &uid) || uid != ownUid) {
                    pf::IpcClose(fd);
                    continue;
                }
                connections.push_back(fd);
            }
        }
    }
}

}  // namespace zq::host
