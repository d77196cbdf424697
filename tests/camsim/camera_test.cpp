// The simulated camera answering the PC's link library on an in-memory
// line: identification, settings items, the file index, transfers both
// ways, play and record, the external drive, and the injected faults.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "camera_fixture.h"

namespace zq::camsim::testing {
namespace {

// Encodes little-endian with the low byte first; for example, 2048 becomes {0x00, 0x08, 0x00,
// 0x00}.
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
// Inverse of Le32 for the four bytes starting at `at`. There is no bounds check, so the caller
// must hold at least at+4 bytes. The top byte is widened to uint32_t before the shift by 24, so a
// byte of 0x80 or more does not shift into the sign bit of an int.
uint32_t Le32At(const Bytes& d, size_t at) { return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24; }
// Copies the characters as bytes, with no terminating zero.
Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One camera setup and the four bytes that Open must return for it; noAck switches the camera's
// acknowledgements off.
struct IdentifyCase {
    Model model;
    int variant;
    bool noAck;
    Bytes identity;
};

class IdentifyTest : public ::testing::TestWithParam<IdentifyCase> {};

TEST_P(IdentifyTest, ReportsTheModelsIdentityBytes) {
    const auto& c = GetParam();
    CameraOptions o = Options(c.model, c.variant);
    o.noAck = c.noAck;
    CameraOnLine line(o);
    // Open performs the identification and hands back the identity bytes the camera sent.
    EXPECT_EQ(line.Open(), c.identity);
    // The camera takes the new speed once the PC has acknowledged the reply.
    EXPECT_EQ(line.Exchange(0x96, {}, 4).result, 0);
    // The baud counter only changes after the acknowledged exchange above, which is why that
    // exchange comes before this check.
    EXPECT_EQ(line.camera().counters().baud.load(), 57600u);
}

// The two ZM-1 variants differ only in the second identity byte. Only the ZM-70 case runs without
// acknowledgements, and its last byte is 1.
INSTANTIATE_TEST_SUITE_P(Models, IdentifyTest,
                         ::testing::Values(IdentifyCase{Model::ZM1, 0, false, {3, 0, 0, 0}},
                                           IdentifyCase{Model::ZM1, -1, false, {3, 1, 0, 0}},
                                           IdentifyCase{Model::ZM2, 2, false, {4, 2, 0, 0}},
                                           IdentifyCase{Model::ZM50, -1, false, {5, 0, 0, 0}},
                                           IdentifyCase{Model::ZM70, -1, true, {7, 0, 0, 1}}));

// One exchange and the reply it must bring; an empty `reply` with a nonzero
// `link` expects that link result instead.
struct Step {
    // Command byte sent by the PC.
    uint8_t command;
    Bytes data;
    // Expected reply data, including the leading two-byte status.
    Bytes reply;
    // Size of the reply buffer handed to Exchange. The largest reply in the cases below is a memo
    // read of 2 + 8 + 256 = 266 bytes, so 300 fits it.
    uint16_t capacity = 300;
};

// Names a scripted session: `what` labels failures, `adjust` optionally changes the options before
// the camera is built, and `steps` run in order on one line, so each step sees the state left by
// the earlier ones.
struct SequenceCase {
    const char* what;
    Model model;
    int variant;
    std::function<void(CameraOptions&)> adjust;
    std::vector<Step> steps;
};

class SequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceTest, AnswersEachCommandAsExpected) {
    const auto& c = GetParam();
    CameraOptions o = Options(c.model, c.variant);
    // Most cases pass nullptr, so the hook is checked before it is called.
    if (c.adjust) c.adjust(o);
    CameraOnLine line(o);
    line.Open();
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        const Reply r = line.Exchange(s.command, s.data, s.capacity);
        // A link failure stops the case, because every later step depends on the state this one
        // should have left.
        ASSERT_EQ(r.result, 0) << c.what << ", step " << i;
        EXPECT_EQ(r.command, s.command) << c.what << ", step " << i;
        // A status of {0, 0} means success, and any payload follows it; a nonzero first byte is a
        // refusal with no payload.
        EXPECT_EQ(r.data, s.reply) << c.what << ", step " << i;
    }
}

// Eight-byte kind tag: the text "ASCII" padded with zeros.
const Bytes kMemoTag{'A', 'S', 'C', 'I', 'I', 0, 0, 0};
// Builds a memo write: the memo number as 16-bit little-endian, the tag, then the text forced to
// exactly 256 bytes. resize pads shorter text with zeros and cuts longer text. With n = 3 the data
// starts {3, 0, 'A', ...} and is 266 bytes long.
Bytes MemoWrite(uint16_t n, const std::string& text) {
    Bytes d{uint8_t(n), uint8_t(n >> 8)};
    d = Cat(d, kMemoTag);
    Bytes t = Str(text);
    t.resize(256, 0);
    return Cat(d, t);
}
// Expected memo read reply: the two-byte zero status takes the place of the number, followed by
// the same tag and the text padded to 256 bytes.
Bytes MemoRead(const std::string& text) {
    Bytes r = Cat({0, 0}, kMemoTag);
    Bytes t = Str(text);
    t.resize(256, 0);
    return Cat(r, t);
}

