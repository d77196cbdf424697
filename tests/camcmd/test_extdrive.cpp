// The ZM-70's external drive: drives, capacity, directory entries and
// listings, and files by path.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "xfer_fixture.h"

namespace zqtest {
namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new XferEnvironment);

// Writes v as four bytes, lowest first, so 1234 (0x04D2) becomes {0xD2, 0x04, 0, 0}.
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// A 32-byte FAT directory entry of the 8.3 form.
Bytes FatEntry(const char* name11, uint8_t attribute, uint16_t time, uint16_t date, uint32_t size) {
    // Bytes 0 to 10 are the space-padded name and extension with no dot, as in "README  TXT", and
    // byte 11 is the attribute.
    Bytes e(name11, name11 + 11);
    e.push_back(attribute);
    // Zero-fills up to offset 22, where the FAT time goes, lowest byte first, followed by the date
    // at 24.
    e.resize(22, 0);
    e.insert(e.end(), {uint8_t(time), uint8_t(time >> 8), uint8_t(date), uint8_t(date >> 8)});
    // Offsets 26 and 27 stay zero and the size fills 28 to 31, so every entry is exactly 32 bytes.
    e.resize(28, 0);
    const Bytes s = Le32(size);
    e.insert(e.end(), s.begin(), s.end());
    return e;
}

// One camera's drive state, read by DriveCamera on each command; a test changes these fields to
// change what the camera answers.
struct Drive {
    // The drive-list reply: two leading bytes, then for each drive two values and a name. Here
    // that is one drive "A:" with values 1 and 2.
    Bytes driveList{0x00, 0x00, 1, 2, 'A', ':', 0};
    // The default single entry: a file with attribute 0x20, carrying the FAT time and date that
    // DirectoryEntryDecodesFatDateAndTime checks.
    Bytes entry = FatEntry("README  TXT", 0x20, 0x6000, 0x2C21, 1234);
    // Concatenated 32-byte entries, sent as the data of a directory listing.
    Bytes directory;
    // Contents sent for a file request; when empty, only the size 0 is replied.
    Bytes file;
};

// Answers by command byte and the first two data bytes; anything not matched is refused with
// status 1.
ScriptCamera::Script DriveCamera(const Drive* drive) {
    return [d0 = drive](uint8_t command, const Bytes& data, ScriptCamera::Context& cam) {
        // The test changes the drive between calls: answer from a copy so
        // that a change right after the last acknowledgement is not seen.
        const Drive now = *d0;
        const Drive* d = &now;
        // 0xC0 with first data byte 0 is a size query: data[1] 0 asks for capacity (64000000) and
        // 1 for free space (5000). The 0x11 returns in the result's top byte, giving the
        // 0x11000000 checked below.
        if (command == 0xC0 && data[0] == 0x00) return cam.Reply(command, 0, 0x11, Le32(data[1] ? 5000 : 64000000));
        // Any other 0xC0 is the drive list, replied from driveList as it stands when this call
        // copied it.
        if (command == 0xC0) return cam.Reply(command, d->driveList);
        // 0xC1 with data[1] 0 asks for one directory entry; FileInfo sends {0, 0, path}.
        if (command == 0xC1 && data[1] == 0x00) return cam.Reply(command, 0, 0, d->entry);
        // Any other 0xC1 is a listing, sent as {0, 1, path}: the reply carries 0x12 and the
        // entries follow as data.
        if (command == 0xC1) {
            cam.Reply(command, 0x00, 0x12);
            cam.SendData(d->directory);
            return;
        }
        if (command == 0xC3) {
            // 0xC3 fetches a file: the reply gives its size and 0x13, and data follows only if
            // there is some, so an empty file ends after the reply.
            cam.Reply(command, 0x00, 0x13, Le32(static_cast<uint32_t>(d->file.size())));
            if (!d->file.empty()) cam.SendData(d->file);
            return;
        }
        cam.Reply(command, 0x01, 0x00);
    };
}

