// Camera settings: numbered items read with command 0x51 and written with
// command 0x50, the clock, the owner text, the operating state.

#include <cstring>

#include "availability.h"
#include "registry.h"
#include "session.h"

namespace zq::cmd {

namespace {

// Item numbers.
constexpr uint8_t kItemPrerelease = 0x01;
constexpr uint8_t kItemMonitoring = 0x02;
constexpr uint8_t kItemExposure = 0x03;
constexpr uint8_t kItemZoom = 0x05;
constexpr uint8_t kItemFlashlight = 0x06;
constexpr uint8_t kItemClock = 0x0A;
constexpr uint8_t kItemDistinction = 0x0F;
constexpr uint8_t kItemState = 0x12;
constexpr uint8_t kItemOsd = 0x14;
constexpr uint8_t kItemKeyCtrl = 0x15;
constexpr uint8_t kItemMacroMode = 0x16;
constexpr uint8_t kItemPreplayMode = 0x17;
constexpr uint8_t kItemDateOverlap = 0x18;
constexpr uint8_t kItemIso = 0x1B;
constexpr uint8_t kItemWhiteBalance = 0x1C;
constexpr uint8_t kItemMonotone = 0x1D;
constexpr uint8_t kItemRecordParameter = 0x1E;

// Refusal(avail, rec) reads the entry for the session's model. An entry other than kOk makes it
// return a nonzero refusal code, which the operations below return as it is. For a model it lets
// through, it returns 0.
constexpr Availability kZm70Else4F{kNF, kNF, kNF, kNF, kOk};
constexpr Availability kZm70Else46{kNA, kNA, kNA, kNA, kOk};
constexpr Availability kGetMonitoring{kOk, kOk, kOk, kOk, kNA};
constexpr Availability kZm2Zm50{kNA, kNA, kOk, kOk, kNA};
constexpr Availability kZoom{kNA, kNF, kNF, kNF, kOk};
constexpr Availability kNotFirstZm1{kNA, kOk, kOk, kOk, kOk};
constexpr Availability kMacroMode{kNA, kNA, kNF, kNA, kOk};
constexpr Availability kDateOverlap{kNA, kNA, kNA, kNF, kOk};
// These four tables serve only operations that never reach the camera. None of them has a kOk
// entry, so they only decide which refusal code a model gets. A model that Refusal lets through
// gets kZm1NotAvailable from Unsupported or Zm1SetCompressionRatio.
constexpr Availability kNoneGet{kNF, kNF, kNF, kNF, kNA};
constexpr Availability kNoneSetRecordMode{kNA, kNA, kNF, kNF, kNA};
constexpr Availability kNoneSetCompression{kNF, kNF, kNF, kNF, kNA};
constexpr Availability kNoneSMode{kNA, kNA, kNA, kNF, kNA};

// Allowed set values as a bit mask (bit v set: value v allowed); 0 = any.
constexpr uint32_t kAnyValue = 0;
// Only bits 0 and 1 are set, so only 0 and 1 pass. In kDateOverlapValues, 0x0B is binary 1011,
// which allows 0, 1 and 3.
constexpr uint32_t kZeroOne = 0x03;
constexpr uint32_t kZoomValues = 0x1FF;          // 0 to 8
constexpr uint32_t kDateOverlapValues = 0x0B;    // 0, 1, 3
constexpr uint32_t kWhiteBalanceValues = 0x4F;   // 0, 1, 2, 3, 6

// Where the value check stands relative to the model test.
enum class CheckOrder {
    // The model refusal comes first. A refused model reports its refusal even for a bad value.
    AfterModel,
    // The value check comes first. A bad value gives kZm1InvalidArgument on every model, refused
    // or not.
    BeforeModel,
    // Models refused with 0xFF46 first, then the value, then the 0xFF4F ones.
    BeforeZm70Test,
};

// The value < 32 test keeps the shift inside the 32-bit mask. For example, zoom value 9 gives
// (0x1FF >> 9) & 1 = 0 and is refused, while 8 passes. Values of 32 or more fail every nonzero
// mask.
bool ValueAllowed(uint32_t mask, uint16_t value) { return mask == kAnyValue || (value < 32 && ((mask >> value) & 1u)); }

// The null check comes before the session check, so a null out pointer gives kZm1InvalidArgument
// even for an unknown session. *value is zeroed first, so every later failure leaves 0 in it.
uint32_t GetItem(Zm1Session session, uint16_t* value, uint8_t item, const Availability& avail) {
    if (value == nullptr) return kZm1InvalidArgument;
    *value = 0;
    SessionRecord rec;
    CommandLink link;
    uint32_t r = BeginCommand(session, &rec, &link);
    if (r != kZm1Ok) return r;
    // BeginCommand has already checked the session, so a bad handle reports 0xFF4B before any
    // model refusal. The link record built for the command is freed when link goes out of scope on
    // every return.
    if (const uint16_t refusal = Refusal(avail, rec)) return refusal;
    const uint8_t data[1] = {item};
    // The reply holds the status byte, the detail byte and the item value. With the default
    // minReply, a reply shorter than all three bytes gives 0xFF94.
    uint8_t reply[3] = {};
    r = Exchange(session, link, kCmdGetItem, data, sizeof data, reply, sizeof reply);
    // The detail byte rides in bits 24-31 of r, so only the low code is compared. The caller gets
    // r with the detail byte still in it.
    if (Zm1Code(r) == kZm1Ok) *value = reply[2];
    return r;
}

// The refusal and the value test are both computed before the switch, and order only picks which
// one is reported first. This function does no null checks, because value is passed by value.
uint32_t SetItem(Zm1Session session, uint16_t value, uint8_t item, const Availability& avail, uint32_t allowed,
                 CheckOrder order, bool useAltRetries = false) {
    SessionRecord rec;
    CommandLink link;
    uint32_t r = BeginCommand(session, &rec, &link);
    if (r != kZm1Ok) return r;
    const uint16_t refusal = Refusal(avail, rec);
    const bool valueOk = ValueAllowed(allowed, value);
    switch (order) {
    case CheckOrder::BeforeModel:
        if (!valueOk) return kZm1InvalidArgument;
        if (refusal) return refusal;
        break;
    case CheckOrder::AfterModel:
        if (refusal) return refusal;
        if (!valueOk) return kZm1InvalidArgument;
        break;
    case CheckOrder::BeforeZm70Test:
        // Under BeforeZm70Test only kNA refusals are reported before the value. Take kZoom: the
        // first model's kNA wins over a bad value. The kNF models see kZm1InvalidArgument for zoom
        // 9, and their refusal only for a valid value.
        if (refusal == kNA) return refusal;
        if (!valueOk) return kZm1InvalidArgument;
        if (refusal) return refusal;
        break;
    }
    // The word is set on the link record before the exchange. FinishExchange then copies the
    // link's useAltRetries back into the session.
    if (useAltRetries) link.SetWord(link::kFieldUseAltRetries, 1);
    // Only the low byte of value goes on the wire.
    const uint8_t data[2] = {item, static_cast<uint8_t>(value)};
    uint8_t reply[2] = {};
    return Exchange(session, link, kCmdSetItem, data, sizeof data, reply, sizeof reply);
}

// Operations no model of the family carries: they only say who refuses.
uint32_t Unsupported(Zm1Session session, const Availability& avail) {
    SessionRecord rec;
    CommandLink link;
    const uint32_t r = BeginCommand(session, &rec, &link);
    if (r != kZm1Ok) return r;
    const uint16_t refusal = Refusal(avail, rec);
    // The session is still checked, so an unknown handle gives 0xFF4B. Otherwise the table's
    // refusal is returned, or kZm1NotAvailable for a model Refusal lets through. Nothing is sent
    // to the camera.
    return refusal ? refusal : kZm1NotAvailable;
}

// *value is zeroed before the session check, so the caller's value reads 0 on every return.
uint32_t UnsupportedGet(Zm1Session session, uint16_t* value, const Availability& avail) {
    if (value == nullptr) return kZm1InvalidArgument;
    *value = 0;
    return Unsupported(session, avail);
}

// Packed BCD holds one decimal digit per nibble and is only meaningful for 0 to 99. For example,
// 47 becomes 0x47, and FromBcd(0x59) gives 59. FromBcd does not check the nibbles.
uint8_t ToBcd(int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }
int FromBcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

// This is the Gregorian rule: 2000 is a leap year, while 2100 is not.
bool LeapYear(int fullYear) { return (fullYear % 4 == 0 && fullYear % 100 != 0) || fullYear % 400 == 0; }

// month is 0-based, so 1 is February. Callers must keep it in 0 to 11, because kDays is indexed
// without a check. Zm1SetClock tests the month before calling this.
int DaysInMonth(int month, int fullYear) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 1 && LeapYear(fullYear) ? 29 : kDays[month];
}

// Years since 1900 that each model's clock can hold.
bool ClockYearInRange(uint8_t model, int year) {
    switch (model) {
    // year counts from 1900, so the ZM-1 takes 1997 (97) to 2049 (149).
    case kModelZm1: return year >= 97 && year <= 149;
    case kModelZm2: return year >= 98 && year <= 196;
    case kModelZm50: return year >= 99 && year <= 198;
    // Any model type from 7 up takes 2000 to 2099. Types below 3 and type 6 always get false, so
    // Zm1SetClock refuses them with kZm1InvalidArgument.
    default: return model >= kModelZm70 && year >= 100 && year <= 199;
    }
}

// The clock's year byte has no century; each model's own range decides.
int ClockYearSince1900(uint8_t model, uint8_t yearByte) {
    const int year = FromBcd(yearByte);
    switch (model) {
    case kModelZm1: return yearByte > 0x96 ? year : year + 100;
    case kModelZm2: return yearByte > 0x97 ? year : year + 100;
    case kModelZm50: return yearByte > 0x98 ? year : year + 100;
    default: return year + 100;
    }
}

uint32_t SendState(Zm1Session session, CommandLink& link, uint16_t state) {
    // Wire value 1 means state 3 and 0 means any other state. This is the inverse of the mapping
    // in Zm1GetCurrentState.
    const uint8_t data[2] = {kItemState, static_cast<uint8_t>(state == 3 ? 1 : 0)};
    uint8_t reply[2] = {};
    return Exchange(session, link, kCmdSetItem, data, sizeof data, reply, sizeof reply);
}

// connectionState changes only when the block can be read. The result of the write is not looked
// at.
void RecordState(Zm1Session session, uint16_t state) {
    SessionRecord rec;
    if (ReadSessionBlock(session, &rec)) {
        rec.connectionState = state;
        WriteSessionBlock(session, rec);
    }
}

}  // namespace

}  // namespace zq::cmd

