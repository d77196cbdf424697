#pragma once

// The Zmx camera interface: 83 operations at ordinals 301 to 396.
//
// Two libraries export exactly this interface, with the same names, ordinals,
// arguments and results:
//   libzmxcmd.so   - calls the camera command module (libzm1cmd.so) directly,
//                    in this process; the shared-access server loads it and
//                    binds its operations by ordinal.
//   libzmxshare.so - carries every call to the shared-access server zmxhost,
//                    which owns the one camera connection for all programs.
// A program links exactly one of the two (the symbols collide). A program
// that needs both at run time loads one with dlopen(RTLD_LOCAL) and binds
// through its ZmxProcAddress.
//
// Results: a 32-bit value whose low 16 bits are the result code, 0 for
// success; the command module may put a detail into bits 16 to 31. Callers
// test only the low 16 bits (ZmxCode). Codes of the command module: see
// zm1cmd.h. Codes the shared-access layers add are listed in zmxshare.h.
//
// Arguments: the session handle comes first (except for ZmxOpenCommPort,
// which stores it). 16-bit values are passed as uint16_t. "out" pointers are
// written (libzmxshare.so clears them at the start of every call), "io"
// pointers are read and then written, "in" pointers are only read. Text buffers are
// NUL-terminated 8-bit strings; the bound given counts the NUL.
//
// Memory blocks (ZqMem, platform/memblock.h): a block handed out through an
// out argument or record field is new and belongs to the caller, who frees it
// with ZqMemFree. A block passed in stays the caller's.
//
// Threading: one call at a time per session handle. libzmxcmd.so adds no
// locking and its caller must not call it from several threads at once.

#include <stddef.h>
#include <stdint.h>

#include "platform/memblock.h"

#define ZMX_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Opaque session handle: the command module's session in libzmxcmd.so, the
// client's own peer record in libzmxshare.so. Never look inside it.
typedef void* ZmxSession;

// Progress callback (mode 1): called with event 1 (begin), 0x10 (progress)
// or 2 (end), an event value and the Context of ZmxProgress. A nonzero answer
// asks the operation to cancel (result 0xFF61). At event 1 the record's file
// information (name, type, size; the new file number for ZmxSendDscFile) is
// already filled in. Same type as the link's LinkCallbackProc.
typedef int (*ZmxProgressCallback)(int event, uint32_t value, uintptr_t context);

// Progress mode values.
enum {
    kZmxProgressNone = 0,      // no reporting; the ZmxProgress argument may be null
    kZmxProgressCallback = 1,  // Callback and Context
    kZmxProgressWindowEn = 2,  // the command module's progress window, English texts
    kZmxProgressWindowJp = 3,  // the same, Japanese texts
};

// Progress record. Mode 1 reads Callback and Context (the layout of
// the link's LinkCallback); modes 2 and 3 read Window (owner of the progress
// window; an opaque window handle), Param1 and Param2 (the two numbers of the
// "File No." line). Layout-identical to the command module's ProgressSpec.
typedef struct ZmxProgress {
    ZmxProgressCallback Callback;
    uintptr_t Context;
    void* Window;
    uint32_t Param1;
    uint32_t Param2;
} ZmxProgress;

// ZmxReceiveDscFile, ZmxReceiveThumbnailData.
typedef struct ZmxReceiveRecord {
    uint16_t FileNumber;  // in: camera file number (1 and up)
    char* Name;           // in: caller's buffer of at least 14 bytes; out: 8.3 name
    ZqMem Data;           // out: contents (new block, caller frees); null when empty
    uint32_t DataSize;    // out: byte count
    uint16_t FileType;    // out: 1 JPG, 2 TIF, 3 WAV, 4 KJA, 5 KTA, 6 AVI
} ZmxReceiveRecord;

// ZmxSendDscFile.
typedef struct ZmxSendRecord {
    uint16_t FileNumber;  // out: the camera's number for the stored file
    const char* Name;     // in: text for the progress window (13 characters cross to the server)
    ZqMem Data;           // in: contents; stays the caller's
    uint32_t DataSize;    // in: bytes to send
    uint16_t FileType;    // in: type code 1 to 6
} ZmxSendRecord;

// ZmxExtReceiveFile.
typedef struct ZmxExtReceiveRecord {
    char* Path;         // io: path on the camera's drive (at most 129 characters)
    ZqMem Data;         // out: contents (new block, caller frees)
    uint32_t DataSize;  // out: byte count
} ZmxExtReceiveRecord;

