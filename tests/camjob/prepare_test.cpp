// Preparing files for the camera against the real image libraries, with
// pictures, sounds and movies made at test time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>

#include "camjob/prepare.h"
#include "exifkit.h"
#include "samples.h"

namespace zq::camjob {
namespace {
namespace fs = std::filesystem;
using imaging::test::Bytes;
using imaging::test::TempFolder;
using Outcome = PreparedFile::Outcome;
namespace sample = imaging::test;

// The type codes Model::FromTypeCode accepts (1 and 9 give nothing). The loops below prepare each
// file for each of these models in turn.
const uint16_t kTypeCodes[] = {2, 3, 4, 5, 6, 7, 8};

uint16_t FamilyOf(uint16_t typeCode) {
    // Dereferences without a check, so only codes from kTypeCodes may be passed.
    return Model::FromTypeCode(typeCode)->familyByte();
}

// The largest picture each family stores.
void FamilyBox(uint16_t family, uint32_t* width, uint32_t* height) {
    // The test bounds prepared pictures by these sizes: families 5 and 7 get 1280 x 960, every
    // other family 640 x 480.
    const bool large = family == 5 || family == 7;
    *width = large ? 1280 : 640;
    *height = large ? 960 : 480;
}

// What the camera's own check says about a prepared block.
struct CameraCheck {
    // Starts at a nonzero value, so a status that was never set cannot read as success (0).
    uint16_t status = 0xFFFF;
    uint16_t detectedType = 0;
    ExkLoadInfo info{};
};

CameraCheck Check(const PreparedFile& p, uint16_t family) {
    CameraCheck c;
    // The family byte is the model the check judges for; it also fills the dimensions in info and
    // the type it detected.
    c.status = CheckXIFLoadableMem(p.data.get(), p.size, family, &c.info, &c.detectedType);
    return c;
}

std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    // Sorted, so comparing a listing before and after a step does not depend on directory order.
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class PrepareTest : public ::testing::Test {
protected:
    // The library is loaded once for the whole suite. A failed ASSERT here only records the
    // failure, so loaded_ is kept and each SetUp asserts on it before any test uses lib_.
    static void SetUpTestSuite() {
        std::string error;
        loaded_ = LoadPrepareLibrary(&lib_, &error);
        ASSERT_TRUE(loaded_) << error;
    }
    void SetUp() override {
        ASSERT_TRUE(loaded_);
        // The count of live memory blocks at the start; TearDown compares it, so each test must
        // free every block it or the preparer made.
        liveBlocks_ = ZqMemLiveCount();
    }
    void TearDown() override {
        // Every test must leave the temporary root empty, whether its preparation succeeded, was
        // skipped or aborted.
        EXPECT_TRUE(fs::is_empty(temporary_.path())) << "a temporary file or folder was left behind";
        EXPECT_EQ(ZqMemLiveCount(), liveBlocks_) << "a memory block leaked";
    }

    std::string Put(const std::string& name, const Bytes& bytes) {
        const std::string path = source_ / name;
        sample::WriteFile(path, bytes);
        return path;
    }
    // By default there is no sound question and no thumbnail flag. The temporary root is always
    // the fixture's own folder, so TearDown can check that it is empty.
    PrepareOptions Options(SoundQuestion* question = nullptr, bool thumbnailFlag = false) const {
        PrepareOptions o;
        o.thumbnailFlag = thumbnailFlag;
        o.soundQuestion = question;
        o.temporaryRoot = temporary_.path();
        return o;
    }
    // Dereferences without a check; valid only for the codes 2 to 8.
    static Model M(uint16_t typeCode) { return *Model::FromTypeCode(typeCode); }

    static PrepareLibrary lib_;
    static bool loaded_;
    TempFolder source_;
    TempFolder temporary_;
    size_t liveBlocks_ = 0;
};

// Static members shared by every test of the suite and by its parameterised subclasses.
PrepareLibrary PrepareTest::lib_;
bool PrepareTest::loaded_ = false;

// ---- Kinds ------------------------------------------------------------------

struct KindCase {
    const char* name;
    std::function<Bytes()> make;
    // The kind ClassifyFile must return, compared as a number.
    uint16_t kind;
};

class ClassifyTest : public PrepareTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ClassifyTest, GivesTheKind) {
    // The file is always named "file" with no extension, so the kind must come from the content
    // alone.
    const std::string path = Put("file", GetParam().make());
    // On failure, the kind that was actually found is printed as text.
    EXPECT_EQ(ClassifyFile(lib_, path), GetParam().kind) << FileKindText(ClassifyFile(lib_, path));
}

// A plain baseline JPEG and an upright phone picture share kind 6 with the ZM-50's own picture.
// Progressive, grey, CMYK, over-sized and rotated JPEGs join PNG, TIFF and BMP at 21. Damaged,
// text and empty files all give 29.
INSTANTIATE_TEST_SUITE_P(
    Files, ClassifyTest,
    ::testing::Values(
        KindCase{"K4z", [] { return sample::K4z(64, 48, "text", 1); }, 1},
        KindCase{"Zm1Picture", [] { return sample::FamilyJpeg(3, 640, 480); }, 2},
        KindCase{"Zm2Picture", [] { return sample::FamilyJpeg(4, 640, 480); }, 3},
        KindCase{"Zm2PictureWithSound",
                 [] { return sample::PictureWithSound(sample::FamilyJpeg(4, 64, 48), sample::FamilySound(4)); }, 4},
        KindCase{"Zm2Sound", [] { return sample::FamilySound(4); }, 5},
        KindCase{"Zm50Picture", [] { return sample::FamilyJpeg(5, 1024, 768); }, 6},
        KindCase{"PlainBaselineJpeg", [] { return sample::PlainJpeg(800, 600); }, 6},
        KindCase{"PhonePictureUpright", [] { return sample::PhoneJpeg(800, 600, 1); }, 6},
        KindCase{"Zm70Picture", [] { return sample::FamilyJpeg(7, 1280, 960); }, 7},
        KindCase{"Zm70Sound", [] { return sample::FamilySound(7); }, 8},
        KindCase{"Zm70PictureWithSound",
                 [] { return sample::PictureWithSound(sample::FamilyJpeg(7, 64, 48), sample::FamilySound(7)); }, 9},
        KindCase{"Zm70Movie", [] { return sample::FamilyMovie(); }, 10},
        KindCase{"Progressive", [] { return sample::PlainJpeg(320, 240, {true, false}); }, 21},
        KindCase{"Grey", [] { return sample::PlainJpeg(320, 240, {false, true}); }, 21},
        KindCase{"Cmyk", [] { return sample::PlainJpeg(320, 240, {false, false, true}); }, 21},
        KindCase{"PlainTooLarge", [] { return sample::PlainJpeg(1600, 1200); }, 21},
        KindCase{"PhonePictureOnItsSide", [] { return sample::PhoneJpeg(64, 32, 6); }, 21},
        KindCase{"Png", [] { return sample::Png(64, 48); }, 21},
        KindCase{"LzwTiff", [] { return sample::LzwTiff(64, 48); }, 21},
        KindCase{"FamilyTiff", [] { return sample::FamilyTiff(4, 64, 48); }, 21},
        KindCase{"Bmp", [] { return sample::Bmp(33, 17, 24); }, 21},
        KindCase{"ForeignSound", [] { return sample::Wav(2, 44100, 16, 100); }, 22},
        KindCase{"DamagedJpeg",
                 [] {
                     Bytes b = sample::FamilyJpeg(4, 64, 48);
                     // Cut to 300 bytes, the file keeps its start but not a whole image, so it
                     // classifies as 29 like text.
                     b.resize(300);
                     return b;
                 },
                 29},
        KindCase{"Text", [] { return Bytes{'h', 'i', '\n'}; }, 29},
        KindCase{"Empty", [] { return Bytes{}; }, 29}),
    [](const ::testing::TestParamInfo<KindCase>& p) { return std::string(p.param.name); });

// An empty path and a file that does not exist both give kUnknown rather than an error.
TEST_F(PrepareTest, NoPathOrAMissingFileIsUnknown) {
    EXPECT_EQ(ClassifyFile(lib_, ""), kind::kUnknown);
    EXPECT_EQ(ClassifyFile(lib_, source_ / "absent.jpg"), kind::kUnknown);
}

// One letter per kind 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 21, 22, 29: K K4Z
// conversion, R re-encoding, A as it is, S sound alone, M movie, - skip.
TEST(PrepareRules, ActionByModelAndKind) {
    const uint16_t kinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 21, 22, 29};
    struct Row {
        uint16_t typeCode;
        bool thumbnailFlag;
        const char* actions;
    } rows[] = {
        {2, false, "KAR--RR----R--"}, {3, true, "KAR--RR----R--"},  {4, false, "KAA-SRR----R--"},
        {5, false, "KAA-SRR----R--"}, {6, true, "KRA-SRR----R--"},  {4, true, "KRA-SRR----R--"},
        {7, false, "KRR--AA----R--"}, {8, false, "KRR-SAAS-M-R--"}, {8, true, "KRR-SAAS-M-R--"},
        {1, false, "--------------"}, {9, false, "--------------"},
    };
    // Any action outside these five, including the skip action, prints as '-'.
    auto letter = [](PrepareAction a) {
        switch (a) {
        case PrepareAction::K4zConvert: return 'K';
        case PrepareAction::Reencode: return 'R';
        case PrepareAction::AsItIs: return 'A';
        case PrepareAction::SoundAlone: return 'S';
        case PrepareAction::Movie: return 'M';
        default: return '-';
        }
    };
    // For example, type code 4 without thumbnails gives "KAA-S...": kind 1 is converted, kinds 2
    // and 3 go as they are, kind 4 is skipped and kind 5 goes as a sound alone. With the flag,
    // kind 2 turns to R. Type codes 2 and 3 get the same row whether the flag is set or not. Type
    // codes 1 and 9 skip every kind.
    for (const Row& r : rows) {
        std::string got;
        // ChooseAction needs no file, only the type code, the kind and the flag.
        for (uint16_t k : kinds) got += letter(ChooseAction(r.typeCode, k, r.thumbnailFlag));
        EXPECT_EQ(got, r.actions) << "type code " << r.typeCode << (r.thumbnailFlag ? " with" : " without")
                                  << " thumbnails";
    }
}

