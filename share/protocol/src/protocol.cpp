/*
 * Holds the protocol's one table of payload layouts, the request codes 1000 to 1082 in code order,
 * and the code both sides use to read and write it. Layouts are found by code through direct
 * indexing or by ordinal through a search, and PayloadSize picks the payload length for the
 * progress mode. PackIn, UnpackOut, CopyOutCells and TerminateTexts walk the same Field entries to
 * move values between caller slots and payload images. The rest turns memory blocks and display
 * settings into shared mappings and back, checking sizes before anything is mapped or copied.
 */
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/ipc.h"
#include "platform/runtime.h"
#include "zqipc.h"

namespace zq::ipc {

namespace {

// Field builders: the size argument is the cell's byte width, 2 for words and modes, 4 for dwords,
// handles and addresses, and 12 for a progress record.
constexpr Field W(uint16_t offset, uint8_t dir) { return {offset, Cell::Word, dir, 2, 0}; }
constexpr Field D(uint16_t offset, uint8_t dir) { return {offset, Cell::Dword, dir, 4, 0}; }
constexpr Field B(uint16_t offset, uint16_t size, uint8_t dir) { return {offset, Cell::Bytes, dir, size, 0}; }
constexpr Field T(uint16_t offset, uint16_t size, uint8_t dir) { return {offset, Cell::Text, dir, size, 0}; }
constexpr Field H(uint16_t offset, uint8_t dir) { return {offset, Cell::Handle, dir, 4, 0}; }
// An address cell carries no direction, since PackIn writes the offset of its buffer in every
// case.
constexpr Field A(uint16_t offset, uint16_t ref) { return {offset, Cell::Address, kNone, 4, ref}; }
constexpr Field M(uint16_t offset) { return {offset, Cell::Mode, kIn, 2, 0}; }
// A progress cell counts 12 bytes even though the payload only grows with the mode, which is why
// the table check allows it to reach 12 bytes past the base size.
constexpr Field P(uint16_t offset) { return {offset, Cell::Progress, kIn, 12, 0}; }

constexpr uint16_t N = kNoMode;

// A one-word payload of 2 bytes in every mode, with no progress mode: read for GET and written for
// SET.
#define GET(code, ord, name) {code, ord, name, 2, 2, 2, N, 1, {W(0, kOut)}}
#define SET(code, ord, name) {code, ord, name, 2, 2, 2, N, 1, {W(0, kIn)}}

// Transfer layout A (receive, thumbnail) and B (send).
#define LAYOUT_A                                                                                    \
    40, 48, 52, 34, 8, {                                                                            \
        W(0, kIn), A(4, 20), H(8, kOut), D(12, kOut), W(16, kOut), T(20, 14, kOut), M(34), P(36) \
    }
// Both transfer layouts are 40 bytes in mode 0, 48 in mode 1 and 52 in modes 2 and 3, with the
// mode word at 34 and the address cell at 4 pointing at the 14-byte text buffer at 20; B reverses
// A's directions so the client sends the handle, size and text.
#define LAYOUT_B                                                                                    \
    40, 48, 52, 34, 8, {                                                                            \
        W(0, kOut), A(4, 20), H(8, kIn), D(12, kIn), W(16, kInOut), T(20, 14, kIn), M(34), P(36) \
    }

// The entry for code c must sit at index c − 1000, because FindLayout indexes the table directly;
// the checks below refuse the build otherwise.
constexpr Layout kLayouts[] = {
    {1000, 301, "ZmxOpenCommPort", 12, 12, 12, N, 5,
     {W(0, kInOut), W(2, kInOut), B(4, 4, kInOut), W(8, kOut), W(10, kOut)}},
    {1001, 302, "ZmxCloseCommPort", 0, 0, 0, N, 0, {}},
    {1002, 376, "ZmxReceiveDscFile", LAYOUT_A},
    {1003, 375, "ZmxSendDscFile", LAYOUT_B},
    {1004, 363, "ZmxReceiveThumbnailData", LAYOUT_A},
    {1005, 312, "ZmxEraseFile", 2, 2, 2, N, 1, {W(0, kInOut)}},
    {1006, 308, "ZmxFormatMemory", 0, 0, 0, N, 0, {}},
    GET(1007, 309, "ZmxForwardFile"),
    GET(1008, 310, "ZmxReverseFile"),
    GET(1009, 318, "ZmxGetCurrentFile"),
    SET(1010, 311, "ZmxSetCurrentFile"),
    GET(1011, 314, "ZmxGetCurrentMemory"),
    SET(1012, 377, "ZmxSetCurrentMemory"),
    {1013, 364, "ZmxGetFileAmount", 6, 6, 6, N, 3, {W(0, kIn), W(2, kOut), W(4, kOut)}},
    {1014, 360, "ZmxGetFileAttribute", 4, 4, 4, N, 2, {W(0, kIn), W(2, kOut)}},
    {1015, 365, "ZmxSetFileAttribute", 4, 4, 4, N, 2, {W(0, kIn), W(2, kIn)}},
    {1016, 317, "ZmxGetFileDate", 40, 40, 40, N, 2, {W(0, kIn), B(4, 36, kOut)}},
    {1017, 361, "ZmxGetFileName", 16, 16, 16, N, 2, {W(0, kIn), T(2, 14, kOut)}},
    {1018, 315, "ZmxGetFileSize", 8, 8, 8, N, 2, {W(0, kIn), D(4, kOut)}},
    {1019, 316, "ZmxGetMemo", 260, 260, 260, N, 2, {W(0, kIn), T(2, 258, kOut)}},
    {1020, 313, "ZmxSetMemo", 260, 260, 260, N, 2, {W(0, kIn), T(2, 258, kIn)}},
    GET(1021, 366, "ZmxGetMemoryRestNumber"),
    {1022, 306, "ZmxGetMemoryCapacity", 4, 4, 4, N, 1, {D(0, kOut)}},
    {1023, 307, "ZmxGetMemoryFree", 4, 4, 4, N, 1, {D(0, kOut)}},
    GET(1024, 362, "ZmxGetMemoryType"),
    GET(1025, 305, "ZmxGetTotalFile"),
    {1026, 378, "ZmxCopyMemoryFile", 4, 4, 4, N, 2, {W(0, kIn), W(2, kIn)}},
    GET(1027, 331, "ZmxGetCompressionRatio"),
    SET(1028, 323, "ZmxSetCompressionRatio"),
    GET(1029, 333, "ZmxGetCurrentState"),
    SET(1030, 334, "ZmxSetCurrentState"),
    GET(1031, 326, "ZmxGetExposure"),
    SET(1032, 320, "ZmxSetExposure"),
    GET(1033, 329, "ZmxGetFlashlight"),
    SET(1034, 322, "ZmxSetFlashlight"),
    GET(1035, 367, "ZmxGetMacroMode"),
    SET(1036, 368, "ZmxSetMacroMode"),
    GET(1037, 325, "ZmxGetMonitoring"),
    SET(1038, 369, "ZmxSetMonitoring"),
    GET(1039, 332, "ZmxGetPixelSize"),
    SET(1040, 370, "ZmxSetPixelSize"),
    GET(1041, 371, "ZmxGetPreplayMode"),
    SET(1042, 372, "ZmxSetPreplayMode"),
    GET(1043, 324, "ZmxGetPrerelease"),
    SET(1044, 319, "ZmxSetPrerelease"),
    GET(1045, 330, "ZmxGetRecordMode"),
    SET(1046, 373, "ZmxSetRecordMode"),
    GET(1047, 327, "ZmxGetWhiteBalance"),
    SET(1048, 321, "ZmxSetWhiteBalance"),
    GET(1049, 385, "ZmxGetMonotone"),
    SET(1050, 386, "ZmxSetMonotone"),
    GET(1051, 355, "ZmxGetZoom"),
    SET(1052, 354, "ZmxSetZoom"),
    GET(1053, 379, "ZmxGetDateOverlap"),
    SET(1054, 380, "ZmxSetDateOverlap"),
    {1055, 387, "ZmxGetRecordParameter", 6, 6, 6, N, 3, {W(0, kOut), W(2, kOut), W(4, kOut)}},
    {1056, 388, "ZmxSetRecordParameter", 6, 6, 6, N, 3, {W(0, kIn), W(2, kIn), W(4, kIn)}},
    GET(1057, 389, "ZmxGetISO"),
    SET(1058, 390, "ZmxSetISO"),
    {1059, 374, "ZmxPlay", 6, 14, 18, 2, 3, {W(0, kInOut), M(2), P(4)}},
    {1060, 335, "ZmxRecord", 4, 12, 16, 0, 2, {M(0), P(2)}},
    {1061, 337, "ZmxGetClock", 36, 36, 36, N, 1, {B(0, 36, kOut)}},
    {1062, 336, "ZmxSetClock", 36, 36, 36, N, 1, {B(0, 36, kIn)}},
    {1063, 338, "ZmxGetDistinction", 21, 21, 21, N, 1, {T(0, 21, kOut)}},
    {1064, 339, "ZmxSetDistinction", 21, 21, 21, N, 1, {T(0, 21, kIn)}},
    GET(1065, 357, "ZmxGetOsd"),
    SET(1066, 356, "ZmxSetOsd"),
    {1067, 381, "ZmxGetDigitalPrintNum", 4, 4, 4, N, 2, {W(0, kIn), W(2, kOut)}},
    {1068, 382, "ZmxSetDigitalPrintNum", 4, 4, 4, N, 2, {W(0, kIn), W(2, kIn)}},
    {1069, 352, "ZmxGetConfig", 22, 22, 22, N, 1, {B(0, 22, kInOut)}},
    {1070, 353, "ZmxSetConfig", 22, 22, 22, N, 1, {B(0, 22, kIn)}},
    {1071, 351, "ZmxGetMemo0", 262, 262, 262, N, 3, {W(0, kIn), W(2, kOut), B(4, 258, kOut)}},
    {1072, 350, "ZmxSetMemo0", 262, 262, 262, N, 3, {W(0, kIn), W(2, kIn), B(4, 258, kIn)}},
    GET(1073, 359, "ZmxGetKeyCtrl"),
    SET(1074, 358, "ZmxSetKeyCtrl"),
    GET(1075, 383, "ZmxGetSMode"),
    SET(1076, 384, "ZmxSetSMode"),
    {1077, 391, "ZmxExtDriveCapacity", 8, 8, 8, N, 2, {W(0, kIn), D(4, kOut)}},
    {1078, 392, "ZmxExtDriveFree", 8, 8, 8, N, 2, {W(0, kIn), D(4, kOut)}},
    {1079, 393, "ZmxExtDriveList", 8, 8, 8, N, 2, {W(0, kOut), H(4, kOut)}},
    {1080, 394, "ZmxExtDirectoryFileInfo", 192, 192, 192, N, 2, {T(0, 132, kIn), B(132, 60, kOut)}},
    {1081, 395, "ZmxExtDirectoryFileList", 136, 136, 136, N, 3, {T(0, 130, kIn), W(130, kOut), H(132, kOut)}},
    {1082, 396, "ZmxExtReceiveFile", 148, 156, 160, 142, 6,
     {A(0, 12), H(4, kOut), D(8, kOut), T(12, 130, kInOut), M(142), P(144)}},
};

// One entry per code from 1000 to 1082, that is 83 entries.
static_assert(sizeof kLayouts / sizeof kLayouts[0] == kLastCode - kFirstCode + 1);

// Checks at compile time that codes run 1000, 1001, and so on, that each cell ends within the base
// payload, and that no mode-2/3 payload exceeds kMaxPayload, 262. For ZmxPlay the progress cell at
// 4 ends at 16, within 6 + 12 = 18.
constexpr bool TableIsOrdered() {
    for (size_t i = 0; i < sizeof kLayouts / sizeof kLayouts[0]; ++i) {
        if (kLayouts[i].code != kFirstCode + i) return false;
        for (size_t f = 0; f < kLayouts[i].fieldCount; ++f) {
            const Field& field = kLayouts[i].fields[f];
            if (field.offset + field.size > kLayouts[i].size + (field.cell == Cell::Progress ? 12 : 0)) return false;
        }
        if (kLayouts[i].sizeMode23 + kHeaderSize > kHeaderSize + kMaxPayload) return false;
    }
    return true;
}
static_assert(TableIsOrdered(), "one layout per code, in code order, every cell inside its payload");

#undef GET
#undef SET
#undef LAYOUT_A
#undef LAYOUT_B

// Copies at most capacity − 1 bytes of the text and zero-fills the rest, so the buffer always ends
// in a NUL; capacity must be at least 1. A 16-character text in a 14-byte buffer keeps its first
// 13 characters.
void CopyText(char* to, size_t capacity, const char* from) {
    size_t n = strnlen(from, capacity - 1);
    std::memcpy(to, from, n);
    std::memset(to + n, 0, capacity - n);
}

}  // namespace

// Fails, leaving path untouched, when the runtime "ipc" folder cannot be had.
bool ServerSocketPath(std::string* path, std::string* error) {
    std::string dir;
    if (!platform::RuntimeSubdir("ipc", &dir, error)) return false;
    *path = dir + "/" + kWindowClass + "." + kWindowTitle;
    return true;
}

std::string ServerLockPath(const std::string& socketPath) { return socketPath + ".lock"; }

// Every header offset is a multiple of 4, which the atomic reference needs; acquire here pairs
// with StoreCell's release, so cells written before the status are seen once the status is.
uint32_t LoadCell(const void* block, size_t offset) {
    auto* cell = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(block) + offset));
    return std::atomic_ref<uint32_t>(*cell).load(std::memory_order_acquire);
}

