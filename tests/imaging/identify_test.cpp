// Identification (ordinal 35), the camera check and adaptation by name, and
// the K4Z identification that comes first in the copy-to-camera program.
#include <functional>

#include <algorithm>
#include <cstdio>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "exifkit.h"
#include "k4zconv.h"
#include "imaging_fixture.h"

namespace zq::imaging::test {
namespace {

// Starts from a family JPEG and swaps the maker name "ZQ" for "ZX" in its Make entry. The entry is
// written as tag, type, count and inline value, little-endian.
Bytes OtherMakerJpeg(uint32_t width, uint32_t height) {
    Bytes jpeg = FamilyJpeg(4, 64, 48);
    // Make "ZQ" is short enough to sit in the directory entry itself.
    Bytes makeEntry{0x0F, 0x01, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 'Z', 'Q', 0x00};
    Bytes otherEntry{0x0F, 0x01, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 'Z', 'X', 0x00};
    if (width != 64) {
        // A phone picture of its own size: the family JPEG's EXIF with a
        // foreign maker's name in front of a plain picture.
        Bytes plain = PlainJpeg(width, height);
        // SOI (2 bytes), the marker (2 bytes) and the big-endian segment length at bytes 4 and 5,
        // which counts its own two bytes, give the end of the first segment. This takes the first
        // segment after SOI to be the EXIF one. The plain picture is appended without its own
        // 2-byte SOI.
        size_t exifEnd = 2 + 2 + ((jpeg[4] << 8) | jpeg[5]);
        Bytes out(jpeg.begin(), jpeg.begin() + exifEnd);
        out.insert(out.end(), plain.begin() + 2, plain.end());
        jpeg = out;
    }
    Patch(jpeg, makeEntry, otherEntry);
    return jpeg;
}

struct IdentifyCase {
    const char* name;
    std::function<Bytes()> make;
    uint16_t status;
    uint16_t format;
    uint32_t extra;
    uint16_t variant;
};

class IdentifyTest : public ImagingTest, public ::testing::WithParamInterface<IdentifyCase> {};

TEST_P(IdentifyTest, GivesTheDocumentedAnswer) {
    const IdentifyCase& c = GetParam();
    std::string path = folder_ / "sample";
    WriteFile(path, c.make());
    // Outputs start at 99, so each case proves that all three are written, including the zeros of
    // a failure.
    uint16_t format = 99, variant = 99;
    uint32_t extra = 99;
    EXPECT_EQ(ExkIdentifyFile(path.c_str(), &format, &extra, &variant), c.status);
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(extra, c.extra);
    EXPECT_EQ(variant, c.variant);
}

// Unlike Cut, it clamps keep to the size, so it never pads. A keep beyond the end returns the
// bytes unchanged.
Bytes Truncated(Bytes b, size_t keep) {
    b.resize(std::min(keep, b.size()));
    return b;
}

// A family picture too large for its family, a foreign maker's picture of a large size, and a
// phone picture lying on its side all report format 8. Small foreign-maker or upright phone
// pictures report 256. Some non-zero statuses still come with a format and extra bits, so a caller
// must read the outputs as well as the status.
INSTANTIATE_TEST_SUITE_P(
    Kinds, IdentifyTest,
    ::testing::Values(
        IdentifyCase{"Zm1Picture", [] { return FamilyJpeg(3, 640, 480); }, 0, 3, 0, 1},
        IdentifyCase{"Zm2Picture", [] { return FamilyJpeg(4, 640, 480); }, 0, 4, 0, 1},
        IdentifyCase{"Zm50Picture", [] { return FamilyJpeg(5, 1024, 768); }, 0, 5, 0, 1},
        IdentifyCase{"Zm70Picture", [] { return FamilyJpeg(7, 1280, 960); }, 0, 7, 0, 1},
        IdentifyCase{"Zm2PictureTooLargeForItsFamily", [] { return FamilyJpeg(4, 800, 600); }, 0, 8, 0, 1},
        IdentifyCase{"OtherMakerExif", [] { return OtherMakerJpeg(64, 48); }, 0, 256, 0, 1},
        IdentifyCase{"OtherMakerExifPhoneSize", [] { return OtherMakerJpeg(2000, 1500); }, 0, 8, 0, 1},
        IdentifyCase{"PhoneUpright", [] { return PhoneJpeg(64, 32, 1); }, 0, 256, 0, 1},
        IdentifyCase{"PhoneLyingOnItsSide", [] { return PhoneJpeg(64, 32, 6); }, 0, 8, 0, 1},
        IdentifyCase{"PlainJpeg", [] { return PlainJpeg(320, 240); }, 0x29, 1, 0, 1},
        IdentifyCase{"PlainProgressive", [] { return PlainJpeg(320, 240, {true, false}); }, 0x29, 1, 0x400, 1},
        IdentifyCase{"PlainGrey", [] { return PlainJpeg(320, 240, {false, true}); }, 0x29, 1, 0x500, 1},
        IdentifyCase{"PlainCmyk", [] { return PlainJpeg(320, 240, {false, false, true}); }, 0x29, 1, 0x500, 1},
        IdentifyCase{"PlainLarge", [] { return PlainJpeg(1600, 1200); }, 0x29, 1, 0x600, 1},
        IdentifyCase{"FamilyTiff", [] { return FamilyTiff(4, 64, 48); }, 0, 10, 0, 1},
        IdentifyCase{"LzwTiff", [] { return LzwTiff(64, 48); }, 0, 10, 0, 1},
        IdentifyCase{"Png", [] { return Png(64, 48); }, 0, 11, 0, 1},
        IdentifyCase{"Bmp24", [] { return Bmp(33, 17, 24); }, 0, 12, 0, 1},
        IdentifyCase{"Bmp32", [] { return Bmp(33, 17, 32); }, 0, 12, 0, 1},
        IdentifyCase{"Bmp8", [] { return Bmp(33, 17, 8); }, 0x2A, 0, 0, 0},
        IdentifyCase{"Zm2Sound", [] { return FamilySound(4); }, 0, 4, 0, 3},
        IdentifyCase{"Zm70Sound", [] { return FamilySound(7); }, 0, 7, 0, 3},
        IdentifyCase{"ForeignSound", [] { return Wav(2, 44100, 16, 100); }, 0x2A, 0, 0, 0},
        IdentifyCase{"Zm70Movie", [] { return FamilyMovie(); }, 0, 7, 0, 6},
        IdentifyCase{"ForeignMovie",
                     [] {
                         // Only the video handler code after 'vids' changes, so everything else
                         // about the family movie stays valid.
                         Bytes avi = FamilyMovie();
                         Patch(avi, {'v', 'i', 'd', 's', 'M', 'J', 'P', 'G'}, {'v', 'i', 'd', 's', 'X', 'V', 'I', 'D'});
                         return avi;
                     },
                     0x2A, 0, 0, 0},
        IdentifyCase{"Zm2PictureWithSound",
                     [] { return PictureWithSound(FamilyJpeg(4, 64, 48), FamilySound(4)); }, 0, 4, 0, 2},
        IdentifyCase{"Zm70PictureWithSound",
                     [] { return PictureWithSound(FamilyJpeg(7, 64, 48), FamilySound(7)); }, 0, 7, 0, 2},
        IdentifyCase{"TruncatedJpegHeader", [] { return Truncated(FamilyJpeg(4, 64, 48), 300); }, 0x21, 0, 0, 0},
        IdentifyCase{"TruncatedWav", [] { return Truncated(FamilySound(4), 100); }, 0x21, 0, 0, 0},
        IdentifyCase{"TruncatedPng", [] { return Truncated(Png(64, 48), 20); }, 0x21, 0, 0, 0},
        IdentifyCase{"K4zIsNotExifkits", [] { return K4z(8, 8, "x", 0); }, 0x20, 0, 0, 0},
        IdentifyCase{"Text", [] { return Bytes{'h', 'e', 'l', 'l', 'o', '\n'}; }, 0x20, 0, 0, 0},
        IdentifyCase{"Empty", [] { return Bytes{}; }, 0x20, 0, 0, 0}),
    [](const ::testing::TestParamInfo<IdentifyCase>& p) { return std::string(p.param.name); });

// Each output is preset to 1. After the missing file, the folder, the null path and the null
// output, all three read zero.
TEST_F(ImagingTest, IdentifyReportsMissingFilesAndArguments) {
    uint16_t format = 1, variant = 1;
    uint32_t extra = 1;
    EXPECT_EQ(ExkIdentifyFile((folder_ / "absent.jpg").c_str(), &format, &extra, &variant), EXK_IO_ERROR);
    EXPECT_EQ(ExkIdentifyFile(folder_.path().c_str(), &format, &extra, &variant), EXK_IO_ERROR);
    EXPECT_EQ(ExkIdentifyFile(nullptr, &format, &extra, &variant), EXK_BAD_ARGUMENT);
    EXPECT_EQ(ExkIdentifyFile("x", nullptr, &extra, &variant), EXK_BAD_ARGUMENT);
    EXPECT_EQ(format, 0);
    EXPECT_EQ(extra, 0u);
    EXPECT_EQ(variant, 0);
}

TEST_F(ImagingTest, HugeDimensionsAreRefusedBeforeDecoding) {
    // A small JPEG whose frame header claims 65000 x 65000 pixels.
    Bytes jpeg = PlainJpeg(16, 16);
    // The SOF0 frame header keeps its length 0x11 and precision 8. Only the big-endian height and
    // width change, from 16 to 65000. Identification calls this unusable, and decoding refuses it
    // as too large without making an output.
    ASSERT_TRUE(Patch(jpeg, {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10},
                      {0xFF, 0xC0, 0x00, 0x11, 0x08, 0xFD, 0xE8, 0xFD, 0xE8}));
    std::string path = folder_ / "huge.jpg";
    WriteFile(path, jpeg);
    uint16_t format = 0, variant = 0;
    uint32_t extra = 0;
    EXPECT_EQ(ExkIdentifyFile(path.c_str(), &format, &extra, &variant), EXK_UNUSABLE);
    ZqMem block = ToBlock(jpeg), decoded = nullptr;
    EXPECT_EQ(ExkDecodeImage(block, &decoded), EXK_TOO_LARGE);
    EXPECT_EQ(decoded, nullptr);
    ZqMemFree(block);

    // 20000 x 20000 fits at 1/8 scale, but a progressive picture would need
    // all its coefficients in memory: refused instead of allocated.
    Bytes progressive = PlainJpeg(16, 16, {true, false});
    // The same change in an SOF2 (progressive) header. Only a non-zero status and no output are
    // required.
    ASSERT_TRUE(Patch(progressive, {0xFF, 0xC2, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10},
                      {0xFF, 0xC2, 0x00, 0x11, 0x08, 0x4E, 0x20, 0x4E, 0x20}));
    block = ToBlock(progressive);
    EXPECT_NE(ExkDecodeImage(block, &decoded), 0);
    EXPECT_EQ(decoded, nullptr);
    ZqMemFree(block);
}

// A FIFO with no writer would block an ordinary open for reading. The test returning at all shows
// that both identification calls give an I/O error instead of waiting.
TEST_F(ImagingTest, IdentifyDoesNotWaitOnAPipe) {
    std::string fifo = folder_ / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    uint16_t format = 0, variant = 0, kind = 0;
    uint32_t extra = 0;
    EXPECT_EQ(ExkIdentifyFile(fifo.c_str(), &format, &extra, &variant), EXK_IO_ERROR);
    EXPECT_EQ(K4zIdentifyFile(fifo.c_str(), &kind), EXK_IO_ERROR);
}

// The width is a little-endian 32-bit value at bytes 8 to 11. The good width 20 is 0x14, so
// setting byte 10 to 0x20 gives 0x200014, beyond the 8192 limit.
TEST(K4zIdentify, RecognisesOnlyValidHeaders) {
    TempFolder folder;
    struct Case {
        const char* name;
        Bytes data;
        uint16_t status;
        uint16_t kind;
    };
    Bytes good = K4z(20, 10, "text", 1);
    Bytes badDimensions = good;
    badDimensions[8] = 0;  // width 0
    badDimensions[9] = 0;
    Bytes oversized = good;
    oversized[10] = 0x20;  // width 0x200014: beyond 8192
    std::vector<Case> cases = {{"valid", good, 0, 1},
                               {"raw", K4z(3, 2, nullptr, 0), 0, 1},
                               {"zero width", badDimensions, EXK_DAMAGED, 0},
                               {"oversized", oversized, EXK_DAMAGED, 0},
                               {"short header", Bytes(good.begin(), good.begin() + 20), EXK_DAMAGED, 0},
                               {"jpeg", PlainJpeg(8, 8), EXK_UNKNOWN_FORMAT, 0},
                               {"empty", {}, EXK_UNKNOWN_FORMAT, 0}};
    // kind starts at 7 and must come back as 0 on every failure, the I/O error included.
    for (const Case& c : cases) {
        std::string path = folder / "f.k4z";
        WriteFile(path, c.data);
        uint16_t kind = 7;
        EXPECT_EQ(K4zIdentifyFile(path.c_str(), &kind), c.status) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
    uint16_t kind = 7;
    EXPECT_EQ(K4zIdentifyFile((folder / "absent").c_str(), &kind), EXK_IO_ERROR);
    EXPECT_EQ(kind, 0);
}

// ---- CheckXIFLoadableMem and ModifyXIFMem -----------------------------------

struct CheckCase {
    // model is the camera model asked about, and type is the stored type the check reports, or 0
    // when refused.
    const char* name;
    std::function<Bytes()> make;
    uint16_t model;
    uint16_t status;
    uint16_t type;
};

class CheckTest : public ImagingTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckTest, TellsWhatTheModelStores) {
    const CheckCase& c = GetParam();
    Bytes content = c.make();
    // Content is zero-padded to whole kilobytes, the form in which blocks are checked elsewhere.
    size_t padded = (content.size() + 1023) / 1024 * 1024;
    ZqMem block = ToBlock(content, padded);
    uint16_t type = 99;
    ExkLoadInfo info{};
    EXPECT_EQ(CheckXIFLoadableMem(block, static_cast<uint32_t>(padded), c.model, &info, &type), c.status);
    EXPECT_EQ(type, c.type);
    // Other content reports its own size without the padding: a 5000-byte JPEG in a 5120-byte
    // block gives 5000.
    if (c.status == 0) {
        EXPECT_EQ(info.fileType, c.type);
        // A TIFF has no end marker: its padding stays.
        EXPECT_EQ(info.contentSize, c.type == EXK_TYPE_TIFF ? padded : content.size());
    }
    ZqMemFree(block);
}

// A family picture followed by the same family's sound, the combination reported as type 4 on
// model 4.
Bytes Kja(uint16_t family) { return PictureWithSound(FamilyJpeg(family, 64, 48), FamilySound(family)); }

// A 640x480 picture is taken by models 3 and 7. 1280x960 is too large for model 4 but taken by 5.
// A family-4 sound is taken by 4 and 7 but not by 3. A family-7 sound is taken only by 7. 6 is not
// a model and is refused as an argument.
INSTANTIATE_TEST_SUITE_P(
    Models, CheckTest,
    ::testing::Values(
        CheckCase{"VgaJpegOnZm1", [] { return FamilyJpeg(4, 640, 480); }, 3, 0, 1},
        CheckCase{"VgaJpegOnZm70", [] { return FamilyJpeg(4, 640, 480); }, 7, 0, 1},
        CheckCase{"LargeJpegOnZm2", [] { return FamilyJpeg(7, 1280, 960); }, 4, EXK_TOO_LARGE, 0},
        CheckCase{"LargeJpegOnZm50", [] { return FamilyJpeg(7, 1280, 960); }, 5, 0, 1},
        CheckCase{"ProgressiveJpeg", [] { return PlainJpeg(64, 48, {true, false}); }, 7, EXK_NOT_TAKEN, 0},
        CheckCase{"TruncatedJpeg", [] { return Truncated(FamilyJpeg(4, 320, 240), 4000); }, 4, EXK_DAMAGED, 0},
        CheckCase{"TiffOnZm1", [] { return FamilyTiff(3, 64, 48); }, 3, 0, 2},
        CheckCase{"Zm2SoundOnZm1", [] { return FamilySound(4); }, 3, EXK_NOT_TAKEN, 0},
        CheckCase{"Zm2SoundOnZm2", [] { return FamilySound(4); }, 4, 0, 3},
        CheckCase{"Zm2SoundOnZm70", [] { return FamilySound(4); }, 7, 0, 3},
        CheckCase{"Zm70SoundOnZm2", [] { return FamilySound(7); }, 4, EXK_NOT_TAKEN, 0},
        CheckCase{"Zm70SoundOnZm70", [] { return FamilySound(7); }, 7, 0, 3},
        CheckCase{"KjaOnZm2", [] { return Kja(4); }, 4, 0, 4},
        CheckCase{"KjaOnZm50", [] { return Kja(4); }, 5, EXK_NOT_TAKEN, 0},
        CheckCase{"KtaOnZm70",
                  [] { return PictureWithSound(FamilyTiff(7, 64, 48), FamilySound(7)); }, 7, 0, 5},
        CheckCase{"MovieOnZm70", [] { return FamilyMovie(); }, 7, 0, 6},
        CheckCase{"MovieOnZm2", [] { return FamilyMovie(); }, 4, EXK_NOT_TAKEN, 0},
        CheckCase{"PngOnZm70", [] { return Png(64, 48); }, 7, EXK_NOT_TAKEN, 0},
        CheckCase{"Garbage", [] { return Bytes(3000, 0x5A); }, 7, EXK_UNKNOWN_FORMAT, 0},
        CheckCase{"UnknownModel", [] { return FamilyJpeg(4, 64, 48); }, 6, EXK_BAD_ARGUMENT, 0}),
    [](const ::testing::TestParamInfo<CheckCase>& p) { return std::string(p.param.name); });

// A null block, a size beyond the block's real 2048 bytes, and a size of zero are all refused, and
// the type is cleared each time.
TEST_F(ImagingTest, CheckRefusesBadBlocks) {
    uint16_t type = 5;
    EXPECT_EQ(CheckXIFLoadableMem(nullptr, 1024, 4, nullptr, &type), EXK_BAD_ARGUMENT);
    ZqMem block = ToBlock(FamilyJpeg(4, 64, 48), 2048);
    EXPECT_EQ(CheckXIFLoadableMem(block, 4096, 4, nullptr, &type), EXK_BAD_ARGUMENT) << "size beyond the block";
    EXPECT_EQ(CheckXIFLoadableMem(block, 0, 4, nullptr, &type), EXK_BAD_ARGUMENT);
    EXPECT_EQ(type, 0);
    ZqMemFree(block);
}

// With 0x30 the adapted copy is padded to kilobytes, reports a non-zero value, passes the model-3
// check as type 1, and reads back as family 4 with no thumbnail.
TEST_F(ImagingTest, ModifyForTheFirstZm1VariantDropsTheThumbnail) {
    Bytes jpeg = FamilyJpeg(4, 320, 240);
    ZqMem block = ToBlock(jpeg, 1024 * ((jpeg.size() + 1023) / 1024));
    uint32_t value = 0, newSize = 0;
    ZqMem adapted = nullptr;
    ASSERT_EQ(ModifyXIFMem(0x30, block, static_cast<uint32_t>(ZqMemSize(block)), &value, &adapted, &newSize), 0);
    ASSERT_NE(adapted, nullptr);
    EXPECT_EQ(newSize % 1024, 0u);
    EXPECT_EQ(newSize, ZqMemSize(adapted));
    EXPECT_GT(value, 0u);
    uint16_t type = 0;
    EXPECT_EQ(CheckXIFLoadableMem(adapted, newSize, 3, nullptr, &type), 0);
    EXPECT_EQ(type, 1);
    std::string path = folder_ / "adapted.jpg";
    WriteFile(path, FromBlock(adapted, newSize));
    ExkImageRecord record{};
    uint16_t format = 0;
    ASSERT_EQ(ExkReadImageFile(path.c_str(), &record, &format, nullptr, 0), 0);
    EXPECT_EQ(format, 4);
    EXPECT_EQ(record.thumbnail, nullptr);
    ZqMemFree(record.image);

    // Other cameras get the data unchanged, padded.
    ZqMem copy = nullptr;
    // Given the unpadded length, the copy under 0x40 begins with the original bytes unchanged, and
    // the value is 0.
    ASSERT_EQ(ModifyXIFMem(0x40, block, static_cast<uint32_t>(jpeg.size()), &value, &copy, &newSize), 0);
    EXPECT_EQ(value, 0u);
    Bytes copied = FromBlock(copy, newSize);
    EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.end(), copied.begin()));
    ZqMemFree(copy);
    ZqMemFree(adapted);
    ZqMemFree(block);
}

