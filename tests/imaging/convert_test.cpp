// Thumbnail conversion (ordinal 50), the re-encoding steps (15, 26, 55, 66),
// K4Z decoding (k4zconv 7), a picture's sound (44) and the camera's data
// block (42).
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "exifkit.h"
#include "imaging_fixture.h"
#include "k4zconv.h"

namespace zq::imaging::test {
namespace {

// The three header fields the tests compare. They stay zero when the block is too short to hold a
// header.
struct DibFacts {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bits = 0;
};

// Reads the header in the layout of a Windows BITMAPINFOHEADER at the very start of the block,
// with no file header in front: width at offset 4, height at 8 and bit count at 14. A block
// shorter than the 40-byte header gives all zeros, so a bad conversion fails the width check
// instead of reading past the bytes.
DibFacts ReadDib(ZqMem dib) {
    Bytes b = FromBlock(dib, ZqMemSize(dib));
    DibFacts f;
    if (b.size() < 40) return f;
    std::memcpy(&f.width, &b[4], 4);
    std::memcpy(&f.height, &b[8], 4);
    std::memcpy(&f.bits, &b[14], 2);
    return f;
}

// R, G, B of the pixel at (x, y) counted from the top.
std::array<int, 3> DibPixel(ZqMem dib, int x, int y) {
    Bytes b = FromBlock(dib, ZqMemSize(dib));
    DibFacts f = ReadDib(dib);
    // Rows are padded to a multiple of 4 bytes, for example width 123 gives 369 bytes of pixels
    // padded to 372. Pixels start right after the 40-byte header, which holds only for 24-bit
    // pictures with no colour table. Rows run bottom-up, so row y from the top is row height-1-y,
    // and each pixel is stored as B, G, R, hence the reversed return.
    size_t stride = (static_cast<size_t>(f.width) * 3 + 3) & ~size_t{3};
    const uint8_t* p = &b[40 + (f.height - 1 - y) * stride + x * 3];
    return {p[2], p[1], p[0]};
}

// ---- Ordinal 50 -------------------------------------------------------------

struct ThumbCase {
    // Each case holds its name, the family passed to the conversion, a maker for the input bytes,
    // the expected status and, on success, the expected size.
    const char* name;
    uint16_t family;
    std::function<Bytes()> make;
    uint16_t status;
    int32_t width;
    int32_t height;
};

class ThumbnailTest : public ImagingTest, public ::testing::WithParamInterface<ThumbCase> {};

TEST_P(ThumbnailTest, ConvertsTheCamerasThumbnailData) {
    const ThumbCase& c = GetParam();
    ZqMem data = ToBlock(c.make());
    // Preset to a non-null value, so the failure branch proves that the call clears the output
    // rather than leaving it untouched.
    ZqMem dib = reinterpret_cast<ZqMem>(1);
    EXPECT_EQ(ExkThumbnailToDib(c.family, data, &dib), c.status);
    if (c.status == 0) {
        ASSERT_NE(dib, nullptr);
        DibFacts f = ReadDib(dib);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.bits, 24);
        ZqMemFree(dib);
    } else {
        EXPECT_EQ(dib, nullptr);
    }
    ZqMemFree(data);
}

// Takes its argument by value and shortens that copy. A keep larger than the size would pad with
// zero bytes, so callers pass only shorter lengths.
Bytes Cut(Bytes b, size_t keep) {
    b.resize(keep);
    return b;
}

// Family 4 accepts the JPEG data of family 5 and gives 160x120, but family 7 refuses raw family-4
// data. The cases therefore expect the data's own kind to matter, not only the family argument.
// Family 3 is refused as an argument before its data is looked at.
INSTANTIATE_TEST_SUITE_P(
    Families, ThumbnailTest,
    ::testing::Values(ThumbCase{"Zm2Raw", 4, [] { return ThumbnailData(4); }, 0, 80, 60},
                      ThumbCase{"Zm50Jpeg", 5, [] { return ThumbnailData(5); }, 0, 160, 120},
                      ThumbCase{"Zm70Jpeg", 7, [] { return ThumbnailData(7); }, 0, 160, 120},
                      ThumbCase{"Zm2SendingJpeg", 4, [] { return ThumbnailData(5); }, 0, 160, 120},
                      ThumbCase{"RawFromZm70", 7, [] { return ThumbnailData(4); }, EXK_UNKNOWN_FORMAT, 0, 0},
                      ThumbCase{"TruncatedRaw", 4, [] { return Cut(ThumbnailData(4), 5000); }, EXK_DAMAGED, 0, 0},
                      ThumbCase{"ShortRawHeader", 4, [] { return Cut(ThumbnailData(4), 10); }, EXK_DAMAGED, 0, 0},
                      ThumbCase{"TruncatedJpeg", 5, [] { return Cut(ThumbnailData(5), 100); }, EXK_DAMAGED, 0, 0},
                      ThumbCase{"JpegCutInTheScan", 7,
                                [] {
                                    // Two thirds of the bytes keeps the headers whole and cuts
                                    // inside the compressed scan, so the failure has to come from
                                    // decoding rather than from parsing.
                                    Bytes b = ThumbnailData(7);
                                    return Cut(b, b.size() * 2 / 3);
                                },
                                EXK_DAMAGED, 0, 0},
                      ThumbCase{"Zm1HasNone", 3, [] { return ThumbnailData(4); }, EXK_BAD_ARGUMENT, 0, 0},
                      ThumbCase{"Garbage", 5, [] { return Bytes(500, 7); }, EXK_UNKNOWN_FORMAT, 0, 0}),
    [](const ::testing::TestParamInfo<ThumbCase>& p) { return std::string(p.param.name); });

// A solid 80x60 colour (200, 30, 40) is made into raw family-4 data and converted back. The
// expected size 16 + 80*60*2 = 9616 is a 16-byte header plus two bytes per pixel. Storing a pixel
// in two bytes loses low bits, hence the tolerance of 3.
TEST_F(ImagingTest, RawThumbnailKeepsItsColours) {
    Bytes red = Solid(80, 60, 200, 30, 40);
    ZqMem data = nullptr, dib = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(ExkMakeThumbnailData(4, red.data(), 80, 60, &data, &size), 0);
    EXPECT_EQ(size, 16u + 80 * 60 * 2);
    ASSERT_EQ(ExkThumbnailToDib(4, data, &dib), 0);
    // Checks two opposite corners and the centre, so a flipped or shifted image would still be
    // caught.
    for (auto [x, y] : {std::pair{0, 0}, {79, 59}, {40, 30}}) {
        auto rgb = DibPixel(dib, x, y);
        EXPECT_NEAR(rgb[0], 200, 3);
        EXPECT_NEAR(rgb[1], 30, 3);
        EXPECT_NEAR(rgb[2], 40, 3);
    }
    ZqMemFree(dib);
    ZqMemFree(data);
}

// ---- Re-encoding: 15, 26, 55, 66 ---------------------------------------------

struct ReencodeCase {
    // readFormat is the format the first read reports, sizeClass goes to the scaling step, target
    // is the family written, and identifiedFormat is what identification then reports for the
    // written file.
    const char* name;
    std::function<Bytes()> make;
    uint16_t readFormat;
    uint16_t sizeClass;
    uint16_t target;
    uint16_t identifiedFormat;
    int32_t scaledWidth;
    int32_t scaledHeight;
};

class ReencodeTest : public ImagingTest, public ::testing::WithParamInterface<ReencodeCase> {};

// The steps as the copy-to-camera program takes them.
TEST_P(ReencodeTest, GivesAPictureOfTheTargetFamily) {
    const ReencodeCase& c = GetParam();
    // The listing check further down expects exactly these two names in the folder, so the writer
    // must leave no other file behind.
    std::string source = folder_ / "source", written = folder_ / "_TPwritten";
    WriteFile(source, c.make());
    ExkImageRecord record{};
    uint16_t format = 0;
    ExkReadOptions options{8, 8, 0};
    ASSERT_EQ(ExkReadImageFile(source.c_str(), &record, &format, &options, 0), 0);
    EXPECT_EQ(format, c.readFormat);
    ZqMem decoded = nullptr, scaled = nullptr;
    ASSERT_EQ(ExkDecodeImage(record.image, &decoded), 0);
    // Decoding makes a new block, so the read image is freed at once. The thumbnail stays in the
    // record and goes to the writer.
    ZqMemFree(record.image);
    ASSERT_EQ(ExkScaleImage(decoded, c.sizeClass, &scaled), 0);
    ZqMemFree(decoded);
    DibFacts f = ReadDib(scaled);
    EXPECT_EQ(f.width, c.scaledWidth);
    EXPECT_EQ(f.height, c.scaledHeight);
    // The record only borrows the scaled block. The test still frees it after the write, together
    // with the thumbnail the read produced.
    record.image = scaled;
    ExkWriterOptions writer{0, 1000, 10, 0};
    ASSERT_EQ(ExkWriteImageFile(written.c_str(), c.target, &record, &writer, 0), 0);
    ZqMemFree(scaled);
    ZqMemFree(record.thumbnail);

    uint16_t variant = 0;
    uint32_t extra = 0;
    EXPECT_EQ(ExkIdentifyFile(written.c_str(), &format, &extra, &variant), 0);
    EXPECT_EQ(format, c.identifiedFormat);
    EXPECT_EQ(variant, 1);
    EXPECT_EQ(ListFolder(folder_.path()), (std::vector<std::string>{"_TPwritten", "source"}));

    // The family's thumbnail size, whatever thumbnail the source had.
    ExkImageRecord again{};
    ASSERT_EQ(ExkReadImageFile(written.c_str(), &again, &format, nullptr, 0), 0);
    ASSERT_NE(again.thumbnail, nullptr);
    ZqMem thumbDib = nullptr;
    // The thumbnail is converted with family 4 for a family-4 target and with 7 otherwise. The
    // expected width is then 80 or 160, whatever thumbnail the source carried.
    ASSERT_EQ(ExkThumbnailToDib(c.target == 4 ? 4 : 7, again.thumbnail, &thumbDib), 0);
    EXPECT_EQ(ReadDib(thumbDib).width, c.target == 4 ? 80 : 160);
    ZqMemFree(thumbDib);
    ZqMemFree(again.image);
    ZqMemFree(again.thumbnail);
}

// Scaling fits the picture into its size class, keeping the aspect ratio and never enlarging. PNG
// 1000x500 in class 1 uses factor 640/1000 = 0.64 and gives 640x320. BMP 300x200 in class 2 stays
// 300x200. TIFF 2048x1536 in class 5 gives 1024x768, and 1600x1200 in class 2 gives 1280x960.
INSTANTIATE_TEST_SUITE_P(
    Sources, ReencodeTest,
    ::testing::Values(ReencodeCase{"PngForZm2", [] { return Png(1000, 500); }, 11, 1, 4, 4, 640, 320},
                      ReencodeCase{"BmpForZm70", [] { return Bmp(300, 200, 24); }, 12, 2, 7, 7, 300, 200},
                      ReencodeCase{"TiffForZm50", [] { return FamilyTiff(3, 2048, 1536); }, 10, 5, 5, 5, 1024, 768},
                      ReencodeCase{"ProgressiveForZm2", [] { return PlainJpeg(1600, 1200, {true, false}); }, 1, 1, 4,
                                   4, 640, 480},
                      ReencodeCase{"CmykForZm70", [] { return PlainJpeg(1600, 1200, {false, false, true}); }, 1, 2,
                                   7, 7, 1280, 960},
                      ReencodeCase{"LzwTiffForZm2", [] { return LzwTiff(800, 600); }, 10, 1, 4, 4, 640, 480},
                      ReencodeCase{"Zm2PictureForZm70", [] { return FamilyJpeg(4, 640, 480); }, 4, 2, 7, 7, 640, 480},
                      ReencodeCase{"Zm70PictureForZm2", [] { return FamilyJpeg(7, 1280, 960); }, 7, 1, 4, 4, 640,
                                   480}),
    [](const ::testing::TestParamInfo<ReencodeCase>& p) { return std::string(p.param.name); });

// A 4000x3000 JPEG decodes directly to 2000x1500, half of each side, instead of at full size.
TEST_F(ImagingTest, LargeJpegDecodesAtAReducedScale) {
    ZqMem block = ToBlock(PlainJpeg(4000, 3000)), decoded = nullptr;
    ASSERT_EQ(ExkDecodeImage(block, &decoded), 0);
    DibFacts f = ReadDib(decoded);
    EXPECT_EQ(f.width, 2000);
    EXPECT_EQ(f.height, 1500);
    ZqMemFree(decoded);
    ZqMemFree(block);
}

// orientation is the EXIF Orientation value written into the phone picture. width and height are
// the expected size once the picture has been turned upright.
struct OrientationCase {
    uint16_t orientation;
    int32_t width;
    int32_t height;
    int redX;  // a pixel inside the red corner once the picture is upright
    int redY;
};

class OrientationTest : public ImagingTest, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(OrientationTest, DecodingTurnsThePictureUpright) {
    const OrientationCase& c = GetParam();
    // The 64x32 source has its red corner around (8, 8) when it is upright, which is case 1.
    ZqMem block = ToBlock(PhoneJpeg(64, 32, c.orientation)), dib = nullptr;
    ASSERT_EQ(ExkDecodeImage(block, &dib), 0);
    DibFacts f = ReadDib(dib);
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
    auto red = DibPixel(dib, c.redX, c.redY);
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[2], 60);
    // The opposite corner is blue whatever the turn.
    auto blue = DibPixel(dib, c.width - 1 - c.redX, c.height - 1 - c.redY);
    EXPECT_LT(blue[0], 60);
    EXPECT_GT(blue[2], 200);
    ZqMemFree(dib);
    ZqMemFree(block);
}