void StoreCell(void* block, size_t offset, uint32_t value) {
    auto* cell = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(block) + offset);
    std::atomic_ref<uint32_t>(*cell).store(value, std::memory_order_release);
}

// Indexing is safe because the static checks fix each code at index code − 1000.
const Layout* FindLayout(uint32_t code) {
    if (code < kFirstCode || code > kLastCode) return nullptr;
    return &kLayouts[code - kFirstCode];
}

// A linear search that returns the first entry with that ordinal.
const Layout* FindLayoutByOrdinal(uint32_t ordinal) {
    for (const Layout& l : kLayouts) {
        if (l.ordinal == ordinal) return &l;
    }
    return nullptr;
}

// A mode outside 1 to 3, or any mode of an operation without one, gives the base size; for
// ZmxRecord modes 0, 1 and 2 give 4, 12 and 16.
uint16_t PayloadSize(const Layout& layout, uint16_t mode) {
    if (layout.modeOffset == kNoMode) return layout.size;
    if (mode == 1) return layout.sizeMode1;
    if (mode == 2 || mode == 3) return layout.sizeMode23;
    return layout.size;
}

bool CarriesCallback(const Layout& layout, uint16_t mode) { return layout.modeOffset != kNoMode && mode == 1; }

uint16_t PayloadMode(const Layout& layout, const uint8_t* payload, size_t payloadSize) {
    // A mode word that would reach past the payload reads as 0 instead of being read out of
    // bounds.
    if (layout.modeOffset == kNoMode || size_t(layout.modeOffset) + 2 > payloadSize) return 0;
    return GetWord(payload, layout.modeOffset);
}