// Same kinds as above; S sendable, - not, for the type code the user chose.
TEST(PrepareRules, SendableAndOfferedKinds) {
    const uint16_t kinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 21, 22, 29};
    // Of the listed codes, only type codes 4 and 8 accept kind 5; only 8 accepts kinds 8 and 10.
    // Kinds 4, 9, 11, 22 and 29 are never sendable here.
    const std::pair<uint16_t, const char*> rows[] = {
        {2, "SSS--SS----S--"}, {3, "SSS--SS----S--"}, {4, "SSS-SSSS---S--"}, {5, "SSS--SS----S--"},
        {6, "SSS--SS----S--"}, {7, "SSS--SS----S--"}, {8, "SSS-SSSS-S-S--"},
    };
    for (const auto& [typeCode, expected] : rows) {
        std::string got;
        for (uint16_t k : kinds) got += KindSendable(k, typeCode) ? 'S' : '-';
        EXPECT_EQ(got, expected) << "type code " << typeCode;
    }
    std::string offered;
    for (uint16_t k : kinds) offered += KindOffered(k) ? 'O' : '-';
    // The offered kinds are exactly those that type code 8 accepts.
    EXPECT_EQ(offered, "OOO-OOOO-O-O--");
}

TEST(PrepareRules, ConversionParametersAndSkipReasons) {
    const struct {
        uint16_t typeCode, sizeClass, target;
    } rows[] = {{2, 1, 4}, {3, 1, 4}, {4, 1, 4}, {5, 1, 4}, {6, 1, 4}, {7, 5, 5}, {8, 2, 7}};
    for (const auto& r : rows) {
        uint16_t size = 0, target = 0;
        ASSERT_TRUE(ConversionParameters(r.typeCode, &size, &target));
        EXPECT_EQ(size, r.sizeClass) << r.typeCode;
        EXPECT_EQ(target, r.target) << r.typeCode;
    }
    // For the unknown codes 1 and 9 the function returns false, and null output pointers are
    // passed in those calls.
    EXPECT_FALSE(ConversionParameters(1, nullptr, nullptr));
    EXPECT_FALSE(ConversionParameters(9, nullptr, nullptr));
    EXPECT_EQ(SkipReasonText(kind::kZm2Sound, 2), "the ZM-1 takes no sound files");
    EXPECT_EQ(SkipReasonText(kind::kZm70Sound, 4), "the ZM-2 plays only ZM-2 sounds (8000 Hz, 8-bit mono)");
    EXPECT_EQ(SkipReasonText(kind::kZm70Movie, 7), "the ZM-50 takes no movies; only the ZM-70 does");
    // A kind the model takes has an empty reason.
    EXPECT_EQ(SkipReasonText(kind::kOtherPicture, 2), "");
    EXPECT_NE(SkipReasonText(kind::kUnknown, 8).find("damaged"), std::string::npos);
}