// For orientation 2, a mirror, the red point moves to about (63-8, 8), which is (56, 8). For 6 the
// picture turns a quarter clockwise: (x, y) becomes (31-y, x), so (8, 8) becomes (23, 8), and the
// size becomes 32x64. The other cases are traced the same way.
INSTANTIATE_TEST_SUITE_P(Orientations, OrientationTest,
                         ::testing::Values(OrientationCase{1, 64, 32, 8, 8}, OrientationCase{2, 64, 32, 56, 8},
                                           OrientationCase{3, 64, 32, 56, 24}, OrientationCase{6, 32, 64, 24, 8},
                                           OrientationCase{8, 32, 64, 8, 56}, OrientationCase{5, 32, 64, 8, 8},
                                           OrientationCase{7, 32, 64, 24, 56}));

TEST_F(ImagingTest, ReencodingStepsRefuseBadInput) {
    // Preset to a non-null value, so each failing call is shown to clear the output.
    ZqMem out = reinterpret_cast<ZqMem>(1);
    ZqMem garbage = ToBlock(Bytes(100, 1));
    EXPECT_EQ(ExkDecodeImage(garbage, &out), EXK_UNKNOWN_FORMAT);
    EXPECT_EQ(out, nullptr);
    // The scaling step checks its input itself and refuses bytes that are not a bitmap, instead of
    // reading them as one.
    EXPECT_EQ(ExkScaleImage(garbage, 1, &out), EXK_BAD_ARGUMENT) << "not a bitmap";
    ZqMem truncated = ToBlock(Cut(FamilyJpeg(4, 320, 240), 3000));
    EXPECT_EQ(ExkDecodeImage(truncated, &out), EXK_DAMAGED);
    ZqMem dib = nullptr;
    ZqMem small = ToBlock(Png(8, 8));
    ASSERT_EQ(ExkDecodeImage(small, &dib), 0);
    // 6 is outside the size classes the scaling step accepts, so it is refused before any work.
    EXPECT_EQ(ExkScaleImage(dib, 6, &out), EXK_BAD_ARGUMENT) << "no such size class";
    ExkImageRecord record{};
    record.image = dib;
    std::string path = folder_ / "out.jpg";
    // Target family 6 is refused as an argument, and a missing folder gives an I/O error. In both
    // cases no file may remain at the path.
    EXPECT_EQ(ExkWriteImageFile(path.c_str(), 6, &record, nullptr, 0), EXK_BAD_ARGUMENT);
    EXPECT_EQ(ExkWriteImageFile((folder_ / "missing/out.jpg").c_str(), 4, &record, nullptr, 0), EXK_IO_ERROR);
    EXPECT_FALSE(FileExists(path));
    // Format and the record's image are set beforehand, so the check proves that a failed read
    // clears its outputs.
    uint16_t format = 1;
    EXPECT_EQ(ExkReadImageFile((folder_ / "absent").c_str(), &record, &format, nullptr, 0), EXK_IO_ERROR);
    EXPECT_EQ(record.image, nullptr) << "outputs cleared";
    // A sound file named .jpg is refused as an unknown format: reading goes by the content, not by
    // the extension.
    WriteFile(path, FamilySound(4));
    EXPECT_EQ(ExkReadImageFile(path.c_str(), &record, &format, nullptr, 0), EXK_UNKNOWN_FORMAT);
    ZqMemFree(dib);
    ZqMemFree(small);
    ZqMemFree(truncated);
    ZqMemFree(garbage);
}