int FindField(const Layout& layout, Cell cell) {
    for (int i = 0; i < layout.fieldCount; ++i) {
        if (layout.fields[i].cell == cell) return i;
    }
    return -1;
}

// Byte-wise little-endian access that works on any host byte order and at any alignment.
uint16_t GetWord(const uint8_t* payload, size_t offset) {
    return uint16_t(payload[offset] | payload[offset + 1] << 8);
}

void PutWord(uint8_t* payload, size_t offset, uint16_t value) {
    payload[offset] = uint8_t(value);
    payload[offset + 1] = uint8_t(value >> 8);
}

uint32_t GetDword(const uint8_t* payload, size_t offset) {
    return uint32_t(payload[offset]) | uint32_t(payload[offset + 1]) << 8 | uint32_t(payload[offset + 2]) << 16 |
           uint32_t(payload[offset + 3]) << 24;
}

void PutDword(uint8_t* payload, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) payload[offset + i] = uint8_t(value >> (8 * i));
}

// Address cells are written for every field, with or without a slot, so the other side finds each
// buffer by its payload offset. Only in-direction cells with a non-null slot are copied; the rest
// keep what the payload already held.
void PackIn(const Layout& layout, uint8_t* payload, const void* const* slots, size_t slotCount) {
    for (size_t i = 0; i < layout.fieldCount; ++i) {
        const Field& f = layout.fields[i];
        if (f.cell == Cell::Address) {
            PutDword(payload, f.offset, f.ref);
            continue;
        }
        if ((f.dir & kIn) == 0 || i >= slotCount || slots[i] == nullptr) continue;
        switch (f.cell) {
            case Cell::Word: PutWord(payload, f.offset, *static_cast<const uint16_t*>(slots[i])); break;
            case Cell::Dword: PutDword(payload, f.offset, *static_cast<const uint32_t*>(slots[i])); break;
            case Cell::Bytes: std::memcpy(payload + f.offset, slots[i], f.size); break;
            case Cell::Text:
                CopyText(reinterpret_cast<char*>(payload + f.offset), f.size, static_cast<const char*>(slots[i]));
                break;
            default: break;
        }
    }
}