// Steps within each case share one camera. For example, in the file-index walk, 0x92 {5, 0} makes
// 0x96 report 5, while 0x92 {7, 0} on a six-file index is refused with 0x07. In the erase case,
// 0x93 is refused with 0x04 until 0x97 has run. Case names are built from the index because gtest
// parameter names may hold only letters, digits and underscores, which the `what` texts do not.
INSTANTIATE_TEST_SUITE_P(
    Commands, SequenceTest,
    ::testing::Values(
        SequenceCase{"plain items of the ZM-70",
                     Model::ZM70, -1, nullptr,
                     {{0x51, {0x1C}, {0, 0, 0}},
                      {0x50, {0x1C, 6}, {0, 0}},
                      {0x51, {0x1C}, {0, 0, 6}},
                      {0x50, {0x1C, 4}, {0x03, 0}},
                      {0x50, {0x05, 9}, {0x03, 0}},
                      {0x50, {0x18, 3}, {0, 0}},
                      {0x51, {0x18}, {0, 0, 3}},
                      {0x50, {0x1E, 3, 1, 2}, {0, 0}},
                      {0x51, {0x1E}, {0, 0, 3, 1, 2}},
                      {0x51, {0x02}, {0x02, 0}}}},
        SequenceCase{"items the other models do not know",
                     Model::ZM2, -1, nullptr,
                     {{0x51, {0x03}, {0x02, 0}}, {0x50, {0x02, 0}, {0, 0}}, {0x51, {0x02}, {0, 0, 0}},
                      {0x51, {0x17}, {0, 0, 1}}, {0x51, {0x19, 0, 1, 0}, {0x02, 0}}, {0x51, {0x77}, {0x02, 0}}}},
        SequenceCase{"first ZM-1 variant counts in kilobytes and lacks newer items",
                     Model::ZM1, 0, nullptr,
                     {{0x51, {0x00, 0x03}, Cat({0, 0}, Le32(2048))},
                      {0x51, {0x00, 0x05}, {0x02, 0}},
                      {0x51, {0x14}, {0x02, 0}},
                      {0x51, {0x00, 0x02}, {0x02, 0}},
                      {0x95, {0x00, 1, 0}, {0x02, 0}},
                      {0x35, {}, {0, 0}}}},
        SequenceCase{"later ZM-1 counts in bytes",
                     Model::ZM1, 1, nullptr,
                     {{0x51, {0x00, 0x05}, Cat({0, 0}, Le32(2048 * 1024))},
                      {0x51, {0x00, 0x03}, {0x02, 0}},
                      {0x51, {0x14}, {0, 0, 1}},
                      {0x35, {}, {0x01, 0}}}},
        SequenceCase{"owner text and operating state",
                     Model::ZM50, -1, nullptr,
                     {{0x50, Cat({0x0F}, Str("Holiday 2001        ")), {0, 0}},
                      {0x51, {0x0F}, Cat({0, 0}, Str("Holiday 2001        "))},
                      {0x51, {0x12}, {0, 0, 0}},
                      {0x50, {0x12, 1}, {0, 0}},
                      {0x51, {0x12}, {0, 0, 1}},
                      {0x50, {0x12, 2}, {0x03, 0}}}},
        SequenceCase{"a ZM-1 enters PC state only at 9600 baud or slower",
                     Model::ZM1, 1, nullptr,
                     {{0x50, {0x12, 1}, {0x05, 0}},
                      {0x32, {2}, {0, 0}},
                      {0x50, {0x12, 1}, {0, 0}}}},
        SequenceCase{"memory selection and the card",
                     Model::ZM50, -1, [](CameraOptions& o) { o.card = false; },
                     {{0x51, {0x00, 0x00}, {0, 0, 0}},
                      {0x50, {0x00, 1}, {0xFF, 0}},
                      {0x36, {}, {0, 0, 0, 0x21}},
                      {0x50, {0x00, 2}, {0x03, 0}},
                      {0x81, {1, 0, 0}, {0xFF, 0}}}},
        SequenceCase{"walking the file index of a ZM-2",
                     Model::ZM2, -1, nullptr,
                     {{0x51, {0x00, 0x01}, {0, 0, 6, 0}},
                      {0x96, {}, {0, 0, 1, 0}},
                      {0x91, {}, {0, 0, 6, 0}},
                      {0x90, {}, {0, 0, 1, 0}},
                      {0x90, {}, {0, 0, 2, 0}},
                      {0x92, {5, 0}, {0, 0}},
                      {0x96, {}, {0, 0, 5, 0}},
                      {0x92, {7, 0}, {0x07, 0}},
                      {0x95, {0x04, 9, 0}, {0x07, 0}}}},
        SequenceCase{"erasing needs its preparation and spares protected files",
                     Model::ZM2, -1, nullptr,
                     {{0x93, {2, 0}, {0x04, 0}},
                      {0x50, {0x11, 2, 0, 1}, {0, 0}},
                      {0x51, {0x11, 2, 0}, {0, 0, 1}},
                      {0x97, {}, {0, 0}},
                      {0x93, {2, 0}, {0x0F, 0}},
                      {0x97, {}, {0, 0}},
                      {0x93, {6, 0}, {0, 0, 5, 0}},
                      {0x51, {0x00, 0x01}, {0, 0, 5, 0}}}},
        SequenceCase{"memos travel as three frames each way",
                     Model::ZM2, -1, nullptr,
                     {{0x94, MemoWrite(3, std::string(200, 'm') + " end"), {0, 0}},
                      {0x95, {0x02, 3, 0}, MemoRead(std::string(200, 'm') + " end")},
                      {0x95, {0x02, 4, 0}, Cat({0, 0}, Bytes(264, 0))}}},
        SequenceCase{"format in two steps",
                     Model::ZM70, -1, nullptr,
                     {{0x80, {}, {0x04, 0}},
                      {0x82, {}, {0, 0}},
                      {0x80, {}, {0, 0}},
                      {0x51, {0x00, 0x01}, {0, 0, 0, 0}},
                      {0x90, {}, {0x07, 0}},
                      {0x96, {}, {0, 0, 0, 0}}}},
        SequenceCase{"print counts on the ZM-50",
                     Model::ZM50, -1, nullptr,
                     {{0x50, {0x19, 0, 2, 0, 0x34, 0x12}, {0, 0}}, {0x51, {0x19, 0, 2, 0}, {0, 0, 0x34, 0x12}}}},
        SequenceCase{"a chosen status for a chosen command, twice",
                     Model::ZM2, -1,
                     [](CameraOptions& o) { o.faults.commands.push_back({0x96, 0xFF, 0x42, 2}); },
                     {{0x96, {}, {0xFF, 0}},
                      {0x36, {}, {0, 0, 0, 0x42}},
                      {0x96, {}, {0xFF, 0}},
                      {0x96, {}, {0, 0, 1, 0}}}},
        SequenceCase{"copying between the memories",
                     Model::ZM70, -1, [](CameraOptions& o) { o.maxFiles = 4; },
                     {{0x81, {1, 0, 0}, {0, 0}},
                      {0x50, {0x00, 1}, {0, 0}},
                      {0x51, {0x00, 0x01}, {0, 0, 4, 0}},
                      {0x81, {1, 0, 0}, {0x14, 0}},
                      {0x81, {9, 0, 1}, {0x07, 0}}}}),
    [](const ::testing::TestParamInfo<SequenceCase>& param) { return "case" + std::to_string(param.index); });

