/*
 * Tests for SendJob, run against the fake camera with an upload session that the fixture opens
 * before each test. A scripted preparer decides from each path's name whether the file is sent,
 * skipped or aborts the run, and a recorder turns listener calls into strings so a whole run can
 * be compared at once. The tests check counts, event order, total pause time, preplay calls, the
 * three ways a run ends as cancelled, and how refusals and link failures stop or continue the run.
 * They also check that every temporary file the preparer wrote is gone afterwards. A last test
 * checks PlainFilePreparer's padding and its choice of file type or skip.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "camjob/results.h"
#include "camjob/send_job.h"
#include "fake_camera.h"

namespace zq::camjob {
namespace {
namespace fs = std::filesystem;

// Answers by the path's name: "skip...", "abort...", else ready with the
// name's bytes, and a temporary file to be removed after its turn.
struct ScriptedPreparer : FilePreparer {
    // Every Prepare call writes a file here, and TemporariesLeft checks that the folder is empty,
    // so the job must delete each temporaryPath whatever the outcome was.
    fs::path temporaryFolder;
    // Holds "path typeCode" for each call; its size also numbers the temporary files _TP1, _TP2,
    // …, so no two calls in one preparer share a name.
    std::vector<std::string> asked;
    PreparedFile Prepare(const std::string& path, const Model& model) override {
        asked.push_back(path + " " + std::to_string(model.typeCode()));
        PreparedFile p;
        p.temporaryPath = (temporaryFolder / ("_TP" + std::to_string(asked.size()))).string();
        // The temporary file is written before the outcome is chosen, so skipped and aborting
        // files also leave one for the job to remove.
        std::ofstream(p.temporaryPath) << "tmp";
        // A "skip" path returns with the outcome left at its default, which the first test sees
        // reported as skipped.
        if (path.rfind("skip", 0) == 0) return p;
        if (path.rfind("abort", 0) == 0) {
            p.outcome = PreparedFile::Outcome::Abort;
            p.message = "no data";
            return p;
        }
        p.outcome = PreparedFile::Outcome::Ready;
        // The block and size agree at 1024 bytes, and sentName is the path, so Recorder events can
        // name files by path.
        p.data = platform::MemBlock::Allocate(1024);
        p.size = 1024;
        p.fileType = 1;
        p.sentName = path;
        return p;
    }
};

struct Recorder : SendListener {
    std::vector<std::string> events;
    void FileBegins(const SendFile& f) override {
        // The number counts only files that reach FileBegins; in the first test b.jpg is number 2
        // even though skip1.wav came before it.
        events.push_back("begin " + f.path + " as " + std::to_string(f.number));
    }
    void FileSent(const SendFile& f) override { events.push_back("sent " + f.path); }
    void FileSkipped(const SendFile& f, const std::string&) override { events.push_back("skipped " + f.path); }
    void FileFailed(const SendFile& f, uint32_t r) override {
        events.push_back("failed " + f.path + " " + std::to_string(r));
    }
};

class Send : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Reset();
        fake::State().model = 4;
        fake::State().steps = 2;
        // The process id in the folder name keeps test processes that run at the same time from
        // sharing or deleting each other's temporaries.
        preparer_.temporaryFolder = fs::temp_directory_path() / ("camjob-send-" + std::to_string(getpid()));
        fs::create_directories(preparer_.temporaryFolder);
        ConnectionRequest r;
        r.typeCode = 4;
        // The session is opened with Upload checks for type code 4; ASSERT_TRUE stops the test
        // here if that fails, so no test body runs on a closed session.
        ASSERT_TRUE(session_.Open(r, OpenChecks::Upload).ok());
    }
    // The folder is removed even when a test failed before it checked TemporariesLeft.
    void TearDown() override { fs::remove_all(preparer_.temporaryFolder); }
    SendOptions Options(std::vector<std::string> paths) {
        SendOptions o;
        o.paths = std::move(paths);
        // Any path that starts with "gone" is reported unreachable, which the second test uses to
        // end a run.
        o.folderReachable = [](const std::string& p) { return p.rfind("gone", 0) != 0; };
        // Pauses add to pausedMs_ and do not wait, so a test can check the total, for example 2 ×
        // 1000 = 2000 ms for two sent files.
        o.pause = [this](uint32_t ms) { pausedMs_ += ms; };
        o.pauseMs = 1000;
        return o;
    }
    bool TemporariesLeft() const { return !fs::is_empty(preparer_.temporaryFolder); }

    ZmxApi api_ = fake::Api();
    CameraSession session_{api_};
    ScriptedPreparer preparer_;
    uint32_t pausedMs_ = 0;
};

TEST_F(Send, SendsSkipsAndCountsWhatThePreCheckDidNotKnow) {
    // Of four paths, two are sent and two are skipped; precountedUnsendable 1 marks one skip as
    // already known, which leaves unexpectedSkips at 2 − 1 = 1.
    SendOptions o = Options({"a.jpg", "skip1.wav", "b.jpg", "skip2.avi"});
    o.precountedUnsendable = 1;
    Recorder rec;
    SendJob job(session_, preparer_, o, &rec);
    const SendResult r = job.Run();
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(r.sent, 2u);
    EXPECT_EQ(r.skipped, 2u);
    EXPECT_EQ(r.unexpectedSkips, 1u);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"begin a.jpg as 1", "sent a.jpg", "skipped skip1.wav",
                                                    "begin b.jpg as 2", "sent b.jpg", "skipped skip2.avi"}));
    EXPECT_EQ(pausedMs_, 2000u);
    // The preparer receives the session's model, whose type code is 4 as set in SetUp.
    EXPECT_EQ(preparer_.asked.front(), "a.jpg 4");
    EXPECT_FALSE(TemporariesLeft());
    std::vector<std::string> preplay;
    // Only calls that begin with "preplay" are kept, one for each sent file, with arguments 0 and
    // 1.
    for (const std::string& c : fake::State().calls)
        if (c.rfind("preplay", 0) == 0) preplay.push_back(c);
    EXPECT_EQ(preplay, (std::vector<std::string>{"preplay 0", "preplay 1"}));
}

// Each block builds a new job on the same session, and all three runs end with kCancelled but set
// different flags.
TEST_F(Send, AbortUnreachableFolderAndCancelEndTheRunAsCancelled) {
    {
        SendJob job(session_, preparer_, Options({"a.jpg", "abort.jpg", "c.jpg"}), nullptr);
        const SendResult r = job.Run();
        EXPECT_EQ(r.result, result::kCancelled);
        EXPECT_TRUE(r.aborted);
        EXPECT_EQ(r.abortMessage, "no data");
        // a.jpg is sent before abort.jpg stops the run, so c.jpg is never prepared and sent stays
        // 1.
        EXPECT_EQ(r.sent, 1u);
    }
    {
        SendJob job(session_, preparer_, Options({"gone/a.jpg"}), nullptr);
        const SendResult r = job.Run();
        EXPECT_EQ(r.result, result::kCancelled);
        EXPECT_TRUE(r.folderUnreachable);
        EXPECT_EQ(r.unreachablePath, "gone/a.jpg");
    }
    {
        SendJob job(session_, preparer_, Options({"a.jpg", "b.jpg"}), nullptr);
        // The fake calls onStep during a transfer; cancelling at step 1 of the first file means
        // sent stays 0.
        fake::State().onStep = [&job](uint16_t, int step) {
            if (step == 1) job.Cancel();
        };
        const SendResult r = job.Run();
        EXPECT_TRUE(r.cancelled);
        EXPECT_EQ(r.result, result::kCancelled);
        EXPECT_EQ(r.sent, 0u);
    }
    // This check covers the temporaries written by all three runs, including the aborted and
    // cancelled ones.
    EXPECT_FALSE(TemporariesLeft());
}

// In each case the fake fails every "send" with the given code, and the job's result is that code;
// only the number of send calls and linkFailed differ.
TEST_F(Send, RefusedFileStopsOrIsCountedAndLinkFailureAlwaysStops) {
    struct Case {
        uint32_t fail;
        bool continueAfterRefusal;
        size_t sends;
        bool linkFailed;
    } cases[] = {
        {0xFE09, false, 1, false},
        {0xFE09, true, 3, false},
        {0xFF68, true, 1, true},
        // The camera's extended error refuses the file; the session the
        // server dropped for it is opened again for the next one.
        {0x0021FEFF, true, 3, false},
    };
    fake::State().dropOnExtendedError = true;
    for (const Case& c : cases) {
        // Clearing the call log makes the send count below cover only the current case.
        fake::State().calls.clear();
        fake::State().fail["send"] = c.fail;
        SendOptions o = Options({"a.jpg", "b.jpg", "c.jpg"});
        o.continueAfterRefusal = c.continueAfterRefusal;
        SendJob job(session_, preparer_, o, nullptr);
        const SendResult r = job.Run();
        EXPECT_EQ(r.result, c.fail);
        EXPECT_EQ(r.linkFailed, c.linkFailed);
        size_t sends = 0;
        for (const std::string& call : fake::State().calls) sends += call.rfind("send", 0) == 0;
        // std::hex prints the failing case's code in hexadecimal.
        EXPECT_EQ(sends, c.sends) << std::hex << c.fail;
        EXPECT_TRUE(fake::State().open) << std::hex << c.fail;
    }
}

// The 1500-byte .jpeg is padded to the next whole kilobyte: 1500 bytes need two 1024-byte units,
// so 2048, with bytes from index 1500 on set to zero.
TEST(PlainPreparer, PadsToWholeKilobytesAndTypesByExtension) {
    const fs::path dir = fs::temp_directory_path() / ("camjob-plain-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "pic.jpeg", std::ios::binary) << std::string(1500, 'p');
    std::ofstream(dir / "notes.txt") << "x";
    std::ofstream(dir / "empty.wav");
    PlainFilePreparer preparer;
    // The dereference relies on FromTypeCode returning a value for type code 8.
    const Model m = *Model::FromTypeCode(8);
    PreparedFile p = preparer.Prepare((dir / "pic.jpeg").string(), m);
    ASSERT_EQ(p.outcome, PreparedFile::Outcome::Ready) << p.message;
    EXPECT_EQ(p.size, 2048u);
    EXPECT_EQ(p.data.size(), 2048u);
    EXPECT_EQ(p.fileType, 1);
    {
        platform::MemLock bytes(p.data.get());
        EXPECT_EQ(bytes.as<char>()[1499], 'p');
        EXPECT_EQ(bytes.as<char>()[1500], '\0');
    }
    // A .txt extension, an empty .wav file and a missing file each give Skip and not Ready.
    EXPECT_EQ(preparer.Prepare((dir / "notes.txt").string(), m).outcome, PreparedFile::Outcome::Skip);
    EXPECT_EQ(preparer.Prepare((dir / "empty.wav").string(), m).outcome, PreparedFile::Outcome::Skip);
    EXPECT_EQ(preparer.Prepare((dir / "absent.jpg").string(), m).outcome, PreparedFile::Outcome::Skip);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zq::camjob