TEST_F(XferTest, DriveCapacityAndFreeSpace) {
    Drive d;
    // Model 7 opens a camera with the external drive; ExternalDriveIsZm70Only shows that model 5
    // is refused.
    OpenCamera(7, false, DriveCamera(&d));
    // Starts at 1 so the check proves the call wrote the value.
    uint32_t bytes = 1;
    EXPECT_EQ(Zm1ExtDriveCapacity(session_, 2, &bytes), 0x11000000u);
    EXPECT_EQ(bytes, 64000000u);
    // Capacity sends {0, 0, drive}, and free space below sends {0, 1, drive}, matching the data[1]
    // branch in DriveCamera.
    EXPECT_EQ(camera().LastCommandData(), (Bytes{0, 0, 2}));
    EXPECT_EQ(Zm1ExtDriveFree(session_, 2, &bytes) & 0xFFFF, 0u);
    EXPECT_EQ(bytes, 5000u);
    EXPECT_EQ(camera().LastCommandData(), (Bytes{0, 1, 2}));
}

TEST_F(XferTest, DriveList) {
    // fourBytes has the two values but no name, so it yields no drive. In three, the
    // twelve-character name is followed by a byte (0xEE) that is skipped even though it is not
    // zero. nameAtTheEnd ends the reply with no terminator.
    struct Case {
        const char* what;
        Bytes reply;
        std::vector<std::string> names;
    } cases[] = {
        {"fourBytes", {0, 0, 1, 2}, {}},
        {"three", {0, 0, 1, 2, 'A', ':', 0, 3, 4, 'C', 'A', 'R', 'D', 'N', 'A', 'M', 'E', '1', '2', '3', '4', 0xEE, 5, 6, 'X', 0},
         {"A:", "CARDNAME1234", "X"}},
        {"nameAtTheEnd", {0, 0, 7, 8, 'M', 'E', 'M'}, {"MEM"}},
    };
    Drive d;
    OpenCamera(7, false, DriveCamera(&d));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Swaps the reply in place; DriveCamera copies the drive on each command, so the next call
        // sees it.
        d.driveList = c.reply;
        // Sentinels: in the fourBytes case the call must set count to 0 and list to null, which
        // proves both are written.
        uint16_t count = 99;
        ZqMem list = reinterpret_cast<ZqMem>(1);
        ASSERT_EQ(Zm1ExtDriveList(session_, &count, &list) & 0xFFFF, 0u);
        ASSERT_EQ(count, c.names.size());
        if (c.names.empty()) {
            EXPECT_EQ(list, nullptr);
            continue;
        }
        const auto* e = static_cast<const ExtDriveEntry*>(ZqMemLock(list));
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(std::string(e[i].Name, strnlen(e[i].Name, 12)), c.names[i]);
        // Only the first entry's values are checked; they are reply bytes 2 and 3.
        EXPECT_EQ(e[0].FirstValue, c.reply[2]);
        EXPECT_EQ(e[0].SecondValue, c.reply[3]);
        ZqMemUnlock(list);
        ZqMemFree(list);
    }
    // Every list was freed above, so no allocated block may remain.
    EXPECT_EQ(BlocksLeft(), 0);
}

TEST_F(XferTest, DirectoryEntryDecodesFatDateAndTime) {
    struct Case {
        const char* what;
        Bytes entry;
        uint16_t result;
        const char* name;
    } cases[] = {
        {"file", FatEntry("README  TXT", 0x20, 0x6000, 0x2C21, 1234), 0, "README.TXT"},
        {"noExtension", FatEntry("DCIM       ", 0x10, 0x6000, 0x2C21, 0), 0, "DCIM"},
        {"dot", FatEntry(".          ", 0x10, 0, 0, 0), 0xFF4A, ""},
        {"dotdot", FatEntry("..         ", 0x10, 0, 0, 0), 0xFF4A, ""},
        {"volume", FatEntry("CARD       ", 0x08, 0, 0, 0), 0xFF4A, ""},
    };
    Drive d;
    OpenCamera(7, false, DriveCamera(&d));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.entry = c.entry;
        // Zero-filled so that the refused cases can show Name stays empty.
        ExtFileEntry e{};
        // The low 16 bits hold the result code. Dot, dotdot and volume-label (attribute 0x08)
        // entries are refused with 0xFF4A.
        EXPECT_EQ(Zm1ExtDirectoryFileInfo(session_, "/A:/DCIM", &e) & 0xFFFF, c.result);
        EXPECT_STREQ(e.Name, c.name);
        if (c.result) continue;
        // FAT date 0x2C21 packs year 22, month 1 and day 1, so the entry holds 1980+22 as years
        // since 1900 (102) and the month counted from 0. Time 0x6000 is hour 12, minute 0, second
        // 0.
        EXPECT_EQ(e.Year, 102);
        EXPECT_EQ(e.Month, 0);
        EXPECT_EQ(e.Day, 1);
        EXPECT_EQ(e.Hour, 12);
        EXPECT_EQ(e.Minute, 0);
        EXPECT_EQ(e.Second, 0);
        EXPECT_EQ(e.Attribute, c.entry[11]);
        // Only the low two size bytes are compared; 1234 and 0 both fit in them.
        EXPECT_EQ(e.Size, c.entry[28] | (c.entry[29] << 8));
    }
    // FileInfo's command data is {0, 0} followed by the path with its terminating zero, which
    // sizeof counts.
    const char path[] = "/A:/DCIM";
    Bytes expected{0, 0};
    expected.insert(expected.end(), path, path + sizeof path);
    EXPECT_EQ(camera().LastCommandData(), expected);
}