TEST_F(PrepareTest, CountsWhatTheChosenModelCannotTake) {
    const std::vector<std::string> batch = {
        Put("a.jpg", sample::FamilyJpeg(4, 64, 48)), Put("a.wav", sample::FamilySound(4)),
        Put("m.avi", sample::FamilyMovie()),         Put("junk.bin", Bytes{'x'}),
        Put("b.png", sample::Png(64, 48)),           Put("k.k4z", sample::K4z(16, 16, nullptr, 0)),
    };
    // The batch's kinds are 3, 5, 10, 29, 21 and 1. For type code 2, the sound, the movie and the
    // junk file are unsendable, giving 3. Type code 4 takes the sound, giving 2. Type code 8
    // refuses only the junk file, giving 1.
    EXPECT_EQ(CountUnsendableFiles(lib_, batch, 2), 3u);
    EXPECT_EQ(CountUnsendableFiles(lib_, batch, 4), 2u);
    EXPECT_EQ(CountUnsendableFiles(lib_, batch, 7), 3u);
    EXPECT_EQ(CountUnsendableFiles(lib_, batch, 8), 1u);
    EXPECT_EQ(CountUnsendableFiles(lib_, {}, 8), 0u);
}

// ---- Every common picture to every model -------------------------------------

enum class Shape { Landscape, Portrait };

struct PictureCase {
    const char* name;
    std::function<Bytes()> make;
    Shape shape;
};

class EveryModelTest : public PrepareTest, public ::testing::WithParamInterface<PictureCase> {};

