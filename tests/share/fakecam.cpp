// A stand-in camera behind the Zmx ordinal table, for exercising zmxhost and
// libzmxshare.so without a serial line. zmxhost loads it when
// ZQ_ZMXHOST_BACKEND names it.
//
// What it answers:
//  - files 1 to 5: JPEG pictures of n * 3000 + 7 bytes, byte i = (i * 31 + n) & 0xFF,
//    named "ZQX0000n.JPG"; file 6: an empty sound file; file 1000 + m: m MiB;
//    files sent in get numbers from 100 on and can be received back;
//  - every Set of a camera setting is answered by its Get;
//  - ZmxGetMemoryRestNumber: how many times the camera was opened,
//    ZmxGetMemoryType: how many times it was closed;
//  - ZmxSetISO with a value of 0xFE00 or more returns that value as its
//    result (0xFEFF with the detail 0x1234 in bits 16 to 31), so tests can
//    provoke any camera or link failure;
//  - ZmxFormatMemory creates "<XDG_RUNTIME_DIR>/holding" and then waits until
//    "<XDG_RUNTIME_DIR>/release" exists (at most 20 s), so tests can hold the
//    server inside a request and know when it is there;
//  - ZmxCloseCommPort returns 0x00AB0000: success with detail bits;
//  - ZmxExtReceiveFile rewrites the path to upper case and adds ".JPG" when
//    the name has no extension;
//  - transfers report begin (with the size), progress 0, 25, 50, 75, 100 and
//    end; a nonzero answer cancels with 0xFF61. Modes 2 and 3 need a Window
//    and, as the camera module's progress windows do, a display in the
//    server's environment (0xFF83 without either).

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "zmx.h"

namespace {

// A file as the fake camera reports it. For the large files, kept points at contents held in
// Lookup's static map and bytes stays empty, so readers use kept whenever it is set.
struct File {
    std::string name;
    uint16_t type = 1;
    std::vector<uint8_t> bytes;
    const std::vector<uint8_t>* kept = nullptr;  // contents kept elsewhere (large files)
    std::string memo;
    uint16_t encoding = 0;
    uint16_t attribute = 0;
    uint16_t prints = 0;
};

// The library models a single camera: gCamera is global, so every session and every caller sees
// and changes the same settings, files and counters for as long as the library is loaded.
struct Camera {
    bool open = false;
    int opens = 0;
    int closes = 0;
    // Settings are keyed by the ordinal of their Get function, so a Set and its Get meet at one
    // key, and a setting never set reads as 0 because operator[] inserts it.
    std::map<uint32_t, uint16_t> settings;  // by the ordinal of the Get
    // Holds files sent in. The memo, attribute and print setters also create an entry here for
    // whatever number they are given.
    std::map<uint16_t, File> sent;
    // Numbers for sent files start at 100 and grow by one for each completed send; a cancelled
    // send does not use up its number.
    uint16_t nextSent = 100;
    uint16_t current = 1;
    uint16_t memory = 1;
    ZmxDateTime clock{0, 30, 12, 24, 11, 126, {0, 0, 0}};
    ZmxConfig config{2200, 6, 2200, 16, 0, 1000, 10, 20, 128, 0, 0};
    char owner[21] = "nobody";
} gCamera;

// Only its address matters: it is the one session handle ZmxOpenCommPort gives out and Valid
// checks.
int gSessionTag;

// kOk is zero, so a result can be tested with if (r), as the mode checks below do.
constexpr uint32_t kOk = 0;
constexpr uint32_t kBadArgument = 0xFF4A;
constexpr uint32_t kNoSession = 0xFF4B;
constexpr uint32_t kCancelled = 0xFF61;
constexpr uint32_t kNoWindow = 0xFF83;
constexpr uint32_t kNoFile = 0xFE05;

// Accepts a session only if it is the one handle given out and the camera is still open; after
// ZmxCloseCommPort the same handle gets kNoSession.
bool Valid(ZmxSession s) { return s == &gSessionTag && gCamera.open; }

// Files 1 to 6 are generated on every call, 1001 to 1064 come from a cache, and all other numbers
// from sent files. For example, number 2 gives 6007 bytes, with byte 10 equal to (310 + 2) & 0xFF
// = 56.
bool Lookup(uint16_t number, File* out) {
    if (number >= 1 && number <= 5) {
        char name[16];
        // %05u pads to five digits, so the name has 12 characters and fits the 16-byte buffer.
        std::snprintf(name, sizeof name, "ZQX%05u.JPG", number);
        out->name = name;
        out->type = 1;
        out->bytes.resize(number * 3000u + 7);
        for (size_t i = 0; i < out->bytes.size(); ++i) out->bytes[i] = uint8_t(i * 31 + number);
        return true;
    }
    if (number == 6) {
        out->name = "ZQX00006.WAV";
        out->type = 3;
        out->bytes.clear();
        return true;
    }
    // The size is m MiB for m = number - 1000, so 1064 gives 64 MiB; number 1000 itself falls
    // through to the sent files.
    if (number > 1000 && number <= 1064) {
        // Kept between calls: a camera does not build its files anew for every read.
        static std::map<uint16_t, std::vector<uint8_t>> movies;
        auto& bytes = movies[number];
        // Built on the first read only. size_t(m) << 20 is m MiB, so 1003 gives 3145728 bytes of
        // 0x5A.
        if (bytes.empty()) bytes.assign(size_t(number - 1000) << 20, 0x5A);
        out->name = "ZQX01000.AVI";
        out->type = 6;
        // The pointer stays valid, since std::map nodes do not move when other numbers are added.
        out->kept = &bytes;
        return true;
    }
    auto it = gCamera.sent.find(number);
    if (it == gCamera.sent.end()) return false;
    *out = it->second;
    return true;
}

// Any one of the three variables set to a non-empty value counts as a display.
bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != 0) return true;
    }
    return false;
}

