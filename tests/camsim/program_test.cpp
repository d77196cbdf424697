// The camsim program itself: its command line, the pseudo-terminal it
// registers as a COM port, the exact bytes it answers with, and a clean end
// on SIGTERM.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/runtime.h"
#include "platform/memblock.h"
#include "platform/pty.h"
#include "platform/serial.h"
#include "zqlink.h"

// posix_spawn is handed this environment, so every child sees the XDG_RUNTIME_DIR that
// RuntimeFolder set.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Every test process gets its own runtime folder, so that parallel tests
// never see each other's ports.
class RuntimeFolder : public ::testing::Environment {
public:
    // Runs once before any test. setenv changes this process's environment, so later platform
    // calls here and every spawned camsim use the new folder.
    void SetUp() override {
        char tmpl[] = "/tmp/camsim-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Replaces the mode with owner-only rwx (0700). The refused-folder test shows that camsim
        // refuses a zq folder whose mode lets other users in.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static const std::string& dir() { return dir_; }

private:
    // A static inline member, so the environment and the helpers share one path without a
    // definition outside the class.
    static inline std::string dir_;
};
// Registering during static initialisation makes gtest call SetUp before the first test and
// TearDown after the last; the pointer is kept only so that the call runs.
const auto* const g_runtime = ::testing::AddGlobalTestEnvironment(new RuntimeFolder);

// ZQ_BIN_DIR is a preprocessor macro naming the folder that holds the camsim binary.
std::string Camsim() { return std::string(ZQ_BIN_DIR) + "/camsim"; }

// A file that cannot be opened gives an empty string, which the polling loops read as "not written
// yet".
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    // Stays -1 until Wait sees the process end.
    int exitCode = -1;
    std::string out, err;
};

