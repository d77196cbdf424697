/*
 * Exercises the port layer over two kinds of connected line. One is an in-memory pair made by
 * CreateMemLine; the other is a pseudo-terminal whose master plays the camera and whose slave path
 * is opened as the program's port. ReadAll and WriteAll turn the non-blocking read, write and wait
 * calls into loops with deadlines. BothLines runs identical checks on both kinds, while
 * MemLineFaults and the MemLine tests set fault behaviour on memory lines. The Pty and Ports tests
 * cover exclusive opening, hangup, handle bookkeeping and refused speeds and paths, and each test
 * closes the handles it opened.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/memline.h"
#include "platform/pty.h"
#include "platform/runtime.h"
#include "platform/serial.h"
#include "test_support.h"

using namespace zq::platform;

namespace {

// Collects bytes until want have arrived or timeoutMs has passed, waiting in 50 ms slices so the
// deadline is checked between them. A wait that is not Ok just loops, while a failed read ends the
// loop early. The result can be shorter than want, or longer, since one read takes up to 4096
// bytes; callers compare the whole vector, so a shortfall or extra bytes both show as a mismatch.
std::vector<uint8_t> ReadAll(PortHandle p, size_t want, uint32_t timeoutMs) {
    std::vector<uint8_t> got;
    uint32_t start = TickCount();
    while (got.size() < want && !TickExpired(start, timeoutMs)) {
        if (WaitReadable(p, 50) != PortResult::Ok) continue;
        uint8_t buf[4096];
        size_t n = 0;
        if (ReadPort(p, buf, sizeof buf, &n) != PortResult::Ok) break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

// Sends every byte even when WritePort accepts only part. A write that takes nothing waits up to a
// second for the port to become writable before trying again. Being ASSERTs inside a void helper,
// a failure returns from this helper only, and the calling test then sees the missing bytes in its
// reads.
void WriteAll(PortHandle p, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        size_t w = 0;
        ASSERT_EQ(WritePort(p, bytes.data() + done, bytes.size() - done, &w), PortResult::Ok);
        done += w;
        if (w == 0) {
            ASSERT_EQ(WaitWritable(p, 1000), PortResult::Ok);
        }
    }
    // Waiting for the port to drain means the bytes have left this end before the caller reads at
    // the far end or closes the port.
    ASSERT_EQ(WaitDrained(p, 1000), PortResult::Ok);
}

// The same behaviour is expected from both kinds of line.
struct LinePair {
    // pc is the end the program under test uses; camera is the far end, and it is the pty master
    // in the Pty case.
    PortHandle pc = kNoPort;
    PortHandle camera = kNoPort;
};

enum class Kind { Memory, Pty };

// Runs each test once per line kind; SetUp builds the pair and TearDown closes whatever ends were
// opened.
class BothLines : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        if (GetParam() == Kind::Memory) {
            ASSERT_EQ(CreateMemLine(&line_.pc, &line_.camera), PortResult::Ok);
        } else {
            // For the pty, the master is the camera end and the slave's path is opened like a
            // device, then set to 115200 as the program would set it.
            std::string slave;
            ASSERT_EQ(OpenPtyMaster(&line_.camera, &slave), PortResult::Ok);
            ASSERT_EQ(OpenPortPath(slave, &line_.pc), PortResult::Ok) << LastPortErrorText();
            ASSERT_EQ(ConfigurePort(line_.pc, 115200), PortResult::Ok);
        }
    }
    void TearDown() override {
        if (line_.pc) ClosePort(line_.pc);
        if (line_.camera) ClosePort(line_.camera);
    }
    LinePair line_;
};

// The pattern i*7 wraps past 255 (i = 37 gives 259, stored as 3), so lost or reordered bytes shift
// the pattern and show up. The writer has its own thread so it can block on a full line while this
// thread reads.
TEST_P(BothLines, BytesCrossBothWaysUnchanged) {
    std::vector<uint8_t> all(8000);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 7);
    std::thread writer([&] { WriteAll(line_.pc, all); });
    auto got = ReadAll(line_.camera, all.size(), 5000);
    writer.join();
    EXPECT_EQ(got, all);

    // The short message then checks the opposite direction, camera end to pc end.
    WriteAll(line_.camera, {0x10, 0x06});
    EXPECT_EQ(ReadAll(line_.pc, 2, 2000), (std::vector<uint8_t>{0x10, 0x06}));
}

// On a pty the bytes can take a moment to arrive, so the status is polled until all five are
// counted. The purge must then empty the receive queue without any read.
TEST_P(BothLines, QueueCountsAndReceivePurge) {
    WriteAll(line_.camera, {1, 2, 3, 4, 5});
    PortStatus st;
    uint32_t start = TickCount();
    do {
        ASSERT_EQ(GetPortStatus(line_.pc, &st), PortResult::Ok);
    } while (st.inQueue < 5 && !TickExpired(start, 2000));
    EXPECT_EQ(st.inQueue, 5u);
    EXPECT_EQ(st.errors, 0u);
    EXPECT_EQ(PurgeReceive(line_.pc), PortResult::Ok);
    ASSERT_EQ(GetPortStatus(line_.pc, &st), PortResult::Ok);
    EXPECT_EQ(st.inQueue, 0u);
}

// The 120 ms wait must really pass; 115 leaves slack for tick granularity. A zero timeout polls
// once and reports TimedOut at once on an empty line.
TEST_P(BothLines, WaitReadableTimesOutWithoutBurningTheDeadline) {
    uint32_t start = TickCount();
    EXPECT_EQ(WaitReadable(line_.pc, 120), PortResult::TimedOut);
    uint32_t spent = TicksSince(start);
    EXPECT_GE(spent, 115u);
    EXPECT_EQ(WaitReadable(line_.pc, 0), PortResult::TimedOut);
}

// Neither line kind carries DTR or RTS, yet both calls must report Ok, so code written for real
// ports runs unchanged.
TEST_P(BothLines, ModemLinesSucceedWithoutModemLines) {
    EXPECT_EQ(SetDtr(line_.pc, true), PortResult::Ok);
    EXPECT_EQ(SetRts(line_.pc, false), PortResult::Ok);
}

// The name generator gives the instances readable names, Memory and Pty.
INSTANTIATE_TEST_SUITE_P(Lines, BothLines, ::testing::Values(Kind::Memory, Kind::Pty),
                         [](const auto& p) { return p.param == Kind::Memory ? "Memory" : "Pty"; });

struct FaultCase {
    const char* name;
    LineFaults faults;
    std::vector<uint8_t> expected;  // what arrives of {0,1,...,9}
};

class MemLineFaults : public ::testing::TestWithParam<FaultCase> {};

// Sends 0 to 9 as two writes, 4 and then 6 bytes, so faults tied to the next write and faults at
// stream offsets are both exercised. One byte more than expected is requested so any extra byte
// fails the comparison. The written count and the capture hold all ten bytes, whatever the faults
// did to the delivery.
TEST_P(MemLineFaults, AppliedToTheBytesOnTheWay) {
    PortHandle a, b;
    ASSERT_EQ(CreateMemLine(&a, &b), PortResult::Ok);
    ASSERT_EQ(SetLineFaults(a, GetParam().faults), PortResult::Ok);
    std::vector<uint8_t> sent{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    WriteAll(a, {sent.begin(), sent.begin() + 4});
    WriteAll(a, {sent.begin() + 4, sent.end()});
    auto got = ReadAll(b, GetParam().expected.size() + 1, 400);
    EXPECT_EQ(got, GetParam().expected);
    EXPECT_EQ(LineBytesWritten(a), 10u);
    EXPECT_EQ(LineCapture(a), sent);  // the capture is what was written, before faults
    ClosePort(a);
    ClosePort(b);
}

// The noise goes out once, ahead of the first write after it is set, and not again before the
// second write.
LineFaults Noise() { LineFaults f; f.noiseBeforeNext = {0xEE, 0xEF}; return f; }
// The bytes at stream offsets 2 and 7 arrive with the top bit set: 2 as 0x82 and 7 as 0x87.
LineFaults Flip() { LineFaults f; f.flipAt = {2, 7}; f.flipMask = 0x80; return f; }
// Offsets count through the whole stream, not per write, so offset 5 removes byte 5 from inside
// the second write.
LineFaults Drop() { LineFaults f; f.dropAt = {0, 5}; return f; }
// After six bytes nothing more passes: 0 to 5 arrive, while 6 to 9 still count as written.
LineFaults Stop() { LineFaults f; f.stopAfter = 6; return f; }
LineFaults Hook() {
    LineFaults f;
    // The hook sees each written chunk with its starting stream offset. The second write starts at
    // offset 4, so 0x42 is appended to that chunk and arrives last.
    f.hook = [](std::vector<uint8_t>& c, uint64_t off) { if (off == 4) c.push_back(0x42); };
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MemLineFaults,
    ::testing::Values(FaultCase{"noise_once_before_the_next_write", Noise(), {0xEE, 0xEF, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                      FaultCase{"flipped_bytes", Flip(), {0, 1, 0x82, 3, 4, 5, 6, 0x87, 8, 9}},
                      FaultCase{"dropped_bytes", Drop(), {1, 2, 3, 4, 6, 7, 8, 9}},
                      FaultCase{"peer_stops_answering", Stop(), {0, 1, 2, 3, 4, 5}},
                      FaultCase{"hook_rewrites_a_chunk", Hook(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x42}}),
    [](const auto& p) { return std::string(p.param.name); });

// A 100 ms delay holds the bytes back: nothing is readable after 30 ms, and the full read ends
// about 100 ms after the write began, with 95 allowing slack.
TEST(MemLine, DelayAndPacingHoldBytesBack) {
    PortHandle a, b;
    ASSERT_EQ(CreateMemLine(&a, &b), PortResult::Ok);
    LineFaults f;
    f.delayMs = 100;
    SetLineFaults(a, f);
    uint32_t start = TickCount();
    WriteAll(a, {1, 2, 3});
    EXPECT_EQ(WaitReadable(b, 30), PortResult::TimedOut);
    EXPECT_EQ(ReadAll(b, 3, 1000), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_GE(TicksSince(start), 95u);

    // At 1000 bytes a second, 100 bytes take about 100 ms to get through; the bound of 90 leaves
    // slack.
    LineFaults paced;
    paced.bytesPerSecond = 1000;  // 1 ms a byte
    SetLineFaults(a, paced);
    start = TickCount();
    WriteAll(a, std::vector<uint8_t>(100, 0x55));
    EXPECT_EQ(ReadAll(b, 100, 2000).size(), 100u);
    EXPECT_GE(TicksSince(start), 90u);
    ClosePort(a);
    ClosePort(b);
}

// The injected error shows in the status of the end it was injected on. Reading the status clears
// it, so the second read reports zero.
TEST(MemLine, InjectedLineErrorIsReportedOnce) {
    PortHandle a, b;
    ASSERT_EQ(CreateMemLine(&a, &b), PortResult::Ok);
    ASSERT_EQ(InjectLineError(a, kPortErrFrame), PortResult::Ok);
    PortStatus st;
    GetPortStatus(a, &st);
    EXPECT_EQ(st.errors, kPortErrFrame);
    GetPortStatus(a, &st);
    EXPECT_EQ(st.errors, 0u);
    ClosePort(a);
    ClosePort(b);
}

// The 5 s wait on b must end in IoError soon after a closes; the 2 s bound shows the close woke
// it. A write on the end left open then fails too.
TEST(MemLine, ClosingAnEndWakesAndFailsTheOther) {
    PortHandle a, b;
    ASSERT_EQ(CreateMemLine(&a, &b), PortResult::Ok);
    std::thread closer([&] {
        SleepMs(50);
        ClosePort(a);
    });
    uint32_t start = TickCount();
    EXPECT_EQ(WaitReadable(b, 5000), PortResult::IoError);
    EXPECT_LT(TicksSince(start), 2000u);
    closer.join();
    size_t w = 0;
    EXPECT_EQ(WritePort(b, "x", 1, &w), PortResult::IoError);
    ClosePort(b);
}

// The count is compared relative to its start value, so ports left open elsewhere do not matter.
// Once closed, a handle is refused by ClosePort and ReadPort alike, and kNoPort is refused the
// same way.
TEST(Ports, HandlesAreReleasedAndStaleHandlesRefused) {
    size_t before = OpenPortCount();
    PortHandle a, b;
    ASSERT_EQ(CreateMemLine(&a, &b), PortResult::Ok);
    EXPECT_EQ(OpenPortCount(), before + 2);
    EXPECT_EQ(ClosePort(a), PortResult::Ok);
    EXPECT_EQ(ClosePort(a), PortResult::BadHandle);
    EXPECT_EQ(ClosePort(b), PortResult::Ok);
    EXPECT_EQ(OpenPortCount(), before);
    size_t n = 0;
    uint8_t buf[4];
    EXPECT_EQ(ReadPort(a, buf, 4, &n), PortResult::BadHandle);
    EXPECT_EQ(ConfigurePort(kNoPort, 9600), PortResult::BadHandle);
}

TEST(Ports, UnsupportedSpeedIsRefused) {
    PortHandle a, b;
    ASSERT_EQ(CreateMemLine(&a, &b), PortResult::Ok);
    // Zero, 300, 14400 and 230400 are refused.
    for (uint32_t bad : {0u, 300u, 14400u, 230400u}) EXPECT_EQ(ConfigurePort(a, bad), PortResult::BadSpeed) << bad;
    // Each accepted rate is read back through GetPortSpeed to check that it was stored.
    for (uint32_t good : {2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u}) {
        EXPECT_EQ(ConfigurePort(a, good), PortResult::Ok);
        uint32_t s = 0;
        GetPortSpeed(a, &s);
        EXPECT_EQ(s, good);
    }
    ClosePort(a);
    ClosePort(b);
}

// The private runtime folder keeps the registration of port 7 away from other tests.
// OpenPortNumber looks the number up in the registration. A second open while the first holds the
// port fails with InUse, leaves the output at kNoPort and sets an error text containing "in use".
TEST(Pty, SecondOpenSeesPortInUseUntilTheFirstCloses) {
    ScopedRuntimeDir runtime;
    PortHandle master;
    std::string slave;
    ASSERT_EQ(OpenPtyMaster(&master, &slave), PortResult::Ok);
    ASSERT_TRUE(RegisterComPort(7, slave, nullptr));
    EXPECT_EQ(ComPortDevicePath(7), slave);

    PortHandle first, second;
    ASSERT_EQ(OpenPortNumber(7, &first), PortResult::Ok) << LastPortErrorText();
    EXPECT_EQ(OpenPortNumber(7, &second), PortResult::InUse);
    EXPECT_EQ(second, kNoPort);
    EXPECT_NE(LastPortErrorText().find("in use"), std::string::npos);
    ClosePort(first);
    ASSERT_EQ(OpenPortNumber(7, &second), PortResult::Ok) << LastPortErrorText();

    // The line still works after a reopen: the simulator keeps its side.
    WriteAll(second, {9, 8, 7});
    EXPECT_EQ(ReadAll(master, 3, 2000), (std::vector<uint8_t>{9, 8, 7}));
    ClosePort(second);
    ClosePort(master);
    EXPECT_TRUE(UnregisterComPort(7));
}

// A program killed while it holds a port (kill -9, a second Ctrl-C) must not
// leave the device closed to everyone else. The simulator keeps its pty
// alive, so whatever the holder set on the terminal outlives it; the test
// reads the exclusive flag itself because root would open the port anyway.
TEST(Pty, AHolderKilledWhileItHoldsThePortLeavesItUsable) {
    PortHandle master;
    std::string slave;
    ASSERT_EQ(OpenPtyMaster(&master, &slave), PortResult::Ok);
    // The pipe makes the parent wait until the child has opened the port, so the InUse check runs
    // only while the port is held.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        PortHandle held = kNoPort;
        const char opened = OpenPortPath(slave, &held) == PortResult::Ok ? 'y' : 'n';
        (void)!write(ready[1], &opened, 1);
        // The child sleeps in pause without closing anything, so the port stays held until it is
        // killed.
        for (;;) pause();
    }
    close(ready[1]);
    char opened = 0;
    ASSERT_EQ(read(ready[0], &opened, 1), 1);
    close(ready[0]);
    ASSERT_EQ(opened, 'y');
    PortHandle second = kNoPort;
    EXPECT_EQ(OpenPortPath(slave, &second), PortResult::InUse);
    // Reaping the child with waitpid makes sure the process is gone, with its descriptors closed,
    // before the probe opens the device.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    // A plain open lets the test read the exclusive flag with TIOCGEXCL. O_NOCTTY keeps the pty
    // from becoming the test's controlling terminal, and O_NONBLOCK keeps the open from blocking.
    const int probe = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(probe, 0) << std::strerror(errno);
    int exclusive = -1;
    ASSERT_EQ(ioctl(probe, TIOCGEXCL, &exclusive), 0) << std::strerror(errno);
    // Zero means no exclusive mode remains on the terminal.
    EXPECT_EQ(exclusive, 0);
    close(probe);
    ASSERT_EQ(OpenPortPath(slave, &second), PortResult::Ok) << LastPortErrorText();
    ClosePort(second);
    ClosePort(master);
}

// Closing the master hangs up the slave. The wait fails with IoError and the hangup bit appears in
// the errors, while GetPortStatus itself still succeeds.
TEST(Pty, PcSideSeesHangupWhenTheCameraSideCloses) {
    PortHandle master, pc;
    std::string slave;
    ASSERT_EQ(OpenPtyMaster(&master, &slave), PortResult::Ok);
    ASSERT_EQ(OpenPortPath(slave, &pc), PortResult::Ok);
    ClosePort(master);
    EXPECT_EQ(WaitReadable(pc, 1000), PortResult::IoError);
    PortStatus st;
    ASSERT_EQ(GetPortStatus(pc, &st), PortResult::Ok);
    EXPECT_NE(st.errors & kPortErrHangup, 0u);
    ClosePort(pc);
}

// Each failing open gives NotFound: a missing path, /dev/null as a device that is not a serial
// port, and port numbers 200 and 0, which are not registered in the fresh runtime folder. p is
// checked after the last failure.
TEST(Ports, OpenFailuresAreNamed) {
    ScopedRuntimeDir runtime;
    PortHandle p;
    EXPECT_EQ(OpenPortPath("/nonexistent/ttyX", &p), PortResult::NotFound);
    EXPECT_EQ(OpenPortPath("/dev/null", &p), PortResult::NotFound);  // not a serial device
    EXPECT_EQ(OpenPortNumber(200, &p), PortResult::NotFound);
    EXPECT_EQ(OpenPortNumber(0, &p), PortResult::NotFound);
    EXPECT_EQ(p, kNoPort);
}

}  // namespace
