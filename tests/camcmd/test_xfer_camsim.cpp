// Transfers end to end against the camera simulator, for every model: files
// of every type arrive byte for byte, with and without per-frame
// acknowledgements and through injected line faults; files sent in are
// stored as they were sent.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camsim_fixture.h"
#include "exifkit.h"
#include "xfer_fixture.h"

namespace zqtest {
namespace {

using zq::camsim::CameraOptions;
using zq::camsim::Model;

// Holding the result in a namespace-scope constant makes the registration run during static
// initialisation, before any test; the environment gives the process its own runtime folder and
// shortens camera pauses.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new XferEnvironment);

// Hands each test a new port number, counting up from 120, so no two simulated cameras opened in
// this process share one.
int NextCom() {
    static int next = 120;
    return next++;
}

// Maps the last three characters of a file name to the type the receive must report: JPG gives 1,
// TIF 2, WAV 3, KJA 4, KTA 5, AVI 6, and any other ending 0. The match is case-sensitive.
uint16_t TypeOfName(const std::string& name) {
    const std::string ext = name.substr(name.size() - 3);
    const char* exts[] = {"JPG", "TIF", "WAV", "KJA", "KTA", "AVI"};
    for (int i = 0; i < 6; ++i)
        if (ext == exts[i]) return static_cast<uint16_t>(i + 1);
    return 0;
}

// One receive case: what names the instantiated test, and the two sets hold frame numbers handed
// to the simulator as frames to corrupt and acknowledgements to drop.
struct CamsimCase {
    const char* what;
    Model model;
    bool noAck;
    std::set<uint64_t> corrupt;
    std::set<uint64_t> dropAcks;
};

class CamsimReceiveTest : public ::testing::TestWithParam<CamsimCase> {};

// Opens a simulated camera with the case's model and faults, then receives every file in memory 0
// by its 1-based number, checking name, type and bytes against the simulator's own copy, and each
// thumbnail where one exists.
TEST_P(CamsimReceiveTest, EveryFileAndThumbnailArrivesByteForByte) {
    const CamsimCase& c = GetParam();
    CameraOptions o;
    o.model = c.model;
    o.noAck = c.noAck;
    o.faults.corruptFrames = c.corrupt;
    o.faults.dropAcks = c.dropAcks;
    SimulatedCamera cam;
    std::string error;
    ASSERT_TRUE(cam.Open(o, NextCom(), 7, &error)) << error;
    // Taken after the session is open, so only blocks allocated by the transfers below count
    // toward the final check.
    const size_t live = ZqMemLiveCount();
    const auto files = cam.camera().Files(0);
    ASSERT_FALSE(files.empty());
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        char name[14];
        // The record carries the 1-based file number and the 14-byte buffer the received name is
        // written into; Data and DataSize start empty and are filled by the receive.
        FileTransferRecord rec{static_cast<uint16_t>(i + 1), name, nullptr, 0, 0};
        const uint32_t r = Zm1ReceiveDscFile(cam.session(), &rec, 0, nullptr);
        // Only the low 16 bits of the result are compared with zero.
        ASSERT_EQ(r & 0xFFFF, 0u) << Zm1ResultText(r);
        EXPECT_EQ(std::string(name), files[i].name);
        EXPECT_EQ(rec.FileType, TypeOfName(files[i].name));
        // Data is a memory block handle; BlockBytes copies DataSize bytes out of it while it is
        // locked.
        EXPECT_TRUE(BlockBytes(rec.Data, rec.DataSize) == cam.camera().FileData(0, static_cast<int>(i + 1)));
        // Every received block is freed here, or the live count checked after the loop would be
        // higher.
        ZqMemFree(rec.Data);
        // Sounds carry no thumbnail; the ZM-1 makes none at all.
        if (c.model == Model::ZM1 || cam.camera().ThumbnailData(0, static_cast<int>(i + 1)).empty()) continue;
        // Reuses the same name buffer; only the thumbnail's Data and DataSize are checked.
        FileTransferRecord thumb{static_cast<uint16_t>(i + 1), name, nullptr, 0, 0};
        ASSERT_EQ(Zm1ReceiveThumbnailData(cam.session(), &thumb, 0, nullptr) & 0xFFFF, 0u);
        EXPECT_TRUE(BlockBytes(thumb.Data, thumb.DataSize) == cam.camera().ThumbnailData(0, static_cast<int>(i + 1)));
        ZqMemFree(thumb.Data);
    }
    // Equal counts mean every block the receives allocated has been freed.
    EXPECT_EQ(ZqMemLiveCount(), live);
}

// Every model with acknowledgements, ZM2, ZM50 and ZM70 also without them, and ZM2 and ZM70 with
// injected faults; adjacent numbers such as 45 and 46 fault two frames in a row. The lambda turns
// each case's what into the test name.
INSTANTIATE_TEST_SUITE_P(
    EveryModel, CamsimReceiveTest,
    ::testing::Values(CamsimCase{"zm1", Model::ZM1, false, {}, {}}, CamsimCase{"zm2", Model::ZM2, false, {}, {}},
                      CamsimCase{"zm2NoAck", Model::ZM2, true, {}, {}}, CamsimCase{"zm50", Model::ZM50, false, {}, {}},
                      CamsimCase{"zm50NoAck", Model::ZM50, true, {}, {}}, CamsimCase{"zm70", Model::ZM70, false, {}, {}},
                      CamsimCase{"zm70NoAck", Model::ZM70, true, {}, {}},
                      CamsimCase{"zm2Faults", Model::ZM2, false, {20, 45, 46, 300}, {30, 31, 200}},
                      CamsimCase{"zm70Faults", Model::ZM70, false, {15, 40, 41}, {25, 60}}),
    [](const auto& p) { return std::string(p.param.what); });

struct SendCase {
    const char* what;
    Model model;
    uint16_t family;
    bool noAck;
};

class CamsimSendTest : public ::testing::TestWithParam<SendCase> {};

// Builds a 160 x 120 picture, sends it, and checks that the camera holds one more file, that the
// number written back into the record is the last file's, and that the stored bytes match the sent
// block.
TEST_P(CamsimSendTest, StoredAsSent) {
    const SendCase& c = GetParam();
    CameraOptions o;
    o.model = c.model;
    o.noAck = c.noAck;
    SimulatedCamera cam;
    std::string error;
    ASSERT_TRUE(cam.Open(o, NextCom(), 7, &error)) << error;
    std::vector<uint8_t> rgb(160 * 120 * 3);
    // Truncating i * 13 to a byte gives a varied pattern; for example i = 20 gives 260, stored as
    // 4.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 13);
    ZqMem block = nullptr;
    uint32_t size = 0;
    // The picture is built for the case's family value; a nonzero result fails the test before any
    // transfer.
    ASSERT_EQ(ExkMakeCameraPicture(c.family, 1, rgb.data(), 160, 120, nullptr, &block, &size), 0);
    // Pads the block in place and updates size, so the send below uses the padded length.
    ASSERT_EQ(ExkPadForCamera(&block, &size), 0);
    const size_t before = cam.camera().Files(0).size();
    // A writable buffer, since the record holds a non-const character pointer.
    char name[] = "/tmp/picture.jpg";
    // FileNumber starts at 0; the send writes the new file's number back into it.
    FileTransferRecord rec{0, name, block, size, 1};
    const uint32_t r = Zm1SendDscFile(cam.session(), &rec, 0, nullptr);
    ASSERT_EQ(r & 0xFFFF, 0u) << Zm1ResultText(r);
    const auto files = cam.camera().Files(0);
    ASSERT_EQ(files.size(), before + 1);
    EXPECT_EQ(rec.FileNumber, files.size());
    const auto stored = cam.camera().FileData(0, rec.FileNumber);
    // Takes as many bytes of the sent block as the camera stored and compares them.
    EXPECT_TRUE(BlockBytes(block, stored.size()) == stored);
    ZqMemFree(block);
}

// Each model with its own family value; the ZM2 case sends without acknowledgements and the ZM70
// is tried both ways.
INSTANTIATE_TEST_SUITE_P(EveryModel, CamsimSendTest,
                         ::testing::Values(SendCase{"zm1", Model::ZM1, 3, false}, SendCase{"zm2", Model::ZM2, 4, true},
                                           SendCase{"zm50", Model::ZM50, 5, false},
                                           SendCase{"zm70", Model::ZM70, 7, false},
                                           SendCase{"zm70NoAck", Model::ZM70, 7, true}),
                         [](const auto& p) { return std::string(p.param.what); });

// A ZM70 whose recording and playing take 300 ms each in the simulator: recording adds one file,
// file 1 plays, then the drive list, capacity and free space of drive 0 are read, and free must
// not exceed capacity.
TEST(CamsimTransfers, Zm70RecordPlayAndDrive) {
    CameraOptions o;
    o.model = Model::ZM70;
    o.recordMs = 300;
    o.playMs = 300;
    SimulatedCamera cam;
    std::string error;
    ASSERT_TRUE(cam.Open(o, NextCom(), 7, &error)) << error;
    const size_t before = cam.camera().Files(0).size();
    EXPECT_EQ(Zm1Record(cam.session(), 0, nullptr) & 0xFFFF, 0u);
    EXPECT_EQ(cam.camera().Files(0).size(), before + 1);
    uint16_t file = 1;
    EXPECT_EQ(Zm1Play(cam.session(), &file, 0, nullptr) & 0xFFFF, 0u);

    uint16_t count = 0;
    ZqMem list = nullptr;
    // Only the count is checked; the list block is freed straight after.
    ASSERT_EQ(Zm1ExtDriveList(cam.session(), &count, &list) & 0xFFFF, 0u);
    EXPECT_GE(count, 1);
    ZqMemFree(list);
    uint32_t capacity = 0, free = 0;
    EXPECT_EQ(Zm1ExtDriveCapacity(cam.session(), 0, &capacity) & 0xFFFF, 0u);
    EXPECT_EQ(Zm1ExtDriveFree(cam.session(), 0, &free) & 0xFFFF, 0u);
    EXPECT_LE(free, capacity);
}

}  // namespace
}  // namespace zqtest