// Mode 0 needs nothing, mode 1 needs a progress record with a callback, and modes 2 and 3 need a
// Window and a display. Any higher mode, or a missing record with a nonzero mode, is refused.
// Callers run this before looking up the file, so a bad mode is reported ahead of a missing file.
uint32_t CheckMode(uint16_t mode, const ZmxProgress* p) {
    if (mode == 0) return kOk;
    if (p == nullptr || mode > 3) return kBadArgument;
    if (mode == 1 && p->Callback == nullptr) return kBadArgument;
    if (mode >= 2 && (p->Window == nullptr || !HasDisplay())) return kNoWindow;
    return kOk;
}

// Begin, five progress steps, end; false when the callback asked to cancel.
bool Report(uint16_t mode, const ZmxProgress* p, uint32_t size) {
    // Only mode 1 calls back; modes 0, 2 and 3 finish without events.
    if (mode != 1) return true;
    // The begin event carries the size. A nonzero answer to it or to any progress step stops here,
    // and no end event follows a cancel.
    if (p->Callback(1, size, p->Context) != 0) return false;
    for (uint32_t percent = 0; percent <= 100; percent += 25) {
        if (p->Callback(0x10, percent, p->Context) != 0) return false;
    }
    // The answer to the end event is ignored, so a cancel can no longer take effect at this point.
    p->Callback(2, 0, p->Context);
    return true;
}

// Copies the first size bytes into a fresh ZqMem block. Size 0 gives a null block instead of an
// empty one, so an empty file arrives with Data null.
ZqMem ToBlock(const std::vector<uint8_t>& bytes, size_t size) {
    if (size == 0) return nullptr;
    ZqMem block = ZqMemAlloc(size);
    std::memcpy(ZqMemLock(block), bytes.data(), size);
    ZqMemUnlock(block);
    return block;
}

ZqMem ToBlock(const std::vector<uint8_t>& bytes) { return ToBlock(bytes, bytes.size()); }

