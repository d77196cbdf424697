/*
 * Tests for CameraSession against the fake camera, whose state is reset and stocked with three
 * files before each test. They check that Open refines the model, moves the camera's state and
 * reads the file index. They check that any failure after the port has opened closes it exactly
 * once, while a failure before that never closes it. They also cover memory selection and resuming
 * after a refused file, with calls to the fake counted from its call log.
 */
#include <gtest/gtest.h>

#include "camjob/session.h"
#include "fake_camera.h"

namespace zq::camjob {
namespace {

class Session : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Reset();
        // Three files, DSC00001.JPG to DSC00003.JPG, so an open session reports totalFiles 3.
        for (int i = 1; i <= 3; ++i) fake::State().files.push_back({"DSC0000" + std::to_string(i) + ".JPG", "x"});
        // The table is fetched after Reset so that it belongs to the fresh fake state.
        api_ = fake::Api();
    }
    // Port and speed stay fixed; only the type code differs between tests.
    static ConnectionRequest Request(uint16_t typeCode) {
        ConnectionRequest r;
        r.typeCode = typeCode;
        r.portNumber = 3;
        r.speedCode = 7;
        return r;
    }
    size_t Closes() const {
        size_t n = 0;
        // Counts "close" entries in the fake's call log, which Reset clears.
        for (const std::string& c : fake::State().calls) n += c == "close";
        return n;
    }
    ZmxApi api_;
};

// The fake reports model 4 with sub-model 2, and the session's model becomes type code 6; state 1
// is moved to 2.
TEST_F(Session, OpensRefinesTheModelAndClosesInTheDestructor) {
    fake::State().model = 4;
    fake::State().subModel = 2;
    fake::State().state = 1;
    {
        CameraSession s(api_);
        const OpenOutcome o = s.Open(Request(4), OpenChecks::Fetch);
        ASSERT_TRUE(o.ok()) << OpenFailureText(o.failure);
        EXPECT_TRUE(s.isOpen());
        EXPECT_EQ(s.model().typeCode(), 6);
        EXPECT_EQ(s.totalFiles(), 3);
        EXPECT_EQ(s.currentFile(), 1);
        EXPECT_EQ(fake::State().state, 2) << "the camera is brought into state 2";
        // No close while the session is in scope; the destructor makes exactly one.
        EXPECT_EQ(Closes(), 0u);
    }
    EXPECT_EQ(Closes(), 1u);
    EXPECT_FALSE(fake::State().open);
}

// Every way the opening can fail after the port is open leaves the session
// closed, with the failure the program turns into its message.
TEST_F(Session, EveryFailedCheckClosesTheSession) {
    // One Case per failing check: the fake's model, the checks requested, failures keyed by call
    // name, the file count, the current file index, and the failure and result that Open must
    // report.
    struct Case {
        const char* name;
        uint8_t model;
        OpenChecks checks;
        std::map<std::string, uint32_t> fail;
        size_t files;
        uint16_t current;
        OpenFailure failure;
        uint32_t result;
    } cases[] = {
        {"state query", 7, OpenChecks::Fetch, {{"state", 0xFF68}}, 3, 1, OpenFailure::State, 0xFF68},
        {"state change", 7, OpenChecks::State, {{"setstate", 0xFE05}}, 3, 1, OpenFailure::State, 0xFE05},
        {"file count", 4, OpenChecks::Fetch, {{"total", 0xFE07}}, 3, 1, OpenFailure::FileCount, 0xFE07},
        {"current file", 4, OpenChecks::Fetch, {{"current", 0xFF68}}, 3, 1, OpenFailure::CurrentFile, 0xFF68},
        {"ZM-2 without files", 4, OpenChecks::Fetch, {}, 0, 0, OpenFailure::CurrentFile, 0xFE07},
        {"current beyond the count", 3, OpenChecks::Fetch, {}, 3, 4, OpenFailure::NoFiles, 0xFFFF},
        {"memory", 7, OpenChecks::Upload, {{"memory", 0xFF68}}, 3, 1, OpenFailure::Memory, 0xFF68},
        {"upload file count", 7, OpenChecks::Upload, {{"total", 0xFF68}}, 3, 1, OpenFailure::FileCount, 0xFF68},
        {"upload current beyond", 8, OpenChecks::Upload, {}, 2, 3, OpenFailure::NoFiles, 0xFFFF},
    };
    for (const Case& c : cases) {
        // Each case starts from a reset fake so that no earlier failure map, file list or close
        // count leaks into it.
        fake::Reset();
        fake::State().model = c.model;
        fake::State().state = 1;
        fake::State().fail = c.fail;
        fake::State().current = c.current;
        for (size_t i = 0; i < c.files; ++i) fake::State().files.push_back({"F.JPG", "x"});
        CameraSession s(api_);
        // The request's type code follows from the fake model: 3 → 2, 4 → 4, 5 → 7, anything else
        // → 8; for example model 7 asks with 8.
        const OpenOutcome o = s.Open(Request(c.model == 3 ? 2 : c.model == 4 ? 4 : c.model == 5 ? 7 : 8), c.checks);
        EXPECT_EQ(o.failure, c.failure) << c.name;
        EXPECT_EQ(o.result, c.result) << c.name;
        EXPECT_FALSE(s.isOpen()) << c.name;
        EXPECT_FALSE(fake::State().open) << c.name;
        EXPECT_EQ(Closes(), 1u) << c.name;
    }
}

