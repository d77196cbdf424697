// Every settings, file index and memory operation on every model: whether it
// is available, the exact command messages it puts on the line, and the
// camera statuses 0x05, 0x07 and 0xFF on its first command.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include "camera_session.h"
#include "zm1cmd.h"
#include "zm1result.h"

using namespace camtest;
using namespace zq::cmd;

namespace {

// Indexes a row's Codes array, and each model parameter picks one column; kV0 is model 3 variant
// 0, the first ZM-1 variant, which is also the only column that uses a row's lineV0.
enum Column { kV0, kZm1, kZm2, kZm50, kZm70 };
// Short names for the two refusal codes so the table stays readable; a nonzero code in a row means
// the call must return exactly that value and send nothing to the camera.
constexpr uint16_t N = kZm1NotAvailable;
constexpr uint16_t F = kZm1NotForModel;
using Codes = std::array<uint16_t, 5>;
// Zero in every column: the operation is expected to work on all five models.
constexpr Codes kAll{0, 0, 0, 0, 0};

// One operation under test: call runs it on a session, line lists the command messages it must
// send in order, replies[i] answers line[i], and codes holds the expected result for each column,
// where 0 means success.
struct Row {
    const char* name;
    std::function<uint32_t(Zm1Session)> call;
    std::vector<Message> line;
    std::vector<Bytes> replies;  // one per message of `line`
    Codes codes;
    std::vector<Message> lineV0 = {};  // the first ZM-1 variant's messages, when they differ
};

// Builds the reply-table prefix for a message as the camera sees it, the command byte followed by
// the data; for example {0x51, {0x00, 0x05}} gives 0x51 0x00 0x05.
Bytes Key(const Message& m) {
    Bytes k(1 + m.data.size());
    k[0] = m.command;
    std::copy(m.data.begin(), m.data.end(), k.begin() + 1);
    return k;
}

// Grows b to n bytes with fill, or cuts it to n if longer; Padded({0, 0}, 22, 'A') gives the two
// status bytes followed by twenty 'A'.
Bytes Padded(Bytes b, size_t n, uint8_t fill) {
    b.resize(n, fill);
    return b;
}

// Turn a Zm1 function into a Row::call lambda: GET16 passes a local output, SET16 a fixed value,
// and MODEM two null pointers, which the modem tests rely on the operation never reading.
#define GET16(fn) [](Zm1Session s) { uint16_t v = 0; return fn(s, &v); }
#define SET16(fn, value) [](Zm1Session s) { return fn(s, value); }
#define MODEM(fn) [](Zm1Session s) { return fn(s, nullptr, nullptr); }

// Built once on first use and shared by both tests. Every reply begins with the bytes 0, 0, which
// the status checks below replace in their first byte. In the clock rows the fields run second,
// minute, hour, day, month, year, so {5, 4, 3, 2, 0, 100} goes out as 0x20 0x00 0x01 0x02 0x03
// 0x04 0x05. Rows with an empty line are expected to be refused on every model.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        // Settings items.
        {"GetPrerelease", GET16(Zm1GetPrerelease), {{0x51, {0x01}}}, {{0, 0, 1}}, {F, F, F, F, 0}},
        {"SetPrerelease", SET16(Zm1SetPrerelease, 1), {{0x50, {0x01, 1}}}, {{0, 0}}, {F, F, F, F, 0}},
        {"GetMonitoring", GET16(Zm1GetMonitoring), {{0x51, {0x02}}}, {{0, 0, 1}}, {0, 0, 0, 0, N}},
        {"SetMonitoring", SET16(Zm1SetMonitoring, 1), {{0x50, {0x02, 1}}}, {{0, 0}}, {N, N, 0, 0, N}},
        {"GetExposure", GET16(Zm1GetExposure), {{0x51, {0x03}}}, {{0, 0, 1}}, {F, F, F, F, 0}},
        {"SetExposure", SET16(Zm1SetExposure, 0xE5), {{0x50, {0x03, 0xE5}}}, {{0, 0}}, {F, F, F, F, 0}},
        {"GetZoom", GET16(Zm1GetZoom), {{0x51, {0x05}}}, {{0, 0, 1}}, {N, F, F, F, 0}},
        {"SetZoom", SET16(Zm1SetZoom, 8), {{0x50, {0x05, 8}}}, {{0, 0}}, {N, F, F, F, 0}},
        {"GetFlashlight", GET16(Zm1GetFlashlight), {{0x51, {0x06}}}, {{0, 0, 1}}, {F, F, F, F, 0}},
        {"SetFlashlight", SET16(Zm1SetFlashlight, 2), {{0x50, {0x06, 2}}}, {{0, 0}}, {F, F, F, F, 0}},
        {"GetClock",
         [](Zm1Session s) { Zm1DateTime t{}; return Zm1GetClock(s, &t); },
         {{0x51, {0x0A}}}, {{0, 0, 0x20, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}}, kAll},
        {"SetClock",
         [](Zm1Session s) { Zm1DateTime t{5, 4, 3, 2, 0, 100, {}}; return Zm1SetClock(s, &t); },
         {{0x50, {0x0A, 0x20, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05}}}, {{0, 0}}, kAll},
        {"GetDistinction",
         [](Zm1Session s) { char t[21]; return Zm1GetDistinction(s, t); },
         {{0x51, {0x0F}}}, {Padded({0, 0}, 22, 'A')}, kAll},
        {"SetDistinction",
         [](Zm1Session s) { return Zm1SetDistinction(s, "ABC"); },
         {{0x50, Padded({0x0F, 'A', 'B', 'C'}, 21, ' ')}}, {{0, 0}}, kAll},
        {"GetCurrentState", GET16(Zm1GetCurrentState), {{0x51, {0x12}}}, {{0, 0, 0}}, kAll},
        {"SetCurrentState", SET16(Zm1SetCurrentState, 2), {{0x50, {0x12, 0}}}, {{0, 0}}, kAll},
        {"GetOsd", GET16(Zm1GetOsd), {{0x51, {0x14}}}, {{0, 0, 1}}, {N, 0, 0, 0, 0}},
        {"SetOsd", SET16(Zm1SetOsd, 1), {{0x50, {0x14, 1}}}, {{0, 0}}, {N, 0, 0, 0, 0}},
        {"GetKeyCtrl", GET16(Zm1GetKeyCtrl), {{0x51, {0x15}}}, {{0, 0, 1}}, {N, 0, 0, 0, 0}},
        {"SetKeyCtrl", SET16(Zm1SetKeyCtrl, 0), {{0x50, {0x15, 0}}}, {{0, 0}}, {N, 0, 0, 0, 0}},
        {"GetMacroMode", GET16(Zm1GetMacroMode), {{0x51, {0x16}}}, {{0, 0, 1}}, {N, N, F, N, 0}},
        {"SetMacroMode", SET16(Zm1SetMacroMode, 1), {{0x50, {0x16, 1}}}, {{0, 0}}, {N, N, F, N, 0}},
        {"GetPreplayMode", GET16(Zm1GetPreplayMode), {{0x51, {0x17}}}, {{0, 0, 1}}, {N, N, 0, 0, N}},
        {"SetPreplayMode", SET16(Zm1SetPreplayMode, 1), {{0x50, {0x17, 1}}}, {{0, 0}}, {N, N, 0, 0, N}},
        {"GetDateOverlap", GET16(Zm1GetDateOverlap), {{0x51, {0x18}}}, {{0, 0, 1}}, {N, N, N, F, 0}},
        {"SetDateOverlap", SET16(Zm1SetDateOverlap, 3), {{0x50, {0x18, 3}}}, {{0, 0}}, {N, N, N, F, 0}},
        {"GetISO", GET16(Zm1GetISO), {{0x51, {0x1B}}}, {{0, 0, 1}}, {N, N, N, N, 0}},
        {"SetISO", SET16(Zm1SetISO, 4), {{0x50, {0x1B, 4}}}, {{0, 0}}, {N, N, N, N, 0}},
        {"GetWhiteBalance", GET16(Zm1GetWhiteBalance), {{0x51, {0x1C}}}, {{0, 0, 1}}, {F, F, F, F, 0}},
        {"SetWhiteBalance", SET16(Zm1SetWhiteBalance, 6), {{0x50, {0x1C, 6}}}, {{0, 0}}, {F, F, F, F, 0}},
        {"GetMonotone", GET16(Zm1GetMonotone), {{0x51, {0x1D}}}, {{0, 0, 1}}, {N, N, N, N, 0}},
        {"SetMonotone", SET16(Zm1SetMonotone, 1), {{0x50, {0x1D, 1}}}, {{0, 0}}, {N, N, N, N, 0}},
        {"GetRecordParameter",
         [](Zm1Session s) { uint16_t a, b, c; return Zm1GetRecordParameter(s, &a, &b, &c); },
         {{0x51, {0x1E}}}, {{0, 0, 3, 1, 2}}, {N, N, N, N, 0}},
        {"SetRecordParameter",
         [](Zm1Session s) { return Zm1SetRecordParameter(s, 1, 2, 3); },
         {{0x50, {0x1E, 3, 1, 2}}}, {{0, 0}}, {N, N, N, N, 0}},
        {"GetRecordMode", GET16(Zm1GetRecordMode), {}, {}, {F, F, F, F, N}},
        {"GetCompressionRatio", GET16(Zm1GetCompressionRatio), {}, {}, {F, F, F, F, N}},
        {"GetPixelSize", GET16(Zm1GetPixelSize), {}, {}, {F, F, F, F, N}},
        {"SetRecordMode", SET16(Zm1SetRecordMode, 1), {}, {}, {N, N, F, F, N}},
        {"SetPixelSize", SET16(Zm1SetPixelSize, 1), {}, {}, {N, N, F, F, N}},
        {"SetCompressionRatio", SET16(Zm1SetCompressionRatio, 1), {}, {}, {F, F, F, F, N}},
        {"GetSMode", GET16(Zm1GetSMode), {}, {}, {N, N, N, F, N}},
        {"SetSMode", SET16(Zm1SetSMode, 1), {}, {}, {N, N, N, F, N}},
        {"GetModemId", MODEM(Zm1GetModemId), {}, {}, {N, N, N, N, N}},
        {"SetModemId", MODEM(Zm1SetModemId), {}, {}, {N, N, N, N, N}},
        {"GetModemPassword", MODEM(Zm1GetModemPassword), {}, {}, {N, N, N, N, N}},
        {"SetModemPassword", MODEM(Zm1SetModemPassword), {}, {}, {N, N, N, N, N}},
        {"GetModemDestId", MODEM(Zm1GetModemDestId), {}, {}, {N, N, N, N, N}},
        {"SetModemDestId", MODEM(Zm1SetModemDestId), {}, {}, {N, N, N, N, N}},
        {"GetModemIndex", MODEM(Zm1GetModemIndex), {}, {}, {N, N, N, N, N}},
        {"SetModemIndex", MODEM(Zm1SetModemIndex), {}, {}, {N, N, N, N, N}},
        {"GetModemTelno", MODEM(Zm1GetModemTelno), {}, {}, {N, N, N, N, N}},
        {"SetModemTelno", MODEM(Zm1SetModemTelno), {}, {}, {N, N, N, N, N}},