uint32_t Get(ZmxSession s, uint32_t ordinal, uint16_t* v) {
    // The session is checked before the pointer, so a closed session reports kNoSession even when
    // v is null.
    if (!Valid(s)) return kNoSession;
    if (v == nullptr) return kBadArgument;
    *v = gCamera.settings[ordinal];
    return kOk;
}

// Stores under the Get ordinal that FAKE_PAIR passes in, which is what makes every Set show up in
// its Get.
uint32_t Set(ZmxSession s, uint32_t getOrdinal, uint16_t v) {
    if (!Valid(s)) return kNoSession;
    gCamera.settings[getOrdinal] = v;
    return kOk;
}

// The shared body of full and thumbnail receives. A thumbnail is the first 160 bytes, or the whole
// file when it is smaller, so file 1 (3007 bytes) gives 160 and file 6 gives 0. On a cancel, Name,
// FileType and DataSize are already filled in, but Data is left as the caller set it.
uint32_t ReceiveLike(ZmxSession s, ZmxReceiveRecord* rec, uint16_t mode, ZmxProgress* p, bool thumbnail) {
    if (!Valid(s)) return kNoSession;
    if (rec == nullptr || rec->Name == nullptr) return kBadArgument;
    if (uint32_t r = CheckMode(mode, p)) return r;
    File f;
    if (!Lookup(rec->FileNumber, &f)) return kNoFile;
    const std::vector<uint8_t>& bytes = f.kept ? *f.kept : f.bytes;
    size_t size = thumbnail && bytes.size() > 160 ? 160 : bytes.size();
    // Writes at most 13 characters and a terminator, so rec->Name needs room for 14 bytes.
    std::snprintf(rec->Name, 14, "%s", f.name.c_str());
    rec->FileType = f.type;
    rec->DataSize = uint32_t(size);
    if (!Report(mode, p, rec->DataSize)) return kCancelled;
    // The block is made only after the report completes, so a cancelled transfer allocates
    // nothing.
    rec->Data = ToBlock(bytes, size);
    return kOk;
}

}  // namespace

