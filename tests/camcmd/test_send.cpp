// Sending files into the camera, with the image library checking them first.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "exifkit.h"
#include "xfer_fixture.h"

namespace zqtest {
namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new XferEnvironment);

// What the camera took from the PC.
struct Stored {
    Bytes announcement;
    Bytes data;
    bool complete = false;
    std::atomic<bool> done{false};
    // Without acknowledgements the PC is through as soon as the last frame
    // is written; the camera may still be reading it.
    void Wait() const {
        for (int i = 0; i < 200 && !done; ++i) zq::platform::SleepMs(10);
    }
};

// The camera gives the stored file number 12 in its first reply and, on the
// ZM-70, number 13 in its closing reply.
ScriptCamera::Script StoringCamera(Stored* stored) {
    return [stored](uint8_t command, const Bytes& data, ScriptCamera::Context& cam) {
        if (command != 0xA1 && command != 0xA5) return cam.Reply(command, 0x01, 0x00);
        stored->announcement = data;
        cam.Reply(command, 0x00, 0x33, {12, 0});
        stored->complete = cam.ReceiveData(&stored->data);
        if (command == 0xA5) {
            // Storing takes the camera a moment; a reply sent at once would
            // meet the PC's purge after the last acknowledgement.
            zq::platform::SleepMs(50);
            cam.Reply(command, 0x00, 0x00, {13, 0});
        }
        stored->done = true;
    };
}

