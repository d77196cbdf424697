// Receiving files and thumbnails from the camera.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xfer_fixture.h"

namespace zqtest {
namespace {

// Global environment that removes the display variables before any test runs, so the library finds
// no display; the "noDisplay" case in RefusalsSendNothing depends on this.
class NoDisplay : public XferEnvironment {
public:
    void SetUp() override {
        // The base setup runs first, so the variables are removed on top of whatever it prepares.
        XferEnvironment::SetUp();
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(v);
    }
};
// Registered during static initialisation, so it is in place before the first test; gtest owns the
// object and the pointer is kept only so that the call happens.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new NoDisplay);

// A camera that announces one file and then sends `sent` (which may differ
// from what it announced).
ScriptCamera::Script FileCamera(std::string name, uint32_t announced, Bytes sent, DataOptions options = {},
                                uint8_t status = 0) {
    // Captures by copy, so the script keeps its own name, bytes and options after FileCamera
    // returns. Any command other than 0xA0 or 0xA4 (the thumbnail command, as
    // ThumbnailUsesItsOwnCommandAndWritesTheType checks) gets status 1 and detail 0.
    return [=](uint8_t command, const Bytes&, ScriptCamera::Context& cam) {
        if (command != 0xA0 && command != 0xA4) return cam.Reply(command, 0x01, 0x00);
        // The detail byte 0x5A comes back in the top byte of the library's result, which tests
        // check with r >> 24.
        cam.Reply(command, status, 0x5A, Announcement(name, announced));
        // No frame follows a nonzero status or an announced size of zero, so those cases test
        // refusals made before any data.
        if (status == 0 && announced != 0) cam.SendData(sent, options);
    };
}

struct FileCase {
    uint8_t model;
    bool noAck;
    const char* name;  // as the camera reports it
    // The name buffer's expected content afterwards: the reported name with its spaces dropped,
    // e.g. "ZQX 0003.WAV" becomes "ZQX0003.WAV".
    const char* shown;
    // FileType expected for the extension in these cases: JPG 1, TIF 2, WAV 3, KJA 4, KTA 5, AVI
    // 6.
    uint16_t type;
    uint32_t size;
};

class ReceiveFileTest : public XferTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ReceiveFileTest, ArrivesByteIdentical) {
    const FileCase& c = GetParam();
    const Bytes contents = Pattern(c.size, c.model);
    OpenCamera(c.model, c.noAck, FileCamera(c.name, c.size, contents));
    // Prefilled so the test proves the receive overwrites it; 14 bytes hold a twelve-character
    // name plus its terminator.
    char name[14] = "garbage";
    // File number 7 reaches the camera as the two bytes {7, 0}, low byte first, as the
    // LastCommandData check shows.
    FileTransferRecord rec{7, name, nullptr, 0, 0};
    const uint32_t r = Zm1ReceiveDscFile(session_, &rec, 0, nullptr);
    ASSERT_EQ(r & 0xFFFF, 0u) << Zm1ResultText(r);
    EXPECT_EQ(r >> 24, 0x5Au);
    EXPECT_STREQ(name, c.shown);
    EXPECT_EQ(rec.FileType, c.type);
    ASSERT_EQ(rec.DataSize, c.size);
    // The block is sized exactly to the file, not to a whole number of frames.
    ASSERT_EQ(ZqMemSize(rec.Data), c.size);
    // The 263169-byte case is 257 frames of 1024 bytes plus one frame of a single byte, so the
    // last frame is partial.
    EXPECT_TRUE(BlockBytes(rec.Data, c.size) == contents);
    EXPECT_EQ(camera().LastCommandData(), (Bytes{7, 0}));
    ZqMemFree(rec.Data);
    // Freeing rec.Data leaves no block, so the receive allocated nothing else that outlives it.
    EXPECT_EQ(BlocksLeft(), 0);
}

// Every model, both acknowledgement modes, every file type; sizes that run
// the sequence number past 255 in the short frame form and that end with a
// partial frame.
INSTANTIATE_TEST_SUITE_P(
    EveryModel, ReceiveFileTest,
    ::testing::Values(FileCase{3, false, "ZQX00001 JPG", "ZQX00001JPG", 1, 40000},
                      FileCase{3, true, "ZQX00002.TIF", "ZQX00002.TIF", 2, 33000},
                      FileCase{4, false, "ZQX 0003.WAV", "ZQX0003.WAV", 3, 20001},
                      FileCase{4, true, "ZQX00004.KJA", "ZQX00004.KJA", 4, 65536},
                      FileCase{5, false, "ZQX00005.KTA", "ZQX00005.KTA", 5, 12345},
                      FileCase{5, true, "ZQX00006.AVI", "ZQX00006.AVI", 6, 50000},
                      FileCase{7, false, "ZQX00007.JPG", "ZQX00007.JPG", 1, 300000},
                      FileCase{7, true, "ZQX00008.AVI", "ZQX00008.AVI", 6, 263169}));

// The two lists in options are frame numbers for the scripted camera's injected faults; the case
// names say which list damages frames and which loses acknowledgements, and "both" uses the
// model-7 camera.
struct FaultCase {
    const char* what;
    uint8_t model;
    DataOptions options;
};

class ReceiveFaultTest : public XferTest, public ::testing::WithParamInterface<FaultCase> {};

// Damaged frames are asked for again, and a frame sent again because the
// camera missed the acknowledgement is stored once.
TEST_P(ReceiveFaultTest, FileStillArrivesIntact) {
    const FaultCase& c = GetParam();
    const Bytes contents = Pattern(9000, 3);
    // Acknowledged mode is needed here, because both faults are recovered through
    // acknowledgements: a damaged frame is asked for again and a missed acknowledgement makes the
    // camera resend.
    OpenCamera(c.model, false, FileCamera("ZQX00001.JPG", 9000, contents, c.options));
    char name[14];
    FileTransferRecord rec{1, name, nullptr, 0, 0};
    const uint32_t r = Zm1ReceiveDscFile(session_, &rec, 0, nullptr);
    ASSERT_EQ(r & 0xFFFF, 0u) << Zm1ResultText(r);
    ASSERT_EQ(rec.DataSize, 9000u);
    // A resent frame stored twice would shift every later byte, so comparing the whole contents
    // catches it.
    EXPECT_TRUE(BlockBytes(rec.Data, 9000) == contents);
    ZqMemFree(rec.Data);
}

INSTANTIATE_TEST_SUITE_P(Injected, ReceiveFaultTest,
                         ::testing::Values(FaultCase{"corrupt", 4, DataOptions{{0, 5, 70}, {}}},
                                           FaultCase{"lostAck", 4, DataOptions{{}, {3, 4, 40}}},
                                           FaultCase{"both", 7, DataOptions{{2}, {1, 5}}}),
                         [](const auto& p) { return std::string(p.param.what); });

// Shared between a test and RecordingCallback through the uintptr_t context; calls logs every
// (code, value) pair in order.
struct Recorded {
    std::vector<std::pair<int, uint32_t>> calls;
    int cancelAtCall = -1;  // answer nonzero to this call (0 = begin)
    std::string nameAtBegin;
    FileTransferRecord* record = nullptr;
};

// Codes seen: 1 at begin, 0x10 with a percentage after each frame, 2 at the end. Returns 1, which
// cancels the transfer, only when this call's zero-based index equals cancelAtCall; the default -1
// never matches.
int RecordingCallback(int code, uint32_t value, uintptr_t context) {
    auto* r = reinterpret_cast<Recorded*>(context);
    // Copying the name at the begin call proves the buffer is filled before any data arrives.
    if (code == 1) r->nameAtBegin = r->record->Name;
    r->calls.emplace_back(code, value);
    return static_cast<int>(r->calls.size()) - 1 == r->cancelAtCall ? 1 : 0;
}

TEST_F(XferTest, CallbackSeesBeginEveryFrameAndEnd) {
    OpenCamera(4, false, FileCamera("ZQX00001.JPG", 512, Pattern(512)));
    char name[14];
    FileTransferRecord rec{1, name, nullptr, 0, 0};
    Recorded seen;
    seen.record = &rec;
    ProgressSpec spec{RecordingCallback, reinterpret_cast<uintptr_t>(&seen), nullptr, 0, 0};
    ASSERT_EQ(Zm1ReceiveDscFile(session_, &rec, 1, &spec) & 0xFFFF, 0u);
    // The expected list implies four frames for 512 bytes on this model, so each frame adds 25
    // percent: 25, 50, 75, 100.
    const std::vector<std::pair<int, uint32_t>> expected{{1, 0}, {0x10, 25}, {0x10, 50}, {0x10, 75}, {0x10, 100}, {2, 0}};
    EXPECT_EQ(seen.calls, expected);
    EXPECT_EQ(seen.nameAtBegin, "ZQX00001.JPG");
    ZqMemFree(rec.Data);
}

struct CancelCase {
    const char* what;
    bool noAck;
    int cancelAtCall;
};

class ReceiveCancelTest : public XferTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(ReceiveCancelTest, LeavesNoBlockAndTellsTheCamera) {
    const CancelCase& c = GetParam();
    lineRate_ = 50000;
    OpenCamera(4, c.noAck, FileCamera("ZQX00001.JPG", 20000, Pattern(20000)));
    char name[14];
    FileTransferRecord rec{1, name, nullptr, 0, 0};
    Recorded seen;
    seen.record = &rec;
    seen.cancelAtCall = c.cancelAtCall;
    ProgressSpec spec{RecordingCallback, reinterpret_cast<uintptr_t>(&seen), nullptr, 0, 0};
    // A cancelled receive ends with 0xFF61 and no data block, whether the cancel came at begin or
    // midway.
    EXPECT_EQ(Zm1ReceiveDscFile(session_, &rec, 1, &spec) & 0xFFFF, 0xFF61u);
    EXPECT_EQ(rec.Data, nullptr);
    EXPECT_EQ(BlocksLeft(), 0);
    // The end call (code 2) still comes last after a cancel, even one answered at the begin call.
    EXPECT_EQ(seen.calls.back(), (std::pair<int, uint32_t>{2, 0}));
    // The three EOTs may reach the scripted camera after the receive returns, so the test polls
    // for up to 50 × 20 ms = 1 s.
    for (int i = 0; i < 50 && camera().EotCount() < 3; ++i) zq::platform::SleepMs(20);
    EXPECT_GE(camera().EotCount(), 3);
}

// Index 0 cancels at the begin call; index 40 is the fortieth progress call, well inside the
// 20000-byte file; "midwayNoAck" repeats that without acknowledgements.
INSTANTIATE_TEST_SUITE_P(AtBeginAndMidway, ReceiveCancelTest,
                         ::testing::Values(CancelCase{"begin", false, 0}, CancelCase{"midway", false, 40},
                                           CancelCase{"midwayNoAck", true, 40}),
                         [](const auto& p) { return std::string(p.param.what); });

struct BadStreamCase {
    const char* what;
    uint32_t announced;
    uint32_t sent;
    uint16_t result;
    uint32_t sizeAfter;  // what DataSize reports
    uint16_t timeoutMs;
    // Frame count after which the camera falls silent; UINT32_MAX means it never stops.
    uint32_t stopAfterFrames;
};

class ReceiveBadStreamTest : public XferTest, public ::testing::WithParamInterface<BadStreamCase> {};

// Whatever the camera does wrong, no block claims a complete file: the
// result says what happened and the size how much of it arrived.
TEST_P(ReceiveBadStreamTest, NoBlockClaimsACompleteFile) {
    const BadStreamCase& c = GetParam();
    DataOptions options;
    options.stopAfterFrames = c.stopAfterFrames;
    OpenCamera(4, false, FileCamera("ZQX00001.JPG", c.announced, Pattern(c.sent), options), 1, c.timeoutMs);
    char name[14];
    FileTransferRecord rec{1, name, nullptr, 0, 0};
    EXPECT_EQ(Zm1ReceiveDscFile(session_, &rec, 0, nullptr) & 0xFFFF, c.result);
    // Data is null in every case, even when DataSize reports a partial amount.
    EXPECT_EQ(rec.Data, nullptr);
    EXPECT_EQ(rec.DataSize, c.sizeAfter);
    EXPECT_EQ(BlocksLeft(), 0);
}

// "short" announces 1200 and sends 1000, giving 0xFF94 with DataSize 1000; "long" sends 1200 for
// 1000, giving 0xFF91 with DataSize 0; "stopsMidFile" stops after 5 frames under a 200 ms timeout,
// giving 0xFF68.
INSTANTIATE_TEST_SUITE_P(
    CameraFaults, ReceiveBadStreamTest,
    ::testing::Values(BadStreamCase{"short", 1200, 1000, 0xFF94, 1000, 1000, UINT32_MAX},
                      BadStreamCase{"long", 1000, 1200, 0xFF91, 0, 1000, UINT32_MAX},
                      BadStreamCase{"stopsMidFile", 2000, 2000, 0xFF68, 0, 200, 5}),
    [](const auto& p) { return std::string(p.param.what); });

TEST_F(XferTest, EmptyAndUnknownFilesAreRefusedAfterThreeEot) {
    struct Case {
        const char* name;
        uint16_t fileNumber;
        uint16_t result;
    };
    int eotsBefore = 0;
    // The script answers every command the same way and never sends data; data[0] is the low byte
    // of the file number, so file 1 is announced with size 0 and any other file as a 4000-byte
    // BMP.
    OpenCamera(5, false, [](uint8_t command, const Bytes& data, ScriptCamera::Context& cam) {
        if (data[0] == 1) cam.Reply(command, 0, 0, Announcement("ZQX00001.JPG", 0));
        else cam.Reply(command, 0, 0, Announcement("ZQX00001.BMP", 4000));
    });
    for (const Case& c : {Case{"empty", 1, 0xFF45}, Case{"bmp", 2, 0xFF47}}) {
        char name[14];
        FileTransferRecord rec{c.fileNumber, name, nullptr, 0, 0};
        EXPECT_EQ(Zm1ReceiveDscFile(session_, &rec, 0, nullptr) & 0xFFFF, c.result) << c.name;
        EXPECT_EQ(rec.Data, nullptr);
        // eotsBefore carries the running count, so each case must add exactly three EOTs of its
        // own within the 1 s poll.
        for (int i = 0; i < 50 && camera().EotCount() < eotsBefore + 3; ++i) zq::platform::SleepMs(20);
        EXPECT_EQ(camera().EotCount(), eotsBefore + 3) << c.name;
        eotsBefore = camera().EotCount();
    }
    EXPECT_EQ(BlocksLeft(), 0);
}

TEST_F(XferTest, CameraStatusIsDecodedAndNothingAllocated) {
    OpenCamera(7, false, FileCamera("ZQX00001.JPG", 100, {}, {}, 0x07));
    char name[14];
    FileTransferRecord rec{3, name, nullptr, 0, 0};
    const uint32_t r = Zm1ReceiveDscFile(session_, &rec, 0, nullptr);
    // Camera status 0x07 becomes code 0xFE07, and the reply's detail byte 0x5A still rides in the
    // top byte.
    EXPECT_EQ(r & 0xFFFF, 0xFE07u);
    EXPECT_EQ(r >> 24, 0x5Au);
    EXPECT_EQ(rec.Data, nullptr);
    EXPECT_EQ(BlocksLeft(), 0);
}

TEST_F(XferTest, ThumbnailUsesItsOwnCommandAndWritesTheType) {
    const Bytes thumb = Pattern(4800, 9);
    OpenCamera(7, false, FileCamera("ZQX00009.KTA", 4800, thumb));
    char name[14];
    FileTransferRecord rec{9, name, nullptr, 0, 0};
    ASSERT_EQ(Zm1ReceiveThumbnailData(session_, &rec, 0, nullptr) & 0xFFFF, 0u);
    EXPECT_EQ(camera().Commands().back(), 0xA4);
    // Type 5 follows from the ".KTA" extension the camera announced.
    EXPECT_EQ(rec.FileType, 5);
    EXPECT_TRUE(BlockBytes(rec.Data, 4800) == thumb);
    ZqMemFree(rec.Data);
}

TEST_F(XferTest, ReceiveWithoutTypeLeavesTheTypeField) {
    OpenCamera(3, false, FileCamera("ZQX00001.WAV", 1500, Pattern(1500)));
    char name[14];
    // 0xBEEF in FileType is a sentinel the call must leave alone.
    FileTransferRecord rec{1, name, nullptr, 0, 0xBEEF};
    ASSERT_EQ(Zm1ReceiveDscFile0(session_, &rec, 0, nullptr) & 0xFFFF, 0u);
    EXPECT_EQ(rec.FileType, 0xBEEF);
    EXPECT_EQ(rec.DataSize, 1500u);
    ZqMemFree(rec.Data);
}

// Refusals come before the camera hears anything.
TEST_F(XferTest, RefusalsSendNothing) {
    OpenCamera(3, false, FileCamera("ZQX00001.JPG", 100, Pattern(100)));
    const size_t before = camera().Commands().size();
    char name[14];
    // Ask for mode 2 with no window pointer, which is refused with 0xFF83 just as the "noDisplay"
    // case is.
    ProgressSpec noWindow{nullptr, 0, nullptr, 1, 1};
    ProgressSpec noCallback{nullptr, 0, nullptr, 0, 0};
    // The module's own windows need a display; these tests run without one.
    int owner = 0;
    ProgressSpec withWindow{nullptr, 0, &owner, 1, 1};
    struct Case {
        const char* what;
        uint16_t fileNumber;
        uint16_t mode;
        ProgressSpec* spec;
        bool thumbnail;
        uint16_t result;
    } cases[] = {
        {"mode4", 1, 4, nullptr, false, 0xFF4A},        {"file0", 0, 0, nullptr, false, 0xFF4A},
        {"nullCallback", 1, 1, &noCallback, false, 0xFF4A}, {"noSpec", 1, 1, nullptr, false, 0xFF4A},
        {"nullWindow", 1, 2, &noWindow, false, 0xFF83}, {"windowNoSpec", 1, 3, nullptr, false, 0xFF4A},
        {"thumbOnZm1", 1, 0, nullptr, true, 0xFF46},
        {"noDisplay", 1, 2, &withWindow, false, 0xFF83},
    };
    // Mode 4 and file number 0 are invalid; mode 1 needs a spec with a callback; mode 3 needs a
    // spec; a thumbnail on the model-3 camera gives 0xFF46.
    for (const Case& c : cases) {
        FileTransferRecord rec{c.fileNumber, name, nullptr, 0, 0};
        const uint32_t r = c.thumbnail ? Zm1ReceiveThumbnailData(session_, &rec, c.mode, c.spec)
                                       : Zm1ReceiveDscFile(session_, &rec, c.mode, c.spec);
        EXPECT_EQ(r & 0xFFFF, c.result) << c.what;
    }
    FileTransferRecord rec{1, name, nullptr, 0, 0};
    // A null session gives 0xFF4B, distinct from the 0xFF4A of a null record.
    EXPECT_EQ(Zm1ReceiveDscFile(nullptr, &rec, 0, nullptr) & 0xFFFF, 0xFF4Bu);
    EXPECT_EQ(Zm1ReceiveDscFile(session_, nullptr, 0, nullptr) & 0xFFFF, 0xFF4Au);
    // No refusal above sent the camera a single command.
    EXPECT_EQ(camera().Commands().size(), before);
}

}  // namespace
}  // namespace zqtest
