// Each Zmx operation is the command module's operation of the same name: same
// arguments in the same order, result returned bit for bit. The records are
// handed through as they are, which is only sound while both interfaces lay
// them out identically; the assertions below keep it that way.

#include <cstddef>
#include <type_traits>

#include "zm1cmd.h"
#include "zmx.h"
#include "zmx_table.h"

namespace {

// Fails the build unless a field has the same byte offset and the same size in both record types.
// Only offset and size are compared, so two fields of equal width but different types, such as
// int32_t and uint32_t, still pass.
#define ZMX_SAME_FIELD(zmx, zm1, field) \
    static_assert(offsetof(zmx, field) == offsetof(zm1, field) && sizeof(zmx::field) == sizeof(zm1::field))

// The receive and send records are both read as the one FileTransferRecord, so the same five
// fields are checked for each. A field added on one side without its own check here is caught only
// if it changes the total size.
static_assert(sizeof(ZmxReceiveRecord) == sizeof(FileTransferRecord));
static_assert(sizeof(ZmxSendRecord) == sizeof(FileTransferRecord));
// Each field check sits next to a whole-record size check. The size check catches trailing or
// inserted bytes, and the field check catches a field moved within an unchanged size.
ZMX_SAME_FIELD(ZmxReceiveRecord, FileTransferRecord, FileNumber);
ZMX_SAME_FIELD(ZmxReceiveRecord, FileTransferRecord, Name);
ZMX_SAME_FIELD(ZmxReceiveRecord, FileTransferRecord, Data);
ZMX_SAME_FIELD(ZmxReceiveRecord, FileTransferRecord, DataSize);
ZMX_SAME_FIELD(ZmxReceiveRecord, FileTransferRecord, FileType);
ZMX_SAME_FIELD(ZmxSendRecord, FileTransferRecord, FileNumber);
ZMX_SAME_FIELD(ZmxSendRecord, FileTransferRecord, Name);
ZMX_SAME_FIELD(ZmxSendRecord, FileTransferRecord, Data);
ZMX_SAME_FIELD(ZmxSendRecord, FileTransferRecord, DataSize);
ZMX_SAME_FIELD(ZmxSendRecord, FileTransferRecord, FileType);

// The extended receive record has its own counterpart, ExtTransferRecord, and is checked on its
// three fields: Path, Data and DataSize.
static_assert(sizeof(ZmxExtReceiveRecord) == sizeof(ExtTransferRecord));
ZMX_SAME_FIELD(ZmxExtReceiveRecord, ExtTransferRecord, Path);
ZMX_SAME_FIELD(ZmxExtReceiveRecord, ExtTransferRecord, Data);
ZMX_SAME_FIELD(ZmxExtReceiveRecord, ExtTransferRecord, DataSize);

// The progress record is passed to the command module on every transfer and record/play call. Its
// callback and context must sit where the command module reads them, or progress notifications
// would call through the wrong bytes.
static_assert(sizeof(ZmxProgress) == sizeof(ProgressSpec));
ZMX_SAME_FIELD(ZmxProgress, ProgressSpec, Callback);
ZMX_SAME_FIELD(ZmxProgress, ProgressSpec, Context);
ZMX_SAME_FIELD(ZmxProgress, ProgressSpec, Window);
ZMX_SAME_FIELD(ZmxProgress, ProgressSpec, Param1);
ZMX_SAME_FIELD(ZmxProgress, ProgressSpec, Param2);
// Here the callback types must be the very same type, not merely the same size. The command module
// calls through the pointer stored in Callback, so it must expect exactly the caller's signature.
static_assert(std::is_same_v<ZmxProgressCallback, Zm1ProgressProc>);

// Only Second and Year are compared one by one. Any other fields of the date record are covered
// only by the equal total size.
static_assert(sizeof(ZmxDateTime) == sizeof(Zm1DateTime));
ZMX_SAME_FIELD(ZmxDateTime, Zm1DateTime, Second);
ZMX_SAME_FIELD(ZmxDateTime, Zm1DateTime, Year);
// The configuration record is passed both for reading and for writing (ZmxGetConfig,
// ZmxSetConfig), so timeoutMs and noAck must line up in both directions.
static_assert(sizeof(ZmxConfig) == sizeof(Zm1Config));
ZMX_SAME_FIELD(ZmxConfig, Zm1Config, timeoutMs);
ZMX_SAME_FIELD(ZmxConfig, Zm1Config, noAck);
// Directory entries filled by the command module are read by the caller as ZmxExtFileInfo, so Name
// and Size must be where the caller looks.
static_assert(sizeof(ZmxExtFileInfo) == sizeof(ExtFileEntry));
ZMX_SAME_FIELD(ZmxExtFileInfo, ExtFileEntry, Name);
ZMX_SAME_FIELD(ZmxExtFileInfo, ExtFileEntry, Size);

// Sessions cross between the interfaces with static_cast. This fails the build if the command
// module's session type stops being the platform's ZqMem type.
static_assert(std::is_same_v<Zm1Session, ZqMem>);

// The AsZm1 overloads reinterpret a Zmx pointer as the command module's record and rely entirely
// on the checks above. A null pointer converts to null, so an optional record that is left out
// reaches the command module as null.
FileTransferRecord* AsZm1(ZmxReceiveRecord* r) { return reinterpret_cast<FileTransferRecord*>(r); }
FileTransferRecord* AsZm1(ZmxSendRecord* r) { return reinterpret_cast<FileTransferRecord*>(r); }
ExtTransferRecord* AsZm1(ZmxExtReceiveRecord* r) { return reinterpret_cast<ExtTransferRecord*>(r); }
ProgressSpec* AsZm1(ZmxProgress* p) { return reinterpret_cast<ProgressSpec*>(p); }
Zm1DateTime* AsZm1(ZmxDateTime* d) { return reinterpret_cast<Zm1DateTime*>(d); }
Zm1Config* AsZm1(ZmxConfig* c) { return reinterpret_cast<Zm1Config*>(c); }
// A separate const overload lets ZmxSetConfig hand its read-only record on without casting const
// away.
const Zm1Config* AsZm1(const ZmxConfig* c) { return reinterpret_cast<const Zm1Config*>(c); }
ExtFileEntry* AsZm1(ZmxExtFileInfo* e) { return reinterpret_cast<ExtFileEntry*>(e); }

}  // namespace

