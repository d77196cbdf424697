// The camera's file index and memories: current file, erase, format, sizes,
// capacities, copies between the two memories and per-file attributes.

#include <cstring>

#include "availability.h"
#include "session.h"

namespace zq::cmd {

namespace {

// Command bytes passed to Exchange by Run. The prepare codes 0x82 and 0x97 go out with no data
// just before the format and erase commands in Zm1FormatMemory and Zm1EraseFile. The second
// command is skipped when its prepare step fails.
constexpr uint8_t kCmdFormat = 0x80;
constexpr uint8_t kCmdCopyFile = 0x81;
constexpr uint8_t kCmdFormatPrepare = 0x82;
constexpr uint8_t kCmdNextFile = 0x90;
constexpr uint8_t kCmdPreviousFile = 0x91;
constexpr uint8_t kCmdSetFile = 0x92;
constexpr uint8_t kCmdErase = 0x93;
constexpr uint8_t kCmdWriteMemo = 0x94;
constexpr uint8_t kCmdFileInfo = 0x95;
constexpr uint8_t kCmdCurrentFile = 0x96;
constexpr uint8_t kCmdErasePrepare = 0x97;

// Sub-codes of command 0x95.
constexpr uint8_t kInfoName = 0x00;
// Zm1GetFileSize uses this instead of kInfoSize when the session record reports the first ZM-1
// variant. That answer counts kilobytes and is multiplied by 1024, so 3 becomes 3072 bytes.
constexpr uint8_t kInfoSizeKb = 0x01;  // first ZM-1 variant
constexpr uint8_t kInfoMemo = 0x02;
// Zm1GetFileDate reads the answer as seven BCD bytes at reply offsets 2 to 8: century, year,
// month, day, hour, minute, second.
constexpr uint8_t kInfoDate = 0x03;
constexpr uint8_t kInfoSize = 0x04;
constexpr uint8_t kInfoAmount = 0x05;

// Items of commands 0x50 / 0x51 that concern memories and files.
constexpr uint8_t kItemMemory = 0x00;
// The file number follows this item, low byte first. The set form adds one attribute byte, which
// Zm1SetFileAttribute limits to 0 or 1.
constexpr uint8_t kItemFileAttribute = 0x11;
// A zero byte follows this item, then the file number. The set form then adds the count. Each
// 16-bit value is sent low byte first.
constexpr uint8_t kItemPrintCount = 0x19;
constexpr uint8_t kItemRestNumber = 0x20;
// Second byte after item 0x00.
constexpr uint8_t kMemCurrent = 0x00;
constexpr uint8_t kMemTotalFiles = 0x01;
constexpr uint8_t kMemType = 0x02;
// Zm1GetMemoryCapacity and Zm1GetMemoryFree each pass both a byte sub-code and a kilobyte sub-code
// to QueryMemorySize, which picks one from the session record.
constexpr uint8_t kMemCapacityKb = 0x03;  // first ZM-1 variant
constexpr uint8_t kMemFreeKb = 0x04;      // first ZM-1 variant
constexpr uint8_t kMemCapacity = 0x05;
constexpr uint8_t kMemFree = 0x06;

// The camera's "no such information" status on the epilogue.
constexpr uint16_t kEpilogueNoDate = kZm1CameraStatusBase + 0x10;

// Per-model availability tables handed to Command::Begin, whose Refusal call decides from them and
// the session record whether the command may go on. kAllModels is the default in QueryWord.
constexpr Availability kNotFirstZm1{kNA, kOk, kOk, kOk, kOk};
constexpr Availability kZm50Zm70{kNA, kNA, kNA, kOk, kOk};
constexpr Availability kZm2Zm70{kNA, kNA, kOk, kNA, kOk};
constexpr Availability kRestNumber{kNA, kNA, kOk, kNF, kOk};
constexpr Availability kNotZm1{kNA, kNA, kOk, kOk, kOk};
constexpr Availability kZm50Only{kNA, kNA, kNA, kOk, kNA};

// The memo fields are fixed sizes, so the write payload is 2 + 8 + 256 = 266 bytes, and the read
// reply buffer has the same size. Its first two bytes are the file number on write and the reply
// header on read.
constexpr size_t kMemoTextSize = 256;
constexpr size_t kMemoTagSize = 8;

// Maps the text held in a memo's 8-byte tag field to the encoding number of the API. kMemoUnicode
// has its own name because MemoTextBytes measures that encoding in two-byte units.
struct MemoTag {
    const char* text;
    uint16_t encoding;
};
constexpr uint16_t kMemoUnicode = 3;
constexpr MemoTag kMemoTags[] = {{"ASCII", 1}, {"JIS", 2}, {"UNICODE", kMemoUnicode}};

// Little-endian: bytes 0x34 0x12 give 0x1234, and DWord reads four bytes the same way. Lo and Hi
// split a value back into that order, so file 0x0102 goes out as 0x02 then 0x01.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t DWord(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint8_t Lo(uint16_t v) { return static_cast<uint8_t>(v & 0xFF); }
uint8_t Hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
// Two BCD digits to a number: 0x42 gives 4 * 10 + 2 = 42. Nibbles above 9 are not checked.
int FromBcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

// Judges r by its Zm1Code alone, so anything else r carries does not change the test.
bool Succeeded(uint32_t r) { return Zm1Code(r) == kZm1Ok; }

// One command after the session check, the link record and the model test.
struct Command {
    // Stored by Begin for Run to pass to Exchange, so Run may only be used after Begin returned 0.
    Zm1Session session;
    // Filled by BeginCommand. Callers read the model variant and the link configuration from it.
    SessionRecord rec;
    // Built by BeginCommand. Zm1CopyMemoryFile raises its retry fields before Run.
    CommandLink link;