TEST_F(XferTest, DirectoryListingSkipsDotsAndVolumeLabels) {
    Drive d;
    // Of these five entries, the dot, dotdot and volume-label ones must be dropped, leaving two
    // files.
    for (const Bytes& e : {FatEntry(".          ", 0x10, 0, 0, 0), FatEntry("..         ", 0x10, 0, 0, 0),
                           FatEntry("CARD       ", 0x08, 0, 0, 0), FatEntry("ZQX00001JPG", 0x20, 0x6000, 0x2C21, 70000),
                           FatEntry("ZQX00002WAV", 0x20, 0x0822, 0x2C42, 9000)})
        d.directory.insert(d.directory.end(), e.begin(), e.end());
    OpenCamera(7, false, DriveCamera(&d));
    uint16_t count = 0;
    ZqMem list = nullptr;
    const uint32_t r = Zm1ExtDirectoryFileList(session_, "/A:/DCIM/100ZQ", &count, &list);
    ASSERT_EQ(r & 0xFFFF, 0u) << Zm1ResultText(r);
    // The 0x12 from DriveCamera's listing reply comes back in the result's top byte.
    EXPECT_EQ(r >> 24, 0x12u);
    ASSERT_EQ(count, 2);
    const auto* e = static_cast<const ExtFileEntry*>(ZqMemLock(list));
    EXPECT_STREQ(e[0].Name, "ZQX00001.JPG");
    EXPECT_EQ(e[0].Size, 70000u);
    EXPECT_STREQ(e[1].Name, "ZQX00002.WAV");
    // Time 0x0822 is hour 1, minute 1 and two two-second units, so 4 seconds. Date 0x2C42 is month
    // 2, day 2, stored as Month 1 because the month counts from 0.
    EXPECT_EQ(e[1].Second, 4);
    EXPECT_EQ(e[1].Minute, 1);
    EXPECT_EQ(e[1].Hour, 1);
    EXPECT_EQ(e[1].Day, 2);
    EXPECT_EQ(e[1].Month, 1);
    ZqMemUnlock(list);
    ZqMemFree(list);
    const std::string path = "/A:/DCIM/100ZQ";
    // Listing data is {0, 1} followed by the path without its terminating zero, unlike FileInfo.
    Bytes expected{0, 1};
    expected.insert(expected.end(), path.begin(), path.end());
    EXPECT_EQ(camera().LastCommandData(), expected);
    EXPECT_EQ(BlocksLeft(), 0);
}