// ---- K4Z ------------------------------------------------------------------

class K4zDecodeTest : public ImagingTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(K4zDecodeTest, RoundTripsPixelsAndText) {
    // The two compression settings, 0 and 1, both have to decode back to identical pixels.
    uint8_t compression = GetParam();
    Bytes rgb = Gradient(123, 45);
    ZqMem file = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(K4zEncode(rgb.data(), 123, 45, "Twenty chars exactly", compression, &file, &size), 0);
    std::string path = folder_ / "pic.k4z";
    WriteFile(path, FromBlock(file, size));
    ZqMemFree(file);
    K4zDecodeResult result{};
    K4zDecodeOptions options{0, 0, 8, 8, {0, 0, 0, 0}};
    ASSERT_EQ(K4zDecodeFile(path.c_str(), &result, &options, nullptr), 0);
    // The text is a fixed field of exactly 20 characters with no terminator, hence the explicit
    // length.
    EXPECT_EQ(std::string(result.text, 20), "Twenty chars exactly");
    DibFacts f = ReadDib(result.image);
    EXPECT_EQ(f.width, 123);
    EXPECT_EQ(f.height, 45);
    // Corners and an inner pixel must match the source exactly, so decoding must lose nothing in
    // either setting.
    for (auto [x, y] : {std::pair{0, 0}, {122, 44}, {61, 20}}) {
        auto px = DibPixel(result.image, x, y);
        const uint8_t* want = &rgb[(static_cast<size_t>(y) * 123 + x) * 3];
        EXPECT_EQ(px, (std::array<int, 3>{want[0], want[1], want[2]}));
    }
    // The preview only has to fit within 80x60. Its exact size is not fixed.
    DibFacts preview = ReadDib(result.preview);
    EXPECT_LE(preview.width, 80);
    EXPECT_LE(preview.height, 60);
    ZqMemFree(result.image);
    ZqMemFree(result.preview);
}