    // 0 when the pattern may go on; otherwise the result to return.
    uint32_t Begin(Zm1Session s, const Availability& avail) {
        session = s;
        // A failed session check is returned as it is. The model test runs only on a good session,
        // and each caller's argument checks come after both.
        const uint32_t r = BeginCommand(s, &rec, &link);
        if (r != kZm1Ok) return r;
        return Refusal(avail, rec);
    }
    // Zm1GetMemo0 passes kReplyHeaderSize as minReply so a short reply is accepted. Every command
    // here passes nullptr for Exchange's two extra arguments.
    uint32_t Run(uint8_t command, const uint8_t* data, uint16_t length, uint8_t* reply, uint16_t capacity,
                 uint16_t minReply = kWholeReply) {
        return Exchange(session, link, command, data, length, reply, capacity, nullptr, nullptr, minReply);
    }
};

// A command with no data that answers a 16-bit number (file counts and file numbers).
uint32_t QueryWord(Zm1Session s, uint16_t* out, uint8_t command, const uint8_t* data, uint16_t length,
                   const Availability& avail = kAllModels) {
    // The output is zeroed right after the null check, so every later failure leaves 0. The reply
    // is a two-byte header and then the 16-bit value.
    if (out == nullptr) return kZm1InvalidArgument;
    *out = 0;
    Command c;
    if (const uint32_t r = c.Begin(s, avail)) return r;
    uint8_t reply[4] = {};
    const uint32_t r = c.Run(command, data, length, reply, sizeof reply);
    if (Succeeded(r)) *out = Word(reply + 2);
    return r;
}

// Same shape as QueryWord, but for one-byte answers widened into the 16-bit output. The command is
// always the get-item command.
uint32_t QueryByte(Zm1Session s, uint16_t* out, const uint8_t* data, uint16_t length, const Availability& avail) {
    if (out == nullptr) return kZm1InvalidArgument;
    *out = 0;
    Command c;
    if (const uint32_t r = c.Begin(s, avail)) return r;
    uint8_t reply[3] = {};
    const uint32_t r = c.Run(kCmdGetItem, data, length, reply, sizeof reply);
    if (Succeeded(r)) *out = reply[2];
    return r;
}

// Memory capacity and free space; the first ZM-1 variant counts in kilobytes.
uint32_t QueryMemorySize(Zm1Session s, uint32_t* out, uint8_t subCode, uint8_t subCodeKb) {
    if (out == nullptr) return kZm1InvalidArgument;
    *out = 0;
    Command c;
    if (const uint32_t r = c.Begin(s, kAllModels)) return r;
    // The choice is made per session after Begin, because the session record is needed to know the
    // variant.
    const bool kb = c.rec.IsFirstZm1Variant();
    const uint8_t data[2] = {kItemMemory, kb ? subCodeKb : subCode};
    uint8_t reply[6] = {};
    const uint32_t r = c.Run(kCmdGetItem, data, sizeof data, reply, sizeof reply);
    // A kilobyte answer of 2048 gives 2097152 bytes.
    if (Succeeded(r)) *out = kb ? DWord(reply + 2) * 1024u : DWord(reply + 2);
    return r;
}

// Sent after some file-information replies on the first ZM-1 variant. Its two-byte reply carries
// only the result.
uint32_t SendEpilogue(Command& c) {
    uint8_t reply[2] = {};
    return c.Run(kCmdInfoEpilogue, nullptr, 0, reply, sizeof reply);
}

// Memo tag bytes for an encoding, and back.
void WriteMemoTag(uint16_t encoding, uint8_t* tag) {
    // The tag is zero-filled first, so "JIS" leaves five zero bytes after it. An encoding without
    // an entry, such as 0, leaves the whole tag zero.
    std::memset(tag, 0, kMemoTagSize);
    for (const auto& t : kMemoTags) {
        if (t.encoding == encoding) std::memcpy(tag, t.text, std::strlen(t.text));
    }
}
uint16_t ReadMemoTag(const uint8_t* tag) {
    for (const auto& t : kMemoTags) {
        // Compares only the tag text's own length and does not require a zero after it. No match
        // gives encoding 0.
        if (std::memcmp(tag, t.text, std::strlen(t.text)) == 0) return t.encoding;
    }
    return 0;
}

// A UNICODE memo is UTF-16 with zero bytes inside its characters, so it ends
// at its first zero unit; the other encodings end at their first zero byte.
// One unit or byte past the limit is enough to refuse.
size_t MemoTextBytes(uint16_t encoding, const char* text) {
    if (text == nullptr) return 0;
    // strnlen stops at 257, so a 256-byte text is accepted and anything longer measures 257, which
    // Zm1SetMemo0 refuses.
    if (encoding != kMemoUnicode) return strnlen(text, kMemoTextSize + 1);
    size_t n = 0;
    while (n < kMemoTextSize + 2 && (text[n] != 0 || text[n + 1] != 0)) n += 2;
    return n;
}

}  // namespace

}  // namespace zq::cmd

