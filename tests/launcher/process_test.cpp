/*
 * Tests SpawnProgram, ChildEnded and ReleaseChild by running /bin/sh with small scripts. WaitEnd
 * polls ChildEnded for the exit code. The parameterised cases check arguments, environment entries
 * and exit codes, while separate tests cover the signal state given to the child, a missing
 * program, and a live child handed over for background reaping.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/process.h"

namespace zq::platform {
namespace {

// Waits for the child's end; -1000 when it runs longer than 10 s.
int WaitEnd(int pid) {
    int code = 0;
    // 1000 polls spaced 10 ms apart make up the 10 s limit.
    for (int i = 0; i < 1000; ++i) {
        if (ChildEnded(pid, &code)) return code;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1000;
}

// The name becomes the test's suffix, and args go to /bin/sh. The env entries are added to the
// child's environment or replace entries already there, and exitCode is what WaitEnd must return.
struct SpawnCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    int exitCode;
};

class Spawn : public ::testing::TestWithParam<SpawnCase> {};

TEST_P(Spawn, RunsTheProgramWithItsArgumentsAndEnvironment) {
    int pid = -1;
    std::string error;
    ASSERT_TRUE(SpawnProgram("/bin/sh", GetParam().args, GetParam().env, &pid, &error)) << error;
    EXPECT_EQ(WaitEnd(pid), GetParam().exitCode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Spawn,
    ::testing::Values(
        SpawnCase{"ExitCode", {"-c", "exit 7"}, {}, 7},
        SpawnCase{"ArgumentWithBlanks", {"-c", "test \"$0\" = 'a b'", "a b"}, {}, 0},
        SpawnCase{"AddedVariable", {"-c", "test \"$ZQ_SPAWN_TEST\" = yes"}, {{"ZQ_SPAWN_TEST", "yes"}}, 0},
        SpawnCase{"ReplacedVariable", {"-c", "test \"$HOME\" = /nowhere"}, {{"HOME", "/nowhere"}}, 0},
        SpawnCase{"EndedBySignal", {"-c", "kill -TERM $$"}, {}, 128 + SIGTERM}),
    [](const auto& tp) { return std::string(tp.param.name); });

// SIGTERM is blocked and SIGINT ignored only around the spawn. If the child kept that mask, its
// kill of itself would stay pending, and sh would sleep and exit 0 instead of 128 + SIGTERM.
TEST(Spawn, ChildDoesNotInheritBlockedOrIgnoredSignals) {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigset_t old;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &old), 0);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldInt = {};
    sigaction(SIGINT, &ignore, &oldInt);

    int pid = -1;
    std::string error;
    const bool started = SpawnProgram("/bin/sh", {"-c", "kill -TERM $$; sleep 5"}, {}, &pid, &error);
    // Restored before any assertion, so a failed start cannot leave the test process with SIGTERM
    // blocked.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    ASSERT_TRUE(started) << error;
    EXPECT_EQ(WaitEnd(pid), 128 + SIGTERM);
}

TEST(Spawn, AMissingProgramIsReportedAtOnce) {
    // Preset so the test shows that a failed start writes -1.
    int pid = 123;
    std::string error;
    EXPECT_FALSE(SpawnProgram("/nonexistent/pixfetch", {}, {}, &pid, &error));
    EXPECT_EQ(pid, -1);
    EXPECT_EQ(error, "No such file or directory");
}

TEST(Spawn, ARunningChildIsNotEndedAndAReleasedOneIsReaped) {
    int pid = -1;
    std::string error;
    ASSERT_TRUE(SpawnProgram("/bin/sh", {"-c", "sleep 0.2"}, {}, &pid, &error)) << error;
    EXPECT_FALSE(ChildEnded(pid, nullptr));
    ReleaseChild(pid);
    // Reaped in the background: the process id is gone once it ended.
    bool gone = false;
    // Signal 0 only checks that the id exists, and an ended child nobody reaped still exists, so
    // failure here means the background reaping ran. The 500 polls of 10 ms allow 5 s.
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = ::kill(pid, 0) != 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace zq::platform