INSTANTIATE_TEST_SUITE_P(Compressions, K4zDecodeTest, ::testing::Values(0, 1));

TEST_F(ImagingTest, K4zDamageIsReported) {
    Bytes good = K4z(64, 32, "abc", 1);
    struct Case {
        const char* name;
        Bytes data;
    };
    Bytes flipped = good;
    flipped[60] ^= 0x40;
    Bytes badRun = K4z(4, 1, nullptr, 1);
    // The header fields are little-endian 32-bit values. Bytes 8 to 11 set width 4, bytes 12 to 15
    // set one row, bytes 40 to 43 give the data length 2, and the CRC goes at byte 44.
    Bytes crafted(good.begin(), good.begin() + 48);
    // One row of 12 bytes, but a run of 100: a run past the row's end.
    Bytes runData{0x9D, 0x11};
    crafted[40] = 2;
    crafted[41] = crafted[42] = crafted[43] = 0;
    crafted[8] = 4;
    crafted[9] = crafted[10] = crafted[11] = 0;
    crafted[12] = 1;
    crafted[13] = crafted[14] = crafted[15] = 0;
    uint32_t crc = 0;
    {
        // CRC-32 of the two data bytes, so that only the run is wrong.
        uint32_t c = 0xFFFFFFFF;
        for (uint8_t byte : runData) {
            c ^= byte;
            // The usual bitwise CRC-32 with the reflected polynomial. 0u - (c & 1) is all ones
            // exactly when the low bit is set, so the polynomial is XORed in only then, without a
            // branch.
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        }
        crc = ~c;
    }
    // Copied in host byte order, which gives the file's little-endian layout on a little-endian
    // host.
    std::memcpy(&crafted[44], &crc, 4);
    crafted.insert(crafted.end(), runData.begin(), runData.end());
    std::vector<Case> cases = {{"truncated", Cut(good, good.size() - 10)},
                               {"flipped data", flipped},
                               {"run past the row", crafted},
                               {"header only", Cut(good, 48)},
                               {"not k4z", PlainJpeg(8, 8)}};
    for (const Case& c : cases) {
        std::string path = folder_ / "bad.k4z";
        WriteFile(path, c.data);
        K4zDecodeResult result{};
        uint16_t status = K4zDecodeFile(path.c_str(), &result, nullptr, nullptr);
        EXPECT_NE(status, 0) << c.name;
        // On each failure, the status inside the result repeats the return value, and both image
        // outputs stay null.
        EXPECT_EQ(result.status, status) << c.name;
        EXPECT_EQ(result.image, nullptr) << c.name;
        EXPECT_EQ(result.preview, nullptr) << c.name;
    }
    K4zDecodeResult result{};
    // The same good file with 16 in the third option field, where the round trip uses 8, is
    // refused as a bad argument.
    K4zDecodeOptions sixteen{0, 0, 16, 8, {0, 0, 0, 0}};
    std::string path = folder_ / "good.k4z";
    WriteFile(path, good);
    EXPECT_EQ(K4zDecodeFile(path.c_str(), &result, &sixteen, nullptr), EXK_BAD_ARGUMENT);
}