// Date and time: the first six fields as in struct tm; the last three are
// carried and not used.
typedef struct ZmxDateTime {
    int32_t Second;
    int32_t Minute;
    int32_t Hour;
    int32_t Day;    // day of month, 1 to 31
    int32_t Month;  // 0 to 11
    int32_t Year;   // years since 1900
    int32_t Spare[3];
} ZmxDateTime;

// The session's link configuration (the ten words of the link's LinkConfig)
// and one more word that the command module neither reads nor writes.
typedef struct ZmxConfig {
    uint16_t timeoutMs;
    uint16_t retries;
    uint16_t spareTimeoutMs;
    uint16_t altRetries;
    uint16_t useAltRetries;
    uint16_t closeDelayMs;
    uint16_t setupDelayMs;
    uint16_t setupRetries;
    uint16_t blockSize;
    uint16_t noAck;
    uint16_t extra;
} ZmxConfig;

// One file entry of the camera's external drive (60 bytes), as decoded from
// its FAT directory entry.
typedef struct ZmxExtFileInfo {
    char Name[16];
    uint32_t Attribute;
    int32_t Second;
    int32_t Minute;
    int32_t Hour;
    int32_t Day;
    int32_t Month;  // 0 to 11
    int32_t Year;   // years since 1900
    int32_t Spare[3];
    uint32_t Size;
} ZmxExtFileInfo;

static inline uint16_t ZmxCode(uint32_t result) { return (uint16_t)(result & 0xFFFFu); }

// Text bounds (bytes including the NUL).
enum {
    kZmxMemoSize = 258,
    kZmxOwnerSize = 21,
    kZmxFileNameSize = 14,
    kZmxExtInfoPathSize = 132,
    kZmxExtListPathSize = 130,
    kZmxExtReceivePathSize = 130,
};

// ---- Operations (ordinal in front) ----

/* 301 */ ZMX_API uint32_t ZmxOpenCommPort(ZmxSession* session, uint16_t* port, uint16_t* speed, uint8_t identity[4],
                                           uint16_t* currentMemory, uint16_t* currentState);