using namespace zq;
using namespace zq::cmd;

extern "C" {

// Asks with item 0x00 and sub-code 0x01 through the get-item command, and receives a 16-bit count.
uint32_t Zm1GetTotalFile(Zm1Session s, uint16_t* count) {
    const uint8_t data[2] = {kItemMemory, kMemTotalFiles};
    return QueryWord(s, count, kCmdGetItem, data, sizeof data);
}

// The current, next and previous file calls each send only their command byte and return the file
// number the camera answers with.
uint32_t Zm1GetCurrentFile(Zm1Session s, uint16_t* fileNumber) {
    return QueryWord(s, fileNumber, kCmdCurrentFile, nullptr, 0);
}

uint32_t Zm1ForwardFile(Zm1Session s, uint16_t* fileNumber) {
    return QueryWord(s, fileNumber, kCmdNextFile, nullptr, 0);
}

uint32_t Zm1ReverseFile(Zm1Session s, uint16_t* fileNumber) {
    return QueryWord(s, fileNumber, kCmdPreviousFile, nullptr, 0);
}

uint32_t Zm1SetCurrentFile(Zm1Session s, uint16_t fileNumber) {
    Command c;
    if (const uint32_t r = c.Begin(s, kAllModels)) return r;
    // File 0 is refused, but only after Begin, so session and model errors are reported first.
    if (fileNumber == 0) return kZm1InvalidArgument;
    const uint8_t data[2] = {Lo(fileNumber), Hi(fileNumber)};
    uint8_t reply[2] = {};
    return c.Run(kCmdSetFile, data, sizeof data, reply, sizeof reply);
}

uint32_t Zm1EraseFile(Zm1Session s, uint16_t* fileNumber) {
    if (fileNumber == nullptr) return kZm1InvalidArgument;
    Command c;
    if (const uint32_t r = c.Begin(s, kAllModels)) return r;
    // A zero file number is refused only on the first ZM-1 variant. Other models send it on.
    if (*fileNumber == 0 && c.rec.IsFirstZm1Variant()) return kZm1InvalidArgument;
    uint8_t prepReply[2] = {};
    const uint32_t prep = c.Run(kCmdErasePrepare, nullptr, 0, prepReply, sizeof prepReply);
    if (!Succeeded(prep)) return prep;
    const uint8_t data[2] = {Lo(*fileNumber), Hi(*fileNumber)};
    uint8_t reply[4] = {};
    const uint32_t r = c.Run(kCmdErase, data, sizeof data, reply, sizeof reply);
    // On success the caller's number is replaced with the one the erase reply gives. On failure it
    // keeps the caller's value.
    if (Succeeded(r)) *fileNumber = Word(reply + 2);
    return r;
}

uint32_t Zm1FormatMemory(Zm1Session s) {
    Command c;
    if (const uint32_t r = c.Begin(s, kAllModels)) return r;
    uint8_t reply[2] = {};
    const uint32_t prep = c.Run(kCmdFormatPrepare, nullptr, 0, reply, sizeof reply);
    if (!Succeeded(prep)) return prep;
    // The prepare and format steps share one reply buffer. Once prepare succeeds, only the format
    // result is returned.
    return c.Run(kCmdFormat, nullptr, 0, reply, sizeof reply);
}

uint32_t Zm1GetMemoryCapacity(Zm1Session s, uint32_t* bytes) {
    return QueryMemorySize(s, bytes, kMemCapacity, kMemCapacityKb);
}

uint32_t Zm1GetMemoryFree(Zm1Session s, uint32_t* bytes) { return QueryMemorySize(s, bytes, kMemFree, kMemFreeKb); }

uint32_t Zm1GetCurrentMemory(Zm1Session s, uint16_t* memory) {
    const uint8_t data[2] = {kItemMemory, kMemCurrent};
    return QueryByte(s, memory, data, sizeof data, kAllModels);
}

uint32_t Zm1SetCurrentMemory(Zm1Session s, uint16_t memory) {
    Command c;
    if (const uint32_t r = c.Begin(s, kZm50Zm70)) return r;
    // Only memory 0 or 1 is accepted. The value takes the byte after item 0x00, where reading
    // sends kMemCurrent instead.
    if (memory > 1) return kZm1InvalidArgument;
    const uint8_t data[2] = {kItemMemory, static_cast<uint8_t>(memory)};
    uint8_t reply[2] = {};
    return c.Run(kCmdSetItem, data, sizeof data, reply, sizeof reply);
}

uint32_t Zm1GetMemoryType(Zm1Session s, uint16_t* type) {
    const uint8_t data[2] = {kItemMemory, kMemType};
    return QueryByte(s, type, data, sizeof data, kNotFirstZm1);
}

uint32_t Zm1GetMemoryRestNumber(Zm1Session s, uint16_t* count) {
    const uint8_t data[1] = {kItemRestNumber};
    return QueryWord(s, count, kCmdGetItem, data, sizeof data, kRestNumber);
}

uint32_t Zm1CopyMemoryFile(Zm1Session s, uint16_t fileNumber, uint16_t direction) {
    Command c;
    if (const uint32_t r = c.Begin(s, kZm50Zm70)) return r;
    if (direction > 1) return kZm1InvalidArgument;
    // Copying takes the camera long; every silent time-out costs an attempt.
    c.link.SetWord(link::kFieldRetries, static_cast<uint16_t>(c.rec.config.retries * 10));
    // Both counts are multiplied by ten and cast to 16 bits, so 3 retries become 30.
    c.link.SetWord(link::kFieldAltRetries, static_cast<uint16_t>(c.rec.config.altRetries * 10));
    // The direction, 0 or 1, follows the file number as the third byte.
    const uint8_t data[3] = {Lo(fileNumber), Hi(fileNumber), static_cast<uint8_t>(direction)};
    uint8_t reply[2] = {};
    return c.Run(kCmdCopyFile, data, sizeof data, reply, sizeof reply);
}

uint32_t Zm1GetFileSize(Zm1Session s, uint16_t fileNumber, uint32_t* bytes) {
    if (bytes == nullptr) return kZm1InvalidArgument;
    *bytes = 0;
    Command c;
    if (const uint32_t r = c.Begin(s, kAllModels)) return r;
    if (fileNumber == 0) return kZm1InvalidArgument;
    const bool kb = c.rec.IsFirstZm1Variant();
    const uint8_t data[3] = {kb ? kInfoSizeKb : kInfoSize, Lo(fileNumber), Hi(fileNumber)};
    uint8_t reply[6] = {};
    const uint32_t r = c.Run(kCmdFileInfo, data, sizeof data, reply, sizeof reply);
    if (Succeeded(r)) *bytes = kb ? DWord(reply + 2) * 1024u : DWord(reply + 2);
    // The epilogue goes out on the first variant even after a failed reply, and its own result is
    // ignored.
    if (kb) SendEpilogue(c);
    return r;
}

uint32_t Zm1GetFileDate(Zm1Session s, uint16_t fileNumber, Zm1DateTime* date) {
    if (date == nullptr) return kZm1InvalidArgument;
    date->Second = date->Minute = date->Hour = date->Day = date->Month = date->Year = 0;
    Command c;
    if (const uint32_t r = c.Begin(s, kAllModels)) return r;
    if (fileNumber == 0) return kZm1InvalidArgument;
    const uint8_t data[3] = {kInfoDate, Lo(fileNumber), Hi(fileNumber)};
    uint8_t reply[9] = {};
    const uint32_t r = c.Run(kCmdFileInfo, data, sizeof data, reply, sizeof reply);
    if (!Succeeded(r)) return r;
    // Here the epilogue is sent only after a good reply. Its no-information status turns into
    // kZm1EmptyFile.
    if (c.rec.IsFirstZm1Variant()) {
        const uint32_t e = SendEpilogue(c);
        if (Zm1Code(e) == kEpilogueNoDate) return kZm1EmptyFile;
        if (!Succeeded(e)) return e;
    }
    const uint8_t century = reply[2];
    const uint8_t yearByte = reply[3];
    const int year = FromBcd(yearByte);
    // The year is counted from 1900. Century 0x20 and year 0x05 give 20 * 100 + 5 - 1900 = 105.
    // With no century, raw byte 0x05 gives 105 and 0x97 gives 97.
    if (century != 0) {
        date->Year = FromBcd(century) * 100 + year - 1900;
    } else {
        date->Year = yearByte <= 0x96 ? year + 100 : year;
    }
    // The month is made zero-based, so BCD 0x12 gives 11.
    date->Month = FromBcd(reply[4]) - 1;
    date->Day = FromBcd(reply[5]);
    date->Hour = FromBcd(reply[6]);
    date->Minute = FromBcd(reply[7]);
    date->Second = FromBcd(reply[8]);
    return r;
}

uint32_t Zm1GetFileName(Zm1Session s, uint16_t fileNumber, char* name) {
    if (name == nullptr) return kZm1InvalidArgument;
    name[0] = '\0';
    Command c;
    if (const uint32_t r = c.Begin(s, kNotFirstZm1)) return r;
    if (fileNumber == 0) return kZm1InvalidArgument;
    const uint8_t data[3] = {kInfoName, Lo(fileNumber), Hi(fileNumber)};
    uint8_t reply[14] = {};
    const uint32_t r = c.Run(kCmdFileInfo, data, sizeof data, reply, sizeof reply);
    if (!Succeeded(r)) return r;
    size_t n = 0;
    // Spaces anywhere in the twelve name bytes are dropped, so "AB  CD" gives "ABCD". At most 12
    // characters plus the terminator are written, so name needs 13 bytes.
    for (size_t i = 2; i < sizeof reply; ++i) {
        if (reply[i] != ' ') name[n++] = static_cast<char>(reply[i]);
    }
    name[n] = '\0';
    return r;
}

uint32_t Zm1GetFileAmount(Zm1Session s, uint16_t fileNumber, uint16_t* first, uint16_t* second) {
    if (first == nullptr || second == nullptr) return kZm1InvalidArgument;
    *first = *second = 0;
    Command c;
    if (const uint32_t r = c.Begin(s, kZm2Zm70)) return r;
    if (fileNumber == 0) return kZm1InvalidArgument;
    const uint8_t data[3] = {kInfoAmount, Lo(fileNumber), Hi(fileNumber)};
    uint8_t reply[6] = {};
    const uint32_t r = c.Run(kCmdFileInfo, data, sizeof data, reply, sizeof reply);
    // Two 16-bit values follow the header, at offsets 2 and 4.
    if (Succeeded(r)) {
        *first = Word(reply + 2);
        *second = Word(reply + 4);
    }
    return r;
}

uint32_t Zm1GetFileAttribute(Zm1Session s, uint16_t fileNumber, uint16_t* attribute) {
    if (attribute == nullptr) return kZm1InvalidArgument;
    *attribute = 0;
    Command c;
    if (const uint32_t r = c.Begin(s, kNotFirstZm1)) return r;
    if (fileNumber == 0) return kZm1InvalidArgument;
    const uint8_t data[3] = {kItemFileAttribute, Lo(fileNumber), Hi(fileNumber)};
    uint8_t reply[3] = {};
    const uint32_t r = c.Run(kCmdGetItem, data, sizeof data, reply, sizeof reply);
    if (Succeeded(r)) *attribute = reply[2];
    return r;
}

uint32_t Zm1SetFileAttribute(Zm1Session s, uint16_t fileNumber, uint16_t attribute) {
    Command c;
    if (const uint32_t r = c.Begin(s, kNotZm1)) return r;
    // The attribute is limited to 0 or 1, checked after Begin like the file number.
    if (fileNumber == 0 || attribute > 1) return kZm1InvalidArgument;
    const uint8_t data[4] = {kItemFileAttribute, Lo(fileNumber), Hi(fileNumber), static_cast<uint8_t>(attribute)};
    uint8_t reply[2] = {};
    return c.Run(kCmdSetItem, data, sizeof data, reply, sizeof reply);
}

uint32_t Zm1GetDigitalPrintNum(Zm1Session s, uint16_t fileNumber, uint16_t* count) {
    // The file number is sent as given, 0 included. The answer is a 16-bit count read by
    // QueryWord.
    const uint8_t data[4] = {kItemPrintCount, 0x00, Lo(fileNumber), Hi(fileNumber)};
    return QueryWord(s, count, kCmdGetItem, data, sizeof data, kZm50Only);
}

uint32_t Zm1SetDigitalPrintNum(Zm1Session s, uint16_t fileNumber, uint16_t count) {
    Command c;
    if (const uint32_t r = c.Begin(s, kZm50Only)) return r;
    // The count is written as a 16-bit value after the file number.
    const uint8_t data[6] = {kItemPrintCount, 0x00, Lo(fileNumber), Hi(fileNumber), Lo(count), Hi(count)};
    uint8_t reply[2] = {};
    return c.Run(kCmdSetItem, data, sizeof data, reply, sizeof reply);
}

uint32_t Zm1GetMemo0(Zm1Session s, uint16_t fileNumber, uint16_t* encoding, char* text) {
    if (encoding == nullptr || text == nullptr) return kZm1InvalidArgument;
    *encoding = 0;
    text[0] = '\0';
    Command c;
    if (const uint32_t r = c.Begin(s, kAllModels)) return r;
    if (fileNumber == 0) return kZm1InvalidArgument;
    const uint8_t data[3] = {kInfoMemo, Lo(fileNumber), Hi(fileNumber)};
    // All 256 text bytes are copied and a terminator is written at index 256, so text must hold
    // 257 bytes.
    uint8_t reply[2 + kMemoTagSize + kMemoTextSize] = {};
    // The text is as long as the camera makes it: a reply that ends early
    // gives the memo as far as it came, the zeroed rest ending it.
    const uint32_t r = c.Run(kCmdFileInfo, data, sizeof data, reply, sizeof reply, kReplyHeaderSize);
    if (!Succeeded(r)) return r;
    *encoding = ReadMemoTag(reply + 2);
    std::memcpy(text, reply + 2 + kMemoTagSize, kMemoTextSize);
    text[kMemoTextSize] = '\0';
    return r;
}

uint32_t Zm1SetMemo0(Zm1Session s, uint16_t fileNumber, uint16_t encoding, const char* text) {
    Command c;
    if (const uint32_t r = c.Begin(s, kAllModels)) return r;
    // Encodings 0 to 3 are accepted. Encoding 0, used by Zm1SetMemo, writes an all-zero tag and
    // measures the text in bytes. A null text is sent as an empty memo.
    if (fileNumber == 0 || encoding > 3) return kZm1InvalidArgument;
    const size_t n = MemoTextBytes(encoding, text);
    if (n > kMemoTextSize) return kZm1InvalidArgument;
    uint8_t data[2 + kMemoTagSize + kMemoTextSize] = {};
    data[0] = Lo(fileNumber);
    data[1] = Hi(fileNumber);
    WriteMemoTag(encoding, data + 2);
    // The text is copied without its terminator. The zero-initialized payload pads the rest.
    if (n) std::memcpy(data + 2 + kMemoTagSize, text, n);
    uint8_t reply[2] = {};
    return c.Run(kCmdWriteMemo, data, sizeof data, reply, sizeof reply);
}

uint32_t Zm1GetMemo(Zm1Session s, uint16_t fileNumber, char* text) {
    uint16_t encoding = 0;
    // Same as Zm1GetMemo0 with the encoding discarded.
    return Zm1GetMemo0(s, fileNumber, &encoding, text);
}

// Writes with encoding 0, so the tag is all zero and the text is measured up to its first zero
// byte.
uint32_t Zm1SetMemo(Zm1Session s, uint16_t fileNumber, const char* text) { return Zm1SetMemo0(s, fileNumber, 0, text); }

}  // extern "C"
