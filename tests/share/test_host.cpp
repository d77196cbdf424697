// The server program itself.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include "share_env.h"

namespace {

// Runs the command through the shell with its output thrown away and returns its exit status, or
// -1000 when the shell did not exit normally; -1000 lies outside 0 to 255, so it never matches an
// expected code.
int ExitCodeOf(const std::string& command) {
    int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
}

}  // namespace

TEST_F(ShareTest, HostAnswersHelpAndRefusesArguments) {
    EXPECT_EQ(ExitCodeOf(ZQ_BIN_DIR "/zmxhost --help"), 0);
    // An argument such as --port 3 ends the program with status 2.
    EXPECT_EQ(ExitCodeOf(ZQ_BIN_DIR "/zmxhost --port 3"), 2);
}

TEST_F(ShareTest, AServerThatCannotStartEndsWithMinusOneAndTheOpenFails) {
    // The failing server ends with exit(-1), which the shell reports as 255 because only the low
    // eight bits of an exit status survive.
    setenv("ZQ_ZMXHOST_BACKEND", "/nonexistent/libnothing.so", 1);
    EXPECT_EQ(ExitCodeOf(ZQ_BIN_DIR "/zmxhost"), 255);
    uint32_t result = 0;
    ZmxSession s = Open(5, 3, &result);
    EXPECT_EQ(result, 0xFFFFu);
    EXPECT_EQ(s, nullptr);
}

TEST_F(ShareTest, ASecondServerStepsAsideForTheRunningOne) {
    // The open starts the server; a second run of the program then exits with 0 and leaves the
    // first server's pid and session in place.
    ZmxSession s = Open();
    int server = ServerPid();
    EXPECT_EQ(ExitCodeOf(ZQ_BIN_DIR "/zmxhost"), 0);
    EXPECT_EQ(ServerPid(), server);
    uint16_t count = 0;
    EXPECT_EQ(ZmxGetTotalFile(s, &count), 0u);
    ZmxCloseCommPort(s);
}

TEST_F(ShareTest, ProgramsStartingTheServerAtTheSameMomentShareOne) {
    // The latch releases all four threads together, so their opens race to start the server; all
    // must succeed and share one camera session, which an open count of 1 shows.
    constexpr int kClients = 4;
    ZmxSession sessions[kClients] = {};
    uint32_t results[kClients] = {};
    std::latch start(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            sessions[i] = Open(5, 3, &results[i]);
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kClients; ++i) EXPECT_EQ(results[i], 0u) << i;
    uint16_t opens = 0;
    ASSERT_EQ(ZmxGetMemoryRestNumber(sessions[0], &opens), 0u);
    EXPECT_EQ(opens, 1) << "one server, one camera session";
    for (auto& s : sessions) ZmxCloseCommPort(s);
}

TEST_F(ShareTest, ANamePlantedInTheSharedMemoryFolderCannotKeepTheServerFromStarting) {
    // Another user could create any predictable name in /dev/shm before the
    // server starts: the ready sign must not depend on one. These are the
    // names an earlier ready semaphore of this user and runtime folder had.
    char tag[32];
    // The tag is '.', the user id in decimal, '.', and 16 hex digits of a hash of the runtime
    // folder: at most 28 characters plus the terminator, so 32 bytes hold it.
    std::snprintf(tag, sizeof tag, ".%u.%016zx", unsigned(getuid()), std::hash<std::string>{}(runtime_ + "/zq"));
    std::vector<std::string> planted;
    // Both names are planted: the one a named semaphore takes under /dev/shm, with its sem.
    // prefix, and the bare name.
    for (std::string base : {"/dev/shm/sem.ZQIPCReady_Event", "/dev/shm/ZQIPCReady_Event"}) {
        planted.push_back(base + tag);
        FILE* f = std::fopen(planted.back().c_str(), "w");
        if (f != nullptr) std::fclose(f);
        chmod(planted.back().c_str(), 0);
    }
    uint32_t result = 1;
    ZmxSession s = Open(5, 3, &result);
    EXPECT_EQ(result, 0u);
    ZmxCloseCommPort(s);
    for (const std::string& p : planted) unlink(p.c_str());
}