// The K4Z conversion as the copy-to-camera program runs it: decode, scale,
// write with the file's text.
TEST_F(ImagingTest, K4zConversionCarriesTheTextIntoTheWrittenPicture) {
    std::string source = folder_ / "a.k4z", written = folder_ / "_TP1";
    // Size class 1 brings 800x600 down by 0.8 to 640x480, the size checked after reading back.
    WriteFile(source, K4z(800, 600, "Holiday 1999", 1));
    K4zDecodeResult decoded{};
    ASSERT_EQ(K4zDecodeFile(source.c_str(), &decoded, nullptr, nullptr), 0);
    ZqMemFree(decoded.preview);
    ZqMem scaled = nullptr;
    ASSERT_EQ(ExkScaleImage(decoded.image, 1, &scaled), 0);
    ZqMemFree(decoded.image);
    ExkImageRecord record{};
    record.image = scaled;
    // The text is copied out of the decode result, which is a plain array and stays valid after
    // its image blocks are freed. hasText must be set for the writer to store it.
    std::memcpy(record.text, decoded.text, 20);
    record.hasText = 1;
    ASSERT_EQ(ExkWriteImageFile(written.c_str(), 4, &record, nullptr, 0), 0);
    ZqMemFree(scaled);
    ExkImageRecord back{};
    uint16_t format = 0;
    ASSERT_EQ(ExkReadImageFile(written.c_str(), &back, &format, nullptr, 0), 0);
    EXPECT_EQ(format, 4);
    EXPECT_EQ(back.hasText, 1);
    // strnlen caps the scan at the 20-byte field, because a full-length text has no terminator.
    EXPECT_EQ(std::string(back.text, strnlen(back.text, 20)), "Holiday 1999");
    EXPECT_EQ(back.width, 640u);
    EXPECT_EQ(back.height, 480u);
    ZqMemFree(back.image);
    ZqMemFree(back.thumbnail);
}