/* 302 */ ZMX_API uint32_t ZmxCloseCommPort(ZmxSession session);
/* 305 */ ZMX_API uint32_t ZmxGetTotalFile(ZmxSession session, uint16_t* count);
/* 306 */ ZMX_API uint32_t ZmxGetMemoryCapacity(ZmxSession session, uint32_t* capacity);
/* 307 */ ZMX_API uint32_t ZmxGetMemoryFree(ZmxSession session, uint32_t* freeSpace);
/* 308 */ ZMX_API uint32_t ZmxFormatMemory(ZmxSession session);
/* 309 */ ZMX_API uint32_t ZmxForwardFile(ZmxSession session, uint16_t* fileNumber);
/* 310 */ ZMX_API uint32_t ZmxReverseFile(ZmxSession session, uint16_t* fileNumber);
/* 311 */ ZMX_API uint32_t ZmxSetCurrentFile(ZmxSession session, uint16_t fileNumber);
/* 312 */ ZMX_API uint32_t ZmxEraseFile(ZmxSession session, uint16_t* fileNumber);
/* 313 */ ZMX_API uint32_t ZmxSetMemo(ZmxSession session, uint16_t fileNumber, const char* memo);
/* 314 */ ZMX_API uint32_t ZmxGetCurrentMemory(ZmxSession session, uint16_t* memory);
/* 315 */ ZMX_API uint32_t ZmxGetFileSize(ZmxSession session, uint16_t fileNumber, uint32_t* size);
/* 316 */ ZMX_API uint32_t ZmxGetMemo(ZmxSession session, uint16_t fileNumber, char* memo /* 258 */);
/* 317 */ ZMX_API uint32_t ZmxGetFileDate(ZmxSession session, uint16_t fileNumber, ZmxDateTime* date);
/* 318 */ ZMX_API uint32_t ZmxGetCurrentFile(ZmxSession session, uint16_t* fileNumber);
/* 319 */ ZMX_API uint32_t ZmxSetPrerelease(ZmxSession session, uint16_t value);
/* 320 */ ZMX_API uint32_t ZmxSetExposure(ZmxSession session, uint16_t value);
/* 321 */ ZMX_API uint32_t ZmxSetWhiteBalance(ZmxSession session, uint16_t value);
/* 322 */ ZMX_API uint32_t ZmxSetFlashlight(ZmxSession session, uint16_t value);
/* 323 */ ZMX_API uint32_t ZmxSetCompressionRatio(ZmxSession session, uint16_t value);
/* 324 */ ZMX_API uint32_t ZmxGetPrerelease(ZmxSession session, uint16_t* value);
/* 325 */ ZMX_API uint32_t ZmxGetMonitoring(ZmxSession session, uint16_t* value);
/* 326 */ ZMX_API uint32_t ZmxGetExposure(ZmxSession session, uint16_t* value);
/* 327 */ ZMX_API uint32_t ZmxGetWhiteBalance(ZmxSession session, uint16_t* value);
/* 329 */ ZMX_API uint32_t ZmxGetFlashlight(ZmxSession session, uint16_t* value);
/* 330 */ ZMX_API uint32_t ZmxGetRecordMode(ZmxSession session, uint16_t* value);
/* 331 */ ZMX_API uint32_t ZmxGetCompressionRatio(ZmxSession session, uint16_t* value);
/* 332 */ ZMX_API uint32_t ZmxGetPixelSize(ZmxSession session, uint16_t* value);
/* 333 */ ZMX_API uint32_t ZmxGetCurrentState(ZmxSession session, uint16_t* state);
/* 334 */ ZMX_API uint32_t ZmxSetCurrentState(ZmxSession session, uint16_t state);
/* 335 */ ZMX_API uint32_t ZmxRecord(ZmxSession session, uint16_t progressMode, ZmxProgress* progress);
/* 336 */ ZMX_API uint32_t ZmxSetClock(ZmxSession session, ZmxDateTime* date);
/* 337 */ ZMX_API uint32_t ZmxGetClock(ZmxSession session, ZmxDateTime* date);
/* 338 */ ZMX_API uint32_t ZmxGetDistinction(ZmxSession session, char* owner /* 21 */);
/* 339 */ ZMX_API uint32_t ZmxSetDistinction(ZmxSession session, const char* owner);
// Memo texts of SetMemo0/GetMemo0 by encoding as for Zm1SetMemo0: a UNICODE
// text ends at its first zero unit, the others at their first zero byte;
// GetMemo0 fills all 258 bytes of the caller's buffer.
/* 350 */ ZMX_API uint32_t ZmxSetMemo0(ZmxSession session, uint16_t fileNumber, uint16_t encoding, const char* memo);
/* 351 */ ZMX_API uint32_t ZmxGetMemo0(ZmxSession session, uint16_t fileNumber, uint16_t* encoding, char* memo /* 258 */);
/* 352 */ ZMX_API uint32_t ZmxGetConfig(ZmxSession session, ZmxConfig* config);
/* 353 */ ZMX_API uint32_t ZmxSetConfig(ZmxSession session, const ZmxConfig* config);
/* 354 */ ZMX_API uint32_t ZmxSetZoom(ZmxSession session, uint16_t value);
/* 355 */ ZMX_API uint32_t ZmxGetZoom(ZmxSession session, uint16_t* value);
/* 356 */ ZMX_API uint32_t ZmxSetOsd(ZmxSession session, uint16_t value);
/* 357 */ ZMX_API uint32_t ZmxGetOsd(ZmxSession session, uint16_t* value);
/* 358 */ ZMX_API uint32_t ZmxSetKeyCtrl(ZmxSession session, uint16_t value);
/* 359 */ ZMX_API uint32_t ZmxGetKeyCtrl(ZmxSession session, uint16_t* value);
/* 360 */ ZMX_API uint32_t ZmxGetFileAttribute(ZmxSession session, uint16_t fileNumber, uint16_t* attribute);
/* 361 */ ZMX_API uint32_t ZmxGetFileName(ZmxSession session, uint16_t fileNumber, char* name /* 14 */);
/* 362 */ ZMX_API uint32_t ZmxGetMemoryType(ZmxSession session, uint16_t* type);
/* 363 */ ZMX_API uint32_t ZmxReceiveThumbnailData(ZmxSession session, ZmxReceiveRecord* record, uint16_t progressMode,
                                                   ZmxProgress* progress);
