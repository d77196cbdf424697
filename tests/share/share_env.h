#pragma once

// Each test gets its own runtime folder, so its own zmxhost, started by the
// client library on the first open and killed when the test ends. The server
// serves the stand-in camera of fakecam.cpp.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/ipc.h"
#include "zmxshare.h"
#include "zqipc.h"

class ShareTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/zqshare-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        runtime_ = dir;
        setenv("XDG_RUNTIME_DIR", dir, 1);
        setenv("ZQ_ZMXHOST_BACKEND", ZQ_BIN_DIR "/libzqfakecam.so", 1);
        // The test program stands for a desktop program unless a test says
        // otherwise: progress windows need a display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    void TearDown() override {
        KillServer();
        std::error_code ec;
        std::filesystem::remove_all(runtime_, ec);
    }

    // Process id of the server answering on the socket; 0 when none answers.
    int ServerPid() {
        std::string path;
        if (!zq::ipc::ServerSocketPath(&path, nullptr)) return 0;
        int fd = zq::platform::IpcConnect(path);
        if (fd < 0) return 0;
        int pid = 0;
        zq::platform::IpcPeerCredentials(fd, &pid, nullptr);
        zq::platform::IpcClose(fd);
        return pid;
    }

    void KillServer() {
        int pid = ServerPid();
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    // Waits until the stand-in camera is inside ZmxFormatMemory.
    void WaitUntilHeld() {
        std::string holding = runtime_ + "/holding";
        for (int i = 0; i < 3000 && access(holding.c_str(), F_OK) != 0; ++i) usleep(10000);
        ASSERT_EQ(access(holding.c_str(), F_OK), 0) << "the server never entered the request";
    }

    // Lets the stand-in camera's ZmxFormatMemory finish.
    void ReleaseCamera() {
        FILE* f = std::fopen((runtime_ + "/release").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }

    ZmxSession Open(uint16_t port = 5, uint16_t speed = 3, uint32_t* result = nullptr) {
        ZmxSession s = nullptr;
        uint8_t identity[4] = {7, 0, 0, 0};
        uint16_t memory = 0;
        uint16_t state = 0;
        uint32_t r = ZmxOpenCommPort(&s, &port, &speed, identity, &memory, &state);
        if (result != nullptr) {
            *result = r;
        } else {
            EXPECT_EQ(r, 0u);
        }
        return s;
    }

    std::string runtime_;
};