// A text slot must hold the field's full buffer size: at most size − 1 bytes are copied and a NUL
// follows them.
void UnpackOut(const Layout& layout, const uint8_t* payload, void* const* slots, size_t slotCount) {
    for (size_t i = 0; i < layout.fieldCount; ++i) {
        const Field& f = layout.fields[i];
        if ((f.dir & kOut) == 0 || i >= slotCount || slots[i] == nullptr) continue;
        switch (f.cell) {
            case Cell::Word: *static_cast<uint16_t*>(slots[i]) = GetWord(payload, f.offset); break;
            case Cell::Dword: *static_cast<uint32_t*>(slots[i]) = GetDword(payload, f.offset); break;
            case Cell::Bytes: std::memcpy(slots[i], payload + f.offset, f.size); break;
            case Cell::Text: {
                char* to = static_cast<char*>(slots[i]);
                // The bound size − 1 keeps the text terminated even when the other side filled the
                // buffer with no NUL.
                size_t n = strnlen(reinterpret_cast<const char*>(payload + f.offset), f.size - 1);
                std::memcpy(to, payload + f.offset, n);
                to[n] = '\0';
                break;
            }
            default: break;
        }
    }
}

// Every out-direction cell but handles is copied over its full field size; handle cells are left
// as they are in the destination.
void CopyOutCells(const Layout& layout, const uint8_t* from, uint8_t* to) {
    for (size_t i = 0; i < layout.fieldCount; ++i) {
        const Field& f = layout.fields[i];
        if ((f.dir & kOut) == 0 || f.cell == Cell::Handle) continue;
        std::memcpy(to + f.offset, from + f.offset, f.size);
    }
}