TEST_F(XferTest, FileByPathArrivesIntact) {
    Drive d;
    d.file = Pattern(70000, 5);
    OpenCamera(7, true, DriveCamera(&d));
    char path[] = "/A:/DCIM/100ZQ/ZQX00001.JPG";
    // Data and DataSize are outputs that the receive fills.
    ExtTransferRecord rec{path, nullptr, 0};
    const uint32_t r = Zm1ExtReceiveFile(session_, &rec, 0, nullptr);
    ASSERT_EQ(r & 0xFFFF, 0u) << Zm1ResultText(r);
    EXPECT_EQ(r >> 24, 0x13u);
    ASSERT_EQ(rec.DataSize, 70000u);
    EXPECT_TRUE(BlockBytes(rec.Data, 70000) == d.file);
    // A file request's data is the bare path, with no prefix and no terminating zero.
    EXPECT_EQ(camera().LastCommandData(), Bytes(path, path + std::strlen(path)));
    ZqMemFree(rec.Data);

    // With the file emptied, DriveCamera replies size 0 and sends no data, so the receive fails
    // with 0xFF45 and leaves Data null.
    d.file.clear();
    ExtTransferRecord empty{path, nullptr, 0};
    EXPECT_EQ(Zm1ExtReceiveFile(session_, &empty, 0, nullptr) & 0xFFFF, 0xFF45u);
    EXPECT_EQ(empty.Data, nullptr);
    EXPECT_EQ(BlocksLeft(), 0);
}

TEST_F(XferTest, ExternalDriveRefusals) {
    Drive d;
    OpenCamera(7, false, DriveCamera(&d));
    // Every refusal below must happen before any command reaches the camera.
    const size_t before = camera().Commands().size();
    // FileInfo must refuse this 129-character path; longPath is 132 characters and the listing
    // path 130.
    const std::string long129 = "/" + std::string(128, 'a');
    char noSlash[] = "README.TXT";
    char longPath[200];
    std::snprintf(longPath, sizeof longPath, "/%s", std::string(131, 'b').c_str());
    ExtFileEntry e{};
    uint16_t count = 0;
    ZqMem list = nullptr;
    ExtTransferRecord rec{noSlash, nullptr, 0};
    ExtTransferRecord tooLong{longPath, nullptr, 0};
    EXPECT_EQ(Zm1ExtDirectoryFileInfo(session_, long129.c_str(), &e) & 0xFFFF, 0xFF4Au);
    EXPECT_EQ(Zm1ExtDirectoryFileInfo(session_, "", &e) & 0xFFFF, 0xFF4Au);
    EXPECT_EQ(Zm1ExtReceiveFile(session_, &rec, 0, nullptr) & 0xFFFF, 0xFF4Au);
    EXPECT_EQ(Zm1ExtReceiveFile(session_, &tooLong, 0, nullptr) & 0xFFFF, 0xFF4Au);
    EXPECT_EQ(Zm1ExtDirectoryFileList(session_, "nodir", &count, &list) & 0xFFFF, 0xFF4Au);
    EXPECT_EQ(Zm1ExtDirectoryFileList(session_, ("/" + std::string(129, 'c')).c_str(), &count, &list) & 0xFFFF, 0xFF4Au);
    // A null output pointer is refused as well.
    EXPECT_EQ(Zm1ExtDriveCapacity(session_, 0, nullptr) & 0xFFFF, 0xFF4Au);
    EXPECT_EQ(camera().Commands().size(), before);
}

TEST_F(XferTest, ExternalDriveIsZm70Only) {
    Drive d;
    // With model 5, all six external-drive calls fail with 0xFF46 and send nothing.
    OpenCamera(5, false, DriveCamera(&d));
    uint32_t bytes = 0;
    uint16_t count = 0;
    ZqMem list = nullptr;
    ExtFileEntry e{};
    char path[] = "/A:/X.JPG";
    ExtTransferRecord rec{path, nullptr, 0};
    const size_t before = camera().Commands().size();
    EXPECT_EQ(Zm1ExtDriveCapacity(session_, 0, &bytes) & 0xFFFF, 0xFF46u);
    EXPECT_EQ(Zm1ExtDriveFree(session_, 0, &bytes) & 0xFFFF, 0xFF46u);
    EXPECT_EQ(Zm1ExtDriveList(session_, &count, &list) & 0xFFFF, 0xFF46u);
    EXPECT_EQ(Zm1ExtDirectoryFileInfo(session_, "/A:", &e) & 0xFFFF, 0xFF46u);
    EXPECT_EQ(Zm1ExtDirectoryFileList(session_, "/A:", &count, &list) & 0xFFFF, 0xFF46u);
    EXPECT_EQ(Zm1ExtReceiveFile(session_, &rec, 0, nullptr) & 0xFFFF, 0xFF46u);
    EXPECT_EQ(camera().Commands().size(), before);
}

}  // namespace
}  // namespace zqtest