// Per-model expectations for file 1: the selector byte that asks for the size, the century byte in
// the date, and whether names can be read.
struct InfoCase {
    Model model;
    int variant;
    uint8_t sizeCode;   // 0x01: kilobytes (first ZM-1), 0x04: bytes
    uint8_t century;    // the ZM-1 sends none
    bool names;
};

class FileInfoTest : public ::testing::TestWithParam<InfoCase> {};

TEST_P(FileInfoTest, NameSizeAndDateMatchTheStoredFile) {
    const auto& c = GetParam();
    CameraOnLine line(Options(c.model, c.variant));
    line.Open();
    // Reads the stored index directly from the camera object, bypassing the line, to get the true
    // size.
    const auto files = line.camera().Files(0);
    ASSERT_FALSE(files.empty());
    // The kilobyte form rounds up; a 1500-byte file reports (1500 + 1023) / 1024 = 2.
    const uint32_t size = c.sizeCode == 0x01 ? (files[0].size + 1023) / 1024 : files[0].size;
    // The request carries the selector, then file number 1 as 16-bit little-endian.
    EXPECT_EQ(line.Exchange(0x95, {c.sizeCode, 1, 0}, 6).data, Cat({0, 0}, Le32(size)));
    // The first sample picture dates from 1999-12-31 23:59:58.
    EXPECT_EQ(line.Exchange(0x95, {0x03, 1, 0}, 9).data,
              (Bytes{0, 0, c.century, 0x99, 0x12, 0x31, 0x23, 0x59, 0x58}));
    const Reply name = line.Exchange(0x95, {0x00, 1, 0}, 14);
    // Models without names refuse the request with status 0x02 instead.
    const Bytes expected = c.names ? Cat({0, 0}, Str("ZQX00001.JPG")) : Bytes{0x02, 0};
    EXPECT_EQ(name.data, expected);
}

INSTANTIATE_TEST_SUITE_P(Models, FileInfoTest,
                         ::testing::Values(InfoCase{Model::ZM1, 0, 0x01, 0x00, false},
                                           InfoCase{Model::ZM1, 1, 0x04, 0x00, true},
                                           InfoCase{Model::ZM50, -1, 0x04, 0x19, true},
                                           InfoCase{Model::ZM70, -1, 0x04, 0x19, true}));

// Open(7) leaves the ZM-70 at 115200 baud. Codes 0, 1, 6 and 8 are each refused with 0x03, and
// none of them changes the speed.
TEST(SequenceTest, SpeedsTheZm70RefusesAndTheEndOfSession) {
    CameraOnLine line(Options(Model::ZM70));
    line.Open(7);
    for (uint8_t code : {0, 1, 6, 8}) EXPECT_EQ(line.Exchange(0x32, {code}, 2).data, (Bytes{0x03, 0})) << int(code);
    // As at identification, the counter only moves after a further acknowledged exchange.
    EXPECT_EQ(line.Exchange(0x96, {}, 4).result, 0);
    EXPECT_EQ(line.camera().counters().baud.load(), 115200u);
    // After 0x37 the next exchange finds the camera at 2400 baud.
    EXPECT_EQ(line.Exchange(0x37, {}, 2).data, (Bytes{0, 0}));
    EXPECT_EQ(line.Exchange(0x96, {}, 4).result, 0);
    EXPECT_EQ(line.camera().counters().baud.load(), 2400u);
}

TEST(ThumbnailTest, EachFamilyHasItsOwnFormat) {
    struct {
        Model model;
        Bytes prefix;
        // Thumbnail length required for the model; 0 skips the length check.
        size_t size;  // 0: any
    } cases[] = {{Model::ZM2, {'Z', 'Q', 'T', '4'}, 9616}, {Model::ZM50, {0xFF, 0xD8}, 0}, {Model::ZM70, {0xFF, 0xD8}, 0}};
    for (const auto& c : cases) {
        std::string error;
        // Builds the camera without any line, since only its stored data is read here.
        auto camera = Camera::Create(Options(c.model), &error);
        ASSERT_TRUE(camera) << error;
        const Bytes t = camera->ThumbnailData(0, 1);
        ASSERT_GE(t.size(), c.prefix.size()) << ModelName(c.model);
        EXPECT_EQ(Bytes(t.begin(), t.begin() + c.prefix.size()), c.prefix) << ModelName(c.model);
        if (c.size) {
            EXPECT_EQ(t.size(), c.size) << ModelName(c.model);
        }
    }
    std::string error;
    // The ZM-1 has no thumbnails, so its data is empty.
    EXPECT_TRUE(Camera::Create(Options(Model::ZM1), &error)->ThumbnailData(0, 1).empty());
}

TEST(SequenceTest, TheClockKeepsTheTimeItWasSet) {
    CameraOnLine line(Options(Model::ZM70));
    line.Open();
    // 29 February 2004, 12:34:56.
    EXPECT_EQ(line.Exchange(0x50, {0x0A, 0x20, 0x04, 0x02, 0x29, 0x12, 0x34, 0x56}, 2).data, (Bytes{0, 0}));
    const Reply r = line.Exchange(0x51, {0x0A}, 9);
    ASSERT_EQ(r.data.size(), 9u);
    EXPECT_EQ(Bytes(r.data.begin(), r.data.begin() + 8), (Bytes{0, 0, 0x20, 0x04, 0x02, 0x29, 0x12, 0x34}));
    // Up to two seconds may pass between setting and reading. Comparing packed-decimal bytes as
    // plain numbers works here because 0x56 to 0x58 involves no carry between the digits.
    EXPECT_GE(r.data[8], 0x56);
    EXPECT_LE(r.data[8], 0x58);
    // There is no 29 February 2001.
    EXPECT_EQ(line.Exchange(0x50, {0x0A, 0x20, 0x01, 0x02, 0x29, 0x12, 0x34, 0x56}, 2).data, (Bytes{0x03, 0}));
}

