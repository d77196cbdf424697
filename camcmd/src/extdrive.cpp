/*
 * Carries out the external-drive commands: drive capacity and free space, the drive list, one
 * directory entry, a directory listing and receiving a file by path. Each entry point checks its
 * arguments, then runs BeginDriveCommand, which admits only the ZM-70 model type. It then makes a
 * single Exchange with a fixed-size reply or, for listings and files, calls ReceiveByPath to
 * announce the transfer and pull the data frame into a new ZqMem block. Directory data arrives as
 * raw 32-byte FAT entries that DecodeFatEntry turns into ExtFileEntry records. Blocks handed back
 * belong to the caller.
 */
#include <cstring>
#include <string>

#include "progress.h"
#include "session.h"
#include "transfer.h"

namespace zq::cmd {
namespace {

constexpr size_t kFatEntrySize = 32;
// Byte 11 is the attribute; 0x00 in byte 0 marks a never-used slot and 0xE5 a deleted one.
constexpr uint8_t kFatVolumeLabel = 0x08;
constexpr uint8_t kFatUnused = 0x00;
constexpr uint8_t kFatDeleted = 0xE5;
// The camera does not say how large a directory is; no directory of its
// drives is larger than this.
constexpr uint32_t kDirectoryCapacity = 320000;
constexpr size_t kMaxInfoPath = 128;
// The command buffer holds 132 bytes after the command byte: two sub-code
// bytes, the path and (for the entry query) its terminating zero.
constexpr size_t kMaxListPath = 129;
constexpr size_t kMaxReceivePath = 131;

// 8.3 name and extension fields are space-padded; only trailing spaces are dropped.
std::string Trimmed(const uint8_t* p, size_t n) {
    while (n > 0 && p[n - 1] == ' ') --n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// One 8.3 directory entry into a file entry. False for entries that are not
// files or folders of their own: ".", "..", volume labels, and slots that
// are unused or deleted.
bool DecodeFatEntry(const uint8_t* e, ExtFileEntry* out) {
    if (e[0] == kFatUnused || e[0] == kFatDeleted) return false;
    // A '.' or '..' followed by a space is the directory's own or parent entry.
    if (e[0] == '.' && (e[1] == ' ' || (e[1] == '.' && e[2] == ' '))) return false;
    if (e[11] & kFatVolumeLabel) return false;
    *out = ExtFileEntry{};
    std::string name = Trimmed(e, 8);
    const std::string ext = Trimmed(e + 8, 3);
    if (!ext.empty()) name += "." + ext;
    // Copies at most one byte less than the field, so the zeroed entry always keeps a terminator
    // and longer names are cut.
    std::memcpy(out->Name, name.data(), std::min(name.size(), sizeof out->Name - 1));
    const uint16_t time = Le16(e + 22);
    const uint16_t date = Le16(e + 24);
    out->Attribute = e[11];
    // FAT packs hour in bits 11-15, minute in 5-10 and seconds/2 in 0-4: 0x6A5C decodes to
    // 13:18:56.
    out->Second = (time & 0x1F) * 2;
    out->Minute = (time >> 5) & 0x3F;
    out->Hour = time >> 11;
    out->Day = date & 0x1F;
    // Month comes out 0-based and Year offset by 80, so FAT month 1 becomes 0 and FAT year field 0
    // becomes 80.
    out->Month = ((date >> 5) & 0x0F) - 1;
    out->Year = (date >> 9) + 80;
    out->Size = Le32(e + 28);
    return true;
}

// Session check, link record and the ZM-70 test that every external drive
// operation starts with.
uint32_t BeginDriveCommand(Zm1Session session, SessionRecord* s, CommandLink* link) {
    // Errors from BeginCommand come first; any model type other than the ZM-70 then gets
    // kZm1NotAvailable.
    if (const uint32_t r = BeginCommand(session, s, link)) return r;
    return s->ModelType() == kModelZm70 ? kZm1Ok : kZm1NotAvailable;
}

uint32_t DriveSize(Zm1Session session, uint16_t drive, uint8_t which, uint32_t* bytes) {
    SessionRecord s;
    if (const uint16_t r = LookupSession(session, &s)) return r;
    if (!bytes) return kZm1InvalidArgument;
    *bytes = 0;
    CommandLink link;
    if (const uint32_t r = BeginDriveCommand(session, &s, &link)) return r;
    // Sub-code 0, then which (0 capacity, 1 free space) and the drive number cut to its low byte;
    // reply bytes 2-5 hold the little-endian count, and *bytes stays 0 on failure.
    const uint8_t request[3] = {0x00, which, static_cast<uint8_t>(drive)};
    uint8_t reply[6] = {};
    const uint32_t r = Exchange(session, link, kCmdDriveInfo, request, sizeof request, reply, sizeof reply);
    if (Zm1Code(r) == kZm1Ok) *bytes = Le32(reply + 2);
    return r;
}

// Announces a transfer by path and receives it into a new block. *size is the
// announced size on input (the directory's capacity when the camera gives
// none) and what arrived on output. A directory is allowed to end short.
uint32_t ReceiveByPath(Zm1Session session, const SessionRecord& s, CommandLink& link, uint8_t command,
                       const uint8_t* request, uint16_t length, const PreparedProgress& progress,
                       const char* shownName, ZqMem* data, uint32_t* size, uint8_t* detail) {
    // A file announcement answers with six bytes, the last four being its size; a directory
    // answers with two and keeps the caller's capacity as the size.
    const bool file = command == kCmdSendPathToPc;
    uint8_t reply[6] = {};
    const uint16_t expected = file ? 6 : 2;
    const uint32_t r = Exchange(session, link, command, request, length, reply, expected, nullptr, nullptr, expected);
    if (Zm1Code(r) != kZm1Ok) return r;
    *detail = reply[1];
    if (file) {
        *size = Le32(reply + 2);
        // The camera transfer is aborted before reporting the empty file, and no block is
        // allocated.
        if (*size == 0) {
            AbortCameraTransfer(link.Handle());
            return kZm1EmptyFile;
        }
    }
    SetProgressFile(shownName, *size);
    ZqMem block = ZqMemAlloc(*size);
    if (!block) {
        AbortCameraTransfer(link.Handle());
        return kZm1OutOfMemory;
    }
    if (s.config.noAck == 0) WaitLoop(s.config.closeDelayMs);
    uint32_t received = *size;
    const uint16_t t = RecvDataFrame(link.Handle(), &block, &received, progress.Link());
    // A directory treats a framing error as its normal short end. Otherwise the block is freed,
    // and a cancel or framing error skips the abort. A framing error reports the bytes that did
    // arrive in *size; any other error reports 0.
    if (t != kZm1Ok && (file || t != kZm1FramingError)) {
        if (t != kZm1Cancelled && t != kZm1FramingError) AbortCameraTransfer(link.Handle());
        ZqMemFree(block);
        *size = t == kZm1FramingError ? received : 0;
        return t;
    }
    if (!file) {
        // The directory block shrinks to what arrived, e.g. 40 entries are 1280 bytes out of the
        // capacity allocated.
        if (!ZqMemReAlloc(block, received)) {
            ZqMemFree(block);
            return kZm1OutOfMemory;
        }
    }
    *size = received;
    *data = block;
    return kZm1Ok;
}

}  // namespace
}  // namespace zq::cmd

using namespace zq::cmd;

extern "C" {

uint32_t Zm1ExtDriveCapacity(Zm1Session session, uint16_t drive, uint32_t* bytes) {
    return DriveSize(session, drive, 0x00, bytes);
}

uint32_t Zm1ExtDriveFree(Zm1Session session, uint16_t drive, uint32_t* bytes) {
    return DriveSize(session, drive, 0x01, bytes);
}

uint32_t Zm1ExtDriveList(Zm1Session session, uint16_t* count, ZqMem* list) {
    SessionRecord s;
    if (const uint16_t r = LookupSession(session, &s)) return r;
    if (!count || !list) return kZm1InvalidArgument;
    *count = 0;
    *list = nullptr;
    CommandLink link;
    if (const uint32_t r = BeginDriveCommand(session, &s, &link)) return r;
    const uint8_t request[1] = {0x01};
    uint8_t reply[128] = {};
    uint16_t got = 0;
    const uint32_t r = Exchange(session, link, kCmdDriveInfo, request, sizeof request, reply, sizeof reply, &got,
                                nullptr, 2);
    // A successful reply shorter than six bytes cannot hold a record; its result is returned with
    // count 0 and no list.
    if (Zm1Code(r) != kZm1Ok || got < 6) return r;

    // Each record takes at least three bytes (two values and the name's
    // zero), so this many entries always fit.
    const size_t capacity = (got - 2) / 3 + 1;
    ZqMem block = ZqMemAlloc(capacity * sizeof(ExtDriveEntry));
    if (!block) return kZm1OutOfMemory;
    auto* entries = static_cast<ExtDriveEntry*>(ZqMemLock(block));
    size_t n = 0;
    // Records follow the two-byte header: two value bytes, then a zero-terminated name; parsing
    // stops once fewer than two bytes remain.
    for (size_t i = 2; i + 2 <= got && n < capacity; ++n) {
        ExtDriveEntry& e = entries[n];
        e.FirstValue = reply[i];
        e.SecondValue = reply[i + 1];
        i += 2;
        size_t len = 0;
        while (i < got && len < sizeof e.Name && reply[i] != 0) e.Name[len++] = static_cast<char>(reply[i++]);
        if (i < got) ++i;  // the terminating zero, or the byte after a full-length name
    }
    ZqMemUnlock(block);
    *count = static_cast<uint16_t>(n);
    *list = block;
    return r;
}

uint32_t Zm1ExtDirectoryFileInfo(Zm1Session session, const char* path, ExtFileEntry* entry) {
    SessionRecord s;
    if (const uint16_t r = LookupSession(session, &s)) return r;
    if (!path || !entry) return kZm1InvalidArgument;
    *entry = ExtFileEntry{};
    const size_t len = std::strlen(path);
    if (len < 1 || len > kMaxInfoPath) return kZm1InvalidArgument;
    CommandLink link;
    if (const uint32_t r = BeginDriveCommand(session, &s, &link)) return r;
    // Sub-code 0x00 0x00, the path and its zero: len + 3 bytes are sent, and the reply is a
    // two-byte header plus one raw FAT entry.
    uint8_t request[2 + kMaxInfoPath + 1] = {0x00, 0x00};
    std::memcpy(request + 2, path, len + 1);
    uint8_t reply[2 + kFatEntrySize] = {};
    const uint32_t r = Exchange(session, link, kCmdDirectory, request, static_cast<uint16_t>(len + 3), reply,
                                sizeof reply);
    if (Zm1Code(r) != kZm1Ok) return r;
    // An unused, deleted, dot or volume-label entry is reported as an invalid argument, with
    // *entry left zeroed.
    if (!DecodeFatEntry(reply + 2, entry)) return kZm1InvalidArgument;
    return r;
}

uint32_t Zm1ExtDirectoryFileList(Zm1Session session, const char* path, uint16_t* count, ZqMem* list) {
    SessionRecord s;
    if (const uint16_t r = LookupSession(session, &s)) return r;
    if (!path || !count || !list) return kZm1InvalidArgument;
    *count = 0;
    *list = nullptr;
    const size_t len = std::strlen(path);
    // The path must contain '/'; it goes out after sub-code 0x00 0x01 without its zero, len + 2
    // bytes in all.
    if (!std::strchr(path, '/') || len > kMaxListPath) return kZm1InvalidArgument;
    CommandLink link;
    if (const uint32_t r = BeginDriveCommand(session, &s, &link)) return r;

    uint8_t request[2 + kMaxListPath] = {0x00, 0x01};
    std::memcpy(request + 2, path, len);
    ZqMem raw = nullptr;
    // The camera gives no directory size, so this capacity is allocated and ReceiveByPath shrinks
    // it to what arrives.
    uint32_t size = kDirectoryCapacity;
    uint8_t detail = 0;
    const uint32_t r = ReceiveByPath(session, s, link, kCmdDirectory, request, static_cast<uint16_t>(len + 2),
                                     PreparedProgress{}, nullptr, &raw, &size, &detail);
    if (Zm1Code(r) != kZm1Ok) return r;

    // Trailing bytes short of a whole entry are ignored; an empty directory succeeds with count 0
    // and no block.
    const size_t slots = size / kFatEntrySize;
    if (slots == 0) {
        ZqMemFree(raw);
        return WithDetail(kZm1Ok, detail);
    }
    // Sized for every slot, though only the first kept entries are filled; count tells how many,
    // capped at 0xFFFF to fit 16 bits.
    ZqMem block = ZqMemAlloc(slots * sizeof(ExtFileEntry));
    if (!block) {
        ZqMemFree(raw);
        return kZm1OutOfMemory;
    }
    const auto* bytes = static_cast<const uint8_t*>(ZqMemLock(raw));
    auto* entries = static_cast<ExtFileEntry*>(ZqMemLock(block));
    size_t kept = 0;
    for (size_t i = 0; i < slots && kept < 0xFFFF; ++i)
        if (DecodeFatEntry(bytes + i * kFatEntrySize, &entries[kept])) ++kept;
    ZqMemUnlock(block);
    ZqMemUnlock(raw);
    ZqMemFree(raw);
    *count = static_cast<uint16_t>(kept);
    *list = block;
    return WithDetail(kZm1Ok, detail);
}

uint32_t Zm1ExtReceiveFile(Zm1Session session, ExtTransferRecord* record, uint16_t progressMode,
                           ProgressSpec* progress) {
    if (!record || !record->Path) return kZm1InvalidArgument;
    record->Data = nullptr;
    record->DataSize = 0;
    const char* path = record->Path;
    const size_t len = std::strlen(path);
    const char* slash = std::strrchr(path, '/');
    // The path must contain '/', be at most 131 bytes and is sent bare as the request; the window
    // shows what follows the last '/'.
    if (!slash || len > kMaxReceivePath || progressMode > 3) return kZm1InvalidArgument;

    SessionRecord s;
    CommandLink link;
    if (const uint32_t r = BeginDriveCommand(session, &s, &link)) return r;
    PreparedProgress prepared;
    if (const uint16_t r = PrepareProgress(progressMode, progress, ProgressWindowUse::Read, s.speedCode, &prepared))
        return r;

    ZqMem block = nullptr;
    uint32_t size = 0;
    uint8_t detail = 0;
    const uint32_t r = ReceiveByPath(session, s, link, kCmdSendPathToPc, reinterpret_cast<const uint8_t*>(path),
                                     static_cast<uint16_t>(len), prepared, slash + 1, &block, &size, &detail);
    if (Zm1Code(r) != kZm1Ok) {
        // On a framing error DataSize reports the bytes that arrived while Data stays null, since
        // ReceiveByPath freed the block.
        if (Zm1Code(r) == kZm1FramingError) record->DataSize = size;
        return r;
    }
    record->DataSize = size;
    record->Data = block;
    return WithDetail(kZm1Ok, detail);
}

}  // extern "C"