namespace {

std::string StatusOf() {
    char text[512];
    EXPECT_EQ(ZmxShareServerStatus(text, sizeof text), 0u);
    return text;
}

}  // namespace

TEST_F(ShareTest, StatusTellsTheCameraSessionAndStopIsRefusedWhileProgramsUseIt) {
    char text[512] = "x";
    // With no server running, the status call returns 0xFFFF and leaves an empty string.
    EXPECT_EQ(ZmxShareServerStatus(text, sizeof text), 0xFFFFu);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(ServerPid(), 0) << "asking for the state starts no server";

    ZmxSession s = Open(5, 3);
    std::string state = StatusOf();
    int server = ServerPid();
    EXPECT_NE(state.find("pid=" + std::to_string(server) + "\n"), std::string::npos) << state;
    EXPECT_NE(state.find("runtime=" + runtime_ + "/zq\n"), std::string::npos) << state;
    for (const char* line : {"camera=open\n", "port=5\n", "speed=3\n", "model=7\n", "opens=1\n", "programs=1\n"}) {
        EXPECT_NE(state.find(line), std::string::npos) << line << " in " << state;
    }

    // A stop with 0 as its first argument is refused while a program holds the camera, and the
    // text still reports the open.
    EXPECT_EQ(ZmxShareStopServer(0, text, sizeof text), ZMXSHARE_STOP_REFUSED);
    EXPECT_NE(std::string(text).find("opens=1"), std::string::npos);
    uint16_t count = 0;
    EXPECT_EQ(ZmxGetTotalFile(s, &count), 0u) << "a refused stop changes nothing";

    // Passing 1 forces the stop; the handle that is still open then gets 0xFFFF.
    EXPECT_EQ(ZmxShareStopServer(1, nullptr, 0), 0u);
    EXPECT_EQ(ServerPid(), 0);
    EXPECT_EQ(ZmxGetTotalFile(s, &count), 0xFFFFu) << "the program learns that its server is gone";
    ZmxCloseCommPort(s);

    // A running server holding port 5 would refuse port 6, so success here shows that a fresh
    // server started.
    ZmxSession again = Open(6, 3);
    EXPECT_NE(again, nullptr) << "the next open starts a new server";
    EXPECT_EQ(ZmxCloseCommPort(again), 0x00AB0000u);
    EXPECT_NE(StatusOf().find("camera=closed\n"), std::string::npos);
    EXPECT_EQ(ZmxShareStopServer(0, nullptr, 0), 0u) << "an idle server stops when asked";
    EXPECT_EQ(ServerPid(), 0);
}

TEST_F(ShareTest, AForcedStopEndsAServerThatIsBusyWithTheCamera) {
    ZmxSession s = Open();
    uint32_t held = 0;
    // ZmxFormatMemory runs on its own thread so that the main thread can stop the server while the
    // call is outstanding.
    std::thread busy([&] { held = ZmxFormatMemory(s); });
    WaitUntilHeld();
    EXPECT_EQ(ZmxShareStopServer(1, nullptr, 0), 0u);
    busy.join();
    EXPECT_EQ(held, 0xFFFFu);
    EXPECT_EQ(ServerPid(), 0);
    ZmxCloseCommPort(s);
}

// A stopped server stops answering before its lock goes with its process;
// a server started in that moment takes the lock once it is free instead of
// waiting in vain for an answer.
TEST_F(ShareTest, AServerOnItsWayOutDoesNotKeepTheNextOneFromStarting) {
    std::string path;
    // The test holds the server lock itself and a thread closes it after 500 ms, while Open waits;
    // the open must then take the lock, start a server and succeed.
    ASSERT_TRUE(zq::ipc::ServerSocketPath(&path, nullptr));
    int lock = -1;
    bool held = false;
    ASSERT_TRUE(zq::platform::IpcTryLock(zq::ipc::ServerLockPath(path), &lock, &held));
    std::thread leaving([lock] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        zq::platform::IpcClose(lock);
    });
    uint32_t result = 0;
    ZmxSession s = Open(5, 3, &result);
    leaving.join();
    EXPECT_EQ(result, 0u);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ZmxCloseCommPort(s), 0x00AB0000u);
}