// ZM-1 variant 0 at the speed chosen by Open(2): a file sent by the PC is stored with no date, and
// 0x35 reports this once.
TEST(SequenceTest, AnUndatedFileOnTheFirstZm1IsReportedByTheEpilogue) {
    CameraOnLine line(Options(Model::ZM1, 0));
    line.Open(2);
    // The announcement is the 12-character name followed by the size; the reply carries the number
    // the file will get, here 5 after the four stored files.
    ASSERT_EQ(line.Exchange(0xA1, Cat(Str("ZQX00000.JPG"), Le32(1024)), 4).data, (Bytes{0, 0, 5, 0}));
    ASSERT_EQ(line.SendData(Bytes(1024, 0x5A)), 0);
    // The undated file's date comes back as nine zero bytes.
    EXPECT_EQ(line.Exchange(0x95, {0x03, 5, 0}, 9).data, Bytes(9, 0));
    // The first 0x35 after the undated file reports 0x10.
    EXPECT_EQ(line.Exchange(0x35, {}, 2).data, (Bytes{0x10, 0}));
    EXPECT_EQ(line.Exchange(0x95, {0x03, 1, 0}, 9).data[0], 0);
    // The next 0x35, after reading file 1's date, answers zero.
    EXPECT_EQ(line.Exchange(0x35, {}, 2).data, (Bytes{0, 0}));
}

struct TransferCase {
    Model model;
    bool noAck;
    // Selects file or thumbnail transfer; number is the 1-based file number.
    uint8_t command;  // 0xA0 file or 0xA4 thumbnail
    uint16_t number;
};

class ReceiveTest : public ::testing::TestWithParam<TransferCase> {};

TEST_P(ReceiveTest, DeliversTheFileExactly) {
    const auto& c = GetParam();
    CameraOptions o = Options(c.model);
    o.noAck = c.noAck;
    CameraOnLine line(o);
    line.Open(7);
    // Takes the expected bytes from the camera object directly, so that the line transfer can be
    // compared against them.
    const Bytes expected = c.command == 0xA4 ? line.camera().ThumbnailData(0, c.number)
                                             : line.camera().FileData(0, c.number);
    ASSERT_FALSE(expected.empty());
    // The 18-byte reply holds a two-byte status, a 12-character name and a 32-bit little-endian
    // size; the transfer itself is fetched afterwards with ReceiveData.
    const Reply r = line.Exchange(c.command, {uint8_t(c.number), 0}, 18);
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.data.size(), 18u);
    EXPECT_EQ(r.data[0], 0);
    const std::string name(r.data.begin() + 2, r.data.begin() + 14);
    // Only the first eight characters are checked, so the extension can differ between file and
    // thumbnail. The single-digit build of the number holds only for files 1 to 9, and all cases
    // use 1 to 7.
    EXPECT_EQ(name.substr(0, 8), "ZQX0000" + std::to_string(c.number));
    const uint32_t size = Le32At(r.data, 14);
    EXPECT_EQ(size, expected.size());
    CallbackLog log;
    const LinkCallback cb = log.Record();
    Bytes got;
    EXPECT_EQ(line.ReceiveData(size, &got, &cb), 0);
    EXPECT_EQ(got, expected);
    // Expects at least a begin call, a progress call and an end call: the final call has code 2,
    // and the progress report before it reaches 100.
    ASSERT_GE(log.calls.size(), 3u);
    EXPECT_EQ(log.calls.back().code, 2);
    EXPECT_EQ(log.calls[log.calls.size() - 2].value, 100u);
    // The camera is back at its command loop; sending a file does not move
    // the current file.
    EXPECT_EQ(line.Exchange(0x96, {}, 4).data, (Bytes{0, 0, 1, 0}));
}

// Files and thumbnails with and without acknowledgements; the ZM-1 appears only with a file
// transfer, since it has no thumbnails.
INSTANTIATE_TEST_SUITE_P(Files, ReceiveTest,
                         ::testing::Values(TransferCase{Model::ZM1, false, 0xA0, 2},
                                           TransferCase{Model::ZM2, false, 0xA0, 4},
                                           TransferCase{Model::ZM2, true, 0xA0, 5},
                                           TransferCase{Model::ZM2, false, 0xA4, 1},
                                           TransferCase{Model::ZM50, false, 0xA4, 2},
                                           TransferCase{Model::ZM70, false, 0xA0, 7},
                                           TransferCase{Model::ZM70, true, 0xA0, 1},
                                           TransferCase{Model::ZM70, true, 0xA4, 6}));

TEST(ReceiveTest, NoThumbnailFromAZm1OrOfASound) {
    CameraOnLine zm1(Options(Model::ZM1));
    zm1.Open();
    // The ZM-1 refuses any thumbnail request with status 0x01.
    EXPECT_EQ(zm1.Exchange(0xA4, {1, 0}, 18).data, (Bytes{0x01, 0}));
    CameraOnLine zm2(Options(Model::ZM2));
    zm2.Open();
    EXPECT_EQ(zm2.Exchange(0xA4, {4, 0}, 18).data, (Bytes{0x07, 0}));  // file 4 is the sound
}

TEST(ReceiveTest, ACancelledTransferLeavesTheCameraReady) {
    CameraOnLine line(Options(Model::ZM2));
    line.Open();
    const Reply r = line.Exchange(0xA0, {1, 0}, 18);
    ASSERT_EQ(r.result, 0);
    CallbackLog log;
    log.cancelAt = 2;  // the second progress call
    const LinkCallback cb = log.Record();
    Bytes got;
    // A callback that stops the transfer makes ReceiveData return 0xFF61.
    EXPECT_EQ(line.ReceiveData(Le32At(r.data, 14), &got, &cb), 0xFF61);
    // The camera still answers normally afterwards, and its six files are untouched.
    EXPECT_EQ(line.Exchange(0x51, {0x00, 0x01}, 4).data, (Bytes{0, 0, 6, 0}));
}

struct SendCase {
    Model model;
    bool noAck;
    const char* name;
    // Size in bytes of the data sent after the announcement.
    uint32_t size;
};

