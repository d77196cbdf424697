/*
 * Turns a progress mode into the link callback for one operation. Mode 0 gives no callback, and
 * mode 1 passes the caller's callback and context straight through. Modes 2 and 3 pick one of
 * three window procedures, which draw through libzm1progress.so. That library is loaded on first
 * use, and only when a display variable is set. PrepareProgress resets the single process-wide
 * WindowTransfer and fills in the language, use, owner and parameters. SetProgressFile later adds
 * the name and size, and each window procedure reads that state on every callback: begin opens the
 * window, progress updates and pumps it, and end closes it. Since that state is one static, a
 * second windowed operation started meanwhile would replace the first one's.
 */
#include "progress.h"

#include <cstdlib>
#include <string>

#include "platform/library.h"
#include "sidelib.h"
#include "zm1progress.h"

namespace zq::cmd {
namespace {

// These values are the public progressMode numbers; callers reject anything above 3.
constexpr uint16_t kModeNone = 0;
constexpr uint16_t kModeCallback = 1;
constexpr uint16_t kModeWindowEn = 2;
constexpr uint16_t kModeWindowJp = 3;

// Small transfers would spend more time redrawing than sending: their bar
// moves in steps of ten percent.
constexpr uint32_t kSmallTransfer = 15000;
// Up to 799999 bytes also counts as small, but only at speed code 7.
constexpr uint32_t kSmallTransferFastLine = 799999;
constexpr uint16_t kSpeedCode115200 = 7;

// Each member is resolved by name from the side library, and the library counts as usable only if
// all five resolve.
struct WindowLibrary {
    decltype(&Zm1pOpen) open = nullptr;
    decltype(&Zm1pShowPercent) showPercent = nullptr;
    decltype(&Zm1pShowElapsed) showElapsed = nullptr;
    decltype(&Zm1pPump) pump = nullptr;
    decltype(&Zm1pClose) close = nullptr;
};

// Only checks whether one of the three variables is set and non-empty; no connection to a display
// is tried.
bool DisplayAvailable() {
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* s = std::getenv(v);
        if (s && *s) return true;
    }
    return false;
}

// Loaded on first use and kept: the window library brings its own
// application object, which must outlive every window.
const WindowLibrary* Windows() {
    static bool tried = false;
    static WindowLibrary lib;
    static bool usable = false;
    // tried is set only when a display variable exists, so calls made without one keep returning
    // null and will load later once one appears.
    if (!tried && DisplayAvailable()) {
        tried = true;
        // A failed open still leaves tried set, so the load is attempted at most once.
        if (void* h = OpenSideLibrary("libzm1progress.so")) {
            lib.open = reinterpret_cast<decltype(lib.open)>(platform::LibrarySymbol(h, "Zm1pOpen"));
            lib.showPercent = reinterpret_cast<decltype(lib.showPercent)>(platform::LibrarySymbol(h, "Zm1pShowPercent"));
            lib.showElapsed = reinterpret_cast<decltype(lib.showElapsed)>(platform::LibrarySymbol(h, "Zm1pShowElapsed"));
            lib.pump = reinterpret_cast<decltype(lib.pump)>(platform::LibrarySymbol(h, "Zm1pPump"));
            lib.close = reinterpret_cast<decltype(lib.close)>(platform::LibrarySymbol(h, "Zm1pClose"));
            usable = lib.open && lib.showPercent && lib.showElapsed && lib.pump && lib.close;
            // A library lacking any of the five symbols is closed again. A complete one stays open
            // for the rest of the process.
            if (!usable) platform::CloseLibrary(h);
        }
    }
    return usable ? &lib : nullptr;
}

// The transfer the progress window belongs to (one at a time per process).
struct WindowTransfer {
    bool japanese = false;
    ProgressWindowUse use = ProgressWindowUse::Read;
    // The caller's window handle, stored as an integer and handed back to open and close.
    uintptr_t owner = 0;
    // param1 and param2 come from the ProgressSpec and are passed unchanged to the window's open
    // call.
    uint32_t param1 = 0;
    uint32_t param2 = 0;
    uint16_t speedCode = 0;
    std::string name;
    uint32_t size = 0;
};

WindowTransfer& transfer() {
    // Function-local static: every window procedure, PrepareProgress and SetProgressFile share
    // this one instance.
    static WindowTransfer t;
    return t;
}

// Returns -1 for the play and record uses, which PrepareProgress never routes to FileWindowProc.
int PercentKind(const WindowTransfer& t) {
    switch (t.use) {
        case ProgressWindowUse::Read: return t.japanese ? kZm1pReadJp : kZm1pReadUs;
        case ProgressWindowUse::Thumb: return t.japanese ? kZm1pThumbJp : kZm1pThumbUs;
        case ProgressWindowUse::Write: return t.japanese ? kZm1pWriteJp : kZm1pWriteUs;
        default: return -1;
    }
}

// For example, 12000 bytes is small at any speed, 500000 bytes only at speed code 7, and 900000
// bytes never.
bool SmallTransfer(const WindowTransfer& t) {
    return t.size <= kSmallTransfer || (t.size <= kSmallTransferFastLine && t.speedCode == kSpeedCode115200);
}

// READ, THUMB and WRITE windows.
int FileWindowProc(int code, uint32_t value, uintptr_t) {
    const WindowLibrary* w = Windows();
    const WindowTransfer& t = transfer();
    // Without the library, every callback does nothing and returns 0.
    if (!w) return 0;
    switch (code) {
        case link::kCallbackBegin:
            w->open(t.owner, PercentKind(t), t.name.c_str(), t.param1, t.param2);
            return w->pump();
        case link::kCallbackProgress:
            // A small transfer skips 37 but draws 40. Pump still runs on every call, and its
            // result goes back to the link as the callback's result.
            if (!SmallTransfer(t) || value % 10 == 0) w->showPercent(value);
            return w->pump();
        // End returns 0 without pumping.
        case link::kCallbackEnd: w->close(t.owner); return 0;
        default: return 0;
    }
}

// Play and record while the ZM-70 works: the seconds waited so far.
int TimeWindowProc(int code, uint32_t value, uintptr_t) {
    const WindowLibrary* w = Windows();
    const WindowTransfer& t = transfer();
    if (!w) return 0;
    switch (code) {
        case link::kCallbackBegin: {
            const bool play = t.use == ProgressWindowUse::PlayTime;
            const int kind = play ? (t.japanese ? kZm1pPlayTimeJp : kZm1pPlayTimeUs)
                                  : (t.japanese ? kZm1pRecordTimeJp : kZm1pRecordTimeUs);
            // Time windows open without a name text.
            w->open(t.owner, kind, nullptr, t.param1, t.param2);
            return w->pump();
        }
        // Here value is the elapsed seconds, not a percentage.
        case link::kCallbackProgress: w->showElapsed(value); return w->pump();
        case link::kCallbackEnd: w->close(t.owner); return 0;
        default: return 0;
    }
}

// Play and record with the camera's progress frames: the begin value says
// whether the camera lets the operation be stopped and whether it reports a
// percentage at all.
int PercentWindowProc(int code, uint32_t value, uintptr_t) {
    const WindowLibrary* w = Windows();
    const WindowTransfer& t = transfer();
    if (!w) return 0;
    const bool play = t.use == ProgressWindowUse::PlayPercent;
    switch (code) {
        case link::kCallbackBegin: {
            const bool notCancellable = value & link::kBeginNotCancellable;
            // If the camera allows no stop and reports no percentage either, no window is opened
            // at all.
            if (notCancellable && (value & link::kBeginNoPercentage)) return 0;
            int kind;
            if (play) kind = notCancellable ? (t.japanese ? kZm1pPlayJpNoStop : kZm1pPlayUsNoStop)
                                            : (t.japanese ? kZm1pPlayJp : kZm1pPlayUs);
            else kind = notCancellable ? (t.japanese ? kZm1pRecordJpNoStop : kZm1pRecordUsNoStop)
                                       : (t.japanese ? kZm1pRecordJp : kZm1pRecordUs);
            w->open(t.owner, kind, nullptr, t.param1, t.param2);
            return w->pump();
        }
        case link::kCallbackProgress: w->showPercent(value); return w->pump();
        case link::kCallbackEnd: w->close(t.owner); return 0;
        default: return 0;
    }
}

}  // namespace