// Each model gets a picture its own check stores as a JPEG, upright and
// within its size, and the user's folder is left as it was.
TEST_P(EveryModelTest, GetsAPictureTheModelStores) {
    // No extension, as in the classification test: the content decides.
    const std::string path = Put("picture", GetParam().make());
    const std::vector<std::string> before = Listing(source_.path());
    CameraFilePreparer preparer(lib_, Options());
    for (uint16_t typeCode : kTypeCodes) {
        SCOPED_TRACE("type code " + std::to_string(typeCode));
        // One preparer serves every model in turn, so nothing from one model's preparation may
        // carry over to the next.
        const PreparedFile p = preparer.Prepare(path, M(typeCode));
        ASSERT_EQ(p.outcome, Outcome::Ready) << p.message;
        EXPECT_EQ(p.fileType, EXK_TYPE_JPEG);
        // A prepared block's size is always a multiple of 1024 here.
        EXPECT_EQ(p.size % 1024, 0u);
        EXPECT_EQ(p.sentName, path);
        // The name sent is the source path, and no temporary path remains once Prepare has
        // returned.
        EXPECT_TRUE(p.temporaryPath.empty());
        const uint16_t family = FamilyOf(typeCode);
        const CameraCheck c = Check(p, family);
        EXPECT_EQ(c.status, 0) << PrepareActionText(preparer.lastReport().action);
        EXPECT_EQ(c.detectedType, EXK_TYPE_JPEG);
        uint32_t boxWidth = 0, boxHeight = 0;
        FamilyBox(family, &boxWidth, &boxHeight);
        EXPECT_LE(c.info.width, boxWidth);
        EXPECT_LE(c.info.height, boxHeight);
        // Only the case taken on its side (orientation 6) must come out taller than wide, so that
        // orientation is applied while converting.
        EXPECT_EQ(c.info.height > c.info.width, GetParam().shape == Shape::Portrait)
            << c.info.width << " x " << c.info.height;
        EXPECT_EQ(preparer.lastReport().reason, PrepareReason::None);
        EXPECT_TRUE(fs::is_empty(temporary_.path()));
    }
    // Converting, for any model, must neither add nor change a name in the user's folder.
    EXPECT_EQ(Listing(source_.path()), before);
}

// Sizes from 300 x 200 up to 4000 x 3000 must all fit each family's box after preparing.
INSTANTIATE_TEST_SUITE_P(
    Pictures, EveryModelTest,
    ::testing::Values(
        PictureCase{"Zm1Picture", [] { return sample::FamilyJpeg(3, 640, 480); }, Shape::Landscape},
        PictureCase{"Zm2Picture", [] { return sample::FamilyJpeg(4, 640, 480); }, Shape::Landscape},
        PictureCase{"Zm50Picture", [] { return sample::FamilyJpeg(5, 1024, 768); }, Shape::Landscape},
        PictureCase{"Zm70Picture", [] { return sample::FamilyJpeg(7, 1280, 960); }, Shape::Landscape},
        PictureCase{"BaselineJpeg", [] { return sample::PlainJpeg(1024, 768); }, Shape::Landscape},
        PictureCase{"ProgressiveJpeg", [] { return sample::PlainJpeg(1600, 1200, {true, false}); },
                    Shape::Landscape},
        PictureCase{"GreyJpeg", [] { return sample::PlainJpeg(800, 600, {false, true}); }, Shape::Landscape},
        PictureCase{"CmykJpeg", [] { return sample::PlainJpeg(800, 600, {false, false, true}); }, Shape::Landscape},
        PictureCase{"Png", [] { return sample::Png(1000, 500); }, Shape::Landscape},
        PictureCase{"LzwTiff", [] { return sample::LzwTiff(800, 600); }, Shape::Landscape},
        PictureCase{"FamilyTiff", [] { return sample::FamilyTiff(7, 640, 480); }, Shape::Landscape},
        PictureCase{"Bmp", [] { return sample::Bmp(300, 200, 24); }, Shape::Landscape},
        PictureCase{"K4z", [] { return sample::K4z(1500, 1000, "holiday", 1); }, Shape::Landscape},
        PictureCase{"PhoneUpright", [] { return sample::PhoneJpeg(1200, 900, 1); }, Shape::Landscape},
        PictureCase{"PhonePortraitOnItsSide", [] { return sample::PhoneJpeg(1600, 1200, 6); }, Shape::Portrait},
        PictureCase{"Phone4000x3000", [] { return sample::PhoneJpeg(4000, 3000, 1); }, Shape::Landscape}),
    [](const ::testing::TestParamInfo<PictureCase>& p) { return std::string(p.param.name); });

TEST_F(PrepareTest, K4zTextBecomesThePicturesDescription) {
    // The file is named with the .k4z extension and carries a description text.
    const std::string path = Put("pic.k4z", sample::K4z(320, 240, "Lake shore 1999", 1));
    CameraFilePreparer preparer(lib_, Options());
    const PreparedFile p = preparer.Prepare(path, M(8));
    ASSERT_EQ(p.outcome, Outcome::Ready) << p.message;
    // converted is true, so the K4Z was turned into a new JPEG rather than sent as it was.
    EXPECT_TRUE(preparer.lastReport().converted);
    const std::string written = source_ / "written.jpg";
    {
        // The lock lives only in this block, so the memory is unlocked before the file is read
        // back and the block is freed.
        platform::MemLock bytes(p.data.get());
        sample::WriteFile(written, Bytes(bytes.as<uint8_t>(), bytes.as<uint8_t>() + p.size));
    }
    ExkImageRecord record{};
    uint16_t format = 0;
    // The read-back goes through the image library's own reader, which reports the format it found
    // and fills the record's text field.
    ASSERT_EQ(ExkReadImageFile(written.c_str(), &record, &format, nullptr, 0), 0);
    EXPECT_EQ(format, 7);
    // strnlen bounds the text by the field's size, in case the field is full and has no
    // terminator.
    EXPECT_EQ(std::string(record.text, strnlen(record.text, sizeof record.text)), "Lake shore 1999");
    // The reader hands back image and thumbnail blocks for the caller to free; the live-block
    // check in TearDown depends on this.
    ZqMemFree(record.image);
    ZqMemFree(record.thumbnail);
}

// ---- Sounds, movies, and what is skipped --------------------------------------