class SendTest : public ::testing::TestWithParam<SendCase> {};

TEST_P(SendTest, StoresTheFileUnderTheNextNumber) {
    const auto& c = GetParam();
    CameraOptions o = Options(c.model);
    o.noAck = c.noAck;
    CameraOnLine line(o);
    line.Open(7);
    const size_t before = line.camera().Files(0).size();
    // The ZM-70 is announced with 0xA5 and sends a closing reply after the data; the other models
    // use 0xA1 and send none.
    const uint8_t cmd = c.model == Model::ZM70 ? 0xA5 : 0xA1;
    Bytes data(c.size);
    // i * 31 repeats every 256 bytes, so the added i >> 8 shifts each 256-byte block, making a
    // block stored at the wrong place visible in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + (i >> 8));
    const Reply r = line.Exchange(cmd, Cat(Str(c.name), Le32(c.size)), 4);
    ASSERT_EQ(r.result, 0);
    // The announcement reply names the number the file will get: one past the current count.
    EXPECT_EQ(r.data, (Bytes{0, 0, uint8_t(before + 1), 0}));
    EXPECT_EQ(line.SendData(data), 0);
    if (cmd == 0xA5) {
        const Reply closing = line.ReceiveReply(0xA5, 4);
        EXPECT_EQ(closing.result, 0);
        EXPECT_EQ(closing.data, (Bytes{0, 0, uint8_t(before + 1), 0}));
    }
    // The file count also rises by one over the line.
    EXPECT_EQ(line.Exchange(0x51, {0x00, 0x01}, 4).data, (Bytes{0, 0, uint8_t(before + 1), 0}));
    const auto files = line.camera().Files(0);
    ASSERT_EQ(files.size(), before + 1);
    // Only the part after the first nine characters, the extension, has to match; the base name is
    // left to the camera.
    EXPECT_EQ(files.back().name.substr(9), std::string(c.name).substr(9));
    // File numbers are 1-based, so the new file is number before + 1.
    EXPECT_EQ(line.camera().FileData(0, int(before + 1)), data);
}

// Covers every model, several file kinds, and a 300 KB ZM-70 send without acknowledgements.
INSTANTIATE_TEST_SUITE_P(Files, SendTest,
                         ::testing::Values(SendCase{Model::ZM1, false, "ZQX00000.JPG", 3072},
                                           SendCase{Model::ZM1, false, "ZQX00000.TIF", 2048},
                                           SendCase{Model::ZM2, true, "ZQX00000.WAV", 4096},
                                           SendCase{Model::ZM50, false, "ZQX00000.TIF", 1024},
                                           SendCase{Model::ZM70, false, "ZQX00000.AVI", 40960},
                                           SendCase{Model::ZM70, true, "ZQX00000.KJA", 300 * 1024}));

struct DamagedSendCase {
    const char* what;
    Model model;
    bool noAck;
    // Numbers of the camera's acknowledgements that are dropped before they reach the PC.
    std::vector<uint64_t> dropAcks;  // the camera's acknowledgements that get lost
    uint64_t flipAt;                 // byte of the PC's data stream that is damaged (UINT64_MAX: none)
    // Whether the file must end up stored, byte for byte, exactly once.
    bool stored;
};

class DamagedSendTest : public ::testing::TestWithParam<DamagedSendCase> {};

TEST_P(DamagedSendTest, StoresTheFileOnceOrReportsTheFailure) {
    const auto& c = GetParam();
    CameraOptions o = Options(c.model);
    o.noAck = c.noAck;
    o.faults.dropAcks.insert(c.dropAcks.begin(), c.dropAcks.end());
    CameraOnLine line(o);
    line.Open(7);
    const size_t before = line.camera().Files(0).size();
    const uint8_t cmd = c.model == Model::ZM70 ? 0xA5 : 0xA1;
    Bytes data(4096);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 3);
    ASSERT_EQ(line.Exchange(cmd, Cat(Str("ZQX00000.JPG"), Le32(uint32_t(data.size()))), 4).result, 0);
    // Statistics are reset and faults are set only after the announcement has been answered, so
    // the announcement itself is never damaged.
    platform::ResetLineStats(line.pcEnd());
    platform::LineFaults faults;
    if (c.flipAt != UINT64_MAX) faults.flipAt = {c.flipAt};
    // The mask applied to the damaged byte at flipAt.
    faults.flipMask = 0x40;
    platform::SetLineFaults(line.pcEnd(), faults);
    EXPECT_EQ(line.SendData(data), 0) << c.what;
    // Faults are cleared again so that the closing reply and the checks below travel undisturbed.
    platform::SetLineFaults(line.pcEnd(), platform::LineFaults{});
    if (cmd == 0xA5) {
        const Reply closing = line.ReceiveReply(0xA5, 4);
        ASSERT_EQ(closing.result, 0) << c.what;
        // When the file is not stored, the closing reply's status is 0xFF.
        EXPECT_EQ(closing.data[0], c.stored ? 0x00 : 0xFF) << c.what;
    }
    if (!c.stored) {
        // After a failed send, 0x36 gives 0x23 as its last byte, the same way it returns 0x21
        // after the refused memory selection and the injected 0x42 in the scripted cases.
        EXPECT_EQ(line.Exchange(0x36, {}, 4).data, (Bytes{0, 0, 0, 0x23})) << c.what;
    }
    const auto files = line.camera().Files(0);
    // A frame sent again must not add a second copy, so the count rises by at most one.
    ASSERT_EQ(files.size(), before + (c.stored ? 1 : 0)) << c.what;
    if (c.stored) {
        EXPECT_EQ(line.camera().FileData(0, int(files.size())), data) << c.what;
    }
}

// Acknowledged transfers recover from a damaged frame or a lost acknowledgement; only the ZM-70
// case without acknowledgements loses the file.
INSTANTIATE_TEST_SUITE_P(
    Faults, DamagedSendTest,
    ::testing::Values(DamagedSendCase{"a damaged data frame is refused and sent again", Model::ZM2, false, {}, 40, true},
                      DamagedSendCase{"a lost acknowledgement brings the frame again, stored once", Model::ZM2, false,
                                      {4}, UINT64_MAX, true},
                      DamagedSendCase{"the ZM-70 acknowledges its frames too", Model::ZM70, false, {}, 1500, true},
                      DamagedSendCase{"without acknowledgements a damaged frame fails the file", Model::ZM70, true,
                                      {}, 1500, false}));