extern "C" {

// The session cell is written through a local so that a null address still
// reaches the command module, which refuses it with its own result.
uint32_t ZmxOpenCommPort(ZmxSession* session, uint16_t* port, uint16_t* speed, uint8_t identity[4],
                         uint16_t* currentMemory, uint16_t* currentState) {
    // Starts as null so that, when the command module returns without writing the cell, the
    // caller's cell is set to null rather than left holding an earlier value.
    Zm1Session opened = nullptr;
    // The remaining out-pointers (port, speed, identity and the two current values) go through
    // untouched, null included. Only the session cell needs the local, because its type differs
    // between the interfaces.
    uint32_t result = Zm1OpenCommPort(session ? &opened : nullptr, port, speed, identity, currentMemory, currentState);
    // Copied back whatever the result. For example, a failed open that never wrote the local
    // leaves *session as nullptr, while a call with a null session address writes nothing.
    if (session) *session = opened;
    // The command module's status is returned as it came, with no translation between the
    // interfaces.
    return result;
}
// This and every wrapper below casts the session and passes each other argument in the same
// position. None checks arguments or results, so null handles, null pointers and out-of-range
// values are judged only by the command module.
uint32_t ZmxCloseCommPort(ZmxSession session) { return Zm1CloseCommPort(static_cast<Zm1Session>(session)); }
uint32_t ZmxGetTotalFile(ZmxSession session, uint16_t* count) { return Zm1GetTotalFile(static_cast<Zm1Session>(session), count); }
uint32_t ZmxGetMemoryCapacity(ZmxSession session, uint32_t* capacity) { return Zm1GetMemoryCapacity(static_cast<Zm1Session>(session), capacity); }
uint32_t ZmxGetMemoryFree(ZmxSession session, uint32_t* freeSpace) { return Zm1GetMemoryFree(static_cast<Zm1Session>(session), freeSpace); }
uint32_t ZmxFormatMemory(ZmxSession session) { return Zm1FormatMemory(static_cast<Zm1Session>(session)); }
// The file number pointer is passed as is; whether it is read, written or both is decided by the
// command module.
uint32_t ZmxForwardFile(ZmxSession session, uint16_t* fileNumber) { return Zm1ForwardFile(static_cast<Zm1Session>(session), fileNumber); }
uint32_t ZmxReverseFile(ZmxSession session, uint16_t* fileNumber) { return Zm1ReverseFile(static_cast<Zm1Session>(session), fileNumber); }
uint32_t ZmxSetCurrentFile(ZmxSession session, uint16_t fileNumber) { return Zm1SetCurrentFile(static_cast<Zm1Session>(session), fileNumber); }
uint32_t ZmxEraseFile(ZmxSession session, uint16_t* fileNumber) { return Zm1EraseFile(static_cast<Zm1Session>(session), fileNumber); }
// The memo string is handed over as the same pointer; its length limit and encoding are the
// command module's rules.
uint32_t ZmxSetMemo(ZmxSession session, uint16_t fileNumber, const char* memo) { return Zm1SetMemo(static_cast<Zm1Session>(session), fileNumber, memo); }
uint32_t ZmxGetCurrentMemory(ZmxSession session, uint16_t* memory) { return Zm1GetCurrentMemory(static_cast<Zm1Session>(session), memory); }
uint32_t ZmxGetFileSize(ZmxSession session, uint16_t fileNumber, uint32_t* size) { return Zm1GetFileSize(static_cast<Zm1Session>(session), fileNumber, size); }
uint32_t ZmxGetMemo(ZmxSession session, uint16_t fileNumber, char* memo) { return Zm1GetMemo(static_cast<Zm1Session>(session), fileNumber, memo); }
// The date record is filled in place through the cast, so the caller reads the command module's
// Second and Year directly from its own ZmxDateTime.
uint32_t ZmxGetFileDate(ZmxSession session, uint16_t fileNumber, ZmxDateTime* date) { return Zm1GetFileDate(static_cast<Zm1Session>(session), fileNumber, AsZm1(date)); }
uint32_t ZmxGetCurrentFile(ZmxSession session, uint16_t* fileNumber) { return Zm1GetCurrentFile(static_cast<Zm1Session>(session), fileNumber); }
uint32_t ZmxSetPrerelease(ZmxSession session, uint16_t value) { return Zm1SetPrerelease(static_cast<Zm1Session>(session), value); }
uint32_t ZmxSetExposure(ZmxSession session, uint16_t value) { return Zm1SetExposure(static_cast<Zm1Session>(session), value); }
uint32_t ZmxSetWhiteBalance(ZmxSession session, uint16_t value) { return Zm1SetWhiteBalance(static_cast<Zm1Session>(session), value); }
uint32_t ZmxSetFlashlight(ZmxSession session, uint16_t value) { return Zm1SetFlashlight(static_cast<Zm1Session>(session), value); }
uint32_t ZmxSetCompressionRatio(ZmxSession session, uint16_t value) { return Zm1SetCompressionRatio(static_cast<Zm1Session>(session), value); }
uint32_t ZmxGetPrerelease(ZmxSession session, uint16_t* value) { return Zm1GetPrerelease(static_cast<Zm1Session>(session), value); }
uint32_t ZmxGetMonitoring(ZmxSession session, uint16_t* value) { return Zm1GetMonitoring(static_cast<Zm1Session>(session), value); }
uint32_t ZmxGetExposure(ZmxSession session, uint16_t* value) { return Zm1GetExposure(static_cast<Zm1Session>(session), value); }
uint32_t ZmxGetWhiteBalance(ZmxSession session, uint16_t* value) { return Zm1GetWhiteBalance(static_cast<Zm1Session>(session), value); }
uint32_t ZmxGetFlashlight(ZmxSession session, uint16_t* value) { return Zm1GetFlashlight(static_cast<Zm1Session>(session), value); }
uint32_t ZmxGetRecordMode(ZmxSession session, uint16_t* value) { return Zm1GetRecordMode(static_cast<Zm1Session>(session), value); }
uint32_t ZmxGetCompressionRatio(ZmxSession session, uint16_t* value) { return Zm1GetCompressionRatio(static_cast<Zm1Session>(session), value); }
uint32_t ZmxGetPixelSize(ZmxSession session, uint16_t* value) { return Zm1GetPixelSize(static_cast<Zm1Session>(session), value); }
uint32_t ZmxGetCurrentState(ZmxSession session, uint16_t* state) { return Zm1GetCurrentState(static_cast<Zm1Session>(session), state); }
uint32_t ZmxSetCurrentState(ZmxSession session, uint16_t state) { return Zm1SetCurrentState(static_cast<Zm1Session>(session), state); }
// Recording may report progress. progressMode is passed unchanged, and a null progress record
// stays null after AsZm1.
uint32_t ZmxRecord(ZmxSession session, uint16_t progressMode, ZmxProgress* progress) { return Zm1Record(static_cast<Zm1Session>(session), progressMode, AsZm1(progress)); }
// Setting and reading the clock use the same date record layout in both directions.
uint32_t ZmxSetClock(ZmxSession session, ZmxDateTime* date) { return Zm1SetClock(static_cast<Zm1Session>(session), AsZm1(date)); }
uint32_t ZmxGetClock(ZmxSession session, ZmxDateTime* date) { return Zm1GetClock(static_cast<Zm1Session>(session), AsZm1(date)); }
uint32_t ZmxGetDistinction(ZmxSession session, char* owner) { return Zm1GetDistinction(static_cast<Zm1Session>(session), owner); }
uint32_t ZmxSetDistinction(ZmxSession session, const char* owner) { return Zm1SetDistinction(static_cast<Zm1Session>(session), owner); }
// The encoding value sits before the memo in both interfaces. This and the next wrapper differ
// from the plain memo calls only by that extra argument.
uint32_t ZmxSetMemo0(ZmxSession session, uint16_t fileNumber, uint16_t encoding, const char* memo) { return Zm1SetMemo0(static_cast<Zm1Session>(session), fileNumber, encoding, memo); }
uint32_t ZmxGetMemo0(ZmxSession session, uint16_t fileNumber, uint16_t* encoding, char* memo) { return Zm1GetMemo0(static_cast<Zm1Session>(session), fileNumber, encoding, memo); }
uint32_t ZmxGetConfig(ZmxSession session, ZmxConfig* config) { return Zm1GetConfig(static_cast<Zm1Session>(session), AsZm1(config)); }
// Uses the const overload of AsZm1, so the configuration is passed read-only.
uint32_t ZmxSetConfig(ZmxSession session, const ZmxConfig* config) { return Zm1SetConfig(static_cast<Zm1Session>(session), AsZm1(config)); }
uint32_t ZmxSetZoom(ZmxSession session, uint16_t value) { return Zm1SetZoom(static_cast<Zm1Session>(session), value); }
uint32_t ZmxGetZoom(ZmxSession session, uint16_t* value) { return Zm1GetZoom(static_cast<Zm1Session>(session), value); }
uint32_t ZmxSetOsd(ZmxSession session, uint16_t value) { return Zm1SetOsd(static_cast<Zm1Session>(session), value); }
uint32_t ZmxGetOsd(ZmxSession session, uint16_t* value) { return Zm1GetOsd(static_cast<Zm1Session>(session), value); }
uint32_t ZmxSetKeyCtrl(ZmxSession session, uint16_t value) { return Zm1SetKeyCtrl(static_cast<Zm1Session>(session), value); }
uint32_t ZmxGetKeyCtrl(ZmxSession session, uint16_t* value) { return Zm1GetKeyCtrl(static_cast<Zm1Session>(session), value); }
uint32_t ZmxGetFileAttribute(ZmxSession session, uint16_t fileNumber, uint16_t* attribute) { return Zm1GetFileAttribute(static_cast<Zm1Session>(session), fileNumber, attribute); }
uint32_t ZmxGetFileName(ZmxSession session, uint16_t fileNumber, char* name) { return Zm1GetFileName(static_cast<Zm1Session>(session), fileNumber, name); }
uint32_t ZmxGetMemoryType(ZmxSession session, uint16_t* type) { return Zm1GetMemoryType(static_cast<Zm1Session>(session), type); }
// The receive record is passed by address, so whatever the command module writes into its data
// fields is visible to the caller through the ZmxReceiveRecord it passed.
uint32_t ZmxReceiveThumbnailData(ZmxSession session, ZmxReceiveRecord* record, uint16_t progressMode, ZmxProgress* progress) { return Zm1ReceiveThumbnailData(static_cast<Zm1Session>(session), AsZm1(record), progressMode, AsZm1(progress)); }
uint32_t ZmxGetFileAmount(ZmxSession session, uint16_t fileNumber, uint16_t* first, uint16_t* second) { return Zm1GetFileAmount(static_cast<Zm1Session>(session), fileNumber, first, second); }
uint32_t ZmxSetFileAttribute(ZmxSession session, uint16_t fileNumber, uint16_t attribute) { return Zm1SetFileAttribute(static_cast<Zm1Session>(session), fileNumber, attribute); }
uint32_t ZmxGetMemoryRestNumber(ZmxSession session, uint16_t* count) { return Zm1GetMemoryRestNumber(static_cast<Zm1Session>(session), count); }
uint32_t ZmxGetMacroMode(ZmxSession session, uint16_t* value) { return Zm1GetMacroMode(static_cast<Zm1Session>(session), value); }
uint32_t ZmxSetMacroMode(ZmxSession session, uint16_t value) { return Zm1SetMacroMode(static_cast<Zm1Session>(session), value); }
uint32_t ZmxSetMonitoring(ZmxSession session, uint16_t value) { return Zm1SetMonitoring(static_cast<Zm1Session>(session), value); }
uint32_t ZmxSetPixelSize(ZmxSession session, uint16_t value) { return Zm1SetPixelSize(static_cast<Zm1Session>(session), value); }
uint32_t ZmxGetPreplayMode(ZmxSession session, uint16_t* value) { return Zm1GetPreplayMode(static_cast<Zm1Session>(session), value); }
uint32_t ZmxSetPreplayMode(ZmxSession session, uint16_t value) { return Zm1SetPreplayMode(static_cast<Zm1Session>(session), value); }
uint32_t ZmxSetRecordMode(ZmxSession session, uint16_t value) { return Zm1SetRecordMode(static_cast<Zm1Session>(session), value); }
// The file number and the progress record go through side by side; only the progress record needs
// conversion.
uint32_t ZmxPlay(ZmxSession session, uint16_t* fileNumber, uint16_t progressMode, ZmxProgress* progress) { return Zm1Play(static_cast<Zm1Session>(session), fileNumber, progressMode, AsZm1(progress)); }
// Sending uses the same FileTransferRecord as receiving, which is why both Zmx record types are
// checked against it.
uint32_t ZmxSendDscFile(ZmxSession session, ZmxSendRecord* record, uint16_t progressMode, ZmxProgress* progress) { return Zm1SendDscFile(static_cast<Zm1Session>(session), AsZm1(record), progressMode, AsZm1(progress)); }
uint32_t ZmxReceiveDscFile(ZmxSession session, ZmxReceiveRecord* record, uint16_t progressMode, ZmxProgress* progress) { return Zm1ReceiveDscFile(static_cast<Zm1Session>(session), AsZm1(record), progressMode, AsZm1(progress)); }
uint32_t ZmxSetCurrentMemory(ZmxSession session, uint16_t memory) { return Zm1SetCurrentMemory(static_cast<Zm1Session>(session), memory); }
uint32_t ZmxCopyMemoryFile(ZmxSession session, uint16_t fileNumber, uint16_t direction) { return Zm1CopyMemoryFile(static_cast<Zm1Session>(session), fileNumber, direction); }
uint32_t ZmxGetDateOverlap(ZmxSession session, uint16_t* value) { return Zm1GetDateOverlap(static_cast<Zm1Session>(session), value); }
uint32_t ZmxSetDateOverlap(ZmxSession session, uint16_t value) { return Zm1SetDateOverlap(static_cast<Zm1Session>(session), value); }
uint32_t ZmxGetDigitalPrintNum(ZmxSession session, uint16_t fileNumber, uint16_t* count) { return Zm1GetDigitalPrintNum(static_cast<Zm1Session>(session), fileNumber, count); }
uint32_t ZmxSetDigitalPrintNum(ZmxSession session, uint16_t fileNumber, uint16_t count) { return Zm1SetDigitalPrintNum(static_cast<Zm1Session>(session), fileNumber, count); }
uint32_t ZmxGetSMode(ZmxSession session, uint16_t* value) { return Zm1GetSMode(static_cast<Zm1Session>(session), value); }
uint32_t ZmxSetSMode(ZmxSession session, uint16_t value) { return Zm1SetSMode(static_cast<Zm1Session>(session), value); }
uint32_t ZmxGetMonotone(ZmxSession session, uint16_t* value) { return Zm1GetMonotone(static_cast<Zm1Session>(session), value); }
uint32_t ZmxSetMonotone(ZmxSession session, uint16_t value) { return Zm1SetMonotone(static_cast<Zm1Session>(session), value); }
uint32_t ZmxGetRecordParameter(ZmxSession session, uint16_t* first, uint16_t* second, uint16_t* third) { return Zm1GetRecordParameter(static_cast<Zm1Session>(session), first, second, third); }
uint32_t ZmxSetRecordParameter(ZmxSession session, uint16_t first, uint16_t second, uint16_t third) { return Zm1SetRecordParameter(static_cast<Zm1Session>(session), first, second, third); }
uint32_t ZmxGetISO(ZmxSession session, uint16_t* value) { return Zm1GetISO(static_cast<Zm1Session>(session), value); }
uint32_t ZmxSetISO(ZmxSession session, uint16_t value) { return Zm1SetISO(static_cast<Zm1Session>(session), value); }
// The drive number is passed by value; capacity and free space are written through the caller's
// pointer by the command module.
uint32_t ZmxExtDriveCapacity(ZmxSession session, uint16_t drive, uint32_t* capacity) { return Zm1ExtDriveCapacity(static_cast<Zm1Session>(session), drive, capacity); }
uint32_t ZmxExtDriveFree(ZmxSession session, uint16_t drive, uint32_t* freeSpace) { return Zm1ExtDriveFree(static_cast<Zm1Session>(session), drive, freeSpace); }
// The list is already a ZqMem pointer in both interfaces, so it passes without conversion, unlike
// the records.
uint32_t ZmxExtDriveList(ZmxSession session, uint16_t* count, ZqMem* list) { return Zm1ExtDriveList(static_cast<Zm1Session>(session), count, list); }
// The entry record is cast with AsZm1, so the command module writes Name and Size straight into
// the caller's ZmxExtFileInfo.
uint32_t ZmxExtDirectoryFileInfo(ZmxSession session, const char* path, ZmxExtFileInfo* info) { return Zm1ExtDirectoryFileInfo(static_cast<Zm1Session>(session), path, AsZm1(info)); }
uint32_t ZmxExtDirectoryFileList(ZmxSession session, const char* path, uint16_t* count, ZqMem* list) { return Zm1ExtDirectoryFileList(static_cast<Zm1Session>(session), path, count, list); }
// Of all the records, the extended receive record is the only one checked against
// ExtTransferRecord rather than FileTransferRecord.
uint32_t ZmxExtReceiveFile(ZmxSession session, ZmxExtReceiveRecord* record, uint16_t progressMode, ZmxProgress* progress) { return Zm1ExtReceiveFile(static_cast<Zm1Session>(session), AsZm1(record), progressMode, AsZm1(progress)); }

// Exported with C linkage so it can be found by its unmangled name. The switch built from
// ZMX_OPERATIONS resolves in this translation unit, so it yields this library's own wrappers.
void* ZmxProcAddress(uint32_t ordinal) {
    // Any ordinal that the ZMX_OPERATIONS list does not name returns nullptr, so a caller must
    // test the result before converting it to a function pointer and calling it.
    return zq::zmx::OperationAtOrdinal(ordinal);
}

}  // extern "C"
