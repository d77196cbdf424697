// The ordinal table: callers that bind by number (the dispatcher) look the
// operations up here. Slot 28 is empty.

#include <array>

#include "zm1cmd.h"

namespace {

// Pairs an ordinal with an exported function's address as void*, the form Zm1ProcAddress returns.
// Callers must cast it back to the function's own type before calling.
#define ZM1_ENTRY(n, fn) {n, reinterpret_cast<void*>(&fn)}

// One row of the table: the number a caller binds by and the address it gets.
struct Entry {
    uint32_t ordinal;
    void* proc;
};

// Row order does not matter, because Slots indexes by ordinal. Ordinal 28 has no row, so its slot
// stays null, and a repeated ordinal would keep the later row.
const Entry kTable[] = {
    ZM1_ENTRY(1, Zm1OpenCommPort),
    ZM1_ENTRY(2, Zm1CloseCommPort),
    ZM1_ENTRY(3, Zm1SendDscFile0),
    ZM1_ENTRY(4, Zm1ReceiveDscFile0),
    ZM1_ENTRY(5, Zm1GetTotalFile),
    ZM1_ENTRY(6, Zm1GetMemoryCapacity),
    ZM1_ENTRY(7, Zm1GetMemoryFree),
    ZM1_ENTRY(8, Zm1FormatMemory),
    ZM1_ENTRY(9, Zm1ForwardFile),
    ZM1_ENTRY(10, Zm1ReverseFile),
    ZM1_ENTRY(11, Zm1SetCurrentFile),
    ZM1_ENTRY(12, Zm1EraseFile),
    ZM1_ENTRY(13, Zm1SetMemo),
    ZM1_ENTRY(14, Zm1GetCurrentMemory),
    ZM1_ENTRY(15, Zm1GetFileSize),
    ZM1_ENTRY(16, Zm1GetMemo),
    ZM1_ENTRY(17, Zm1GetFileDate),
    ZM1_ENTRY(18, Zm1GetCurrentFile),
    ZM1_ENTRY(19, Zm1SetPrerelease),
    ZM1_ENTRY(20, Zm1SetExposure),
    ZM1_ENTRY(21, Zm1SetWhiteBalance),
    ZM1_ENTRY(22, Zm1SetFlashlight),
    ZM1_ENTRY(23, Zm1SetCompressionRatio),
    ZM1_ENTRY(24, Zm1GetPrerelease),
    ZM1_ENTRY(25, Zm1GetMonitoring),
    ZM1_ENTRY(26, Zm1GetExposure),
    ZM1_ENTRY(27, Zm1GetWhiteBalance),
    ZM1_ENTRY(29, Zm1GetFlashlight),
    ZM1_ENTRY(30, Zm1GetRecordMode),
    ZM1_ENTRY(31, Zm1GetCompressionRatio),
    ZM1_ENTRY(32, Zm1GetPixelSize),
    ZM1_ENTRY(33, Zm1GetCurrentState),
    ZM1_ENTRY(34, Zm1SetCurrentState),
    ZM1_ENTRY(35, Zm1Record),
    ZM1_ENTRY(36, Zm1SetClock),
    ZM1_ENTRY(37, Zm1GetClock),
    ZM1_ENTRY(38, Zm1GetDistinction),
    ZM1_ENTRY(39, Zm1SetDistinction),
    ZM1_ENTRY(40, Zm1GetModemId),
    ZM1_ENTRY(41, Zm1SetModemId),
    ZM1_ENTRY(42, Zm1GetModemPassword),
    ZM1_ENTRY(43, Zm1SetModemPassword),
    ZM1_ENTRY(44, Zm1GetModemDestId),
    ZM1_ENTRY(45, Zm1SetModemDestId),
    ZM1_ENTRY(46, Zm1GetModemIndex),
    ZM1_ENTRY(47, Zm1SetModemIndex),
    ZM1_ENTRY(48, Zm1GetModemTelno),
    ZM1_ENTRY(49, Zm1SetModemTelno),
    ZM1_ENTRY(50, Zm1SetMemo0),
    ZM1_ENTRY(51, Zm1GetMemo0),
    ZM1_ENTRY(52, Zm1GetConfig),
    ZM1_ENTRY(53, Zm1SetConfig),
    ZM1_ENTRY(54, Zm1SetZoom),
    ZM1_ENTRY(55, Zm1GetZoom),
    ZM1_ENTRY(56, Zm1SetOsd),
    ZM1_ENTRY(57, Zm1GetOsd),
    ZM1_ENTRY(58, Zm1SetKeyCtrl),
    ZM1_ENTRY(59, Zm1GetKeyCtrl),
    ZM1_ENTRY(60, Zm1GetFileAttribute),
    ZM1_ENTRY(61, Zm1GetFileName),
    ZM1_ENTRY(62, Zm1GetMemoryType),
    ZM1_ENTRY(63, Zm1ReceiveThumbnailData),
    ZM1_ENTRY(64, Zm1GetFileAmount),
    ZM1_ENTRY(65, Zm1SetFileAttribute),
    ZM1_ENTRY(66, Zm1GetMemoryRestNumber),
    ZM1_ENTRY(67, Zm1GetMacroMode),
    ZM1_ENTRY(68, Zm1SetMacroMode),
    ZM1_ENTRY(69, Zm1SetMonitoring),
    ZM1_ENTRY(70, Zm1SetPixelSize),
    ZM1_ENTRY(71, Zm1GetPreplayMode),
    ZM1_ENTRY(72, Zm1SetPreplayMode),
    ZM1_ENTRY(73, Zm1SetRecordMode),
    ZM1_ENTRY(74, Zm1Play),
    ZM1_ENTRY(75, Zm1SendDscFile),
    ZM1_ENTRY(76, Zm1ReceiveDscFile),
    ZM1_ENTRY(77, Zm1SetCurrentMemory),
    ZM1_ENTRY(78, Zm1CopyMemoryFile),
    ZM1_ENTRY(79, Zm1GetDateOverlap),
    ZM1_ENTRY(80, Zm1SetDateOverlap),
    ZM1_ENTRY(81, Zm1GetDigitalPrintNum),
    ZM1_ENTRY(82, Zm1SetDigitalPrintNum),
    ZM1_ENTRY(83, Zm1GetSMode),
    ZM1_ENTRY(84, Zm1SetSMode),
    ZM1_ENTRY(85, Zm1GetMonotone),
    ZM1_ENTRY(86, Zm1SetMonotone),
    ZM1_ENTRY(87, Zm1GetRecordParameter),
    ZM1_ENTRY(88, Zm1SetRecordParameter),
    ZM1_ENTRY(89, Zm1GetISO),
    ZM1_ENTRY(90, Zm1SetISO),
    ZM1_ENTRY(91, Zm1ExtDriveCapacity),
    ZM1_ENTRY(92, Zm1ExtDriveFree),
    ZM1_ENTRY(93, Zm1ExtDriveList),
    ZM1_ENTRY(94, Zm1ExtDirectoryFileInfo),
    ZM1_ENTRY(95, Zm1ExtDirectoryFileList),
    ZM1_ENTRY(96, Zm1ExtReceiveFile),
};

#undef ZM1_ENTRY

// Must be at least every ordinal in kTable, because Slots writes s[e.ordinal] without a bounds
// check. Here it equals the last row, 96.
constexpr uint32_t kHighestOrdinal = 96;

// Built once, on the first call, as a function-local static, whose initialization C++11 makes
// thread-safe. Slot 0 and every unlisted ordinal stay null.
const std::array<void*, kHighestOrdinal + 1>& Slots() {
    static const std::array<void*, kHighestOrdinal + 1> slots = [] {
        std::array<void*, kHighestOrdinal + 1> s{};
        for (const Entry& e : kTable) s[e.ordinal] = e.proc;
        return s;
    }();
    return slots;
}

}  // namespace

extern "C" void* Zm1ProcAddress(uint32_t ordinal) {
    // 0 and anything above 96 return nullptr before indexing. 28 returns nullptr from its empty
    // slot, and 15 returns Zm1GetFileSize.
    if (ordinal == 0 || ordinal > kHighestOrdinal) return nullptr;
    return Slots()[ordinal];
}
