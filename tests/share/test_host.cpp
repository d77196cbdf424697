// The server program itself.

#include <cstdlib>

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
