#pragma once

// zm1cmd: the Zm1 camera interface for the ZM-1, ZM-2, ZM-50 and ZM-70.
//
// Each operation turns into one or more command exchanges with the camera
// (through zqlink) and, for file contents, data-frame transfers.
//
// Results: every operation returns a 32-bit result (zm1result.h); callers
// test the low 16 bits. Outputs go through caller-supplied addresses; a null
// output address gives 0xFF4A. Arguments and model availability are checked
// before the camera is contacted.
//
// Sessions: Zm1OpenCommPort opens a COM port (1 to 256; the port directory of
// the platform layer names the device), identifies the camera, moves camera
// and PC to the requested speed and returns an opaque session handle. Every
// other operation takes that handle first and returns 0xFF4B for a null or
// unknown handle. Zm1CloseCommPort always releases the port. One session per
// port per process.
//
// Memory: a block handed out (file contents, thumbnails, lists) is a new
// platform memory block (platform/memblock.h) that the caller frees with
// ZqMemFree; a block passed in stays the caller's.
//
// Threading: the module keeps process-wide state (the session registry, the
// module defaults, the progress window) without locks. All calls must come
// from one thread at a time; the server process serialises them.
//
// Progress modes of the transfer, record and play operations:
//   0 none (the ProgressSpec may be null);
//   1 the caller's callback: ProgressSpec.Callback and .Context;
//   2 and 3 the module's own progress window in English or Japanese, owned by
//     ProgressSpec.Window and showing Param1/Param2 on its "File No." line;
//     the windows live in libzm1progress.so beside this module and need a
//     display (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM set); without
//     either the call answers 0xFF83 before anything is sent;
//   other values give 0xFF4A.
// Callback codes: 1 begin, 0x10 progress (percent, or elapsed seconds on the
// ZM-70's record and play), 2 end; a nonzero answer to begin or progress asks
// for cancellation (result 0xFF61 for transfers).

#include <cstddef>
#include <cstdint>

#include "platform/memblock.h"
#include "zm1result.h"

#define ZM1CMD_API __attribute__((visibility("default")))

