#pragma once

// libzmxshare.so: the Zmx interface (zmx.h) for programs. Every call is
// carried to the background server zmxhost, which owns the one camera
// connection that all programs share; ZmxOpenCommPort finds the server, or
// starts it (zmxhost from this library's folder, else from PATH) and waits up
// to 10 s for it to report ready.
//
// Link this library or libzmxcmd.so, never both: they export the same names.
//
// Session handles: ZmxOpenCommPort hands out a handle of this library (one
// connection to the server); ZmxCloseCommPort frees it whatever the server
// answers, and it must not be used afterwards. Each open counts once at the
// server: a program that opens twice closes twice before the camera closes.
// Every program shares the camera session on one port; an open for another
// port while it is open returns 0xFF9B.
//
// Checks and clearing: outputs are cleared at the start of a call (when their
// address is not null) and copied back only when the result's low 16 bits are
// 0 (ZmxSendDscFile's FileType is copied back always). Texts longer than their
// buffer (memo 258, owner 21, path 132 / 130, sent Name 14 bytes with the
// NUL) are cut to fit.
//
// Results of this library itself:
//   0xFF4A a required address is null (output, record, text, Name, Path,
//          ZmxProgress with a progress mode other than 0, or Callback in mode 1)
//   0xFF4F the session handle is null; also from the server when no camera
//          session is open there (for example after it closed the camera on
//          a 0xFEFF or 0xFF68 answer given to any program)
//   0xFF87 a request block or memory-block mapping could not be made, passed
//          or taken over; a handle that is not one of this library's; a call
//          on a handle that is still busy with another call
//   0xFFFF the server could not be found, started or reached, or it ended
//          during the call (reported as soon as its connection drops)
// All other results are the camera module's, unchanged.
//
// Threads: a call blocks its thread until the answer; one call at a time per
// handle; different handles are independent. In progress mode 1 the caller's
// callback runs on the calling thread inside the call, and the record's file
// information (name, type, size; the new file number of a send) is filled in
// before event 1 reaches it. In modes 2 and 3 the progress window belongs to
// the server and the caller's Window is disabled for the length of the call
// through the hook below.
//
// Memory: blocks handed out (Data, lists) are new blocks the caller frees; a
// block passed in (ZmxSendRecord.Data) stays the caller's.

#include "zmx.h"

#ifdef __cplusplus
extern "C" {
#endif

// Enables (enable 1) or disables (enable 0) a program window for input; the
// windows programs register one so that modes 2 and 3 can disable the
// caller's Window during the call. Without a hook windows are left alone.
typedef void (*ZmxWindowEnableHook)(void* window, int enable);
ZMX_API void ZmxShareSetWindowHook(ZmxWindowEnableHook hook);

// The server itself, for the command-line tool (not part of the Zmx
// interface). Neither call starts a server. text receives the server's state
// as "name=value" lines (pid, runtime, camera open/closed, and while open
// port, speed code, model type byte and opens; programs: other connections),
// NUL-terminated and cut to size; it may be null.
//
// ZmxShareServerStatus: 0, or 0xFFFF when no server runs or it did not answer
// within 5 s (it answers between camera requests, never during one).
//
// ZmxShareStopServer: asks the server to end and waits until it has. Without
// force a server that has the camera open for a program refuses:
// ZMXSHARE_STOP_REFUSED, text tells the state. With force the server closes
// the camera and ends; one that is inside a long camera request and does not
// answer within 2 s is terminated. 0 once it has ended, 0xFFFF when none ran
// or it could not be stopped.
#define ZMXSHARE_STOP_REFUSED 1u
ZMX_API uint32_t ZmxShareServerStatus(char* text, uint32_t size);
ZMX_API uint32_t ZmxShareStopServer(int force, char* text, uint32_t size);

#ifdef __cplusplus
}  // extern "C"
#endif