// The last byte of every text buffer is overwritten whatever it held, so a text of exactly size
// bytes loses its final character.
void TerminateTexts(const Layout& layout, uint8_t* payload) {
    for (size_t i = 0; i < layout.fieldCount; ++i) {
        const Field& f = layout.fields[i];
        if (f.cell == Cell::Text) payload[f.offset + f.size - 1] = 0;
    }
}

// The mapping is 4 bytes longer than the data: a little-endian count, then the bytes. Sizes that
// do not fit 32 bits are refused, and a zero size writes only the count without locking the block.
// The block is unlocked whether or not the writes succeed.
int BlockToMapping(ZqMem block, size_t size) {
    if (size > UINT32_MAX) return -1;
    int fd = platform::IpcSharedCreate(4 + size);
    if (fd < 0) return -1;
    uint8_t count[4];
    PutDword(count, 0, uint32_t(size));
    const void* bytes = size > 0 ? ZqMemLock(block) : nullptr;
    bool written = (size == 0 || bytes != nullptr) && platform::IpcSharedWrite(fd, 0, count, 4) &&
                   (size == 0 || platform::IpcSharedWrite(fd, 4, bytes, size));
    if (bytes != nullptr) ZqMemUnlock(block);
    if (!written) {
        platform::IpcClose(fd);
        return -1;
    }
    return fd;
}

// The mapping size is checked before mapping, so anything under 4 bytes or with more than
// kMaxDataBlock data bytes is never mapped. The stored count must fit what was mapped: with 104
// bytes mapped, a count of 100 is read and 101 is refused.
bool MappingToBlock(int fd, ZqMem* block, uint32_t* size) {
    *block = nullptr;
    *size = 0;
    size_t mapped = 0;
    if (!platform::IpcSharedCheck(fd, &mapped) || mapped < 4 || mapped - 4 > kMaxDataBlock) {
        platform::IpcClose(fd);
        return false;
    }
    auto* view = static_cast<const uint8_t*>(platform::IpcSharedMap(fd, mapped, false));
    // The descriptor is closed as soon as the view exists, on success and failure alike.
    platform::IpcClose(fd);
    if (view == nullptr) return false;
    uint32_t n = GetDword(view, 0);
    bool ok = n <= mapped - 4;
    ZqMem copy = ok ? ZqMemAlloc(n) : nullptr;
    void* bytes = copy ? ZqMemLock(copy) : nullptr;
    // A refused count, a failed allocation or a failed lock all end here, freeing the new block
    // and unmapping the view.
    if (bytes == nullptr) {
        ZqMemFree(copy);
        platform::IpcSharedUnmap(const_cast<uint8_t*>(view), mapped);
        return false;
    }
    if (n > 0) std::memcpy(bytes, view + 4, n);
    ZqMemUnlock(copy);
    platform::IpcSharedUnmap(const_cast<uint8_t*>(view), mapped);
    *block = copy;
    *size = n;
    return true;
}

