// End to end: the real camsim program on a pseudo-terminal, registered as a
// COM port in this test's private runtime folder, driven through the Zm1
// interface for every model.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "camera_session.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "zm1cmd.h"
#include "zm1result.h"

using namespace camtest;
using namespace zq::cmd;
namespace zp = zq::platform;

namespace {

// The COM number each camsim registers in the private runtime folder; every test here runs one
// camsim at a time on it.
constexpr uint16_t kCamsimCom = 40;

// A running camsim; stopped with SIGTERM when the object goes.
class Camsim {
public:
    // Starts camsim and waits up to 1000 × 10 ms for its ready file. If the child ends first, that
    // is reported as a failure. A timeout only leaves Ready() false.
    explicit Camsim(const std::vector<std::string>& options) {
        PrepareTestEnvironment();
        const std::string bin = std::string(ZQ_BIN_DIR) + "/camsim";
        // serial_ gives each instance its own ready-file name within the process, and any stale
        // file is removed so its existence can only mean this run is ready.
        readyFile_ = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / ("camsim-ready-" + std::to_string(++serial_));
        std::filesystem::remove(readyFile_);
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--port", "COM" + std::to_string(kCamsimCom), "--ready-file", readyFile_});
        std::string error;
        if (!zp::SpawnProgram(bin, args, {}, &pid_, &error)) {
            ADD_FAILURE() << "cannot start " << bin << ": " << error;
            // A zero pid makes the destructor do nothing.
            pid_ = 0;
            return;
        }
        for (int i = 0; i < 1000 && !std::filesystem::exists(readyFile_); ++i) {
            if (zp::ChildEnded(pid_, nullptr)) {
                ADD_FAILURE() << "camsim ended before it was ready";
                pid_ = 0;
                return;
            }
            zp::SleepMs(10);
        }
        ready_ = std::filesystem::exists(readyFile_);
    }
    // Sends SIGTERM, then polls up to 500 × 10 ms for the child to end; nothing stronger is sent
    // if it is still running.
    ~Camsim() {
        if (pid_ == 0) return;
        ::kill(pid_, SIGTERM);
        int code = 0;
        for (int i = 0; i < 500 && !zp::ChildEnded(pid_, &code); ++i) zp::SleepMs(10);
    }
    bool Ready() const { return ready_; }

private:
    static inline int serial_ = 0;
    int pid_ = 0;
    bool ready_ = false;
    std::string readyFile_;
};

// type and variant are the values expected back in the identity bytes, and speed is the speed code
// passed to Zm1OpenCommPort.
struct ModelRun {
    const char* name;
    const char* option;  // --model value
    uint8_t type;
    uint8_t variant;
    uint16_t speed;
};

// Lets gtest print a run by its name.
void PrintTo(const ModelRun& m, std::ostream* os) { *os << m.name; }

class CamsimEndToEnd : public LeakCheckedTest, public ::testing::WithParamInterface<ModelRun> {};

TEST_P(CamsimEndToEnd, SessionSettingsAndFileIndex) {
    const ModelRun& m = GetParam();
    Camsim sim({"--model", m.option, "--variant", std::to_string(m.variant)});
    ASSERT_TRUE(sim.Ready());

    Zm1Session s = nullptr;
    // Only the model type is filled in; after the open, the first two bytes must hold the camsim's
    // type and variant.
    uint8_t identity[4] = {m.type};
    // state starts at 9 so the check below shows the open really wrote it.
    uint16_t port = kCamsimCom, speed = m.speed, memory = 9, state = 9;
    const uint32_t opened = Zm1OpenCommPort(&s, &port, &speed, identity, &memory, &state);
    ASSERT_EQ(Zm1Code(opened), 0u) << Zm1ResultText(opened);
    EXPECT_EQ(identity[0], m.type);
    EXPECT_EQ(identity[1], m.variant);
    EXPECT_TRUE(state == 2 || state == 3);
    const bool firstZm1 = m.type == 3 && m.variant == 0;

    uint16_t total = 0;
    ASSERT_EQ(Zm1Code(Zm1GetTotalFile(s, &total)), 0u);
    // At least two files are needed so that ForwardFile from file 1 can land on 2.
    ASSERT_GT(total, 1);
    EXPECT_EQ(Zm1Code(Zm1SetCurrentFile(s, 1)), 0u);
    uint16_t current = 0;
    EXPECT_EQ(Zm1Code(Zm1GetCurrentFile(s, &current)), 0u);
    EXPECT_EQ(current, 1);
    uint16_t next = 0;
    EXPECT_EQ(Zm1Code(Zm1ForwardFile(s, &next)), 0u);
    EXPECT_EQ(next, 2);

    uint32_t size = 0;
    EXPECT_EQ(Zm1Code(Zm1GetFileSize(s, 1, &size)), 0u);
    EXPECT_GT(size, 0u);
    if (firstZm1) {
        EXPECT_EQ(size % 1024, 0u) << "the first ZM-1 variant counts in kilobytes";
    }
    Zm1DateTime date{};
    EXPECT_EQ(Zm1Code(Zm1GetFileDate(s, 1, &date)), 0u);
    EXPECT_GE(date.Year, 97);
    EXPECT_LE(date.Year, 199);
    EXPECT_GE(date.Month, 0);
    EXPECT_LE(date.Month, 11);
    char name[14] = {};
    const uint32_t named = Zm1GetFileName(s, 1, name);
    if (firstZm1) {
        EXPECT_EQ(named, kZm1NotAvailable);
    } else {
        EXPECT_EQ(Zm1Code(named), 0u);
        // A real name has an extension and no space padding.
        EXPECT_NE(std::string(name).find('.'), std::string::npos) << name;
        EXPECT_EQ(std::string(name).find(' '), std::string::npos) << name;
    }

    uint32_t capacity = 0, freeBytes = 0;
    EXPECT_EQ(Zm1Code(Zm1GetMemoryCapacity(s, &capacity)), 0u);
    EXPECT_EQ(Zm1Code(Zm1GetMemoryFree(s, &freeBytes)), 0u);
    EXPECT_GT(capacity, 0u);
    EXPECT_LE(freeBytes, capacity);

    // The fields are second, minute, hour, day, month, year, as the read-back checks of Hour 10,
    // Day 29, Month 1 and Year 104 show.
    Zm1DateTime clock{30, 15, 10, 29, 1, 104, {}};
    EXPECT_EQ(Zm1Code(Zm1SetClock(s, &clock)), 0u);
    Zm1DateTime back{};
    EXPECT_EQ(Zm1Code(Zm1GetClock(s, &back)), 0u);
    EXPECT_EQ(back.Year, 104);
    EXPECT_EQ(back.Month, 1);
    EXPECT_EQ(back.Day, 29);
    EXPECT_EQ(back.Hour, 10);

    EXPECT_EQ(Zm1Code(Zm1SetDistinction(s, "ZQ TEST")), 0u);
    char owner[21] = {};
    EXPECT_EQ(Zm1Code(Zm1GetDistinction(s, owner)), 0u);
    // The owner text comes back padded with spaces to 20 characters.
    EXPECT_EQ(std::string(owner), "ZQ TEST             ");

    EXPECT_EQ(Zm1Code(Zm1SetMemo0(s, 1, 1, "a memo")), 0u);
    uint16_t encoding = 0;
    char memo[257] = {};
    EXPECT_EQ(Zm1Code(Zm1GetMemo0(s, 1, &encoding, memo)), 0u);
    EXPECT_EQ(encoding, 1);
    EXPECT_EQ(std::string(memo), "a memo");

    // The ZM-1 goes to 9600 baud for state 3 and back; the line must follow.
    EXPECT_EQ(Zm1Code(Zm1SetCurrentState(s, 3)), 0u);
    // Reading back over the line proves the link followed the camera's speed change.
    EXPECT_EQ(Zm1Code(Zm1GetCurrentState(s, &state)), 0u);
    EXPECT_EQ(state, 3);
    EXPECT_EQ(Zm1Code(Zm1SetCurrentState(s, 2)), 0u);
    EXPECT_EQ(Zm1Code(Zm1GetCurrentState(s, &state)), 0u);
    EXPECT_EQ(state, 2);

    // Erases the last file; the count must then drop by exactly one.
    uint16_t erased = total;
    EXPECT_EQ(Zm1Code(Zm1EraseFile(s, &erased)), 0u);
    uint16_t after = 0;
    EXPECT_EQ(Zm1Code(Zm1GetTotalFile(s, &after)), 0u);
    EXPECT_EQ(after, total - 1);

    // After the format the camera must report zero files.
    EXPECT_EQ(Zm1Code(Zm1FormatMemory(s)), 0u);
    EXPECT_EQ(Zm1Code(Zm1GetTotalFile(s, &after)), 0u);
    EXPECT_EQ(after, 0);

    const uint32_t closed = Zm1CloseCommPort(s);
    EXPECT_EQ(Zm1Code(closed), 0u) << Zm1ResultText(closed);
}

// Zm50 and Zm70 open with speed code 7 and the others with 5; the ZM-2 runs variant 0 here.
INSTANTIATE_TEST_SUITE_P(Models, CamsimEndToEnd,
                         ::testing::Values(ModelRun{"Zm1FirstVariant", "ZM-1", 3, 0, 5},
                                           ModelRun{"Zm1", "ZM-1", 3, 1, 5}, ModelRun{"Zm2", "ZM-2", 4, 0, 5},
                                           ModelRun{"Zm50", "ZM-50", 5, 1, 7}, ModelRun{"Zm70", "ZM-70", 7, 1, 7}),
                         [](const auto& tc) { return std::string(tc.param.name); });

class CamsimFaults : public LeakCheckedTest {
protected:
    // Defaults to model type 4, the ZM-2 that most fault tests start, at speed code 5.
    uint32_t Open(Zm1Session* s, uint8_t model = 4) {
        uint8_t identity[4] = {model};
        uint16_t port = kCamsimCom, speed = 5, memory = 0, state = 0;
        return Zm1OpenCommPort(s, &port, &speed, identity, &memory, &state);
    }
};

TEST_F(CamsimFaults, EnqToTheIdentificationFailsTheOpenOnly) {
    Camsim sim({"--model", "ZM-2", "--enq-ident", "1"});
    ASSERT_TRUE(sim.Ready());
    Zm1Session s = nullptr;
    // An ENQ in reply to the identification fails the open with kZm1Enq and leaves the session
    // null. A second open then succeeds, which shows the failure did not keep the port.
    EXPECT_EQ(Open(&s), kZm1Enq);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(Zm1Code(Open(&s)), 0u);
    EXPECT_EQ(Zm1Code(Zm1CloseCommPort(s)), 0u);
}

TEST_F(CamsimFaults, CameraStatusDuringOpenReleasesThePort) {
    Camsim sim({"--model", "ZM-2", "--fail", "0x51:0x07:0:1"});
    ASSERT_TRUE(sim.Ready());
    Zm1Session s = nullptr;
    // Status 0x07 during the open comes back as 0xFE07, the same status pattern the availability
    // test checks.
    EXPECT_EQ(Zm1Code(Open(&s)), 0xFE07);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(Zm1Code(Open(&s)), 0u) << "the port was given back";
    EXPECT_EQ(Zm1Code(Zm1CloseCommPort(s)), 0u);
}

TEST_F(CamsimFaults, ExtendedErrorByteIsRead) {
    Camsim sim({"--model", "ZM-70", "--fail", "0x95:0xFF:0x42"});
    ASSERT_TRUE(sim.Ready());
    Zm1Session s = nullptr;
    ASSERT_EQ(Zm1Code(Open(&s, 7)), 0u);
    uint32_t size = 0;
    const uint32_t r = Zm1GetFileSize(s, 1, &size);
    // Status 0xFF makes the link fetch the extra error byte, and the configured 0x42 must come
    // back from Zm1ExtendedByte.
    EXPECT_EQ(Zm1Code(r), kZm1CameraExtendedError);
    EXPECT_EQ(Zm1ExtendedByte(r), 0x42);
    EXPECT_EQ(Zm1Code(Zm1CloseCommPort(s)), 0u);
}

TEST_F(CamsimFaults, CameraSwitchedOffBeforeCloseStillReleasesThePort) {
    // Identification, speed, memory and state: four replies, then silence.
    Camsim sim({"--model", "ZM-2", "--off-after", "4"});
    ASSERT_TRUE(sim.Ready());
    Zm1Session s = nullptr;
    ASSERT_EQ(Zm1Code(Open(&s)), 0u);
    // A short timeout and few retries make the close against the silent camera fail quickly.
    Zm1Config c{};
    Zm1GetConfig(s, &c);
    c.timeoutMs = 200;
    c.retries = 2;
    Zm1SetConfig(s, &c);
    // Counted before the close, because the close must release the port even though it reports
    // kZm1RetriesExhausted.
    const size_t ports = zp::OpenPortCount();
    EXPECT_EQ(Zm1CloseCommPort(s), kZm1RetriesExhausted);
    EXPECT_EQ(zp::OpenPortCount(), ports - 1);
}

}  // namespace