struct OtherCase {
    const char* name;
    std::function<Bytes()> make;
    const char* outcomes;  // per type code 2 to 8: 3 sound, 6 movie, - skip
};

class OtherFileTest : public PrepareTest, public ::testing::WithParamInterface<OtherCase> {};

TEST_P(OtherFileTest, IsSentAloneOrSkippedWithAReason) {
    // The name ends in .wav for every case; only the content differs.
    const std::string path = Put("file.wav", GetParam().make());
    CameraFilePreparer preparer(lib_, Options());
    std::string got;
    for (uint16_t typeCode : kTypeCodes) {
        const PreparedFile p = preparer.Prepare(path, M(typeCode));
        // A skipped file must carry a message and the reason NotTaken.
        if (p.outcome == Outcome::Skip) {
            EXPECT_FALSE(p.message.empty());
            EXPECT_EQ(preparer.lastReport().reason, PrepareReason::NotTaken);
            got += '-';
            continue;
        }
        ASSERT_EQ(p.outcome, Outcome::Ready) << p.message;
        const CameraCheck c = Check(p, FamilyOf(typeCode));
        EXPECT_EQ(c.status, 0) << "type code " << typeCode;
        EXPECT_EQ(c.detectedType, p.fileType);
        // The file type becomes one digit (3 for sound, 6 for movie); a ZM-2 sound gives
        // "--333-3": skipped for 2, 3 and 7, sent for 4, 5, 6 and 8.
        got += static_cast<char>('0' + p.fileType);
    }
    EXPECT_EQ(got, GetParam().outcomes);
}

INSTANTIATE_TEST_SUITE_P(
    Files, OtherFileTest,
    ::testing::Values(
        OtherCase{"Zm2Sound", [] { return sample::FamilySound(4); }, "--333-3"},
        OtherCase{"Zm70Sound", [] { return sample::FamilySound(7); }, "------3"},
        OtherCase{"Zm70Movie", [] { return sample::FamilyMovie(); }, "------6"},
        OtherCase{"ForeignSound", [] { return sample::Wav(2, 44100, 16, 100); }, "-------"},
        OtherCase{"PictureWithSound",
                  [] { return sample::PictureWithSound(sample::FamilyJpeg(4, 64, 48), sample::FamilySound(4)); },
                  "-------"},
        OtherCase{"Unknown", [] { return Bytes{'?'}; }, "-------"}),
    [](const ::testing::TestParamInfo<OtherCase>& p) { return std::string(p.param.name); });

// ---- A picture's sound ---------------------------------------------------------

// Answers from a script and remembers what it was asked.
struct ScriptedQuestion : SoundQuestion {
    std::deque<SoundAnswer> answers;
    std::vector<std::string> asked;
    std::function<void()> whileAsking;
    // Each question is logged as "picture-name sound-name". whileAsking runs before the answer is
    // taken, so a test can act in the middle of a question. Answers are used in order, and an
    // empty script answers Cancel.
    SoundAnswer AskAboutSound(const std::string& picturePath, const std::string& soundName) override {
        asked.push_back(fs::path(picturePath).filename().string() + " " + soundName);
        if (whileAsking) whileAsking();
        if (answers.empty()) return SoundAnswer::Cancel;
        SoundAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
};

TEST_F(PrepareTest, PictureGoesWithTheSoundItNames) {
    // The picture names VOICE.WAV in its own data; the TIFF below has no named sound, only
    // HOLIDAY.WAV beside it with the same stem.
    const std::string tagged = Put("tagged.jpg", sample::FamilyJpeg(4, 640, 480, nullptr, "VOICE.WAV"));
    Put("VOICE.WAV", sample::FamilySound(4));
    const std::string tiff = Put("holiday.tif", sample::LzwTiff(800, 600));
    Put("HOLIDAY.WAV", sample::FamilySound(7));
    const std::vector<std::string> before = Listing(source_.path());
    ScriptedQuestion question;
    CameraFilePreparer preparer(lib_, Options(&question));
    const struct {
        const std::string& path;
        uint16_t typeCode;
        uint16_t fileType;
        bool converted;
    } rows[] = {
        {tagged, 4, EXK_TYPE_JPEG_SOUND, false},  // the ZM-2's own picture and sound, as they are
        {tagged, 8, EXK_TYPE_JPEG_SOUND, true},   // re-encoded, the sound beside the new picture
        {tagged, 2, EXK_TYPE_JPEG, true},         // the ZM-1 and ZM-50 take no sound
        {tagged, 7, EXK_TYPE_JPEG, true},
        {tiff, 8, EXK_TYPE_JPEG_SOUND, true},     // a same-name ZM-70 sound
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.path + " for type code " + std::to_string(r.typeCode));
        const PreparedFile p = preparer.Prepare(r.path, M(r.typeCode));
        ASSERT_EQ(p.outcome, Outcome::Ready) << p.message;
        EXPECT_EQ(p.fileType, r.fileType);
        EXPECT_EQ(preparer.lastReport().converted, r.converted);
        // soundAttached must agree with the type: set exactly when picture and sound went
        // together.
        EXPECT_EQ(preparer.lastReport().soundAttached, r.fileType == EXK_TYPE_JPEG_SOUND);
        const CameraCheck c = Check(p, FamilyOf(r.typeCode));
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(c.detectedType, r.fileType);
    }
    EXPECT_TRUE(question.asked.empty());
    EXPECT_EQ(Listing(source_.path()), before);
}