// ---- Ordinal 44 -------------------------------------------------------------

TEST_F(ImagingTest, SoundNameComesFromTheTagOrTheSameName) {
    struct Case {
        const char* name;
        const char* picture;
        Bytes data;
        const char* sideFile;
        uint16_t status;
        const char* sound;
    };
    // A sound tag inside the picture wins. Otherwise a .wav file with the same base name is found
    // whatever the case of the name and the extension (b.JPG with b.wav, c.tif with C.WAV), and
    // the name comes back as spelled on disk. A tag that leaves the folder is refused, and a sound
    // file has no sound of its own.
    std::vector<Case> cases = {
        {"tag", "a.jpg", FamilyJpeg(4, 64, 48, nullptr, "ZQIM0007.WAV"), nullptr, 0, "ZQIM0007.WAV"},
        {"same name", "b.JPG", FamilyJpeg(4, 64, 48), "b.wav", 0, "b.wav"},
        {"tiff same name", "c.tif", FamilyTiff(4, 64, 48), "C.WAV", 0, "C.WAV"},
        {"tag leaving the folder", "d.jpg", FamilyJpeg(4, 64, 48, nullptr, "../x.wav"), nullptr, EXK_NO_SOUND, ""},
        {"none", "e.jpg", FamilyJpeg(4, 64, 48), nullptr, EXK_NO_SOUND, ""},
        {"a sound has none", "f.wav", FamilySound(4), "f.WAV", EXK_NO_SOUND, ""},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so a side file from one case cannot be found by the next.
        TempFolder folder;
        WriteFile(folder / c.picture, c.data);
        if (c.sideFile) WriteFile(folder / c.sideFile, FamilySound(4));
        char name[260];
        // Filled with 'x', so the string comparison proves that a terminated string, empty on
        // failure, is written each time.
        std::memset(name, 'x', sizeof name);
        EXPECT_EQ(ExkGetSoundFileName((folder / c.picture).c_str(), name), c.status) << c.name;
        EXPECT_STREQ(name, c.sound) << c.name;
    }
    char name[260];
    EXPECT_EQ(ExkGetSoundFileName((folder_ / "absent.jpg").c_str(), name), EXK_IO_ERROR);
}