        // File index and memories.
        {"GetTotalFile", GET16(Zm1GetTotalFile), {{0x51, {0x00, 0x01}}}, {{0, 0, 1, 0}}, kAll},
        {"GetCurrentFile", GET16(Zm1GetCurrentFile), {{0x96, {}}}, {{0, 0, 1, 0}}, kAll},
        {"ForwardFile", GET16(Zm1ForwardFile), {{0x90, {}}}, {{0, 0, 2, 0}}, kAll},
        {"ReverseFile", GET16(Zm1ReverseFile), {{0x91, {}}}, {{0, 0, 1, 0}}, kAll},
        {"SetCurrentFile", SET16(Zm1SetCurrentFile, 0x0103), {{0x92, {0x03, 0x01}}}, {{0, 0}}, kAll},
        {"EraseFile",
         [](Zm1Session s) { uint16_t n = 3; return Zm1EraseFile(s, &n); },
         {{0x97, {}}, {0x93, {3, 0}}}, {{0, 0}, {0, 0, 2, 0}}, kAll},
        {"FormatMemory", [](Zm1Session s) { return Zm1FormatMemory(s); },
         {{0x82, {}}, {0x80, {}}}, {{0, 0}, {0, 0}}, kAll},
        {"GetMemoryCapacity",
         [](Zm1Session s) { uint32_t v; return Zm1GetMemoryCapacity(s, &v); },
         {{0x51, {0x00, 0x05}}}, {{0, 0, 0, 0, 1, 0}}, kAll, {{0x51, {0x00, 0x03}}}},
        {"GetMemoryFree",
         [](Zm1Session s) { uint32_t v; return Zm1GetMemoryFree(s, &v); },
         {{0x51, {0x00, 0x06}}}, {{0, 0, 0, 0, 1, 0}}, kAll, {{0x51, {0x00, 0x04}}}},
        {"GetCurrentMemory", GET16(Zm1GetCurrentMemory), {{0x51, {0x00, 0x00}}}, {{0, 0, 1}}, kAll},
        {"SetCurrentMemory", SET16(Zm1SetCurrentMemory, 1), {{0x50, {0x00, 1}}}, {{0, 0}}, {N, N, N, 0, 0}},
        {"GetMemoryType", GET16(Zm1GetMemoryType), {{0x51, {0x00, 0x02}}}, {{0, 0, 1}}, {N, 0, 0, 0, 0}},
        {"GetMemoryRestNumber", GET16(Zm1GetMemoryRestNumber), {{0x51, {0x20}}}, {{0, 0, 9, 0}}, {N, N, 0, F, 0}},
        {"CopyMemoryFile", [](Zm1Session s) { return Zm1CopyMemoryFile(s, 0x0203, 1); },
         {{0x81, {0x03, 0x02, 1}}}, {{0, 0}}, {N, N, N, 0, 0}},
        {"GetFileSize",
         [](Zm1Session s) { uint32_t v; return Zm1GetFileSize(s, 3, &v); },
         {{0x95, {0x04, 3, 0}}}, {{0, 0, 0, 1, 0, 0}}, kAll, {{0x95, {0x01, 3, 0}}, {0x35, {}}}},
        {"GetFileDate",
         [](Zm1Session s) { Zm1DateTime d{}; return Zm1GetFileDate(s, 3, &d); },
         {{0x95, {0x03, 3, 0}}}, {{0, 0, 0x20, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}}, kAll,
         {{0x95, {0x03, 3, 0}}, {0x35, {}}}},
        {"GetFileName",
         [](Zm1Session s) { char n[14]; return Zm1GetFileName(s, 3, n); },
         {{0x95, {0x00, 3, 0}}}, {Padded({0, 0}, 14, 'A')}, {N, 0, 0, 0, 0}},
        {"GetFileAmount",
         [](Zm1Session s) { uint16_t a, b; return Zm1GetFileAmount(s, 3, &a, &b); },
         {{0x95, {0x05, 3, 0}}}, {{0, 0, 1, 0, 2, 0}}, {N, N, 0, N, 0}},
        {"GetFileAttribute",
         [](Zm1Session s) { uint16_t a; return Zm1GetFileAttribute(s, 3, &a); },
         {{0x51, {0x11, 3, 0}}}, {{0, 0, 1}}, {N, 0, 0, 0, 0}},
        {"SetFileAttribute", [](Zm1Session s) { return Zm1SetFileAttribute(s, 3, 1); },
         {{0x50, {0x11, 3, 0, 1}}}, {{0, 0}}, {N, N, 0, 0, 0}},
        {"GetDigitalPrintNum",
         [](Zm1Session s) { uint16_t c; return Zm1GetDigitalPrintNum(s, 3, &c); },
         {{0x51, {0x19, 0x00, 3, 0}}}, {{0, 0, 2, 0}}, {N, N, N, 0, N}},
        {"SetDigitalPrintNum", [](Zm1Session s) { return Zm1SetDigitalPrintNum(s, 3, 0x0102); },
         {{0x50, {0x19, 0x00, 3, 0, 0x02, 0x01}}}, {{0, 0}}, {N, N, N, 0, N}},
        {"GetMemo0",
         [](Zm1Session s) { uint16_t e; char t[257]; return Zm1GetMemo0(s, 3, &e, t); },
         {{0x95, {0x02, 3, 0}}}, {Padded({0, 0, 'J', 'I', 'S'}, 266, 0)}, kAll},
        {"SetMemo0", [](Zm1Session s) { return Zm1SetMemo0(s, 3, 1, "hi"); },
         {{0x94, Padded({3, 0, 'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'i'}, 266, 0)}}, {{0, 0}}, kAll},
        {"GetMemo",
         [](Zm1Session s) { char t[257]; return Zm1GetMemo(s, 4, t); },
         {{0x95, {0x02, 4, 0}}}, {Padded({0, 0}, 266, 'm')}, kAll},
        {"SetMemo", [](Zm1Session s) { return Zm1SetMemo(s, 4, "memo"); },
         {{0x94, Padded({4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'm', 'e', 'm', 'o'}, 266, 0)}}, {{0, 0}}, kAll},
    };
    // A reference to the static, so callers must not keep copies of rows that outlive the process.
    return rows;
}

// model and variant are passed to CameraSession::Open; column chooses the expected code and, for
// kV0, the lineV0 messages.
struct ModelParam {
    const char* name;
    uint8_t model;
    uint8_t variant;
    Column column;
};

// A value-parameterised fixture, so each ModelParam runs the whole table once.
class Availability : public LeakCheckedTest, public ::testing::WithParamInterface<ModelParam> {};

TEST_P(Availability, EveryOperation) {
    const ModelParam& m = GetParam();
    CameraSession cs;
    // Every row needs an open session, so a failed open ends this model's run at once.
    ASSERT_EQ(Zm1Code(cs.Open(m.model, m.variant, 2)), 0u);
    // These two replies stay in the table for every row. 0x35 answers the second message of the
    // first variant's GetFileSize and GetFileDate, which get no reply from their own row. The 0x55
    // in 0x36's fourth byte reappears in the 0xFF status result.
    cs.camera->Reply({0x35}, {0, 0});
    cs.camera->Reply({0x36}, {0, 0, 0, 0x55});

    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        // The first variant uses lineV0 only where a row gives one; every other case uses line.
        const std::vector<Message>& line = m.column == kV0 && !row.lineV0.empty() ? row.lineV0 : row.line;
        // The count comes from row.line, so a longer lineV0 gets row replies only for its first
        // messages. Entries from earlier rows are never removed, and the longest matching prefix
        // still decides.
        for (size_t i = 0; i < row.line.size(); ++i) cs.camera->Reply(Key(line[i]), row.replies[i]);
        const uint16_t expected = row.codes[m.column];

        // Cleared before each call so Received() holds only this call's messages.
        cs.Clear();
        const uint32_t r = row.call(cs.session);
        // A refused operation must return its exact code and must not reach the camera.
        if (expected != 0) {
            EXPECT_EQ(r, expected);
            EXPECT_TRUE(cs.camera->Received().empty()) << "a refused operation reached the camera";
            continue;
        }
        EXPECT_EQ(Zm1Code(r), 0u) << Zm1ResultText(r);
        // The full messages, command and data, must match in order, not just the command bytes.
        EXPECT_EQ(cs.camera->Received(), line);

        // Each status goes in as the first reply byte of line[0]. The result keeps 0xFE00 with the
        // status in the low 16 bits and the second reply byte in the top byte, so {0x07, 0x02}
        // gives 0x0200FE07. For 0xFF, byte 2 holds 0x55, which can only come from the 0x36 reply
        // set above.
        struct {
            Bytes reply;
            uint32_t result;
        } const statuses[] = {
            {{0x05, 0x00}, 0xFE05u},
            {{0x07, 0x02}, 0x0200FE07u},
            {{0xFF, 0x02}, 0x0255FEFFu},
        };
        for (const auto& st : statuses) {
            cs.camera->Reply(Key(line[0]), st.reply);
            EXPECT_EQ(row.call(cs.session), st.result) << "status " << int(st.reply[0]);
        }
        // Puts the success reply back, so a later row sending the same message (GetFileDate's two
        // lines share their first message) is not answered with the last status.
        cs.camera->Reply(Key(line[0]), row.replies[0]);

        // A null session must fail with kZm1BadSession before anything goes on the line.
        cs.Clear();
        const uint32_t unknown = row.call(nullptr);
        EXPECT_EQ(unknown, kZm1BadSession);
        EXPECT_TRUE(cs.camera->Received().empty());
    }
}

// The name lambda turns each ModelParam::name into the test-name suffix, for example
// Models/Availability.EveryOperation/Zm50.
INSTANTIATE_TEST_SUITE_P(Models, Availability,
                         ::testing::Values(ModelParam{"Zm1FirstVariant", 3, 0, kV0},
                                           ModelParam{"Zm1", 3, 1, kZm1}, ModelParam{"Zm2", 4, 1, kZm2},
                                           ModelParam{"Zm50", 5, 1, kZm50}, ModelParam{"Zm70", 7, 1, kZm70}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Modems answer at once, whatever they are given.
TEST(ModemOperations, RefuseWithoutLookingAtTheirArguments) {
    // The address of a plain int, cast to a session handle: the modem calls must give
    // kZm1NotAvailable with it as well as with null.
    int junk = 0;
    for (const Row& row : Rows()) {
        // The 8 is the length of "GetModem" and "SetModem"; only rows whose names start with one
        // of them are checked.
        if (std::strncmp(row.name, "GetModem", 8) != 0 && std::strncmp(row.name, "SetModem", 8) != 0) continue;
        EXPECT_EQ(row.call(nullptr), kZm1NotAvailable) << row.name;
        EXPECT_EQ(row.call(reinterpret_cast<Zm1Session>(&junk)), kZm1NotAvailable) << row.name;
    }
}

}  // namespace