// Kind 2 picture with a ZM-2 sound for a ZM-2: the thumbnail option decides.
TEST_F(PrepareTest, Zm2SoundOnAZm1PictureNeedsTheThumbnailOption) {
    // A kind 2 picture naming a ZM-2 sound.
    const std::string path = Put("old.jpg", sample::FamilyJpeg(3, 640, 480, nullptr, "OLD.WAV"));
    Put("OLD.WAV", sample::FamilySound(4));
    // ZM-2 codes 4, 5 and 6: without the thumbnail option the batch aborts with the imposed-sound
    // message. With the option, the picture is converted and goes with its sound.
    for (uint16_t typeCode : {4, 5, 6}) {
        // A new preparer for each attempt, so no earlier answer or cancel is carried over.
        CameraFilePreparer refused(lib_, Options());
        const PreparedFile stopped = refused.Prepare(path, M(typeCode));
        EXPECT_EQ(stopped.outcome, Outcome::Abort);
        EXPECT_EQ(stopped.message, kSoundImposedMessage);
        EXPECT_EQ(refused.lastReport().reason, PrepareReason::SoundImposed);

        CameraFilePreparer allowed(lib_, Options(nullptr, true));
        const PreparedFile p = allowed.Prepare(path, M(typeCode));
        ASSERT_EQ(p.outcome, Outcome::Ready) << p.message;
        EXPECT_TRUE(allowed.lastReport().converted);
        EXPECT_EQ(p.fileType, EXK_TYPE_JPEG_SOUND);
        EXPECT_EQ(Check(p, 4).detectedType, EXK_TYPE_JPEG_SOUND);
    }
    CameraFilePreparer zm70(lib_, Options());
    // For type code 8 the sound goes along without the option.
    EXPECT_EQ(zm70.Prepare(path, M(8)).fileType, EXK_TYPE_JPEG_SOUND);
}

struct QuestionCase {
    const char* name;
    std::vector<SoundAnswer> answers;
    const char* outcomes;  // per picture: R ready without sound, S skipped, A aborted
    size_t asked;
};

class SoundQuestionTest : public PrepareTest, public ::testing::WithParamInterface<QuestionCase> {};

