/*
 * Tests FetchJob, which copies chosen camera files into a folder through a CameraSession over the
 * fake camera. It checks the order of listener events, cancelling from another thread, free-space
 * checks, failure policies, reopening a dropped session, library naming, and per-model pauses and
 * preplay. Each test starts from a reset fake holding four files, DSC00001.JPG to DSC00004.JPG,
 * file i being 1000 * i bytes, and gets its own temporary folder; StoreAs and StoreInFolder stand
 * in for the image library's store functions.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "camjob/fetch_job.h"
#include "camjob/files.h"
#include "camjob/results.h"
#include "fake_camera.h"

namespace zq::camjob {
namespace {
namespace fs = std::filesystem;

// Stores like the image library's ordinal 34, without the library.
uint16_t StoreAs(ZqMem data, uint32_t size, const char* path) {
    // Splits the path into folder and file name for StoreBytes and returns 0 on success or 40 on
    // failure.
    const fs::path p(path);
    std::string stored, error;
    platform::MemLock bytes(data);
    return StoreBytes(p.parent_path().string(), p.filename().string(), bytes.data(), size, &stored, &error) ? 0 : 40;
}

// Ordinal 41 that stores only the files whose name it is given, under
// "LIBnnnn.JPG"; the others are left to ordinal 34.
uint16_t StoreInFolder(ZqMem data, uint32_t size, const char* folder, char* picture, char*) {
    // Goes by content rather than by name: only data starting with "JPEG" is stored, as LIB.JPG,
    // and the stored path is written into the 260-byte picture buffer; anything else returns 37.
    platform::MemLock bytes(data);
    const std::string content(bytes.as<char>(), size);
    if (content.rfind("JPEG", 0) != 0) return 37;
    std::string stored, error;
    if (!StoreBytes(folder, "LIB.JPG", bytes.data(), size, &stored, &error)) return 40;
    std::snprintf(picture, 260, "%s", stored.c_str());
    return 0;
}

// Every event as one line, in order; cancels the job on request.
struct Recorder : FetchListener {
    // Guards events; onEvent runs after the lock is released, so it may itself call back into the
    // job.
    std::mutex m;
    std::vector<std::string> events;
    std::function<void(const std::string&)> onEvent;
    void Add(const std::string& e) {
        {
            std::lock_guard<std::mutex> lock(m);
            events.push_back(e);
        }
        if (onEvent) onEvent(e);
    }
    // For example "begin 1/2 DSC00002.JPG 2000": position in the run, number of files, name and
    // size.
    void FileBegins(const FetchFile& f) override {
        Add("begin " + std::to_string(f.index) + "/" + std::to_string(f.count) + " " + f.name + " " +
            std::to_string(f.size));
    }
    void FileProgress(const FetchFile& f, uint32_t p) override {
        // Progress, end, stored and the other lines use the camera's file number, not the position
        // in the run.
        Add("progress " + std::to_string(f.number) + " " + std::to_string(p));
    }
    void FileEnds(const FetchFile& f) override { Add("end " + std::to_string(f.number)); }
    void FileStored(const FetchFile& f, const std::string& path, const std::string&) override {
        Add("stored " + std::to_string(f.number) + " " + fs::path(path).filename().string());
    }
    void FileSkipped(const FetchFile& f) override { Add("skipped " + std::to_string(f.number)); }
    void FileFailed(const FetchFile& f, FetchStage stage, uint32_t r, const std::string&) override {
        Add("failed " + std::to_string(f.number) + " stage " + std::to_string(static_cast<int>(stage)) + " " +
            std::to_string(r));
    }
    void FileErased(const FetchFile& f) override { Add("erased " + std::to_string(f.number)); }
    void EraseFailed(const FetchFile& f, bool changed, uint32_t r) override {
        // Either "changed" or the erase result, whichever the job reports.
        Add("not erased " + std::to_string(f.number) + (changed ? " changed" : " " + std::to_string(r)));
    }
};

class Fetch : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Reset();
        // Two steps make each file report progress at 50 and 100.
        fake::State().steps = 2;
        for (int i = 1; i <= 4; ++i)
            fake::State().files.push_back(
                {"DSC0000" + std::to_string(i) + ".JPG", std::string(1000 * i, static_cast<char>('a' + i))});
        // The process id and test name keep concurrent processes and tests out of each other's
        // folders.
        dir_ = fs::temp_directory_path() / ("camjob-fetch-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        images_.StoreAsPath = StoreAs;
        api_ = fake::Api();
        ConnectionRequest r;
        // Each test starts with a session already open on the fake camera.
        ASSERT_TRUE(session_.Open(r, OpenChecks::State).ok());
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Free space comes from freeBytes_, unlimited unless a test lowers it, and pauses are summed
    // into pausedMs_ rather than slept.
    FetchOptions Options(std::vector<uint16_t> files) {
        FetchOptions o;
        o.folder = dir_.string();
        o.files = std::move(files);
        o.names = StoreNames::Camera;
        o.freeSpace = [this](const std::string&, uint64_t* b) {
            *b = freeBytes_;
            return true;
        };
        o.pause = [this](uint32_t ms) { pausedMs_ += ms; };
        return o;
    }
    // Sorted, since directory order is not fixed.
    std::vector<std::string> Names() const {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(dir_)) n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    }

    fs::path dir_;
    // Declared before session_, which is built from it, so it is initialised first.
    ZmxApi api_ = fake::Api();
    CameraSession session_{api_};
    ImageLibrary images_;
    uint64_t freeBytes_ = UINT64_MAX;
    uint32_t pausedMs_ = 0;
};

// Copies files 2 and 4, then erases them only after both are stored, highest number first, so
// erasing 4 cannot renumber 2; two files remain afterwards.
TEST_F(Fetch, ReportsEachFileFromBeginToStoredThenErasesHighestFirst) {
    Recorder rec;
    FetchOptions o = Options({2, 4});
    o.erase = true;
    FetchJob job(session_, images_, o, &rec);
    const FetchResult r = job.Run();
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(r.copied, 2u);
    EXPECT_EQ(r.erased, 2u);
    EXPECT_EQ(rec.events, (std::vector<std::string>{
                              "begin 1/2 DSC00002.JPG 2000", "progress 2 50", "progress 2 100", "end 2",
                              "stored 2 DSC00002.JPG", "begin 2/2 DSC00004.JPG 4000", "progress 4 50",
                              "progress 4 100", "end 4", "stored 4 DSC00004.JPG", "erased 4", "erased 2"}));
    EXPECT_EQ(fake::State().files.size(), 2u);
    ASSERT_TRUE(r.haveTotalAfterErase);
    EXPECT_EQ(r.totalAfterErase, 2);
}

// The run is on this thread; another thread cancels it once file 2 is half
// way: file 1 stays copied, nothing after it is, and nothing is erased.
TEST_F(Fetch, CancelFromAnotherThreadStopsTheTransferInProgress) {
    Recorder rec;
    FetchOptions o = Options({1, 2, 3});
    o.erase = true;
    FetchJob job(session_, images_, o, &rec);
    std::atomic<bool> halfWay{false}, cancelled{false};
    // Holds the run at file 2's second progress step until the other thread has cancelled, so the
    // cancel always lands during file 2's transfer.
    fake::State().onStep = [&](uint16_t n, int step) {
        if (n != 2 || step != 2) return;
        halfWay = true;
        while (!cancelled) std::this_thread::yield();
    };
    std::thread canceller([&] {
        while (!halfWay) std::this_thread::yield();
        job.Cancel();
        cancelled = true;
    });
    const FetchResult r = job.Run();
    canceller.join();
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.result, result::kCancelled);
    EXPECT_EQ(r.copied, 1u);
    EXPECT_EQ(Names(), std::vector<std::string>{"DSC00001.JPG"});
    EXPECT_EQ(fake::State().files.size(), 4u);
    // File 3 must never even be requested.
    for (const std::string& call : fake::State().calls) EXPECT_NE(call, "receive 3");
}

// The free space is compared in 64 bits: more than 4 GiB free takes the file
// (in 32 bits 4 GiB + 256 would read as 256 bytes); less than the file stops
// the run with code 5 before that file is asked for.
TEST_F(Fetch, FreeSpaceIsComparedIn64Bits) {
    // 0x100000100 is 4 GiB plus 256 bytes.
    freeBytes_ = 0x100000100ull;
    FetchJob big(session_, images_, Options({1}), nullptr);
    const FetchResult ok = big.Run();
    EXPECT_EQ(ok.result, 0u);
    EXPECT_EQ(ok.copied, 1u);

    // 2500 bytes fit file 2 at 2000 but not file 3 at 3000, so file 3 fails at stage 0 with code 5
    // and is never received.
    freeBytes_ = 2500;
    Recorder rec;
    FetchJob small(session_, images_, Options({2, 3}), &rec);
    const FetchResult full = small.Run();
    EXPECT_EQ(full.result, result::kNoDiskSpace);
    EXPECT_EQ(full.copied, 1u);
    EXPECT_EQ(rec.events.back(), "failed 3 stage 0 5");
    for (const std::string& call : fake::State().calls) EXPECT_NE(call, "receive 3");
}

// Files copied before a failure stay copied; with Stop the failure ends the
// run, with Continue a refused file is counted and the others follow; a
// failure of either kind erases nothing.
TEST_F(Fetch, FailurePolicies) {
    // File 2 fails with 0xFE07 under both policies, and each run must report that result.
    fake::State().failFile = 2;
    fake::State().failResult = 0xFE07;
    for (AfterFailure policy : {AfterFailure::Stop, AfterFailure::Continue}) {
        // A fresh folder per policy, so the name check sees only that run's files.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        FetchOptions o = Options({1, 2, 3});
        o.erase = true;
        o.afterFailure = policy;
        FetchJob job(session_, images_, o, nullptr);
        const FetchResult r = job.Run();
        EXPECT_EQ(r.result, 0xFE07u);
        EXPECT_EQ(r.failed, 1u);
        EXPECT_EQ(r.erased, 0u);
        // Stop keeps only file 1; Continue skips file 2 and also copies file 3.
        EXPECT_EQ(Names(), policy == AfterFailure::Stop
                               ? std::vector<std::string>{"DSC00001.JPG"}
                               : (std::vector<std::string>{"DSC00001.JPG", "DSC00003.JPG"}));
    }
    // All four files stay on the camera even though erase was asked for.
    EXPECT_EQ(fake::State().files.size(), 4u);
}

// The camera's extended error with its byte is one file's refusal; behind
// the camera server, which drops the session on it, a run that goes on
// opens the session again first.
TEST_F(Fetch, ExtendedErrorRefusesOneFileAndTheDroppedSessionIsOpenedAgain) {
    fake::State().failFile = 2;
    // Low half 0xFEFF with an upper part; with the drop flag the fake closes the session on it.
    fake::State().failResult = 0x002FFEFF;
    fake::State().dropOnExtendedError = true;
    FetchOptions o = Options({1, 2, 3});
    o.afterFailure = AfterFailure::Continue;
    // Cleared after the fixture's own open, so any open counted below is a reopen by the job.
    fake::State().calls.clear();
    FetchJob job(session_, images_, o, nullptr);
    const FetchResult r = job.Run();
    EXPECT_EQ(r.result, 0x002FFEFFu);
    EXPECT_EQ(r.failed, 1u);
    EXPECT_FALSE(r.linkFailed);
    EXPECT_EQ(Names(), (std::vector<std::string>{"DSC00001.JPG", "DSC00003.JPG"}));
    // Exactly one reopen, before file 3.
    EXPECT_EQ(std::count(fake::State().calls.begin(), fake::State().calls.end(), "open"), 1);
}

TEST_F(Fetch, LibraryNamesFirstThenTheCamerasName) {
    // File 1's content starts with "JPEG", so the library store takes it as LIB.JPG; file 2's does
    // not, and it falls back to the camera's name.
    fake::State().files[0].data = "JPEG picture";
    images_.StoreInFolder = StoreInFolder;
    FetchOptions o = Options({1, 2});
    o.names = StoreNames::Library;
    Recorder rec;
    FetchJob job(session_, images_, o, &rec);
    EXPECT_EQ(job.Run().copied, 2u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"DSC00002.JPG", "LIB.JPG"}));
    EXPECT_NE(std::find(rec.events.begin(), rec.events.end(), "stored 1 LIB.JPG"), rec.events.end());
}

// Model 3 with sub-model 1 and type code 2: fetching one file must ask for 4000 ms of pauses in
// all. A model 4 session with type code 4 must set preplay mode to 0 and then back to 1.
TEST_F(Fetch, ZmOneVariantPausesTwiceAFileAndPreplayIsRestored) {
    fake::Reset();
    fake::State().model = 3;
    fake::State().subModel = 1;
    fake::State().files.push_back({"A.JPG", "a"});
    ConnectionRequest r;
    r.typeCode = 2;
    // Reopens the fixture's session against the reset fake, with the new type code.
    ASSERT_TRUE(session_.Open(r, OpenChecks::State).ok());
    FetchJob job(session_, images_, Options({1}), nullptr);
    EXPECT_EQ(job.Run().copied, 1u);
    EXPECT_EQ(pausedMs_, 4000u);

    fake::Reset();
    fake::State().model = 4;
    fake::State().files.push_back({"A.JPG", "a"});
    r.typeCode = 4;
    ASSERT_TRUE(session_.Open(r, OpenChecks::State).ok());
    FetchJob zm2(session_, images_, Options({1}), nullptr);
    EXPECT_EQ(zm2.Run().copied, 1u);
    std::vector<std::string> preplay;
    for (const std::string& c : fake::State().calls)
        if (c.rfind("preplay", 0) == 0) preplay.push_back(c);
    EXPECT_EQ(preplay, (std::vector<std::string>{"preplay 0", "preplay 1"}));
}

}  // namespace
}  // namespace zq::camjob
