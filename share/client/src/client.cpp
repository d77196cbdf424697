// The Zmx operations of the client library: checks and clearing, then one
// request to the server, then the copy-back. Layouts come from the shared
// table; the slot lists below follow its field order.

#include <atomic>
#include <cstddef>
#include <cstring>

#include "peer.h"
#include "zmxshare.h"
#include "zmx_table.h"

using namespace zq::ipc;
using zq::share::Call;
using zq::share::Frame;

namespace {

// Read with one load in SendWithProgress and written by ZmxShareSetWindowHook; the atomic lets the
// hook be changed while a call is in progress. Null means windows are never disabled around mode 2
// and 3 sends.
std::atomic<ZmxWindowEnableHook> gWindowHook{nullptr};

// Only the low 16 bits of a result decide success. For example, 0x00010000 gives 0 and counts as
// success, so any upper bits are passed back to the caller untouched.
uint16_t Code16(uint32_t result) { return uint16_t(result & 0xFFFF); }

// A borrowed view of a fixed array of input pointers, with the count taken from the array type. A
// nullptr argument gives count 0, so codes with no input fields pack nothing. The array must
// outlive the Pack call that reads it.
struct InSlots {
    const void* const* slots = nullptr;
    size_t count = 0;
    InSlots() = default;
    InSlots(std::nullptr_t) {}
    template <size_t N>
    InSlots(const void* const (&s)[N]) : slots(s), count(N) {}
};

// The output twin of InSlots: writable targets for UnpackOut, or nullptr (count 0) when nothing is
// copied back.
struct OutSlots {
    void* const* slots = nullptr;
    size_t count = 0;
    OutSlots() = default;
    OutSlots(std::nullptr_t) {}
    template <size_t N>
    OutSlots(void* const (&s)[N]) : slots(s), count(N) {}
};

// Slot i is matched against field i of the call's layout, so each slot array below must follow the
// table's field order for that code.
void Pack(Call& call, InSlots in) { PackIn(call.Layout(), call.Payload(), in.slots, in.count); }
// Uses the same field order as Pack. It runs only after a successful Send, so it reads what the
// server left in the payload.
void Unpack(Call& call, OutSlots out) { UnpackOut(call.Layout(), call.Payload(), out.slots, out.count); }

// A request with table-driven packing: in[i] / out[i] point at the caller's
// value for field i (null: not copied).
uint32_t Exchange(ZmxSession session, uint32_t code, InSlots in, OutSlots out) {
    // Its destructor releases the request block on every return path, including an early return
    // from Begin.
    Call call;
    // A failed Begin returns before anything is packed or sent, so the caller's outputs keep the
    // values they were cleared to.
    if (uint32_t r = call.Begin(session, code)) return r;
    Pack(call, in);
    uint32_t result = call.Send();
    // Unpacks only on success. On failure, outputs keep the zeros or empty strings the wrappers
    // wrote before the call.
    if (Code16(result) == 0) Unpack(call, out);
    return result;
}

// Rejects a null target before any request. Clearing first means a failed exchange still leaves 0
// in the caller's variable.
uint32_t GetWord16(ZmxSession session, uint32_t code, uint16_t* value) {
    if (value == nullptr) return kResultBadArgument;
    *value = 0;
    // One slot, because the code's layout is read here as a single output field.
    void* out[] = {value};
    return Exchange(session, code, nullptr, out);
}

// The same as GetWord16, but for 32-bit values such as the memory capacity and free-space counts.
uint32_t GetWord32(ZmxSession session, uint32_t code, uint32_t* value) {
    if (value == nullptr) return kResultBadArgument;
    *value = 0;
    void* out[] = {value};
    return Exchange(session, code, nullptr, out);
}

// Packs from the address of the by-value parameter; this works because Pack copies it into the
// payload before the function returns.
uint32_t SetWord16(ZmxSession session, uint32_t code, uint16_t value) {
    const void* in[] = {&value};
    return Exchange(session, code, in, nullptr);
}

// Copies at most capacity-1 bytes up to the first zero, then always terminates. For example,
// capacity 8 with source "ABCDEFGHIJ" gives n=7 and stores "ABCDEFG" plus a zero byte.
void CopyText(char* to, size_t capacity, const uint8_t* from) {
    size_t n = strnlen(reinterpret_cast<const char*>(from), capacity - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// ---- Progress ----

int CallerCallback(const ZmxProgress* progress, int event, uint32_t value) {
    // Passes the caller's own Context back to it. The adapters reach this only in mode 1, where
    // ProgressMissing has already ensured that progress and Callback are non-null.
    return progress->Callback(event, value, progress->Context);
}

// On event 1, refreshes the caller's record from the live payload before the callback sees it. It
// uses the same offsets as Receive's copy-back (size 12, type 16, name 20), so the callback can
// read the file's name and size while the transfer runs.
int ReceiveAdapter(Frame* f, int event, uint32_t value) {
    if (event == 1) {
        auto* rec = static_cast<ZmxReceiveRecord*>(f->record);
        rec->FileType = GetWord(f->payload, 16);
        CopyText(rec->Name, kZmxFileNameSize, f->payload + 20);
        rec->DataSize = GetDword(f->payload, 12);
    }
    return CallerCallback(f->progress, event, value);
}

// On event 1, exposes the file number the server has placed at payload offset 0, the same cell
// ZmxSendDscFile reads after a successful send.
int SendAdapter(Frame* f, int event, uint32_t value) {
    if (event == 1) static_cast<ZmxSendRecord*>(f->record)->FileNumber = GetWord(f->payload, 0);
    return CallerCallback(f->progress, event, value);
}

// On event 1, publishes the server's current path (offset 12) and data size (offset 8) into the
// caller's record.
int ExtReceiveAdapter(Frame* f, int event, uint32_t value) {
    if (event == 1) {
        auto* rec = static_cast<ZmxExtReceiveRecord*>(f->record);
        // The caller's buffer is only known to hold the path it gave, so a
        // rewritten path is cut to that length rather than written past it.
        size_t room = strnlen(rec->Path, kZmxExtReceivePathSize - 1) + 1;
        // Points at the path text in the payload; it is compared, never written.
        const char* now = reinterpret_cast<const char*>(f->payload + 12);
        // Writes only when the text differs within the caller's length. For example, a caller path
        // "abc" gives room 4; a server path "abcdef" differs at byte 4, so CopyText stores "abc"
        // plus a terminator and the buffer is never overrun.
        if (strncmp(rec->Path, now, room) != 0) CopyText(rec->Path, room, f->payload + 12);
        // The size is refreshed on every event-1 callback, whether or not the path changed.
        rec->DataSize = GetDword(f->payload, 8);
    }
    return CallerCallback(f->progress, event, value);
}

// Used by ZmxPlay and ZmxRecord, which have no record to refresh, so it only forwards the event.
int PlainAdapter(Frame* f, int event, uint32_t value) { return CallerCallback(f->progress, event, value); }

// Mode 0 needs no progress block. Any other mode needs one, and mode 1 also needs a Callback.
// Modes 2 and 3 accept a null Window, which just skips the hook.
bool ProgressMissing(uint16_t mode, const ZmxProgress* progress) {
    return mode != 0 && (progress == nullptr || (mode == 1 && progress->Callback == nullptr));
}

// Sends the call in its progress mode: mode 1 as a callback request through
// the adapter, modes 2 and 3 with the caller's window disabled meanwhile.
uint32_t SendWithProgress(Call& call, uint16_t mode, const ZmxProgress* progress, void* record,
                          int (*adapter)(Frame*, int, uint32_t)) {
    const Layout& layout = call.Layout();
    uint8_t* payload = call.Payload();
    // Finds the offset of the layout's Progress cell; Window, Param1 and Param2 go into its three
    // dwords.
    size_t at = layout.fields[FindField(layout, Cell::Progress)].offset;
    // The mode is written before any branch, so the server sees it even for modes this function
    // sends plainly.
    PutWord(payload, layout.modeOffset, mode);
    // The frame lives on this stack frame, so it stays valid for the whole blocking Send that
    // calls its adapter.
    if (mode == 1) {
        Frame frame;
        frame.fn = adapter;
        frame.payload = payload;
        frame.record = record;
        frame.progress = progress;
        return call.Send(&frame);
    }
    // Mode 0 and any mode other than 1, 2 or 3 are sent without filling the progress cell.
    if (mode != 2 && mode != 3) return call.Send();
    // The window handle means nothing in the server, which puts its own there.
    PutDword(payload, at, 0);
    // The caller's two parameters follow the zeroed window dword, at +4 and +8 of the cell.
    PutDword(payload, at + 4, progress->Param1);
    PutDword(payload, at + 8, progress->Param2);
    // Loaded once, so the same hook disables and re-enables the window even if another thread
    // changes it during the send.
    ZmxWindowEnableHook hook = gWindowHook.load();
    // 0 disables and 1 re-enables. The re-enable runs whatever the result, so the window is not
    // left disabled after a failed call.
    if (hook != nullptr && progress->Window != nullptr) hook(progress->Window, 0);
    uint32_t result = call.Send();
    if (hook != nullptr && progress->Window != nullptr) hook(progress->Window, 1);
    return result;
}

// Shared by the file and thumbnail receives. Outputs are cleared before validation, so even a
// rejected call leaves an empty record whenever rec itself is non-null.
uint32_t Receive(ZmxSession session, uint32_t code, ZmxReceiveRecord* rec, uint16_t mode, ZmxProgress* progress) {
    if (rec == nullptr) return kResultBadArgument;
    rec->FileType = 0;
    if (rec->Name != nullptr) rec->Name[0] = '\0';
    rec->Data = nullptr;
    rec->DataSize = 0;
    // Name is checked only after clearing, because clearing writes through it only when it is
    // non-null.
    if (rec->Name == nullptr || ProgressMissing(mode, progress)) return kResultBadArgument;
    Call call;
    if (uint32_t r = call.Begin(session, code, mode)) return r;
    // FileNumber is the only input; the later fields are output only.
    const void* in[] = {&rec->FileNumber};
    Pack(call, in);
    uint32_t result = SendWithProgress(call, mode, progress, rec, &ReceiveAdapter);
    // Copies back from the final payload at the same offsets ReceiveAdapter uses, so the last
    // callback and the result agree.
    if (Code16(result) == 0) {
        const uint8_t* p = call.Payload();
        CopyText(rec->Name, kZmxFileNameSize, p + 20);
        rec->FileType = GetWord(p, 16);
        rec->DataSize = GetDword(p, 12);
        uint32_t size = 0;
        // The data block's handle is in the cell at offset 8. If taking it fails, name, type and
        // size are already filled but kResultBlockFailed is returned.
        if (!call.TakeBlock(8, &rec->Data, &size)) return kResultBlockFailed;
    }
    return result;
}

}  // namespace

extern "C" {

// Takes effect for the next mode 2 or 3 send; null turns the window disabling off.
void ZmxShareSetWindowHook(ZmxWindowEnableHook hook) { gWindowHook.store(hook); }

uint32_t ZmxOpenCommPort(ZmxSession* session, uint16_t* port, uint16_t* speed, uint8_t identity[4],
                         uint16_t* currentMemory, uint16_t* currentState) {
    // Outputs are cleared before validation, so a rejected call still leaves a null session and
    // zeroed counters where targets exist.
    if (session != nullptr) *session = nullptr;
    if (currentMemory != nullptr) *currentMemory = 0;
    if (currentState != nullptr) *currentState = 0;
    // All six targets are required, because the reply writes every one of them.
    if (!session || !port || !speed || !identity || !currentMemory || !currentState) return kResultBadArgument;
    // Per its declaration, this finds or starts the server and returns a fresh peer, or null.
    zq::share::IpcPeer* peer = zq::share::Rendezvous();
    if (peer == nullptr) return kResultNoServer;
    uint32_t result;
    {
        Call call;
        // The peer is passed as the session handle, because a handle is its peer record's address.
        result = call.Begin(peer, 1000);
        if (result == 0) {
            // Port, speed and identity go both ways; the last two cells are output only, so their
            // input slots are null.
            const void* in[] = {port, speed, identity, nullptr, nullptr};
            void* out[] = {port, speed, identity, currentMemory, currentState};
            Pack(call, in);
            result = call.Send();
            if (Code16(result) == 0) Unpack(call, out);
        }
    }
    // A session is published only on success. On failure the peer is discarded, so no half-open
    // handle is left behind.
    if (Code16(result) == 0) {
        *session = peer;
    } else {
        zq::share::DiscardPeer(peer);
    }
    return result;
}

uint32_t ZmxCloseCommPort(ZmxSession session) {
    Call call;
    // A handle that Begin rejects is returned without being discarded.
    if (uint32_t r = call.Begin(session, 1001)) return r;
    uint32_t result = call.Send();
    // Releases the call's block while the peer still exists; left to the destructor, the release
    // would run after DiscardPeer has freed the peer.
    call.Release();
    // The peer is discarded whatever the server answered, so the handle is invalid after this
    // call.
    zq::share::DiscardPeer(static_cast<zq::share::IpcPeer*>(session));
    return result;
}

// A request with no fields in either direction.
uint32_t ZmxFormatMemory(ZmxSession session) { return Exchange(session, 1006, nullptr, nullptr); }

// Each wrapper binds one request code to a 16-bit or 32-bit get or set. Where a setting has both,
// the get code comes right before the set code.
uint32_t ZmxForwardFile(ZmxSession s, uint16_t* v) { return GetWord16(s, 1007, v); }
uint32_t ZmxReverseFile(ZmxSession s, uint16_t* v) { return GetWord16(s, 1008, v); }
uint32_t ZmxGetCurrentFile(ZmxSession s, uint16_t* v) { return GetWord16(s, 1009, v); }
uint32_t ZmxSetCurrentFile(ZmxSession s, uint16_t v) { return SetWord16(s, 1010, v); }
uint32_t ZmxGetCurrentMemory(ZmxSession s, uint16_t* v) { return GetWord16(s, 1011, v); }
uint32_t ZmxSetCurrentMemory(ZmxSession s, uint16_t v) { return SetWord16(s, 1012, v); }
uint32_t ZmxGetMemoryRestNumber(ZmxSession s, uint16_t* v) { return GetWord16(s, 1021, v); }
uint32_t ZmxGetMemoryCapacity(ZmxSession s, uint32_t* v) { return GetWord32(s, 1022, v); }
uint32_t ZmxGetMemoryFree(ZmxSession s, uint32_t* v) { return GetWord32(s, 1023, v); }
uint32_t ZmxGetMemoryType(ZmxSession s, uint16_t* v) { return GetWord16(s, 1024, v); }
uint32_t ZmxGetTotalFile(ZmxSession s, uint16_t* v) { return GetWord16(s, 1025, v); }
uint32_t ZmxGetCompressionRatio(ZmxSession s, uint16_t* v) { return GetWord16(s, 1027, v); }
uint32_t ZmxSetCompressionRatio(ZmxSession s, uint16_t v) { return SetWord16(s, 1028, v); }
uint32_t ZmxGetCurrentState(ZmxSession s, uint16_t* v) { return GetWord16(s, 1029, v); }
uint32_t ZmxSetCurrentState(ZmxSession s, uint16_t v) { return SetWord16(s, 1030, v); }
uint32_t ZmxGetExposure(ZmxSession s, uint16_t* v) { return GetWord16(s, 1031, v); }
uint32_t ZmxSetExposure(ZmxSession s, uint16_t v) { return SetWord16(s, 1032, v); }
uint32_t ZmxGetFlashlight(ZmxSession s, uint16_t* v) { return GetWord16(s, 1033, v); }
uint32_t ZmxSetFlashlight(ZmxSession s, uint16_t v) { return SetWord16(s, 1034, v); }
uint32_t ZmxGetMacroMode(ZmxSession s, uint16_t* v) { return GetWord16(s, 1035, v); }
uint32_t ZmxSetMacroMode(ZmxSession s, uint16_t v) { return SetWord16(s, 1036, v); }
uint32_t ZmxGetMonitoring(ZmxSession s, uint16_t* v) { return GetWord16(s, 1037, v); }
uint32_t ZmxSetMonitoring(ZmxSession s, uint16_t v) { return SetWord16(s, 1038, v); }
uint32_t ZmxGetPixelSize(ZmxSession s, uint16_t* v) { return GetWord16(s, 1039, v); }
uint32_t ZmxSetPixelSize(ZmxSession s, uint16_t v) { return SetWord16(s, 1040, v); }
uint32_t ZmxGetPreplayMode(ZmxSession s, uint16_t* v) { return GetWord16(s, 1041, v); }
uint32_t ZmxSetPreplayMode(ZmxSession s, uint16_t v) { return SetWord16(s, 1042, v); }
uint32_t ZmxGetPrerelease(ZmxSession s, uint16_t* v) { return GetWord16(s, 1043, v); }
uint32_t ZmxSetPrerelease(ZmxSession s, uint16_t v) { return SetWord16(s, 1044, v); }
uint32_t ZmxGetRecordMode(ZmxSession s, uint16_t* v) { return GetWord16(s, 1045, v); }
uint32_t ZmxSetRecordMode(ZmxSession s, uint16_t v) { return SetWord16(s, 1046, v); }
uint32_t ZmxGetWhiteBalance(ZmxSession s, uint16_t* v) { return GetWord16(s, 1047, v); }
uint32_t ZmxSetWhiteBalance(ZmxSession s, uint16_t v) { return SetWord16(s, 1048, v); }
uint32_t ZmxGetMonotone(ZmxSession s, uint16_t* v) { return GetWord16(s, 1049, v); }
uint32_t ZmxSetMonotone(ZmxSession s, uint16_t v) { return SetWord16(s, 1050, v); }
uint32_t ZmxGetZoom(ZmxSession s, uint16_t* v) { return GetWord16(s, 1051, v); }
uint32_t ZmxSetZoom(ZmxSession s, uint16_t v) { return SetWord16(s, 1052, v); }
uint32_t ZmxGetDateOverlap(ZmxSession s, uint16_t* v) { return GetWord16(s, 1053, v); }
uint32_t ZmxSetDateOverlap(ZmxSession s, uint16_t v) { return SetWord16(s, 1054, v); }
uint32_t ZmxGetISO(ZmxSession s, uint16_t* v) { return GetWord16(s, 1057, v); }
uint32_t ZmxSetISO(ZmxSession s, uint16_t v) { return SetWord16(s, 1058, v); }
uint32_t ZmxGetOsd(ZmxSession s, uint16_t* v) { return GetWord16(s, 1065, v); }
uint32_t ZmxSetOsd(ZmxSession s, uint16_t v) { return SetWord16(s, 1066, v); }
uint32_t ZmxGetKeyCtrl(ZmxSession s, uint16_t* v) { return GetWord16(s, 1073, v); }
uint32_t ZmxSetKeyCtrl(ZmxSession s, uint16_t v) { return SetWord16(s, 1074, v); }
uint32_t ZmxGetSMode(ZmxSession s, uint16_t* v) { return GetWord16(s, 1075, v); }
uint32_t ZmxSetSMode(ZmxSession s, uint16_t v) { return SetWord16(s, 1076, v); }

// The file number is sent and then overwritten with the server's value, so it is not cleared
// beforehand.
uint32_t ZmxEraseFile(ZmxSession session, uint16_t* fileNumber) {
    if (fileNumber == nullptr) return kResultBadArgument;
    const void* in[] = {fileNumber};
    void* out[] = {fileNumber};
    return Exchange(session, 1005, in, out);
}

// A three-field layout: the file number goes in field 0, and fields 1 and 2 come back. Null slots
// skip the fields that travel only one way.
uint32_t ZmxGetFileAmount(ZmxSession session, uint16_t fileNumber, uint16_t* first, uint16_t* second) {
    if (first != nullptr) *first = 0;
    if (second != nullptr) *second = 0;
    if (first == nullptr || second == nullptr) return kResultBadArgument;
    const void* in[] = {&fileNumber, nullptr, nullptr};
    void* out[] = {nullptr, first, second};
    return Exchange(session, 1013, in, out);
}

uint32_t ZmxGetFileAttribute(ZmxSession session, uint16_t fileNumber, uint16_t* attribute) {
    if (attribute == nullptr) return kResultBadArgument;
    *attribute = 0;
    const void* in[] = {&fileNumber, nullptr};
    void* out[] = {nullptr, attribute};
    return Exchange(session, 1014, in, out);
}

uint32_t ZmxSetFileAttribute(ZmxSession session, uint16_t fileNumber, uint16_t attribute) {
    const void* in[] = {&fileNumber, &attribute};
    return Exchange(session, 1015, in, nullptr);
}

uint32_t ZmxGetFileDate(ZmxSession session, uint16_t fileNumber, ZmxDateTime* date) {
    if (date == nullptr) return kResultBadArgument;
    // The whole structure is zeroed, so a failure leaves no stale fields.
    std::memset(date, 0, sizeof *date);
    const void* in[] = {&fileNumber, nullptr};
    void* out[] = {nullptr, date};
    return Exchange(session, 1016, in, out);
}

uint32_t ZmxGetFileName(ZmxSession session, uint16_t fileNumber, char* name) {
    if (name == nullptr) return kResultBadArgument;
    // Only the first byte is cleared; on success Unpack fills the rest.
    name[0] = '\0';
    const void* in[] = {&fileNumber, nullptr};
    void* out[] = {nullptr, name};
    return Exchange(session, 1017, in, out);
}

uint32_t ZmxGetFileSize(ZmxSession session, uint16_t fileNumber, uint32_t* size) {
    if (size == nullptr) return kResultBadArgument;
    *size = 0;
    const void* in[] = {&fileNumber, nullptr};
    void* out[] = {nullptr, size};
    return Exchange(session, 1018, in, out);
}

uint32_t ZmxGetMemo(ZmxSession session, uint16_t fileNumber, char* memo) {
    if (memo == nullptr) return kResultBadArgument;
    memo[0] = '\0';
    const void* in[] = {&fileNumber, nullptr};
    void* out[] = {nullptr, memo};
    return Exchange(session, 1019, in, out);
}

uint32_t ZmxSetMemo(ZmxSession session, uint16_t fileNumber, const char* memo) {
    if (memo == nullptr) return kResultBadArgument;
    const void* in[] = {&fileNumber, memo};
    return Exchange(session, 1020, in, nullptr);
}

uint32_t ZmxCopyMemoryFile(ZmxSession session, uint16_t fileNumber, uint16_t direction) {
    const void* in[] = {&fileNumber, &direction};
    return Exchange(session, 1026, in, nullptr);
}

// Clears every non-null target before the null check, so the outputs are zeroed even when the call
// is rejected.
uint32_t ZmxGetRecordParameter(ZmxSession session, uint16_t* first, uint16_t* second, uint16_t* third) {
    for (uint16_t* out : {first, second, third}) {
        if (out != nullptr) *out = 0;
    }
    if (first == nullptr || second == nullptr || third == nullptr) return kResultBadArgument;
    void* out[] = {first, second, third};
    return Exchange(session, 1055, nullptr, out);
}

uint32_t ZmxSetRecordParameter(ZmxSession session, uint16_t first, uint16_t second, uint16_t third) {
    const void* in[] = {&first, &second, &third};
    return Exchange(session, 1056, in, nullptr);
}

uint32_t ZmxGetClock(ZmxSession session, ZmxDateTime* date) {
    if (date == nullptr) return kResultBadArgument;
    std::memset(date, 0, sizeof *date);
    void* out[] = {date};
    return Exchange(session, 1061, nullptr, out);
}

uint32_t ZmxSetClock(ZmxSession session, ZmxDateTime* date) {
    // Checked before date, so a null session reports kResultNoSession even when date is also null.
    if (session == nullptr) return kResultNoSession;
    if (date == nullptr) return kResultBadArgument;
    const void* in[] = {date};
    return Exchange(session, 1062, in, nullptr);
}

uint32_t ZmxGetDistinction(ZmxSession session, char* owner) {
    if (owner == nullptr) return kResultBadArgument;
    owner[0] = '\0';
    void* out[] = {owner};
    return Exchange(session, 1063, nullptr, out);
}

uint32_t ZmxSetDistinction(ZmxSession session, const char* owner) {
    if (owner == nullptr) return kResultBadArgument;
    const void* in[] = {owner};
    return Exchange(session, 1064, in, nullptr);
}

uint32_t ZmxGetDigitalPrintNum(ZmxSession session, uint16_t fileNumber, uint16_t* count) {
    if (count == nullptr) return kResultBadArgument;
    *count = 0;
    const void* in[] = {&fileNumber, nullptr};
    void* out[] = {nullptr, count};
    return Exchange(session, 1067, in, out);
}

uint32_t ZmxSetDigitalPrintNum(ZmxSession session, uint16_t fileNumber, uint16_t count) {
    const void* in[] = {&fileNumber, &count};
    return Exchange(session, 1068, in, nullptr);
}

uint32_t ZmxGetConfig(ZmxSession session, ZmxConfig* config) {
    if (config == nullptr) return kResultBadArgument;
    // The caller's structure is sent as it stands and then overwritten by the reply, so it is not
    // cleared first.
    const void* in[] = {config};
    void* out[] = {config};
    return Exchange(session, 1069, in, out);
}

uint32_t ZmxSetConfig(ZmxSession session, const ZmxConfig* config) {
    if (session == nullptr) return kResultNoSession;
    if (config == nullptr) return kResultBadArgument;
    const void* in[] = {config};
    return Exchange(session, 1070, in, nullptr);
}

uint32_t ZmxGetMemo0(ZmxSession session, uint16_t fileNumber, uint16_t* encoding, char* memo) {
    if (encoding != nullptr) *encoding = 0;
    // Both outputs are cleared independently before the combined null check.
    if (memo != nullptr) memo[0] = '\0';
    if (encoding == nullptr || memo == nullptr) return kResultBadArgument;
    const void* in[] = {&fileNumber, nullptr, nullptr};
    void* out[] = {nullptr, encoding, memo};
    return Exchange(session, 1071, in, out);
}

uint32_t ZmxSetMemo0(ZmxSession session, uint16_t fileNumber, uint16_t encoding, const char* memo) {
    if (memo == nullptr) return kResultBadArgument;
    // The cell carries bytes, not a string: a UNICODE memo has zero bytes
    // inside its characters and ends at its first zero unit.
    char text[kZmxMemoSize] = {};
    size_t n = 0;
    // For encoding 3, the text is scanned in two-byte units until a zero unit is found. For
    // example, memo bytes "A\0B\0\0\0" give n=4. The n+1 bound keeps each unit inside text.
    if (encoding == 3) {
        while (n + 1 < sizeof text && (memo[n] != 0 || memo[n + 1] != 0)) n += 2;
    } else {
        // Other encodings are plain byte strings, capped one short so the last byte stays zero.
        n = strnlen(memo, sizeof text - 1);
    }
    std::memcpy(text, memo, n);
    const void* in[] = {&fileNumber, &encoding, text};
    return Exchange(session, 1072, in, nullptr);
}

uint32_t ZmxExtDriveCapacity(ZmxSession session, uint16_t drive, uint32_t* capacity) {
    if (capacity == nullptr) return kResultBadArgument;
    *capacity = 0;
    const void* in[] = {&drive, nullptr};
    void* out[] = {nullptr, capacity};
    return Exchange(session, 1077, in, out);
}

uint32_t ZmxExtDriveFree(ZmxSession session, uint16_t drive, uint32_t* freeSpace) {
    if (freeSpace == nullptr) return kResultBadArgument;
    *freeSpace = 0;
    const void* in[] = {&drive, nullptr};
    void* out[] = {nullptr, freeSpace};
    return Exchange(session, 1078, in, out);
}

// Has no input fields, so nothing is packed. The count is at payload offset 0 and the list block's
// handle is in the cell at offset 4.
uint32_t ZmxExtDriveList(ZmxSession session, uint16_t* count, ZqMem* list) {
    if (count != nullptr) *count = 0;
    if (list != nullptr) *list = nullptr;
    if (count == nullptr || list == nullptr) return kResultBadArgument;
    Call call;
    if (uint32_t r = call.Begin(session, 1079)) return r;
    uint32_t result = call.Send();
    if (Code16(result) == 0) {
        *count = GetWord(call.Payload(), 0);
        uint32_t size = 0;
        // If the block cannot be taken, the count read above stays set.
        if (!call.TakeBlock(4, list, &size)) return kResultBlockFailed;
    }
    return result;
}

uint32_t ZmxExtDirectoryFileInfo(ZmxSession session, const char* path, ZmxExtFileInfo* info) {
    // Cleared before the path check, so even a rejected call leaves info zeroed.
    if (info != nullptr) std::memset(info, 0, sizeof *info);
    if (path == nullptr || info == nullptr) return kResultBadArgument;
    const void* in[] = {path, nullptr};
    void* out[] = {nullptr, info};
    return Exchange(session, 1080, in, out);
}

uint32_t ZmxExtDirectoryFileList(ZmxSession session, const char* path, uint16_t* count, ZqMem* list) {
    if (count != nullptr) *count = 0;
    if (list != nullptr) *list = nullptr;
    if (path == nullptr || count == nullptr || list == nullptr) return kResultBadArgument;
    Call call;
    if (uint32_t r = call.Begin(session, 1081)) return r;
    const void* in[] = {path, nullptr, nullptr};
    Pack(call, in);
    uint32_t result = call.Send();
    if (Code16(result) == 0) {
        *count = GetWord(call.Payload(), 130);
        uint32_t size = 0;
        // The count is reset when the block fails, so it never claims entries the caller did not
        // get.
        if (!call.TakeBlock(132, list, &size)) {
            *count = 0;
            return kResultBlockFailed;
        }
    }
    return result;
}

uint32_t ZmxPlay(ZmxSession session, uint16_t* fileNumber, uint16_t mode, ZmxProgress* progress) {
    // The file number goes both ways, so it is validated but not cleared.
    if (fileNumber == nullptr || ProgressMissing(mode, progress)) return kResultBadArgument;
    Call call;
    if (uint32_t r = call.Begin(session, 1059, mode)) return r;
    const void* in[] = {fileNumber, nullptr, nullptr};
    Pack(call, in);
    uint32_t result = SendWithProgress(call, mode, progress, nullptr, &PlainAdapter);
    // The chosen file number is read back from offset 0 only on success.
    if (Code16(result) == 0) *fileNumber = GetWord(call.Payload(), 0);
    return result;
}

uint32_t ZmxRecord(ZmxSession session, uint16_t mode, ZmxProgress* progress) {
    if (ProgressMissing(mode, progress)) return kResultBadArgument;
    Call call;
    if (uint32_t r = call.Begin(session, 1060, mode)) return r;
    // Nothing is packed; the mode written by SendWithProgress is the only request content.
    return SendWithProgress(call, mode, progress, nullptr, &PlainAdapter);
}

uint32_t ZmxReceiveDscFile(ZmxSession session, ZmxReceiveRecord* record, uint16_t mode, ZmxProgress* progress) {
    // Code 1002 and code 1004 below share Receive and differ only in the code.
    return Receive(session, 1002, record, mode, progress);
}

uint32_t ZmxReceiveThumbnailData(ZmxSession session, ZmxReceiveRecord* record, uint16_t mode,
                                 ZmxProgress* progress) {
    return Receive(session, 1004, record, mode, progress);
}

uint32_t ZmxSendDscFile(ZmxSession session, ZmxSendRecord* rec, uint16_t mode, ZmxProgress* progress) {
    if (rec == nullptr) return kResultBadArgument;
    rec->FileNumber = 0;
    // FileNumber is cleared before the checks, so it stays 0 unless a successful send writes it.
    if (rec->Name == nullptr || ProgressMissing(mode, progress)) return kResultBadArgument;
    Call call;
    if (uint32_t r = call.Begin(session, 1003, mode)) return r;
    uint8_t* p = call.Payload();
    uint16_t zero = 0;
    // Field 0 is sent as zero. Size, type and name fill slots 3 to 5, and the other cells are left
    // unpacked.
    const void* in[] = {&zero, nullptr, nullptr, &rec->DataSize, &rec->FileType, rec->Name, nullptr, nullptr};
    Pack(call, in);
    // Checked after Begin, so the Call releases its block on this return.
    if (rec->Data == nullptr) return kResultBlockFailed;
    size_t size = ZqMemSize(rec->Data);
    // An empty block sends no mapping. Any block larger than kMaxDataBlock is refused before a
    // mapping is made.
    if (size > kMaxDataBlock) return kResultBlockFailed;
    if (size > 0) {
        int fd = BlockToMapping(rec->Data, size);
        if (fd < 0) return kResultBlockFailed;
        // The descriptor's own value is the handle stored in cell 8. Attach hands the descriptor
        // to the call, which closes it.
        PutDword(p, 8, uint32_t(fd));
        call.Attach(fd);
    }
    uint32_t result = SendWithProgress(call, mode, progress, rec, &SendAdapter);
    // The type is read back even on failure, so it reflects whatever the server left in the cell.
    rec->FileType = GetWord(p, 16);
    if (Code16(result) == 0) rec->FileNumber = GetWord(p, 0);
    return result;
}

uint32_t ZmxExtReceiveFile(ZmxSession session, ZmxExtReceiveRecord* rec, uint16_t mode, ZmxProgress* progress) {
    if (rec == nullptr) return kResultBadArgument;
    rec->Data = nullptr;
    rec->DataSize = 0;
    if (rec->Path == nullptr || ProgressMissing(mode, progress)) return kResultBadArgument;
    Call call;
    if (uint32_t r = call.Begin(session, 1082, mode)) return r;
    // Only the path is packed, into slot 3. At payload offset 12 it is the same text
    // ExtReceiveAdapter compares.
    const void* in[] = {nullptr, nullptr, nullptr, rec->Path, nullptr, nullptr};
    Pack(call, in);
    uint32_t result = SendWithProgress(call, mode, progress, rec, &ExtReceiveAdapter);
    if (Code16(result) == 0) {
        rec->DataSize = GetDword(call.Payload(), 8);
        uint32_t size = 0;
        // The data block's handle is in the cell at offset 4; the size read from offset 8 is set
        // even if taking the block fails.
        if (!call.TakeBlock(4, &rec->Data, &size)) return kResultBlockFailed;
    }
    return result;
}

void* ZmxProcAddress(uint32_t ordinal) {
    // Resolves an exported operation by its ordinal through the shared table.
    return zq::zmx::OperationAtOrdinal(ordinal);
}

}  // extern "C"
