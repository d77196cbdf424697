#pragma once

// A scripted camera with an open Zm1 session on it, for the operation tests.

#include <gtest/gtest.h>

#include <memory>

#include "platform/memblock.h"
#include "platform/serial.h"
#include "scripted_camera.h"
#include "zm1cmd.h"

namespace camtest {

inline constexpr uint16_t kTestCom = 7;

struct CameraSession {
    std::unique_ptr<ScriptedCamera> camera;
    Zm1Session session = nullptr;
    uint8_t identity[4] = {};
    uint16_t memory = 0;
    uint16_t state = 0;

    // Starts a camera and opens a session on it; returns the open result.
    uint32_t Open(uint8_t model, uint8_t variant = 1, uint16_t speed = 5, uint8_t noAck = 0,
                  uint16_t com = kTestCom) {
        camera = std::make_unique<ScriptedCamera>(com, model, variant, noAck);
        identity[0] = model;
        uint16_t port = com;
        return Zm1OpenCommPort(&session, &port, &speed, identity, &memory, &state);
    }
    // Forgets the open sequence so a test sees only its own commands.
    void Clear() { camera->ClearReceived(); }
    // Shortens the link's waits for tests where the camera stays silent.
    void ShortTimeouts() {
        Zm1Config c{};
        Zm1GetConfig(session, &c);
        c.timeoutMs = 150;
        c.retries = 2;
        c.altRetries = 2;
        Zm1SetConfig(session, &c);
    }
    uint32_t Close() {
        const uint32_t r = Zm1CloseCommPort(session);
        session = nullptr;
        return r;
    }
    ~CameraSession() {
        if (session) Zm1CloseCommPort(session);
    }
};

// Checks that a test gave back every port and memory block it took.
class LeakCheckedTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrepareTestEnvironment();
        blocks_ = ZqMemLiveCount();
        ports_ = zq::platform::OpenPortCount();
    }
    void TearDown() override {
        EXPECT_EQ(ZqMemLiveCount(), blocks_) << "memory blocks left behind";
        EXPECT_EQ(zq::platform::OpenPortCount(), ports_) << "ports left open";
    }

private:
    size_t blocks_ = 0;
    size_t ports_ = 0;
};

}  // namespace camtest