struct RefusalCase {
    const char* what;
    std::function<void(CameraOptions&)> adjust;
    uint8_t setMemory;  // 0xFF: leave the memory as it is
    Bytes announcement;
    Bytes reply;
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// The camera must refuse the announcement outright and then still answer the next command, rather
// than waiting for data.
TEST_P(RefusalTest, RefusesBeforeAnyData) {
    const auto& c = GetParam();
    CameraOptions o = Options(Model::ZM50);
    // Every case supplies an adjust function, even when it is empty, because it is called without
    // a check.
    c.adjust(o);
    CameraOnLine line(o);
    line.Open();
    if (c.setMemory != 0xFF) {
        ASSERT_EQ(line.Exchange(0x50, {0x00, c.setMemory}, 2).data, (Bytes{0, 0}));
    }
    EXPECT_EQ(line.Exchange(0xA1, c.announcement, 4).data, c.reply) << c.what;
    EXPECT_EQ(line.Exchange(0x96, {}, 4).result, 0) << c.what;
}

// Only the write-protected case selects memory 1, the card, before announcing. The kind cases show
// that .BMP is never accepted and .WAV is refused by the ZM-50.
INSTANTIATE_TEST_SUITE_P(
    Statuses, RefusalTest,
    ::testing::Values(
        RefusalCase{"memory full", [](CameraOptions& o) { o.memoryKb = 300; }, 0xFF,
                    Cat(Str("ZQX00000.JPG"), Le32(200 * 1024)), {0x09, 0}},
        RefusalCase{"too many files", [](CameraOptions& o) { o.maxFiles = 4; }, 0xFF,
                    Cat(Str("ZQX00000.JPG"), Le32(1024)), {0x14, 0}},
        RefusalCase{"write-protected card", [](CameraOptions& o) { o.cardWriteProtected = true; }, 1,
                    Cat(Str("ZQX00000.JPG"), Le32(1024)), {0x0F, 0}},
        RefusalCase{"unknown kind", [](CameraOptions&) {}, 0xFF, Cat(Str("ZQX00000.BMP"), Le32(1024)), {0xFF, 0}},
        RefusalCase{"a sound on a camera without sound", [](CameraOptions&) {}, 0xFF,
                    Cat(Str("ZQX00000.WAV"), Le32(1024)), {0xFF, 0}}));

TEST(SendTest, ACancelledSendGetsTheZm70sClosingReply) {
    CameraOnLine line(Options(Model::ZM70));
    line.Open(7);
    // Announces 8192 bytes, which the send then stops at the first progress call.
    ASSERT_EQ(line.Exchange(0xA5, Cat(Str("ZQX00000.JPG"), Le32(8192)), 4).result, 0);
    CallbackLog log;
    log.cancelAt = 1;  // the first progress call
    const LinkCallback cb = log.Record();
    // Stopping from the callback makes SendData return 0xFF61.
    EXPECT_EQ(line.SendData(Bytes(8192, 1), &cb), 0xFF61);
    // The ZM-70 still sends its closing reply, with status zero and file number 0, and keeps its
    // seven files.
    const Reply closing = line.ReceiveReply(0xA5, 4);
    EXPECT_EQ(closing.result, 0);
    EXPECT_EQ(closing.data, (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(line.camera().Files(0).size(), 7u);
}

struct PlayCase {
    const char* what;
    // Whether a nonzero callback answer is allowed to stop the play.
    bool cancellable;
    bool percent;
    int cancelAt;
    // Value expected in the first callback call, which has code 1; it differs between the option
    // combinations.
    uint32_t beginValue;
};

class PlayTest : public ::testing::TestWithParam<PlayCase> {};

TEST_P(PlayTest, Zm2ReportsProgressFrames) {
    const auto& c = GetParam();
    CameraOptions o = Options(Model::ZM2);
    o.playCancellable = c.cancellable;
    o.playPercent = c.percent;
    CameraOnLine line(o);
    line.Open();
    CallbackLog log;
    log.cancelAt = c.cancelAt;
    const LinkCallback cb = log.Record();
    // Plays file 4. The callback passed to Exchange receives the camera's progress frames before
    // the final reply arrives.
    const Reply r = line.Exchange(0x70, {4, 0}, 4, &cb);
    ASSERT_EQ(r.result, 0) << c.what;
    EXPECT_EQ(r.data, (Bytes{0, 0, 4, 0})) << c.what;
    ASSERT_GE(log.calls.size(), 2u) << c.what;
    EXPECT_EQ(log.calls.front().code, 1);
    EXPECT_EQ(log.calls.front().value, c.beginValue) << c.what;
    EXPECT_EQ(log.calls.back().code, 2);
    const size_t progress = log.calls.size() - 2;
    // A stop only takes effect when the play is cancellable. Otherwise all ten progress reports
    // arrive even if the callback asks for a stop.
    if (c.cancelAt > 0 && c.cancellable) {
        EXPECT_EQ(progress, size_t(c.cancelAt)) << c.what;  // nothing after the cancelling call
    } else {
        EXPECT_EQ(progress, 10u) << c.what;
        // The last report is 100 with percentages, and 0xFF without them.
        EXPECT_EQ(log.calls[log.calls.size() - 2].value, c.percent ? 100u : 0xFFu) << c.what;
    }
    // File 4 stays the current file after the play.
    EXPECT_EQ(line.Exchange(0x96, {}, 4).data, (Bytes{0, 0, 4, 0}));
}

INSTANTIATE_TEST_SUITE_P(Variants, PlayTest,
                         ::testing::Values(PlayCase{"cancellable with percentages", true, true, -1, 0},
                                           PlayCase{"stopped at the third report", true, true, 3, 0},
                                           PlayCase{"not cancellable", false, true, 3, 0x80000000u},
                                           PlayCase{"no percentage", false, false, -1, 0xC0000000u}));

TEST(PlayTest, Zm70WorksSilentlyAndThenReplies) {
    CameraOptions o = Options(Model::ZM70);
    o.playMs = 400;  // the link's one-second steps run twenty times faster here
    CameraOnLine line(o);
    line.Open(7);
    // Raised so the link keeps waiting while the camera sends nothing during the play.
    line.config().retries = 32767;
    CallbackLog log;
    const LinkCallback cb = log.Record();
    const Reply r = line.Exchange(0x70, {2, 0}, 4, &cb);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.data, (Bytes{0, 0, 2, 0}));
    // begin, a progress report for every whole second waited, end.
    ASSERT_GE(log.calls.size(), 4u);
    // Progress reports carry code 0x10, with the number of whole seconds waited as the value.
    EXPECT_EQ(log.calls[1].code, 0x10);
    EXPECT_EQ(log.calls[1].value, 1u);
    EXPECT_EQ(log.calls[2].value, 2u);
}

TEST(RecordTest, Zm70AddsAPictureUnlessStopped) {
    CameraOnLine line(Options(Model::ZM70));
    line.Open(7);
    line.config().retries = 32767;
    // Without a callback the recording completes, adding file 8 along with its thumbnail.
    EXPECT_EQ(line.Exchange(0x60, {0x01}, 2).data, (Bytes{0, 0}));
    auto files = line.camera().Files(0);
    ASSERT_EQ(files.size(), 8u);
    EXPECT_EQ(files.back().name, "ZQX00008.JPG");
    EXPECT_FALSE(line.camera().ThumbnailData(0, 8).empty());

    // A callback that answers nonzero stops the recording (three EOT).
    CameraOnLine slow([] {
        CameraOptions o = Options(Model::ZM70);
        // The longer recording leaves time for the first callback answer to stop it before a
        // picture is added.
        o.recordMs = 5000;
        return o;
    }());
    slow.Open(7);
    slow.config().retries = 32767;
    CallbackLog log;
    log.cancelAt = 1;
    const LinkCallback cb = log.Record();
    EXPECT_EQ(slow.Exchange(0x60, {0x01}, 2, &cb).data, (Bytes{0, 0}));
    EXPECT_EQ(slow.camera().Files(0).size(), 7u);

    CameraOnLine zm2(Options(Model::ZM2));
    zm2.Open();
    // The ZM-2 refuses recording with status 0x01.
    EXPECT_EQ(zm2.Exchange(0x60, {0x01}, 2).data, (Bytes{0x01, 0}));
}

// One 32-byte FAT directory entry as the drive commands return it; time and date are the packed
// FAT forms.
struct FatEntry {
    std::string name;
    uint8_t attr;
    uint16_t time, date;
    uint32_t size;
};

// Splits the data into 32-byte entries and drops any shorter tail. The name sits in bytes 0 to 7,
// the extension in 8 to 10, the attribute in 11, time in 22 and 23, date in 24 and 25, and size in
// 28 to 31.
std::vector<FatEntry> ParseListing(const Bytes& b) {
    std::vector<FatEntry> out;
    for (size_t at = 0; at + 32 <= b.size(); at += 32) {
        std::string base(b.begin() + at, b.begin() + at + 8), ext(b.begin() + at + 8, b.begin() + at + 11);
        // For an all-space field, find_last_not_of returns npos, and npos + 1 wraps to 0, so the
        // whole field is erased.
        base.erase(base.find_last_not_of(' ') + 1);
        ext.erase(ext.find_last_not_of(' ') + 1);
        const uint8_t attr = b[at + 11];
        // Volume labels (attribute bit 0x08) and entries with no extension are joined without a
        // dot; "." and ".." keep their dots in the base part.
        out.push_back({ext.empty() || (attr & 0x08) ? base + ext : base + "." + ext, attr,
                       uint16_t(b[at + 22] | b[at + 23] << 8), uint16_t(b[at + 24] | b[at + 25] << 8),
                       Le32At(b, at + 28)});
    }
    return out;
}

// Asks for a directory's contents with mode {0x00, 0x01}, then receives up to 320000 bytes. Such a
// listing transfer is expected to end with 0xFF94 rather than zero. On a refusal it returns
// nothing, so ParseListing yields no entries.
Bytes ListDirectory(CameraOnLine& line, const std::string& path) {
    const Reply r = line.Exchange(0xC1, Cat({0x00, 0x01}, Str(path)), 2);
    EXPECT_EQ(r.data, (Bytes{0, 0})) << path;
    if (r.data != Bytes{0, 0}) return {};
    Bytes listing;
    EXPECT_EQ(line.ReceiveData(320000, &listing), 0xFF94) << path;
    return listing;
}

TEST(DriveTest, ListsDrivesDirectoriesAndFiles) {
    CameraOnLine line(Options(Model::ZM70));
    line.Open(7);
    // Requesting drive info with 0x01 yields status, a drive count of 1, and then the two drives
    // A: and B:.
    EXPECT_EQ(line.Exchange(0xC0, {0x01}, 128).data, Cat({0, 0, 0, 1}, Cat(Str("A:"), {0, 1, 2, 'B', ':', 0})));
    // Drive A: reports 8192 KB.
    EXPECT_EQ(line.Exchange(0xC0, {0x00, 0x00, 0}, 6).data, Cat({0, 0}, Le32(8192 * 1024)));

    // The root holds the volume label and DCIM.
    auto root = ParseListing(ListDirectory(line, "A:/"));
    ASSERT_EQ(root.size(), 2u);
    EXPECT_EQ(root[0].attr, 0x08);
    EXPECT_EQ(root[1].name, "DCIM");
    auto dcim = ParseListing(ListDirectory(line, "A:/DCIM"));
    ASSERT_EQ(dcim.size(), 3u);
    EXPECT_EQ(dcim[0].name, ".");
    EXPECT_EQ(dcim[1].name, "..");
    // The only subfolder of DCIM holds the stored pictures after its "." and ".." entries.
    const std::string folder = "A:/DCIM/" + dcim[2].name;
    auto files = ParseListing(ListDirectory(line, folder));
    const auto stored = line.camera().Files(0);
    ASSERT_EQ(files.size(), stored.size() + 2);
    EXPECT_EQ(files[2].name, stored[0].name);
    EXPECT_EQ(files[2].size, stored[0].size);
    // 1999-12-31 23:59:58 in FAT form.
    EXPECT_EQ(files[2].date, ((1999 - 1980) << 9) | (12 << 5) | 31);
    // FAT time keeps seconds halved, so second 58 becomes 29.
    EXPECT_EQ(files[2].time, (23 << 11) | (59 << 5) | 29);

    // Mode {0x00, 0x00} with a zero-terminated path returns that single entry: 2 status bytes plus
    // 32 entry bytes make 34.
    const Reply entry = line.Exchange(0xC1, Cat(Cat({0x00, 0x00}, Str(folder + "/" + stored[1].name)), {0}), 34);
    ASSERT_EQ(entry.data.size(), 34u);
    EXPECT_EQ(ParseListing(Bytes(entry.data.begin() + 2, entry.data.end()))[0].name, stored[1].name);

    // 0xC3 opens a file by path and replies with its size at offset 2; stored[2] is file number 3.
    const Reply file = line.Exchange(0xC3, Str(folder + "/" + stored[2].name), 6);
    ASSERT_EQ(file.data.size(), 6u);
    Bytes got;
    EXPECT_EQ(line.ReceiveData(Le32At(file.data, 2), &got), 0);
    EXPECT_EQ(got, line.camera().FileData(0, 3));

    // A missing file and a missing directory are both refused with 0x07.
    EXPECT_EQ(line.Exchange(0xC3, Str("A:/DCIM/NOFILE.JPG"), 6).data, (Bytes{0x07, 0}));
    EXPECT_EQ(line.Exchange(0xC1, Cat({0x00, 0x01}, Str("A:/NODIR")), 2).data, (Bytes{0x07, 0}));
}

TEST(DriveTest, OnlyTheZm70HasOne) {
    CameraOnLine line(Options(Model::ZM50));
    line.Open();
    // Models other than the ZM-70 refuse drive commands with 0x01.
    EXPECT_EQ(line.Exchange(0xC0, {0x01}, 128).data, (Bytes{0x01, 0}));
}

struct FaultCase {
    const char* what;
    std::function<void(Faults&)> inject;
    // When false, the fault adds delay rather than bytes, so it is checked by elapsed time
    // instead.
    bool moreBytes;  // the fault shows as extra bytes from the camera (noise, frames sent again)
};

// Erases a file and copies another; an erase whose command or reply is
// disturbed must still erase exactly one file. Returns the bytes the camera
// put on the line.
uint64_t EraseAndCopy(const CameraOptions& o, const char* what) {
    // With the ZM-2's six sample files, 0x97 prepares the erase, 0x93 erases file 1 and leaves
    // five, and file 1 is then received in full.
    CameraOnLine line(o);
    line.Open();
    EXPECT_EQ(line.Exchange(0x97, {}, 2).data, (Bytes{0, 0})) << what;
    EXPECT_EQ(line.Exchange(0x93, {1, 0}, 4).data, (Bytes{0, 0, 1, 0})) << what;
    EXPECT_EQ(line.camera().Files(0).size(), 5u) << what;
    const Reply r = line.Exchange(0xA0, {1, 0}, 18);
    EXPECT_EQ(r.result, 0) << what;
    // Without the transfer header, there is no size to receive.
    if (r.result != 0) return 0;
    Bytes got;
    EXPECT_EQ(line.ReceiveData(Le32At(r.data, 14), &got), 0) << what;
    EXPECT_EQ(got, line.camera().FileData(0, 1)) << what;
    // The count of bytes the camera put on the line is what the fault cases compare against the
    // clean run.
    return platform::LineBytesWritten(line.cameraEnd());
}

class FaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, TheLinkRecoversAndNothingIsDoneTwice) {
    const auto& c = GetParam();
    // An undisturbed run gives the baseline byte count.
    const uint64_t clean = EraseAndCopy(Options(Model::ZM2), "clean");
    CameraOptions o = Options(Model::ZM2);
    c.inject(o.faults);
    const auto start = std::chrono::steady_clock::now();
    const uint64_t disturbed = EraseAndCopy(o, c.what);
    if (c.moreBytes) {
        EXPECT_GT(disturbed, clean) << c.what;
    } else {
        // Five delayed replies at least: with slowMs = 300 the run must last 1500 ms or more.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5 * o.faults.slowMs)) << c.what;
    }
}

// The erase must still remove exactly one file and the copy must still match, whether frames gain
// noise, arrive damaged, or lose their acknowledgements.
INSTANTIATE_TEST_SUITE_P(
    Injected, FaultTest,
    ::testing::Values(FaultCase{"noise before every frame", [](Faults& f) { f.noiseBytes = 300; }, true},
                      FaultCase{"damaged replies and data frames", [](Faults& f) { f.corruptFrames = {3, 5, 8, 9}; },
                                true},
                      FaultCase{"lost acknowledgements of the erase commands", [](Faults& f) { f.dropAcks = {3, 4}; },
                                true},
                      FaultCase{"lost acknowledgement of the identification", [](Faults& f) { f.dropAcks = {1}; },
                                true},
                      FaultCase{"slow replies", [](Faults& f) { f.slowMs = 300; }, false}));

TEST(FaultTest, EnqAtIdentificationAndASwitchedOffCamera) {
    CameraOptions o = Options(Model::ZM50);
    o.faults.enqAtIdentify = 1;
    o.faults.offAfterFrames = 3;
    CameraOnLine line(o);
    // Before Open, with an ENQ injected at identification, the exchange fails with 0xFF4D.
    EXPECT_EQ(line.Exchange(0x31, {0, 0, 0}, 6).result, 0xFF4D);
    line.Open();  // frames 1 and 2
    EXPECT_EQ(line.Exchange(0x96, {}, 4).result, 0);  // frame 3
    // Only two retries, so the exchange after the camera has switched off fails quickly with
    // 0xFF68.
    line.config().retries = 2;
    EXPECT_EQ(line.Exchange(0x96, {}, 4).result, 0xFF68);
}

}  // namespace
}  // namespace zq::camsim::testing
