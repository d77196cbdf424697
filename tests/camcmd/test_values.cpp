// Value checks, decoded outputs and the exact bytes of the settings, clock,
// owner text, state, file index and memory operations, one model at a time.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "camera_session.h"
#include "zm1cmd.h"
#include "zm1result.h"

using namespace camtest;
using namespace zq::cmd;

namespace {

using Outputs = std::vector<int64_t>;
using Call = std::function<uint32_t(Zm1Session, Outputs*)>;

// type and variant go to CameraSession::Open. kZm1First differs from kZm1 only in variant 0. The
// cases below show that variant 0 changes the zoom check, the memory units and the file queries.
struct Model {
    uint8_t type;
    uint8_t variant;
};
constexpr Model kZm1First{3, 0}, kZm1{3, 1}, kZm2{4, 1}, kZm50{5, 1}, kZm70{7, 1};

struct Case {
    const char* name;
    Model model;
    std::vector<std::pair<Bytes, Bytes>> replies;  // command prefix -> camera reply
    Call call;
    uint32_t expected;            // whole result
    std::vector<Message> line;    // command messages the camera must see, in order
    // Left empty, the outputs are not compared at all.
    Outputs outputs = {};         // decoded outputs, when checked
};

// Grows b to n bytes with fill, or cuts it to n. The owner command uses it to build selector 0x0F
// plus 20 space-padded characters.
Bytes Padded(Bytes b, size_t n, uint8_t fill) {
    b.resize(n, fill);
    return b;
}

// The year counts from 1900 and the month from 0. Example: year 100, month 5, day 17 goes out as
// BCD 0x20 0x00 0x06 0x17. After the call t.Year is pushed, and a successful set has turned 100
// into 2000.
Call SetClock(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return [=](Zm1Session s, Outputs* out) {
        // Fields in order second, minute, hour, day, month, year; the trailing member stays
        // value-initialised.
        Zm1DateTime t{second, minute, hour, day, month, year, {}};
        const uint32_t r = Zm1SetClock(s, &t);
        out->push_back(t.Year);
        return r;
    };
}

// Outputs come in the struct's field order, second first, so a case's expected list reads from
// second up to year.
Call GetClock() {
    return [](Zm1Session s, Outputs* out) {
        Zm1DateTime t{};
        const uint32_t r = Zm1GetClock(s, &t);
        *out = {t.Second, t.Minute, t.Hour, t.Day, t.Month, t.Year};
        return r;
    };
}

// Reads the date of file 3 and gives outputs in the same order as GetClock.
Call GetFileDate() {
    return [](Zm1Session s, Outputs* out) {
        Zm1DateTime t{};
        const uint32_t r = Zm1GetFileDate(s, 3, &t);
        *out = {t.Second, t.Minute, t.Hour, t.Day, t.Month, t.Year};
        return r;
    };
}

// Adapts a 16-bit setter to Call; nothing is written to the outputs.
Call Set16(uint32_t (*fn)(Zm1Session, uint16_t), uint16_t v) {
    return [=](Zm1Session s, Outputs*) { return fn(s, v); };
}

// The output is seeded with 0xEEEE, so a getter that never writes it shows up in the outputs.
// GetCurrentStateOther shows that a state the camera reports as 2 yields kZm1BadState with the
// output set to 0.
Call Get16(uint32_t (*fn)(Zm1Session, uint16_t*)) {
    return [=](Zm1Session s, Outputs* out) {
        uint16_t v = 0xEEEE;
        const uint32_t r = fn(s, &v);
        out->push_back(v);
        return r;
    };
}

// Same as Get16 for 32-bit getters, seeded with 0xEEEEEEEE.
Call Get32(uint32_t (*fn)(Zm1Session, uint32_t*)) {
    return [=](Zm1Session s, Outputs* out) {
        uint32_t v = 0xEEEEEEEE;
        const uint32_t r = fn(s, &v);
        out->push_back(v);
        return r;
    };
}

// text is filled with 'Z' over all 257 bytes, so the pushed length is 257 if no terminator was
// written. Otherwise it is the decoded text's length. The encoding is pushed first.
Call GetMemo0(uint16_t file = 3) {
    return [=](Zm1Session s, Outputs* out) {
        uint16_t enc = 0xEEEE;
        char text[257];
        std::memset(text, 'Z', sizeof text);
        const uint32_t r = Zm1GetMemo0(s, file, &enc, text);
        out->push_back(enc);
        out->push_back(static_cast<int64_t>(strnlen(text, sizeof text)));
        return r;
    };
}

// Keeps the pointer rather than a copy, so text must outlive the returned Call. The strings passed
// below are namespace-scope constants.
Call SetMemo0(uint16_t file, uint16_t encoding, const std::string* text) {
    return [=](Zm1Session s, Outputs*) { return Zm1SetMemo0(s, file, encoding, text ? text->c_str() : nullptr); };
}

// 256 bytes is the longest single-byte memo accepted; the 257-byte one must be refused before
// sending.
const std::string kMemo256(256, 'x');
const std::string kMemo257(257, 'x');
const std::string kHi("hi");
// UTF-16 texts carry their zero unit in the string itself.
const std::string kUtf16Memo("h\0i\0\xAC\x20\0\0", 8);  // "hi€"
// 128 UTF-16 units plus the zero unit are accepted. kUtf16Memo129Units exceeds the 256-byte text
// field by one unit and is refused.
const std::string kUtf16Memo128Units(std::string(256, 'x') + std::string(2, '\0'));
const std::string kUtf16Memo129Units(std::string(258, 'x') + std::string(2, '\0'));

// A memo reply is two status bytes, then an 8-byte tag zero-padded to offset 10, then 256 text
// bytes of fill, 266 in all. Example: tag "ASCII" with fill 'x' decodes as encoding 1 and text
// length 256. "UNICODE" with fill 0 gives 3 and 0, and an unknown tag gives encoding 0 but keeps
// the text.
Bytes MemoReply(const char* tag, size_t tagLength, char fill) {
    Bytes r{0, 0};
    r.insert(r.end(), tag, tag + tagLength);
    r.resize(10, 0);
    r.resize(266, static_cast<uint8_t>(fill));
    return r;
}

// Cutting MemoReply to 15 bytes leaves the 10 header bytes and 5 text bytes, so the decoded text
// is 5 long.
Bytes Cut(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

// The memo write's data: the file number low byte first, the tag zero-padded to offset 10, the
// text bytes, and zeros up to 266. A null text with encoding 0 gives an empty tag and all-zero
// text.
Bytes MemoLine(uint16_t file, const char* tag, const std::string& text) {
    Bytes d{static_cast<uint8_t>(file), static_cast<uint8_t>(file >> 8)};
    const size_t tagLength = std::strlen(tag);
    d.insert(d.end(), tag, tag + tagLength);
    d.resize(10, 0);
    d.insert(d.end(), text.begin(), text.end());
    d.resize(266, 0);
    return d;
}

// Short alias to keep the table rows on one line.
constexpr uint32_t kBadArg = kZm1InvalidArgument;

std::vector<Case> Cases() {
    // Built before the table: a temporary passed by value inside this long
    // braced list was destroyed too early by the compiler in unoptimised
    // builds.
    const Bytes shortMemo = Cut(MemoReply("ASCII", 5, 'x'), 15);
    // Clock rules shown below: a ZM-70 refuses 1999 and accepts 2000. A ZM-1 accepts 1997 and
    // refuses 1996 and 2050. A ZM-2 refuses 2097 and a ZM-50 refuses 1998. February 29 passes only
    // in 2004, and April 31, day 0, month 12, hour 24, minute 60 and second -1 are refused.
    // Decoding ignores the BCD century where the model fixes it: a ZM-70 reading 0x19 0x98 gives
    // 198, a ZM-1 reading 0x20 0x96 gives 196.
    return {
        // Clock.
        {"SetClockZm70Year1999", kZm70, {}, SetClock(99, 0, 1), kBadArg, {}},
        {"SetClockZm70Year2000", kZm70, {}, SetClock(100, 5, 17, 13, 45, 30), 0,
         {{0x50, {0x0A, 0x20, 0x00, 0x06, 0x17, 0x13, 0x45, 0x30}}}, {2000}},
        {"SetClockFeb29Of2001", kZm70, {}, SetClock(101, 1, 29), kBadArg, {}},
        {"SetClockFeb29Of2004", kZm70, {}, SetClock(104, 1, 29), 0,
         {{0x50, {0x0A, 0x20, 0x04, 0x02, 0x29, 0, 0, 0}}}},
        {"SetClockZm1Year1997", kZm1, {}, SetClock(97, 11, 31, 23, 59, 59), 0,
         {{0x50, {0x0A, 0x19, 0x97, 0x12, 0x31, 0x23, 0x59, 0x59}}}, {1997}},
        {"SetClockZm1Year1996", kZm1, {}, SetClock(96, 0, 1), kBadArg, {}},
        {"SetClockZm1Year2050", kZm1, {}, SetClock(150, 0, 1), kBadArg, {}},
        {"SetClockZm2Year2097", kZm2, {}, SetClock(197, 0, 1), kBadArg, {}},
        {"SetClockZm50Year1998", kZm50, {}, SetClock(98, 0, 1), kBadArg, {}},
        {"SetClockApril31", kZm2, {}, SetClock(101, 3, 31), kBadArg, {}},
        {"SetClockDay0", kZm2, {}, SetClock(101, 3, 0), kBadArg, {}},
        {"SetClockMonth12", kZm2, {}, SetClock(101, 12, 1), kBadArg, {}},
        {"SetClockHour24", kZm2, {}, SetClock(101, 0, 1, 24), kBadArg, {}},
        {"SetClockMinute60", kZm2, {}, SetClock(101, 0, 1, 0, 60), kBadArg, {}},
        {"SetClockSecondNegative", kZm2, {}, SetClock(101, 0, 1, 0, 0, -1), kBadArg, {}},
        {"SetClockNull", kZm2, {}, [](Zm1Session s, Outputs*) { return Zm1SetClock(s, nullptr); }, kBadArg, {}},
        {"GetClockDecodes", kZm70, {{{0x51, 0x0A}, {0, 0, 0x20, 0x01, 0x12, 0x31, 0x23, 0x59, 0x58}}}, GetClock(), 0,
         {{0x51, {0x0A}}}, {58, 59, 23, 31, 11, 101}},
        {"GetClockZm2Year98", kZm2, {{{0x51, 0x0A}, {0, 0, 0x19, 0x98, 1, 1, 0, 0, 0}}}, GetClock(), 0,
         {{0x51, {0x0A}}}, {0, 0, 0, 1, 0, 98}},
        {"GetClockZm70Year98", kZm70, {{{0x51, 0x0A}, {0, 0, 0x19, 0x98, 1, 1, 0, 0, 0}}}, GetClock(), 0,
         {{0x51, {0x0A}}}, {0, 0, 0, 1, 0, 198}},
        {"GetClockZm1Year96", kZm1, {{{0x51, 0x0A}, {0, 0, 0x20, 0x96, 1, 1, 0, 0, 0}}}, GetClock(), 0,
         {{0x51, {0x0A}}}, {0, 0, 0, 1, 0, 196}},
        {"GetClockZm1Year97", kZm1, {{{0x51, 0x0A}, {0, 0, 0x19, 0x97, 1, 1, 0, 0, 0}}}, GetClock(), 0,
         {{0x51, {0x0A}}}, {0, 0, 0, 1, 0, 97}},
        {"GetClockZm50Year99", kZm50, {{{0x51, 0x0A}, {0, 0, 0x19, 0x99, 1, 1, 0, 0, 0}}}, GetClock(), 0,
         {{0x51, {0x0A}}}, {0, 0, 0, 1, 0, 99}},
        {"GetClockNull", kZm2, {}, [](Zm1Session s, Outputs*) { return Zm1GetClock(s, nullptr); }, kBadArg, {}},

        // Owner text.
        {"SetDistinction21CharactersNoSession", kZm2, {},
         [](Zm1Session, Outputs*) { return Zm1SetDistinction(nullptr, "123456789012345678901"); }, kBadArg, {}},
        {"SetDistinctionHighByte", kZm2, {}, [](Zm1Session s, Outputs*) { return Zm1SetDistinction(s, "Caf\xE9"); },
         kBadArg, {}},
        {"SetDistinctionFiveCharacters", kZm2, {}, [](Zm1Session s, Outputs*) { return Zm1SetDistinction(s, "ABCDE"); },
         0, {{0x50, Padded({0x0F, 'A', 'B', 'C', 'D', 'E'}, 21, ' ')}}},
        {"SetDistinctionNull", kZm2, {}, [](Zm1Session s, Outputs*) { return Zm1SetDistinction(s, nullptr); }, 0,
         {{0x50, Padded({0x0F}, 21, ' ')}}},
        {"GetDistinction", kZm2, {{{0x51, 0x0F}, Padded({0, 0, 'O', 'W', 'N'}, 22, ' ')}},
         [](Zm1Session s, Outputs* out) {
             // Twenty text characters plus a terminator. The reply's 20 text bytes come back
             // untrimmed, so "OWN" keeps its 17 trailing spaces. 'Z' filling makes a missing
             // terminator visible.
             char t[21];
             std::memset(t, 'Z', sizeof t);
             const uint32_t r = Zm1GetDistinction(s, t);
             out->push_back(std::string(t) == "OWN                 ");
             return r;
         },
         0, {{0x51, {0x0F}}}, {1}},
        // Texts of variable length: a short reply gives the text as far as it came.
        {"GetDistinctionShortReply", kZm2, {{{0x51, 0x0F}, {0, 0, 'O', 'W'}}},
         [](Zm1Session s, Outputs* out) {
             // A reply stopping after two text bytes gives "OW", terminated, instead of an error.
             char t[21];
             std::memset(t, 'Z', sizeof t);
             const uint32_t r = Zm1GetDistinction(s, t);
             out->push_back(std::string(t) == "OW");
             return r;
         },
         0, {{0x51, {0x0F}}}, {1}},
        {"GetDistinctionStatusOnly", kZm2, {{{0x51, 0x0F}, {0}}},
         [](Zm1Session s, Outputs*) {
             // A one-byte reply lacks even the two status bytes, which is a framing error, unlike
             // the empty {0, 0} memo reply.
             char t[21];
             return Zm1GetDistinction(s, t);
         },
         kZm1FramingError, {{0x51, {0x0F}}}},
        {"GetDistinctionNull", kZm2, {}, [](Zm1Session s, Outputs*) { return Zm1GetDistinction(s, nullptr); }, kBadArg,
         {}},

        // Operating state and record parameter.
        {"GetCurrentState1", kZm2, {{{0x51, 0x12}, {0, 0, 1}}}, Get16(Zm1GetCurrentState), 0, {{0x51, {0x12}}}, {3}},
        {"GetCurrentStateOther", kZm2, {{{0x51, 0x12}, {0, 0, 2}}}, Get16(Zm1GetCurrentState), kZm1BadState,
         {{0x51, {0x12}}}, {0}},
        {"SetCurrentState1", kZm2, {}, Set16(Zm1SetCurrentState, 1), kBadArg, {}},
        {"SetCurrentState4", kZm2, {}, Set16(Zm1SetCurrentState, 4), kBadArg, {}},
        {"SetCurrentState3", kZm2, {}, Set16(Zm1SetCurrentState, 3), 0, {{0x50, {0x12, 1}}}},
        {"GetRecordParameter", kZm70, {{{0x51, 0x1E}, {0, 0, 3, 1, 2}}},
         [](Zm1Session s, Outputs* out) {
             // Reply bytes 3, 1, 2 after the status come out as a = 1, b = 2, c = 3, so the first
             // data byte goes to the third output. In the exposure case a nonzero second status
             // byte 0x21 lands in the result's top byte while 0xE7 is still written out.
             uint16_t a = 0, b = 0, c = 0;
             const uint32_t r = Zm1GetRecordParameter(s, &a, &b, &c);
             *out = {a, b, c};
             return r;
         },
         0, {{0x51, {0x1E}}}, {1, 2, 3}},
        {"GetExposure", kZm70, {{{0x51, 0x03}, {0, 0x21, 0xE7}}}, Get16(Zm1GetExposure), 0x21000000u,
         {{0x51, {0x03}}}, {0xE7}},

        // Value checks and where they stand against the model test.
        {"WhiteBalance4", kZm70, {}, Set16(Zm1SetWhiteBalance, 4), kBadArg, {}},
        {"WhiteBalance5", kZm70, {}, Set16(Zm1SetWhiteBalance, 5), kBadArg, {}},
        {"WhiteBalance4OnZm2", kZm2, {}, Set16(Zm1SetWhiteBalance, 4), kBadArg, {}},
        {"Prerelease2OnZm2", kZm2, {}, Set16(Zm1SetPrerelease, 2), kBadArg, {}},
        {"Zoom9OnZm70", kZm70, {}, Set16(Zm1SetZoom, 9), kBadArg, {}},
        {"Zoom9OnZm2", kZm2, {}, Set16(Zm1SetZoom, 9), kBadArg, {}},
        {"Zoom9OnFirstZm1", kZm1First, {}, Set16(Zm1SetZoom, 9), kZm1NotAvailable, {}},
        {"DateOverlap2OnZm70", kZm70, {}, Set16(Zm1SetDateOverlap, 2), kBadArg, {}},
        {"DateOverlap2OnZm50", kZm50, {}, Set16(Zm1SetDateOverlap, 2), kBadArg, {}},
        {"DateOverlap2OnZm2", kZm2, {}, Set16(Zm1SetDateOverlap, 2), kZm1NotAvailable, {}},
        {"Monitoring2OnZm2", kZm2, {}, Set16(Zm1SetMonitoring, 2), kBadArg, {}},
        {"Monitoring2OnZm70", kZm70, {}, Set16(Zm1SetMonitoring, 2), kZm1NotAvailable, {}},
        {"Osd2", kZm2, {}, Set16(Zm1SetOsd, 2), kBadArg, {}},
        {"KeyCtrl2", kZm70, {}, Set16(Zm1SetKeyCtrl, 2), kBadArg, {}},
        {"MacroMode2OnZm2", kZm2, {}, Set16(Zm1SetMacroMode, 2), kZm1NotForModel, {}},
        {"PreplayMode2", kZm50, {}, Set16(Zm1SetPreplayMode, 2), kBadArg, {}},
        {"CompressionRatio3OnZm50", kZm50, {}, Set16(Zm1SetCompressionRatio, 3), kBadArg, {}},
        {"CompressionRatio3OnZm2", kZm2, {}, Set16(Zm1SetCompressionRatio, 3), kZm1NotForModel, {}},
        {"CompressionRatio4OnZm2", kZm2, {}, Set16(Zm1SetCompressionRatio, 4), kBadArg, {}},
        {"CompressionRatio4OnZm50", kZm50, {}, Set16(Zm1SetCompressionRatio, 4), kZm1NotForModel, {}},

        // File index and memories.
        {"TotalFile", kZm2, {{{0x51, 0x00, 0x01}, {0, 0, 0x34, 0x12}}}, Get16(Zm1GetTotalFile), 0,
         {{0x51, {0x00, 0x01}}}, {0x1234}},
        {"ForwardFile", kZm2, {{{0x90}, {0, 0, 0x02, 0x01}}}, Get16(Zm1ForwardFile), 0, {{0x90, {}}}, {0x0102}},
        {"EraseRefusedAtPreparation", kZm2, {{{0x97}, {0x07, 0}}},
         [](Zm1Session s, Outputs* out) {
             // A refusal of 0x97 with status 0x07 returns 0xFE07, sends nothing more and leaves n
             // at 3. The value-check cases above also show a range error winning over a model
             // error on some setters and losing on others, for example CompressionRatio 3 and 4.
             uint16_t n = 3;
             const uint32_t r = Zm1EraseFile(s, &n);
             out->push_back(n);
             return r;
         },
         0xFE07, {{0x97, {}}}, {3}},
        {"EraseNumber0OnZm2", kZm2, {{{0x97}, {0, 0}}, {{0x93}, {0, 0, 5, 0}}},
         [](Zm1Session s, Outputs* out) {
             // After 0x97 is accepted, a ZM-2 sends number 0 as 0x93 {0, 0} and n takes the 5 from
             // the reply.
             uint16_t n = 0;
             const uint32_t r = Zm1EraseFile(s, &n);
             out->push_back(n);
             return r;
         },
         0, {{0x97, {}}, {0x93, {0, 0}}}, {5}},
        {"EraseNumber0OnFirstZm1", kZm1First, {},
         [](Zm1Session s, Outputs*) {
             // The first ZM-1 refuses number 0 before anything is sent, so line stays empty.
             uint16_t n = 0;
             return Zm1EraseFile(s, &n);
         },
         kBadArg, {}},
        {"FormatRefusedAtFirstStep", kZm2, {{{0x82}, {0x05, 0}}},
         [](Zm1Session s, Outputs*) { return Zm1FormatMemory(s); }, 0xFE05, {{0x82, {}}}},
        {"FormatRefusedAtSecondStep", kZm2, {{{0x82}, {0, 0}}, {{0x80}, {0x07, 0}}},
         [](Zm1Session s, Outputs*) { return Zm1FormatMemory(s); }, 0xFE07, {{0x82, {}}, {0x80, {}}}},
        {"CapacityInKilobytesOnFirstZm1", kZm1First, {{{0x51, 0x00, 0x03}, {0, 0, 0x10, 0, 0, 0}}},
         Get32(Zm1GetMemoryCapacity), 0, {{0x51, {0x00, 0x03}}}, {16384}},
        {"FreeInKilobytesOnFirstZm1", kZm1First, {{{0x51, 0x00, 0x04}, {0, 0, 2, 0, 0, 0}}}, Get32(Zm1GetMemoryFree), 0,
         {{0x51, {0x00, 0x04}}}, {2048}},
        {"Capacity", kZm1, {{{0x51, 0x00, 0x05}, {0, 0, 0x78, 0x56, 0x34, 0x12}}}, Get32(Zm1GetMemoryCapacity), 0,
         {{0x51, {0x00, 0x05}}}, {0x12345678}},
        {"FileSize", kZm2, {{{0x95, 0x04}, {0, 0, 0x00, 0x10, 0, 0}}},
         [](Zm1Session s, Outputs* out) {
             // The size query is 0x95, selector 0x04 and file 3 low byte first. Reply bytes 00 10
             // 00 00 read low-first give 0x1000, which is 4096.
             uint32_t v = 0;
             const uint32_t r = Zm1GetFileSize(s, 3, &v);
             out->push_back(v);
             return r;
         },
         0, {{0x95, {0x04, 3, 0}}}, {4096}},
        {"FileSizeFirstZm1", kZm1First, {{{0x95, 0x01}, {0, 0, 5, 0, 0, 0}}, {{0x35}, {0, 0}}},
         [](Zm1Session s, Outputs* out) {
             // The first ZM-1 uses selector 0x01 and reports kilobytes, so 5 becomes 5120, and
             // 0x35 follows the query. Its capacity and free queries use selectors 3 and 4 and
             // scale the same way, 0x10 becoming 16384.
             uint32_t v = 0;
             const uint32_t r = Zm1GetFileSize(s, 3, &v);
             out->push_back(v);
             return r;
         },
         0, {{0x95, {0x01, 3, 0}}, {0x35, {}}}, {5120}},
        {"FileSizeFirstZm1Refused", kZm1First, {{{0x95, 0x01}, {0x05, 0}}, {{0x35}, {0x07, 0}}},
         [](Zm1Session s, Outputs*) {
             // Both steps are refused here. 0x35 is still sent after the refused query, and the
             // result keeps the query's 0xFE05. For file dates a refused query sends no 0x35, and
             // a 0x35 status of 0x10 gives kZm1EmptyFile.
             uint32_t v = 0;
             return Zm1GetFileSize(s, 3, &v);
         },
         0xFE05, {{0x95, {0x01, 3, 0}}, {0x35, {}}}},
        {"FileDateCentury20", kZm2, {{{0x95, 0x03}, {0, 0, 0x20, 0x01, 0x12, 0x31, 0x23, 0x59, 0x58}}}, GetFileDate(), 0,
         {{0x95, {0x03, 3, 0}}}, {58, 59, 23, 31, 11, 101}},
        {"FileDateNoCentury98", kZm2, {{{0x95, 0x03}, {0, 0, 0, 0x98, 1, 1, 0, 0, 0}}}, GetFileDate(), 0,
         {{0x95, {0x03, 3, 0}}}, {0, 0, 0, 1, 0, 98}},
        {"FileDateNoCentury05", kZm2, {{{0x95, 0x03}, {0, 0, 0, 0x05, 1, 1, 0, 0, 0}}}, GetFileDate(), 0,
         {{0x95, {0x03, 3, 0}}}, {0, 0, 0, 1, 0, 105}},
        {"FileDateCentury19", kZm2, {{{0x95, 0x03}, {0, 0, 0x19, 0x99, 1, 1, 0, 0, 0}}}, GetFileDate(), 0,
         {{0x95, {0x03, 3, 0}}}, {0, 0, 0, 1, 0, 99}},
        {"FileDateFirstZm1NoDate", kZm1First, {{{0x95, 0x03}, {0, 0, 0, 0x98, 1, 1, 0, 0, 0}}, {{0x35}, {0x10, 0}}},
         GetFileDate(), kZm1EmptyFile, {{0x95, {0x03, 3, 0}}, {0x35, {}}}},
        {"FileDateFirstZm1EpilogueRefused", kZm1First,
         {{{0x95, 0x03}, {0, 0, 0, 0x98, 1, 1, 0, 0, 0}}, {{0x35}, {0x07, 0}}}, GetFileDate(), 0xFE07,
         {{0x95, {0x03, 3, 0}}, {0x35, {}}}},
        {"FileDateFirstZm1QueryRefused", kZm1First, {{{0x95, 0x03}, {0x05, 0}}}, GetFileDate(), 0xFE05,
         {{0x95, {0x03, 3, 0}}}},
        {"FileNameDropsSpaces", kZm2, {{{0x95, 0x00}, {0, 0, 'A', 'B', ' ', 'C', 'D', ' ', ' ', ' ', '.', 'J', 'P', 'G'}}},
         [](Zm1Session s, Outputs* out) {
             // The 12 reply bytes lose every space, so "AB CD   .JPG" becomes "ABCD.JPG". 14 bytes
             // leave room beyond the 8 characters and the terminator.
             char n[14];
             std::memset(n, 'Z', sizeof n);
             const uint32_t r = Zm1GetFileName(s, 3, n);
             out->push_back(std::string(n) == "ABCD.JPG");
             return r;
         },
         0, {{0x95, {0x00, 3, 0}}}, {1}},
        {"FileAmount", kZm70, {{{0x95, 0x05}, {0, 0, 1, 2, 3, 4}}},
         [](Zm1Session s, Outputs* out) {
             // Reply bytes 1, 2, 3, 4 are two low-first words: a = 0x0201, b = 0x0403.
             uint16_t a = 0, b = 0;
             const uint32_t r = Zm1GetFileAmount(s, 3, &a, &b);
             *out = {a, b};
             return r;
         },
         0, {{0x95, {0x05, 3, 0}}}, {0x0201, 0x0403}},
        {"MemoTagAscii", kZm2, {{{0x95, 0x02}, MemoReply("ASCII", 5, 'x')}}, GetMemo0(), 0, {{0x95, {0x02, 3, 0}}},
         {1, 256}},
        {"MemoTagJis", kZm2, {{{0x95, 0x02}, MemoReply("JIS", 3, 'x')}}, GetMemo0(), 0, {{0x95, {0x02, 3, 0}}},
         {2, 256}},
        {"MemoTagUnicode", kZm2, {{{0x95, 0x02}, MemoReply("UNICODE", 7, 0)}}, GetMemo0(), 0, {{0x95, {0x02, 3, 0}}},
         {3, 0}},
        {"MemoTagUnknown", kZm2, {{{0x95, 0x02}, MemoReply("ASCIX", 5, 'y')}}, GetMemo0(), 0, {{0x95, {0x02, 3, 0}}},
         {0, 256}},
        {"MemoShortReply", kZm2, {{{0x95, 0x02}, shortMemo}},
         GetMemo0(), 0, {{0x95, {0x02, 3, 0}}}, {1, 5}},
        {"MemoReplyWithoutText", kZm2, {{{0x95, 0x02}, {0, 0}}}, GetMemo0(), 0, {{0x95, {0x02, 3, 0}}}, {0, 0}},
        {"MemoReplyStatusOnly", kZm2, {{{0x95, 0x02}, {0}}}, GetMemo0(), kZm1FramingError, {{0x95, {0x02, 3, 0}}},
         {0, 0}},
        // A number cut short is still no answer.
        {"CapacityShortReply", kZm1, {{{0x51, 0x00, 0x05}, {0, 0, 0x78, 0x56}}}, Get32(Zm1GetMemoryCapacity),
         kZm1FramingError, {{0x51, {0x00, 0x05}}}},
        {"SetMemoEncoding4", kZm2, {}, SetMemo0(3, 4, &kHi), kBadArg, {}},
        {"SetMemo257Bytes", kZm2, {}, SetMemo0(3, 1, &kMemo257), kBadArg, {}},
        {"SetMemo256Bytes", kZm2, {}, SetMemo0(3, 1, &kMemo256), 0, {{0x94, MemoLine(3, "ASCII", kMemo256)}}},
        {"SetMemoNullText", kZm2, {}, SetMemo0(3, 0, nullptr), 0, {{0x94, MemoLine(3, "", "")}}},
        {"SetMemoJis", kZm2, {}, SetMemo0(0x0102, 2, &kHi), 0, {{0x94, MemoLine(0x0102, "JIS", kHi)}}},
        // A UNICODE text runs past its zero bytes to its first zero unit.
        {"SetMemoUnicode", kZm2, {}, SetMemo0(3, 3, &kUtf16Memo), 0, {{0x94, MemoLine(3, "UNICODE", kUtf16Memo)}}},
        {"SetMemoUnicode128Units", kZm2, {}, SetMemo0(3, 3, &kUtf16Memo128Units), 0,
         {{0x94, MemoLine(3, "UNICODE", kUtf16Memo128Units)}}},
        {"SetMemoUnicode129Units", kZm2, {}, SetMemo0(3, 3, &kUtf16Memo129Units), kBadArg, {}},
        {"SetCurrentMemory2", kZm70, {}, Set16(Zm1SetCurrentMemory, 2), kBadArg, {}},
        {"CopyDirection2", kZm70, {}, [](Zm1Session s, Outputs*) { return Zm1CopyMemoryFile(s, 3, 2); }, kBadArg, {}},
        {"CopyOnZm2", kZm2, {}, [](Zm1Session s, Outputs*) { return Zm1CopyMemoryFile(s, 3, 0); }, kZm1NotAvailable,
         {}},
        {"CopyPassesFileNumber0", kZm70, {{{0x81}, {0, 0}}},
         [](Zm1Session s, Outputs*) { return Zm1CopyMemoryFile(s, 0, 0); }, 0, {{0x81, {0, 0, 0}}}},
        {"PrintCountPassesFileNumber0", kZm50, {{{0x51, 0x19}, {0, 0, 7, 0}}},
         [](Zm1Session s, Outputs* out) {
             // Unlike the calls refused at the end of the table, the print count passes file 0
             // through as 0x51 {0x19, 0x00, 0, 0}. Reply 7, 0 reads as 7.
             uint16_t c = 0;
             const uint32_t r = Zm1GetDigitalPrintNum(s, 0, &c);
             out->push_back(c);
             return r;
         },
         0, {{0x51, {0x19, 0x00, 0, 0}}}, {7}},
        {"SetFileAttribute2", kZm2, {}, [](Zm1Session s, Outputs*) { return Zm1SetFileAttribute(s, 3, 2); }, kBadArg,
         {}},

        // File number 0 is no file.
        {"SetCurrentFile0", kZm2, {}, Set16(Zm1SetCurrentFile, 0), kBadArg, {}},
        {"FileSize0", kZm2, {}, [](Zm1Session s, Outputs*) { uint32_t v; return Zm1GetFileSize(s, 0, &v); }, kBadArg,
         {}},
        {"FileDate0", kZm2, {}, [](Zm1Session s, Outputs*) { Zm1DateTime d; return Zm1GetFileDate(s, 0, &d); },
         kBadArg, {}},
        {"FileName0", kZm2, {}, [](Zm1Session s, Outputs*) { char n[14]; return Zm1GetFileName(s, 0, n); }, kBadArg,
         {}},
        {"FileAmount0", kZm2, {},
         [](Zm1Session s, Outputs*) { uint16_t a, b; return Zm1GetFileAmount(s, 0, &a, &b); }, kBadArg, {}},
        {"FileAttribute0", kZm2, {},
         [](Zm1Session s, Outputs*) { uint16_t a; return Zm1GetFileAttribute(s, 0, &a); }, kBadArg, {}},
        {"SetFileAttribute0", kZm2, {}, [](Zm1Session s, Outputs*) { return Zm1SetFileAttribute(s, 0, 1); }, kBadArg,
         {}},
        {"Memo0", kZm2, {}, GetMemo0(0), kBadArg, {}},
        {"SetMemoFile0", kZm2, {}, SetMemo0(0, 1, &kHi), kBadArg, {}},
    };
}

// Names a failing case by its name in gtest output.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class OperationValues : public LeakCheckedTest, public ::testing::WithParamInterface<Case> {};

TEST_P(OperationValues, BytesResultAndOutputs) {
    const Case& c = GetParam();
    CameraSession cs;
    // Opened at speed 2 for every model.
    ASSERT_EQ(Zm1Code(cs.Open(c.model.type, c.model.variant, 2)), 0u);
    // Every set command and memo write is accepted unless the case says otherwise.
    cs.camera->Reply({0x50}, {0, 0});
    cs.camera->Reply({0x94}, {0, 0});
    // Added after the two defaults, so a case can set the reply for its own prefixes.
    for (const auto& [prefix, reply] : c.replies) cs.camera->Reply(prefix, reply);
    // Removes the open's traffic, so line is compared only with what the single call sent.
    cs.Clear();
    Outputs out;
    const uint32_t r = c.call(cs.session, &out);
    // The result's text is printed beside a mismatch.
    EXPECT_EQ(r, c.expected) << Zm1ResultText(r);
    EXPECT_EQ(cs.camera->Received(), c.line);
    // Error cases may still list outputs, such as GetCurrentStateOther expecting 0, which checks
    // what the call leaves behind on failure.
    if (!c.outputs.empty()) {
        EXPECT_EQ(out, c.outputs);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OperationValues, ::testing::ValuesIn(Cases()),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Null output addresses are refused; nothing reaches the camera and nothing crashes.
TEST(NullOutputs, AreInvalidArguments) {
    // A ZM-70 at speed 2 with no replies installed.
    CameraSession cs;
    ASSERT_EQ(Zm1Code(cs.Open(7, 1, 2)), 0u);
    cs.Clear();
    Zm1Session s = cs.session;
    uint16_t w = 0;
    // Every call runs while the array is built, before any check. A call with some outputs valid
    // still fails, as the GetFileAmount and GetRecordParameter rows show, when one output is null.
    const std::pair<const char*, uint32_t> results[] = {
        {"GetTotalFile", Zm1GetTotalFile(s, nullptr)},
        {"GetCurrentFile", Zm1GetCurrentFile(s, nullptr)},
        {"ForwardFile", Zm1ForwardFile(s, nullptr)},
        {"ReverseFile", Zm1ReverseFile(s, nullptr)},
        {"EraseFile", Zm1EraseFile(s, nullptr)},
        {"GetMemoryCapacity", Zm1GetMemoryCapacity(s, nullptr)},
        {"GetMemoryFree", Zm1GetMemoryFree(s, nullptr)},
        {"GetCurrentMemory", Zm1GetCurrentMemory(s, nullptr)},
        {"GetMemoryType", Zm1GetMemoryType(s, nullptr)},
        {"GetMemoryRestNumber", Zm1GetMemoryRestNumber(s, nullptr)},
        {"GetFileSize", Zm1GetFileSize(s, 1, nullptr)},
        {"GetFileDate", Zm1GetFileDate(s, 1, nullptr)},
        {"GetFileName", Zm1GetFileName(s, 1, nullptr)},
        {"GetFileAmount", Zm1GetFileAmount(s, 1, &w, nullptr)},
        {"GetFileAttribute", Zm1GetFileAttribute(s, 1, nullptr)},
        {"GetDigitalPrintNum", Zm1GetDigitalPrintNum(s, 1, nullptr)},
        {"GetMemo0Text", Zm1GetMemo0(s, 1, &w, nullptr)},
        {"GetMemo0Encoding", Zm1GetMemo0(s, 1, nullptr, nullptr)},
        {"GetMemo", Zm1GetMemo(s, 1, nullptr)},
        {"GetPrerelease", Zm1GetPrerelease(s, nullptr)},
        {"GetExposure", Zm1GetExposure(s, nullptr)},
        {"GetZoom", Zm1GetZoom(s, nullptr)},
        {"GetCurrentState", Zm1GetCurrentState(s, nullptr)},
        {"GetClock", Zm1GetClock(s, nullptr)},
        {"GetDistinction", Zm1GetDistinction(s, nullptr)},
        {"GetRecordParameter", Zm1GetRecordParameter(s, &w, &w, nullptr)},
        {"GetRecordMode", Zm1GetRecordMode(s, nullptr)},
        {"GetSMode", Zm1GetSMode(s, nullptr)},
        {"GetConfig", Zm1GetConfig(s, nullptr)},
        {"SetConfig", Zm1SetConfig(s, nullptr)},
    };
    // Each refusal must be kInvalidArgument, and the name shows which call differed.
    for (const auto& [name, r] : results) EXPECT_EQ(r, kZm1InvalidArgument) << name;
    // An empty line shows the argument checks run before any command is framed.
    EXPECT_TRUE(cs.camera->Received().empty());
}

}  // namespace
