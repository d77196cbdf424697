// The whole chain on a simulated camera: programs -> libzmxshare.so ->
// zmxhost -> libzmxcmd.so -> libzm1cmd.so -> pseudo-terminal -> camsim.

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "share_env.h"

class CamsimTest : public ShareTest {
protected:
    void SetUp() override {
        ShareTest::SetUp();
        if (access(ZQ_BIN_DIR "/camsim", X_OK) != 0 || access(ZQ_BIN_DIR "/libzmxcmd.so", R_OK) != 0) {
            GTEST_SKIP() << "needs camsim and libzmxcmd.so in " ZQ_BIN_DIR " (build the whole tree)";
        }
        unsetenv("ZQ_ZMXHOST_BACKEND");
        setenv("ZQ_TEST_PAUSE_DIVISOR", "50", 1);
        std::string ready = runtime_ + "/camsim.ready";
        ASSERT_TRUE(zq::platform::IpcSpawn(ZQ_BIN_DIR "/camsim",
                                           {"--model", "ZM-70", "--port", "COM7", "--ready-file", ready}, &camsim_));
        for (int i = 0; i < 500 && !std::ifstream(ready).good(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(std::ifstream(ready).good()) << "camsim did not come up";
    }

    void TearDown() override {
        ShareTest::TearDown();
        if (camsim_ > 0) {
            kill(camsim_, SIGTERM);
            waitpid(camsim_, nullptr, 0);
        }
        unsetenv("ZQ_TEST_PAUSE_DIVISOR");
    }

    int camsim_ = -1;
};

namespace {

int CountProgress(int event, uint32_t, uintptr_t context) {
    if (event == 0x10) ++*reinterpret_cast<int*>(context);
    return 0;
}

}  // namespace

TEST_F(CamsimTest, TwoProgramsShareOneCameraSession) {
    ZmxSession a = nullptr;
    ZmxSession b = nullptr;
    uint16_t port = 7, speed = 7, memory = 0, state = 0;
    uint8_t identity[4] = {7, 0, 0, 0};
    ASSERT_EQ(ZmxCode(ZmxOpenCommPort(&a, &port, &speed, identity, &memory, &state)), 0);
    EXPECT_EQ(identity[0], 7);

    uint16_t port2 = 7, speed2 = 2, memory2 = 0, state2 = 0;
    uint8_t identity2[4] = {7, 0, 0, 0};
    ASSERT_EQ(ZmxCode(ZmxOpenCommPort(&b, &port2, &speed2, identity2, &memory2, &state2)), 0);
    EXPECT_EQ(speed2, 7) << "the second program gets the working speed of the first";
    EXPECT_EQ(0, std::memcmp(identity, identity2, 4));
    EXPECT_EQ(memory2, memory);

    uint16_t countA = 0, countB = 0;
    ASSERT_EQ(ZmxCode(ZmxGetTotalFile(a, &countA)), 0);
    ASSERT_EQ(ZmxCode(ZmxGetTotalFile(b, &countB)), 0);
    EXPECT_EQ(countA, countB);
    ASSERT_GT(countA, 0);

    char name[14];
    ZmxReceiveRecord rec{1, name, nullptr, 0, 0};
    int steps = 0;
    ZmxProgress progress{&CountProgress, reinterpret_cast<uintptr_t>(&steps), nullptr, 0, 0};
    ASSERT_EQ(ZmxCode(ZmxReceiveDscFile(b, &rec, 1, &progress)), 0);
    EXPECT_GT(rec.DataSize, 0u);
    EXPECT_EQ(ZqMemSize(rec.Data), rec.DataSize);
    EXPECT_GT(steps, 0);
    EXPECT_NE(rec.FileType, 0);
    ZqMemFree(rec.Data);

    EXPECT_EQ(ZmxCloseCommPort(a), 0u);
    EXPECT_EQ(ZmxCode(ZmxCloseCommPort(b)), 0) << "the last close closes the camera";
}