/* 364 */ ZMX_API uint32_t ZmxGetFileAmount(ZmxSession session, uint16_t fileNumber, uint16_t* first, uint16_t* second);
/* 365 */ ZMX_API uint32_t ZmxSetFileAttribute(ZmxSession session, uint16_t fileNumber, uint16_t attribute);
/* 366 */ ZMX_API uint32_t ZmxGetMemoryRestNumber(ZmxSession session, uint16_t* count);
/* 367 */ ZMX_API uint32_t ZmxGetMacroMode(ZmxSession session, uint16_t* value);
/* 368 */ ZMX_API uint32_t ZmxSetMacroMode(ZmxSession session, uint16_t value);
/* 369 */ ZMX_API uint32_t ZmxSetMonitoring(ZmxSession session, uint16_t value);
/* 370 */ ZMX_API uint32_t ZmxSetPixelSize(ZmxSession session, uint16_t value);
/* 371 */ ZMX_API uint32_t ZmxGetPreplayMode(ZmxSession session, uint16_t* value);
/* 372 */ ZMX_API uint32_t ZmxSetPreplayMode(ZmxSession session, uint16_t value);
/* 373 */ ZMX_API uint32_t ZmxSetRecordMode(ZmxSession session, uint16_t value);
/* 374 */ ZMX_API uint32_t ZmxPlay(ZmxSession session, uint16_t* fileNumber, uint16_t progressMode, ZmxProgress* progress);
/* 375 */ ZMX_API uint32_t ZmxSendDscFile(ZmxSession session, ZmxSendRecord* record, uint16_t progressMode,
                                          ZmxProgress* progress);
/* 376 */ ZMX_API uint32_t ZmxReceiveDscFile(ZmxSession session, ZmxReceiveRecord* record, uint16_t progressMode,
                                             ZmxProgress* progress);
/* 377 */ ZMX_API uint32_t ZmxSetCurrentMemory(ZmxSession session, uint16_t memory);
/* 378 */ ZMX_API uint32_t ZmxCopyMemoryFile(ZmxSession session, uint16_t fileNumber, uint16_t direction);
/* 379 */ ZMX_API uint32_t ZmxGetDateOverlap(ZmxSession session, uint16_t* value);
/* 380 */ ZMX_API uint32_t ZmxSetDateOverlap(ZmxSession session, uint16_t value);
/* 381 */ ZMX_API uint32_t ZmxGetDigitalPrintNum(ZmxSession session, uint16_t fileNumber, uint16_t* count);
/* 382 */ ZMX_API uint32_t ZmxSetDigitalPrintNum(ZmxSession session, uint16_t fileNumber, uint16_t count);
/* 383 */ ZMX_API uint32_t ZmxGetSMode(ZmxSession session, uint16_t* value);
/* 384 */ ZMX_API uint32_t ZmxSetSMode(ZmxSession session, uint16_t value);
/* 385 */ ZMX_API uint32_t ZmxGetMonotone(ZmxSession session, uint16_t* value);
/* 386 */ ZMX_API uint32_t ZmxSetMonotone(ZmxSession session, uint16_t value);
/* 387 */ ZMX_API uint32_t ZmxGetRecordParameter(ZmxSession session, uint16_t* first, uint16_t* second, uint16_t* third);
/* 388 */ ZMX_API uint32_t ZmxSetRecordParameter(ZmxSession session, uint16_t first, uint16_t second, uint16_t third);
/* 389 */ ZMX_API uint32_t ZmxGetISO(ZmxSession session, uint16_t* value);
/* 390 */ ZMX_API uint32_t ZmxSetISO(ZmxSession session, uint16_t value);
/* 391 */ ZMX_API uint32_t ZmxExtDriveCapacity(ZmxSession session, uint16_t drive, uint32_t* capacity);
/* 392 */ ZMX_API uint32_t ZmxExtDriveFree(ZmxSession session, uint16_t drive, uint32_t* freeSpace);
/* 393 */ ZMX_API uint32_t ZmxExtDriveList(ZmxSession session, uint16_t* count, ZqMem* list);
/* 394 */ ZMX_API uint32_t ZmxExtDirectoryFileInfo(ZmxSession session, const char* path /* 132 */, ZmxExtFileInfo* info);
/* 395 */ ZMX_API uint32_t ZmxExtDirectoryFileList(ZmxSession session, const char* path /* 130 */, uint16_t* count,
                                                   ZqMem* list);
/* 396 */ ZMX_API uint32_t ZmxExtReceiveFile(ZmxSession session, ZmxExtReceiveRecord* record, uint16_t progressMode,
                                             ZmxProgress* progress);