// A child camsim with stdout and stderr in files.
class Child {
public:
    // Starts camsim right away. The static counter gives every child its own .out and .err files
    // in the runtime folder.
    explicit Child(const std::vector<std::string>& args) {
        static int serial = 0;
        const std::string stem = RuntimeFolder::dir() + "/child-" + std::to_string(++serial);
        out_ = stem + ".out";
        err_ = stem + ".err";
        std::vector<std::string> all{Camsim()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers point into the strings in all, which outlives the posix_spawn call that
        // reads them.
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Descriptors 1 and 2 of the child are opened on the two files with mode 0600, which sends
        // stdout and stderr there.
        posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // When spawning fails, pid_ stays -1: Signal and Wait then do nothing, and Wait returns
        // false.
        if (posix_spawn(&pid_, all[0].c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    // SIGTERM first, then up to three seconds to end, then SIGKILL and a blocking waitpid. After a
    // successful Wait pid_ is -1, and none of this has any effect.
    ~Child() {
        Outcome ignored;
        Signal(SIGTERM);
        if (!Wait(&ignored, 3000) && pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Waits for the end; false when it does not end within the time.
    bool Wait(Outcome* r, int timeoutMs = 10000) {
        // Polls every 10 ms, so the default 10000 ms is about 1001 tries with WNOHANG.
        for (int waited = 0; pid_ > 0 && waited <= timeoutMs; waited += 10) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // Death by a signal is reported as 128 plus the signal number, the way shells
                // report it: SIGKILL gives 137.
                r->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                // Output is read only after the process has ended, so the files are complete.
                r->out = ReadText(out_);
                r->err = ReadText(err_);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void Signal(int sig) {
        if (pid_ > 0) kill(pid_, sig);
    }
    // Reads stdout while the child is still running; used to poll for the port line.
    std::string out() const { return ReadText(out_); }

private:
    pid_t pid_ = -1;
    std::string out_, err_;
};

// For runs that end by themselves. Once Wait succeeds, Child's destructor has nothing left to
// signal.
Outcome RunToEnd(const std::vector<std::string>& args) {
    Child c(args);
    Outcome r;
    EXPECT_TRUE(c.Wait(&r));
    return r;
}

// Help goes to stdout and ends with exit code 0.
TEST(ProgramTest, HelpDescribesEveryOptionGroup) {
    const Outcome r = RunToEnd({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* word : {"Usage: camsim", "--model", "--noack", "--files", "--persist", "--port", "--ready-file",
                             "--baud-pacing", "--trace-file", "--corrupt-frame", "--fail"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

struct BadCase {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
};

class BadArgumentsTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadArgumentsTest, EndsWithAClearMessage) {
    const auto& c = GetParam();
    const Outcome r = RunToEnd(c.args);
    // As the cases below show, usage errors end with 2 and folder errors with 1, always with
    // nothing on stdout.
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Options, BadArgumentsTest,
    ::testing::Values(BadCase{{"--frobnicate"}, 2, "unknown option --frobnicate"},
                      BadCase{{"--model", "ZM-9"}, 2, "--model needs ZM-1, ZM-2, ZM-50 or ZM-70"},
                      BadCase{{"--model"}, 2, "--model needs"},
                      BadCase{{"--port", "COM0"}, 2, "--port needs a COM port name from COM1 to COM256"},
                      BadCase{{"--port", "LPT1"}, 2, "--port needs"},
                      BadCase{{"--fail", "0xA0"}, 2, "--fail needs CMD:STATUS"},
                      BadCase{{"--corrupt-frame", "0"}, 2, "counted from 1"},
                      BadCase{{"--persist"}, 2, "--persist needs --files"},
                      BadCase{{"--files", "/nonexistent/camsim"}, 1, "does not exist or is not a folder"},
                      BadCase{{"--files", "/etc/hostname"}, 1, "is not a folder"}));

// Bit by bit, independently of the simulator's table.
uint16_t Crc(const Bytes& d) {
    // The same register as the frame test's reference: the polynomial 0x11021, a zero start and no
    // appended zero bytes.
    uint32_t reg = 0;
    for (uint8_t byte : d)
        for (int bit = 7; bit >= 0; --bit) {
            reg = (reg << 1) | ((byte >> bit) & 1);
            if (reg & 0x10000) reg ^= 0x11021;
        }
    return static_cast<uint16_t>(reg);
}

// Collects bytes until want have arrived or ms have passed, so it can return fewer; one read can
// take up to 256 bytes, so it can also return more than want.
Bytes ReadFor(zq::platform::PortHandle port, size_t want, uint32_t ms) {
    Bytes got;
    const uint32_t start = zq::platform::TickCount();
    while (got.size() < want && !zq::platform::TickExpired(start, ms)) {
        // A wait with no data just goes back to the deadline check.
        if (zq::platform::WaitReadable(port, 50) != zq::platform::PortResult::Ok) continue;
        uint8_t buf[256];
        size_t n = 0;
        zq::platform::ReadPort(port, buf, sizeof buf, &n);
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

// ASSERT in a void helper ends only this function on failure; the test itself carries on.
void Write(zq::platform::PortHandle port, const Bytes& b) {
    size_t n = 0;
    ASSERT_EQ(zq::platform::WritePort(port, b.data(), b.size(), &n), zq::platform::PortResult::Ok);
    ASSERT_EQ(n, b.size());
}

TEST(ProgramTest, RegistersItsPortAnswersInExactBytesAndLeavesCleanly) {
    const std::string ready = RuntimeFolder::dir() + "/ready";
    Child c({"--model", "ZM-50", "--port", "COM7", "--ready-file", ready});
    // Polls for up to 500 × 10 ms, about five seconds, until the ready file has content.
    for (int i = 0; i < 500 && ReadText(ready).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string line = ReadText(ready);
    ASSERT_EQ(line.rfind("COM7 /dev/", 0), 0u) << line;
    EXPECT_EQ(c.out(), line);
    // Drops "COM7 " (five characters) and the trailing newline, leaving the device path. For
    // two-digit numbers the later tests use 6 and 7.
    const std::string device = line.substr(5, line.size() - 6);
    EXPECT_EQ(zq::platform::ComPortDevicePath(7), device);

    zq::platform::PortHandle port = zq::platform::kNoPort;
    ASSERT_EQ(zq::platform::OpenPortNumber(7, &port), zq::platform::PortResult::Ok);
    ASSERT_EQ(zq::platform::ConfigurePort(port, 2400), zq::platform::PortResult::Ok);
    // The identification command without data, as a worked example gives it.
    Write(port, {0x10, 0x02, 0x31, 0x00, 0x10, 0x03, 0x00, 0x31, 0x02, 0x00});
    // The reply's CRC is taken over the command, the length 6 and the six data bytes, and its
    // total 0x08 counts those eight bytes.
    const uint16_t crc = Crc({0x31, 0x06, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00});
    const Bytes expected{0x10, 0x06,                                                     // ACK
                         0x10, 0x02, 0x31, 0x06, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,     // reply
                         0x10, 0x03, uint8_t(crc), uint8_t(crc >> 8), 0x08, 0x00};
    // The ACK for the command comes before the reply frame.
    EXPECT_EQ(ReadFor(port, expected.size(), 3000), expected);
    // The reply is acknowledged before the next frame is sent.
    Write(port, {0x10, 0x06});
    // A frame with a damaged CRC is refused with NAK.
    Write(port, {0x10, 0x02, 0x96, 0x00, 0x10, 0x03, 0x00, 0x97, 0x02, 0x00});
    EXPECT_EQ(ReadFor(port, 2, 3000), (Bytes{0x10, 0x15}));
    zq::platform::ClosePort(port);

    // After SIGTERM the program must exit with 0 and remove the COM7 mapping, its lock file and
    // the ready file.
    c.Signal(SIGTERM);
    Outcome r;
    ASSERT_TRUE(c.Wait(&r));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // An empty path means the number no longer maps to any device.
    EXPECT_EQ(zq::platform::ComPortDevicePath(7), "");
    EXPECT_FALSE(fs::exists(RuntimeFolder::dir() + "/zq/ports/COM7.lock"));
    EXPECT_FALSE(fs::exists(ready));
}

TEST(ProgramTest, TakesTheFirstFreeNumberFromFiveAndTracesBothDirections) {
    const std::string trace = RuntimeFolder::dir() + "/trace.log";
    std::string error;
    // COM5 is taken here with /dev/null, so a camsim started without --port has to move on to 6.
    ASSERT_TRUE(zq::platform::RegisterComPort(5, "/dev/null", &error)) << error;
    Child c({"--trace-file", trace, "--model", "zm2"});
    std::string line;
    // There is no ready file in this run, so stdout is polled for the port line instead.
    for (int i = 0; i < 500 && (line = c.out()).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(line.rfind("COM6 /dev/", 0), 0u) << line;
    zq::platform::PortHandle port = zq::platform::kNoPort;
    ASSERT_EQ(zq::platform::OpenPortNumber(6, &port), zq::platform::PortResult::Ok);
    Write(port, {0x10, 0x02, 0x31, 0x00, 0x10, 0x03, 0x00, 0x31, 0x02, 0x00});
    // 2 ACK bytes plus a 16-byte reply frame: DLE STX, command, length, six data bytes, DLE ETX,
    // two CRC bytes, total and sequence.
    EXPECT_EQ(ReadFor(port, 18, 3000).size(), 18u);
    Write(port, {0x10, 0x06});
    // The trace line of the acknowledgement is written once the camera has
    // read it.
    for (int i = 0; i < 300 && ReadText(trace).find("PC->CAM ACK") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    zq::platform::ClosePort(port);
    // SIGINT must also end the program with exit code 0.
    c.Signal(SIGINT);
    Outcome r;
    ASSERT_TRUE(c.Wait(&r));
    EXPECT_EQ(r.exitCode, 0);
    const std::string log = ReadText(trace);
    for (const char* s : {"PC->CAM frame short cmd 31 seq 0 ETX len 0", "CAM->PC ACK",
                          "CAM->PC frame short cmd 31 seq 0 ETX len 6: 00 00 04 00 00 00", "PC->CAM ACK"})
        EXPECT_NE(log.find(s), std::string::npos) << s << "\n" << log;
    // Removes this process's own COM5 entry, so later tests are not affected by it.
    zq::platform::UnregisterComPort(5);
}

// Waits up to about five seconds; gives an empty string if nothing was written.
std::string WaitForReadyLine(const std::string& path) {
    for (int i = 0; i < 500 && ReadText(path).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ReadText(path);
}

// The identification command and the camera's acknowledgement and reply.
bool Identifies(zq::platform::PortHandle port) {
    const Bytes command{0x10, 0x02, 0x31, 0x00, 0x10, 0x03, 0x00, 0x31, 0x02, 0x00};
    size_t n = 0;
    if (zq::platform::WritePort(port, command.data(), command.size(), &n) != zq::platform::PortResult::Ok ||
        n != command.size())
        return false;
    const Bytes got = ReadFor(port, 18, 3000);
    const Bytes ack{0x10, 0x06};
    zq::platform::WritePort(port, ack.data(), ack.size(), &n);
    // Index 4 is the reply's command byte: ACK, then DLE STX, then the command. The ACK is sent
    // even when the reply was short, and its write result is not checked.
    return got.size() == 18 && got[0] == 0x10 && got[1] == 0x06 && got[4] == 0x31;
}

// A PC program killed while it has the simulator's port open (kill -9 of
// zmx or of the server mid-transfer) must leave the port usable: nothing it
// set on the terminal may outlive it. Root would open the port even with the
// exclusive flag set, so the flag itself is read.
TEST(ProgramTest, APortHolderKilledWithSigkillLeavesThePortUsable) {
    const std::string ready = RuntimeFolder::dir() + "/ready-killed-holder";
    Child sim({"--port", "COM21", "--ready-file", ready});
    const std::string line = WaitForReadyLine(ready);
    ASSERT_EQ(line.rfind("COM21 /dev/", 0), 0u) << line;
    // Removes "COM21 " (six characters) and the newline, leaving the device path.
    const std::string device = line.substr(6, line.size() - 7);

    int opened[2];
    // The pipe lets the parent wait until the forked holder really has the port open.
    ASSERT_EQ(pipe(opened), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    // The child reports y or n and then sleeps in pause until it is killed; it never returns to
    // the gtest code.
    if (holder == 0) {
        zq::platform::PortHandle held = zq::platform::kNoPort;
        const char ok = zq::platform::OpenPortNumber(21, &held) == zq::platform::PortResult::Ok ? 'y' : 'n';
        (void)!write(opened[1], &ok, 1);
        for (;;) pause();
    }
    close(opened[1]);
    char ok = 0;
    ASSERT_EQ(read(opened[0], &ok, 1), 1);
    close(opened[0]);
    ASSERT_EQ(ok, 'y');
    zq::platform::PortHandle port = zq::platform::kNoPort;
    // While the holder is alive, a second open through the API gets InUse.
    EXPECT_EQ(zq::platform::OpenPortNumber(21, &port), zq::platform::PortResult::InUse);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);

    // Opens the device directly, without OpenPortNumber. O_NONBLOCK makes open return at once
    // instead of waiting for the line.
    const int probe = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(probe, 0) << std::strerror(errno);
    int exclusive = -1;
    // TIOCGEXCL reads the terminal's exclusive flag; once the holder is dead it must be 0.
    ASSERT_EQ(ioctl(probe, TIOCGEXCL, &exclusive), 0) << std::strerror(errno);
    EXPECT_EQ(exclusive, 0);
    close(probe);
    ASSERT_EQ(zq::platform::OpenPortNumber(21, &port), zq::platform::PortResult::Ok)
        << zq::platform::LastPortErrorText();
    EXPECT_TRUE(Identifies(port));
    zq::platform::ClosePort(port);
}

// A simulator killed with SIGKILL leaves its port entry behind, and its
// pseudo-terminal's name goes to the next terminal made, here one of this
// test standing in for another simulator. The entry must not lead there, and
// a new simulator asking for the number gets it.
TEST(ProgramTest, AKilledSimulatorsNumberNamesNoPortUntilANewSimulatorTakesIt) {
    const std::string readyFirst = RuntimeFolder::dir() + "/ready-killed-first";
    Child first({"--port", "COM22", "--ready-file", readyFirst});
    const std::string line = WaitForReadyLine(readyFirst);
    ASSERT_EQ(line.rfind("COM22 /dev/", 0), 0u) << line;
    const std::string device = line.substr(6, line.size() - 7);
    // SIGKILL gives camsim no chance to remove its own entry.
    first.Signal(SIGKILL);
    Outcome killed;
    ASSERT_TRUE(first.Wait(&killed));
    EXPECT_EQ(killed.exitCode, 128 + SIGKILL);

    zq::platform::PortHandle other = zq::platform::kNoPort;
    std::vector<zq::platform::PortHandle> unused;
    // Makes up to 64 new pseudo-terminals until one gets the dead simulator's device name. The
    // rest are closed; the matching one is kept open as other.
    for (int i = 0; i < 64 && other == zq::platform::kNoPort; ++i) {
        zq::platform::PortHandle master = zq::platform::kNoPort;
        std::string path;
        ASSERT_EQ(zq::platform::OpenPtyMaster(&master, &path), zq::platform::PortResult::Ok);
        (path == device ? other : unused.emplace_back()) = master;
    }
    for (zq::platform::PortHandle m : unused) zq::platform::ClosePort(m);
    ASSERT_NE(other, zq::platform::kNoPort) << "no new pseudo-terminal was named " << device;

    zq::platform::PortHandle port = zq::platform::kNoPort;
    // The stale entry points at a device that exists again, yet the number must still give
    // NotFound with this message.
    EXPECT_EQ(zq::platform::OpenPortNumber(22, &port), zq::platform::PortResult::NotFound);
    EXPECT_NE(zq::platform::LastPortErrorText().find("COM22 names no port"), std::string::npos)
        << zq::platform::LastPortErrorText();
    if (port != zq::platform::kNoPort) zq::platform::ClosePort(port);

    const std::string readySecond = RuntimeFolder::dir() + "/ready-killed-second";
    Child second({"--port", "COM22", "--ready-file", readySecond});
    const std::string taken = WaitForReadyLine(readySecond);
    // If the second simulator never wrote its ready line, its stderr is collected, waiting up to
    // one second, for the failure message.
    if (taken.empty()) {
        Outcome r;
        second.Wait(&r, 1000);
        FAIL() << "the second simulator did not start: " << r.err;
    }
    ASSERT_EQ(taken.rfind("COM22 /dev/", 0), 0u) << taken;
    ASSERT_EQ(zq::platform::OpenPortNumber(22, &port), zq::platform::PortResult::Ok)
        << zq::platform::LastPortErrorText();
    EXPECT_TRUE(Identifies(port));
    zq::platform::ClosePort(port);
    // other is closed last, so the reused name stays held throughout the checks.
    zq::platform::ClosePort(other);
}

TEST(ProgramTest, ANumberHeldByARunningSimulatorIsRefusedWithItsDevice) {
    const std::string ready = RuntimeFolder::dir() + "/ready-held";
    Child first({"--port", "COM23", "--ready-file", ready});
    const std::string line = WaitForReadyLine(ready);
    ASSERT_EQ(line.rfind("COM23 /dev/", 0), 0u) << line;
    // Runs without a ready file because it should end at once with exit code 1.
    const Outcome r = RunToEnd({"--port", "COM23"});
    EXPECT_EQ(r.exitCode, 1);
    // The message names the holder's device path, cut from the ready line in the same way as
    // above.
    EXPECT_EQ(r.err, "camsim: COM23 is held by another running program (" + line.substr(6, line.size() - 7) + ")\n");
}

// The user learns which folder was refused and why, rather than that no
// COM number is free.
TEST(ProgramTest, ARefusedRuntimeFolderIsNamedInTheMessage) {
    const std::string runtime = RuntimeFolder::dir() + "/refused";
    // A fresh runtime folder whose zq folder gets mode 0755, open to other users.
    fs::create_directories(runtime + "/zq");
    fs::permissions(runtime + "/zq", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    // The child takes this setting when it starts; the shared folder is put back right after the
    // run.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const Outcome r = RunToEnd({});
    setenv("XDG_RUNTIME_DIR", RuntimeFolder::dir().c_str(), 1);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "camsim: cannot register the port: " + runtime +
                         "/zq is refused: it is open to other users (mode 0755, it must be 0700)\n");
    EXPECT_TRUE(r.out.empty());
}

struct PtyCase {
    const char* model;
    bool noAck;
    uint16_t blockSize;
};

class PtyTransferTest : public ::testing::TestWithParam<PtyCase> {};

// The link library on the real pseudo-terminal: identification, the speed
// change and a file copied from a folder, with and without acknowledged
// data frames.
TEST_P(PtyTransferTest, CopiesAFileFromTheFolderByteForByte) {
    const auto& c = GetParam();
    // Each instance gets its own folder named after the test, so the parameterised runs never
    // share files.
    const std::string folder =
        RuntimeFolder::dir() + "/files-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(folder);
    Bytes content(70000);
    // 70000 bytes whose pattern changes with the index and, through i >> 9, with each 512-byte
    // stretch.
    for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 131 + (i >> 9));
    std::ofstream(folder + "/data.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
    const std::string ready = folder + ".ready";
    std::vector<std::string> args{"--model", c.model, "--files", folder, "--ready-file", ready};
    if (c.noAck) args.push_back("--noack");
    Child child(args);
    for (int i = 0; i < 500 && ReadText(ready).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string line = ReadText(ready);
    ASSERT_FALSE(line.empty());
    // stoi reads the digits after "COM" and stops at the space.
    const int com = std::stoi(line.substr(3));

    zq::platform::PortHandle port = zq::platform::kNoPort;
    ASSERT_EQ(zq::platform::OpenPortNumber(com, &port), zq::platform::PortResult::Ok);
    ASSERT_EQ(zq::platform::ConfigurePort(port, 2400), zq::platform::PortResult::Ok);
    DiscardReadAhead();
    zq::link::LinkConfig config;
    config.timeoutMs = 2200;
    config.retries = 6;
    config.altRetries = 16;
    config.blockSize = 128;
    // Every command gets a fresh link record, which is freed afterwards. capacity goes in as the
    // buffer size; on status 0 reply is cut to the capacity returned, on failure it is emptied.
    auto exchange = [&](uint8_t cmd, Bytes data, uint16_t capacity, Bytes* reply) {
        ZqMem rec = zq::link::NewLinkRecord(port, config, 0);
        reply->assign(capacity, 0);
        uint8_t replyCmd = 0;
        const uint16_t r = SendRecvCommand(rec, cmd, data.data(), uint16_t(data.size()), &replyCmd, reply->data(),
                                           &capacity, nullptr);
        reply->resize(r == 0 ? capacity : 0);
        ZqMemFree(rec);
        return r;
    };
    Bytes reply;
    ASSERT_EQ(exchange(0x31, {0, 0, 0}, 6, &reply), 0);
    // The sixth byte of the identification reply is 1 only when --noack was given.
    EXPECT_EQ(reply[5], c.noAck ? 1 : 0);
    ASSERT_EQ(exchange(0x32, {7}, 2, &reply), 0);
    // After command 0x32 the PC side moves its port to 115200; the block size and noAck take
    // effect only from here on.
    ASSERT_EQ(zq::platform::ConfigurePort(port, 115200), zq::platform::PortResult::Ok);
    config.blockSize = c.blockSize;
    config.noAck = c.noAck ? 1 : 0;
    ASSERT_EQ(exchange(0xA0, {1, 0}, 18, &reply), 0);
    ASSERT_EQ(reply.size(), 18u);
    // The 18-byte reply holds two status bytes, the 12-character space-padded name, and the size
    // as four bytes, low byte first.
    EXPECT_EQ(std::string(reply.begin() + 2, reply.begin() + 14), "DATA    .JPG");
    // reply[17] becomes uint32_t before the shift by 24, so a value of 0x80 or more does not shift
    // into the sign bit of int.
    uint32_t size = reply[14] | reply[15] << 8 | reply[16] << 16 | uint32_t(reply[17]) << 24;
    ASSERT_EQ(size, content.size());
    ZqMem rec = zq::link::NewLinkRecord(port, config, 0);
    ZqMem block = ZqMemAlloc(size);
    EXPECT_EQ(RecvDataFrame(rec, &block, &size, nullptr), 0);
    const auto* p = static_cast<const uint8_t*>(ZqMemLock(block));
    EXPECT_TRUE(Bytes(p, p + size) == content);
    ZqMemUnlock(block);
    ZqMemFree(block);
    ZqMemFree(rec);
    EXPECT_EQ(exchange(0x37, {}, 2, &reply), 0);
    zq::platform::ClosePort(port);
}

INSTANTIATE_TEST_SUITE_P(Lines, PtyTransferTest,
                         ::testing::Values(PtyCase{"ZM-2", false, 128}, PtyCase{"ZM-2", true, 128},
                                           PtyCase{"ZM-70", true, 1024}),
                         [](const ::testing::TestParamInfo<PtyCase>& param) {
                             // Gives AckShort, NoAckShort and NoAckLong: three distinct names made
                             // of letters only, as gtest requires.
                             return std::string(param.param.noAck ? "NoAck" : "Ack") +
                                    (param.param.blockSize == 1024 ? "Long" : "Short");
                         });

}  // namespace