extern "C" {

// Opaque session handle (a memory block owned by the module).
typedef ZqMem Zm1Session;

// Same shape as the link's LinkCallbackProc, so a caller's callback can be
// handed to the link as it is.
typedef int (*Zm1ProgressProc)(int code, uint32_t value, uintptr_t context);

// A window of the calling program (for the Qt programs a QWidget*).
typedef void* Zm1Window;

// Model types: identity byte 0.
enum Zm1ModelType : uint8_t {
    kZm1ModelZm1 = 3,
    kZm1ModelZm2 = 4,
    kZm1ModelZm50 = 5,
    kZm1ModelZm70 = 7,
};

// Speed codes: 0 2400, 1 4800, 2 9600, 3 19200, 4 38400, 5 57600, 7 115200
// baud; 6 is not used.

// File type codes.
enum Zm1FileType : uint16_t {
    kZm1FileJpeg = 1,
    kZm1FileTiff = 2,
    kZm1FileWav = 3,
    kZm1FileJpegSound = 4,  // KJA
    kZm1FileTiffSound = 5,  // KTA
    kZm1FileAvi = 6,
};

// One file going to or coming from the camera.
//                 receiving (Zm1Receive*)          sending (Zm1SendDscFile*)
//   FileNumber    in: camera file number (>= 1)    out: number the camera gave it
//   Name          out: >= 14 bytes, the camera's   in: text shown in the
//                 name without spaces              progress window
//   Data          out: new block, caller frees     in: the contents (stays the caller's)
//   DataSize      out: bytes in Data               in: bytes to send (multiple of 1024)
//   FileType      out: Zm1FileType                 in: Zm1FileType (Zm1SendDscFile)
typedef struct FileTransferRecord {
    uint16_t FileNumber;
    char* Name;
    ZqMem Data;
    uint32_t DataSize;
    uint16_t FileType;
} FileTransferRecord;

// Progress specification. Mode 1 reads Callback and Context (they form the
// link's LinkCallback record); modes 2 and 3 read Window, Param1, Param2.
typedef struct ProgressSpec {
    Zm1ProgressProc Callback;
    uintptr_t Context;
    Zm1Window Window;
    uint32_t Param1;
    uint32_t Param2;
} ProgressSpec;

// A file on the ZM-70's external drive, copied by path.
typedef struct ExtTransferRecord {
    char* Path;        // in: slash-separated path in the camera; must contain "/"
    ZqMem Data;        // out: new block, caller frees
    uint32_t DataSize; // out
} ExtTransferRecord;

// One entry of Zm1ExtDriveList's list (16 bytes).
typedef struct ExtDriveEntry {
    uint16_t FirstValue;
    uint16_t SecondValue;
    char Name[12];  // zero-terminated unless all 12 characters are used
} ExtDriveEntry;

// One directory entry of the external drive (60 bytes); the date fields are
// in the order of the broken-down time record.
typedef struct ExtFileEntry {
    char Name[16];  // 8.3 name as text, zero-terminated
    uint32_t Attribute;
    int32_t Second;
    int32_t Minute;
    int32_t Hour;
    int32_t Day;
    int32_t Month;  // 0 to 11
    int32_t Year;   // years since 1900
    int32_t Spare[3];
    uint32_t Size;
} ExtFileEntry;

// Date-and-time record: the first six fields of the broken-down time record
// in its order; the last three are carried and not used.
typedef struct Zm1DateTime {
    int32_t Second;
    int32_t Minute;
    int32_t Hour;
    int32_t Day;    // 1 to 31
    int32_t Month;  // 0 to 11
    int32_t Year;   // years since 1900
    int32_t Unused[3];
} Zm1DateTime;

// Configuration record: the ten link configuration words, then one word the
// module neither reads nor writes.
typedef struct Zm1Config {
    uint16_t timeoutMs;       // limit for one frame / reply / frame write; 0 = none
    uint16_t retries;         // attempts per frame
    uint16_t spareTimeoutMs;  // carried along
    uint16_t altRetries;      // attempts for the next command while useAltRetries is 1
    uint16_t useAltRetries;   // one-shot switch, back to 0 after the next exchange
    uint16_t closeDelayMs;    // pause before the port is closed
    uint16_t setupDelayMs;    // pause between port set-up attempts
    uint16_t setupRetries;    // port set-up attempts
    uint16_t blockSize;       // data bytes per frame: 128 or 1024
    uint16_t noAck;           // nonzero: data frames acknowledged only at the end
    uint16_t spare;
} Zm1Config;

// ---- Session (ordinals 1, 2, 52, 53) ------------------------------------------

// Opens port *portNumber (1..256) at 2400 baud, identifies the camera (it must
// be of model type identity[0]: 3, 4, 5 or 7), switches camera and port to
// speed code *speedCode and stores the new session in *session. identity (4
// bytes) receives the camera's identity bytes; *currentMemory and
// *currentState receive what Zm1GetCurrentMemory / Zm1GetCurrentState report.
// *portNumber and *speedCode are only read. On failure the port is released
// and *session must not be used. Results: that of Zm1GetCurrentState on
// success; 0xFF4A, 0xFF4C, 0xFF87, 0xFF9A, 0xFF9B, 0xFF48, 0xFF4D, link and
// camera codes.
ZM1CMD_API uint32_t Zm1OpenCommPort(Zm1Session* session, uint16_t* portNumber, uint16_t* speedCode,
                                    uint8_t* identity, uint16_t* currentMemory, uint16_t* currentState);
// Ends the session (command 0x37) and releases the port whatever the camera
// answers. Results: 0, 0xFF4B, link or camera codes, 0xFF9B (the port could
// not be released cleanly).
ZM1CMD_API uint32_t Zm1CloseCommPort(Zm1Session session);
// With a null session: the module defaults used by later opens; otherwise
// the session's words. config->spare is left untouched. 0, 0xFF4A, 0xFF4B.
ZM1CMD_API uint32_t Zm1GetConfig(Zm1Session session, Zm1Config* config);
// With a null session: replaces the module defaults; otherwise the session's
// words. Both also set the module's port set-up pause and retry count.
// 0, 0xFF4A (null record, or a blockSize other than 128 and 1024), 0xFF4B.
ZM1CMD_API uint32_t Zm1SetConfig(Zm1Session session, const Zm1Config* config);

// ---- File transfer (ordinals 3, 4, 63, 75, 76) --------------------------------
// Receiving (Zm1ReceiveDscFile, Zm1ReceiveDscFile0: command 0xA0;
// Zm1ReceiveThumbnailData: 0xA4, not on the ZM-1, 0xFF46) copies file
// record->FileNumber (>= 1) out of the camera into a new block in
// record->Data, which the caller frees. On success the result carries the
// camera's detail byte in bits 24-31. On failure Data is null and DataSize
// 0, except after 0xFF94 (the camera sent fewer or more bytes than it
// announced), where DataSize tells how many arrived. Further results:
// 0xFF45 empty file, 0xFF47 extension not in the type table, 0xFF61
// cancelled, 0xFF4A, 0xFF83, 0xFF87, link and camera codes. Once the camera
// has announced a file, every failure tells it to stop (three DLE EOT).
//
// Sending (Zm1SendDscFile: type record->FileType 1 to 6; Zm1SendDscFile0:
// always JPEG) stores DataSize bytes of record->Data (nonzero, a multiple of
// 1024, the block stays the caller's) and writes the camera's number for the
// stored file into FileNumber. The image library libexifkit.so is loaded
// for each call, from this module's folder first, and must find the file
// storable on the camera: 0xFF44 library or function missing, 0xFF47 refused
// or of another type, 0xFF87 out of memory; all before the camera hears of
// the file. 0xFF61 cancelled (the ZM-70's closing reply is still read).
ZM1CMD_API uint32_t Zm1SendDscFile0(Zm1Session session, FileTransferRecord* record, uint16_t progressMode,
                                    ProgressSpec* progress);
ZM1CMD_API uint32_t Zm1ReceiveDscFile0(Zm1Session session, FileTransferRecord* record, uint16_t progressMode,
                                       ProgressSpec* progress);
ZM1CMD_API uint32_t Zm1ReceiveThumbnailData(Zm1Session session, FileTransferRecord* record,
                                            uint16_t progressMode, ProgressSpec* progress);
ZM1CMD_API uint32_t Zm1SendDscFile(Zm1Session session, FileTransferRecord* record, uint16_t progressMode,
                                   ProgressSpec* progress);
ZM1CMD_API uint32_t Zm1ReceiveDscFile(Zm1Session session, FileTransferRecord* record, uint16_t progressMode,
                                      ProgressSpec* progress);

// ---- File index and memory ----------------------------------------------------
// File numbers start at 1. Sizes are in bytes. Memory selector 0 or 1.
ZM1CMD_API uint32_t Zm1GetTotalFile(Zm1Session session, uint16_t* count);                 // 5
ZM1CMD_API uint32_t Zm1GetMemoryCapacity(Zm1Session session, uint32_t* bytes);            // 6
ZM1CMD_API uint32_t Zm1GetMemoryFree(Zm1Session session, uint32_t* bytes);                // 7
ZM1CMD_API uint32_t Zm1FormatMemory(Zm1Session session);                                  // 8
ZM1CMD_API uint32_t Zm1ForwardFile(Zm1Session session, uint16_t* fileNumber);             // 9
ZM1CMD_API uint32_t Zm1ReverseFile(Zm1Session session, uint16_t* fileNumber);             // 10
ZM1CMD_API uint32_t Zm1SetCurrentFile(Zm1Session session, uint16_t fileNumber);           // 11
// In: the file to erase; out: the camera's new current file.
ZM1CMD_API uint32_t Zm1EraseFile(Zm1Session session, uint16_t* fileNumber);               // 12
// text: at most 256 bytes plus its zero; null counts as empty.
ZM1CMD_API uint32_t Zm1SetMemo(Zm1Session session, uint16_t fileNumber, const char* text);  // 13
ZM1CMD_API uint32_t Zm1GetCurrentMemory(Zm1Session session, uint16_t* memory);            // 14
ZM1CMD_API uint32_t Zm1GetFileSize(Zm1Session session, uint16_t fileNumber, uint32_t* bytes);  // 15
// text: at least 257 bytes; receives up to 256 bytes and a zero.
ZM1CMD_API uint32_t Zm1GetMemo(Zm1Session session, uint16_t fileNumber, char* text);      // 16
ZM1CMD_API uint32_t Zm1GetFileDate(Zm1Session session, uint16_t fileNumber, Zm1DateTime* date);  // 17
ZM1CMD_API uint32_t Zm1GetCurrentFile(Zm1Session session, uint16_t* fileNumber);          // 18
// Memo encodings: 0 none, 1 ASCII, 2 JIS, 3 UNICODE. The text of encodings
// 0 to 2 is at most 256 bytes ended by a zero byte; a UNICODE text is
// UTF-16 (little-endian) of at most 128 units ended by a zero unit (two zero
// bytes at an even offset). Longer: 0xFF4A. GetMemo0's text: at least 257
// bytes; receives the camera's 256 bytes and a zero.
ZM1CMD_API uint32_t Zm1SetMemo0(Zm1Session session, uint16_t fileNumber, uint16_t encoding,
                                const char* text);                                          // 50
ZM1CMD_API uint32_t Zm1GetMemo0(Zm1Session session, uint16_t fileNumber, uint16_t* encoding,
                                char* text);                                                // 51
ZM1CMD_API uint32_t Zm1GetFileAttribute(Zm1Session session, uint16_t fileNumber, uint16_t* attribute);  // 60
// name: at least 14 bytes.
ZM1CMD_API uint32_t Zm1GetFileName(Zm1Session session, uint16_t fileNumber, char* name);  // 61
ZM1CMD_API uint32_t Zm1GetMemoryType(Zm1Session session, uint16_t* type);                 // 62
ZM1CMD_API uint32_t Zm1GetFileAmount(Zm1Session session, uint16_t fileNumber, uint16_t* first,
                                     uint16_t* second);                                     // 64
ZM1CMD_API uint32_t Zm1SetFileAttribute(Zm1Session session, uint16_t fileNumber, uint16_t attribute);  // 65
ZM1CMD_API uint32_t Zm1GetMemoryRestNumber(Zm1Session session, uint16_t* count);          // 66
ZM1CMD_API uint32_t Zm1SetCurrentMemory(Zm1Session session, uint16_t memory);             // 77
ZM1CMD_API uint32_t Zm1CopyMemoryFile(Zm1Session session, uint16_t fileNumber, uint16_t direction);  // 78
ZM1CMD_API uint32_t Zm1GetDigitalPrintNum(Zm1Session session, uint16_t fileNumber, uint16_t* count);  // 81
ZM1CMD_API uint32_t Zm1SetDigitalPrintNum(Zm1Session session, uint16_t fileNumber, uint16_t count);   // 82

// ---- Settings -----------------------------------------------------------------
// Values are the camera's own; get operations return them zero-extended.
ZM1CMD_API uint32_t Zm1SetPrerelease(Zm1Session session, uint16_t value);          // 19
ZM1CMD_API uint32_t Zm1SetExposure(Zm1Session session, uint16_t value);            // 20
ZM1CMD_API uint32_t Zm1SetWhiteBalance(Zm1Session session, uint16_t value);        // 21
ZM1CMD_API uint32_t Zm1SetFlashlight(Zm1Session session, uint16_t value);          // 22
ZM1CMD_API uint32_t Zm1SetCompressionRatio(Zm1Session session, uint16_t value);    // 23
ZM1CMD_API uint32_t Zm1GetPrerelease(Zm1Session session, uint16_t* value);         // 24
ZM1CMD_API uint32_t Zm1GetMonitoring(Zm1Session session, uint16_t* value);         // 25
ZM1CMD_API uint32_t Zm1GetExposure(Zm1Session session, uint16_t* value);           // 26
ZM1CMD_API uint32_t Zm1GetWhiteBalance(Zm1Session session, uint16_t* value);       // 27
ZM1CMD_API uint32_t Zm1GetFlashlight(Zm1Session session, uint16_t* value);         // 29
ZM1CMD_API uint32_t Zm1GetRecordMode(Zm1Session session, uint16_t* value);         // 30
ZM1CMD_API uint32_t Zm1GetCompressionRatio(Zm1Session session, uint16_t* value);   // 31
ZM1CMD_API uint32_t Zm1GetPixelSize(Zm1Session session, uint16_t* value);          // 32
// States: 2 and 3.
ZM1CMD_API uint32_t Zm1GetCurrentState(Zm1Session session, uint16_t* state);       // 33
ZM1CMD_API uint32_t Zm1SetCurrentState(Zm1Session session, uint16_t state);        // 34
// SetClock checks the record against the model's year range and the
// calendar, and leaves the record's Year holding the full year.
ZM1CMD_API uint32_t Zm1SetClock(Zm1Session session, Zm1DateTime* clock);           // 36
ZM1CMD_API uint32_t Zm1GetClock(Zm1Session session, Zm1DateTime* clock);           // 37
// Owner text: at most 20 characters below 0x80; the get buffer holds 21 bytes.
ZM1CMD_API uint32_t Zm1GetDistinction(Zm1Session session, char* text);             // 38
ZM1CMD_API uint32_t Zm1SetDistinction(Zm1Session session, const char* text);       // 39
ZM1CMD_API uint32_t Zm1SetZoom(Zm1Session session, uint16_t value);                // 54
ZM1CMD_API uint32_t Zm1GetZoom(Zm1Session session, uint16_t* value);               // 55
ZM1CMD_API uint32_t Zm1SetOsd(Zm1Session session, uint16_t value);                 // 56
ZM1CMD_API uint32_t Zm1GetOsd(Zm1Session session, uint16_t* value);                // 57
ZM1CMD_API uint32_t Zm1SetKeyCtrl(Zm1Session session, uint16_t value);             // 58
ZM1CMD_API uint32_t Zm1GetKeyCtrl(Zm1Session session, uint16_t* value);            // 59
ZM1CMD_API uint32_t Zm1GetMacroMode(Zm1Session session, uint16_t* value);          // 67
ZM1CMD_API uint32_t Zm1SetMacroMode(Zm1Session session, uint16_t value);           // 68
ZM1CMD_API uint32_t Zm1SetMonitoring(Zm1Session session, uint16_t value);          // 69
ZM1CMD_API uint32_t Zm1SetPixelSize(Zm1Session session, uint16_t value);           // 70
ZM1CMD_API uint32_t Zm1GetPreplayMode(Zm1Session session, uint16_t* value);        // 71
ZM1CMD_API uint32_t Zm1SetPreplayMode(Zm1Session session, uint16_t value);         // 72
ZM1CMD_API uint32_t Zm1SetRecordMode(Zm1Session session, uint16_t value);          // 73
ZM1CMD_API uint32_t Zm1GetDateOverlap(Zm1Session session, uint16_t* value);        // 79
ZM1CMD_API uint32_t Zm1SetDateOverlap(Zm1Session session, uint16_t value);         // 80
ZM1CMD_API uint32_t Zm1GetSMode(Zm1Session session, uint16_t* value);              // 83
ZM1CMD_API uint32_t Zm1SetSMode(Zm1Session session, uint16_t value);               // 84
ZM1CMD_API uint32_t Zm1GetMonotone(Zm1Session session, uint16_t* value);           // 85
ZM1CMD_API uint32_t Zm1SetMonotone(Zm1Session session, uint16_t value);            // 86
ZM1CMD_API uint32_t Zm1GetRecordParameter(Zm1Session session, uint16_t* first, uint16_t* second,
                                          uint16_t* third);                        // 87
ZM1CMD_API uint32_t Zm1SetRecordParameter(Zm1Session session, uint16_t first, uint16_t second,
                                          uint16_t third);                         // 88
ZM1CMD_API uint32_t Zm1GetISO(Zm1Session session, uint16_t* value);                // 89
ZM1CMD_API uint32_t Zm1SetISO(Zm1Session session, uint16_t value);                 // 90

// The modem operations exist for the interface's sake only: every one of
// them returns 0xFF46 at once, whatever its arguments (ordinals 40 to 49).
ZM1CMD_API uint32_t Zm1GetModemId(Zm1Session session, void* arg1, void* arg2);
ZM1CMD_API uint32_t Zm1SetModemId(Zm1Session session, void* arg1, void* arg2);
ZM1CMD_API uint32_t Zm1GetModemPassword(Zm1Session session, void* arg1, void* arg2);
ZM1CMD_API uint32_t Zm1SetModemPassword(Zm1Session session, void* arg1, void* arg2);
ZM1CMD_API uint32_t Zm1GetModemDestId(Zm1Session session, void* arg1, void* arg2);
ZM1CMD_API uint32_t Zm1SetModemDestId(Zm1Session session, void* arg1, void* arg2);
ZM1CMD_API uint32_t Zm1GetModemIndex(Zm1Session session, void* arg1, void* arg2);
ZM1CMD_API uint32_t Zm1SetModemIndex(Zm1Session session, void* arg1, void* arg2);
ZM1CMD_API uint32_t Zm1GetModemTelno(Zm1Session session, void* arg1, void* arg2);
ZM1CMD_API uint32_t Zm1SetModemTelno(Zm1Session session, void* arg1, void* arg2);

// ---- Record and play (ordinals 35, 74) ----------------------------------------
// Both wait as long as the camera works. The ZM-2 reports a percentage in
// its progress frames (the begin value of the callback: bit 31 set when the
// camera cannot stop, bit 30 when it gives no percentage); the ZM-70 reports
// nothing and the callback gets the seconds waited, once a second. A nonzero
// answer asks the camera to stop; the result is then its final reply.
// Zm1Play: ZM-2 and ZM-70 (else 0xFF46). Zm1Record: ZM-70 (else 0xFF4F).
ZM1CMD_API uint32_t Zm1Record(Zm1Session session, uint16_t progressMode, ProgressSpec* progress);
// In: the file to play; out: the file the camera reports.
ZM1CMD_API uint32_t Zm1Play(Zm1Session session, uint16_t* fileNumber, uint16_t progressMode,
                            ProgressSpec* progress);

// ---- External drive of the ZM-70 (ordinals 91 to 96) --------------------------
// Any other model gets 0xFF46 before anything is sent. Paths are
// slash-separated: 1 to 128 characters for Zm1ExtDirectoryFileInfo; at most
// 129 for Zm1ExtDirectoryFileList and 131 for Zm1ExtReceiveFile, both with a
// "/" (else 0xFF4A). Listings skip ".", "..", volume labels and unused
// entries; an entry the info query cannot decode as a file gives 0xFF4A.
// Zm1ExtReceiveFile fills record->Data and DataSize as the receiving
// operations above do (its window shows the name after the last "/").
ZM1CMD_API uint32_t Zm1ExtDriveCapacity(Zm1Session session, uint16_t drive, uint32_t* bytes);
ZM1CMD_API uint32_t Zm1ExtDriveFree(Zm1Session session, uint16_t drive, uint32_t* bytes);
// *list: new block of *count ExtDriveEntry records (null when none).
ZM1CMD_API uint32_t Zm1ExtDriveList(Zm1Session session, uint16_t* count, ZqMem* list);
ZM1CMD_API uint32_t Zm1ExtDirectoryFileInfo(Zm1Session session, const char* path, ExtFileEntry* entry);
// *list: new block of *count ExtFileEntry records (null when none).
ZM1CMD_API uint32_t Zm1ExtDirectoryFileList(Zm1Session session, const char* path, uint16_t* count,
                                            ZqMem* list);
ZM1CMD_API uint32_t Zm1ExtReceiveFile(Zm1Session session, ExtTransferRecord* record, uint16_t progressMode,
                                      ProgressSpec* progress);

// ---- Ordinal table --------------------------------------------------------------
// Address of the operation with this ordinal (1 to 96), null for an empty
// slot (28) or any other number. Cast it to the operation's type.
ZM1CMD_API void* Zm1ProcAddress(uint32_t ordinal);

}  // extern "C"

static_assert(sizeof(ExtDriveEntry) == 16);
static_assert(sizeof(ExtFileEntry) == 60);
static_assert(sizeof(Zm1DateTime) == 36);
static_assert(sizeof(Zm1Config) == 22);
