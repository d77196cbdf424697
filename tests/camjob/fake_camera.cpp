/*
 * Provides an in-process camera behind the Zmx function table: each operation is a free function
 * over one global Camera, with a dummy object's address as the session handle, and Api() binds
 * them into a ZmxApi. Each operation except open first checks that the session is the fake's and
 * still open, returning 0xFF4F otherwise; many then log themselves in calls, apply an injected
 * failure from the fail map, and refuse file numbers outside 1 to the file count with 0xFE07.
 * Tests configure State() after Reset() and read calls and files afterwards.
 */
#include "fake_camera.h"

#include <algorithm>
#include <cstring>

namespace fake {
namespace {

// The one camera that every operation and every test, through State(), shares.
Camera g_camera;
// Only its address matters: it is the session handle Open gives out.
int g_session = 0;

// A session is valid only while the camera is open, so after Close or a dropped session every
// operation answers 0xFF4F until Open succeeds again.
bool Valid(ZmxSession s) {
    return s == &g_session && g_camera.open;
}

// The injected failure of an operation, else 0.
uint32_t Failing(const char* op) {
    // The full 32-bit value is returned, upper bits included, so a test can inject results that
    // carry extra bits above the low half.
    auto it = g_camera.fail.find(op);
    if (it == g_camera.fail.end()) return 0;
    // Like the camera server: an injected result whose low half is 0xFEFF closes the session, so
    // the next call gets 0xFF4F.
    if (g_camera.dropOnExtendedError && (it->second & 0xFFFF) == 0xFEFF) g_camera.open = false;
    return it->second;
}

bool FileOk(uint16_t n) {
    // File numbers are 1-based: with four files, 1 to 4 pass and 0 or 5 fail.
    return n >= 1 && n <= g_camera.files.size();
}

uint32_t Open(ZmxSession* s, uint16_t*, uint16_t*, uint8_t id[4], uint16_t* mem, uint16_t* state) {
    g_camera.calls.push_back("open");
    // A nonzero openResult fails the open without opening or touching any output; the call is
    // logged either way.
    if (g_camera.openResult) return g_camera.openResult;
    *s = &g_session;
    g_camera.open = true;
    id[0] = g_camera.model;
    id[1] = g_camera.subModel;
    *mem = g_camera.memory;
    *state = 2;
    return 0;
}

uint32_t Close(ZmxSession s) {
    if (!Valid(s)) return 0xFF4F;
    g_camera.calls.push_back("close");
    g_camera.open = false;
    return 0;
}

uint32_t GetState(ZmxSession s, uint16_t* state) {
    if (!Valid(s)) return 0xFF4F;
    if (uint32_t r = Failing("state")) return r;
    *state = g_camera.state;
    return 0;
}
uint32_t SetState(ZmxSession s, uint16_t state) {
    if (!Valid(s)) return 0xFF4F;
    g_camera.calls.push_back("setstate " + std::to_string(state));
    if (uint32_t r = Failing("setstate")) return r;
    g_camera.state = state;
    return 0;
}
uint32_t GetCurrent(ZmxSession s, uint16_t* n) {
    if (!Valid(s)) return 0xFF4F;
    if (uint32_t r = Failing("current")) return r;
    // A current file of 0 is answered like an out-of-range number.
    if (g_camera.current == 0) return 0xFE07;
    *n = g_camera.current;
    return 0;
}
uint32_t SetCurrent(ZmxSession s, uint16_t n) {
    if (!Valid(s)) return 0xFF4F;
    g_camera.calls.push_back("setcurrent " + std::to_string(n));
    if (uint32_t r = Failing("setcurrent")) return r;
    // The range check comes after the injected failure, so a failure mapped to setcurrent wins
    // over a bad number.
    if (!FileOk(n)) return 0xFE07;
    g_camera.current = n;
    return 0;
}
uint32_t SetMemory(ZmxSession s, uint16_t m) {
    if (!Valid(s)) return 0xFF4F;
    g_camera.calls.push_back("memory " + std::to_string(m));
    if (uint32_t r = Failing("setmemory")) return r;
    g_camera.memory = m;
    return 0;
}
uint32_t GetMemory(ZmxSession s, uint16_t* m) {
    if (!Valid(s)) return 0xFF4F;
    if (uint32_t r = Failing("memory")) return r;
    *m = g_camera.memory;
    return 0;
}
uint32_t Total(ZmxSession s, uint16_t* n) {
    if (!Valid(s)) return 0xFF4F;
    if (uint32_t r = Failing("total")) return r;
    *n = static_cast<uint16_t>(g_camera.files.size());
    return 0;
}
uint32_t Size(ZmxSession s, uint16_t n, uint32_t* size) {
    if (!Valid(s)) return 0xFF4F;
    if (uint32_t r = Failing("size")) return r;
    if (!FileOk(n)) return 0xFE07;
    *size = static_cast<uint32_t>(g_camera.files[n - 1].data.size());
    return 0;
}
uint32_t Name(ZmxSession s, uint16_t n, char* name) {
    if (!Valid(s)) return 0xFF4F;
    if (uint32_t r = Failing("name")) return r;
    if (!FileOk(n)) return 0xFE07;
    // The 14-byte buffer takes at most 13 characters of the name plus the terminator.
    std::snprintf(name, 14, "%s", g_camera.files[n - 1].name.c_str());
    return 0;
}
uint32_t Date(ZmxSession s, uint16_t n, ZmxDateTime* d) {
    if (!Valid(s)) return 0xFF4F;
    if (!FileOk(n)) return 0xFE07;
    *d = ZmxDateTime{};
    // A fixed date with the day set to the file number, so each file's date is distinct.
    d->Year = 102;
    d->Month = 0;
    d->Day = n;
    return 0;
}
uint32_t Attribute(ZmxSession s, uint16_t n, uint16_t* a) {
    if (!Valid(s)) return 0xFF4F;
    if (!FileOk(n)) return 0xFE07;
    *a = g_camera.files[n - 1].attribute;
    return 0;
}
uint32_t SetAttribute(ZmxSession s, uint16_t n, uint16_t a) {
    if (!Valid(s)) return 0xFF4F;
    if (!FileOk(n)) return 0xFE07;
    g_camera.files[n - 1].attribute = a;
    return 0;
}
uint32_t GetMemo(ZmxSession s, uint16_t n, char* memo) {
    if (!Valid(s)) return 0xFF4F;
    if (!FileOk(n)) return 0xFE07;
    std::snprintf(memo, kZmxMemoSize, "%s", g_camera.files[n - 1].memo.c_str());
    return 0;
}
// A memo with its encoding tag: UTF-16 when the test put a BOM-less
// "\xff\xfe" marker in front, else ASCII.
uint32_t GetMemo0(ZmxSession s, uint16_t n, uint16_t* encoding, char* memo) {
    if (!Valid(s)) return 0xFF4F;
    if (!FileOk(n)) return 0xFE07;
    const std::string& m = g_camera.files[n - 1].memo;
    // Clearing the whole buffer gives the UTF-16 text its zero terminator.
    std::memset(memo, 0, kZmxMemoSize);
    if (m.rfind("\xff\xfe", 0) == 0) {
        *encoding = 3;
        // Copies at most kZmxMemoSize - 2 bytes after the marker, so the last two bytes stay zero.
        std::memcpy(memo, m.data() + 2, std::min<size_t>(m.size() - 2, kZmxMemoSize - 2));
    } else {
        *encoding = 1;
        std::snprintf(memo, kZmxMemoSize, "%s", m.c_str());
    }
    return 0;
}
uint32_t SetMemo(ZmxSession s, uint16_t n, const char* memo) {
    if (!Valid(s)) return 0xFF4F;
    if (!FileOk(n)) return 0xFE07;
    g_camera.files[n - 1].memo = memo;
    return 0;
}
// Kept as GetMemo0 gives it back: a UNICODE memo behind the "\xff\xfe"
// marker up to its zero unit.
uint32_t SetMemo0(ZmxSession s, uint16_t n, uint16_t encoding, const char* memo) {
    if (!Valid(s)) return 0xFF4F;
    if (!FileOk(n)) return 0xFE07;
    g_camera.calls.push_back("memo " + std::to_string(n) + " encoding " + std::to_string(encoding));
    std::string& m = g_camera.files[n - 1].memo;
    if (encoding != 3) {
        m = memo;
        return 0;
    }
    size_t bytes = 0;
    while (bytes < kZmxMemoSize - 2 && (memo[bytes] != 0 || memo[bytes + 1] != 0)) bytes += 2;
    m = "\xff\xfe" + std::string(memo, bytes);
    return 0;
}
uint32_t Erase(ZmxSession s, uint16_t* n) {
    if (!Valid(s)) return 0xFF4F;
    // Logged before the checks, so a refused erase still shows in calls.
    g_camera.calls.push_back("erase " + std::to_string(*n));
    if (!FileOk(*n)) return 0xFE07;
    // A file with any nonzero attribute is refused with 0xFE0F and kept.
    if (g_camera.files[*n - 1].attribute) return 0xFE0F;
    // Removing from the list shifts every later file down one number.
    g_camera.files.erase(g_camera.files.begin() + (*n - 1));
    return 0;
}
uint32_t Preplay(ZmxSession s, uint16_t v) {
    if (!Valid(s)) return 0xFF4F;
    g_camera.calls.push_back("preplay " + std::to_string(v));
    return 0;
}
uint32_t Receive(ZmxSession s, ZmxReceiveRecord* r, uint16_t mode, ZmxProgress* p) {
    if (!Valid(s)) return 0xFF4F;
    // Outputs are cleared first, so even a refused number leaves no stale data behind.
    r->Data = nullptr;
    r->DataSize = 0;
    g_camera.calls.push_back("receive " + std::to_string(r->FileNumber));
    if (!FileOk(r->FileNumber)) return 0xFE07;
    // A copy: a test may change the file list from the progress steps.
    const File f = g_camera.files[r->FileNumber - 1];
    std::snprintf(r->Name, 14, "%s", f.name.c_str());
    // Every received file reports type 1, whatever its name.
    r->FileType = 1;
    r->DataSize = static_cast<uint32_t>(f.data.size());
    bool cancel = false;
    // In mode 1 progress goes begin (1), one 0x10 report per step with a percentage, then end (2);
    // the end report is sent even after a cancel or a fault.
    if (mode == 1) {
        cancel = p->Callback(1, 0, p->Context) != 0;
        for (int i = 1; i <= g_camera.steps && !cancel; ++i) {
            // The failing file stops after half the steps: with 4 steps, steps 1 and 2 are
            // reported and 3 is not.
            if (r->FileNumber == g_camera.failFile && i > g_camera.steps / 2) break;
            if (g_camera.onStep) g_camera.onStep(r->FileNumber, i);
            // With 4 steps the reports are 25, 50, 75, 100; with 2 steps, 50 and 100.
            cancel = p->Callback(0x10, static_cast<uint32_t>(100 * i / g_camera.steps), p->Context) != 0;
        }
        p->Callback(2, 0, p->Context);
    }
    // A cancel returns 0xFF61 with no data and a size of 0.
    if (cancel) {
        r->DataSize = 0;
        return 0xFF61;
    }
    // Applies with or without progress; a 0xFEFF low half drops the session as Failing does.
    if (r->FileNumber == g_camera.failFile) {
        r->DataSize = 0;
        if (g_camera.dropOnExtendedError && (g_camera.failResult & 0xFFFF) == 0xFEFF) g_camera.open = false;
        return g_camera.failResult;
    }
    // Data is allocated only on success; the caller frees the block.
    r->Data = ZqMemAlloc(f.data.size());
    std::memcpy(ZqMemLock(r->Data), f.data.data(), f.data.size());
    ZqMemUnlock(r->Data);
    return 0;
}
uint32_t Send(ZmxSession s, ZmxSendRecord* r, uint16_t mode, ZmxProgress* p) {
    if (!Valid(s)) return 0xFF4F;
    g_camera.calls.push_back("send " + std::to_string(r->DataSize));
    if (uint32_t fail = Failing("send")) return fail;
    // The new file's number is the count plus one, written back before progress, so a cancelled
    // send still reports it.
    const uint16_t number = static_cast<uint16_t>(g_camera.files.size() + 1);
    r->FileNumber = number;
    bool cancel = false;
    if (mode == 1) {
        cancel = p->Callback(1, 0, p->Context) != 0;
        for (int i = 1; i <= g_camera.steps && !cancel; ++i) {
            if (g_camera.onStep) g_camera.onStep(number, i);
            cancel = p->Callback(0x10, static_cast<uint32_t>(100 * i / g_camera.steps), p->Context) != 0;
        }
        p->Callback(2, 0, p->Context);
    }
    if (cancel) return 0xFF61;
    File f;
    // The stored name ignores the sent file's name: the third file sent into an empty camera
    // becomes ZQX3.JPG.
    f.name = "ZQX" + std::to_string(number) + ".JPG";
    f.data.assign(static_cast<const char*>(ZqMemLock(r->Data)), r->DataSize);
    ZqMemUnlock(r->Data);
    g_camera.files.push_back(f);
    return 0;
}
uint32_t GetClock(ZmxSession s, ZmxDateTime* d) {
    if (!Valid(s)) return 0xFF4F;
    *d = g_camera.clock;
    return 0;
}
uint32_t SetClock(ZmxSession s, ZmxDateTime* d) {
    if (!Valid(s)) return 0xFF4F;
    // Years below 100 are refused with 0xFF4A and the clock is left as it was.
    if (d->Year < 100) return 0xFF4A;
    g_camera.clock = *d;
    return 0;
}

uint32_t Capacity(ZmxSession s, uint32_t* v) {
    if (!Valid(s)) return 0xFF4F;
    *v = 8 * 1024 * 1024;
    return 0;
}
uint32_t Free(ZmxSession s, uint32_t* v) {
    if (!Valid(s)) return 0xFF4F;
    *v = 1024 * 1024;
    return 0;
}
uint32_t Owner(ZmxSession s, char* owner) {
    if (!Valid(s)) return 0xFF4F;
    // Left-justified and padded with spaces to 20 characters.
    std::snprintf(owner, kZmxOwnerSize, "%-20s", "OWNER");
    return 0;
}

}  // namespace

Camera& State() {
    return g_camera;
}

void Reset() {
    // Also closes any session and clears files, injected failures, calls and onStep.
    g_camera = Camera{};
}

zq::camjob::ZmxApi Api() {
    // Slots not set here stay as a default-constructed ZmxApi has them.
    zq::camjob::ZmxApi a;
    a.ZmxOpenCommPort = Open;
    a.ZmxCloseCommPort = Close;
    a.ZmxGetCurrentState = GetState;
    a.ZmxSetCurrentState = SetState;
    a.ZmxSetCurrentMemory = SetMemory;
    a.ZmxGetCurrentMemory = GetMemory;
    a.ZmxGetTotalFile = Total;
    a.ZmxGetCurrentFile = GetCurrent;
    a.ZmxSetCurrentFile = SetCurrent;
    a.ZmxGetFileSize = Size;
    a.ZmxGetFileName = Name;
    a.ZmxGetFileDate = Date;
    a.ZmxGetFileAttribute = Attribute;
    a.ZmxSetFileAttribute = SetAttribute;
    a.ZmxGetMemo = GetMemo;
    a.ZmxGetMemo0 = GetMemo0;
    a.ZmxSetMemo = SetMemo;
    a.ZmxSetMemo0 = SetMemo0;
    a.ZmxEraseFile = Erase;
    a.ZmxSetPreplayMode = Preplay;
    a.ZmxReceiveDscFile = Receive;
    a.ZmxSendDscFile = Send;
    a.ZmxGetClock = GetClock;
    a.ZmxSetClock = SetClock;
    a.ZmxGetMemoryCapacity = Capacity;
    a.ZmxGetMemoryFree = Free;
    a.ZmxGetDistinction = Owner;
    return a;
}

}  // namespace fake