uint16_t PrepareProgress(uint16_t mode, const ProgressSpec* spec, ProgressWindowUse use, uint16_t speedCode,
                         PreparedProgress* out) {
    *out = PreparedProgress{};
    // Clearing out first means every failure leaves the result inactive, so Link() returns null.
    switch (mode) {
        case kModeNone: return kZm1Ok;
        case kModeCallback:
            // The caller's context is carried through unchanged with the callback.
            if (!spec || !spec->Callback) return kZm1InvalidArgument;
            out->callback = LinkCallback{spec->Callback, spec->Context};
            out->active = true;
            return kZm1Ok;
        case kModeWindowEn:
        case kModeWindowJp: {
            if (!spec) return kZm1InvalidArgument;
            // This call is also the first attempt to load the window library. No display, or a
            // failed load, reports the same error as a missing owner window.
            if (!spec->Window || !Windows()) return kZm1NoOwnerWindow;
            WindowTransfer& t = transfer();
            // Resetting here drops the previous operation's name and size, so SetProgressFile must
            // come after this call to apply to the current operation.
            t = WindowTransfer{};
            t.japanese = mode == kModeWindowJp;
            t.use = use;
            t.owner = reinterpret_cast<uintptr_t>(spec->Window);
            t.param1 = spec->Param1;
            t.param2 = spec->Param2;
            t.speedCode = speedCode;
            LinkCallbackProc proc = FileWindowProc;
            // File transfers keep FileWindowProc. The ZM-70 uses switch to the time window and the
            // ZM-2 uses to the percentage window.
            if (use == ProgressWindowUse::PlayTime || use == ProgressWindowUse::RecordTime) proc = TimeWindowProc;
            if (use == ProgressWindowUse::PlayPercent || use == ProgressWindowUse::RecordPercent) proc = PercentWindowProc;
            // The context is 0 because the window procedures read the shared static instead.
            out->callback = LinkCallback{proc, 0};
            out->active = true;
            return kZm1Ok;
        }
        default: return kZm1InvalidArgument;
    }
}

void SetProgressFile(const char* name, uint32_t size) {
    WindowTransfer& t = transfer();
    // The text is copied into the transfer now, and a null name becomes empty.
    t.name = name ? name : "";
    t.size = size;
}

}  // namespace zq::cmd
