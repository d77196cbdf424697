#pragma once

// The shared-access protocol between libzmxshare.so (client) and zmxhost
// (server): names, the request block and its 40-byte header, the request
// codes 1000 to 1082 with their payload layouts, the messages on the
// session's connection, and memory blocks as shared mappings. Both sides
// pack, check and unpack payloads through the one layout table here.
//
// All cells are little-endian at fixed offsets; the block is shared memory,
// so header fields that the other side changes are read and written with
// atomic loads and stores.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/memblock.h"

namespace zq::ipc {

inline constexpr const char* kWindowClass = "ZQIPC_WindowClass";
inline constexpr const char* kWindowTitle = "ZQIPCServer";
inline constexpr const char* kPlainMessageName = "ZQIPC_WindowMessage";
inline constexpr const char* kCallbackMessageName = "ZQIPCCB_WindowMessage";
inline constexpr const char* kServerProgram = "zmxhost";

// The server's socket <runtime>/ipc/<class>.<title>; connecting is the search.
bool ServerSocketPath(std::string* path, std::string* error);
// The lock that the one running server holds: the socket path and ".lock".
std::string ServerLockPath(const std::string& socketPath);

// Results the transport produces itself.
inline constexpr uint32_t kResultNoServer = 0xFFFF;      // not found, not reached, no reply, no callback possible
inline constexpr uint32_t kResultBlockFailed = 0xFF87;   // request or memory block not made, passed or taken over
inline constexpr uint32_t kResultNoSession = 0xFF4F;     // null session handle; no camera session in the server
inline constexpr uint32_t kResultBadArgument = 0xFF4A;   // a required address is null
inline constexpr uint32_t kResultOtherPort = 0xFF9B;     // open for a port other than the shared one
inline constexpr uint32_t kResultUnknownCode = 0xFF46;   // request code the server does not know
inline constexpr uint32_t kResultNoDisplay = 0xFF83;     // progress window asked for by a program without a display

inline constexpr uint32_t kWaitLimitMs = 86'400'000;     // reply, callback and keep-alive period
// The largest data block that crosses between client and server: room for the
// largest file any camera model holds. A larger one is refused before it is
// mapped or copied, so a client cannot make the server take all its memory.
inline constexpr uint32_t kMaxDataBlock = 64u << 20;
inline constexpr uint32_t kStartLimitMs = 10'000;        // a started server must be ready within this

// ---- Request block header ----

inline constexpr size_t kHeaderSize = 40;
enum HeaderOffset : size_t {
    kTotalSize = 0,
    kClientProcessId = 4,
    kReplyEvent = 8,
    kStatus = 12,
    kRequestCode = 16,
    kResult = 20,
    kCallbackDoneEvent = 24,
    kCallbackEvent = 28,
    kCallbackValue = 32,
    kCallbackResult = 36,
};
enum Status : uint32_t { kStatusPending = 0, kStatusDone = 1, kStatusCallback = 3 };

uint32_t LoadCell(const void* block, size_t offset);                 // atomic, acquire
void StoreCell(void* block, size_t offset, uint32_t value);          // atomic, release

// ---- Messages on the connection ----
//
// A request message names the request block by the sender's handle value and
// carries, as descriptors, the block and every other object whose handle value
// the block mentions (reply event, callback-done event, the data mapping of a
// send), each with its sender-side value. A block message carries one memory
// block mapping that the server hands back, with its server-side value.
//
// A display message, sent once right after connecting by a program that has
// a display, carries one mapping (handle and value) with the program's
// display settings: the progress windows of its requests in modes 2 and 3
// belong on its display, whoever started the server.
//
// A control message asks the server about itself (handle: a ControlCommand;
// no descriptors). The server answers on the same connection with a control
// message whose handle is a ControlAnswer and which carries one mapping with
// its state as "name=value" lines (see ServerStatusText).
enum MessageKind : uint32_t {
    kPlainMessage = 1,
    kCallbackMessage = 2,
    kBlockMessage = 3,
    kDisplayMessage = 4,
    kControlMessage = 5,
};
enum ControlCommand : uint32_t { kControlStatus = 1, kControlStop = 2, kControlStopForce = 3 };
enum ControlAnswer : uint32_t { kControlDone = 0, kControlRefused = 1 };
inline constexpr size_t kMaxMessageHandles = 4;
struct WireMessage {
    uint32_t kind;
    uint32_t handle;  // request block (requests) or memory block (block messages)
    uint32_t count;   // descriptors attached, in the order of values
    uint32_t values[kMaxMessageHandles];
};

// ---- A program's display ----

// The settings that place a window on a display. A program with none of them
// set has no display.
inline constexpr const char* kDisplayVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM"};
inline constexpr size_t kMaxDisplayText = 4096;

// This process's display settings as "NAME=value" texts, each ended by a NUL;
// empty when it has no display.
std::string DisplayText();
// A sealed mapping of text (at most kMaxDisplayText bytes); -1 on failure.
// Also carries the server's state text of a control answer.
int DisplayToMapping(const std::string& text);
// Reads a text mapping of a control answer (at most kMaxDisplayText bytes).
// The descriptor is always closed.
bool MappingToText(int fd, std::string* text);
// Reads a display mapping back; false when it is not one (not sealed shared
// memory, too long, a text that is not "NAME=value" of a display setting).
// The descriptor is always closed.
bool MappingToDisplay(int fd, std::string* text);
// Makes the display settings in text those of this process: each setting of
// kDisplayVariables takes the text's value, or is removed when the text has
// none. True when the text names a display.
bool ApplyDisplayText(const std::string& text);

// ---- Request codes and payload layouts ----

enum class Cell : uint8_t {
    Word,      // 16-bit value
    Dword,     // 32-bit value
    Bytes,     // record of `size` bytes
    Text,      // NUL-terminated text in a buffer of `size` bytes
    Handle,    // 32-bit memory block handle value of the sender
    Address,   // 32-bit address cell: each side writes the offset of the inline buffer `ref`
    Mode,      // 16-bit progress mode
    Progress,  // ZmxProgress: callback/context (mode 1) or window/Param1/Param2 (modes 2, 3)
};
enum Direction : uint8_t { kIn = 1, kOut = 2, kInOut = 3, kNone = 0 };

struct Field {
    uint16_t offset;
    Cell cell;
    uint8_t dir;
    uint16_t size;  // Bytes, Text: buffer size
    uint16_t ref;   // Address: offset of the buffer it points at
};

inline constexpr size_t kMaxFields = 8;
inline constexpr uint16_t kNoMode = 0xFFFF;

struct Layout {
    uint32_t code;
    uint32_t ordinal;      // Zmx ordinal of the operation
    const char* name;      // Zmx operation name
    uint16_t size;         // payload size (progress mode 0 and any mode other than 1 to 3)
    uint16_t sizeMode1;    // with progress mode 1
    uint16_t sizeMode23;   // with progress modes 2 and 3
    uint16_t modeOffset;   // kNoMode when the operation takes no progress mode
    uint8_t fieldCount;
    Field fields[kMaxFields];
};

inline constexpr uint32_t kFirstCode = 1000;
inline constexpr uint32_t kLastCode = 1082;
inline constexpr size_t kMaxPayload = 302 - kHeaderSize;

// Layout of a request code; null for a code outside 1000 to 1082.
const Layout* FindLayout(uint32_t code);
// Layout of the operation with that Zmx ordinal; null when none.
const Layout* FindLayoutByOrdinal(uint32_t ordinal);

uint16_t PayloadSize(const Layout& layout, uint16_t mode);
// True when a callback message may carry this code with this mode.
bool CarriesCallback(const Layout& layout, uint16_t mode);
// Progress mode written in a payload; 0 when the operation has none or the
// payload is too short to hold it.
uint16_t PayloadMode(const Layout& layout, const uint8_t* payload, size_t payloadSize);
// Index of the first field of that cell kind; -1 when none.
int FindField(const Layout& layout, Cell cell);

// Typed cell access (payload offsets; unaligned-safe).
uint16_t GetWord(const uint8_t* payload, size_t offset);
void PutWord(uint8_t* payload, size_t offset, uint16_t value);
uint32_t GetDword(const uint8_t* payload, size_t offset);
void PutDword(uint8_t* payload, size_t offset, uint32_t value);

// Copies the caller's in-values into the payload: slots[i] (i below
// slotCount; fields beyond count as null) points at the caller's value for
// field i (a uint16_t, uint32_t, a record of the field's
// size or a text); null slots and Handle, Mode and Progress cells are left to
// the caller. Texts longer than their buffer are cut so that a NUL always
// fits. Address cells get the offset of their buffer.
void PackIn(const Layout& layout, uint8_t* payload, const void* const* slots, size_t slotCount);
// Copies out-values from the payload to the caller's slots (same rules);
// texts are copied NUL-terminated within their buffer.
void UnpackOut(const Layout& layout, const uint8_t* payload, void* const* slots, size_t slotCount);
// Copies every out-cell but handles from one payload image to another (the
// server's private copy back to the shared block).
void CopyOutCells(const Layout& layout, const uint8_t* from, uint8_t* to);
// Puts a NUL into the last byte of every text buffer so no text can run past
// its buffer, whatever the other side wrote.
void TerminateTexts(const Layout& layout, uint8_t* payload);

// ---- Memory blocks as mappings ----
//
// A mapping holds a 32-bit byte count n and then the n bytes. An empty or
// missing block travels as handle 0.

// Makes a sealed mapping from size bytes of block; -1 on failure (0 bytes is
// not sent: callers pass handle 0).
int BlockToMapping(ZqMem block, size_t size);
// Reads a mapping into a new memory block; false when it is not a valid
// mapping (not sealed shared memory, a count beyond its size, more than
// kMaxDataBlock bytes) or memory runs out. The descriptor is always closed.
bool MappingToBlock(int fd, ZqMem* block, uint32_t* size);

}  // namespace zq::ipc