// Three pictures naming sounds the ZM-2 cannot play (missing, foreign, a
// ZM-70 sound), sent as one batch.
TEST_P(SoundQuestionTest, AnswersDecideEachPicture) {
    const QuestionCase& c = GetParam();
    const std::vector<std::string> batch = {
        Put("one.jpg", sample::FamilyJpeg(4, 64, 48, nullptr, "GONE.WAV")),
        Put("two.jpg", sample::FamilyJpeg(4, 64, 48, nullptr, "FOREIGN.WAV")),
        Put("three.jpg", sample::FamilyJpeg(4, 64, 48, nullptr, "ZM70.WAV")),
    };
    // GONE.WAV is never written, so the first picture names a sound that is missing.
    Put("FOREIGN.WAV", sample::Wav(2, 44100, 16, 100));
    Put("ZM70.WAV", sample::FamilySound(7));
    ScriptedQuestion question;
    // The script is copied so the question can consume it.
    question.answers.assign(c.answers.begin(), c.answers.end());
    CameraFilePreparer preparer(lib_, Options(&question));
    std::string got;
    for (const std::string& path : batch) {
        const PreparedFile p = preparer.Prepare(path, M(4));
        if (p.outcome == Outcome::Ready) {
            EXPECT_EQ(p.fileType, EXK_TYPE_JPEG);
            EXPECT_EQ(Check(p, 4).detectedType, EXK_TYPE_JPEG);
            got += 'R';
        } else if (p.outcome == Outcome::Skip) {
            EXPECT_EQ(preparer.lastReport().reason, PrepareReason::SoundDeclined);
            EXPECT_NE(p.message.find("cannot be played back"), std::string::npos) << p.message;
            got += 'S';
        } else {
            EXPECT_EQ(preparer.lastReport().reason, PrepareReason::Cancelled);
            EXPECT_TRUE(p.message.empty());
            got += 'A';
            // An abort ends the batch, so later pictures are neither prepared nor asked about.
            break;
        }
    }
    EXPECT_EQ(got, c.outcomes);
    EXPECT_EQ(question.asked.size(), c.asked);
    if (!question.asked.empty()) {
        // The first question always concerns the first picture and its missing sound.
        EXPECT_EQ(question.asked.front(), "one.jpg GONE.WAV");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SoundQuestionTest,
    ::testing::Values(
        QuestionCase{"YesEachTime", {SoundAnswer::Yes, SoundAnswer::Yes, SoundAnswer::Yes}, "RRR", 3},
        QuestionCase{"AllYesOnce", {SoundAnswer::AllYes}, "RRR", 1},
        QuestionCase{"YesThenAllYes", {SoundAnswer::Yes, SoundAnswer::AllYes}, "RRR", 2},
        QuestionCase{"NextSkipsOnlyThatPicture", {SoundAnswer::Next, SoundAnswer::Yes, SoundAnswer::Next}, "SRS", 3},
        QuestionCase{"CancelStops", {SoundAnswer::Yes, SoundAnswer::Cancel}, "RA", 2}),
    [](const ::testing::TestParamInfo<QuestionCase>& p) { return std::string(p.param.name); });

// AllYes holds across Prepare calls until NewBatch. After that the next picture asks again, and
// the scripted Next skips it: two questions in all.
TEST_F(PrepareTest, AllYesLastsOneBatch) {
    const std::string path = Put("one.jpg", sample::FamilyJpeg(4, 64, 48, nullptr, "GONE.WAV"));
    ScriptedQuestion question;
    question.answers = {SoundAnswer::AllYes, SoundAnswer::Next};
    CameraFilePreparer preparer(lib_, Options(&question));
    EXPECT_EQ(preparer.Prepare(path, M(8)).outcome, Outcome::Ready);
    EXPECT_EQ(preparer.Prepare(path, M(8)).outcome, Outcome::Ready);
    preparer.NewBatch();
    EXPECT_EQ(preparer.Prepare(path, M(8)).outcome, Outcome::Skip);
    EXPECT_EQ(question.asked.size(), 2u);
    // The question text is the picture path, a blank line, the message, another blank line and the
    // question.
    EXPECT_EQ(SoundQuestionText("/p/one.jpg", "GONE.WAV"),
              "/p/one.jpg\n\nCannot copy. Audio file (GONE.WAV) specified by image file cannot be played back. "
              "\n\nCopy only image files?");
}

// Without a question object, nobody is asked: the picture goes alone, and the report still names
// the sound and shows it as not attached.
TEST_F(PrepareTest, WithoutAQuestionThePictureGoesAlone) {
    const std::string path = Put("one.jpg", sample::FamilyJpeg(4, 64, 48, nullptr, "GONE.WAV"));
    CameraFilePreparer preparer(lib_, Options());
    const PreparedFile p = preparer.Prepare(path, M(4));
    ASSERT_EQ(p.outcome, Outcome::Ready);
    EXPECT_EQ(p.fileType, EXK_TYPE_JPEG);
    EXPECT_EQ(preparer.lastReport().soundName, "GONE.WAV");
    EXPECT_FALSE(preparer.lastReport().soundAttached);
}

TEST_F(PrepareTest, CancelStopsThePreparationUntilTheNextBatch) {
    const std::string path = Put("one.jpg", sample::FamilyJpeg(4, 64, 48, nullptr, "GONE.WAV"));
    ScriptedQuestion question;
    question.answers = {SoundAnswer::Yes, SoundAnswer::Yes};
    CameraFilePreparer preparer(lib_, Options(&question));
    // Cancel is pressed during the question, so even a Yes answer ends in an abort.
    question.whileAsking = [&preparer] { preparer.Cancel(); };
    const PreparedFile p = preparer.Prepare(path, M(4));
    EXPECT_EQ(p.outcome, Outcome::Abort);
    EXPECT_EQ(preparer.lastReport().reason, PrepareReason::Cancelled);
    // Once cancelled, the preparer aborts every later file, even with answers still left in the
    // script.
    EXPECT_EQ(preparer.Prepare(path, M(4)).outcome, Outcome::Abort);
    question.whileAsking = nullptr;
    preparer.NewBatch();
    // NewBatch clears the cancel, and the second scripted Yes lets the picture go without its
    // missing sound.
    EXPECT_EQ(preparer.Prepare(path, M(4)).outcome, Outcome::Ready);
}

// ---- Temporary files and failures ------------------------------------------------

TEST_F(PrepareTest, ReadOnlyFolderIsLeftAsItWas) {
    Put("pic.k4z", sample::K4z(800, 600, "ro", 1));
    Put("pic.tif", sample::LzwTiff(800, 600));
    Put("PIC.WAV", sample::FamilySound(4));
    const std::vector<std::string> before = Listing(source_.path());
    // Only read and search are left on the folder, so anything written while converting must go
    // under the temporary root.
    fs::permissions(source_.path(), fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    CameraFilePreparer preparer(lib_, Options());
    // The TIFF's same-name sound goes with its converted picture.
    for (const auto& [name, fileType] : {std::pair{"pic.k4z", EXK_TYPE_JPEG}, std::pair{"pic.tif", EXK_TYPE_JPEG_SOUND}}) {
        const PreparedFile p = preparer.Prepare(source_ / name, M(4));
        ASSERT_EQ(p.outcome, Outcome::Ready) << name << ": " << p.message;
        EXPECT_TRUE(preparer.lastReport().converted) << name;
        EXPECT_EQ(p.fileType, fileType) << name;
    }
    // Write permission is restored before the listing and before the folder is cleaned up.
    fs::permissions(source_.path(), fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_EQ(Listing(source_.path()), before);
}

// The image library's writer, made to fail after leaving a partial file.
uint16_t FailingWrite(const char* path, uint16_t, const ExkImageRecord*, const ExkWriterOptions*, uint32_t) {
    // Leaves a 100-byte file at the target before reporting failure, so the test sees whether the
    // partial output is removed.
    sample::WriteFile(path, Bytes(100, 0xFF));
    return EXK_IO_ERROR;
}

uint16_t FailingBuild(const char*, const char*, const char*, ZqMem* block, uint32_t* size) {
    *block = nullptr;
    *size = 0;
    return EXK_DAMAGED;
}

TEST_F(PrepareTest, FailedConversionPackagesTheSourceAndLeavesNothing) {
    // A copy of the library's function table with one entry swapped, leaving lib_ itself untouched
    // for other tests.
    PrepareLibrary failing = lib_;
    failing.WriteImage = FailingWrite;
    const std::string zm2 = Put("zm2.jpg", sample::FamilyJpeg(4, 640, 480));
    const std::string png = Put("pic.png", sample::Png(64, 48));
    CameraFilePreparer preparer(failing, Options());

    // A JPEG the camera may still take goes as it is.
    const PreparedFile p = preparer.Prepare(zm2, M(8));
    // The failed conversion is recorded in conversionStatus, and a ZM-2 JPEG still passes the
    // ZM-70 family's check as it is.
    ASSERT_EQ(p.outcome, Outcome::Ready) << p.message;
    EXPECT_FALSE(preparer.lastReport().converted);
    EXPECT_EQ(preparer.lastReport().conversionStatus, EXK_IO_ERROR);
    EXPECT_EQ(Check(p, 7).status, 0);
    EXPECT_TRUE(fs::is_empty(temporary_.path()));

    // A PNG cannot be packaged: the batch stops with the packaging message.
    const PreparedFile stopped = preparer.Prepare(png, M(8));
    EXPECT_EQ(stopped.outcome, Outcome::Abort);
    EXPECT_EQ(stopped.message, kBlockFailedMessage);
    EXPECT_EQ(preparer.lastReport().reason, PrepareReason::BlockFailed);
    // An aborted result holds no data block.
    EXPECT_FALSE(stopped.data);
}

TEST_F(PrepareTest, NoTemporaryFolderMeansNoConversion) {
    const std::string zm2 = Put("zm2.jpg", sample::FamilyJpeg(4, 640, 480));
    PrepareOptions o = Options();
    // A nested folder that does not exist: conversion fails, the picture goes as it is, and the
    // missing folders are not created.
    o.temporaryRoot = source_ / "absent/deeper";
    CameraFilePreparer preparer(lib_, o);
    const PreparedFile p = preparer.Prepare(zm2, M(8));
    ASSERT_EQ(p.outcome, Outcome::Ready);
    EXPECT_FALSE(preparer.lastReport().converted);
    EXPECT_NE(preparer.lastReport().conversionStatus, 0);
    EXPECT_FALSE(fs::exists(source_ / "absent"));
}

// A cancel that arrives while a large picture is being decoded: the
// decoder wrapper presses Cancel, the following steps are not taken.
CameraFilePreparer* g_cancelWhileDecoding = nullptr;
// The unwrapped functions, which the two wrappers below forward to.
PrepareLibrary g_realLibrary;
int g_scaleCalls = 0;

// Cancel is pressed before decoding, and the real decode still runs. The test checks that the
// preparer notices the cancel once the decode returns.
uint16_t DecodeThenCancel(ZqMem image, ZqMem* decoded) {
    g_cancelWhileDecoding->Cancel();
    return g_realLibrary.DecodeImage(image, decoded);
}

// Counts each call; zero calls proves no step after the decode was taken.
uint16_t CountingScale(ZqMem dib, uint16_t sizeClass, ZqMem* scaled) {
    ++g_scaleCalls;
    return g_realLibrary.ScaleImage(dib, sizeClass, scaled);
}

TEST_F(PrepareTest, CancelIsHeardBetweenTheConversionSteps) {
    g_realLibrary = lib_;
    g_scaleCalls = 0;
    PrepareLibrary watched = lib_;
    watched.DecodeImage = DecodeThenCancel;
    watched.ScaleImage = CountingScale;
    // Larger than any family's box, so without the cancel the picture would have had to be scaled.
    const std::string path = Put("big.png", sample::Png(2000, 1500));
    CameraFilePreparer preparer(watched, Options());
    g_cancelWhileDecoding = &preparer;
    const PreparedFile p = preparer.Prepare(path, M(8));
    EXPECT_EQ(p.outcome, Outcome::Abort);
    EXPECT_EQ(preparer.lastReport().reason, PrepareReason::Cancelled);
    EXPECT_FALSE(preparer.lastReport().converted);
    EXPECT_EQ(g_scaleCalls, 0);
    // Cleared because the preparer it points to goes out of scope with this test.
    g_cancelWhileDecoding = nullptr;
}

// With block building failing, both a sound and a PNG abort with the packaging message and report
// the library's status in blockStatus.
TEST_F(PrepareTest, PackagingFailureAbortsWithItsMessage) {
    PrepareLibrary failing = lib_;
    failing.BuildBlock = FailingBuild;
    const std::string sound = Put("s.wav", sample::FamilySound(4));
    const std::string png = Put("pic.png", sample::Png(64, 48));
    CameraFilePreparer preparer(failing, Options());
    for (const std::string& path : {sound, png}) {
        const PreparedFile p = preparer.Prepare(path, M(8));
        EXPECT_EQ(p.outcome, Outcome::Abort);
        EXPECT_EQ(p.message, kBlockFailedMessage);
        EXPECT_EQ(preparer.lastReport().blockStatus, EXK_DAMAGED);
    }
}

}  // namespace
}  // namespace zq::camjob