// Each listed ordinal resolves to its named function. The gaps, 0 and anything past the table such
// as 1000 give null.
TEST(ExifkitOrdinals, TableMatchesTheNamedFunctions) {
    EXPECT_EQ(ExkProcAddress(15), reinterpret_cast<void*>(&ExkReadImageFile));
    EXPECT_EQ(ExkProcAddress(26), reinterpret_cast<void*>(&ExkDecodeImage));
    EXPECT_EQ(ExkProcAddress(34), reinterpret_cast<void*>(&ExkStoreAsPath));
    EXPECT_EQ(ExkProcAddress(35), reinterpret_cast<void*>(&ExkIdentifyFile));
    EXPECT_EQ(ExkProcAddress(41), reinterpret_cast<void*>(&ExkStoreInFolder));
    EXPECT_EQ(ExkProcAddress(42), reinterpret_cast<void*>(&ExkBuildCameraBlock));
    EXPECT_EQ(ExkProcAddress(44), reinterpret_cast<void*>(&ExkGetSoundFileName));
    EXPECT_EQ(ExkProcAddress(50), reinterpret_cast<void*>(&ExkThumbnailToDib));
    EXPECT_EQ(ExkProcAddress(55), reinterpret_cast<void*>(&ExkScaleImage));
    EXPECT_EQ(ExkProcAddress(66), reinterpret_cast<void*>(&ExkWriteImageFile));
    for (uint32_t empty : {0u, 1u, 14u, 16u, 43u, 67u, 1000u}) EXPECT_EQ(ExkProcAddress(empty), nullptr) << empty;
    EXPECT_EQ(K4zProcAddress(1), reinterpret_cast<void*>(&K4zIdentifyFile));
    EXPECT_EQ(K4zProcAddress(7), reinterpret_cast<void*>(&K4zDecodeFile));
    for (uint32_t empty : {0u, 2u, 6u, 8u}) EXPECT_EQ(K4zProcAddress(empty), nullptr) << empty;
}

}  // namespace
}  // namespace zq::imaging::test