// ---- Ordinal 42 -------------------------------------------------------------

struct BlockCase {
    // For successful cases, model is the model the built block is checked against, and detected is
    // the type that check must report.
    const char* name;
    const char* picture;
    const char* sound;
    uint16_t status;
    uint16_t model;        // checked on this model when built
    uint16_t detected;     // the type the camera check then detects
};

class CameraBlockTest : public ImagingTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(CameraBlockTest, BuildsWhatTheCameraTakes) {
    const BlockCase& c = GetParam();
    WriteFile(folder_ / "pic.jpg", FamilyJpeg(4, 320, 240));
    WriteFile(folder_ / "pic.tif", FamilyTiff(7, 64, 48));
    WriteFile(folder_ / "movie.avi", FamilyMovie());
    WriteFile(folder_ / "voice.wav", FamilySound(4));
    WriteFile(folder_ / "broken.jpg", Cut(FamilyJpeg(4, 64, 48), 100));
    WriteFile(folder_ / "notes.txt", Bytes{'h', 'i'});
    // The folder is given with a trailing slash, so each name is joined onto a path that already
    // ends in one.
    std::string withSlash = folder_.path() + "/";
    // Both outputs start non-zero, so the failure branch proves that both are cleared.
    ZqMem block = reinterpret_cast<ZqMem>(1);
    uint32_t size = 77;
    EXPECT_EQ(ExkBuildCameraBlock(withSlash.c_str(), c.picture, c.sound, &block, &size), c.status);
    if (c.status != 0) {
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(size, 0u);
        return;
    }
    EXPECT_GT(size, 0u);
    // A built block is always a whole number of kilobytes, and its allocation is exactly that
    // size.
    EXPECT_EQ(size % 1024, 0u);
    EXPECT_EQ(ZqMemSize(block), size);
    uint16_t type = 0;
    EXPECT_EQ(CheckXIFLoadableMem(block, size, c.model, nullptr, &type), 0);
    EXPECT_EQ(type, c.detected);
    ZqMemFree(block);
}