using namespace zq;
using namespace zq::cmd;

extern "C" {

// Each exported get/set pair below names its item, its availability table, its allowed values and
// its check order. Everything else is done by GetItem and SetItem.
uint32_t Zm1GetPrerelease(Zm1Session s, uint16_t* v) { return GetItem(s, v, kItemPrerelease, kZm70Else4F); }
uint32_t Zm1SetPrerelease(Zm1Session s, uint16_t v) {
    return SetItem(s, v, kItemPrerelease, kZm70Else4F, kZeroOne, CheckOrder::BeforeModel);
}
uint32_t Zm1GetMonitoring(Zm1Session s, uint16_t* v) { return GetItem(s, v, kItemMonitoring, kGetMonitoring); }
uint32_t Zm1SetMonitoring(Zm1Session s, uint16_t v) {
    // Reading and writing monitoring use different tables, so a model may be allowed to read the
    // item but refused when it writes it.
    return SetItem(s, v, kItemMonitoring, kZm2Zm50, kZeroOne, CheckOrder::AfterModel);
}
uint32_t Zm1GetExposure(Zm1Session s, uint16_t* v) { return GetItem(s, v, kItemExposure, kZm70Else4F); }
uint32_t Zm1SetExposure(Zm1Session s, uint16_t v) {
    return SetItem(s, v, kItemExposure, kZm70Else4F, kAnyValue, CheckOrder::AfterModel);
}
uint32_t Zm1GetZoom(Zm1Session s, uint16_t* v) { return GetItem(s, v, kItemZoom, kZoom); }
uint32_t Zm1SetZoom(Zm1Session s, uint16_t v) {
    // The zoom value must be 0 to 8. The first model's kNA refusal is reported before a bad value.
    return SetItem(s, v, kItemZoom, kZoom, kZoomValues, CheckOrder::BeforeZm70Test);
}
uint32_t Zm1GetFlashlight(Zm1Session s, uint16_t* v) { return GetItem(s, v, kItemFlashlight, kZm70Else4F); }
uint32_t Zm1SetFlashlight(Zm1Session s, uint16_t v) {
    return SetItem(s, v, kItemFlashlight, kZm70Else4F, kAnyValue, CheckOrder::AfterModel);
}
uint32_t Zm1GetOsd(Zm1Session s, uint16_t* v) { return GetItem(s, v, kItemOsd, kNotFirstZm1); }
uint32_t Zm1SetOsd(Zm1Session s, uint16_t v) {
    return SetItem(s, v, kItemOsd, kNotFirstZm1, kZeroOne, CheckOrder::AfterModel);
}
uint32_t Zm1GetKeyCtrl(Zm1Session s, uint16_t* v) { return GetItem(s, v, kItemKeyCtrl, kNotFirstZm1); }
uint32_t Zm1SetKeyCtrl(Zm1Session s, uint16_t v) {
    return SetItem(s, v, kItemKeyCtrl, kNotFirstZm1, kZeroOne, CheckOrder::AfterModel);
}
uint32_t Zm1GetMacroMode(Zm1Session s, uint16_t* v) { return GetItem(s, v, kItemMacroMode, kMacroMode); }
uint32_t Zm1SetMacroMode(Zm1Session s, uint16_t v) {
    return SetItem(s, v, kItemMacroMode, kMacroMode, kZeroOne, CheckOrder::AfterModel);
}
uint32_t Zm1GetPreplayMode(Zm1Session s, uint16_t* v) { return GetItem(s, v, kItemPreplayMode, kZm2Zm50); }
uint32_t Zm1SetPreplayMode(Zm1Session s, uint16_t v) {
    return SetItem(s, v, kItemPreplayMode, kZm2Zm50, kZeroOne, CheckOrder::AfterModel);
}
uint32_t Zm1GetDateOverlap(Zm1Session s, uint16_t* v) { return GetItem(s, v, kItemDateOverlap, kDateOverlap); }
uint32_t Zm1SetDateOverlap(Zm1Session s, uint16_t v) {
    return SetItem(s, v, kItemDateOverlap, kDateOverlap, kDateOverlapValues, CheckOrder::BeforeZm70Test);
}
uint32_t Zm1GetISO(Zm1Session s, uint16_t* v) { return GetItem(s, v, kItemIso, kZm70Else46); }
uint32_t Zm1SetISO(Zm1Session s, uint16_t v) {
    return SetItem(s, v, kItemIso, kZm70Else46, kAnyValue, CheckOrder::AfterModel);
}
uint32_t Zm1GetWhiteBalance(Zm1Session s, uint16_t* v) { return GetItem(s, v, kItemWhiteBalance, kZm70Else4F); }
uint32_t Zm1SetWhiteBalance(Zm1Session s, uint16_t v) {
    return SetItem(s, v, kItemWhiteBalance, kZm70Else4F, kWhiteBalanceValues, CheckOrder::BeforeModel);
}
uint32_t Zm1GetMonotone(Zm1Session s, uint16_t* v) { return GetItem(s, v, kItemMonotone, kZm70Else46); }
uint32_t Zm1SetMonotone(Zm1Session s, uint16_t v) {
    // Leaving monotone mode keeps the camera busy; its first answer may need
    // the longer attempt count.
    return SetItem(s, v, kItemMonotone, kZm70Else46, kAnyValue, CheckOrder::AfterModel, v == 0);
}

// All five getters and setters down to Zm1SetSMode only return Unsupported's answer, with getters
// zeroing *v first.
uint32_t Zm1GetRecordMode(Zm1Session s, uint16_t* v) { return UnsupportedGet(s, v, kNoneGet); }
uint32_t Zm1GetCompressionRatio(Zm1Session s, uint16_t* v) { return UnsupportedGet(s, v, kNoneGet); }
uint32_t Zm1GetPixelSize(Zm1Session s, uint16_t* v) { return UnsupportedGet(s, v, kNoneGet); }
uint32_t Zm1SetRecordMode(Zm1Session s, uint16_t) { return Unsupported(s, kNoneSetRecordMode); }
uint32_t Zm1SetPixelSize(Zm1Session s, uint16_t) { return Unsupported(s, kNoneSetRecordMode); }
// The value checks come before the model refusal. A value of 3 is invalid except on a ZM-2, and
// values above 3 are invalid except on a ZM-50. Values 0 to 2 go straight to the refusal. No path
// sends a command to the camera.
uint32_t Zm1SetCompressionRatio(Zm1Session s, uint16_t v) {
    SessionRecord rec;
    CommandLink link;
    const uint32_t r = BeginCommand(s, &rec, &link);
    if (r != kZm1Ok) return r;
    if (v == 3 && rec.ModelType() != kModelZm2) return kZm1InvalidArgument;
    if (v > 3 && rec.ModelType() != kModelZm50) return kZm1InvalidArgument;
    const uint16_t refusal = Refusal(kNoneSetCompression, rec);
    return refusal ? refusal : kZm1NotAvailable;
}
uint32_t Zm1GetSMode(Zm1Session s, uint16_t* v) { return UnsupportedGet(s, v, kNoneSMode); }
uint32_t Zm1SetSMode(Zm1Session s, uint16_t) { return Unsupported(s, kNoneSMode); }

// The modem operations ignore all their arguments, including the session, and return
// kZm1NotAvailable.
uint32_t Zm1GetModemId(Zm1Session, void*, void*) { return kZm1NotAvailable; }
uint32_t Zm1SetModemId(Zm1Session, void*, void*) { return kZm1NotAvailable; }
uint32_t Zm1GetModemPassword(Zm1Session, void*, void*) { return kZm1NotAvailable; }
uint32_t Zm1SetModemPassword(Zm1Session, void*, void*) { return kZm1NotAvailable; }
uint32_t Zm1GetModemDestId(Zm1Session, void*, void*) { return kZm1NotAvailable; }
uint32_t Zm1SetModemDestId(Zm1Session, void*, void*) { return kZm1NotAvailable; }
uint32_t Zm1GetModemIndex(Zm1Session, void*, void*) { return kZm1NotAvailable; }
uint32_t Zm1SetModemIndex(Zm1Session, void*, void*) { return kZm1NotAvailable; }
uint32_t Zm1GetModemTelno(Zm1Session, void*, void*) { return kZm1NotAvailable; }
uint32_t Zm1SetModemTelno(Zm1Session, void*, void*) { return kZm1NotAvailable; }

// clock->Year is read as years since 1900. The year range depends on the model, so the session is
// checked first, while a null clock is refused before that.
uint32_t Zm1SetClock(Zm1Session session, Zm1DateTime* clock) {
    if (clock == nullptr) return kZm1InvalidArgument;
    SessionRecord rec;
    CommandLink link;
    const uint32_t r = BeginCommand(session, &rec, &link);
    if (r != kZm1Ok) return r;
    const int year = clock->Year;
    if (!ClockYearInRange(rec.ModelType(), year)) return kZm1InvalidArgument;
    const int fullYear = year + 1900;
    if (clock->Month < 0 || clock->Month > 11) return kZm1InvalidArgument;
    // The day limit follows the month and the full year. For example, Month 1 with Year 100 (2000)
    // allows day 29.
    if (clock->Day < 1 || clock->Day > DaysInMonth(clock->Month, fullYear)) return kZm1InvalidArgument;
    if (clock->Hour < 0 || clock->Hour > 23 || clock->Minute < 0 || clock->Minute > 59 || clock->Second < 0 ||
        clock->Second > 59)
        return kZm1InvalidArgument;
    // From here the caller's Year holds the full year, for example 99 becomes 1999, whatever the
    // exchange later returns.
    clock->Year = fullYear;
    // The payload is the item, then the century and the year in BCD, then month + 1, day, hour,
    // minute and second. For example, 2005-03-09 is sent as 0x20 0x05 0x03 0x09.
    const uint8_t data[8] = {kItemClock,          ToBcd(fullYear / 100), ToBcd(fullYear % 100),
                             ToBcd(clock->Month + 1), ToBcd(clock->Day),   ToBcd(clock->Hour),
                             ToBcd(clock->Minute), ToBcd(clock->Second)};
    uint8_t reply[2] = {};
    return Exchange(session, link, kCmdSetItem, data, sizeof data, reply, sizeof reply);
}

// Every field is zeroed before any check, so every failure leaves a zero clock.
uint32_t Zm1GetClock(Zm1Session session, Zm1DateTime* clock) {
    if (clock == nullptr) return kZm1InvalidArgument;
    clock->Second = clock->Minute = clock->Hour = clock->Day = clock->Month = clock->Year = 0;
    SessionRecord rec;
    CommandLink link;
    uint32_t r = BeginCommand(session, &rec, &link);
    if (r != kZm1Ok) return r;
    const uint8_t data[1] = {kItemClock};
    // The reply holds the status and detail bytes, then seven BCD bytes laid out as Zm1SetClock
    // sends them. With the default minReply, a shorter reply gives 0xFF94.
    uint8_t reply[9] = {};
    r = Exchange(session, link, kCmdGetItem, data, sizeof data, reply, sizeof reply);
    if (Zm1Code(r) != kZm1Ok) return r;
    // Only the two-digit year byte, reply[3], is used, and the century byte is ignored. Month goes
    // back to 0-based.
    clock->Year = ClockYearSince1900(rec.ModelType(), reply[3]);
    clock->Month = FromBcd(reply[4]) - 1;
    clock->Day = FromBcd(reply[5]);
    clock->Hour = FromBcd(reply[6]);
    clock->Minute = FromBcd(reply[7]);
    clock->Second = FromBcd(reply[8]);
    return r;
}

uint32_t Zm1SetDistinction(Zm1Session session, const char* text) {
    constexpr size_t kOwnerLength = 20;
    // A null text is sent like an empty one, as 20 spaces.
    const char* owner = text ? text : "";
    // With a limit of 21, strnlen finds over-long text without reading past 21 bytes.
    const size_t n = strnlen(owner, kOwnerLength + 1);
    // All argument checks happen before RunCommand checks the session. A bad text therefore gives
    // kZm1InvalidArgument even with an unknown handle.
    if (n > kOwnerLength) return kZm1InvalidArgument;
    for (size_t i = 0; i < n; ++i) {
        if (static_cast<uint8_t>(owner[i]) >= 0x80) return kZm1InvalidArgument;
    }
    uint8_t data[1 + kOwnerLength];
    data[0] = kItemDistinction;
    // The text is padded with spaces to the fixed 20 bytes, and no terminator is sent.
    std::memset(data + 1, ' ', kOwnerLength);
    std::memcpy(data + 1, owner, n);
    uint8_t reply[2] = {};
    return RunCommand(session, kCmdSetItem, data, sizeof data, reply, sizeof reply);
}

// text must have room for 21 bytes, because the copy and terminator below write text[0] to
// text[20].
uint32_t Zm1GetDistinction(Zm1Session session, char* text) {
    if (text == nullptr) return kZm1InvalidArgument;
    text[0] = '\0';
    const uint8_t data[1] = {kItemDistinction};
    // The reply is the 2 status bytes plus the 20 text bytes.
    uint8_t reply[22] = {};
    // A reply that ends inside the text gives the text as far as it came,
    // the zeroed rest ending it.
    const uint32_t r =
        RunCommand(session, kCmdGetItem, data, sizeof data, reply, sizeof reply, nullptr, kReplyHeaderSize);
    if (Zm1Code(r) != kZm1Ok) return r;
    // Padding spaces from the camera are copied as they are, without trimming.
    std::memcpy(text, reply + 2, 20);
    text[20] = '\0';
    return r;
}

uint32_t Zm1GetCurrentState(Zm1Session session, uint16_t* state) {
    if (state == nullptr) return kZm1InvalidArgument;
    *state = 0;
    const uint8_t data[1] = {kItemState};
    uint8_t reply[3] = {};
    const uint32_t r = RunCommand(session, kCmdGetItem, data, sizeof data, reply, sizeof reply);
    if (Zm1Code(r) != kZm1Ok) return r;
    // Only wire values 0 and 1 are known. Anything else returns kZm1BadState with *state left at
    // 0.
    if (reply[2] > 1) return kZm1BadState;
    *state = reply[2] == 0 ? 2 : 3;
    return r;
}

uint32_t Zm1SetCurrentState(Zm1Session session, uint16_t state) {
    SessionRecord rec;
    CommandLink link;
    uint32_t r = BeginCommand(session, &rec, &link);
    if (r != kZm1Ok) return r;
    // The state is checked after the session, so an unknown handle reports 0xFF4B before a bad
    // state.
    if (state != 2 && state != 3) return kZm1InvalidArgument;
    // The ZM-1 cannot talk faster than 9600 baud in state 3.
    constexpr uint16_t kZm1State3Speed = 2;
    // Only a ZM-1 on a speed code above 2 has to change speed. stepDown is skipped when the
    // session already records state 3, and stepBack only runs when it does.
    const bool slowLine = rec.ModelType() == kModelZm1 && rec.speedCode > kZm1State3Speed;
    const bool stepDown = slowLine && state == 3 && rec.connectionState != 3;
    const bool stepBack = slowLine && state == 2 && rec.connectionState == 3;
    if (stepDown) {
        // The speed is switched before the state command, so the command already goes at code 2.
        r = SwitchLineSpeed(session, link, rec.port, kZm1State3Speed);
        if (Zm1Code(r) != kZm1Ok) return r;
    }
    r = SendState(session, link, state);
    const uint16_t code = Zm1Code(r);
    // On a status the camera itself reported, the step-down is undone and the result of undoing it
    // is ignored. Any other failure returns at once without touching the speed.
    if (code > kZm1CameraStatusBase && code <= kZm1CameraExtendedError) {
        if (stepDown) SwitchLineSpeed(session, link, rec.port, rec.speedCode);
        return r;
    }
    if (code != kZm1Ok) return r;
    // The new state is recorded before the step back. If switching back fails, the session already
    // holds state 2.
    RecordState(session, state);
    if (stepBack) {
        const uint32_t back = SwitchLineSpeed(session, link, rec.port, rec.speedCode);
        if (Zm1Code(back) != kZm1Ok) return back;
    }
    return r;
}

// All three pointers are checked and zeroed before the session check.
uint32_t Zm1GetRecordParameter(Zm1Session session, uint16_t* first, uint16_t* second, uint16_t* third) {
    if (!first || !second || !third) return kZm1InvalidArgument;
    *first = *second = *third = 0;
    SessionRecord rec;
    CommandLink link;
    uint32_t r = BeginCommand(session, &rec, &link);
    if (r != kZm1Ok) return r;
    if (const uint16_t refusal = Refusal(kZm70Else46, rec)) return refusal;
    const uint8_t data[1] = {kItemRecordParameter};
    uint8_t reply[5] = {};
    r = Exchange(session, link, kCmdGetItem, data, sizeof data, reply, sizeof reply);
    if (Zm1Code(r) != kZm1Ok) return r;
    *third = reply[2];
    *first = reply[3];
    *second = reply[4];
    return r;
}

uint32_t Zm1SetRecordParameter(Zm1Session session, uint16_t first, uint16_t second, uint16_t third) {
    SessionRecord rec;
    CommandLink link;
    const uint32_t r = BeginCommand(session, &rec, &link);
    if (r != kZm1Ok) return r;
    if (const uint16_t refusal = Refusal(kZm70Else46, rec)) return refusal;
    // Each value goes out as its low byte, in the third, first, second order that
    // Zm1GetRecordParameter reads.
    const uint8_t data[4] = {kItemRecordParameter, static_cast<uint8_t>(third), static_cast<uint8_t>(first),
                             static_cast<uint8_t>(second)};
    uint8_t reply[2] = {};
    return Exchange(session, link, kCmdSetItem, data, sizeof data, reply, sizeof reply);
}

}  // extern "C"
