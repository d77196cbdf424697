// zmx put against camsim: ordinary pictures from phones, scanners and other
// programs are converted to what each model takes, read back from the
// camera, and files that cannot go say why.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exifkit.h"
#include "harness.h"
#include "samples.h"

namespace fs = std::filesystem;
using harness::Result;
namespace sample = zq::imaging::test;

namespace {

// A camera model as camsim's --model and zmx's --camera take it, with the family number that
// ModelTakes hands to CheckXIFLoadableMem.
struct Model {
    const char* name;
    uint16_t family;
};

// The models every PutEveryModel case runs against; kModels[1] is the ZM-2 (family 4) that the
// sound tests start.
const Model kModels[] = {{"ZM-1", 3}, {"ZM-2", 4}, {"ZM-50", 5}, {"ZM-70", 7}};

// Counts the places where `what` occurs. The search restarts one byte after each match, so
// overlapping matches count: "aaa" holds "aa" twice.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Each test gets its own runtime folder, and the scratch, camera and files folders are made inside
// it. The camera is started only by StartCamera, after the test has written its input files.
class PutE2E : public ::testing::Test {
protected:
    // Only camsim and zmxhost are checked here; without them the test is skipped before any folder
    // is made.
    void SetUp() override {
        if (!fs::exists(harness::Bin("camsim")) || !fs::exists(harness::Bin("zmxhost")))
            GTEST_SKIP() << "camsim and zmxhost are not built";
        fs::create_directories(cameraDir_);
        fs::create_directories(files_);
    }
    void TearDown() override { camsim_.Stop(); }

    // model_ is recorded even when the start fails, but every caller asserts on the result and
    // stops there.
    bool StartCamera(const Model& m) {
        std::string error;
        const bool ok = camsim_.Start({"--model", m.name, "--files", cameraDir_}, &error);
        EXPECT_TRUE(ok) << error;
        model_ = m.name;
        return ok;
    }
    // Every zmx call is a separate run that is given the model, the camsim port and a fixed speed.
    // Because of this, model_ must be set by StartCamera before the first call.
    Result Zmx(std::vector<std::string> args) {
        std::vector<std::string> all = {"--camera", model_, "--port", camsim_.com(), "--speed", "115200"};
        all.insert(all.end(), args.begin(), args.end());
        return harness::Run(harness::Bin("zmx"), all, scratch_);
    }
    // The input goes under `name` in files_, and zmx's messages name it that way; the full path is
    // returned for use on the command line.
    std::string Put(const std::string& name, const sample::Bytes& bytes) {
        const std::string path = files_ + "/" + name;
        sample::WriteFile(path, bytes);
        return path;
    }
    // The camera's files copied out into a new folder; their names.
    std::vector<std::string> ReadBack(const std::string& folder) {
        // A failed get is reported, but the names found in the folder are still returned so that
        // the caller's count check also fails.
        Result get = Zmx({"get", "all", "-o", folder});
        EXPECT_EQ(get.code, 0) << get.err;
        return harness::FileNames(folder);
    }

