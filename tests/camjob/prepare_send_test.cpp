// The send loop with the real preparation, against the in-process camera:
// the model the camera reports governs the preparation, and a file that
// only turns out unsendable while being prepared is counted for the end
// message.
#include <gtest/gtest.h>

#include <filesystem>

#include "camjob/prepare.h"
#include "camjob/send_job.h"
#include "exifkit.h"
#include "fake_camera.h"
#include "samples.h"

namespace zq::camjob {
namespace {
namespace fs = std::filesystem;
namespace sample = imaging::test;

struct AlwaysNext : SoundQuestion {
    int asked = 0;
    SoundAnswer AskAboutSound(const std::string&, const std::string&) override {
        ++asked;
        return SoundAnswer::Next;
    }
};

TEST(PrepareAndSend, CameraModelGovernsAndPreparationSkipsAreCounted) {
    PrepareLibrary lib;
    std::string error;
    ASSERT_TRUE(LoadPrepareLibrary(&lib, &error)) << error;
    sample::TempFolder folder, temporary;
    const std::vector<std::string> batch = {
        folder / "voice.wav", folder / "old.jpg", folder / "gone.jpg", folder / "clip.avi"};
    sample::WriteFile(batch[0], sample::FamilySound(4));
    sample::WriteFile(batch[1], sample::FamilyJpeg(3, 640, 480));
    sample::WriteFile(batch[2], sample::FamilyJpeg(4, 640, 480, nullptr, "GONE.WAV"));
    sample::WriteFile(batch[3], sample::FamilyMovie());

    const struct {
        uint16_t chosenTypeCode;
        size_t precounted;         // the sound (for a ZM-1) and the movie
        size_t unexpectedSkips;    // skipped beyond the pre-check's count
    } rows[] = {
        // ZM-1 chosen, a ZM-2 answers: the sound goes after all.
        {2, 2, 0},
        // ZM-2 chosen: only the movie was foreseen; the picture whose
        // sound was declined was not.
        {4, 1, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("type code chosen " + std::to_string(r.chosenTypeCode));
        fake::Reset();
        fake::State().model = 4;
        fake::State().steps = 2;
        ZmxApi api = fake::Api();
        CameraSession session(api);
        ConnectionRequest request;
        request.typeCode = r.chosenTypeCode;
        ASSERT_TRUE(session.Open(request, OpenChecks::Upload).ok());
        EXPECT_EQ(session.model().typeCode(), 4);

        SendOptions options;
        options.paths = batch;
        options.precountedUnsendable = CountUnsendableFiles(lib, batch, r.chosenTypeCode);
        EXPECT_EQ(options.precountedUnsendable, r.precounted);
        options.pause = [](uint32_t) {};
        AlwaysNext question;
        PrepareOptions prepareOptions;
        prepareOptions.soundQuestion = &question;
        prepareOptions.temporaryRoot = temporary.path();
        CameraFilePreparer preparer(lib, prepareOptions);
        SendJob job(session, preparer, options, nullptr);
        const SendResult result = job.Run();

        EXPECT_EQ(result.result, 0u);
        EXPECT_EQ(result.sent, 2u);
        EXPECT_EQ(result.skipped, 2u);
        EXPECT_EQ(result.unexpectedSkips, r.unexpectedSkips);
        EXPECT_EQ(question.asked, 1);
        ASSERT_EQ(fake::State().files.size(), 2u);
        // What the camera received is what a ZM-2 stores: the sound, then the
        // ZM-1 picture as it is.
        const uint16_t expected[] = {EXK_TYPE_SOUND, EXK_TYPE_JPEG};
        for (size_t i = 0; i < 2; ++i) {
            const std::string& data = fake::State().files[i].data;
            ZqMem block = sample::ToBlock(sample::Bytes(data.begin(), data.end()));
            uint16_t type = 0;
            EXPECT_EQ(CheckXIFLoadableMem(block, static_cast<uint32_t>(data.size()), 4, nullptr, &type), 0);
            EXPECT_EQ(type, expected[i]);
            ZqMemFree(block);
        }
        EXPECT_TRUE(fs::is_empty(temporary.path()));
    }
}

}  // namespace
}  // namespace zq::camjob