// Failures at the port, a refused open result or an unknown type code 9, come before anything is
// open, so Closes stays 0 across all three calls.
TEST_F(Session, OpenFailuresNeverCloseWhatDidNotOpen) {
    fake::State().openResult = 0xFF4C;
    CameraSession s(api_);
    EXPECT_EQ(s.Open(Request(8), OpenChecks::Fetch).failure, OpenFailure::PortInUse);
    fake::State().openResult = 0xFF9B;
    EXPECT_EQ(s.Open(Request(8), OpenChecks::Fetch).failure, OpenFailure::CannotConnect);
    EXPECT_EQ(s.Open(Request(9), OpenChecks::Fetch).failure, OpenFailure::BadTypeCode);
    EXPECT_EQ(Closes(), 0u);
    EXPECT_FALSE(s.isOpen());
}

// Unlike the table's model 4 case with no files, models 5 and 7 open successfully with zero files
// and current index 0.
TEST_F(Session, TwoMemoryCamerasOpenWithAnEmptyMemory) {
    fake::State().files.clear();
    fake::State().current = 0;
    for (uint8_t model : {5, 7}) {
        fake::State().model = model;
        CameraSession s(api_);
        const OpenOutcome o = s.Open(Request(model == 5 ? 7 : 8), OpenChecks::Fetch);
        EXPECT_TRUE(o.ok()) << OpenFailureText(o.failure);
        EXPECT_EQ(s.totalFiles(), 0);
    }
}

// SelectMemory(1) returns 0 and reads the file count again; a failing setmemory returns its code,
// and the session keeps memory 1 and stays open.
TEST_F(Session, SelectMemoryReadsTheFileIndexAgain) {
    CameraSession s(api_);
    ASSERT_TRUE(s.Open(Request(8), OpenChecks::Upload).ok());
    EXPECT_EQ(s.SelectMemory(1), 0u);
    EXPECT_EQ(s.currentMemory(), 1);
    EXPECT_EQ(s.totalFiles(), 3);
    fake::State().fail["setmemory"] = 0xFE0F;
    EXPECT_EQ(s.SelectMemory(0), 0xFE0Fu);
    EXPECT_EQ(s.currentMemory(), 1);
    EXPECT_TRUE(s.isOpen());
}

// The camera server drops every session after the camera's extended error;
// a run that goes on gets a new one on the memory it worked on, while a
// session that is still there (the camera module in-process) is left alone.
TEST_F(Session, ResumesOnItsMemoryWhenAnExtendedErrorDroppedTheSession) {
    fake::State().model = 7;
    CameraSession s(api_);
    ASSERT_TRUE(s.Open(Request(8), OpenChecks::State).ok());
    ASSERT_EQ(s.SetCurrentMemory(1), 0u);
    const uint32_t noCard = 0x0021FEFF;

    // Clearing the log lets the next check prove that resume made no calls at all.
    fake::State().calls.clear();
    EXPECT_EQ(s.ResumeAfterRefusal(0xFE07), 0u);
    EXPECT_EQ(s.ResumeAfterRefusal(noCard), 0u);
    EXPECT_TRUE(fake::State().calls.empty()) << "a session still there is not opened again";

    // Dropped, and another program has moved the camera to its internal memory.
    fake::State().open = false;
    fake::State().memory = 0;
    EXPECT_EQ(s.ResumeAfterRefusal(noCard), 0u);
    EXPECT_EQ(fake::State().calls, (std::vector<std::string>{"open", "memory 1"}));
    EXPECT_TRUE(s.isOpen());
    EXPECT_EQ(fake::State().memory, 1);
    uint16_t total = 0;
    // The new handle answers a file-count query, so the reopened session can be used.
    EXPECT_EQ(api_.ZmxGetTotalFile(s.handle(), &total), 0u);

    // A camera that cannot be reached again ends the run with the open's result.
    fake::State().open = false;
    fake::State().openResult = 0xFF68;
    EXPECT_EQ(s.ResumeAfterRefusal(noCard), 0xFF68u);
    EXPECT_FALSE(s.isOpen());
}

}  // namespace
}  // namespace zq::camjob