namespace {

// The value of name in text; false when the text does not set it.
bool FindSetting(const std::string& text, const char* name, std::string* value) {
    // Entries are NUL-separated and the last one may lack its NUL. An entry matches only with "="
    // right after the name, so "DISPLAYX=1" does not set DISPLAY; the first match wins.
    size_t length = std::strlen(name);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\0', at);
        if (end == std::string::npos) end = text.size();
        if (end - at > length && text.compare(at, length, name) == 0 && text[at + length] == '=') {
            *value = text.substr(at + length + 1, end - at - length - 1);
            return true;
        }
        at = end + 1;
    }
    return false;
}

// Needs at least the name and "=", so an empty entry or a bare name is not a display setting.
bool IsDisplaySetting(const std::string& entry) {
    for (const char* name : kDisplayVariables) {
        size_t length = std::strlen(name);
        if (entry.size() > length && entry.compare(0, length, name) == 0 && entry[length] == '=') return true;
    }
    return false;
}

}  // namespace

// Unset and empty variables are skipped, and an entry that would push the text past
// kMaxDisplayText with its NUL is left out while later, shorter ones may still fit.
std::string DisplayText() {
    std::string text;
    for (const char* name : kDisplayVariables) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == 0) continue;
        std::string entry = std::string(name) + "=" + value;
        if (text.size() + entry.size() + 1 > kMaxDisplayText) continue;
        text += entry;
        text += '\0';
    }
    return text;
}

// An empty text gives -1 like a failure, matching the caller's "no display" case.
int DisplayToMapping(const std::string& text) {
    if (text.empty() || text.size() > kMaxDisplayText) return -1;
    int fd = platform::IpcSharedCreate(text.size());
    if (fd < 0) return -1;
    if (!platform::IpcSharedWrite(fd, 0, text.data(), text.size())) {
        platform::IpcClose(fd);
        return -1;
    }
    return fd;
}

bool MappingToText(int fd, std::string* text) {
    text->clear();
    size_t mapped = 0;
    // Empty mappings and those longer than kMaxDisplayText are refused before mapping; the
    // descriptor is closed on every path.
    if (!platform::IpcSharedCheck(fd, &mapped) || mapped == 0 || mapped > kMaxDisplayText) {
        platform::IpcClose(fd);
        return false;
    }
    auto* view = static_cast<const char*>(platform::IpcSharedMap(fd, mapped, false));
    platform::IpcClose(fd);
    if (view == nullptr) return false;
    text->assign(view, mapped);
    platform::IpcSharedUnmap(const_cast<char*>(view), mapped);
    return true;
}

bool MappingToDisplay(int fd, std::string* text) {
    std::string copy;
    if (!MappingToText(fd, &copy)) return false;
    text->clear();
    // MappingToText never returns an empty text, so back() is valid; requiring a final NUL also
    // guarantees every search below finds one.
    if (copy.back() != '\0') return false;
    for (size_t at = 0; at < copy.size();) {
        size_t end = copy.find('\0', at);
        // A single entry that is not a display setting, including an empty one between two NULs,
        // rejects the whole mapping and leaves text empty.
        if (!IsDisplaySetting(copy.substr(at, end - at))) return false;
        at = end + 1;
    }
    *text = std::move(copy);
    return true;
}

// Every variable in kDisplayVariables is either set or removed, so none of the process's own
// settings survive. For "DISPLAY=:0" plus a NUL, DISPLAY becomes ":0", the other three are removed
// and the result is true.
bool ApplyDisplayText(const std::string& text) {
    bool any = false;
    for (const char* name : kDisplayVariables) {
        std::string value;
        // A setting with an empty value is removed, not set to empty, and does not count as naming
        // a display.
        if (FindSetting(text, name, &value) && !value.empty()) {
            setenv(name, value.c_str(), 1);
            any = true;
        } else {
            unsetenv(name);
        }
    }
    return any;
}

}  // namespace zq::ipc
