// The server program itself.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include "share_env.h"

namespace {

int ExitCodeOf(const std::string& command) {
    int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
}

}  // namespace

TEST_F(ShareTest, HostAnswersHelpAndRefusesArguments) {
    EXPECT_EQ(ExitCodeOf(ZQ_BIN_DIR "/zmxhost --help"), 0);
    EXPECT_EQ(ExitCodeOf(ZQ_BIN_DIR "/zmxhost --port 3"), 2);
}

TEST_F(ShareTest, AServerThatCannotStartEndsWithMinusOneAndTheOpenFails) {
    setenv("ZQ_ZMXHOST_BACKEND", "/nonexistent/libnothing.so", 1);
    EXPECT_EQ(ExitCodeOf(ZQ_BIN_DIR "/zmxhost"), 255);
    uint32_t result = 0;
    ZmxSession s = Open(5, 3, &result);
    EXPECT_EQ(result, 0xFFFFu);
    EXPECT_EQ(s, nullptr);
}

TEST_F(ShareTest, ASecondServerStepsAsideForTheRunningOne) {
    ZmxSession s = Open();
    int server = ServerPid();
    EXPECT_EQ(ExitCodeOf(ZQ_BIN_DIR "/zmxhost"), 0);
    EXPECT_EQ(ServerPid(), server);
    uint16_t count = 0;
    EXPECT_EQ(ZmxGetTotalFile(s, &count), 0u);
    ZmxCloseCommPort(s);
}

TEST_F(ShareTest, ProgramsStartingTheServerAtTheSameMomentShareOne) {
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
    std::snprintf(tag, sizeof tag, ".%u.%016zx", unsigned(getuid()), std::hash<std::string>{}(runtime_ + "/zq"));
    std::vector<std::string> planted;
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