// Ordinal table: the address of the operation with this ordinal (301 to
// 396), null for an empty slot (303, 304, 328, 340 to 349) or any other
// number. Cast it to the operation's type (decltype(&ZmxGetTotalFile)).
ZMX_API void* ZmxProcAddress(uint32_t ordinal);

#ifdef __cplusplus
}  // extern "C"
#endif

// The 83 operations with their ordinals, for tables that bind by ordinal.
#define ZMX_OPERATIONS(X)                                                                                        \
    X(301, ZmxOpenCommPort) X(302, ZmxCloseCommPort) X(305, ZmxGetTotalFile) X(306, ZmxGetMemoryCapacity)        \
    X(307, ZmxGetMemoryFree) X(308, ZmxFormatMemory) X(309, ZmxForwardFile) X(310, ZmxReverseFile)              \
    X(311, ZmxSetCurrentFile) X(312, ZmxEraseFile) X(313, ZmxSetMemo) X(314, ZmxGetCurrentMemory)               \
    X(315, ZmxGetFileSize) X(316, ZmxGetMemo) X(317, ZmxGetFileDate) X(318, ZmxGetCurrentFile)                  \
    X(319, ZmxSetPrerelease) X(320, ZmxSetExposure) X(321, ZmxSetWhiteBalance) X(322, ZmxSetFlashlight)         \
    X(323, ZmxSetCompressionRatio) X(324, ZmxGetPrerelease) X(325, ZmxGetMonitoring) X(326, ZmxGetExposure)     \
    X(327, ZmxGetWhiteBalance) X(329, ZmxGetFlashlight) X(330, ZmxGetRecordMode)                                \
    X(331, ZmxGetCompressionRatio) X(332, ZmxGetPixelSize) X(333, ZmxGetCurrentState)                           \
    X(334, ZmxSetCurrentState) X(335, ZmxRecord) X(336, ZmxSetClock) X(337, ZmxGetClock)                        \
    X(338, ZmxGetDistinction) X(339, ZmxSetDistinction) X(350, ZmxSetMemo0) X(351, ZmxGetMemo0)                 \
    X(352, ZmxGetConfig) X(353, ZmxSetConfig) X(354, ZmxSetZoom) X(355, ZmxGetZoom) X(356, ZmxSetOsd)           \
    X(357, ZmxGetOsd) X(358, ZmxSetKeyCtrl) X(359, ZmxGetKeyCtrl) X(360, ZmxGetFileAttribute)                   \
    X(361, ZmxGetFileName) X(362, ZmxGetMemoryType) X(363, ZmxReceiveThumbnailData) X(364, ZmxGetFileAmount)    \
    X(365, ZmxSetFileAttribute) X(366, ZmxGetMemoryRestNumber) X(367, ZmxGetMacroMode)                          \
    X(368, ZmxSetMacroMode) X(369, ZmxSetMonitoring) X(370, ZmxSetPixelSize) X(371, ZmxGetPreplayMode)          \
    X(372, ZmxSetPreplayMode) X(373, ZmxSetRecordMode) X(374, ZmxPlay) X(375, ZmxSendDscFile)                   \
    X(376, ZmxReceiveDscFile) X(377, ZmxSetCurrentMemory) X(378, ZmxCopyMemoryFile) X(379, ZmxGetDateOverlap)   \
    X(380, ZmxSetDateOverlap) X(381, ZmxGetDigitalPrintNum) X(382, ZmxSetDigitalPrintNum) X(383, ZmxGetSMode)   \
    X(384, ZmxSetSMode) X(385, ZmxGetMonotone) X(386, ZmxSetMonotone) X(387, ZmxGetRecordParameter)             \
    X(388, ZmxSetRecordParameter) X(389, ZmxGetISO) X(390, ZmxSetISO) X(391, ZmxExtDriveCapacity)               \
    X(392, ZmxExtDriveFree) X(393, ZmxExtDriveList) X(394, ZmxExtDirectoryFileInfo)                             \
    X(395, ZmxExtDirectoryFileList) X(396, ZmxExtReceiveFile)

#ifdef __cplusplus
static_assert(sizeof(ZmxProgress) == 32 && sizeof(ZmxDateTime) == 36 && sizeof(ZmxConfig) == 22 &&
                  sizeof(ZmxExtFileInfo) == 60,
              "record sizes are part of the interface");
#endif