Bytes FamilyPicture(uint16_t family, uint16_t type, uint32_t w = 64, uint32_t h = 48) {
    std::vector<uint8_t> rgb(w * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
    ZqMem block = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(ExkMakeCameraPicture(family, type, rgb.data(), w, h, nullptr, &block, &size), 0);
    EXPECT_EQ(ExkPadForCamera(&block, &size), 0);
    Bytes out = BlockBytes(block, size);
    ZqMemFree(block);
    return out;
}

Bytes CameraFile(uint16_t type) {
    if (type == 1 || type == 2) return FamilyPicture(7, type);
    ZqMem block = nullptr;
    uint32_t size = 0;
    if (type == 3) {
        EXPECT_EQ(ExkMakeCameraSound(7, 300, &block, &size), 0);
    } else if (type == 6) {
        std::vector<uint8_t> rgb(32 * 24 * 3, 0x80);
        EXPECT_EQ(ExkMakeCameraMovie(rgb.data(), 32, 24, 3, &block, &size), 0);
    } else {
        ZqMem pic = nullptr, snd = nullptr;
        uint32_t picSize = 0, sndSize = 0;
        std::vector<uint8_t> rgb(64 * 48 * 3, 0x40);
        EXPECT_EQ(ExkMakeCameraPicture(7, type == 4 ? 1 : 2, rgb.data(), 64, 48, nullptr, &pic, &picSize), 0);
        EXPECT_EQ(ExkMakeCameraSound(7, 200, &snd, &sndSize), 0);
        EXPECT_EQ(ExkMakePictureWithSound(pic, picSize, snd, sndSize, &block, &size), 0);
        ZqMemFree(pic);
        ZqMemFree(snd);
    }
    EXPECT_EQ(ExkPadForCamera(&block, &size), 0);
    Bytes out = BlockBytes(block, size);
    ZqMemFree(block);
    return out;
}

Bytes AnnouncementFor(const char* name, size_t size) {
    Bytes a(name, name + 12);
    for (int i = 0; i < 4; ++i) a.push_back(static_cast<uint8_t>(size >> (8 * i)));
    return a;
}

struct SendCase {
    uint8_t model;
    bool noAck;
    uint16_t type;
    const char* announced;
};

class SendFileTest : public XferTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendFileTest, CameraStoresTheExactBytes) {
    const SendCase& c = GetParam();
    const Bytes file = c.model == 7 ? CameraFile(c.type) : FamilyPicture(c.model, c.type);
    Stored stored;
    OpenCamera(c.model, c.noAck, StoringCamera(&stored));
    char name[] = "/home/user/pictures/holiday.jpg";
    FileTransferRecord rec{0, name, NewBlock(file), static_cast<uint32_t>(file.size()), c.type};
    const uint32_t r = Zm1SendDscFile(session_, &rec, 0, nullptr);
    ASSERT_EQ(r & 0xFFFF, 0u) << Zm1ResultText(r);
    stored.Wait();
    const bool zm70 = c.model == 7;
    EXPECT_EQ(camera().Commands().back(), zm70 ? 0xA5 : 0xA1);
    EXPECT_EQ(stored.announcement, AnnouncementFor(c.announced, file.size()));
    EXPECT_TRUE(stored.complete);
    EXPECT_TRUE(stored.data == file);
    EXPECT_EQ(rec.FileNumber, zm70 ? 13 : 12);
    EXPECT_EQ(r >> 24, zm70 ? 0u : 0x33u);
    ZqMemFree(rec.Data);
    EXPECT_EQ(BlocksLeft(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryModelAndType, SendFileTest,
                         ::testing::Values(SendCase{3, false, 1, "ZQX00000.JPG"}, SendCase{4, true, 1, "ZQX00000.JPG"},
                                           SendCase{5, false, 2, "ZQX00000.TIF"}, SendCase{7, false, 1, "ZQX00000.JPG"},
                                           SendCase{7, true, 2, "ZQX00000.TIF"}, SendCase{7, false, 3, "ZQX00000.WAV"},
                                           SendCase{7, true, 4, "ZQX00000.KJA"}, SendCase{7, false, 5, "ZQX00000.KTA"},
                                           SendCase{7, false, 6, "ZQX00000.AVI"}));

// The first ZM-1 variant takes its pictures without the EXIF thumbnail: the
// camera gets the adapted copy, whose size is announced.
TEST_F(XferTest, FirstZm1VariantGetsTheAdaptedPicture) {
    const Bytes file = FamilyPicture(4, 1);
    Stored stored;
    OpenCamera(3, false, StoringCamera(&stored), 0);
    char name[] = "a.jpg";
    FileTransferRecord rec{0, name, NewBlock(file), static_cast<uint32_t>(file.size()), 1};
    const uint32_t r = Zm1SendDscFile0(session_, &rec, 0, nullptr);
    ASSERT_EQ(r & 0xFFFF, 0u) << Zm1ResultText(r);
    stored.Wait();
    ASSERT_TRUE(stored.complete);
    EXPECT_EQ(stored.data.size() % 1024, 0u);
    EXPECT_LT(stored.data.size(), file.size());
    EXPECT_EQ(stored.announcement, AnnouncementFor("ZQX00000.JPG", stored.data.size()));
    EXPECT_TRUE(BlockBytes(rec.Data, file.size()) == file);  // the caller's block is untouched
    ZqMemFree(rec.Data);
    EXPECT_EQ(BlocksLeft(), 0);
}

// Files the camera cannot take never reach it.
TEST_F(XferTest, RefusedFilesAreNotAnnounced) {
    Stored stored;
    OpenCamera(4, false, StoringCamera(&stored));
    const Bytes tiff = FamilyPicture(4, 2);
    const Bytes noise = Pattern(3072);
    const Bytes odd = Pattern(3000);
    const Bytes big = FamilyPicture(7, 1, 1280, 960);
    struct Case {
        const char* what;
        const Bytes* file;
        uint16_t type;
        bool jpegOnly;
        uint16_t mode;
        uint16_t result;
    } cases[] = {
        {"notMultipleOf1024", &odd, 1, false, 0, 0xFF4A},
        {"type0", &tiff, 0, false, 0, 0xFF4A},
        {"type7", &tiff, 7, false, 0, 0xFF4A},
        {"mode4", &tiff, 2, false, 4, 0xFF4A},
        {"tiffAsJpeg", &tiff, 0, true, 0, 0xFF47},
        {"tiffAsWav", &tiff, 3, false, 0, 0xFF47},
        {"noise3072", &noise, 1, false, 0, 0xFF47},
        {"tooLargeForZm2", &big, 1, false, 0, 0xFF47},
    };
    char name[] = "x";
    for (const Case& c : cases) {
        FileTransferRecord rec{99, name, NewBlock(*c.file), static_cast<uint32_t>(c.file->size()), c.type};
        const uint32_t r = c.jpegOnly ? Zm1SendDscFile0(session_, &rec, c.mode, nullptr)
                                      : Zm1SendDscFile(session_, &rec, c.mode, nullptr);
        EXPECT_EQ(r & 0xFFFF, c.result) << c.what;
        ZqMemFree(rec.Data);
    }
    FileTransferRecord empty{0, name, nullptr, 0, 1};
    EXPECT_EQ(Zm1SendDscFile(session_, &empty, 0, nullptr) & 0xFFFF, 0xFF4Au);
    EXPECT_TRUE(stored.announcement.empty());
    EXPECT_EQ(BlocksLeft(), 0);
}

int CancelAtHalf(int code, uint32_t value, uintptr_t) { return code == 0x10 && value >= 50 ? 1 : 0; }

struct CancelSendCase {
    uint8_t model;
    uint16_t fileNumber;  // what the record holds afterwards
};

class SendCancelTest : public XferTest, public ::testing::WithParamInterface<CancelSendCase> {};

// A cancel leaves camera and PC in step: three DLE EOT, and on the ZM-70 its
// closing reply is still read.
TEST_P(SendCancelTest, TellsTheCameraAndKeepsInStep) {
    const CancelSendCase& c = GetParam();
    const Bytes file = c.model == 7 ? CameraFile(1) : FamilyPicture(c.model, 1, 320, 240);
    Stored stored;
    OpenCamera(c.model, false, StoringCamera(&stored));
    char name[] = "b.jpg";
    FileTransferRecord rec{0, name, NewBlock(file), static_cast<uint32_t>(file.size()), 1};
    ProgressSpec spec{CancelAtHalf, 0, nullptr, 0, 0};
    EXPECT_EQ(Zm1SendDscFile(session_, &rec, 1, &spec) & 0xFFFF, 0xFF61u);
    stored.Wait();
    EXPECT_FALSE(stored.complete);
    EXPECT_GE(camera().EotCount(), 3);
    EXPECT_EQ(rec.FileNumber, c.fileNumber);
    // The next command is understood: camera and PC are in step again (the
    // camera answers commands it has no script for with status 1).
    uint16_t count = 0;
    EXPECT_EQ(Zm1GetTotalFile(session_, &count) & 0xFFFF, 0xFE01u);
    ZqMemFree(rec.Data);
    EXPECT_EQ(BlocksLeft(), 0);
}

INSTANTIATE_TEST_SUITE_P(Models, SendCancelTest, ::testing::Values(CancelSendCase{4, 12}, CancelSendCase{7, 13}));

}  // namespace
}  // namespace zqtest
