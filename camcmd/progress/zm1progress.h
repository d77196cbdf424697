#pragma once

// The command module's own progress windows (READ, THUMB, WRITE, PLAY,
// RECORD and the elapsed-time windows), in English and Japanese.
//
// This library is the only part of the command module that needs a window
// system. libzm1cmd.so loads it with dlopen, and only when a display is
// available, so the command module itself never depends on Qt. Programs that
// are not Qt programs may use it: when no QApplication exists, the first
// window creates one on the calling thread and keeps it for the life of the
// process.
//
// Threading: every call must come from one thread (the thread that owns the
// QApplication). At most one progress window exists per process.

#include <stddef.h>
#include <stdint.h>

#define ZM1P_API __attribute__((visibility("default")))

// Window kinds.
enum Zm1ProgressKind {
    kZm1pReadUs = 0,
    kZm1pWriteUs = 1,
    kZm1pReadJp = 2,
    kZm1pWriteJp = 3,
    kZm1pThumbUs = 4,
    kZm1pThumbJp = 5,
    kZm1pPlayUs = 6,  // Stop enabled
    kZm1pPlayJp = 7,
    kZm1pRecordUs = 8,
    kZm1pRecordJp = 9,
    kZm1pRecordUsNoStop = 10,  // Stop disabled
    kZm1pRecordJpNoStop = 11,
    kZm1pPlayUsNoStop = 12,
    kZm1pPlayJpNoStop = 13,
    kZm1pPlayTimeUs = 16,
    kZm1pPlayTimeJp = 17,
    kZm1pRecordTimeUs = 18,
    kZm1pRecordTimeJp = 19,
};

#ifdef __cplusplus
extern "C" {
#endif

// Opens the progress window of `kind`. `owner` names the caller's window: the
// address of a QWidget or a native window id of this process. It is only
// compared against this process's own widgets, never followed; a window found
// that way is disabled until Zm1pClose and parents the progress window, any
// other value leaves the progress window on its own. `name` (may be null) is
// shown, shortened to fit, in the file-name line of the READ, THUMB and WRITE
// windows; `first` and `second` are shown as "first/second".
// Clears the cancel flag. Returns 0, or 0xFF83 when no window can be made
// (no usable display, a non-widget application object, a foreign thread,
// an unknown kind).
ZM1P_API uint32_t Zm1pOpen(uintptr_t owner, int kind, const char* name, uint32_t first, uint32_t second);

// Fills the bar to `percent` (255 counts as 0, above 100 as 100) and shows
// the number. Ignored when no window is open or the value is the one shown.
ZM1P_API void Zm1pShowPercent(uint32_t percent);

// Shows `seconds` as hh:mm:ss in the elapsed-time line (time windows only).
ZM1P_API void Zm1pShowElapsed(uint32_t seconds);

// Handles the window events that are waiting and answers whether the user
// pressed Cancel / Stop since the window opened.
ZM1P_API int Zm1pPump(void);

// Enables the owner again and destroys the window. Harmless when none is open.
ZM1P_API void Zm1pClose(uintptr_t owner);

// The name line's shortening rule, on measured widths: when textWidth exceeds
// controlWidth, the name keeps its text up to and including its first path
// separator ('\' or '/'), then " ... ", then the rest of the name from the
// first separator within its last n characters, where n = controlWidth /
// (textWidth / length) - 8 (nothing when there is no such separator). A name
// without a separator, or one that fits, is kept whole. Writes at most
// outSize bytes including the terminating zero and returns the length of the
// full result.
ZM1P_API size_t Zm1pShortenName(const char* name, int controlWidth, int textWidth, char* out, size_t outSize);

// The percentages the bar was actually redrawn with since the last
// Zm1pOpen, oldest first (kept after the window closes, for checking the
// redraw rule). Copies at most max values and returns how many there are.
ZM1P_API size_t Zm1pShownPercents(uint8_t* out, size_t max);

#ifdef __cplusplus
}
#endif