extern "C" {

// Every pointer must be non-null, and port 0 gets its own code. An open while the camera is
// already open succeeds and counts again. Byte 3 of identity carries the open count cut to 8 bits,
// so tests can tell sessions apart; byte 0 is not written.
uint32_t ZmxOpenCommPort(ZmxSession* session, uint16_t* port, uint16_t* speed, uint8_t identity[4],
                         uint16_t* currentMemory, uint16_t* currentState) {
    if (!session || !port || !speed || !identity || !currentMemory || !currentState) return kBadArgument;
    if (*port == 0) return 0xFF4C;
    gCamera.open = true;
    ++gCamera.opens;
    identity[1] = 0x21;
    identity[2] = 0x43;
    identity[3] = uint8_t(gCamera.opens);
    *currentMemory = gCamera.memory;
    *currentState = 2;
    *session = &gSessionTag;
    return kOk;
}

// Clearing the open flag invalidates the shared handle for everyone who holds it.
uint32_t ZmxCloseCommPort(ZmxSession s) {
    if (!Valid(s)) return kNoSession;
    gCamera.open = false;
    ++gCamera.closes;
    return 0x00AB0000;
}

uint32_t ZmxGetMemoryRestNumber(ZmxSession s, uint16_t* v) {
    if (!Valid(s)) return kNoSession;
    *v = uint16_t(gCamera.opens);
    return kOk;
}

uint32_t ZmxGetMemoryType(ZmxSession s, uint16_t* v) {
    if (!Valid(s)) return kNoSession;
    *v = uint16_t(gCamera.closes);
    return kOk;
}

// Six built-in files plus every entry in sent, including entries created by the memo, attribute or
// print setters.
uint32_t ZmxGetTotalFile(ZmxSession s, uint16_t* v) {
    if (!Valid(s)) return kNoSession;
    *v = uint16_t(6 + gCamera.sent.size());
    return kOk;
}

uint32_t ZmxGetMemoryCapacity(ZmxSession s, uint32_t* v) {
    if (!Valid(s)) return kNoSession;
    *v = 0x01000000;
    return kOk;
}

uint32_t ZmxGetMemoryFree(ZmxSession s, uint32_t* v) {
    if (!Valid(s)) return kNoSession;
    *v = 0x00345678;
    return kOk;
}

// Waits at most 2000 times 10 ms, about 20 s, and returns kOk even if the release file never
// appears. The holding file is left in place.
uint32_t ZmxFormatMemory(ZmxSession s) {
    if (!Valid(s)) return kNoSession;
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    // Falls back to /tmp when XDG_RUNTIME_DIR is unset, so tests must give the server the same
    // folder they watch.
    std::string base = dir ? dir : "/tmp";
    if (FILE* f = std::fopen((base + "/holding").c_str(), "w")) std::fclose(f);
    std::string release = base + "/release";
    for (int i = 0; i < 2000 && access(release.c_str(), F_OK) != 0; ++i) usleep(10000);
    return kOk;
}

// The current number moves with 16-bit wrap-around, so a reverse from 0 gives 65535.
uint32_t ZmxForwardFile(ZmxSession s, uint16_t* v) {
    if (!Valid(s)) return kNoSession;
    *v = ++gCamera.current;
    return kOk;
}

uint32_t ZmxReverseFile(ZmxSession s, uint16_t* v) {
    if (!Valid(s)) return kNoSession;
    *v = --gCamera.current;
    return kOk;
}

uint32_t ZmxGetCurrentFile(ZmxSession s, uint16_t* v) {
    if (!Valid(s)) return kNoSession;
    *v = gCamera.current;
    return kOk;
}

uint32_t ZmxSetCurrentFile(ZmxSession s, uint16_t v) {
    if (!Valid(s)) return kNoSession;
    gCamera.current = v;
    return kOk;
}

// Only sent files can be erased, so the built-in numbers give kNoFile. On success, v is set to 1.
uint32_t ZmxEraseFile(ZmxSession s, uint16_t* v) {
    if (!Valid(s)) return kNoSession;
    if (gCamera.sent.erase(*v) == 0) return kNoFile;
    *v = 1;
    return kOk;
}

uint32_t ZmxGetCurrentMemory(ZmxSession s, uint16_t* v) {
    if (!Valid(s)) return kNoSession;
    *v = gCamera.memory;
    return kOk;
}

uint32_t ZmxSetCurrentMemory(ZmxSession s, uint16_t v) {
    if (!Valid(s)) return kNoSession;
    gCamera.memory = v;
    return kOk;
}

// The plain memo calls go through the 0 variants with encoding 0, and the getter discards the
// encoding.
uint32_t ZmxSetMemo(ZmxSession s, uint16_t n, const char* memo) { return ZmxSetMemo0(s, n, 0, memo); }

uint32_t ZmxGetMemo(ZmxSession s, uint16_t n, char* memo) {
    uint16_t encoding = 0;
    return ZmxGetMemo0(s, n, &encoding, memo);
}

// Memos of 257 or more characters are refused; strnlen with 258 bounds the scan. Setting a memo
// creates an entry in sent for any number, even one never sent.
uint32_t ZmxSetMemo0(ZmxSession s, uint16_t n, uint16_t encoding, const char* memo) {
    if (!Valid(s)) return kNoSession;
    if (strnlen(memo, 258) > 256) return kBadArgument;
    File& f = gCamera.sent[n];
    f.memo = memo;
    f.encoding = encoding;
    return kOk;
}

// Only entries in sent have memos, so files 1 to 6 give kNoFile. memo needs room for 258 bytes,
// the snprintf bound.
uint32_t ZmxGetMemo0(ZmxSession s, uint16_t n, uint16_t* encoding, char* memo) {
    if (!Valid(s)) return kNoSession;
    auto it = gCamera.sent.find(n);
    if (it == gCamera.sent.end()) return kNoFile;
    std::snprintf(memo, 258, "%s", it->second.memo.c_str());
    *encoding = it->second.encoding;
    return kOk;
}

uint32_t ZmxGetFileSize(ZmxSession s, uint16_t n, uint32_t* size) {
    if (!Valid(s)) return kNoSession;
    File f;
    if (!Lookup(n, &f)) return kNoFile;
    *size = uint32_t(f.kept ? f.kept->size() : f.bytes.size());
    return kOk;
}

// No lookup is done, so any number succeeds and gets the camera clock with Day set to that number.
uint32_t ZmxGetFileDate(ZmxSession s, uint16_t n, ZmxDateTime* date) {
    if (!Valid(s)) return kNoSession;
    *date = gCamera.clock;
    date->Day = n;
    return kOk;
}

uint32_t ZmxGetFileName(ZmxSession s, uint16_t n, char* name) {
    if (!Valid(s)) return kNoSession;
    File f;
    if (!Lookup(n, &f)) return kNoFile;
    // The same 14-byte bound as in ReceiveLike.
    std::snprintf(name, 14, "%s", f.name.c_str());
    return kOk;
}

// Reading the attribute or print count of an unknown number creates an empty entry in sent, which
// then counts in ZmxGetTotalFile.
uint32_t ZmxGetFileAttribute(ZmxSession s, uint16_t n, uint16_t* v) {
    if (!Valid(s)) return kNoSession;
    *v = gCamera.sent[n].attribute;
    return kOk;
}

uint32_t ZmxSetFileAttribute(ZmxSession s, uint16_t n, uint16_t v) {
    if (!Valid(s)) return kNoSession;
    gCamera.sent[n].attribute = v;
    return kOk;
}

uint32_t ZmxGetDigitalPrintNum(ZmxSession s, uint16_t n, uint16_t* v) {
    if (!Valid(s)) return kNoSession;
    *v = gCamera.sent[n].prints;
    return kOk;
}

uint32_t ZmxSetDigitalPrintNum(ZmxSession s, uint16_t n, uint16_t v) {
    if (!Valid(s)) return kNoSession;
    gCamera.sent[n].prints = v;
    return kOk;
}

// Both results are derived from n, so n = 7 gives 14 and 21; each wraps at 16 bits.
uint32_t ZmxGetFileAmount(ZmxSession s, uint16_t n, uint16_t* first, uint16_t* second) {
    if (!Valid(s)) return kNoSession;
    *first = uint16_t(n * 2);
    *second = uint16_t(n * 3);
    return kOk;
}

// Accepts only directions 0 and 1 with a nonzero number, and copies nothing.
uint32_t ZmxCopyMemoryFile(ZmxSession s, uint16_t n, uint16_t direction) {
    if (!Valid(s)) return kNoSession;
    return direction > 1 || n == 0 ? kBadArgument : kOk;
}

uint32_t ZmxSetClock(ZmxSession s, ZmxDateTime* date) {
    if (!Valid(s)) return kNoSession;
    gCamera.clock = *date;
    return kOk;
}

uint32_t ZmxGetClock(ZmxSession s, ZmxDateTime* date) {
    if (!Valid(s)) return kNoSession;
    *date = gCamera.clock;
    return kOk;
}

uint32_t ZmxGetDistinction(ZmxSession s, char* owner) {
    if (!Valid(s)) return kNoSession;
    // Copies all 21 bytes including the terminator, so owner needs room for 21.
    std::memcpy(owner, gCamera.owner, 21);
    return kOk;
}

uint32_t ZmxSetDistinction(ZmxSession s, const char* owner) {
    if (!Valid(s)) return kNoSession;
    // At most 20 characters are accepted; strnlen with 21 is enough to tell when there are more.
    if (strnlen(owner, 21) > 20) return kBadArgument;
    std::snprintf(gCamera.owner, sizeof gCamera.owner, "%s", owner);
    return kOk;
}

// A null session is allowed here and in ZmxSetConfig, so the configuration works without an open
// camera. The caller's extra field survives the copy instead of taking the stored value.
uint32_t ZmxGetConfig(ZmxSession s, ZmxConfig* c) {
    if (s != nullptr && !Valid(s)) return kNoSession;
    uint16_t extra = c->extra;
    *c = gCamera.config;
    c->extra = extra;
    return kOk;
}

uint32_t ZmxSetConfig(ZmxSession s, const ZmxConfig* c) {
    if (s != nullptr && !Valid(s)) return kNoSession;
    gCamera.config = *c;
    return kOk;
}

// Values of 0xFE00 and up are returned as the result and never stored, and 0xFEFF gives
// 0x1234FEFF. Other values are stored under 389, the key ZmxGetISO reads.
uint32_t ZmxSetISO(ZmxSession s, uint16_t v) {
    if (!Valid(s)) return kNoSession;
    if (v == 0xFEFF) return 0x12340000u | v;
    if (v >= 0xFE00) return v;
    gCamera.settings[389] = v;
    return kOk;
}

uint32_t ZmxGetISO(ZmxSession s, uint16_t* v) { return Get(s, 389, v); }

// Defines a Get and Set pair that share one key, the Get's ordinal, so a value that is set reads
// back unchanged.
#define FAKE_PAIR(getOrd, getName, setName)                                            \
    uint32_t getName(ZmxSession s, uint16_t* v) { return Get(s, getOrd, v); }          \
    uint32_t setName(ZmxSession s, uint16_t v) { return Set(s, getOrd, v); }
FAKE_PAIR(324, ZmxGetPrerelease, ZmxSetPrerelease)
FAKE_PAIR(325, ZmxGetMonitoring, ZmxSetMonitoring)
FAKE_PAIR(326, ZmxGetExposure, ZmxSetExposure)
FAKE_PAIR(327, ZmxGetWhiteBalance, ZmxSetWhiteBalance)
FAKE_PAIR(329, ZmxGetFlashlight, ZmxSetFlashlight)
FAKE_PAIR(330, ZmxGetRecordMode, ZmxSetRecordMode)
FAKE_PAIR(331, ZmxGetCompressionRatio, ZmxSetCompressionRatio)
FAKE_PAIR(332, ZmxGetPixelSize, ZmxSetPixelSize)
FAKE_PAIR(333, ZmxGetCurrentState, ZmxSetCurrentState)
FAKE_PAIR(355, ZmxGetZoom, ZmxSetZoom)
FAKE_PAIR(357, ZmxGetOsd, ZmxSetOsd)
FAKE_PAIR(359, ZmxGetKeyCtrl, ZmxSetKeyCtrl)
FAKE_PAIR(367, ZmxGetMacroMode, ZmxSetMacroMode)
FAKE_PAIR(371, ZmxGetPreplayMode, ZmxSetPreplayMode)
FAKE_PAIR(379, ZmxGetDateOverlap, ZmxSetDateOverlap)
FAKE_PAIR(383, ZmxGetSMode, ZmxSetSMode)
FAKE_PAIR(385, ZmxGetMonotone, ZmxSetMonotone)
#undef FAKE_PAIR

uint32_t ZmxGetRecordParameter(ZmxSession s, uint16_t* a, uint16_t* b, uint16_t* c) {
    // The three parameters are stored under keys 3871 to 3873 among the other settings, so they
    // start at 0 and persist across sessions.
    if (!Valid(s)) return kNoSession;
    *a = gCamera.settings[3871];
    *b = gCamera.settings[3872];
    *c = gCamera.settings[3873];
    return kOk;
}

uint32_t ZmxSetRecordParameter(ZmxSession s, uint16_t a, uint16_t b, uint16_t c) {
    if (!Valid(s)) return kNoSession;
    gCamera.settings[3871] = a;
    gCamera.settings[3872] = b;
    gCamera.settings[3873] = c;
    return kOk;
}

// Records nothing; only the mode check and a report with size 0 in the begin event take place.
uint32_t ZmxRecord(ZmxSession s, uint16_t mode, ZmxProgress* p) {
    if (!Valid(s)) return kNoSession;
    if (uint32_t r = CheckMode(mode, p)) return r;
    return Report(mode, p, 0) ? kOk : kCancelled;
}

// Reports *n as the size and then advances *n by one; a cancel leaves *n unchanged.
uint32_t ZmxPlay(ZmxSession s, uint16_t* n, uint16_t mode, ZmxProgress* p) {
    if (!Valid(s)) return kNoSession;
    if (uint32_t r = CheckMode(mode, p)) return r;
    if (!Report(mode, p, *n)) return kCancelled;
    *n = uint16_t(*n + 1);
    return kOk;
}

uint32_t ZmxReceiveDscFile(ZmxSession s, ZmxReceiveRecord* rec, uint16_t mode, ZmxProgress* p) {
    return ReceiveLike(s, rec, mode, p, false);
}

uint32_t ZmxReceiveThumbnailData(ZmxSession s, ZmxReceiveRecord* rec, uint16_t mode, ZmxProgress* p) {
    return ReceiveLike(s, rec, mode, p, true);
}

// A send needs a non-empty block at least DataSize long, and every sent file is named
// ZQX00000.JPG. Up to 1 MiB the bytes are kept and can be received back. Larger sends keep no
// bytes, only an 8-bit sum in attribute, taken from one byte per 4096, so 2 MiB samples 512 bytes.
uint32_t ZmxSendDscFile(ZmxSession s, ZmxSendRecord* rec, uint16_t mode, ZmxProgress* p) {
    if (!Valid(s)) return kNoSession;
    if (rec == nullptr || rec->Name == nullptr) return kBadArgument;
    if (uint32_t r = CheckMode(mode, p)) return r;
    if (rec->DataSize == 0 || rec->Data == nullptr || ZqMemSize(rec->Data) < rec->DataSize) return kBadArgument;
    File f;
    f.name = "ZQX00000.JPG";
    f.type = rec->FileType;
    const auto* data = static_cast<const uint8_t*>(ZqMemLock(rec->Data));
    if (rec->DataSize <= (1u << 20)) {
        f.bytes.assign(data, data + rec->DataSize);
    } else {
        // Large sends (benchmarks) are read like a camera reads them and not kept.
        uint8_t sum = 0;
        for (size_t i = 0; i < rec->DataSize; i += 4096) sum = uint8_t(sum + data[i]);
        f.attribute = sum;
    }
    ZqMemUnlock(rec->Data);
    // FileNumber is written before the report, so even a cancelled send tells the caller the
    // number it would have had.
    uint16_t number = gCamera.nextSent;
    rec->FileNumber = number;
    if (!Report(mode, p, rec->DataSize)) return kCancelled;
    ++gCamera.nextSent;
    gCamera.sent[number] = f;
    return kOk;
}

uint32_t ZmxExtDriveCapacity(ZmxSession s, uint16_t drive, uint32_t* v) {
    if (!Valid(s)) return kNoSession;
    *v = 0x10000000u + drive;
    return kOk;
}

uint32_t ZmxExtDriveFree(ZmxSession s, uint16_t drive, uint32_t* v) {
    if (!Valid(s)) return kNoSession;
    *v = 0x08000000u + drive;
    return kOk;
}

// Builds two 16-byte records, each with a number at offset 0 and a drive name at offset 4: 1 with
// "A:" and 2 with "B:".
uint32_t ZmxExtDriveList(ZmxSession s, uint16_t* count, ZqMem* list) {
    if (!Valid(s)) return kNoSession;
    std::vector<uint8_t> bytes(32, 0);
    bytes[0] = 1;
    std::memcpy(&bytes[4], "A:", 2);
    bytes[16] = 2;
    std::memcpy(&bytes[20], "B:", 2);
    *count = 2;
    *list = ToBlock(bytes);
    return kOk;
}

// Paths over 128 characters are refused. The name is the part after the last slash, and the size
// is the path's length, so "A:/DCIM/X.JPG" gives X.JPG and 13.
uint32_t ZmxExtDirectoryFileInfo(ZmxSession s, const char* path, ZmxExtFileInfo* info) {
    if (!Valid(s)) return kNoSession;
    if (strnlen(path, 132) > 128) return kBadArgument;
    std::memset(info, 0, sizeof *info);
    const char* slash = std::strrchr(path, '/');
    std::snprintf(info->Name, sizeof info->Name, "%s", slash ? slash + 1 : path);
    info->Size = uint32_t(std::strlen(path));
    return kOk;
}

// Any path containing a slash lists the same three entries, F0.JPG to F2.JPG with 0, 1000 and 2000
// bytes, laid out as raw ZmxExtFileInfo records in one block.
uint32_t ZmxExtDirectoryFileList(ZmxSession s, const char* path, uint16_t* count, ZqMem* list) {
    if (!Valid(s)) return kNoSession;
    if (std::strchr(path, '/') == nullptr) return kBadArgument;
    std::vector<uint8_t> bytes(3 * sizeof(ZmxExtFileInfo), 0);
    for (int i = 0; i < 3; ++i) {
        auto* e = reinterpret_cast<ZmxExtFileInfo*>(&bytes[i * sizeof(ZmxExtFileInfo)]);
        std::snprintf(e->Name, sizeof e->Name, "F%d.JPG", i);
        e->Size = uint32_t(1000 * i);
    }
    *count = 3;
    *list = ToBlock(bytes);
    return kOk;
}

uint32_t ZmxExtReceiveFile(ZmxSession s, ZmxExtReceiveRecord* rec, uint16_t mode, ZmxProgress* p) {
    if (!Valid(s)) return kNoSession;
    if (rec == nullptr || rec->Path == nullptr || std::strchr(rec->Path, '/') == nullptr) return kBadArgument;
    if (uint32_t r = CheckMode(mode, p)) return r;
    // The size is 100 bytes per character of the path as given, taken before the rewrite, so
    // "a:/x" gives 400 bytes and comes back as "A:/X.JPG".
    std::vector<uint8_t> bytes(std::strlen(rec->Path) * 100, 0x33);
    // The camera reports the path as it stores it: upper case, with the
    // extension it gave the file.
    for (char* c = rec->Path; *c != '\0'; ++c) *c = char(std::toupper(static_cast<unsigned char>(*c)));
    // The extension is looked for only after the last slash, so a dot in a folder name does not
    // count. ".JPG" is added only while the result stays under 130 bytes, so rec->Path must hold
    // that many.
    if (std::strchr(std::strrchr(rec->Path, '/'), '.') == nullptr && std::strlen(rec->Path) + 4 < 130) {
        std::strcat(rec->Path, ".JPG");
    }
    rec->DataSize = uint32_t(bytes.size());
    if (!Report(mode, p, rec->DataSize)) return kCancelled;
    rec->Data = ToBlock(bytes);
    return kOk;
}

// Returns the function for each ordinal in the ZMX_OPERATIONS list, and nullptr for any other
// ordinal, so the caller can tell an unsupported one.
void* ZmxProcAddress(uint32_t ordinal) {
    switch (ordinal) {
#define FAKE_ORDINAL(number, name) \
    case number:                   \
        return reinterpret_cast<void*>(&name);
        ZMX_OPERATIONS(FAKE_ORDINAL)
#undef FAKE_ORDINAL
        default:
            return nullptr;
    }
}

}  // extern "C"