    // Members are initialised in declaration order, so rt_ must come before the three Scratch
    // folders that are derived from it.
    harness::Runtime rt_{"put"};
    std::string scratch_ = rt_.Scratch("scratch");
    std::string cameraDir_ = rt_.Scratch("camera");
    std::string files_ = rt_.Scratch("files");
    harness::Camsim camsim_;
    std::string model_;
};

// The model's own check on a file read back: stored as a JPEG picture.
::testing::AssertionResult ModelTakes(const std::string& path, uint16_t family) {
    const sample::Bytes bytes = sample::ReadFile(path);
    // The block is rounded up to a whole number of kilobytes, and that rounded size is what the
    // check is given: 1500 bytes become 2048, 1024 stays 1024.
    ZqMem block = sample::ToBlock(bytes, (bytes.size() + 1023) / 1024 * 1024);
    ExkLoadInfo info{};
    uint16_t type = 0;
    const uint16_t status = CheckXIFLoadableMem(block, static_cast<uint32_t>(ZqMemSize(block)), family, &info, &type);
    ZqMemFree(block);
    // A file passes only when the check returns status 0 and calls it a JPEG; otherwise the
    // message carries the status, type and the size the check found.
    if (status == 0 && type == EXK_TYPE_JPEG) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << ": check status " << status << ", type " << type << ", "
                                         << info.width << " x " << info.height;
}

class PutEveryModel : public PutE2E, public ::testing::WithParamInterface<Model> {};

// Ten inputs in different formats and layouts must each be sent, come back as exactly as many
// camera files, and each pass the model's own check.
TEST_P(PutEveryModel, CommonPicturesArriveAsPicturesTheModelTakes) {
    const Model& m = GetParam();
    const std::vector<std::string> paths = {
        Put("baseline.jpg", sample::PlainJpeg(1024, 768)),
        Put("progressive.jpg", sample::PlainJpeg(1600, 1200, {true, false})),
        Put("grey.jpg", sample::PlainJpeg(800, 600, {false, true})),
        Put("print.jpg", sample::PlainJpeg(800, 600, {false, false, true})),
        Put("drawing.png", sample::Png(1000, 500)),
        Put("scan.tif", sample::LzwTiff(800, 600)),
        Put("portrait.jpg", sample::PhoneJpeg(1600, 1200, 6)),
        Put("phone.jpg", sample::PhoneJpeg(4000, 3000, 1)),
        Put("old.k4z", sample::K4z(1500, 1000, "from the old camera", 1)),
        Put("zm70.jpg", sample::FamilyJpeg(7, 1280, 960)),
    };
    ASSERT_TRUE(StartCamera(m));
    std::vector<std::string> args = {"put"};
    args.insert(args.end(), paths.begin(), paths.end());
    Result put = Zmx(args);
    ASSERT_EQ(put.code, 0) << put.err;
    // zmx prints one "sent " line per file it sent.
    EXPECT_EQ(Count(put.out, "sent "), paths.size()) << put.out;

    const std::string back = rt_.Scratch("back");
    const std::vector<std::string> names = ReadBack(back);
    ASSERT_EQ(names.size(), paths.size());
    for (const std::string& name : names) EXPECT_TRUE(ModelTakes(back + "/" + name, m.family));
    // Nothing was written beside the user's files.
    EXPECT_EQ(harness::FileNames(files_).size(), paths.size());
}

// gtest parameter names may hold only letters, digits and underscores, so the first hyphen is
// dropped: "ZM-50" becomes "ZM50".
INSTANTIATE_TEST_SUITE_P(Models, PutEveryModel, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<Model>& p) {
                             std::string n = p.param.name;
                             n.erase(n.find('-'), 1);
                             return n;
                         });