namespace zq::imaging::test {
namespace {

// Damaged copies of every kind of sample, through every reading call: each
// answers a status, none prints (libjpeg, libtiff, libpng and libexif all
// have something to say about these), nothing leaks.
TEST_F(ImagingTest, DamagedFilesGiveAStatusAndPrintNothing) {
    // One sample of each kind of input the readers meet, so each reader sees damage in its own
    // format.
    std::vector<Bytes> samples = {FamilyJpeg(4, 160, 120),
                                  FamilyTiff(4, 40, 30),
                                  Png(40, 30),
                                  Bmp(40, 30, 24),
                                  FamilySound(4),
                                  FamilyMovie(64, 48, 2),
                                  PictureWithSound(FamilyJpeg(4, 64, 48), FamilySound(4)),
                                  ThumbnailData(4),
                                  PlainJpeg(64, 48, {true, false})};
    std::vector<Bytes> damaged;
    for (const Bytes& s : samples) {
        // Five truncations and three single-byte XOR flips give 8 damaged copies per sample, 72 in
        // all across the 9 samples.
        for (size_t keep : {size_t{1}, size_t{9}, size_t{40}, s.size() / 3, s.size() - 3})
            damaged.push_back(Truncated(s, keep));
        for (size_t at : {size_t{3}, size_t{20}, s.size() / 2}) {
            Bytes flipped = s;
            flipped[at] ^= 0xA5;
            damaged.push_back(flipped);
        }
    }
    std::string path = folder_ / "damaged", log = folder_ / "log";
    // What the test program itself has buffered so far belongs to the
    // terminal, not to the log.
    std::fflush(stdout);
    std::fflush(stderr);
    // The real descriptors 1 and 2 are saved, then both are pointed at the log. This also catches
    // output that a library writes straight to the descriptors rather than through the C streams.
    int saved[2] = {dup(1), dup(2)};
    int sink = open(log.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(sink, 0);
    dup2(sink, 1);
    dup2(sink, 2);
    std::vector<uint16_t> statuses;
    for (const Bytes& d : damaged) {
        WriteFile(path, d);
        uint16_t format = 0, variant = 0, type = 0, kind = 0;
        uint32_t extra = 0;
        statuses.push_back(ExkIdentifyFile(path.c_str(), &format, &extra, &variant));
        K4zIdentifyFile(path.c_str(), &kind);
        ZqMem block = ToBlock(d, (d.size() + 1023) / 1024 * 1024);
        statuses.push_back(CheckXIFLoadableMem(block, static_cast<uint32_t>(ZqMemSize(block)), 7, nullptr, &type));
        ZqMem out = nullptr;
        if (ExkDecodeImage(block, &out) == 0) ZqMemFree(out);
        out = nullptr;
        if (ExkThumbnailToDib(4, block, &out) == 0) ZqMemFree(out);
        ZqMemFree(block);
    }
    // Flushed before restoring, so anything still buffered lands in the log and not on the
    // terminal.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved[0], 1);
    dup2(saved[1], 2);
    close(saved[0]);
    close(saved[1]);
    close(sink);
    const Bytes printed = ReadFile(log);
    EXPECT_TRUE(printed.empty()) << std::string(printed.begin(), printed.end());
    // Cut to a byte or nine nothing can be recognised; most damage is seen.
    EXPECT_GT(std::count_if(statuses.begin(), statuses.end(), [](uint16_t s) { return s != 0; }),
              static_cast<long>(statuses.size() / 2));
}

}  // namespace
}  // namespace zq::imaging::test

namespace zq::imaging::test {
namespace {

// The command module loads the library by file name for every file it sends
// and looks its two functions up by name; the programs bind by ordinal.
TEST(ExifkitLoading, NamesResolveInTheBuiltLibraries) {
    for (const char* file : {"libexifkit.so", "libk4zconv.so"}) {
        std::string path = std::string(ZQ_BIN_DIR) + "/" + file;
        // RTLD_NOW makes an unresolved symbol fail here at load time. RTLD_LOCAL keeps the
        // library's symbols out of the global namespace.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        if (std::string(file) == "libexifkit.so") {
            for (const char* name : {"CheckXIFLoadableMem", "ModifyXIFMem", "ExkProcAddress"})
                EXPECT_NE(dlsym(handle, name), nullptr) << name;
            // The table is looked up by name, the way the command module does, and the ordinals
            // are checked through that loaded copy.
            auto table = reinterpret_cast<void* (*)(uint32_t)>(dlsym(handle, "ExkProcAddress"));
            ASSERT_NE(table, nullptr);
            for (uint32_t ordinal : {15u, 26u, 34u, 35u, 41u, 42u, 44u, 50u, 55u, 66u})
                EXPECT_NE(table(ordinal), nullptr) << ordinal;
            // An internal function name must not be exported from the library.
            EXPECT_EQ(dlsym(handle, "Analyse"), nullptr) << "internals stay hidden";
        } else {
            auto table = reinterpret_cast<void* (*)(uint32_t)>(dlsym(handle, "K4zProcAddress"));
            ASSERT_NE(table, nullptr);
            EXPECT_NE(table(1), nullptr);
            EXPECT_NE(table(7), nullptr);
        }
        dlclose(handle);
    }
}

}  // namespace
}  // namespace zq::imaging::test