// The cases cover each picture and sound combination, which detect as types 1 to 6. A movie with a
// sound is refused. Names containing a slash, or equal to "..", are refused before any file is
// read. Files are judged by their content, so text, or a sound given as a picture, or the other
// way round, is refused.
INSTANTIATE_TEST_SUITE_P(
    Contents, CameraBlockTest,
    ::testing::Values(BlockCase{"Picture", "pic.jpg", nullptr, 0, 3, 1},
                      BlockCase{"Tiff", "pic.tif", nullptr, 0, 7, 2},
                      BlockCase{"Sound", nullptr, "voice.wav", 0, 4, 3},
                      BlockCase{"PictureWithSound", "pic.jpg", "voice.wav", 0, 4, 4},
                      BlockCase{"TiffWithSound", "pic.tif", "voice.wav", 0, 7, 5},
                      BlockCase{"Movie", "movie.avi", nullptr, 0, 7, 6},
                      BlockCase{"MovieWithSound", "movie.avi", "voice.wav", EXK_BAD_ARGUMENT, 0, 0},
                      BlockCase{"Nothing", nullptr, nullptr, EXK_BAD_ARGUMENT, 0, 0},
                      BlockCase{"NameWithSlash", "../pic.jpg", nullptr, EXK_BAD_ARGUMENT, 0, 0},
                      BlockCase{"DotDot", "..", nullptr, EXK_BAD_ARGUMENT, 0, 0},
                      BlockCase{"Missing", "absent.jpg", nullptr, EXK_IO_ERROR, 0, 0},
                      BlockCase{"Broken", "broken.jpg", nullptr, EXK_DAMAGED, 0, 0},
                      BlockCase{"TextAsPicture", "notes.txt", nullptr, EXK_UNKNOWN_FORMAT, 0, 0},
                      BlockCase{"SoundAsPicture", "voice.wav", nullptr, EXK_UNKNOWN_FORMAT, 0, 0},
                      BlockCase{"PictureAsSound", nullptr, "pic.jpg", EXK_UNKNOWN_FORMAT, 0, 0}),
    [](const ::testing::TestParamInfo<BlockCase>& p) { return std::string(p.param.name); });

// Sizes round up to the next kilobyte: 1 and 1023 become 1024, 1024 stays 1024, and 1025 becomes
// 2048. The original bytes are kept, and every added byte is zero.
TEST_F(ImagingTest, PaddingIsZeroAndSizedToTheNextKilobyte) {
    for (uint32_t length : {1u, 1023u, 1024u, 1025u}) {
        ZqMem block = ToBlock(Bytes(length, 0xAB));
        uint32_t size = length;
        ASSERT_EQ(ExkPadForCamera(&block, &size), 0);
        EXPECT_EQ(size, (length + 1023) / 1024 * 1024);
        Bytes b = FromBlock(block, size);
        EXPECT_EQ(std::count(b.begin(), b.end(), 0xAB), static_cast<long>(length));
        EXPECT_EQ(std::count(b.begin() + length, b.end(), 0), static_cast<long>(size - length));
        ZqMemFree(block);
    }
}

}  // namespace
}  // namespace zq::imaging::test