// On the ZM-2, voice.jpg names a sound that lies beside it, and gone.jpg names one that does not
// exist. VOICE.WAV is not on the command line; zmx finds it next to its picture.
TEST_F(PutE2E, SoundsGoWithTheirPicturesAndTheRestSayWhy) {
    Put("voice.jpg", sample::FamilyJpeg(4, 640, 480, nullptr, "VOICE.WAV"));
    Put("VOICE.WAV", sample::FamilySound(4));
    Put("gone.jpg", sample::FamilyJpeg(4, 640, 480, nullptr, "GONE.WAV"));
    Put("zm70.wav", sample::FamilySound(7));
    Put("clip.avi", sample::FamilyMovie());
    Put("notes.txt", {'h', 'i', '\n'});
    ASSERT_TRUE(StartCamera(kModels[1]));

    Result put = Zmx({"put", files_ + "/voice.jpg", files_ + "/gone.jpg", files_ + "/zm70.wav", files_ + "/clip.avi",
                      files_ + "/notes.txt"});
    // Exit code 3 means some files went and others were refused.
    EXPECT_EQ(put.code, 3) << put.out << put.err;
    EXPECT_NE(put.out.find("voice.jpg as file 1 with its sound VOICE.WAV"), std::string::npos) << put.out;
    EXPECT_NE(put.out.find("gone.jpg as file 2"), std::string::npos) << put.out;
    EXPECT_NE(put.err.find("cannot play back its sound file GONE.WAV; sending the picture without it"),
              std::string::npos)
        << put.err;
    EXPECT_NE(put.err.find("zm70.wav: not sent: the ZM-2 plays only ZM-2 sounds"), std::string::npos) << put.err;
    EXPECT_NE(put.err.find("clip.avi: not sent: the ZM-2 takes no movies"), std::string::npos) << put.err;
    EXPECT_NE(put.err.find("notes.txt: not sent: not a picture, sound or movie"), std::string::npos) << put.err;

    // The camera holds the picture with its sound, and the other picture.
    const std::vector<std::string> names = ReadBack(rt_.Scratch("back"));
    // Files are numbered in the order they were sent; the picture with its sound is stored as .KJA
    // and the plain picture as .JPG.
    EXPECT_EQ(names, (std::vector<std::string>{"ZQX00001.KJA", "ZQX00002.JPG"}));

    // With "skip" the picture is left out, and with "stop" gone.jpg ends the run before voice.jpg
    // is sent. The camera therefore still holds the same two files.
    Result skip = Zmx({"put", files_ + "/gone.jpg", "--unplayable-sound", "skip"});
    EXPECT_EQ(skip.code, 3);
    EXPECT_NE(skip.err.find("not sending the picture"), std::string::npos) << skip.err;
    Result stop = Zmx({"put", files_ + "/gone.jpg", files_ + "/voice.jpg", "--unplayable-sound", "stop"});
    EXPECT_EQ(stop.code, 3);
    EXPECT_NE(stop.err.find("gone.jpg: stopped"), std::string::npos) << stop.err;
    EXPECT_EQ(ReadBack(rt_.Scratch("again")).size(), names.size());

    // Files no model takes are named before the camera is contacted; a
    // camera's own picture with its sound goes only as it is.
    Put("pair.kja", sample::PictureWithSound(sample::FamilyJpeg(4, 64, 48), sample::FamilySound(4)));
    Result nothing = Zmx({"put", files_ + "/notes.txt", files_ + "/pair.kja"});
    // Exit code 2 means no file can be sent.
    EXPECT_EQ(nothing.code, 2);
    EXPECT_NE(nothing.err.find("none of the files can be sent"), std::string::npos) << nothing.err;
    EXPECT_NE(nothing.err.find("pair.kja: not sent: a picture with its sound in one file"), std::string::npos)
        << nothing.err;
    EXPECT_NE(nothing.err.find("(--raw sends it as it is)"), std::string::npos) << nothing.err;
    Result raw = Zmx({"put", files_ + "/pair.kja", "--raw"});
    EXPECT_EQ(raw.code, 0) << raw.err;
}

// On a ZM-2, a ZM-1 picture that carries a ZM-2 sound is refused unless --thumbnails re-encodes
// it. With that flag it arrives as one .KJA.
TEST_F(PutE2E, Zm1PictureWithAZm2SoundNeedsThumbnails) {
    const std::string old = Put("old.jpg", sample::FamilyJpeg(3, 640, 480, nullptr, "OLD.WAV"));
    Put("OLD.WAV", sample::FamilySound(4));
    ASSERT_TRUE(StartCamera(kModels[1]));
    Result refused = Zmx({"put", old});
    EXPECT_EQ(refused.code, 3);
    EXPECT_NE(refused.err.find("--thumbnails re-encodes it"), std::string::npos) << refused.err;
    Result sent = Zmx({"put", old, "--thumbnails"});
    ASSERT_EQ(sent.code, 0) << sent.err;
    EXPECT_NE(sent.out.find("(re-encoding) with its sound OLD.WAV"), std::string::npos) << sent.out;
    EXPECT_EQ(ReadBack(rt_.Scratch("back")), std::vector<std::string>{"ZQX00001.KJA"});
}

}  // namespace
